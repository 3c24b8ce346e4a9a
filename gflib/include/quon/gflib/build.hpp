// Computing a Green's-function library: the grid, the time span each trace
// set covers, and the engine runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/gflib/library.hpp"
#include "quon/greens/greens.hpp"
#include "quon/result.hpp"

namespace quon::gflib {

// The library's sample interval: fine enough that filtering and resampling
// to 1 s as the synthetics preparation does gives the traces of a finely
// sampled computation (see site/README.md for the measured difference).
inline constexpr double kDefaultInterval = 0.25;

// Each trace set starts this long before a wave at kStartSpeedKmS would
// arrive (never before the origin), floored to the sample interval, ...
inline constexpr double kStartSpeedKmS = 8.5;
inline constexpr double kStartLeadS = 30.0;
// ... and reaches at least kTailS after a wave at kEndSpeedKmS, and at least
// to the end of the preparation's files, which hold windows::kFileSpanS
// from windows::fileStartS.
inline constexpr double kEndSpeedKmS = 2.5;
inline constexpr double kTailS = 200.0;

double setStart(double distanceKm, double dt);
double setEnd(double distanceKm);

struct Grid {
    std::vector<double> depthsKm;
    std::vector<double> distancesKm;
};

// The library's distance grid: every kDistanceStepKm from kFirstDistanceKm
// to kLastDistanceKm, fine enough that a station's Green's functions are
// interpolated between its two neighbours (see gflib/README.md).
inline constexpr double kFirstDistanceKm = 5;
inline constexpr double kLastDistanceKm = 400;
inline constexpr double kDistanceStepKm = 1;

// The trial depths, and the distance grid above.
Grid defaultGrid();

// Samples per trace for a grid's distances at dt: enough for every set to
// reach setEnd from setStart, and at least lengthS / dt.
std::uint32_t samplesFor(const std::vector<double>& distancesKm, double dt, double lengthS = 0);

struct BuildOptions {
    double dt = kDefaultInterval;
    std::uint32_t npts = 0;  // 0: samplesFor(the distances, dt)
    unsigned threads = 0;    // engine threads; 0: every core
};

// The trace sets of every depth and distance of `grid`, in one engine run.
Result<std::vector<TraceSet>> computeSets(const greens::LayeredModel& model, const Grid& grid,
                                          const BuildOptions& options);

// A model file: its text, its parsed layers and the checksum a library
// records (FNV-1a 64 of the file's bytes, so any change to the file, even
// to a comment, marks libraries made from it as made from another model).
struct ModelFile {
    std::string path;
    std::string name;  // the file name without ".model"
    std::string text;  // the file's bytes
    std::uint64_t checksum = 0;
    greens::LayeredModel model;
};
Result<ModelFile> loadModelFile(const std::string& path);

// The description this program gives a library of `model`: the model's
// name and text, this engine's description, its source pulse, units, trace
// names and the span rule.
Description describeFor(const ModelFile& model);

// Library contents for a model, before any set is added.
Contents emptyContents(const ModelFile& model, double dt, std::uint32_t npts);

// Why a library cannot serve as one of `model` made by this program: the
// first item of its header that differs (model file, engine, source pulse
// and duration, units, traces, span rule), with both values; empty when none
// does. The sample interval and the grid are the caller's to check.
std::string differences(const LibraryView& library, const ModelFile& model);

// Why `part` cannot be joined with the library `first` (read from the file
// `firstFile`) into one: the first item of its header that differs from
// first's (the same items, then the sample interval and the set layout);
// empty when none does. Their grids may differ.
std::string partDifferences(const LibraryView& part, const LibraryView& first,
                            const std::string& firstFile);

// Where the library of a model lives: <libraryDir>/<name>.gfl (the setting
// LUMO_MT_GFDIR), or beside the model file when there is none.
std::string libraryPathFor(const std::string& modelPath,
                           const std::optional<std::string>& libraryDir);

}  // namespace quon::gflib
