// quon_lumo_getdata: brings one event's waveforms of one channel family into
// the working directory as the SAC files the scheduler checks.
//
//   quon_lumo_getdata DDD MMDD YYYY HH MM MINUTES FAMILY
//
// LUMO_MT_SOURCE chooses where they come from:
//   sac   (the default) the site's archive of ready-cut SAC files, one
//         directory per event origin minute, <LUMO_MT_ARCHIVE>/<YYYY>/<DDD>/
//         <HHMM>/<STA>.<FF><C>.sac, copied as they are;
//   sds   a miniSEED archive in the SDS layout under LUMO_MT_SDS_ROOT;
//   fdsn  the FDSN web services at LUMO_MT_FDSN_URL.
// For sds and fdsn the records of each station of the station file are cut
// to the window (LUMO_MT_FETCH_START seconds after the reduced time distance
// / LUMO_MT_FETCH_VRED, by default 160 s before it at 3.2 km/s; with
// LUMO_MT_FETCH_VRED=0 after the origin; for LUMO_MT_FETCH_LENGTH seconds,
// default MINUTES) and written with a full
// header; the origin's seconds and the event's position come from the event
// line quon_lumo_sched.in in the working directory when it is there. With
// StationXML at hand (LUMO_MT_STATIONXML, or the station service) the
// response file named by LUMO_MT_RESP is written too. Each file is written
// to <YYYYMMDDHHMM00>.<STA>.<FF><C>, the name the scheduler checks.
// Everything the program says goes to standard output, which the scheduler
// keeps in msgs.getdata.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quon/fetch/event_fetch.hpp"
#include "quon/read_file.hpp"
#include "quon/station_file.hpp"
#include "quon/windows.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kUsageStatus = 255;
constexpr std::array<char, 3> kComponents{'Z', 'N', 'E'};
constexpr std::size_t kMaxStationName = 7;

struct Request {
    int doy = 0;
    int month = 0;
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int minutes = 0;
    std::string family;  // two characters
};

std::optional<int> parseNumber(std::string_view text, std::size_t digits, int low, int high) {
    if (text.empty() || (digits != 0 && text.size() != digits)) return std::nullopt;
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Station and family names become parts of file names: only letters and
// digits are let through, so no argument or archive entry can name a path.
bool isSafeName(std::string_view name, std::size_t maxLength) {
    return !name.empty() && name.size() <= maxLength &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::optional<Request> parseRequest(int argc, char** argv, std::string& problem) {
    if (argc != 8) {
        problem = "expected 7 arguments";
        return std::nullopt;
    }
    Request r;
    auto doy = parseNumber(argv[1], 3, 1, 366);
    auto mmdd = parseNumber(argv[2], 4, 101, 1231);
    auto year = parseNumber(argv[3], 4, 1, 9999);
    auto hour = parseNumber(argv[4], 2, 0, 23);
    auto minute = parseNumber(argv[5], 2, 0, 59);
    auto minutes = parseNumber(argv[6], 0, 1, 1440);
    if (!doy)
        problem = "day of year must be three digits, 001 to 366";
    else if (!mmdd || *mmdd / 100 < 1 || *mmdd / 100 > 12 || *mmdd % 100 < 1 || *mmdd % 100 > 31)
        problem = "month and day must be four digits MMDD";
    else if (!year)
        problem = "year must be four digits";
    else if (!hour)
        problem = "hour must be two digits, 00 to 23";
    else if (!minute)
        problem = "minute must be two digits, 00 to 59";
    else if (!minutes)
        problem = "duration must be a number of minutes, 1 to 1440";
    if (!problem.empty()) return std::nullopt;
    std::string_view family = argv[7];
    // The family argument may carry a component letter (BHZ); its first two
    // characters name the family, as for the scheduler.
    if (family.size() < 2 || !isSafeName(family.substr(0, 2), 2) ||
        !std::all_of(family.begin(), family.end(),
                     [](unsigned char c) { return std::isalnum(c); })) {
        problem = "channel family must begin with two letters or digits";
        return std::nullopt;
    }
    r.doy = *doy;
    r.month = *mmdd / 100;
    r.day = *mmdd % 100;
    r.year = *year;
    r.hour = *hour;
    r.minute = *minute;
    r.minutes = *minutes;
    r.family = std::string(family.substr(0, 2));
    for (char& c : r.family) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// Station names of the station file, in its order (first word of each line).
std::vector<std::string> readStationFile(const std::string& path) {
    std::vector<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name;
        if (words >> name && isSafeName(name, kMaxStationName) &&
            std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
    }
    return names;
}

// Splits "<STA>.<FF><C>.sac" of the wanted family; nullopt for anything else.
std::optional<std::pair<std::string, char>> archiveEntry(const std::string& fileName,
                                                         const std::string& family) {
    const std::string suffix = ".sac";
    if (fileName.size() < suffix.size() ||
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    std::string stem = fileName.substr(0, fileName.size() - suffix.size());
    auto dot = stem.find('.');
    if (dot == std::string::npos) return std::nullopt;
    std::string station = stem.substr(0, dot);
    std::string channel = stem.substr(dot + 1);
    if (!isSafeName(station, kMaxStationName) || channel.size() != 3 ||
        channel.compare(0, 2, family) != 0) {
        return std::nullopt;
    }
    char comp = channel[2];
    if (std::find(kComponents.begin(), kComponents.end(), comp) == kComponents.end()) {
        return std::nullopt;
    }
    return std::make_pair(station, comp);
}

int copyFromSacArchive(const Request& r) {
    const char* archiveSetting = std::getenv("LUMO_MT_ARCHIVE");
    if (archiveSetting == nullptr || *archiveSetting == '\0') {
        std::printf("quon_lumo_getdata: LUMO_MT_ARCHIVE is not set (source quon.config)\n");
        return kUsageStatus;
    }

    char eventDir[32];
    std::snprintf(eventDir, sizeof eventDir, "%04d/%03d/%02d%02d", r.year, r.doy, r.hour, r.minute);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d00", r.year, r.month, r.day, r.hour,
                  r.minute);
    const fs::path source = fs::path(archiveSetting) / eventDir;
    std::printf("quon_lumo_getdata: %s family %s, %d minutes from %04d-%02d-%02d %02d:%02d\n",
                source.c_str(), r.family.c_str(), r.minutes, r.year, r.month, r.day, r.hour,
                r.minute);

    // Station -> components present in the archive, in file-name order.
    std::map<std::string, std::set<char>> present;
    std::error_code ec;
    const bool eventThere = fs::is_directory(source, ec);
    if (eventThere) {
        for (const auto& entry : fs::directory_iterator(source, ec)) {
            if (!entry.is_regular_file(ec)) continue;
            auto parsed = archiveEntry(entry.path().filename().string(), r.family);
            if (parsed) present[parsed->first].insert(parsed->second);
        }
    } else {
        std::printf("quon_lumo_getdata: no waveforms of this event in the archive\n");
    }

    // Stations are reported in station-file order when that file is known,
    // so a station with no file at all shows up as missing.
    std::vector<std::string> stations;
    if (const char* list = std::getenv("LUMO_MT_STATLIST"); list != nullptr && *list != '\0') {
        stations = readStationFile(list);
    }
    for (const auto& [name, comps] : present) {
        if (std::find(stations.begin(), stations.end(), name) == stations.end()) {
            stations.push_back(name);
        }
    }

    int copied = 0;
    int missing = 0;
    int failed = 0;
    for (const auto& station : stations) {
        std::string found;
        std::string absent;
        auto it = present.find(station);
        for (char comp : kComponents) {
            std::string channel = r.family + comp;
            if (it == present.end() || it->second.count(comp) == 0) {
                absent += " " + channel;
                ++missing;
                continue;
            }
            fs::path from = source / (station + "." + channel + ".sac");
            fs::path to = std::string(stamp) + "." + station + "." + channel;
            std::error_code copyError;
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, copyError);
            if (copyError) {
                absent += " " + channel;
                ++missing;
                ++failed;
                std::printf("quon_lumo_getdata: cannot copy %s: %s\n", from.c_str(),
                            copyError.message().c_str());
                continue;
            }
            found += " " + channel;
            ++copied;
        }
        if (!found.empty()) std::printf("found   %-7s%s\n", station.c_str(), found.c_str());
        if (!absent.empty()) std::printf("missing %-7s%s\n", station.c_str(), absent.c_str());
    }
    std::printf("quon_lumo_getdata: %d files copied, %d missing\n", copied, missing);
    // A family the archive holds no file of (a broadband-only network's
    // strong motion) is no failure; an event the archive lacks, or a copy
    // that failed, is.
    return eventThere && failed == 0 ? 0 : 1;
}

// ------------------------------------------------------ miniSEED sources
std::string setting(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A number setting in [low, high]; `fallback` when unset. nullopt (after
// saying why) when it is set to anything else.
std::optional<double> numberSetting(const char* name, double fallback, double low, double high) {
    const std::string text = setting(name);
    if (text.empty()) return fallback;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !(v >= low && v <= high)) {
        std::printf("quon_lumo_getdata: %s must be a number from %g to %g, not \"%s\"\n", name, low,
                    high, text.c_str());
        return std::nullopt;
    }
    return v;
}

std::optional<double> parseDouble(std::string_view text) {
    std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The event line the scheduler runs with, when it is in the working
// directory and names this event: the origin's seconds and the position.
struct EventLine {
    double seconds = 0.0;
    std::optional<double> lat, lon;
};
EventLine readEventLine(const Request& r) {
    EventLine e;
    std::ifstream in("quon_lumo_sched.in");
    std::string config;
    int year, doy, hour, minute;
    double seconds, lat, lon;
    if (!(in >> config >> year >> doy >> hour >> minute >> seconds >> lat >> lon)) return e;
    if (year != r.year || doy != r.doy || hour != r.hour || minute != r.minute) return e;
    if (seconds >= 0.0 && seconds < 60.0) e.seconds = seconds;
    if (std::fabs(lat) <= 90.0 && std::fabs(lon) <= 360.0) {
        e.lat = lat;
        e.lon = lon;
    }
    return e;
}

bool isCode(const std::string& code, std::size_t low, std::size_t high) {
    return code.size() >= low && code.size() <= high &&
           std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c); });
}

int fetchRecords(const Request& r, const std::string& source) {
    using quon::fetch::EventFetch;
    EventFetch f;
    if (source == "sds") {
        f.source = EventFetch::Source::Sds;
        f.sdsRoot = setting("LUMO_MT_SDS_ROOT");
        if (f.sdsRoot.empty()) {
            std::printf("quon_lumo_getdata: LUMO_MT_SDS_ROOT is not set (source quon.config)\n");
            return kUsageStatus;
        }
        std::printf("quon_lumo_getdata: SDS archive %s", f.sdsRoot.c_str());
    } else {
        f.source = EventFetch::Source::Fdsn;
        f.service.base = setting("LUMO_MT_FDSN_URL");
        while (!f.service.base.empty() && f.service.base.back() == '/') f.service.base.pop_back();
        if (f.service.base.empty()) {
            std::printf("quon_lumo_getdata: LUMO_MT_FDSN_URL is not set (source quon.config)\n");
            return kUsageStatus;
        }
        auto timeout = numberSetting("LUMO_MT_FDSN_TIMEOUT", 60, 1, 3600);
        auto retries = numberSetting("LUMO_MT_FDSN_RETRIES", 2, 0, 10);
        if (!timeout || !retries) return kUsageStatus;
        f.service.timeoutSeconds = static_cast<long>(*timeout);
        f.service.retries = static_cast<int>(*retries);
        std::printf("quon_lumo_getdata: FDSN web services at %s", f.service.base.c_str());
    }
    // One network code or several, separated by blanks or commas.
    const std::string networks = setting("LUMO_MT_NETWORK");
    std::string code;
    std::string spaced = networks;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    std::istringstream words(spaced);
    while (words >> code) f.networks.push_back(code);
    f.location = setting("LUMO_MT_LOCATION");
    if (f.location == "--") f.location.clear();
    std::printf(", network %s, location \"%s\", family %s\n", networks.c_str(), f.location.c_str(),
                r.family.c_str());
    if (f.networks.empty() || !std::all_of(f.networks.begin(), f.networks.end(),
                                           [](const std::string& n) { return isCode(n, 1, 2); })) {
        std::printf(
            "quon_lumo_getdata: LUMO_MT_NETWORK must be network codes of one or two letters "
            "or digits, separated by blanks or commas\n");
        return kUsageStatus;
    }
    if (!isCode(f.location, 0, 2)) {
        std::printf(
            "quon_lumo_getdata: LUMO_MT_LOCATION must be a location code of up to two "
            "letters or digits, or -- for none\n");
        return kUsageStatus;
    }
    f.family = r.family;
    // By default each station's window opens long enough before the file
    // start of its preparation for the start transient to die away (the
    // record-start rule of quon/windows.hpp): at distance / 3.2 km/s - 160 s.
    auto start =
        numberSetting("LUMO_MT_FETCH_START", quon::windows::kDefaultFetchStartS, -3600.0, 3600.0);
    auto length = numberSetting("LUMO_MT_FETCH_LENGTH", 60.0 * r.minutes, 1.0, 86400.0);
    auto vred =
        numberSetting("LUMO_MT_FETCH_VRED", quon::windows::kReducingVelocityKmS, 0.0, 100.0);
    // The origin's seconds: the site's setting (which the preparation reads
    // too) before the event line's.
    auto originSeconds = numberSetting("LUMO_MT_ORIGIN_SECONDS", -1.0, 0.0, 59.999999);
    if (!start || !length || !vred || !originSeconds) return kUsageStatus;
    f.startSeconds = *start;
    f.lengthSeconds = *length;
    f.reducingVelocity = *vred;

    const EventLine event = readEventLine(r);
    f.origin = quon::fetch::fromDayOfYear(r.year, r.doy, r.hour, r.minute,
                                          *originSeconds >= 0.0 ? *originSeconds : event.seconds);
    f.eventLat = event.lat;
    f.eventLon = event.lon;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d00", r.year, r.month, r.day, r.hour,
                  r.minute);
    f.stamp = stamp;

    const std::string list = setting("LUMO_MT_STATLIST");
    std::string text;
    if (list.empty() || quon::readWholeFile(list, text) != quon::ReadStatus::Ok) {
        std::printf(
            "quon_lumo_getdata: %s: the SDS and FDSN sources fetch the stations of the "
            "station file (LUMO_MT_STATLIST)\n",
            list.empty() ? "LUMO_MT_STATLIST is not set" : ("cannot read " + list).c_str());
        return kUsageStatus;
    }
    for (const quon::StationLine& line : quon::splitStationFile(text)) {
        const std::string name(line.name);
        if (!isSafeName(name, kMaxStationName) ||
            std::any_of(f.stations.begin(), f.stations.end(),
                        [&](const auto& s) { return s.name == name; }))
            continue;
        // A fourth word naming one of the site's networks is the station's.
        std::string network(line.network);
        if (std::find(f.networks.begin(), f.networks.end(), network) == f.networks.end())
            network.clear();
        f.stations.push_back({name, parseDouble(line.lat), parseDouble(line.lon), network});
    }

    // Responses from StationXML go into the working directory under the name
    // the response extractor is given; a path there means the site keeps its
    // own response file, which is then used as it is.
    const std::string resp = setting("LUMO_MT_RESP");
    const bool plainName = !resp.empty() && resp.find('/') == std::string::npos;
    f.stationXmlPath = setting("LUMO_MT_STATIONXML");
    f.schemaPath = setting("LUMO_MT_STATIONXML_SCHEMA");
    if (f.source == EventFetch::Source::Sds && !f.stationXmlPath.empty() && !plainName) {
        std::printf(
            "quon_lumo_getdata: with LUMO_MT_STATIONXML set, LUMO_MT_RESP must be a plain "
            "file name: the fetch writes the event's response file under it\n");
        return kUsageStatus;
    }
    if (plainName && (f.source == EventFetch::Source::Fdsn || !f.stationXmlPath.empty()))
        f.responseFile = resp;
    return quon::fetch::fetchEvent(f, stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    auto request = parseRequest(argc, argv, problem);
    if (!request) {
        std::printf("quon_lumo_getdata: %s\n", problem.c_str());
        std::printf("usage: quon_lumo_getdata DDD MMDD YYYY HH MM MINUTES FAMILY\n");
        return kUsageStatus;
    }
    const std::string source = setting("LUMO_MT_SOURCE");
    if (source.empty() || source == "sac") return copyFromSacArchive(*request);
    if (source == "sds" || source == "fdsn") {
        std::fflush(stdout);
        const int status = fetchRecords(*request, source);
        std::fflush(stdout);
        return status;
    }
    std::printf("quon_lumo_getdata: LUMO_MT_SOURCE must be sac, sds or fdsn, not \"%s\"\n",
                source.c_str());
    return kUsageStatus;
}
