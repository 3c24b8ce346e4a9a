/*
 * Converts a Helmberger text stream into headerless float samples. convert uses helm::Reader to
 * read the trace count, then the descriptor line, then each trace's header and its nt values. It
 * keeps a whole trace in memory, then writeTrace sends lead zeros, samples and trailing zeros
 * through the caller's Writer by way of TraceWriter, which adds up the bytes written. Each step is
 * logged on the account stream. The first failure stops the conversion, and Result records its
 * Status and the trace where it happened.
 */
#include "helm_to_raw.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "quon/helm.hpp"

namespace quon::helm2raw {
namespace {

// Lines longer than this are taken in pieces.
constexpr std::size_t kLinePiece = 127;
// A trace announcing more samples than this is taken for a corrupt header.
constexpr long long kMaxTraceValues = 100'000'000;
// Values are read this many lines at a time, so memory follows the input
// rather than the announced count.
constexpr std::size_t kLinesPerChunk = 4096;

// Zero runs are written from this static block, so they need no allocation. For example, 40000
// zeros go out as writes of 16384, 16384 and 7232 floats.
constexpr std::size_t kZeroBlock = 16384;
const float kZeros[kZeroBlock] = {};

// The lead zeros: the start delay in samples, truncated toward zero in single
// precision. A negative delay shifts nothing, and a quotient that is not a
// number (a zero interval) gives no zeros.
int leadZeros(float tt, float dt) {
    // For example, tt = 1.0 and dt = 0.25 give 4 lead zeros. Very large quotients saturate at
    // INT_MAX.
    float q = tt / dt;
    if (!std::isfinite(q) || q <= 0.0f) return 0;
    if (q >= static_cast<float>(INT_MAX)) return INT_MAX;
    return static_cast<int>(q);
}

class TraceWriter {
  public:
    // Keeps a reference to the Writer, so the Writer must outlive this object.
    TraceWriter(const Writer& write, std::FILE* account) : write_(write), account_(account) {}

    // Writes `count` zeros; the bytes written, or -1.
    long long zeros(long long count) {
        long long total = 0;
        while (count > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<long long>(count, kZeroBlock));
            if (!put(kZeros, n, total)) return -1;
            count -= static_cast<long long>(n);
        }
        return total;
    }

    // Writes the first `count` samples; samples past the end of the trace
    // are zeros.
    long long samples(const std::vector<float>& values, long long count) {
        long long total = 0;
        // Any part of `count` beyond the stored samples is filled with zeros, so the output always
        // has `count` floats when no write fails.
        long long own = std::min<long long>(count, static_cast<long long>(values.size()));
        if (own > 0 && !put(values.data(), static_cast<std::size_t>(own), total)) return -1;
        if (count > own) {
            long long z = zeros(count - own);
            if (z < 0) return -1;
            total += z;
        }
        return total;
    }

    // Prints the account line for a write; false when the write failed.
    bool report(long long bytes, const char* what) {
        // A failed write is logged as -1 bytes before false is returned.
        std::fprintf(account_, "%lld bytes written%s\n", bytes, what);
        return bytes >= 0;
    }

  private:
    bool put(const float* values, std::size_t count, long long& total) {
        if (count == 0) return true;
        long long n = write_(values, count);
        if (n < 0) return false;
        total += n;
        return true;
    }

    const Writer& write_;
    std::FILE* account_;
};

// Writes one trace by the sign of NT; false when a write failed.
bool writeTrace(TraceWriter& out, const std::vector<float>& values, long long nn, long long count,
                int NT) {
    // A negative count writes nothing. With NT = 0, count 100 and nn 30, the output is 30 zeros
    // followed by the first 70 samples.
    count = std::max(count, 0LL);
    if (NT == 0) {
        long long lead = std::min(nn, count);
        return out.report(out.zeros(lead), "") && out.report(out.samples(values, count - lead), "");
    }
    if (NT < 0) return out.report(out.samples(values, count), "");
    long long total = NT;
    long long lead = std::min(nn, total);
    // With NT = 200, count 100 and nn 30, post is 70: 30 zeros, 100 samples, then 70 zeros. With
    // NT = 120, post is -10, so the output is 30 zeros and then only the first 90 samples. A delay
    // of nn ≥ NT gives NT zeros and no samples.
    long long post = total - count - lead;
    if (!out.report(out.zeros(lead), "(LeadZeros)")) return false;
    if (post > 0) {
        return out.report(out.samples(values, count), "(data)") &&
               out.report(out.zeros(post), "(PostZeros)");
    }
    return out.report(out.samples(values, total - lead), "(data)");
}

}  // namespace

Result convert(std::FILE* in, const Options& options, const Writer& write, std::FILE* account) {
    Result result;
    std::fprintf(account, "NT=%d\n", options.NT);

    // Lines longer than kLinePiece reach the reader in pieces.
    helm::Reader reader(in, kLinePiece);
    std::optional<int> traces = reader.readCount();
    if (!traces) {
        result.status = Status::NoCount;
        return result;
    }
    result.traces = *traces;
    std::optional<std::string> line = reader.readDescriptorLine();
    if (!line) {
        result.status = Status::NoDescriptor;
        return result;
    }
    helm::DescriptorParse parsed = helm::parseDescriptor(*line, "trcgen:");
    std::fputs(parsed.messages.c_str(), account);
    if (parsed.fatal) {
        result.status = Status::BadDescriptor;
        return result;
    }
    const helm::Descriptor& form = parsed.descriptor;
    std::fprintf(account, "nx=%d perline=%d\n", *traces, form.perline);

    TraceWriter out(write, account);
    std::vector<float> values;
    for (int i = 0; i < *traces; ++i) {
        result.trace = i + 1;
        std::optional<helm::TraceHeader> header = reader.readTraceHeader();
        if (!header) {
            result.status = Status::MissingHeader;
            return result;
        }
        std::fprintf(account, "%f %f\n", static_cast<double>(header->dd),
                     static_cast<double>(header->tt));
        std::fprintf(account, "%d %f\n", header->nt, static_cast<double>(header->dt));

        result.expected = header->nt;
        // This check comes before anything is allocated, so a corrupt header cannot claim a huge
        // amount of memory. A negative nt asks for no values at all.
        if (header->nt > kMaxTraceValues) {
            result.status = Status::TooManyValues;
            return result;
        }
        values.clear();
        std::size_t wanted = header->nt > 0 ? static_cast<std::size_t>(header->nt) : 0;
        // Values are read perline × 4096 at a time; a perline of 5, for example, gives 20480
        // values per read. Memory grows only with the values actually present.
        std::size_t chunk =
            static_cast<std::size_t>(form.perline > 0 ? form.perline : 1) * kLinesPerChunk;
        while (values.size() < wanted) {
            std::size_t n = std::min(chunk, wanted - values.size());
            std::size_t old = values.size();
            values.resize(old + n);
            std::size_t got = reader.readValues(form, n, values.data() + old);
            // The vector shrinks back to what was read, so values.size() is the count reported in
            // MissingValues.
            values.resize(old + got);
            if (got < n) {
                result.status = Status::MissingValues;
                result.read = static_cast<long long>(values.size());
                return result;
            }
        }

        int nn = leadZeros(header->tt, header->dt);
        std::fprintf(account, "nn=%d\n", nn);
        // A positive outputCount sets the same length for every trace; otherwise each trace's own
        // nt is used.
        long long count = options.outputCount > 0 ? options.outputCount : header->nt;
        if (!writeTrace(out, values, nn, count, options.NT)) {
            result.status = Status::WriteFailed;
            return result;
        }
    }
    // Reaching this line means status is still Ok, and `trace` holds the number of the last trace
    // written.
    return result;
}

std::string describe(const Result& r) {
    char buf[200];
    switch (r.status) {
        case Status::Ok:
        case Status::BadDescriptor:
            return "";
        case Status::NoCount:
            return "helm2raw: no trace count at the start of the input\n";
        case Status::NoDescriptor:
            return "helm2raw: input ended before the format line\n";
        case Status::MissingHeader:
            std::snprintf(buf, sizeof buf,
                          "helm2raw: trace %d of %d: header lines missing or unreadable\n", r.trace,
                          r.traces);
            return buf;
        case Status::TooManyValues:
            std::snprintf(buf, sizeof buf,
                          "helm2raw: trace %d of %d announces %lld values, more than %lld\n",
                          r.trace, r.traces, r.expected, kMaxTraceValues);
            return buf;
        case Status::MissingValues:
            std::snprintf(buf, sizeof buf,
                          "helm2raw: input ended in trace %d of %d after %lld of %lld values\n",
                          r.trace, r.traces, r.read, r.expected);
            return buf;
        case Status::WriteFailed:
            return "helm2raw: cannot write standard output\n";
    }
    return "";
}

int leadingInt(const char* text) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The loop stops once the value passes INT_MAX + 1, so it cannot overflow. Keeping INT_MAX
        // + 1 lets "-2147483648" come out as exactly INT_MIN after the clamp.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    // For example, "  -7x" gives -7, "abc" gives 0, and "99999999999" gives INT_MAX.
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace quon::helm2raw
