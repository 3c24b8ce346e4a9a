// quon_lumo_getdata: brings one event's waveforms of one channel family into
// the working directory as the SAC files the scheduler checks.
//
//   quon_lumo_getdata DDD MMDD YYYY HH MM MINUTES FAMILY
//
// The source setting chooses where they come from:
//   sac   (the default) the site's archive of ready-cut SAC files, one
//         directory per event origin minute, <archive>/<YYYY>/<DDD>/
//         <HHMM>/<STA>.<FF><C>.sac, copied as they are;
//   sds   a miniSEED archive in the SDS layout;
//   fdsn  the FDSN web services.
// For sds and fdsn the records of each station of the station file are cut
// to the window and written with a full header; the origin's seconds and the
// event's position come from the event line quon_lumo_sched.in in the
// working directory when it is there. With StationXML at hand the response
// file is written too. Each file is written to <YYYYMMDDHHMM00>.<STA>.<FF><C>,
// the name the scheduler checks. The settings are described in
// docs/operations.md; the logic is in fetch/src/getdata.cpp. Everything the
// program says goes to standard output, which the scheduler keeps in
// msgs.getdata.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "quon/event_line.hpp"
#include "quon/fetch/getdata.hpp"
#include "quon/read_file.hpp"
#include "quon/settings.hpp"

namespace qf = quon::fetch;

int main(int argc, char** argv) {
    auto request = qf::parseRequest(std::vector<std::string>(argv + 1, argv + argc));
    if (!request) {
        std::printf("quon_lumo_getdata: %s\n", request.error().c_str());
        std::printf("usage: quon_lumo_getdata DDD MMDD YYYY HH MM MINUTES FAMILY\n");
        return qf::kUsageStatus;
    }
    const auto settings = qf::readGetdataSettings(quon::settings::Environment::process());
    if (!settings) {
        std::printf("quon_lumo_getdata: %s\n", settings.error().c_str());
        return qf::kUsageStatus;
    }
    if (settings->source == qf::GetdataSettings::Source::Sac)
        return qf::copyFromSacArchive(*request, *settings, stdout);

    const std::optional<std::string> stationFile =
        settings->stationFile ? quon::readWholeFile(*settings->stationFile) : std::nullopt;
    auto plan = qf::planRecordFetch(*request, *settings, quon::readWholeFile(quon::kEventFile),
                                    stationFile, stdout);
    if (!plan) {
        std::printf("quon_lumo_getdata: %s\n", plan.error().c_str());
        return qf::kUsageStatus;
    }
    std::fflush(stdout);
    const int status = qf::fetchEvent(*plan, stdout, stderr);
    std::fflush(stdout);
    return status;
}
