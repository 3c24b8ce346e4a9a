// The one settings layer: every LUMO_MT_* setting in one table (name, type,
// range, default, the programs that read it, one line of meaning), and the
// typed readers every program uses.
//
// A program takes one snapshot of the environment at start
// (Environment::process()), reads its settings from it into a value of its
// own and passes that down; no other code looks at the environment.
//
// The rule for empty values: a setting exported empty counts as unset, so
// its default applies (or, for a required one, it is missing). The one
// exception is the settings whose reading is fixed for the scheduler, the
// event message scanner and the response extractor (`fixedReading` in the
// table): there an empty text is a value (empty text, or 0 for a number),
// as the environment readers of quon_common.h give it. Those programs read
// them with asSet() and asSetInt(), which keep that reading exactly.
//
// Every failure is one line in one format, naming the setting:
//   LUMO_MT_X is not set (source quon.config)
//   LUMO_MT_X must be a number from 1 to 3600, not "abc"
//   LUMO_MT_X must be a whole number of 0 or more, not "1.5"
//   LUMO_MT_X must be sac, sds or fdsn, not "ftp"
// The program puts its own name in front.
//
// Adding a setting: a name in `Id` and its row in the table
// (common/src/settings.cpp) in the same place; then regenerate the
// operators' guide's table: build/bin/quon_settings --update-guide docs/operations.md
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/result.hpp"

namespace quon::settings {

// One per setting, in the order of the table.
enum class Id {
    // the scheduler's fixed settings, in the order it reads them
    StationFile,
    RunList,
    BinDir,
    DataStream,
    Page,
    Nstat,
    Statmax,
    Plot,
    // the scheduler's own controls and notification
    PageDegraded,
    TimeoutGetdata,
    TimeoutPrepdata,
    TimeoutPrepsyn,
    TimeoutInvc,
    TimeoutNotify,
    ClipFraction,
    Regions,
    PagerHost,
    PagerTo,
    MailTo,
    RemoteShell,
    Mailer,
    // the event message scanner and the response extractor
    DatDir,
    Year,
    Resp,
    // the fetch
    Source,
    Archive,
    SdsRoot,
    FdsnUrl,
    FdsnTimeout,
    FdsnRetries,
    FdsnAnswerMax,
    FetchFileMax,
    Network,
    Location,
    FetchStart,
    FetchLength,
    FetchVred,
    OriginSeconds,
    StationXml,
    StationXmlSchema,
    // preparation, Green's functions, inversion
    ModelDir,
    GfDir,
    InvMaxShift,
    // products, outbox and the run script
    Postrun,
    PostrunTimeout,
    PostrunOutputMax,
    ProductAuthority,
    Outbox,
    WorkDir,
    // event intake from QuakeML, catalogue replay, Slurm
    IntakeMinMagnitude,
    IntakeMinDepth,
    IntakeMaxDepth,
    IntakeBox,
    IntakePolygon,
    IntakeEventTypes,
    IntakeMoveKm,
    IntakeMoveSeconds,
    IntakeMagnitudeStep,
    IntakeState,
    IntakeFirstId,
    EventService,
    IntakeLookback,
    ReplayJobs,
    ReplaySlurm,
    SlurmPartition,
    SlurmAccount,
    SlurmCpus,
    SlurmMemory,
    SlurmTime,
    SlurmChunk,
    SlurmMaxRunning,
    SlurmOptions,
    Count_
};

inline constexpr std::size_t kCount = static_cast<std::size_t>(Id::Count_);

enum class Type {
    Text,    // any text (paths, codes, addresses, lists)
    Whole,   // a whole number in [low, high]
    Number,  // a number in [low, high]
    Choice,  // one of the words of `choices`
};

struct Setting {
    Id id;
    std::string_view name;
    Type type;
    double low;                 // Whole, Number: the least value taken
    double high;                // Whole, Number: the greatest (infinity: no bound)
    std::string_view choices;   // Choice: the words, blank-separated
    std::string_view fallback;  // the value when unset, as text; empty: none
    std::string_view unset;     // in words, what being unset means (beside `fallback`)
    std::string_view readers;   // the programs that read it
    std::string_view meaning;   // one line
    bool fixedReading;          // read as the fixed readers do: empty is a value
};

// The whole table, in order; row i has id i.
std::span<const Setting> table();
const Setting& setting(Id id);
inline std::string_view name(Id id) {
    return setting(id).name;
}
// The row of a name, or nullptr.
const Setting* find(std::string_view name);

// What the environment holds of the table's settings, taken once.
class Environment {
  public:
    // Nothing set.
    Environment() = default;
    // The process's environment now.
    static Environment process();
    // Given values (for tests and for programs that build a child's settings).
    static Environment of(const std::map<std::string, std::string, std::less<>>& values);

    // The text exactly as set, an empty one included; nullopt when unset.
    const std::optional<std::string>& raw(Id id) const {
        return values_[static_cast<std::size_t>(id)];
    }

  private:
    std::array<std::optional<std::string>, kCount> values_{};
};

// ---- the layer's readers: an empty text is unset; the table's fallback
// ---- applies when there is one.

// The text; nullopt when unset and there is no fallback.
std::optional<std::string> text(const Environment& env, Id id);
// The text, or the one-line "is not set" failure.
Result<std::string> required(const Environment& env, Id id);
// A Number or Whole setting checked against its range; nullopt when unset
// and there is no fallback.
Result<std::optional<double>> number(const Environment& env, Id id);
Result<std::optional<long>> whole(const Environment& env, Id id);
// A Choice setting: one of its words (or the fallback).
Result<std::string> choice(const Environment& env, Id id);

// The one message format.
std::string notSetMessage(Id id);
std::string badValueMessage(Id id, std::string_view text);

// ---- the fixed reading, for the settings marked `fixedReading`.

// The text exactly as set (empty included); nullopt when unset.
inline const std::optional<std::string>& asSet(const Environment& env, Id id) {
    return env.raw(id);
}
enum class IntRead { Unset, NotNumber, Ok };
// A decimal whole number as getenv_d reads it: leading blanks and a sign
// taken, the whole rest must convert, an empty text is 0, values beyond a
// 32-bit integer are held to its limits. `out` is changed only on Ok.
IntRead asSetInt(const Environment& env, Id id, int& out);

// getenv_d's conversion of a text (shared by getenv_d and asSetInt).
bool decimalInt(const char* text, int& out);

// ---- checking a whole environment (quon_settings)
// One line per problem: a value that its type or range refuses, in the
// format above.
std::vector<std::string> problems(const Environment& env);
// LUMO_MT_* names in the process's environment that are not in the table
// (a misspelt setting is otherwise silently ignored).
std::vector<std::string> unknownNames();

// ---- the operators' guide
// The guide's settings table in markdown, one row per setting.
std::string guideTable();
// The markers the guide's table stands between.
inline constexpr std::string_view kGuideBegin =
    "<!-- settings table: made by quon_settings --update-guide; do not edit by hand -->";
inline constexpr std::string_view kGuideEnd = "<!-- end of settings table -->";

}  // namespace quon::settings
