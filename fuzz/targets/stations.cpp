// The scheduler's run list and station-file readers, and the fetch's. The
// first line is the run list; the rest is the station file.
#include "stations.hpp"

#include <set>

#include "../support.hpp"
#include "console.hpp"
#include "quon/fetch/getdata.hpp"
#include "settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace s = quon::sched;
    std::string_view text = quon::fuzz::asText(data, size);
    const std::string_view runListText = quon::fuzz::firstLine(text);
    const s::Console console(quon::fuzz::sink(), quon::fuzz::sink());
    const auto runList = s::takeRunList(console, runListText, 5);
    if (runList.size() > 5) __builtin_trap();
    static const s::Settings broadband{"", "", "", "BH", 0, 0, 20, 0, {}};
    static const s::Settings longPeriod{"", "", "", "LH", 0, 0, 20, 0, {}};
    const s::Settings& settings = size % 2 ? broadband : longPeriod;
    auto table = s::parseStations(console, text, settings, runList);
    if (table && table->size() > 20) __builtin_trap();
    // The fetch's: every name a plain code, once.
    std::set<std::string> seen;
    for (const auto& station : quon::fetch::stationsOf(text))
        if (station.name.empty() || station.name.size() > 7 || !seen.insert(station.name).second)
            __builtin_trap();
    return 0;
}
