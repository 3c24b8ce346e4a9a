// The Green's-function library of one velocity model: for every source
// depth and distance of a grid, the ten traces of quon/greens/greens.hpp
// (u1..u8, then the explosion's radial and vertical traces), computed once
// by quon_gf_build and looked up by the synthetics preparation.
//
// One binary file, little-endian, made to be mapped into memory. Format 2
// describes itself: its header holds what the library was made from and
// how (the model's text, the grid, the engine's version and parameters, the
// source pulse, the units and the traces' names), so that a library made
// from anything else is told apart and `quon_gf_build --describe` can say
// what a file holds.
//
//   header, 128 bytes
//     0  magic "QUONGFLB"
//     8  u32 format version (2)
//    12  u32 header bytes (128)
//    16  u32 traces per set
//    20  u32 samples per trace (npts, the same for every set)
//    24  u64 number of trace sets
//    32  f64 sample interval dt, s
//    40  f64 duration of the Hann moment-rate pulse, s
//    48  u64 model checksum: FNV-1a 64 of the model file's bytes
//    56  u64 offset of the description (128)
//    64  u64 description bytes
//    72  u64 offset of the index (the description's end rounded up to 8)
//    80  u64 offset of the data (the index's end rounded up to 64)
//    88  u64 file size, bytes
//    96  u64 FNV-1a 64 of the description and the zero padding after it
//   104  u64 FNV-1a 64 of the index and the zero padding after it
//   112  u64 reserved (0)
//   120  u64 FNV-1a 64 of header bytes 0..119
//   description: entries one after the other, each a u32 key length, the
//     key, a u32 value length, the value (UTF-8 text, no terminator); the
//     keys and their meaning are those of Description below
//   index: one 48-byte entry a trace set, sorted by distance, then depth
//     0  f64 source depth, km
//     8  f64 distance, km
//    16  f64 start: time of the first sample relative to the origin, s
//    24  u64 offset of the set's data
//    32  u64 FNV-1a 64 of the set's data
//    40  u64 reserved (0)
//   data: each set is `traces` traces of npts float32 samples one after the
//     other, the sets back to back in index order.
//
// Every data byte is covered by its set's checksum, every set checksum by
// the index checksum, the description by its own, and those by the header
// checksum. Opening a library checks the header, the description, the index
// and the file size (cheap); a set's data checksum is checked each time the
// set is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/result.hpp"

namespace quon::gflib {

inline constexpr std::array<char, 8> kMagic = {'Q', 'U', 'O', 'N', 'G', 'F', 'L', 'B'};
inline constexpr std::uint32_t kVersion = 2;
inline constexpr std::size_t kHeaderBytes = 128;
inline constexpr std::size_t kEntryBytes = 48;
// Longest description a reader accepts (a model of 200 layers takes 15 kB).
inline constexpr std::size_t kMaxDescriptionBytes = 1u << 20;

// FNV-1a, 64 bits.
std::uint64_t fnv1a64(std::span<const std::byte> bytes);
std::uint64_t fnv1a64(std::string_view text);

// One source depth at one distance.
struct TraceSet {
    double depthKm = 0;
    double distanceKm = 0;
    double startS = 0;                       // first sample's time relative to the origin
    std::vector<std::vector<float>> traces;  // `traces` x npts
};

// What a library was made from and how, beside the layout numbers of the
// header. Each item is one entry of the file's description (its key in
// quotes); the grid is not stored here but written from the sets themselves.
struct Description {
    std::string modelName;                // "model name": the model file's name without ".model"
    std::string modelText;                // "model text": the model file's whole text
    std::string engine;                   // "engine": greens::engineDescription()
    std::string sourcePulse;              // "source pulse": the moment-rate pulse's shape
    std::string units;                    // "units": of the samples, times, distances and depths
    std::vector<std::string> traceNames;  // "traces": one name a trace, in order
    std::string spanRule;                 // "span rule": where each set starts and ends
};

// The description entries in file order, (key, value); `grid` is the
// text gridOf gives for the sets.
std::vector<std::pair<std::string, std::string>> descriptionEntries(const Description& d,
                                                                    const std::string& grid);

// The depths and the distances the sets hold, in words, e.g.
// "depths 5,8,11 km; distances 5:400:1 km (396)": a run of equal steps is
// written FIRST:LAST:STEP.
std::string gridOf(std::span<const double> depthsKm, std::span<const double> distancesKm);

// What a library holds, for writing it.
struct Contents {
    std::uint64_t modelChecksum = 0;
    double dt = 0;
    std::uint32_t npts = 0;
    std::uint32_t traceCount = 0;
    double sourceDuration = 0;
    Description description;
    std::vector<TraceSet> sets;
};

// Writes the library under a temporary name beside `path` (making the folder
// when it is missing) and renames it into place, so that `path` is either the
// old file or the whole new one. The sets are written sorted by distance, then
// depth; every set must hold traceCount traces of npts samples, and the
// description as many trace names. Returns the file size.
Result<std::uint64_t> writeLibrary(const std::string& path, Contents contents);

struct SetInfo {
    double depthKm = 0;
    double distanceKm = 0;
    double startS = 0;
    std::uint64_t offset = 0;
    std::uint64_t checksum = 0;
};

// A library in memory (mapped or not), its header and index checked. The
// bytes must outlive the view.
class LibraryView {
  public:
    // Fails with a one-line reason on a truncated, damaged or foreign file.
    static Result<LibraryView> parse(std::span<const std::byte> bytes);

    std::uint32_t version() const { return kVersion; }
    std::uint64_t modelChecksum() const { return modelChecksum_; }
    const std::string& modelName() const { return description_.modelName; }
    const Description& description() const { return description_; }
    // The description's entries as stored (the grid included), for showing.
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    double dt() const { return dt_; }
    std::uint32_t npts() const { return npts_; }
    std::uint32_t traceCount() const { return traceCount_; }
    double sourceDuration() const { return sourceDuration_; }
    std::uint64_t fileBytes() const { return bytes_.size(); }
    const std::vector<SetInfo>& sets() const { return sets_; }

    // The set of a depth and distance (each within 1e-6 km).
    std::optional<std::size_t> find(double depthKm, double distanceKm) const;
    // Copies set i out, after checking its data checksum.
    Result<TraceSet> read(std::size_t i) const;
    // The whole library as Contents, every set's checksum checked.
    Result<Contents> readAll() const;

  private:
    std::span<const std::byte> bytes_;
    std::uint64_t modelChecksum_ = 0;
    Description description_;
    std::vector<std::pair<std::string, std::string>> entries_;
    double dt_ = 0;
    std::uint32_t npts_ = 0;
    std::uint32_t traceCount_ = 0;
    double sourceDuration_ = 0;
    std::vector<SetInfo> sets_;
};

// A library file mapped read-only into memory; move-only.
class MappedLibrary {
  public:
    // Fails when the file cannot be opened or mapped, or does not parse; the
    // reason names the file. `missing` tells an absent file from the rest.
    static Result<MappedLibrary> open(const std::string& path, bool* missing = nullptr);

    MappedLibrary(MappedLibrary&& other) noexcept;
    MappedLibrary& operator=(MappedLibrary&& other) noexcept;
    MappedLibrary(const MappedLibrary&) = delete;
    MappedLibrary& operator=(const MappedLibrary&) = delete;
    ~MappedLibrary();

    const LibraryView& view() const { return view_; }

  private:
    MappedLibrary() = default;
    void* base_ = nullptr;
    std::size_t size_ = 0;
    LibraryView view_;
};

// npts samples of trace `trace` of `set` at the library's interval dt,
// the first at time t0S after the origin. Before the set's start the
// ground is at rest (0); a window reaching past the set's end fails.
Result<std::vector<double>> window(const TraceSet& set, std::size_t trace, double dt, double t0S,
                                   std::size_t npts);

}  // namespace quon::gflib
