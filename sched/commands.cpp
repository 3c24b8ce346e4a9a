/*
 * Builds the Command for each outside program: its full path under settings.binDir, its argument
 * list, the output file that takes its standard output (truncated, or appended to), its timeout
 * from settings.controls, and a display line shaped like the matching shell command. Arguments are
 * formatted here with fixed printf forms, so the display line and the argument vector carry the
 * same strings.
 */
#include "commands.hpp"

#include <utility>
#include <vector>

namespace quon::sched {
namespace {

// Six decimals, e.g. 37.5 gives "37.500000".
std::string fmtFloat(float v) {
    return format("%f", static_cast<double>(v));
}
std::string fmtBand(float v) {
    return format("%.2f", static_cast<double>(v));
}

// The printed line is the program, its arguments one blank apart, and the
// redirection: what a shell would have been handed.
Command make(const Settings& settings, const char* program, std::vector<std::string> args,
             std::string outputFile, double timeoutSeconds, bool append = false) {
    Command c;
    c.timeoutSeconds = timeoutSeconds;
    c.program = settings.binDir + "/" + program;
    c.args = std::move(args);
    c.outputFile = std::move(outputFile);
    c.append = append;
    c.display = c.program;
    for (const auto& a : c.args) c.display += " " + a;
    // The redirection is shown only in the display line; the output file itself is kept in
    // outputFile.
    c.display += (append ? " >> " : " > ") + c.outputFile;
    return c;
}

}  // namespace

Command fetchCommand(const Settings& settings, const EventLine& event, const EventTime& time,
                     std::string_view family, bool append) {
    // For day 5, March 7, 04:09 this gives "005 0307 <year> 04 09 5 <family>".
    return make(settings, "quon_lumo_getdata",
                {format("%03d", event.dayOfYear), format("%02d%02d", time.month, time.day),
                 format("%d", event.year), format("%02d", event.hour), format("%02d", event.minute),
                 "5", std::string(family)},
                "msgs.getdata", settings.controls.fetchSeconds, append);
}

Command prepDataCommand(const Settings& settings, const EventLine& event, const EventTime& time,
                        const BandLimits& band, const StationRec& station) {
    // Without append, each station's run replaces msgs.prepdata, so after the loop the file holds
    // the last station's messages.
    return make(settings, "quon_lumo_prepdata",
                {time.stamp, station.name, format("%d", event.year),
                 format("%03d", event.dayOfYear), fmtFloat(event.lat), fmtFloat(event.lon),
                 fmtBand(band.low), fmtBand(band.high), station.stream},
                "msgs.prepdata", settings.controls.prepDataSeconds);
}

Command prepSynCommand(const Settings& settings, std::string_view modelPrefix, int roundedKm,
                       const BandLimits& band) {
    return make(
        settings, "quon_lumo_prepsyn",
        {std::string(modelPrefix), format("%d", roundedKm), fmtBand(band.low), fmtBand(band.high)},
        "msgs.prepsyn", settings.controls.prepSynSeconds);
}

Command inversionCommand(const Settings& settings, int depth) {
    // No arguments. Depth 11 writes to plot_d11, a name isEarlierResult counts as a result.
    return make(settings, "quon_invc", {}, format("plot_d%d", depth),
                settings.controls.inversionSeconds);
}

}  // namespace quon::sched
