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
// the result pages and the run's log. (Products made from a run's result
// belong here too when they are written into the working directory.)
bool isEarlierResult(const std::string& name);

// Whether `name` is something an earlier run made on the way to its result:
// the fetched waveforms of the event (named from its time stamp `stamp`),
// the fetch and preparation messages, processed data, pole-zero files and
// Green's functions.
bool isEarlierIntermediate(const std::string& name, const std::string& stamp);

struct MovedAside {
    std::string directory;           // "earlier-run.N"
    std::vector<std::string> files;  // the names moved, sorted
};

// When the working directory holds an earlier run's results, moves them and
// its intermediates (every regular file isEarlierResult() or
// isEarlierIntermediate() names) into a new directory earlier-run.N (N the
// first free number). A directory without results (one laid out by hand for
// a run) is left as it is. A file that cannot be moved aside is removed;
// when neither works, the reason is returned as the error.
struct AsideResult {
    std::optional<MovedAside> moved;
    std::string error;
};
AsideResult moveEarlierRunAside(const std::string& stamp);

}  // namespace quon::sched
