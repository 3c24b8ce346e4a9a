// quon_msgs_scan: writes an event line into <data directory>/GUIDE/<event>
// for every preliminary message of a large enough event in lumo_trigger.
// Everything it says goes to standard output.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

#include "quon/read_file.hpp"
#include "quon/settings.hpp"
#include "trigger_scan.hpp"

namespace {

constexpr int kFailure = 255;

// A half-written event file would start a run on a wrong line, so a file that
// cannot be written completely is removed.
bool writeEventFile(const std::string& path, const std::string& line) {
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (!out) return false;
    bool ok = std::fwrite(line.data(), 1, line.size(), out) == line.size();
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) std::remove(path.c_str());
    return ok;
}

quon::scan::Date todayUtc() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
}

}  // namespace

int main() {
    using quon::settings::Id;
    const auto env = quon::settings::Environment::process();
    // The data directory as set, an empty one included.
    const auto& datdirSetting = quon::settings::asSet(env, Id::DatDir);
    if (!datdirSetting) {
        std::printf("Missing environment variable %s (source quon.config)\n",
                    std::string(quon::settings::name(Id::DatDir)).c_str());
        return kFailure;
    }
    const char* datdir = datdirSetting->c_str();

    quon::scan::ScanOptions options;
    options.today = todayUtc();
    // Set to a year, every message is taken to be of that year (replaying an
    // archive); unset or empty, the year follows the clock.
    const auto year = quon::settings::whole(env, Id::Year);
    if (!year) {
        std::printf("%s is not a year: %s\n", std::string(quon::settings::name(Id::Year)).c_str(),
                    quon::settings::asSet(env, Id::Year)->c_str());
        return kFailure;
    }
    if (*year) options.forcedYear = static_cast<int>(**year);

    std::string triggerPath = std::string(datdir) + "/lumo_trigger";
    std::optional<std::string> trigger = quon::readWholeFile(triggerPath);
    if (!trigger) {
        std::printf(" is no lumo_trigger file: %s\n", triggerPath.c_str());
        return kFailure;
    }

    int status = 0;
    for (const auto& step : quon::scan::scanTrigger(*trigger, options)) {
        if (const auto* say = std::get_if<quon::scan::Say>(&step)) {
            std::fwrite(say->text.data(), 1, say->text.size(), stdout);
            continue;
        }
        const auto& event = std::get<quon::scan::EventFile>(step);
        std::string path = quon::scan::eventFilePath(datdir, event.number);
        if (!writeEventFile(path, event.line)) {
            // The other messages are still handled; the status tells the caller
            // that an event was not written.
            std::printf("Cannot write event file %s\n", path.c_str());
            status = kFailure;
        }
    }
    if (std::fflush(stdout) != 0) status = kFailure;
    return status;
}
