// The stations' fates read back from the scheduler's messages: the distance
// pass names every station with its flag and channel family, the checks of
// the waveform files say what was wrong with a family, and the line of the
// chosen streams names the stations the inversion used.
#include <algorithm>
#include <charconv>
#include <cmath>

#include "quon/products.hpp"

namespace quon::products {
namespace {

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

template <class T>
std::optional<T> number(std::string_view w) {
    T v{};
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
    if (ec != std::errc() || end != w.data() + w.size()) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(v)) return std::nullopt;
    }
    return v;
}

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

// A station name as the scheduler accepts them: letters, digits, '_', '-'
// and '.', at most 7 characters.
bool isStationName(std::string_view n) {
    if (n.empty() || n.size() > 7) return false;
    for (char c : n) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// "<stamp>.<STA>.<FF><C>" -> station and channel; nothing for another shape.
std::optional<std::pair<std::string, std::string>> splitWaveformFile(std::string_view f) {
    const auto first = f.find('.');
    const auto last = f.rfind('.');
    if (first == std::string_view::npos || last == first) return std::nullopt;
    std::string station(f.substr(first + 1, last - first - 1));
    std::string channel(f.substr(last + 1));
    if (!isStationName(station) || channel.size() != 3) return std::nullopt;
    return std::pair{station, channel};
}

StationFate* find(std::vector<StationFate>& all, std::string_view name) {
    for (auto& s : all)
        if (s.name == name) return &s;
    return nullptr;
}

// The part of a checking message that says what was wrong.
std::string problemOf(std::string_view rest) {
    if (rest.starts_with(":")) rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.remove_suffix(1);
    if (rest.starts_with("exceeding threshold values:"))
        return "clipped (a sample above" + std::string(rest.substr(27)) + " counts)";
    if (rest == "npts not correct") return "wrong number of samples";
    if (rest == "dt not correct") return "wrong sample interval";
    if (rest.starts_with("shorter than")) return "file " + std::string(rest);
    if (rest.starts_with("sample") && rest.find("not a finite number") != rest.npos)
        return std::string(rest);
    return "";
}

// Most stations a run's messages are taken to hold.
constexpr std::size_t kMaxFates = 10000;

}  // namespace

std::vector<StationFate> readStationFates(std::string_view out, std::string_view err) {
    std::vector<StationFate> all;
    std::vector<std::pair<std::string, std::string>> problems;  // station, text
    StationFate* last = nullptr;
    eachLine(out, [&](std::string_view line) {
        constexpr std::string_view kCannotOpen = "Cannot open SAC file: ";
        if (line.starts_with(kCannotOpen)) {
            const auto f = fields(line.substr(kCannotOpen.size()));
            if (f.empty()) return;
            if (auto sc = splitWaveformFile(f[0]))
                problems.emplace_back(sc->first, sc->second + " missing");
            return;
        }
        const auto w = fields(line);
        if (w.size() == 5 && isStationName(w[0])) {
            const auto lat = number<double>(w[1]);
            const auto lon = number<double>(w[2]);
            const auto flag = number<int>(w[3]);
            if (!lat || !lon || !flag) return;
            StationFate* s = find(all, w[0]);
            if (!s) {
                if (all.size() >= kMaxFates) return;
                all.push_back(StationFate{});
                s = &all.back();
                s->name = std::string(w[0]);
            }
            s->lat = *lat;
            s->lon = *lon;
            s->flag = *flag;
            s->stream = std::string(w[4].substr(0, 8));
            last = s;
            return;
        }
        if (w.size() == 2 && last && w[0] == last->name) {
            if (const auto d = number<double>(w[1])) last->distance = *d;
            return;
        }
        if (!w.empty() && w[0].find("_dtream=") != std::string_view::npos) {
            for (auto f : w) {
                const auto at = f.find("_dtream=");
                if (at == std::string_view::npos) continue;
                if (StationFate* s = find(all, f.substr(0, at))) s->chosen = true;
            }
            return;
        }
    });
    constexpr std::string_view kSacFile = "SAC FILE ";
    eachLine(err, [&](std::string_view line) {
        if (!line.starts_with(kSacFile)) return;
        line.remove_prefix(kSacFile.size());
        const auto space = line.find(' ');
        if (space == std::string_view::npos) return;
        const auto sc = splitWaveformFile(line.substr(0, space));
        const auto error = line.find("ERROR", space);
        if (!sc || error == std::string_view::npos) return;
        const std::string p = problemOf(line.substr(error + 5));
        if (!p.empty()) problems.emplace_back(sc->first, sc->second + " " + p);
    });
    for (auto& [station, text] : problems) {
        StationFate* s = find(all, station);
        if (s && s->problems.size() < 16) s->problems.push_back(std::move(text));
    }
    return all;
}

void addFetchNotes(std::vector<StationFate>& stations, std::string_view getdata) {
    eachLine(getdata, [&](std::string_view line) {
        // "        CORM BHZ: data end 50.000 s before the window end"
        if (!line.starts_with("  ")) return;
        const auto f = fields(line);
        if (f.size() < 3 || !f[1].ends_with(':')) return;
        const auto rest = line.find(f[1]) + f[1].size();
        std::string note = std::string(f[1]) + std::string(line.substr(rest));
        while (!note.empty() && (note.back() == ' ' || note.back() == '\r')) note.pop_back();
        for (auto& s : stations)
            if (s.name == f[0] && note.size() <= 400 &&
                std::find(s.fetchNotes.begin(), s.fetchNotes.end(), note) == s.fetchNotes.end())
                s.fetchNotes.push_back(note);
    });
}

std::string dropReason(const StationFate& s, double nearestKm, double farthestKm) {
    if (s.chosen) return "";
    auto km = [](double v) { return std::to_string(static_cast<int>(std::lround(v))); };
    if (s.flag == -1) return "not in the run list";
    if (s.flag == -2) {
        std::string r = "rejected:";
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
