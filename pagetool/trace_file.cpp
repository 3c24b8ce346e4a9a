/*
 * Reads the first traces of a Helmberger trace file into float vectors with their sample
 * intervals, or says why it cannot. readTraceFile checks the trace count on the first line and
 * parses the format line. It then reads one header and its values per wanted trace through
 * helm::Reader; traces past that number are never read. Descriptor warnings travel with the result
 * and with any failure after the format line.
 */
#include "trace_file.hpp"

#include <cstdio>
#include <memory>

#include "quon/helm.hpp"

namespace quon::page {
namespace {

constexpr std::size_t kLinePiece = 99;  // the inversion program's reader

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

TraceFileResult failure(std::string message, std::string warnings = {}) {
    return TraceFileResult{std::nullopt, std::move(warnings), std::move(message)};
}

}  // namespace

TraceFileResult readTraceFile(const std::string& path, std::size_t wanted) {
    // The FileCloser owner closes the file on every return path, early failures included.
    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "r"));
    if (!in) return failure("cannot open " + path);
    helm::Reader reader(in.get(), kLinePiece);

    const auto count = reader.readCount();
    if (!count) return failure(path + ": no trace count on the first line");
    // The negative test comes first so the cast to size_t cannot turn a negative count into a huge
    // one that passes.
    if (*count < 0 || std::size_t(*count) < wanted) {
        return failure(path + ": holds " + std::to_string(*count) + " traces, " +
                       std::to_string(wanted) + " needed");
    }
    const auto descriptorLine = reader.readDescriptorLine();
    if (!descriptorLine) return failure(path + ": no format line");
    const helm::DescriptorParse parsed = helm::parseDescriptor(*descriptorLine, "mt_page:");
    if (parsed.fatal) return failure(path + ": unusable format line", parsed.messages);

    TraceFile file;
    for (std::size_t i = 0; i < wanted; ++i) {
        const auto header = reader.readTraceHeader();
        const std::string which = path + ": trace " + std::to_string(i + 1);
        if (!header) return failure(which + ": unreadable header", parsed.messages);
        // nt is bounded before the vector is sized from it, so a bad header cannot ask for an
        // unbounded allocation.
        if (header->nt < 1 || header->nt > kMaxSamples) {
            return failure(which + ": sample count " + std::to_string(header->nt) + " outside 1.." +
                               std::to_string(kMaxSamples),
                           parsed.messages);
        }
        // Written negated so a NaN interval is refused as well.
        if (!(header->dt > 0.0f))
            return failure(which + ": sample interval not positive", parsed.messages);
        std::vector<float> values(std::size_t(header->nt));
        const std::size_t got = reader.readValues(parsed.descriptor, values.size(), values.data());
        if (got != values.size()) {
            return failure(which + ": ends after " + std::to_string(got) + " of " +
                               std::to_string(values.size()) + " values",
                           parsed.messages);
        }
        file.traces.push_back(std::move(values));
        file.dt.push_back(header->dt);
    }
    return TraceFileResult{std::move(file), parsed.messages, {}};
}

}  // namespace quon::page
