#include "sac_check.hpp"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <span>

#include "messages.hpp"
#include "quon/sac.hpp"

namespace quon::sched {
namespace {

constexpr char kComponents[] = {'Z', 'N', 'E'};

// Whether the file holds the samples its header announces; asked before the
// sample buffer is allocated, so that a corrupt count never asks for more
// memory than the file could fill.
bool holdsSamples(const std::string& file, std::int32_t npts) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    const auto needed =
        static_cast<std::uint64_t>(sac::kHeaderBytes) + 4u * static_cast<std::uint64_t>(npts);
    return static_cast<std::uint64_t>(st.st_size) >= needed;
}

// Whether every sample is a finite number of absolute value at most
// `threshold`, in one pass without early exit that the compiler turns into
// vector code: a sample that is not a number fails the comparison, and an
// infinite one exceeds any threshold. The comparison is made in single
// precision against the largest float not above the threshold, which for
// float samples decides exactly as the comparison in double does. Only a
// trace that fails is searched again, in order, for the sample to name.
bool allWithin(std::span<const float> samples, double threshold) {
    float limit = static_cast<float>(threshold);
    if (static_cast<double>(limit) > threshold) limit = std::nextafter(limit, 0.0f);
    constexpr std::size_t kBlock = 16;
    const float* v = samples.data();
    const std::size_t n = samples.size();
    unsigned outside = 0;
    std::size_t k = 0;
    for (; k + kBlock <= n; k += kBlock) {
        unsigned block = 0;
        for (std::size_t j = 0; j < kBlock; ++j) block |= !(std::fabs(v[k + j]) <= limit);
        outside |= block;
    }
    for (; k < n; ++k) outside |= !(std::fabs(v[k]) <= limit);
    return outside == 0;
}

}  // namespace

SacVerdict checkSacFile(const Console& console, const std::string& file, float expectedNpts,
                        float dt, float fraction) {
    // Prints the failure's line and keeps it in the verdict.
    auto failed = [&](int code, const char* check, std::string line, bool onOut,
                      std::optional<double> value = std::nullopt) {
        onOut ? console.out(line) : console.err(line);
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        return SacVerdict{code, check, std::move(line), value};
    };
    console.out(msg::checkingSac(file));
    sac::Reader reader(file);
    switch (reader.status()) {
        case sac::Status::CannotOpen:
            return failed(kSacCannotOpen, "missing", msg::sacCannotOpen(file), true);
        case sac::Status::ShortHeader:
            return failed(kSacFailed, "header", msg::sacShortHeader(file), false);
        default:
            break;
    }
    const std::int32_t npts = reader.header().npts;
    const float delta = reader.header().delta;

    const bool countWrong =
        expectedNpts != kAnyCount && static_cast<double>(npts) != static_cast<double>(expectedNpts);
    // A trace of no samples, or a count no trace could have, is as wrong as
    // a count that differs from the expected one.
    if (countWrong || npts <= 0 || reader.status() == sac::Status::BadCount)
        return failed(kSacFailed, "count", msg::sacNptsWrong(file), false, npts);
    if (delta != dt) return failed(kSacFailed, "interval", msg::sacDtWrong(file), false);
    console.out(msg::sacHeader(file, npts, delta));

    const double threshold = static_cast<double>(fraction) * kMaxCount;
    if (!holdsSamples(file, npts))
        return failed(kSacFailed, "short", msg::sacShortData(file, npts), false, npts);
    // Every sample is read from the file, so the buffer needs no clearing.
    const auto count = static_cast<std::size_t>(npts);
    const auto buffer = std::make_unique_for_overwrite<float[]>(count);
    const std::span<const float> samples(buffer.get(), count);
    if (reader.readSamples({buffer.get(), count}) != sac::Status::Ok)
        return failed(kSacFailed, "short", msg::sacShortData(file, npts), false, npts);
    if (allWithin(samples, threshold)) return SacVerdict{};
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const float v = samples[k];
        // A sample that is not a number would otherwise pass every
        // comparison and carry corrupt data into the inversion.
        if (!std::isfinite(v))
            return failed(kSacFailed, "not finite", msg::sacNotFinite(file, static_cast<int>(k)),
                          false, static_cast<double>(k));
        if (std::fabs(static_cast<double>(v)) > threshold)
            return failed(kSacFailed, "clipped", msg::sacAboveThreshold(file, threshold), false,
                          std::round(threshold));
    }
    return SacVerdict{};
}

int checkSac(const Console& console, const std::string& file, float expectedNpts, float dt,
             float fraction) {
    return checkSacFile(console, file, expectedNpts, dt, fraction).code;
}

std::string waveformFile(std::string_view stamp, std::string_view station, std::string_view family,
                         char component) {
    std::string name;
    name.reserve(stamp.size() + station.size() + family.size() + 3);
    name.append(stamp).append(".").append(station).append(".").append(family);
    name.push_back(component);
    return name;
}

void checkStations(const Console& console, std::vector<StationRec>& table, std::string_view stamp,
                   float fraction) {
    for (auto& s : table) {
        if (s.flag != kUsable) continue;
        std::string failedFile;
        int code = kSacPassed;
        for (char c : kComponents) {
            const std::string file = waveformFile(stamp, s.name, s.stream, c);
            SacVerdict v = checkSacFile(console, file, s.npts, s.dt, fraction);
            code = v.code;
            if (code != kSacPassed) {
                failedFile = file;
                s.problems.push_back({s.stream + c, v.check, v.said, v.value});
                break;
            }
        }
        if (code == kSacPassed) continue;

        // The strong-motion channels were fetched first, so they are on hand.
        s.stream = kStrongMotion.name;
        console.err(msg::sacSwitchFamily(failedFile, code, s.stream));
        setFamily(s, kStrongMotion);
        for (char c : kComponents) {
            const std::string file = waveformFile(stamp, s.name, s.stream, c);
            console.out(msg::sacFallbackFile(file));
            console.out(msg::sacFallbackExpect(file, s.npts, s.dt, fraction));
            SacVerdict v = checkSacFile(console, file, s.npts, s.dt, fraction);
            const int hl = v.code;
            if (hl != kSacPassed) {
                s.problems.push_back({s.stream + c, v.check, v.said, v.value});
                console.err(msg::sacRejected(file, hl));
                s.flag = kRejected;
                break;
            }
        }
    }
}

}  // namespace quon::sched
