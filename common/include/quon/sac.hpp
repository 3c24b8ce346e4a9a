// The one SAC binary reader of the system (and a writer for tests and the
// sample-event generator). Words are in host byte order; nothing is swapped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quon::sac {

inline constexpr std::size_t kFloatBlockBytes = 280;
inline constexpr std::size_t kIntBlockBytes = 160;
inline constexpr std::size_t kCharBlockBytes = 192;
inline constexpr std::size_t kHeaderBytes = 632;
// A count beyond this is taken for a corrupt header rather than a trace.
inline constexpr std::int32_t kMaxSamples = 100'000'000;

enum class Status { Ok, CannotOpen, ShortHeader, BadCount, ShortData };

struct Header {
    float delta = 0.0f;     // header word 0
    float begin = 0.0f;     // header word 5 (b): first sample after the reference time, s
    float origin = 0.0f;    // header word 7 (o): the origin after the reference time, s
    std::int32_t npts = 0;  // header word 79
    // The reference time, integer words 0-5 (nzyear, nzjday, nzhour, nzmin,
    // nzsec, nzmsec).
    std::int32_t year = 0, doy = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    std::int32_t version = 0;  // integer word 6 (nvhdr): 6 in a full header, 0 in a minimal one
    // The sensor's orientation, float words 57 and 58: cmpaz, degrees
    // clockwise from north, and cmpinc, degrees from up (0 up, 90
    // horizontal, 180 down).
    float componentAzimuth = 0.0f, componentIncidence = 0.0f;
    std::string channel;  // kcmpnm, blanks removed
};

// The value of a header word that is not set.
inline constexpr float kUndefined = -12345.0f;

// The sensor's orientation when a full header gives it (version 6, cmpaz
// and cmpinc both set); nothing for a minimal header.
struct Orientation {
    double azimuthDeg = 0.0;    // clockwise from north
    double incidenceDeg = 0.0;  // from up
};
std::optional<Orientation> orientation(const Header& h);

// The reference time in seconds since 1970-01-01 00:00 UTC; nothing when the
// header leaves it unset (a year outside 1900..2999 or an impossible day or
// time, as in a header of zeros).
std::optional<double> referenceTime(const Header& h);

// Seconds since 1970-01-01 00:00 UTC of a calendar day of year and time.
double epochSeconds(int year, int doy, int hour, int minute, double second);

// Reads the header of an open file, then its samples on request.
class Reader {
  public:
    // Opens `path` read-only and reads the three header blocks.
    explicit Reader(const std::string& path);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Status status() const { return status_; }
    const Header& header() const { return header_; }

    // Reads the first `count` samples (count <= npts) into `out`.
    // Returns Ok, or ShortData when the file ends first (no sample of `out`
    // is then left unset: the missing ones are 0).
    Status readSamples(std::span<float> out);

  private:
    std::FILE* file_ = nullptr;
    Status status_ = Status::CannotOpen;
    Header header_;
};

// Parses a whole file held in memory (the same rules as Reader).
struct Parsed {
    Status status = Status::CannotOpen;
    Header header;
    std::vector<float> samples;  // all npts samples when status is Ok; with
                                 // ShortData only the whole samples present
};
Parsed parse(std::span<const unsigned char> bytes);

// A readable description of a failed status, e.g. "shorter than its header".
const char* describe(Status status);

// What a full header says beyond delta and npts: the reference time (the
// event's origin, to the millisecond), where the first sample lies after it,
// the positions and the names. Words not named stay undefined (-12345).
struct Description {
    int year = 1970, doy = 1, hour = 0, minute = 0, second = 0, millisecond = 0;  // nz*
    float begin = 0.0f;   // b: first sample, seconds after the reference time
    float origin = 0.0f;  // o: the origin, seconds after the reference time
    std::optional<float> stationLat, stationLon, eventLat, eventLon;  // stla stlo evla evlo
    // cmpaz, cmpinc: the component's azimuth clockwise from north and its
    // angle from the upward vertical, degrees (Z 0/0, N 0/90, E 90/90).
    std::optional<float> componentAzimuth, componentIncidence;
    std::string station, channel, network;  // kstnm kcmpnm knetwk, at most 8 characters
};

// Writes a minimal SAC file: delta, npts and the samples; every other word is
// left 0 (integer, float) or blank (character).
bool write(const std::string& path, float delta, std::span<const float> samples);
// The same, as bytes.
std::vector<unsigned char> encode(float delta, std::span<const float> samples);
// A SAC file with a full header: evenly sampled time series, the reference
// time being the origin, e = b + (npts - 1) delta, the amplitude extremes and
// mean, header version 6.
std::vector<unsigned char> encode(float delta, std::span<const float> samples,
                                  const Description& description);

}  // namespace quon::sac
