// The stations' fates as the scheduler recorded them in its run log: the
// "stations" record names every station of the station file with its flag,
// channel family, distance and the files that failed their checks.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "quon/products.hpp"
#include "quon/station_code.hpp"
#include "quon/text.hpp"

namespace quon::products {
namespace {

// Calls f once per line of text, without its newline. A trailing newline leaves pos equal to the
// size, so no empty last line is reported, and an empty text calls f never. A carriage return
// stays in the line. For example, "a\nb\n" gives "a" and "b".
template <class F>
void eachLine(std::string_view text, F&& f) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) nl = text.size();
        f(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
}

// A finite JSON number, or nothing.
std::optional<double> finite(const nlohmann::json& v) {
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Gives the string stored at key. It gives "" when the key is absent or its value is not a string,
// so a number where a name belongs reads as empty.
std::string textOf(const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// What a failed check found, in words: "BHZ wrong number of samples".
std::string problemWords(const nlohmann::json& p) {
    const std::string channel = textOf(p, "channel");
    const std::string check = textOf(p, "check");
    // n is the value rounded to a whole number, or "?" when the value is missing, not finite, or
    // at least 1e15 in size. That bound keeps llround within long long. For example, 2.6 gives
    // "3".
    const auto value = finite(p.value("value", nlohmann::json()));
    const std::string n =
        value && std::fabs(*value) < 1e15 ? std::to_string(std::llround(*value)) : "?";
    std::string words;
    // Each known check name gets fixed words. Any other check falls back to the problem's own
    // "said" text, which may be empty.
    if (check == "missing")
        words = "missing";
    else if (check == "header")
        words = "file shorter than its header";
    else if (check == "count")
        words = "wrong number of samples";
    else if (check == "interval")
        words = "wrong sample interval";
    else if (check == "short")
        words = "file shorter than its " + n + " samples";
    else if (check == "not finite")
        words = "sample " + n + " is not a finite number";
    else if (check == "clipped")
        words = "clipped (a sample above " + n + " counts)";
    else
        words = textOf(p, "said");
    // A problem with no words, or with a channel name over 8 characters, gives "". The caller then
    // drops it.
    if (words.empty() || channel.size() > 8) return "";
    return channel.empty() ? words : channel + " " + words;
}

// Most stations and problems a run's record is taken to hold.
constexpr std::size_t kMaxFates = 10000;
// A station's problems beyond this many are dropped silently, not counted.
constexpr std::size_t kMaxProblems = 16;

}  // namespace

std::vector<StationFate> readStationFates(std::string_view runLog) {
    // The last "stations" record counts; a line that is not JSON is skipped.
    nlohmann::json record;
    eachLine(runLog, [&](std::string_view line) {
        // A cheap substring test comes before the parse, so only lines that mention "stations" are
        // parsed. Parsing with exceptions off turns bad JSON into a value that is not an object,
        // and the record check rejects it.
        if (line.find("\"stations\"") == std::string_view::npos) return;
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("record", nlohmann::json()) == "stations")
            record = std::move(j);
    });
    std::vector<StationFate> all;
    // With no such record, or no array under "stations", the result is empty.
    if (!record.is_object() || !record.contains("stations") || !record["stations"].is_array())
        return all;
    for (const auto& s : record["stations"]) {
        // Stations past kMaxFates are ignored; those already read are kept.
        if (all.size() >= kMaxFates) break;
        if (!s.is_object()) continue;
        StationFate f;
        f.name = textOf(s, "name");
        const auto lat = finite(s.value("lat", nlohmann::json()));
        const auto lon = finite(s.value("lon", nlohmann::json()));
        const auto flag = s.value("flag", nlohmann::json());
        // A station is skipped when its name is too long or fails isSafeStationCode, when lat or
        // lon is not a finite number, or when its flag is not an integer.
        if (f.name.size() > kStationFileCodeMax || !isSafeStationCode(f.name) || !lat || !lon ||
            !flag.is_number_integer())
            continue;
        // When names repeat, the first entry wins. The linear search is bounded by kMaxFates.
        if (std::any_of(all.begin(), all.end(),
                        [&](const StationFate& o) { return o.name == f.name; }))
            continue;
        f.lat = *lat;
        f.lon = *lon;
        f.flag = flag.get<int>();
        f.stream = textOf(s, "stream").substr(0, 8);
        // distance stays empty when it is absent or not finite. dropReason reads an empty distance
        // as "not reached by the distance pass".
        f.distance = finite(s.value("distance_km", nlohmann::json()));
        f.chosen = textOf(s, "fate") == "chosen";
        if (f.chosen) f.flag = 0;  // usable at the distance pass
        const auto problems = s.value("problems", nlohmann::json());
        if (problems.is_array())
            for (const auto& p : problems)
                if (p.is_object() && f.problems.size() < kMaxProblems)
                    if (std::string w = problemWords(p); !w.empty()) f.problems.push_back(w);
        all.push_back(std::move(f));
    }
    return all;
}

// Attaches fetch messages to stations. A note line is indented by at least two spaces, its first
// word is a station name and its second is a channel ending in ':'. The example line gives station
// "CORM" and note "BHZ: data end 50.000 s before the window end".
void addFetchNotes(std::vector<StationFate>& stations, std::string_view getdata) {
    eachLine(getdata, [&](std::string_view line) {
        // "        CORM BHZ: data end 50.000 s before the window end"
        if (!line.starts_with("  ")) return;
        const auto f = quon::splitWords(line, 3);
        if (f.size() < 3 || !f[1].ends_with(':')) return;
        const auto rest = line.find(f[1]) + f[1].size();
        std::string note = std::string(f[1]) + std::string(line.substr(rest));
        while (!note.empty() && (note.back() == ' ' || note.back() == '\r')) note.pop_back();
        // The note goes to every station with that name. Notes longer than 400 characters, and
        // notes the station already has, are not added.
        for (auto& s : stations)
            if (s.name == f[0] && note.size() <= 400 &&
                std::find(s.fetchNotes.begin(), s.fetchNotes.end(), note) == s.fetchNotes.end())
                s.fetchNotes.push_back(note);
    });
}

// Checks run in a fixed order: chosen, flag -1, flag -2, any other negative flag, missing
// distance, then the distance bounds. readStationFates sets a chosen station's flag to 0. With
// nearestKm 10 and farthestKm 1000, a distance of 5 gives "nearer than 10 km", and 500 gives the
// spare reason.
std::string dropReason(const StationFate& s, double nearestKm, double farthestKm) {
    if (s.chosen) return "";
    auto km = [](double v) { return std::to_string(static_cast<int>(std::lround(v))); };
    if (s.flag == -1) return "not in the run list";
    if (s.flag == -2) {
        std::string r = "rejected:";
        // The problems are joined as "rejected: BHZ missing; BHN wrong number of samples".
        for (std::size_t i = 0; i < s.problems.size(); ++i) r += (i ? "; " : " ") + s.problems[i];
        return s.problems.empty() ? "rejected by the waveform checks" : r;
    }
    if (s.flag < 0) return "flagged " + std::to_string(s.flag) + " by the scheduler";
    if (!s.distance) return "not reached by the distance pass";
    if (*s.distance <= nearestKm) return "nearer than " + km(nearestKm) + " km";
    if (*s.distance >= farthestKm) return "farther than " + km(farthestKm) + " km";
    return "spare: three nearer usable stations were chosen";
}

}  // namespace quon::products
