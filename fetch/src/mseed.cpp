// The one file that speaks to libmseed (2.x): the record parser, the Steim
// and integer decoders, and the Steim2 packer. Everything the library says
// through its log is caught here and becomes part of an error text, so
// nothing is printed behind the program's back.
#include "quon/fetch/mseed.hpp"

#include <libmseed.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "quon/text.hpp"

namespace quon::fetch {
namespace {

// Sample rates a seismic channel can have, in samples per second; a record
// outside them is damaged.
constexpr double kLowestRate = 1e-4;
constexpr double kHighestRate = 1e5;

// What the library logged since the last call to takeDiagnostics().
thread_local std::string diagnostics;

void collect(char* message) {
    if (!diagnostics.empty()) diagnostics += "; ";
    std::string_view text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    diagnostics += text;
}

void catchLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { ms_loginit(collect, nullptr, collect, nullptr); });
}

std::string takeDiagnostics() {
    std::string text;
    std::swap(text, diagnostics);
    return text;
}

struct RecordDeleter {
    void operator()(MSRecord* msr) const { msr_free(&msr); }
};
using RecordPtr = std::unique_ptr<MSRecord, RecordDeleter>;

struct TraceDeleter {
    void operator()(MSTrace* mst) const { mst_free(&mst); }
};
using TracePtr = std::unique_ptr<MSTrace, TraceDeleter>;

// The library follows blockette offsets (16 bits) from a record's start
// without checking them against the bytes it was given; the records are
// therefore read from a copy followed by this many zero bytes.
constexpr std::size_t kSlack = 65536 + 1024;

// Parses the record of `length` bytes at `record`, which the library reads
// but does not change. Returns the library's code; 0 is success.
// The record structure is handed back in for the next record: the library
// then reuses its allocations, which halves the cost of reading a day file.
int parse(char* record, std::size_t length, bool withSamples, RecordPtr& out) {
    MSRecord* msr = out.release();
    const int rc = msr_parse(record, static_cast<int>(length), &msr, static_cast<int>(length),
                             withSamples ? 1 : 0, 0);
    out.reset(msr);
    return rc;
}

std::string reason(int code) {
    std::string why = code > 0 ? std::string("the record is incomplete") : ms_errorstr(code);
    const std::string said = takeDiagnostics();
    if (!said.empty()) why += " (" + said + ")";
    return why;
}

bool fits(const std::string& code, std::size_t most) {
    return code.size() <= most && std::all_of(code.begin(), code.end(), [](unsigned char c) {
               return std::isupper(c) || std::isdigit(c);
           });
}

// The library trusts the header's sample count: a damaged count makes it
// read past the record. So what the payload can hold is checked first.
std::string payloadProblem(const MSRecord& msr) {
    const int offset = msr.fsdh ? msr.fsdh->data_offset : 0;
    if (offset < 48 || offset >= msr.reclen)
        return format("data offset %d is outside the record", offset);
    const auto room = static_cast<std::int64_t>(msr.reclen - offset);
    std::int64_t most = 0;
    switch (msr.encoding) {
        case DE_ASCII:
            most = room;
            break;
        case DE_INT16:
            most = room / 2;
            break;
        case DE_INT32:
        case DE_FLOAT32:
            most = room / 4;
            break;
        case DE_FLOAT64:
            most = room / 8;
            break;
        case DE_STEIM1:
            most = room / 64 * 60;  // at most four differences in each of 15 words a frame
            break;
        case DE_STEIM2:
            most = room / 64 * 105;  // at most seven
            break;
        default:
            return format("encoding %d is not read", static_cast<int>(msr.encoding));
    }
    if (msr.samplecnt > most)
        return format("%lld samples cannot fit in its %lld bytes of data",
                      static_cast<long long>(msr.samplecnt), static_cast<long long>(room));
    return "";
}

void appendRecord(char* record, int length, void* sink) {
    auto* bytes = static_cast<std::vector<unsigned char>*>(sink);
    bytes->insert(bytes->end(), record, record + length);
}

}  // namespace

Result<std::vector<Record>> decodeRecords(std::span<const unsigned char> bytes,
                                          std::optional<Micros> from, std::optional<Micros> to) {
    using R = Result<std::vector<Record>>;
    catchLibraryLog();
    takeDiagnostics();
    std::vector<Record> records;
    RecordPtr msr;
    std::vector<char> padded(bytes.begin(), bytes.end());
    padded.resize(padded.size() + kSlack, 0);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t remaining = bytes.size() - offset;
        char* at = padded.data() + offset;
        if (remaining < 48)
            return R::failure(
                format("%zu stray bytes at byte %zu, too few for a record", remaining, offset));
        const int detected =
            ms_detect(at, static_cast<int>(std::min<std::size_t>(remaining, INT_MAX)));
        takeDiagnostics();
        if (detected < 0) return R::failure(format("no miniSEED record at byte %zu", offset));
        // A record without blockette 1000 whose length the next header does
        // not reveal: only a last record filling the rest can be taken.
        std::size_t length = detected > 0 ? static_cast<std::size_t>(detected) : remaining;
        if (length < MINRECLEN || length > MAXRECLEN)
            return R::failure(format("record at byte %zu has no usable length", offset));
        if (length > remaining)
            return R::failure(format("record at byte %zu is cut short: %zu of its %zu bytes",
                                     offset, remaining, length));
        int rc = parse(at, length, false, msr);
        if (rc != 0 || !msr) return R::failure(format("record at byte %zu: ", offset) + reason(rc));
        const std::int64_t count = msr->samplecnt;
        const double rate = msr->samprate;
        const Micros start = msr->starttime;
        if (count > 0 && rate != 0.0) {
            if (!(rate >= kLowestRate && rate <= kHighestRate))
                return R::failure(
                    format("record at byte %zu: sample rate %g is out of range", offset, rate));
            const Micros end = start + microsFromSeconds(static_cast<double>(count - 1) / rate);
            const bool wanted = (!from || end >= *from) && (!to || start <= *to);
            if (wanted) {
                if (const std::string problem = payloadProblem(*msr); !problem.empty())
                    return R::failure(format("record at byte %zu: ", offset) + problem);
                rc = parse(at, length, true, msr);
                if (rc != 0 || !msr)
                    return R::failure(format("record at byte %zu: ", offset) + reason(rc));
                const std::string said = takeDiagnostics();
                if (!said.empty()) return R::failure(format("record at byte %zu: ", offset) + said);
                if (msr->numsamples != count || !msr->datasamples)
                    return R::failure(format("record at byte %zu: %lld of its %lld samples decoded",
                                             offset, static_cast<long long>(msr->numsamples),
                                             static_cast<long long>(count)));
                Record r;
                r.id = {msr->network, msr->station, msr->location, msr->channel};
                r.start = start;
                r.rate = rate;
                r.offset = offset;
                r.samples.resize(static_cast<std::size_t>(count));
                switch (msr->sampletype) {
                    case 'i': {
                        const auto* v = static_cast<const std::int32_t*>(msr->datasamples);
                        std::copy(v, v + count, r.samples.begin());
                        break;
                    }
                    case 'f': {
                        const auto* v = static_cast<const float*>(msr->datasamples);
                        std::copy(v, v + count, r.samples.begin());
                        break;
                    }
                    case 'd': {
                        const auto* v = static_cast<const double*>(msr->datasamples);
                        std::copy(v, v + count, r.samples.begin());
                        break;
                    }
                    default:
                        return R::failure(
                            format("record at byte %zu holds text, not samples", offset));
                }
                records.push_back(std::move(r));
            }
        }
        takeDiagnostics();
        offset += length;
    }
    return records;
}

Result<std::vector<unsigned char>> encodeSteim2(const Series& series, int recordLength,
                                                bool littleEndian) {
    using R = Result<std::vector<unsigned char>>;
    catchLibraryLog();
    takeDiagnostics();
    const StreamId& id = series.id;
    if (!fits(id.network, 2) || !fits(id.station, 5) || !fits(id.location, 2) ||
        !fits(id.channel, 3) || id.network.empty() || id.station.empty() || id.channel.size() != 3)
        return R::failure("stream names do not fit a record: " + id.text());
    if (!(series.rate > 0.0) || !std::isfinite(series.rate))
        return R::failure("sample rate must be positive");
    if (recordLength < 256 || recordLength > 8192 || (recordLength & (recordLength - 1)) != 0)
        return R::failure("record length must be a power of two from 256 to 8192");
    std::vector<unsigned char> bytes;
    if (series.samples.empty()) return bytes;

    TracePtr mst(mst_init(nullptr));
    if (!mst) return R::failure("out of memory");
    std::strncpy(mst->network, id.network.c_str(), sizeof mst->network - 1);
    std::strncpy(mst->station, id.station.c_str(), sizeof mst->station - 1);
    std::strncpy(mst->location, id.location.c_str(), sizeof mst->location - 1);
    std::strncpy(mst->channel, id.channel.c_str(), sizeof mst->channel - 1);
    mst->dataquality = 'D';
    mst->starttime = series.start;
    mst->samprate = series.rate;
    const std::size_t n = series.samples.size();
    // The trace owns its samples and releases them with free().
    auto* samples = static_cast<std::int32_t*>(std::malloc(n * sizeof(std::int32_t)));
    if (!samples) return R::failure("out of memory");
    std::memcpy(samples, series.samples.data(), n * sizeof(std::int32_t));
    mst->datasamples = samples;
    mst->numsamples = static_cast<std::int64_t>(n);
    mst->samplecnt = static_cast<std::int64_t>(n);
    mst->sampletype = 'i';
    int64_t packed = 0;
    const int records = mst_pack(mst.get(), appendRecord, &bytes, recordLength, DE_STEIM2,
                                 littleEndian ? 0 : 1, &packed, 1, 0, nullptr);
    if (records < 0 || packed != static_cast<int64_t>(n)) {
        const std::string said = takeDiagnostics();
        return R::failure("cannot pack the samples into Steim2 records" +
                          (said.empty() ? std::string() : " (" + said + ")"));
    }
    return bytes;
}

}  // namespace quon::fetch
