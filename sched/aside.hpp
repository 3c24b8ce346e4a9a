// A run started in a working directory that holds an earlier run's results
// first moves those results aside, so that nothing of the earlier run can be
// read, logged or paged as this run's.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quon::sched {

// Whether `name` is a result an earlier run leaves in its working directory:
// the result file, the summary files, the inversion input and its outputs,
// the result pages, the preparation and fetch messages and the run's log.
// (Products made from a run's result belong here too when they are written
// into the working directory.)
bool isEarlierResult(const std::string& name);

struct MovedAside {
    std::string directory;           // "earlier-run.N"
    std::vector<std::string> files;  // the names moved, sorted
};

// Moves every regular file of the working directory that isEarlierResult()
// names into a new directory earlier-run.N (N the first free number).
// Nothing when there is none. A file that cannot be moved aside is removed;
// when neither works, the reason is returned as the error.
struct AsideResult {
    std::optional<MovedAside> moved;
    std::string error;
};
AsideResult moveEarlierRunAside();

}  // namespace quon::sched
