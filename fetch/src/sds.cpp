#include <algorithm>
#include <span>

#include "quon/fetch/sources.hpp"
#include "quon/read_file.hpp"
#include "quon/text.hpp"

namespace quon::fetch {
namespace {
constexpr Micros kRecordReach = 2 * 3600 * kMicrosPerSecond;
}  // namespace

std::string sdsDayFile(const std::string& root, const StreamId& id, int year, int doy) {
    return format("%s/%04d/%s/%s/%s.D/%s.%s.%s.%s.D.%04d.%03d", root.c_str(), year,
                  id.network.c_str(), id.station.c_str(), id.channel.c_str(), id.network.c_str(),
                  id.station.c_str(), id.location.c_str(), id.channel.c_str(), year, doy);
}

Result<Fetched> readSds(const std::string& root, const StreamId& id, Micros from, Micros to,
                        std::uint64_t maxBytes) {
    // The span lies after 1970: instants before it are not in any archive.
    if (from < 0) return Result<Fetched>::failure("the window begins before 1970");
    using R = Result<Fetched>;
    Fetched out;
    // A record is filed under the day it begins: the one holding `from` may
    // lie in the day before when `from` is early in its day. Records span
    // minutes, an hour at the very most.
    const Micros fromDay = from / kMicrosPerDay * kMicrosPerDay;
    const Micros firstDay = from - fromDay < kRecordReach ? fromDay - kMicrosPerDay : fromDay;
    for (Micros day = firstDay; day <= to; day += kMicrosPerDay) {
        const CalendarTime c = toCalendar(day);
        const std::string path = sdsDayFile(root, id, c.year, c.doy);
        const BoundedRead file = readRegularFile(path, maxBytes);
        // The day before the span's own matters only for a record reaching
        // over midnight: its absence is no news, and a fault of it is said
        // without costing the component.
        if (file.problem == BoundedRead::Problem::Absent) {
            if (day >= fromDay) out.unreadable.push_back(path + ": absent");
            continue;
        }
        if (file.problem != BoundedRead::Problem::None) {
            if (day >= fromDay) return R::failure(path + ": " + file.reason);
            out.damaged.push_back(path + ": " + file.reason);
            continue;
        }
        const std::string& bytes = file.bytes;
        auto records = decodeRecords(
            std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()), from,
            to);
        if (!records) return R::failure(path + ": " + records.error());
        for (Record& r : *records)
            if (r.id == id) out.records.push_back(std::move(r));
    }
    return out;
}

}  // namespace quon::fetch
