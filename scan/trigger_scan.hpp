// The trigger-file scan: finds the preliminary event messages the network's
// information system appends to lumo_trigger and turns each into the event
// line that starts a run. Pure: works on the file's bytes and returns what the
// program must say and which event files it must write, in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quon::scan {

// A calendar date (UTC) used to settle the year of a message, which carries
// only month and day.
struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
};

struct ScanOptions {
    Date today;                     // the reading date
    std::optional<int> forcedYear;  // replaying an archive: every message is of this year
};

// Text for standard output.
struct Say {
    std::string text;
};

// An event file to write: "<datdir>/GUIDE/%04d" with `number`, holding `line`
// (newline included).
struct EventFile {
    int number = 0;
    std::string line;
};

using Step = std::variant<Say, EventFile>;

// The year a message of `month`/`day` belongs to: the forced year when there
// is one, else today's year, or the year before when the message's date lies
// more than one day after today (a message of December 31 read on January 1).
int eventYear(int month, int day, const ScanOptions& options);

// Scans the whole trigger file. Adjacent texts are merged into one Say.
std::vector<Step> scanTrigger(std::string_view trigger, const ScanOptions& options);

// "<datdir>/GUIDE/%04d".
std::string eventFilePath(std::string_view datdir, int number);

}  // namespace quon::scan
