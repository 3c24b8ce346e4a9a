// miniSEED records: decoding (every encoding the field's library reads) and
// writing Steim2 records. The library is reached only through mseed.cpp, so
// a move to another major version of it touches that one file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quon/fetch/time.hpp"
#include "quon/result.hpp"

namespace quon::fetch {

// The names that identify one stream of records.
struct StreamId {
    std::string network;
    std::string station;
    std::string location;  // "" when blank
    std::string channel;

    // "NET.STA.LOC.CHA", the way the day files are named.
    std::string text() const { return network + "." + station + "." + location + "." + channel; }
    bool operator==(const StreamId&) const = default;
};

struct Record {
    StreamId id;
    Micros start = 0;             // time of the first sample, time correction applied
    double rate = 0.0;            // samples per second
    std::size_t offset = 0;       // where the record begins in the bytes decoded
    std::vector<double> samples;  // integer encodings are exact in a double
};

// Decodes every data record of `bytes` (a day file, an answer of the
// dataselect service). With `from`/`to`, records entirely outside that span
// are skipped without their samples being decompressed. Records without
// samples (log or blank records) are left out. Fails with the byte offset
// and the reason at the first piece that is not a whole, decodable record.
Result<std::vector<Record>> decodeRecords(std::span<const unsigned char> bytes,
                                          std::optional<Micros> from = std::nullopt,
                                          std::optional<Micros> to = std::nullopt);

// A continuous series of integer counts to be written.
struct Series {
    StreamId id;
    Micros start = 0;
    double rate = 0.0;
    std::vector<std::int32_t> samples;
};

// Steim2 records of `recordLength` bytes (a power of two, 256 to 8192), in
// big-endian byte order unless `littleEndian`.
Result<std::vector<unsigned char>> encodeSteim2(const Series& series, int recordLength = 512,
                                                bool littleEndian = false);

}  // namespace quon::fetch
