// Green's functions of a layered Earth: the displacement at the free surface
// of a stack of horizontal elastic layers over a half-space, from a point
// source at any depth, by wavenumber integration.
//
// Conventions (the same as the whole-space Green's functions they replace):
// cm for a moment of 1e20 dyne-cm; radial away from the source, tangential
// the radial turned clockwise seen from above, vertical up; the Hann
// moment-rate pulse of kSourceDurationS.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/result.hpp"

namespace quon::greens {

// One layer; the last layer of a model is the half-space (thickness 0).
struct Layer {
    double thicknessKm = 0;
    double vpKmS = 0;
    double vsKmS = 0;
    double densityGcc = 0;
    double qp = 0;
    double qs = 0;
};

struct LayeredModel {
    std::vector<Layer> layers;  // top down; the last one is the half-space
};

// Bounds of a usable layer. A layer is a solid (vs > 0: fluid layers are not
// supported) with a positive bulk modulus (vp^2 > 4/3 vs^2); Q is the
// quality factor at 1 Hz, positive (a very large Q is an elastic layer).
inline constexpr std::size_t kMaxLayers = 200;
inline constexpr double kMaxThicknessKm = 1000;
inline constexpr double kMinSpeedKmS = 0.05, kMaxSpeedKmS = 50;
inline constexpr double kMinDensityGcc = 0.1, kMaxDensityGcc = 50;
inline constexpr double kMinQ = 1, kMaxQ = 1e9;

// A model file: one layer a line, "thickness vp vs density qp qs" (km, km/s,
// km/s, g/cm^3), '#' comments (whole lines or line ends) and blank lines
// passed over, the last line (thickness 0) the half-space. Every fault gets a
// one-line reason naming the line.
Result<LayeredModel> parseLayeredModel(std::string_view text);
Result<LayeredModel> readLayeredModel(const std::string& path);

// Why a model (read or built in code) cannot be used; empty when it can.
std::string checkLayeredModel(const LayeredModel& model);

// Index of the layer that holds a source at depthKm. A depth exactly on an
// interface belongs to the layer below it.
std::size_t layerOfDepth(const LayeredModel& model, double depthKm);

// The ten traces of one source depth and one distance: u1..u8 = TSS, TDS,
// RSS, RDS, RDD, ZSS, ZDS, ZDD, then the explosion's radial and vertical
// traces (an isotropic source of 1e20 dyne-cm).
inline constexpr std::size_t kTraceCount = 10;
inline constexpr std::size_t kExplosionRadial = 8;
inline constexpr std::size_t kExplosionVertical = 9;

struct GreensTraces {
    double distanceKm = 0;
    double depthKm = 0;
    double startS = 0;  // time of the first sample relative to the origin
    double dt = 0;
    std::array<std::vector<double>, kTraceCount> u;
};

// Duration of the Hann moment-rate pulse of every Green's function the
// system computes, s: short against the periods of the inversion's bands
// (10 s and longer).
inline constexpr double kSourceDurationS = 1.0;

// The traces' names, in the order of GreensTraces::u.
inline constexpr std::array<const char*, kTraceCount> kTraceNames = {
    "TSS", "TDS", "RSS", "RDS", "RDD", "ZSS", "ZDS", "ZDD", "EXR", "EXZ"};

// The engine's version: raised with every change that changes a computed
// sample beyond rounding, so that Green's-function libraries made by an
// earlier engine are told apart (they record it).
inline constexpr int kEngineVersion = 2;

// The engine's name, version and every numerical parameter that shapes its
// traces (not the threads), one line: what a library records so that one made
// another way is never taken for this engine's.
std::string engineDescription();

struct Options {
    double dt = 0.25;                          // output sample interval, s
    std::size_t npts = 2048;                   // output samples per trace
    double sourceDuration = kSourceDurationS;  // Hann moment-rate pulse, s
    unsigned threads = 0;                      // 0: every core
    // false: no free surface, the top layer goes on upward without end, so
    // the receiver sits inside it (the direct waves of a buried receiver,
    // for checks against the whole-space solution).
    bool freeSurface = true;
};

// The Green's functions of one source depth at each distance; startsS[i] is
// the time of the first output sample at distancesKm[i], relative to the
// origin (the engine computes the record long enough to cut it there; the
// traces start exactly there, also between two multiples of dt, and before
// the origin when startsS[i] < 0).
//
// A depth exactly on an interface belongs to the layer below it. At distance
// 0 the on-axis limit: the vertical dip-slip terms vanish (ZDS) and so do the
// strike-slip ones (ZSS, RSS, TSS), RDS equals TDS, and RDD and the explosion's
// radial trace are 0; ZDD and the explosion's vertical trace remain.
//
// Errors (one line each): a model checkLayeredModel refuses; a depth that is
// not finite, not above 0 or below 1000 km; a distance that is negative, not
// finite or above 3000 km; a start that is not finite; startsS and
// distancesKm of different sizes; dt, npts or sourceDuration not positive; a
// record of more than 2^22 samples.
Result<std::vector<GreensTraces>> computeGreens(const LayeredModel& model, double depthKm,
                                                std::span<const double> distancesKm,
                                                std::span<const double> startsS,
                                                const Options& options);

// The same for several source depths at once, [depth][distance]: the layer
// stack's reflection and transmission terms of each frequency and
// wavenumber, and the Bessel functions of each distance, are shared by all
// depths, so a whole library costs far less than one call per depth.
Result<std::vector<std::vector<GreensTraces>>> computeGreensDepths(
    const LayeredModel& model, std::span<const double> depthsKm,
    std::span<const double> distancesKm, std::span<const double> startsS, const Options& options);

}  // namespace quon::greens
