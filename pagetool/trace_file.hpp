// Loads the leading traces of a Helmberger file through the shared reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quon::page {

inline constexpr int kMaxSamples = 4'000'000;  // per trace

struct TraceFile {
    std::vector<std::vector<float>> traces;  // the first `wanted` traces
    std::vector<float> dt;                   // their sample intervals
};

struct TraceFileResult {
    std::optional<TraceFile> file;
    std::string warnings;  // descriptor warnings, one per line
    std::string error;     // set when file is empty
};

// Reads the first `wanted` traces of the file at `path`.
TraceFileResult readTraceFile(const std::string& path, std::size_t wanted);

}  // namespace quon::page
