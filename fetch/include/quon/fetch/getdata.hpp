// quon_lumo_getdata's logic: the request of its seven arguments, its
// settings read once, the copy from the SAC archive and the plan of a
// miniSEED fetch (an EventFetch for fetchEvent). main only joins them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/fetch/event_fetch.hpp"
#include "quon/result.hpp"
#include "quon/settings.hpp"

namespace quon::fetch {

// The exit status of a refused request or setting.
inline constexpr int kUsageStatus = 255;

// DDD MMDD YYYY HH MM MINUTES FAMILY
struct Request {
    int doy = 0;
    int month = 0;
    int day = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int minutes = 0;
    std::string family;  // two characters, upper case
};

// The seven arguments; the failure says which one is wrong.
Result<Request> parseRequest(const std::vector<std::string>& args);

// The fetch's settings, as read at start. Which ones a source needs is
// checked by that source.
struct GetdataSettings {
    enum class Source { Sac, Sds, Fdsn };
    Source source = Source::Sac;
    std::optional<std::string> archive;      // Sac
    std::optional<std::string> stationFile;  // Sds, Fdsn (Sac: for the order and the missing)
    std::optional<std::string> sdsRoot;      // Sds
    std::optional<std::string> fdsnUrl;      // Fdsn
    double fdsnTimeout = 0;
    double fdsnRetries = 0;
    std::string network;
    std::string location;  // "--" already made blank
    double fetchStart = 0;
    std::optional<double> fetchLength;  // unset: the request's minutes
    double fetchVred = 0;
    std::optional<double> originSeconds;  // before the event line's
    std::string resp;
    std::string stationXml;
    std::string stationXmlSchema;
    std::uint64_t fileMaxBytes = 0;  // a file of the SAC or SDS archive
    std::size_t answerMaxBytes = 0;  // an answer of the web services
    double stepSeconds = 0;          // the scheduler's time for a fetch; 0: none
};

// The share of the scheduler's time for a fetch that the requests to the web
// services may take together, the rest left for cutting and writing.
inline constexpr double kRequestShare = 0.9;

// Reads every setting of the fetch; the first refused one is the failure,
// in the settings' one message form.
Result<GetdataSettings> readGetdataSettings(const settings::Environment& env);

// Splits an archive file name "<STA>.<FF><C>.sac" of the wanted family;
// nullopt for anything else.
std::optional<std::pair<std::string, char>> archiveEntry(std::string_view fileName,
                                                         std::string_view family);

// The station names of a station file, in its order, once each; names the
// fetch cannot use in a path are left out.
std::vector<StationEntry> stationsOf(std::string_view stationFileText);

// Copies the family's files of the event minute from the SAC archive into
// the working directory, telling on `out` what is found and missing.
// Only regular files of at most fileMaxBytes are copied; any other file of
// the family is named with the reason. Returns 1 when the archive lacks the
// event or a file of it was refused or not copied (the others are copied),
// kUsageStatus for a setting that is missing, else 0.
int copyFromSacArchive(const Request& r, const GetdataSettings& s, std::FILE* out);

// The miniSEED fetch (Sds or Fdsn) planned from the request, the settings,
// the event line's text (nullopt: there is none) and the station file's
// text; it prints the source line on `out` first. The failure is the one
// line saying what is wrong.
Result<EventFetch> planRecordFetch(const Request& r, const GetdataSettings& s,
                                   const std::optional<std::string>& eventLineText,
                                   const std::optional<std::string>& stationFileText,
                                   std::FILE* out);

}  // namespace quon::fetch
