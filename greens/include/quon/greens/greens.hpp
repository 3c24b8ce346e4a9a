// Green's functions of a layered Earth: the displacement at the free surface
// of a stack of horizontal elastic layers over a half-space, from a point
// source at any depth, by wavenumber integration.
//
// Conventions (the same as the whole-space Green's functions they replace):
// cm for a moment of 1e20 dyne-cm; radial away from the source, tangential
// the radial turned clockwise seen from above, vertical up; the Hann
// moment-rate pulse of quon::site::kSourceDuration.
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

// A model file: one layer a line, "thickness vp vs density qp qs" (km, km/s,
// km/s, g/cm^3), '#' comments and blank lines passed over, the last line
// (thickness 0) the half-space. Every fault gets a one-line reason.
Result<LayeredModel> parseLayeredModel(std::string_view text);
Result<LayeredModel> readLayeredModel(const std::string& path);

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

struct Options {
    double dt = 0.25;        // output sample interval, s
    std::size_t npts = 2048;  // output samples per trace
    double sourceDuration = 1.0;  // Hann moment-rate pulse, s
    unsigned threads = 0;         // 0: every core
};

// The Green's functions of one source depth at each distance; startsS[i] is
// the time of the first output sample at distancesKm[i], relative to the
// origin (the engine computes the record long enough to cut it there).
Result<std::vector<GreensTraces>> computeGreens(const LayeredModel& model, double depthKm,
                                                std::span<const double> distancesKm,
                                                std::span<const double> startsS,
                                                const Options& options);

}  // namespace quon::greens
