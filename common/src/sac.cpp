// SAC binary files: a 632-byte header in three blocks, then npts floats.
// Interpreted: delta, b and o (float words 0, 5, 7), the sensor's orientation
// cmpaz and cmpinc (float words 57, 58), the reference time, nvhdr and npts
// (integer words 0-6 and 9) and the channel kcmpnm; the words are taken in
// the host's byte order, exactly as they lie in the file.
#include "quon/sac.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

namespace quon::sac {
namespace {

constexpr std::size_t kDeltaOffset = 0;                        // float word 0
constexpr std::size_t kNptsOffset = kFloatBlockBytes + 9 * 4;  // integer word 9
constexpr std::size_t kBeginOffset = 5 * 4;                    // float word 5
constexpr std::size_t kOriginOffset = 7 * 4;                   // float word 7
constexpr std::int32_t kUndefinedInt = -12345;

void putFloat(std::vector<unsigned char>& b, int word, float v) {
    std::memcpy(b.data() + 4 * word, &v, sizeof v);
}
void putInt(std::vector<unsigned char>& b, int word, std::int32_t v) {
    std::memcpy(b.data() + kFloatBlockBytes + 4 * word, &v, sizeof v);
}
// A character word of the header: 8 bytes (16 for kevnm), blank-padded.
void putText(std::vector<unsigned char>& b, std::size_t offset, std::size_t width,
             const std::string& text) {
    unsigned char* at = b.data() + kFloatBlockBytes + kIntBlockBytes + offset;
    std::memset(at, ' ', width);
    std::memcpy(at, text.data(), std::min(width, text.size()));
}

Header decodeHeader(const unsigned char* floats, const unsigned char* ints) {
    Header h;
    std::memcpy(&h.version, ints + 6 * 4, sizeof h.version);
    std::memcpy(&h.componentAzimuth, floats + 57 * 4, sizeof h.componentAzimuth);
    std::memcpy(&h.componentIncidence, floats + 58 * 4, sizeof h.componentIncidence);
    const char* kcmpnm = reinterpret_cast<const char*>(ints + kIntBlockBytes + 160);
    h.channel.assign(kcmpnm, 8);
    while (!h.channel.empty() && (h.channel.back() == ' ' || h.channel.back() == '\0'))
        h.channel.pop_back();
    if (h.channel == "-12345") h.channel.clear();
    std::memcpy(&h.delta, floats + kDeltaOffset, sizeof h.delta);
    std::memcpy(&h.begin, floats + kBeginOffset, sizeof h.begin);
    std::memcpy(&h.origin, floats + kOriginOffset, sizeof h.origin);
    std::memcpy(&h.npts, ints + (kNptsOffset - kFloatBlockBytes), sizeof h.npts);
    std::int32_t* time[6] = {&h.year, &h.doy, &h.hour, &h.minute, &h.second, &h.millisecond};
    for (int word = 0; word < 6; ++word) std::memcpy(time[word], ints + 4 * word, 4);
    return h;
}

bool countInRange(std::int32_t npts) {
    return npts >= 0 && npts <= kMaxSamples;
}

}  // namespace

double epochSeconds(int year, int doy, int hour, int minute, double second) {
    // Days from 1970 to the first of January of `year` (proleptic Gregorian).
    const long y = year - 1;
    const long days =
        365L * (year - 1970) + (y / 4 - y / 100 + y / 400) - (1969 / 4 - 1969 / 100 + 1969 / 400);
    return (static_cast<double>(days + doy - 1) * 24.0 + hour) * 3600.0 + minute * 60.0 + second;
}

std::optional<Orientation> orientation(const Header& h) {
    if (h.version != 6 || h.componentAzimuth == kUndefined || h.componentIncidence == kUndefined ||
        !std::isfinite(h.componentAzimuth) || !std::isfinite(h.componentIncidence))
        return std::nullopt;
    return Orientation{h.componentAzimuth, h.componentIncidence};
}

std::optional<double> referenceTime(const Header& h) {
    const bool leap = (h.year % 4 == 0 && h.year % 100 != 0) || h.year % 400 == 0;
    if (h.year < 1900 || h.year > 2999 || h.doy < 1 || h.doy > (leap ? 366 : 365) || h.hour < 0 ||
        h.hour > 23 || h.minute < 0 || h.minute > 59 || h.second < 0 || h.second > 60 ||
        h.millisecond < 0 || h.millisecond > 999)
        return std::nullopt;
    return epochSeconds(h.year, h.doy, h.hour, h.minute, h.second + h.millisecond / 1000.0);
}

Reader::Reader(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        status_ = Status::CannotOpen;
        return;
    }
    // Unbuffered: the header arrives in one read and the samples, read in one
    // piece, go straight from the file into the caller's array, so checking
    // a trace costs a handful of system calls instead of one per buffer's
    // worth and no copy.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    std::array<unsigned char, kHeaderBytes> header;
    if (std::fread(header.data(), 1, header.size(), file_) != header.size()) {
        status_ = Status::ShortHeader;
        return;
    }
    header_ = decodeHeader(header.data(), header.data() + kFloatBlockBytes);
    status_ = countInRange(header_.npts) ? Status::Ok : Status::BadCount;
}

Reader::~Reader() {
    if (file_) std::fclose(file_);
}

Status Reader::readSamples(std::span<float> out) {
    if (status_ != Status::Ok) {
        std::fill(out.begin(), out.end(), 0.0f);
        return status_;
    }
    // Samples beyond the announced count are never taken from the file: they
    // may be anything (a trailer, the next record), so they stay 0. Only what
    // the file does not fill is cleared: the checks read every sample of every
    // trace, and clearing the rest first would double their memory traffic.
    const std::size_t wanted = std::min(out.size(), static_cast<std::size_t>(header_.npts));
    const auto wantedEnd = out.begin() + static_cast<std::ptrdiff_t>(wanted);
    std::fill(wantedEnd, out.end(), 0.0f);
    if (std::fseek(file_, static_cast<long>(kHeaderBytes), SEEK_SET) != 0) {
        std::fill(out.begin(), wantedEnd, 0.0f);
        return Status::ShortData;
    }
    const std::size_t got = std::fread(out.data(), sizeof(float), wanted, file_);
    if (got < wanted) {
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(got), wantedEnd, 0.0f);
        return Status::ShortData;
    }
    return wanted == out.size() ? Status::Ok : Status::ShortData;
}

Parsed parse(std::span<const unsigned char> bytes) {
    Parsed result;
    if (bytes.size() < kHeaderBytes) {
        result.status = Status::ShortHeader;
        return result;
    }
    result.header = decodeHeader(bytes.data(), bytes.data() + kFloatBlockBytes);
    if (!countInRange(result.header.npts)) {
        result.status = Status::BadCount;
        return result;
    }
    const std::size_t npts = static_cast<std::size_t>(result.header.npts);
    const std::size_t present = std::min(npts, (bytes.size() - kHeaderBytes) / sizeof(float));
    result.samples.resize(present);
    if (present > 0)
        std::memcpy(result.samples.data(), bytes.data() + kHeaderBytes, present * sizeof(float));
    result.status = present == npts ? Status::Ok : Status::ShortData;
    return result;
}

const char* describe(Status status) {
    switch (status) {
        case Status::Ok:
            return "ok";
        case Status::CannotOpen:
            return "cannot be opened";
        case Status::ShortHeader:
            return "shorter than its header";
        case Status::BadCount:
            return "has a sample count out of range";
        case Status::ShortData:
            return "shorter than the samples its header announces";
    }
    return "unknown status";
}

std::vector<unsigned char> encode(float delta, std::span<const float> samples) {
    std::vector<unsigned char> bytes(kHeaderBytes + samples.size() * sizeof(float), 0);
    std::memset(bytes.data() + kFloatBlockBytes + kIntBlockBytes, ' ', kCharBlockBytes);
    std::memcpy(bytes.data() + kDeltaOffset, &delta, sizeof delta);
    const auto npts = static_cast<std::int32_t>(samples.size());
    std::memcpy(bytes.data() + kNptsOffset, &npts, sizeof npts);
    if (!samples.empty())
        std::memcpy(bytes.data() + kHeaderBytes, samples.data(), samples.size() * sizeof(float));
    return bytes;
}

std::vector<unsigned char> encode(float delta, std::span<const float> samples,
                                  const Description& d) {
    std::vector<unsigned char> bytes = encode(delta, samples);
    for (int word = 1; word < 70; ++word) putFloat(bytes, word, kUndefined);
    for (int word = 0; word < 40; ++word)
        if (word != 9) putInt(bytes, word, kUndefinedInt);
    for (std::size_t offset = 0; offset < kCharBlockBytes; offset += 8)
        if (offset != 16) putText(bytes, offset, offset == 8 ? 16 : 8, "-12345");
    if (!samples.empty()) {
        const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
        double sum = 0.0;
        for (float v : samples) sum += v;
        putFloat(bytes, 1, *lo);  // depmin
        putFloat(bytes, 2, *hi);  // depmax
        putFloat(bytes, 56,
                 static_cast<float>(sum / static_cast<double>(samples.size())));  // depmen
    }
    putFloat(bytes, 5, d.begin);  // b
    putFloat(
        bytes, 6,
        d.begin + static_cast<float>(samples.size() - (samples.empty() ? 0 : 1)) * delta);  // e
    putFloat(bytes, 7, d.origin);                                                           // o
    if (d.stationLat) putFloat(bytes, 31, *d.stationLat);
    if (d.stationLon) putFloat(bytes, 32, *d.stationLon);
    if (d.eventLat) putFloat(bytes, 35, *d.eventLat);
    if (d.eventLon) putFloat(bytes, 36, *d.eventLon);
    if (d.componentAzimuth) putFloat(bytes, 57, *d.componentAzimuth);      // cmpaz
    if (d.componentIncidence) putFloat(bytes, 58, *d.componentIncidence);  // cmpinc
    const std::int32_t time[6] = {d.year, d.doy, d.hour, d.minute, d.second, d.millisecond};
    for (int word = 0; word < 6; ++word) putInt(bytes, word, time[word]);
    putInt(bytes, 6, 6);    // nvhdr: header version
    putInt(bytes, 15, 1);   // iftype: ITIME, an evenly sampled time series
    putInt(bytes, 16, 5);   // idep: IUNKN, counts
    putInt(bytes, 17, 11);  // iztype: IO, the reference time is the origin
    putInt(bytes, 35, 1);   // leven: evenly sampled
    putText(bytes, 0, 8, d.station.empty() ? "-12345" : d.station);    // kstnm
    putText(bytes, 160, 8, d.channel.empty() ? "-12345" : d.channel);  // kcmpnm
    putText(bytes, 168, 8, d.network.empty() ? "-12345" : d.network);  // knetwk
    return bytes;
}

bool write(const std::string& path, float delta, std::span<const float> samples) {
    const std::vector<unsigned char> bytes = encode(delta, samples);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
    return std::fclose(f.release()) == 0 && written;
}

}  // namespace quon::sac
