// The FDSN web-service client over libcurl: one GET at a time, with a
// timeout for each attempt and a bounded number of further attempts when the
// server is unreachable, slow or says it is busy.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "quon/fetch/sources.hpp"
#include "quon/text.hpp"

namespace quon::fetch {
namespace {

// Lets a unique_ptr own the easy handle, so it is cleaned up on every return path of httpGet, the
// early failures included.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

// Write target for collect: the body being filled, its byte cap, and a flag telling httpGet that
// the cap, not the network, ended the transfer.
struct Sink {
    std::string* body;
    std::size_t limit;
    bool overflowed = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* sink) {
    auto* s = static_cast<Sink*>(sink);
    const std::size_t n = size * count;
    // Checked before appending, so the body never passes the limit: with limit 1000, 900 bytes
    // held and a 200-byte chunk, 1100 > 1000 stops the transfer with the body still at 900.
    if (s->body->size() + n > s->limit) {
        s->overflowed = true;
        return 0;  // ends the transfer with an error
    }
    s->body->append(data, n);
    return n;
}

// 429 and every 5xx status get another attempt; any other status that is not handled first, such
// as 400, fails the fetch at once.
bool worthRetrying(long status) {
    return status == 429 || status >= 500;
}

std::string firstLine(const std::string& body) {
    // With no newline, find gives npos and the whole body is taken; the 200-character cap keeps a
    // long error page out of the message.
    std::string line = body.substr(0, body.find('\n'));
    if (line.size() > 200) line.resize(200);
    return line;
}

std::string escaped(const std::string& s) {
    std::string out;
    // Unreserved characters pass unchanged, as do comma, colon, star and question mark, so comma
    // lists, times and wildcard patterns reach the service intact; any other byte becomes %XX,
    // e.g. a space becomes %20.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == ',' ||
            c == ':' || c == '*' || c == '?')
            out += static_cast<char>(c);
        else
            out += format("%%%02X", c);
    }
    return out;
}

}  // namespace

std::string queryTime(Micros t) {
    std::string iso = isoTime(t);
    iso.pop_back();  // the services take UTC without the zone letter
    return iso;
}

Result<HttpAnswer> httpGet(const WebService& service, const std::string& url) {
    using R = Result<HttpAnswer>;
    static std::once_flag once;
    // libcurl's global setup runs once per process, before the first easy handle is made, even
    // when several threads call httpGet.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return R::failure("cannot start an HTTP client");
    // Negative retries count as none: retries 2 gives 3 attempts, and -1 gives 1.
    const int attempts = 1 + std::max(0, service.retries);
    using Clock = std::chrono::steady_clock;
    // Milliseconds left before the deadline (a day when there is none).
    auto left = [&service] {
        if (!service.deadline) return 86'400'000L;
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*service.deadline - Clock::now())
                .count());
    };
    const std::string usedUp = "the fetch's time is used up before " + url + " was ";
    std::string why;
    int attempt = 1;
    for (; attempt <= attempts; ++attempt) {
        if (attempt > 1) {
            // Pauses grow by half a second per attempt, 500 ms before the second and 1000 ms
            // before the third; a pause that would reach the deadline ends the loop instead.
            const long pause = 500L * (attempt - 1);
            if (left() <= pause) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        }
        const long remaining = left();
        if (remaining <= 0) {
            // Only a deadline already past before the first attempt gets this short message; later
            // the loop ends and the summary notes that the time ran out.
            if (attempt == 1) return R::failure(usedUp + "asked");
            break;
        }
        // At least one second per attempt, capped by the time left: timeoutSeconds 30 with 12000
        // ms left gives 12000 ms, and timeoutSeconds 0 gives 1000 ms.
        const long timeoutMs = std::min(std::max(1L, service.timeoutSeconds) * 1000, remaining);
        HttpAnswer answer;
        Sink sink{&answer.body, service.maxAnswerBytes};
        char curlError[CURL_ERROR_SIZE] = "";
        CURL* c = curl.get();
        // The one handle is reused; reset drops the previous attempt's options before they are set
        // again.
        curl_easy_reset(c);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeoutMs);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 3L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, "quon_lumo_getdata");
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
        const CURLcode rc = curl_easy_perform(c);
        // An oversized answer returns at once, without another attempt.
        if (sink.overflowed)
            return R::failure(format("answer larger than %zu bytes from %s", service.maxAnswerBytes,
                                     url.c_str()));
        if (rc != CURLE_OK) {
            // libcurl's detailed text is kept when it wrote one, else the generic message for the
            // code; transport errors always go on to the next attempt.
            why = curlError[0] ? curlError : curl_easy_strerror(rc);
            continue;
        }
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
        // 204 and 404 mean the service holds no data for the query; they return as a success with
        // an empty body, which each caller judges.
        if (answer.status == 204 || answer.status == 404) {
            answer.body.clear();
            return answer;
        }
        if (answer.status == 200) {
            if (answer.body.empty()) return R::failure("empty answer from " + url);
            return answer;
        }
        why = format("HTTP %ld", answer.status);
        const std::string said = firstLine(answer.body);
        if (!said.empty()) why += " (" + said + ")";
        if (!worthRetrying(answer.status)) return R::failure(why + " from " + url);
    }
    // attempt is one past the last try made: after all 3 of 3 it is 4, so made is 3; breaking for
    // time before the third gives made 2 and the time note.
    const int made = attempt - 1;
    return R::failure(format("%s from %s after %d attempt%s%s", why.c_str(), url.c_str(), made,
                             made == 1 ? "" : "s",
                             made < attempts ? " (the fetch's time is used up)" : ""));
}

Result<std::vector<Record>> fetchDataselect(const WebService& service, const StreamId& station,
                                            const std::vector<std::string>& channels, Micros from,
                                            Micros to) {
    using R = Result<std::vector<Record>>;
    std::string list;
    for (const std::string& c : channels) list += (list.empty() ? "" : ",") + c;
    const std::string url =
        service.base + "/fdsnws/dataselect/1/query?net=" + escaped(station.network) +
        "&sta=" + escaped(station.station) +
        "&loc=" + (station.location.empty() ? std::string("--") : escaped(station.location)) +
        "&cha=" + escaped(list) + "&start=" + queryTime(from) + "&end=" + queryTime(to);
    auto answer = httpGet(service, url);
    if (!answer) return R::failure(answer.error());
    auto records = decodeRecords(std::span(
        reinterpret_cast<const unsigned char*>(answer->body.data()), answer->body.size()));
    if (!records) return R::failure("answer of " + url + ": " + records.error());
    return records;
}

Result<std::string> fetchStationXml(const WebService& service, const std::string& network,
                                    const std::vector<std::string>& stations,
                                    const std::string& location, Micros at) {
    using R = Result<std::string>;
    std::string list;
    for (const std::string& s : stations) list += (list.empty() ? "" : ",") + s;
    const std::string url =
        service.base + "/fdsnws/station/1/query?net=" + escaped(network) + "&sta=" + escaped(list) +
        "&loc=" + (location.empty() ? std::string("--") : escaped(location)) +
        "&level=response&starttime=" + queryTime(at) + "&endtime=" + queryTime(at);
    auto answer = httpGet(service, url);
    if (!answer) return R::failure(answer.error());
    // A 204 or 404 reaches here with an empty body and becomes an error naming the status.
    if (answer->body.empty())
        return R::failure(
            format("no station metadata (HTTP %ld) from %s", answer->status, url.c_str()));
    return std::move(answer->body);
}

std::string eventQueryUrl(const WebService& service, const EventQuery& q) {
    std::string query;
    auto add = [&query](const char* name, const std::string& value) {
        if (!query.empty()) query += '&';
        query += std::string(name) + "=" + value;
    };
    auto number = [&add](const char* name, const std::optional<double>& v) {
        // %.6g keeps six significant digits: 4.5 gives 4.5, and 123.4567 gives 123.457.
        if (v) add(name, format("%.6g", *v));
    };
    if (q.start) add("starttime", queryTime(*q.start));
    if (q.end) add("endtime", queryTime(*q.end));
    number("minmagnitude", q.minMagnitude);
    number("mindepth", q.minDepthKm);
    number("maxdepth", q.maxDepthKm);
    number("minlatitude", q.minLatitude);
    number("maxlatitude", q.maxLatitude);
    number("minlongitude", q.minLongitude);
    number("maxlongitude", q.maxLongitude);
    // Unset fields stay out of the query; the ordering is always added, so an empty EventQuery
    // still yields orderby=time-asc.
    add("orderby", "time-asc");
    return service.base + "/fdsnws/event/1/query?" + query;
}

Result<std::string> fetchEvents(const WebService& service, const std::string& url) {
    // Unlike fetchStationXml, an empty body from a 204 or 404 passes through here as an empty
    // string.
    auto answer = httpGet(service, url);
    if (!answer) return Result<std::string>::failure(answer.error());
    return std::move(answer->body);
}

}  // namespace quon::fetch
