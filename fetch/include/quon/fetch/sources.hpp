// Where records come from: an SDS archive of day files on disk, or the
// FDSN web services (dataselect for records, station for StationXML).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quon/fetch/mseed.hpp"
#include "quon/fetch/time.hpp"
#include "quon/result.hpp"

namespace quon::fetch {

// ROOT/YEAR/NET/STA/CHAN.D/NET.STA.LOC.CHAN.D.YEAR.DDD
std::string sdsDayFile(const std::string& root, const StreamId& id, int year, int doy);

struct Fetched {
    std::vector<Record> records;          // of the wanted channel only
    std::vector<std::string> unreadable;  // day files of the span that are absent
    // Day files before the span (read only for a record over midnight) that
    // exist but could not be read, with the reason: the component goes on
    // without them.
    std::vector<std::string> damaged;
};

// The records of `id` that reach into [from, to], from the day files of
// every day the span touches, and of the day before when `from` lies in the
// first two hours of its day (a record is filed under the day it begins, so
// the one holding `from` may lie there). A day file of the span that is
// absent is listed, not an error; a damaged one is, and so is one that is
// not a regular file (a FIFO, a device, a socket), larger than `maxBytes`
// or that cannot be opened: the failure names the file and the system's
// reason.
Result<Fetched> readSds(const std::string& root, const StreamId& id, Micros from, Micros to,
                        std::uint64_t maxBytes);

struct WebService {
    std::string base;          // e.g. "http://127.0.0.1:8080": the fdsnws paths are added
    long timeoutSeconds = 60;  // for each attempt, connecting included
    int retries = 2;           // further attempts after a failed one
    // An answer longer than this is cut off and refused, never retried.
    std::size_t maxAnswerBytes = std::size_t{64} << 20;
    // The time for every request together: no attempt starts, and none runs
    // on, after it (unset: no limit).
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

// A GET with the timeout and the bounded retry: connection failures,
// timeouts and answers 429 and 5xx are tried again; the other errors not,
// nor an answer over the size limit, nor anything once the deadline is
// passed ("the fetch's time is used up").
// 204 and 404 (the services' "no data") give an empty body; an empty 200
// answer is refused as "empty answer".
struct HttpAnswer {
    long status = 0;
    std::string body;
};
Result<HttpAnswer> httpGet(const WebService& service, const std::string& url);

// The records of the three components `channels` of one station within
// [from, to] from the dataselect service. No data at all is an empty list.
Result<std::vector<Record>> fetchDataselect(const WebService& service, const StreamId& station,
                                            const std::vector<std::string>& channels, Micros from,
                                            Micros to);

// The StationXML of the stations' channels at `at`, with responses.
Result<std::string> fetchStationXml(const WebService& service, const std::string& network,
                                    const std::vector<std::string>& stations,
                                    const std::string& location, Micros at);

// A query of the FDSN event service; absent members are not sent.
struct EventQuery {
    std::optional<Micros> start, end;
    std::optional<double> minMagnitude;
    std::optional<double> minDepthKm, maxDepthKm;
    std::optional<double> minLatitude, maxLatitude, minLongitude, maxLongitude;
};

// The address of `query` at the service: <base>/fdsnws/event/1/query?...
std::string eventQueryUrl(const WebService& service, const EventQuery& query);

// The QuakeML answer of an event query at `url`; "" when the service says it
// has no events (204 or 404).
Result<std::string> fetchEvents(const WebService& service, const std::string& url);

// The query form of an instant, "2023-07-16T14:05:00.000000".
std::string queryTime(Micros t);

}  // namespace quon::fetch
