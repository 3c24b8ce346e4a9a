// quon_lumo_getdata: copies one event's SAC files of one channel family from
// the local waveform archive into the working directory.
//
//   quon_lumo_getdata DDD MMDD YYYY HH MM MINUTES FAMILY
//
// The archive (setting LUMO_MT_ARCHIVE) keeps one directory per event origin
// minute, <archive>/<YYYY>/<DDD>/<HHMM>/, holding files <STA>.<FF><C>.sac
// (FF the channel family, C one of Z N E) that begin at the origin time.
// Each is copied to <YYYYMMDDHHMM00>.<STA>.<FF><C>, the name the scheduler
// checks. Everything the program says goes to standard output, which the
// scheduler keeps in msgs.getdata.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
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

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    auto request = parseRequest(argc, argv, problem);
    if (!request) {
        std::printf("quon_lumo_getdata: %s\n", problem.c_str());
        std::printf("usage: quon_lumo_getdata DDD MMDD YYYY HH MM MINUTES FAMILY\n");
        return kUsageStatus;
    }
    const char* archiveSetting = std::getenv("LUMO_MT_ARCHIVE");
    if (archiveSetting == nullptr || *archiveSetting == '\0') {
        std::printf("quon_lumo_getdata: LUMO_MT_ARCHIVE is not set (source quon.config)\n");
        return kUsageStatus;
    }
    const Request& r = *request;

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
    if (fs::is_directory(source, ec)) {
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
    return copied > 0 ? 0 : 1;
}
