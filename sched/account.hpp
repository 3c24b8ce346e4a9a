// The account of a run: a log of JSON lines in the working directory, one
// record per step (command, start, duration, how it ended) and one for the
// run's outcome, and one line per run in the run index beside the shared run
// log. Neither touches the specified output: the printed lines, the summary
// files and ../wexlo.log stay as they are.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "process.hpp"
#include "quon/text.hpp"

namespace quon::sched {

inline constexpr const char* kRunAccountFile = "run-log.jsonl";
inline constexpr const char* kRunIndex = "../run-index.jsonl";

// How a run ended.
enum class Outcome {
    Clean,       // every step ended cleanly; the summary was written (and paged when on)
    Degraded,    // a summary was written, but a trial depth or another step failed
    NoSolution,  // the inversions left no result file or no usable result block
    Failed,      // the run could not go on, or a summary record could not be written
};
std::string_view outcomeName(Outcome outcome);

// Exit statuses of quon_lumo_sched.
inline constexpr int kExitClean = 0;
inline constexpr int kExitDegraded = 3;
// The summary was written (the run clean or degraded), but the pager or
// mail command failed or timed out.
inline constexpr int kExitNotDelivered = 4;
inline constexpr int kExitFailed = 255;

struct FailedDepth {
    int depth = 0;
    std::string problem;
};

class RunAccount {
  public:
    explicit RunAccount(const Console& console);

    void setEvent(int id, std::string stamp);

    // Starts the log file (replacing none: an earlier run's log has been
    // moved aside) and writes into it what was recorded before. Nothing is
    // written to the working directory before this.
    void openLog();

    // One record: `fields` is the JSON text of the members after "time" and
    // "record", e.g. "\"file\":\"FILE1\"" (empty for none).
    void note(std::string_view record, const std::string& fields = {});

    // Runs a step and records it. A step that does not end cleanly is said on
    // standard error; a trial depth (`depth` given) that fails is kept for
    // the end of the run.
    StepOutcome step(const Command& command, std::string_view name,
                     std::optional<int> depth = std::nullopt,
                     const std::optional<std::string>& input = std::nullopt);

    const std::vector<FailedDepth>& failedDepths() const { return failedDepths_; }
    // "11 14"
    std::string failedDepthList() const;
    // The other steps (fetch, preparation) that did not end cleanly, by name.
    const std::vector<std::string>& failedSteps() const { return failedSteps_; }
    bool degraded() const { return !failedDepths_.empty() || !failedSteps_.empty(); }
    // What went wrong, for the message of a degraded run: "trial depths 11 14
    // failed; 1 other step failed (fetch)".
    std::string degradedSummary() const;

    // Whether the run index can be appended to (checked before anything is
    // paged); false after a message.
    bool indexWritable() const;

    // The run's last record, and its line in the run index. `page` tells
    // what became of the page: "sent", "not delivered", "off", "held" or
    // "not sent". Returns false (after a message) when the index line could
    // not be written.
    bool finish(Outcome outcome, int exitStatus, const std::string& summary, std::string_view page,
                const std::string& reason = {});

  private:
    void writeLine(const std::string& line);

    const Console& console_;
    std::chrono::system_clock::time_point start_;
    std::string dir_;
    std::optional<int> event_;
    std::string stamp_;
    bool logOpen_ = false;
    bool logBroken_ = false;
    std::vector<std::string> pending_;
    std::vector<FailedDepth> failedDepths_;
    std::vector<std::string> failedSteps_;
};

using quon::jsonQuote;

}  // namespace quon::sched
