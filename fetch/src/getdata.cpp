/*
 * Turns the program's seven arguments and the site's settings into either a direct copy of an
 * event's SAC files or a plan for fetching its records. parseRequest checks the event time, the
 * duration and the channel family. readGetdataSettings gathers the source, paths, network and
 * location codes, and numeric limits. With both in hand, copyFromSacArchive copies the family's Z,
 * N and E files from the archive's event directory and prints a found/missing report.
 * planRecordFetch instead checks the codes and builds an EventFetch for an SDS archive or FDSN
 * services, with stationsOf supplying station order and positions.
 */
#include "quon/fetch/getdata.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "quon/event_line.hpp"
#include "quon/number.hpp"
#include "quon/outfile.hpp"
#include "quon/read_file.hpp"
#include "quon/station_code.hpp"
#include "quon/station_file.hpp"
#include "quon/text.hpp"

namespace fs = std::filesystem;

namespace quon::fetch {
namespace {

using settings::Id;

// The components in report order; archive files whose third channel letter is not among these are
// ignored.
constexpr std::array<char, 3> kComponents{'Z', 'N', 'E'};

// A field of exactly `digits` decimal digits (any number of them when 0)
// with a value in [low, high].
std::optional<int> digitsField(std::string_view text, std::size_t digits, int low, int high) {
    // Empty text is refused even when any length is allowed; e.g. ("007", 3, 1, 366) gives 7,
    // while "7" fails the length check.
    if (text.empty() || (digits != 0 && text.size() != digits)) return std::nullopt;
    // The digit test rejects signs and blanks before parseNumber can see them, so "+5" and " 5"
    // both fail.
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    const auto value = parseNumber<int>(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

// Letters and digits, `low` to `high` of them: the codes that go into
// request addresses and archive paths.
bool isCode(std::string_view code, std::size_t low, std::size_t high) {
    // With low 0 the empty code passes, which is how a blank location is accepted; ("IU", 1, 2)
    // passes and "IU1" does not.
    return code.size() >= low && code.size() <= high &&
           std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isalnum(c); });
}

std::string settingName(Id id) {
    return std::string(settings::name(id));
}

}  // namespace

Result<Request> parseRequest(const std::vector<std::string>& args) {
    using R = Result<Request>;
    // The order is day of year, MMDD, year, hour, minute, duration in minutes, then channel
    // family.
    if (args.size() != 7) return R::failure("expected 7 arguments");
    const auto doy = digitsField(args[0], 3, 1, 366);
    const auto mmdd = digitsField(args[1], 4, 101, 1231);
    const auto year = digitsField(args[2], 4, 1, 9999);
    const auto hour = digitsField(args[3], 2, 0, 23);
    const auto minute = digitsField(args[4], 2, 0, 59);
    const auto minutes = digitsField(args[5], 0, 1, 1440);
    if (!doy) return R::failure("day of year must be three digits, 001 to 366");
    // The range 101 to 1231 alone lets 0199 or 1300 through; splitting gives month and day, e.g.
    // 0229 is month 2, day 29. Each part is checked only against its own range.
    if (!mmdd || *mmdd / 100 < 1 || *mmdd / 100 > 12 || *mmdd % 100 < 1 || *mmdd % 100 > 31)
        return R::failure("month and day must be four digits MMDD");
    if (!year) return R::failure("year must be four digits");
    if (!hour) return R::failure("hour must be two digits, 00 to 23");
    if (!minute) return R::failure("minute must be two digits, 00 to 59");
    if (!minutes) return R::failure("duration must be a number of minutes, 1 to 1440");
    // The family argument may carry a component letter (BHZ); its first two
    // characters name the family, as for the scheduler.
    const std::string& family = args[6];
    // At least two characters, all letters or digits: "BHZ" passes, "B" and "B-" fail.
    if (!isCode(family, 2, family.size()))
        return R::failure("channel family must begin with two letters or digits");
    Request r;
    r.doy = *doy;
    r.month = *mmdd / 100;
    r.day = *mmdd % 100;
    r.year = *year;
    r.hour = *hour;
    r.minute = *minute;
    r.minutes = *minutes;
    // e.g. "bhz" becomes "BH".
    r.family = family.substr(0, 2);
    for (char& c : r.family) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

Result<GetdataSettings> readGetdataSettings(const settings::Environment& env) {
    using R = Result<GetdataSettings>;
    GetdataSettings s;
    auto source = settings::choice(env, Id::Source);
    if (!source) return R::failure(source.error());
    // Any choice other than sds or fdsn is taken as the SAC archive.
    s.source = *source == "sds"    ? GetdataSettings::Source::Sds
               : *source == "fdsn" ? GetdataSettings::Source::Fdsn
                                   : GetdataSettings::Source::Sac;
    s.archive = settings::text(env, Id::Archive);
    s.stationFile = settings::text(env, Id::StationFile);
    s.sdsRoot = settings::text(env, Id::SdsRoot);
    s.fdsnUrl = settings::text(env, Id::FdsnUrl);
    if (s.fdsnUrl) {
        while (!s.fdsnUrl->empty() && s.fdsnUrl->back() == '/') s.fdsnUrl->pop_back();
        if (s.fdsnUrl->empty()) s.fdsnUrl.reset();
    }
    s.network = settings::text(env, Id::Network).value_or("");
    s.location = settings::text(env, Id::Location).value_or("");
    // "--" is stored as the empty location; the FDSN queries turn an empty location back into
    // "--".
    if (s.location == "--") s.location.clear();
    s.resp = settings::text(env, Id::Resp).value_or("");
    s.stationXml = settings::text(env, Id::StationXml).value_or("");
    s.stationXmlSchema = settings::text(env, Id::StationXmlSchema).value_or("");

    // Each numeric setting goes either into a plain field, where unset means 0, or into an
    // optional field, which keeps "unset" apart from 0.
    struct Number {
        Id id;
        double* into;
        std::optional<double>* optionalInto;
    };
    const Number numbers[] = {
        {Id::FdsnTimeout, &s.fdsnTimeout, nullptr}, {Id::FdsnRetries, &s.fdsnRetries, nullptr},
        {Id::FetchStart, &s.fetchStart, nullptr},   {Id::FetchLength, nullptr, &s.fetchLength},
        {Id::FetchVred, &s.fetchVred, nullptr},     {Id::OriginSeconds, nullptr, &s.originSeconds},
    };
    for (const Number& n : numbers) {
        auto v = settings::number(env, n.id);
        if (!v) return R::failure(v.error());
        // e.g. FdsnRetries unset gives 0 retries, while FetchLength unset stays empty so
        // planRecordFetch can default it from the request's minutes.
        if (n.into) *n.into = v->value_or(0.0);
        if (n.optionalInto) *n.optionalInto = *v;
    }
    // Unset whole numbers read as 0, which planRecordFetch takes as "keep the default size" for
    // the two byte limits and as "no deadline" for the step time.
    for (Id id : {Id::FetchFileMax, Id::FdsnAnswerMax, Id::TimeoutGetdata}) {
        auto v = settings::whole(env, id);
        if (!v) return R::failure(v.error());
        const long value = v->value_or(0);
        if (id == Id::FetchFileMax) s.fileMaxBytes = static_cast<std::uint64_t>(value);
        if (id == Id::FdsnAnswerMax) s.answerMaxBytes = static_cast<std::size_t>(value);
        if (id == Id::TimeoutGetdata) s.stepSeconds = static_cast<double>(value);
    }
    return s;
}

// e.g. "ANMO.BHZ.sac" with family "BH" gives ("ANMO", 'Z'); "ANMO.HHZ.sac" and "ANMO.BH1.sac" give
// nothing. The stem splits at its first dot, so "A.B.BHZ.sac" has channel "B.BHZ" and is refused.
std::optional<std::pair<std::string, char>> archiveEntry(std::string_view fileName,
                                                         std::string_view family) {
    constexpr std::string_view kSuffix = ".sac";
    if (!fileName.ends_with(kSuffix)) return std::nullopt;
    const std::string_view stem = fileName.substr(0, fileName.size() - kSuffix.size());
    const auto dot = stem.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view station = stem.substr(0, dot);
    const std::string_view channel = stem.substr(dot + 1);
    if (!isPlainStationCode(station, kStationFileCodeMax) || channel.size() != 3 ||
        channel.substr(0, 2) != family)
        return std::nullopt;
    const char comp = channel[2];
    if (std::find(kComponents.begin(), kComponents.end(), comp) == kComponents.end())
        return std::nullopt;
    return std::make_pair(std::string(station), comp);
}

std::vector<StationEntry> stationsOf(std::string_view stationFileText) {
    std::vector<StationEntry> out;
    for (const StationLine& line : splitStationFile(stationFileText)) {
        // A name that is not a plain station code is skipped, and a repeated name keeps only its
        // first line, so the order is the file's order of first appearance.
        if (!isPlainStationCode(line.name, kStationFileCodeMax) ||
            std::any_of(out.begin(), out.end(), [&](const auto& s) { return s.name == line.name; }))
            continue;
        out.push_back({std::string(line.name), parseNumber<double>(line.lat, true),
                       parseNumber<double>(line.lon, true), std::string(line.network)});
    }
    return out;
}

int copyFromSacArchive(const Request& r, const GetdataSettings& s, std::FILE* out) {
    // Without an archive nothing can be copied; the message goes to the report stream and the
    // usage status is returned.
    if (!s.archive) {
        std::fprintf(out, "quon_lumo_getdata: %s\n", settings::notSetMessage(Id::Archive).c_str());
        return kUsageStatus;
    }
    char eventDir[32];
    // e.g. year 2024, day 5, 07:03 gives "2024/005/0703"; parseRequest's ranges keep this well
    // inside the 32-byte buffer.
    std::snprintf(eventDir, sizeof eventDir, "%04d/%03d/%02d%02d", r.year, r.doy, r.hour, r.minute);
    const std::string stamp = timeStamp(r.year, r.month, r.day, r.hour, r.minute);
    const fs::path source = fs::path(*s.archive) / eventDir;
    std::fprintf(out, "quon_lumo_getdata: %s family %s, %d minutes from %04d-%02d-%02d %02d:%02d\n",
                 source.c_str(), r.family.c_str(), r.minutes, r.year, r.month, r.day, r.hour,
                 r.minute);

    // Station -> components present in the archive, in file-name order.
    // Whatever its kind: a name of the family that is not a regular file is
    // refused below with the reason, not passed over.
    std::map<std::string, std::set<char>> present;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable directory from throwing: is_directory then
    // gives false, and a failing iterator lists nothing.
    const bool eventThere = fs::is_directory(source, ec);
    if (eventThere) {
        for (const auto& entry : fs::directory_iterator(source, ec)) {
            if (auto parsed = archiveEntry(entry.path().filename().string(), r.family))
                present[parsed->first].insert(parsed->second);
        }
    } else {
        std::fprintf(out, "quon_lumo_getdata: no waveforms of this event in the archive\n");
    }

    // Stations are reported in station-file order when that file is known,
    // so a station with no file at all shows up as missing.
    std::vector<std::string> stations;
    // An unset or unreadable station file is passed over, and the list then comes only from the
    // archive.
    if (s.stationFile) {
        if (const auto text = readWholeFile(*s.stationFile))
            for (const StationEntry& e : stationsOf(*text)) stations.push_back(e.name);
    }
    // Archive stations absent from the station file follow, in the map's sorted name order.
    for (const auto& [name, comps] : present)
        if (std::find(stations.begin(), stations.end(), name) == stations.end())
            stations.push_back(name);

    int copied = 0;
    int missing = 0;
    int failed = 0;
    for (const auto& station : stations) {
        std::string found;
        std::string absent;
        const auto it = present.find(station);
        for (char comp : kComponents) {
            const std::string channel = r.family + comp;
            // Each station is checked for all three components, so a station listed with no files
            // at all adds 3 to missing.
            if (it == present.end() || it->second.count(comp) == 0) {
                absent += " " + channel;
                ++missing;
                continue;
            }
            const fs::path from = source / (station + "." + channel + ".sac");
            const std::string to = stamp + "." + station + "." + channel;
            // The read is refused for anything that is not a regular file or is larger than
            // fileMaxBytes, and reason then says why.
            const BoundedRead file = readRegularFile(from.string(), s.fileMaxBytes);
            std::string why = file.reason;
            if (file.problem == BoundedRead::Problem::None) {
                outfile::Replacement copy(to);
                // The copy counts only when the file opened, every byte was written and commit
                // succeeded; otherwise it is reported as missing and failed.
                if (copy.ok() &&
                    std::fwrite(file.bytes.data(), 1, file.bytes.size(), copy.stream()) ==
                        file.bytes.size() &&
                    copy.commit()) {
                    found += " " + channel;
                    ++copied;
                    continue;
                }
                why = std::string("cannot write ") + to + ": " + std::strerror(errno);
            }
            absent += " " + channel;
            ++missing;
            ++failed;
            std::fprintf(out, "quon_lumo_getdata: cannot copy %s: %s\n", from.c_str(), why.c_str());
            // Each failure goes both to the report stream and to stderr.
            std::fprintf(stderr, "quon_lumo_getdata: cannot copy %s: %s\n", from.c_str(),
                         why.c_str());
        }
        // %-7s pads the station name to seven columns so the channel lists line up.
        if (!found.empty()) std::fprintf(out, "found   %-7s%s\n", station.c_str(), found.c_str());
        if (!absent.empty()) std::fprintf(out, "missing %-7s%s\n", station.c_str(), absent.c_str());
    }
    std::fprintf(out, "quon_lumo_getdata: %d files copied, %d missing\n", copied, missing);
    // A family the archive holds no file of (a broadband-only network's
    // strong motion) is no failure; an event the archive lacks, or a file
    // refused or not copied, is.
    return eventThere && failed == 0 ? 0 : 1;
}

Result<EventFetch> planRecordFetch(const Request& r, const GetdataSettings& s,
                                   const std::optional<std::string>& eventLineText,
                                   const std::optional<std::string>& stationFileText,
                                   std::FILE* out) {
    using R = Result<EventFetch>;
    EventFetch f;
    // Any source other than SDS is planned here as FDSN.
    if (s.source == GetdataSettings::Source::Sds) {
        f.source = EventFetch::Source::Sds;
        if (!s.sdsRoot) return R::failure(settings::notSetMessage(Id::SdsRoot));
        f.sdsRoot = *s.sdsRoot;
        std::fprintf(out, "quon_lumo_getdata: SDS archive %s", f.sdsRoot.c_str());
    } else {
        f.source = EventFetch::Source::Fdsn;
        if (!s.fdsnUrl) return R::failure(settings::notSetMessage(Id::FdsnUrl));
        f.service.base = *s.fdsnUrl;
        // The timeout is truncated to whole seconds; 0 still gives one second per attempt, since
        // httpGet raises it to at least that.
        f.service.timeoutSeconds = static_cast<long>(s.fdsnTimeout);
        f.service.retries = static_cast<int>(s.fdsnRetries);
        if (s.answerMaxBytes > 0) f.service.maxAnswerBytes = s.answerMaxBytes;
        // The requests end before the scheduler's time for the step does, so
        // that the fetch, not the step's timeout, says what is missing.
        if (s.stepSeconds > 0)
            f.service.deadline = std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(kRequestShare * s.stepSeconds));
        std::fprintf(out, "quon_lumo_getdata: FDSN web services at %s", f.service.base.c_str());
    }
    // Zero leaves EventFetch's own default limit in place.
    if (s.fileMaxBytes > 0) f.fileMaxBytes = s.fileMaxBytes;
    // One network code or several, separated by blanks or commas.
    std::string spaced = s.network;
    std::replace(spaced.begin(), spaced.end(), ',', ' ');
    // e.g. "IU,II US" gives IU, II and US.
    for (std::string_view n : splitWords(spaced)) f.networks.emplace_back(n);
    f.location = s.location;
    std::fprintf(out, ", network %s, location \"%s\", family %s\n", s.network.c_str(),
                 f.location.c_str(), r.family.c_str());
    // An empty network setting fails here, as does any code longer than two characters or with a
    // character other than a letter or digit.
    if (f.networks.empty() || !std::all_of(f.networks.begin(), f.networks.end(),
                                           [](const std::string& n) { return isCode(n, 1, 2); }))
        return R::failure(settingName(Id::Network) +
                          " must be network codes of one or two letters or digits, separated by "
                          "blanks or commas");
    if (!isCode(f.location, 0, 2))
        return R::failure(settingName(Id::Location) +
                          " must be a location code of up to two letters or digits, or -- for "
                          "none");
    f.family = r.family;
    f.startSeconds = s.fetchStart;
    f.lengthSeconds = s.fetchLength.value_or(60.0 * r.minutes);
    f.reducingVelocity = s.fetchVred;

    // The event line the scheduler runs with, when it names this event: the
    // origin's seconds (after the site's setting, which the preparation
    // reads too) and the position.
    double lineSeconds = 0.0;
    if (eventLineText) {
        // The event line is used only when its year, day of year, hour and minute all match the
        // request; seconds outside [0, 60) and positions beyond 90 and 360 degrees are ignored.
        if (const auto e = parseEventLine(*eventLineText);
            e && e->year == r.year && e->dayOfYear == r.doy && e->hour == r.hour &&
            e->minute == r.minute) {
            if (e->seconds >= 0.0f && e->seconds < 60.0f) lineSeconds = e->seconds;
            if (std::fabs(e->lat) <= 90.0f && std::fabs(e->lon) <= 360.0f) {
                f.eventLat = e->lat;
                f.eventLon = e->lon;
            }
        }
    }
    // The site's origin seconds override the line's: with the setting unset and a line at 12.5 s,
    // the origin is at hh:mm:12.5.
    f.origin =
        fromDayOfYear(r.year, r.doy, r.hour, r.minute, s.originSeconds.value_or(lineSeconds));
    f.stamp = timeStamp(r.year, r.month, r.day, r.hour, r.minute);

    // Both an unset station file and one that could not be read fail, since both remote sources
    // fetch only the stations listed there.
    if (!s.stationFile || !stationFileText)
        return R::failure((s.stationFile ? "cannot read " + *s.stationFile
                                         : settingName(Id::StationFile) + " is not set") +
                          ": the SDS and FDSN sources fetch the stations of the station file (" +
                          settingName(Id::StationFile) + ")");
    f.stations = stationsOf(*stationFileText);
    // A fourth word of the station file that names one of the site's
    // networks is the station's network; any other is no network code.
    for (StationEntry& e : f.stations)
        if (std::find(f.networks.begin(), f.networks.end(), e.network) == f.networks.end())
            e.network.clear();

    // Responses from StationXML go into the working directory under the name
    // the response extractor is given; a path there means the site keeps its
    // own response file, which is then used as it is.
    const bool plainName = !s.resp.empty() && s.resp.find('/') == std::string::npos;
    f.stationXmlPath = s.stationXml;
    f.schemaPath = s.stationXmlSchema;
    if (f.source == EventFetch::Source::Sds && !f.stationXmlPath.empty() && !plainName)
        return R::failure("with " + settingName(Id::StationXml) + " set, " + settingName(Id::Resp) +
                          " must be a plain file name: the fetch writes the event's response "
                          "file under it");
    // FDSN always writes the response file when the name is plain; SDS only does so when it has a
    // StationXML file to draw on.
    if (plainName && (f.source == EventFetch::Source::Fdsn || !f.stationXmlPath.empty()))
        f.responseFile = s.resp;
    return f;
}

}  // namespace quon::fetch
