// The table of every LUMO_MT_* setting and the readers over it.
#include "quon/settings.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "quon/number.hpp"
#include "quon/text.hpp"
#include "quon_common.h"

namespace quon::settings {
namespace {

// An infinite high bound means no upper limit: every finite value passes the comparison with it,
// and range() words such a row as "of N or more".
constexpr double kNoBound = std::numeric_limits<double>::infinity();
// The largest 32-bit signed integer; -kWhole32 - 1 is the smallest, and a Whole row whose low is
// that value is shown by guideTable as plain "whole number" without a range.
constexpr double kWhole32 = 2147483647.0;

// Rows in the order of Id; the columns are those of Setting.
// clang-format off
constexpr Setting kTable[] = {
    // ---- the scheduler's fixed settings, read in this order
    {Id::StationFile, "LUMO_MT_STATLIST", Type::Text, 0, 0, "", "",
     "required by the scheduler and by the `sds` and `fdsn` fetch; the `sac` fetch then reports only what the archive holds",
     "scheduler, quon_lumo_prepdata, quon_lumo_getdata",
     "the station file: one line per station, name, latitude, longitude (decimal degrees, east positive)", true},
    {Id::RunList, "LUMO_MT_PROG1_STATLIST", Type::Text, 0, 0, "", "", "required",
     "scheduler", "the run list: the names of the stations a run may use, separated by single blanks", true},
    {Id::BinDir, "LUMO_MT_BINDIR", Type::Text, 0, 0, "", "", "required",
     "scheduler, run-event",
     "directory of the fetch, preparation and inversion programs (`build/bin`)", true},
    {Id::DataStream, "LUMO_MT_DATASTREAM", Type::Text, 0, 0, "", "", "required",
     "scheduler", "preferred channel family, \"BH\" or \"LH\"", true},
    {Id::Page, "LUMO_MT_PROG1_PAGE", Type::Whole, -kWhole32 - 1, kWhole32, "", "0", "",
     "scheduler", "nonzero: page and mail the summary", true},
    {Id::Nstat, "LUMO_MT_PROG1_NSTAT", Type::Whole, 0, kWhole32, "", "", "required",
     "scheduler", "how many names of the run list are taken", true},
    {Id::Statmax, "LUMO_MT_PROG1_STATMAX", Type::Whole, 0, kWhole32, "", "", "required",
     "scheduler", "capacity of the station table", true},
    {Id::Plot, "LUMO_MT_PLOT", Type::Whole, -kWhole32 - 1, kWhole32, "", "",
     "required by the scheduler; no page drawn by quon_products",
     "scheduler (passed on to quon_invc), quon_products", "nonzero: draw the best depth's result page", true},

    // ---- the scheduler's own controls and notification
    {Id::PageDegraded, "LUMO_MT_PAGE_DEGRADED", Type::Whole, 0, kNoBound, "", "1", "",
     "scheduler",
     "1: a degraded run pages its summary (and says \"degraded\" on standard error, in its log, index and status); 0: it writes its summary but holds the page", false},
    {Id::TimeoutGetdata, "LUMO_MT_TIMEOUT_GETDATA", Type::Whole, 0, kNoBound, "", "900", "",
     "scheduler, quon_lumo_getdata",
     "seconds each fetch may take; 0: no limit. The fetch keeps its requests to the web services within nine tenths of it", false},
    {Id::TimeoutPrepdata, "LUMO_MT_TIMEOUT_PREPDATA", Type::Whole, 0, kNoBound, "", "300", "",
     "scheduler", "seconds each data preparation may take", false},
    {Id::TimeoutPrepsyn, "LUMO_MT_TIMEOUT_PREPSYN", Type::Whole, 0, kNoBound, "", "600", "",
     "scheduler", "seconds each synthetics preparation may take", false},
    {Id::TimeoutInvc, "LUMO_MT_TIMEOUT_INVC", Type::Whole, 0, kNoBound, "", "300", "",
     "scheduler", "seconds each trial depth's inversion may take", false},
    {Id::TimeoutNotify, "LUMO_MT_TIMEOUT_NOTIFY", Type::Whole, 0, kNoBound, "", "60", "",
     "scheduler", "seconds the pager and the mail command may each take", false},
    {Id::ClipFraction, "LUMO_MT_CLIP_FRACTION", Type::Number, 0.0001, 1, "", "0.01",
     "83886 counts",
     "scheduler",
     "the fraction of full scale (2^23 counts) a sample may reach before its file counts as clipped; see \"Clipped or loud\"", false},
    {Id::Regions, "LUMO_MT_REGIONS", Type::Text, 0, 0, "", "", "the built-in rule for every event",
     "scheduler",
     "the regions file: which model prefix serves an event, by a box or polygon it lies in; see \"Adding a region\"", false},
    {Id::PagerHost, "LUMO_MT_PAGER_HOST", Type::Text, 0, 0, "", "", "needed for paging",
     "scheduler", "host that runs the `pager` command", false},
    {Id::PagerTo, "LUMO_MT_PAGER_TO", Type::Text, 0, 0, "", "", "needed for paging",
     "scheduler", "pager recipients, comma-separated", false},
    {Id::MailTo, "LUMO_MT_MAIL_TO", Type::Text, 0, 0, "", "", "needed for mail",
     "scheduler", "mail recipients, blank-separated", false},
    {Id::RemoteShell, "LUMO_MT_REMOTE_SHELL", Type::Text, 0, 0, "", "ssh", "",
     "scheduler", "remote shell: run as `<shell> <host> pager <to>` with the summary on standard input", false},
    {Id::Mailer, "LUMO_MT_MAILER", Type::Text, 0, 0, "", "mailx", "",
     "scheduler", "mailer: run as `<mailer> -s QUON <to...>` with the summary on standard input", false},

    // ---- the event message scanner and the response extractor
    {Id::DatDir, "LUMO_MT_DATDIR", Type::Text, 0, 0, "", "", "required",
     "quon_msgs_scan, scripts/run-event, quon_event_intake", "data directory: holds `lumo_trigger`, `GUIDE/` and the intake's `intake/`", true},
    {Id::Year, "LUMO_MT_YEAR", Type::Whole, 1, 9999, "", "", "the current year",
     "quon_msgs_scan", "year written into event lines (the messages carry month and day only)", false},
    {Id::Resp, "LUMO_MT_RESP", Type::Text, 0, 0, "", "", "required",
     "quon_get_resp, quon_lumo_getdata, quon_lumo_prepdata",
     "the network's response file; a plain file name (no `/`) when the fetch writes it from StationXML in each working directory", true},

    // ---- the fetch
    {Id::Source, "LUMO_MT_SOURCE", Type::Choice, 0, 0, "sac sds fdsn", "sac", "",
     "quon_lumo_getdata",
     "where waveforms come from: `sac` (the SAC archive), `sds` (an SDS miniSEED archive) or `fdsn` (FDSN web services); see \"Waveform sources\" below", false},
    {Id::Archive, "LUMO_MT_ARCHIVE", Type::Text, 0, 0, "", "", "required by the `sac` source",
     "quon_lumo_getdata", "root of the SAC archive (below)", false},
    {Id::SdsRoot, "LUMO_MT_SDS_ROOT", Type::Text, 0, 0, "", "", "required by the `sds` source",
     "quon_lumo_getdata", "root of the SDS archive", false},
    {Id::FdsnUrl, "LUMO_MT_FDSN_URL", Type::Text, 0, 0, "", "", "required by the `fdsn` source",
     "quon_lumo_getdata",
     "base address of the FDSN web services, e.g. `http://fdsn.example.org` (the `/fdsnws/...` paths are added)", false},
    {Id::FdsnTimeout, "LUMO_MT_FDSN_TIMEOUT", Type::Number, 1, 3600, "", "60", "",
     "quon_lumo_getdata, quon_event_intake, quon_replay", "seconds each request may take, connecting included", false},
    {Id::FdsnRetries, "LUMO_MT_FDSN_RETRIES", Type::Number, 0, 10, "", "2", "",
     "quon_lumo_getdata, quon_event_intake, quon_replay", "further attempts after a failed request", false},
    {Id::FdsnAnswerMax, "LUMO_MT_FDSN_ANSWER_MAX", Type::Whole, 1, kNoBound, "", "67108864", "",
     "quon_lumo_getdata",
     "bytes an answer of the web services may have; a longer one is cut off and refused (`answer larger than 67108864 bytes from <url>`)", false},
    {Id::FetchFileMax, "LUMO_MT_FETCH_FILE_MAX", Type::Whole, 1, kNoBound, "", "268435456", "",
     "quon_lumo_getdata",
     "bytes a file of the SAC or SDS archive may have; a larger one is refused with its size, as is anything but a regular file (a FIFO, a device, a socket)", false},
    {Id::Network, "LUMO_MT_NETWORK", Type::Text, 0, 0, "", "", "required by `sds` and `fdsn`",
     "quon_lumo_getdata",
     "network codes of the stations, separated by blanks or commas (`sds`, `fdsn`); a station takes the station file's fourth word when it names one of them, else the one whose StationXML or archive has it", false},
    {Id::Location, "LUMO_MT_LOCATION", Type::Text, 0, 0, "", "", "blank",
     "quon_lumo_getdata", "location code of the channels; `--` or empty for a blank one", false},
    {Id::FetchStart, "LUMO_MT_FETCH_START", Type::Number, -3600, 3600, "", "-160",
     "see \"How long the records are\"",
     "quon_lumo_getdata",
     "window start in seconds after the reduced time (distance / `LUMO_MT_FETCH_VRED`), or after the origin when that is 0; negative for before it (`sds`, `fdsn`)", false},
    {Id::FetchLength, "LUMO_MT_FETCH_LENGTH", Type::Number, 1, 86400, "", "",
     "the fetch's MINUTES (5 minutes from the scheduler)",
     "quon_lumo_getdata", "window length in seconds (`sds`, `fdsn`)", false},
    {Id::FetchVred, "LUMO_MT_FETCH_VRED", Type::Number, 0, 100, "", "3.2", "",
     "quon_lumo_getdata",
     "reducing velocity in km/s: each station's window starts at its distance over it plus `LUMO_MT_FETCH_START`; 0: one window for all stations, from the origin (`sds`, `fdsn`)", false},
    {Id::OriginSeconds, "LUMO_MT_ORIGIN_SECONDS", Type::Number, 0, 59.999999, "", "",
     "the event line's seconds (without one, the preparation takes the records' SAC origin mark `o`, else the minute)",
     "quon_lumo_getdata, quon_lumo_prepdata, quon_products",
     "an override: seconds of the origin after its minute, in place of those the announcement gave (the event line's sixth field)", false},
    {Id::StationXml, "LUMO_MT_STATIONXML", Type::Text, 0, 0, "", "",
     "none: the response file of `LUMO_MT_RESP` is the site's own",
     "quon_lumo_getdata",
     "StationXML file of the network, for the `sds` source: the fetch writes the event's response file from it", false},
    {Id::StationXmlSchema, "LUMO_MT_STATIONXML_SCHEMA", Type::Text, 0, 0, "", "", "not validated",
     "quon_lumo_getdata",
     "XML Schema the StationXML is validated against before it is read (e.g. `fdsn-station-1.2.xsd`)", false},

    // ---- preparation, Green's functions, inversion
    {Id::ModelDir, "LUMO_MT_MODELDIR", Type::Text, 0, 0, "", "", "`site/models` of the source tree",
     "quon_lumo_prepsyn", "directory of the velocity models `<prefix>.model`", false},
    {Id::GfDir, "LUMO_MT_GFDIR", Type::Text, 0, 0, "", "", "the model directory",
     "quon_lumo_prepsyn, quon_gf_build",
     "directory of the Green's-function libraries `<prefix>.gfl` (made when missing)", false},
    {Id::InvMaxShift, "LUMO_MT_INV_MAXSHIFT", Type::Number, 0, kNoBound, "", "8", "",
     "quon_invc",
     "largest time shift, s, either way, that the alignment tries (held to a quarter of the window and to 20 s)", false},

    // ---- products, outbox and the run script
    {Id::Postrun, "LUMO_MT_POSTRUN", Type::Text, 0, 0, "", "", "no hook",
     "quon_products",
     "the post-run hook: a program started directly (no shell) in the working directory once the products exist, with the working directory, `event.xml`, `event.json`, `index.html` and (when drawn) the result page's PNG and PDF as arguments, each a full path; its output goes to `msgs.postrun`; what it leaves running is stopped when it ends; a failure, a timeout, leftovers, cut output or a program that cannot be started is logged there and on quon_products' standard error and never changes a status", false},
    {Id::PostrunTimeout, "LUMO_MT_POSTRUN_TIMEOUT", Type::Whole, 1, kWhole32, "", "60", "",
     "quon_products",
     "seconds the hook may take; then everything it started (its process group) is sent SIGTERM and, 2 s later, SIGKILL", false},
    {Id::PostrunOutputMax, "LUMO_MT_POSTRUN_OUTPUT_MAX", Type::Whole, 0, kNoBound, "", "1048576", "",
     "quon_products",
     "bytes of the hook's output (standard output and error together) kept in `msgs.postrun`; the rest is read and dropped, and a closing line says how much; 0: no limit", false},
    {Id::ProductAuthority, "LUMO_MT_PRODUCT_AUTHORITY", Type::Text, 0, 0, "", "local.quon", "",
     "quon_products",
     "authority of the QuakeML resource identifiers (`smi:<authority>/quon/...`)", false},
    {Id::Outbox, "LUMO_MT_OUTBOX", Type::Text, 0, 0, "", "", "required by quon_outbox",
     "quon_outbox", "directory that receives the messages", false},
    {Id::WorkDir, "LUMO_MT_WORKDIR", Type::Text, 0, 0, "", "", "`runs/` in the data directory",
     "scripts/run-event", "where the working directories of runs are made", false},

    // ---- event intake from QuakeML, catalogue replay, Slurm
    {Id::IntakeMinMagnitude, "LUMO_MT_INTAKE_MIN_MAGNITUDE", Type::Number, -5, 12, "", "3.5", "",
     "quon_event_intake, quon_replay", "smallest magnitude taken", false},
    {Id::IntakeMinDepth, "LUMO_MT_INTAKE_MIN_DEPTH", Type::Number, -10, 1000, "", "", "no limit",
     "quon_event_intake, quon_replay", "smallest depth taken, km", false},
    {Id::IntakeMaxDepth, "LUMO_MT_INTAKE_MAX_DEPTH", Type::Number, -10, 1000, "", "", "no limit",
     "quon_event_intake, quon_replay", "greatest depth taken, km", false},
    {Id::IntakeBox, "LUMO_MT_INTAKE_BOX", Type::Text, 0, 0, "", "", "everywhere",
     "quon_event_intake, quon_replay",
     "region box `MINLAT MAXLAT MINLON MAXLON`, degrees (a minimum longitude above the maximum crosses the antimeridian)", false},
    {Id::IntakePolygon, "LUMO_MT_INTAKE_POLYGON", Type::Text, 0, 0, "", "", "everywhere",
     "quon_event_intake, quon_replay", "region polygon: three or more `LAT LON` corners, degrees", false},
    {Id::IntakeEventTypes, "LUMO_MT_INTAKE_EVENT_TYPES", Type::Text, 0, 0, "", "earthquake", "",
     "quon_event_intake, quon_replay",
     "QuakeML event types taken, comma-separated (an event without a type is taken)", false},
    {Id::IntakeMoveKm, "LUMO_MT_INTAKE_MOVE_KM", Type::Number, 0, 20000, "", "10", "",
     "quon_event_intake",
     "an event seen again runs again (a revision) when its hypocentre moved more than this, km", false},
    {Id::IntakeMoveSeconds, "LUMO_MT_INTAKE_MOVE_SECONDS", Type::Number, 0, 86400, "", "2", "",
     "quon_event_intake", "... or its origin time moved more than this, s", false},
    {Id::IntakeMagnitudeStep, "LUMO_MT_INTAKE_MAGNITUDE_STEP", Type::Number, 0, 10, "", "0.3", "",
     "quon_event_intake", "... or its magnitude changed more than this", false},
    {Id::IntakeState, "LUMO_MT_INTAKE_STATE", Type::Text, 0, 0, "", "",
     "`intake/state.json` in the data directory",
     "quon_event_intake", "the intake's state file: the number, revision and origin last written of every event", false},
    {Id::IntakeFirstId, "LUMO_MT_INTAKE_FIRST_ID", Type::Whole, 1, 99999999, "", "1", "",
     "quon_event_intake", "the first event number the intake hands out", false},
    {Id::EventService, "LUMO_MT_EVENT_SERVICE", Type::Text, 0, 0, "", "",
     "needed by `--fdsn` without an address",
     "quon_event_intake",
     "base address of the FDSN event service, e.g. `http://fdsn.example.org` (`/fdsnws/event/1/query` is added)", false},
    {Id::IntakeLookback, "LUMO_MT_INTAKE_LOOKBACK", Type::Number, 0.01, 87600, "", "48", "",
     "quon_event_intake", "hours back from now that each event-service query reaches", false},
    {Id::ReplayJobs, "LUMO_MT_REPLAY_JOBS", Type::Whole, 1, 4096, "", "", "half the processor cores",
     "quon_replay", "events a replay runs at the same time on this machine", false},
    {Id::ReplaySlurm, "LUMO_MT_REPLAY_SLURM", Type::Whole, 0, 1, "", "0", "",
     "quon_replay", "1: a replay runs its events as a Slurm job array (as `--slurm`)", false},
    {Id::SlurmPartition, "LUMO_MT_SLURM_PARTITION", Type::Text, 0, 0, "", "", "the cluster's default",
     "quon_replay", "Slurm partition of the job arrays", false},
    {Id::SlurmAccount, "LUMO_MT_SLURM_ACCOUNT", Type::Text, 0, 0, "", "", "the user's default",
     "quon_replay", "Slurm account the job arrays are charged to", false},
    {Id::SlurmCpus, "LUMO_MT_SLURM_CPUS", Type::Whole, 1, 1024, "", "1", "",
     "quon_replay", "processors per array task (its events run that many at a time)", false},
    {Id::SlurmMemory, "LUMO_MT_SLURM_MEMORY", Type::Text, 0, 0, "", "", "the cluster's default",
     "quon_replay", "memory per array task, as `sbatch --mem` takes it (`2G`)", false},
    {Id::SlurmTime, "LUMO_MT_SLURM_TIME", Type::Text, 0, 0, "", "", "the partition's limit",
     "quon_replay", "time limit per array task, as `sbatch --time` takes it (`01:00:00`)", false},
    {Id::SlurmChunk, "LUMO_MT_SLURM_CHUNK", Type::Whole, 1, 100000, "", "1", "",
     "quon_replay", "events per array task", false},
    {Id::SlurmMaxRunning, "LUMO_MT_SLURM_MAX_RUNNING", Type::Whole, 0, 100000, "", "0", "",
     "quon_replay", "array tasks running at once (`--array=...%N`); 0: as many as Slurm starts", false},
    {Id::SlurmOptions, "LUMO_MT_SLURM_OPTIONS", Type::Text, 0, 0, "", "", "none",
     "quon_replay", "further `sbatch` options, blank-separated (`--qos=low --constraint=avx2`)", false},
};
// clang-format on

static_assert(std::size(kTable) == kCount, "one row per Id");
// Checked at compile time together with the row count above: setting(id) indexes kTable by the
// numeric Id, so row i must carry Id i, and a row moved out of order stops the build instead of
// returning another setting.
constexpr bool inIdOrder() {
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        if (static_cast<std::size_t>(kTable[i].id) != i) return false;
    return true;
}
static_assert(inIdOrder(), "the rows follow the order of Id");

// Up to ten significant digits with trailing zeros dropped, enough for every bound in the table:
// 0.0001 prints as "0.0001", 59.999999 as "59.999999" and 2147483647 in full.
std::string shortest(double v) {
    return format("%.10g", v);
}

// "from 1 to 3600", "of 0 or more"
std::string range(const Setting& s) {
    // Only the high bound is infinite anywhere in the table, so the low one is printed as a
    // number; LUMO_MT_TIMEOUT_INVC gives "of 0 or more", LUMO_MT_FDSN_TIMEOUT "from 1 to 3600".
    if (std::isinf(s.high)) return "of " + shortest(s.low) + " or more";
    return "from " + shortest(s.low) + " to " + shortest(s.high);
}

// Splits on single blanks, dropping the empty pieces that leading, trailing or doubled blanks
// leave: "sac sds fdsn" gives three words. The views point into text, which must outlive the
// result; the choices column is a constant of the table.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        // find gives npos past the last blank; the min turns that into the end of the text, and i
        // = j + 1 then ends the loop.
        const std::size_t j = std::min(text.find(' ', i), text.size());
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The text under the layer's rule: unset or empty gives the fallback.
std::optional<std::string> valueOrFallback(const Environment& env, Id id) {
    // A variable set to empty text counts as unset, so LUMO_MT_SOURCE set to "" reads as its
    // fallback "sac"; with no fallback either, the result is empty.
    const auto& v = env.raw(id);
    if (v && !v->empty()) return *v;
    const Setting& s = setting(id);
    if (!s.fallback.empty()) return std::string(s.fallback);
    // This empty result is what number() and whole() turn into an empty success, and required()
    // and choice() into the not-set failure.
    return std::nullopt;
}

}  // namespace

// Each row holds, in order, its Id, variable name, type, low and high bounds (used only by Whole
// and Number rows), the blank-separated choices, the fallback used when unset, a note on what
// unset means, the programs that read it, its meaning and whether the fixed reader takes it.
std::span<const Setting> table() {
    return kTable;
}

// No bounds check: any Id below kCount is a valid row, which the two static_asserts keep true.
const Setting& setting(Id id) {
    return kTable[static_cast<std::size_t>(id)];
}

// Linear, exact and case-sensitive search of the names; nullptr for a name not in the table.
const Setting* find(std::string_view name) {
    for (const Setting& s : kTable)
        if (s.name == name) return &s;
    return nullptr;
}

// Only the names in the table are looked up, so other variables never enter an Environment; a
// variable holding empty text is still stored, and only the readers treat it as unset.
Environment Environment::process() {
    Environment e;
    for (const Setting& s : kTable) {
        // The environment is read through the fixed reader, the one place
        // that looks at it.
        std::string key(s.name);
        char* value = nullptr;
        // Only a return of 1 with a non-null value counts as set; anything else leaves the slot
        // empty, as if the variable were absent.
        if (getenv_s(key.data(), &value) == 1 && value != nullptr)
            e.values_[static_cast<std::size_t>(s.id)] = std::string(value);
    }
    return e;
}

// Keys that name no setting are dropped without notice; unknownNames looks only at the process
// environment, not at this map.
Environment Environment::of(const std::map<std::string, std::string, std::less<>>& values) {
    Environment e;
    for (const auto& [k, v] : values)
        if (const Setting* s = find(k)) e.values_[static_cast<std::size_t>(s->id)] = v;
    return e;
}

// The text every required reader fails with, such as choice() without a value or fallback.
std::string notSetMessage(Id id) {
    return std::string(name(id)) + " is not set (source quon.config)";
}

// Builds the one-line complaint used for every rejected value, describing what the row accepts.
// LUMO_MT_FDSN_TIMEOUT with "0" yields: LUMO_MT_FDSN_TIMEOUT must be a number from 1 to 3600, not
// "0".
std::string badValueMessage(Id id, std::string_view text) {
    const Setting& s = setting(id);
    std::string what;
    switch (s.type) {
        case Type::Whole:
            what = "a whole number " + range(s);
            break;
        case Type::Number:
            what = "a number " + range(s);
            break;
        case Type::Choice: {
            const auto w = words(s.choices);
            for (std::size_t i = 0; i < w.size(); ++i) {
                // Joins with commas and puts "or" before the last word, so the choices "sac sds
                // fdsn" read "sac, sds or fdsn".
                if (i > 0) what += i + 1 == w.size() ? " or " : ", ";
                what += w[i];
            }
            break;
        }
        case Type::Text:
            what = "a text";
            break;
    }
    return std::string(s.name) + " must be " + what + ", not \"" + std::string(text) + "\"";
}

// No check of the value: the text, or its fallback, as it stands.
std::optional<std::string> text(const Environment& env, Id id) {
    return valueOrFallback(env, id);
}

// A fallback satisfies the requirement; only a row without one, such as LUMO_MT_BINDIR, can fail
// here.
Result<std::string> required(const Environment& env, Id id) {
    if (auto v = valueOrFallback(env, id)) return *v;
    return Result<std::string>::failure(notSetMessage(id));
}

// Unset with no fallback is a success holding no value, not a failure; only a present value that
// is unparsable or out of range fails.
Result<std::optional<double>> number(const Environment& env, Id id) {
    using R = Result<std::optional<double>>;
    const auto t = valueOrFallback(env, id);
    if (!t) return std::optional<double>{};
    const Setting& s = setting(id);
    // Whole rows go through whole() so they get its integer parsing and bounds; it reads the same
    // text again, so the optional it returns holds a value here.
    if (s.type == Type::Whole) {
        auto w = whole(env, id);
        // A bad Whole value reports whole()'s message, which already names the setting and its
        // range.
        if (!w) return R::failure(w.error());
        return std::optional<double>{static_cast<double>(**w)};
    }
    const auto v = parseNumber<double>(*t, true);
    // The bounds are inclusive: LUMO_MT_FETCH_START accepts -3600 and 3600, but "-4000" fails with
    // badValueMessage.
    if (!v || *v < s.low || *v > s.high) return R::failure(badValueMessage(id, *t));
    return std::optional<double>{*v};
}

// Bounds are compared as doubles; LUMO_MT_PROG1_PAGE accepts "-2147483648" and refuses
// "2147483648". Fallbacks pass the same check, so the table's "900" for LUMO_MT_TIMEOUT_GETDATA is
// parsed like a set value.
Result<std::optional<long>> whole(const Environment& env, Id id) {
    using R = Result<std::optional<long>>;
    const auto t = valueOrFallback(env, id);
    if (!t) return std::optional<long>{};
    const Setting& s = setting(id);
    const auto v = parseNumber<long>(*t, true);
    if (!v || static_cast<double>(*v) < s.low || static_cast<double>(*v) > s.high)
        return R::failure(badValueMessage(id, *t));
    return std::optional<long>{*v};
}

// Unlike number() and whole(), a choice with neither value nor fallback is a failure. The match is
// exact and case-sensitive, so "SAC" is refused for LUMO_MT_SOURCE.
Result<std::string> choice(const Environment& env, Id id) {
    const auto t = valueOrFallback(env, id);
    if (!t) return Result<std::string>::failure(notSetMessage(id));
    for (std::string_view w : words(setting(id).choices))
        if (w == *t) return *t;
    return Result<std::string>::failure(badValueMessage(id, *t));
}

// Reads the raw value only: no fallback and no range from the table apply, and an empty value is
// handed to decimalInt rather than treated as unset.
IntRead asSetInt(const Environment& env, Id id, int& out) {
    const auto& v = env.raw(id);
    if (!v) return IntRead::Unset;
    return decimalInt(v->c_str(), out) ? IntRead::Ok : IntRead::NotNumber;
}

// Collects one message per set, nonempty value that its reader would refuse, in table order; unset
// values and Text rows add nothing, and fallbacks are never checked here.
std::vector<std::string> problems(const Environment& env) {
    std::vector<std::string> out;
    for (const Setting& s : kTable) {
        const auto& v = env.raw(s.id);
        // An empty value is skipped here just as valueOrFallback treats it as unset, even for
        // fixedReading rows whose asSetInt would hand it to decimalInt.
        if (!v || v->empty()) continue;
        std::string why;
        // Rows read by the fixed reader are checked with decimalInt into an int, as asSetInt reads
        // them, so the check matches how that reader takes the value, with the table's bounds
        // added.
        if (s.fixedReading && s.type == Type::Whole) {
            int n = 0;
            // n is an int compared with the double bounds; for LUMO_MT_PROG1_NSTAT, "-1" fails the
            // low of 0 and gives the usual badValueMessage.
            if (!decimalInt(v->c_str(), n) || n < s.low || n > s.high)
                why = badValueMessage(s.id, *v);
        } else if (s.type == Type::Whole) {
            // Other Whole, Number and Choice rows use the readers themselves, so problems() and
            // the readers agree on what they refuse.
            if (auto r = whole(env, s.id); !r) why = r.error();
        } else if (s.type == Type::Number) {
            if (auto r = number(env, s.id); !r) why = r.error();
        } else if (s.type == Type::Choice) {
            if (auto r = choice(env, s.id); !r) why = r.error();
        }
        if (!why.empty()) out.push_back(why);
    }
    return out;
}

std::vector<std::string> unknownNames() {
    std::vector<std::string> out;
    // Scans the process environment for LUMO_MT_ names the table lacks, such as a misspelt
    // LUMO_MT_TIMEOUT_GETDAT; an entry without '=' is taken whole as its name.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string_view key = entry.substr(0, entry.find('='));
        // An entry such as LUMO_MT_PLOT=1 yields the known key LUMO_MT_PLOT and is skipped.
        if (key.starts_with("LUMO_MT_") && find(key) == nullptr) out.emplace_back(key);
    }
    // Sorted so the report does not depend on the environment's order.
    std::sort(out.begin(), out.end());
    return out;
}

// Renders the settings as a Markdown table, one row per setting in table order, with a type column
// built from the bounds and choices and an unset column from the fallback and note.
std::string guideTable() {
    std::string out =
        "| variable | read by | meaning | type | when unset |\n|---|---|---|---|---|\n";
    for (const Setting& s : kTable) {
        std::string type;
        switch (s.type) {
            case Type::Text:
                type = "text";
                break;
            case Type::Whole:
                // A low bound at the 32-bit minimum marks a row taking any 32-bit value, shown
                // without a range; LUMO_MT_PROG1_NSTAT shows "whole number from 0 to 2147483647".
                type = s.low <= -kWhole32 - 1 ? "whole number" : "whole number " + range(s);
                break;
            case Type::Number:
                // LUMO_MT_CLIP_FRACTION shows "number from 0.0001 to 1"; an unbounded row such as
                // LUMO_MT_INV_MAXSHIFT shows "number of 0 or more".
                type = "number " + range(s);
                break;
            case Type::Choice: {
                const auto w = words(s.choices);
                for (std::size_t i = 0; i < w.size(); ++i)
                    type += (i ? ", `" : "`") + std::string(w[i]) + "`";
                break;
            }
        }
        std::string unset;
        // The fallback in backquotes, then the unset note after a colon: LUMO_MT_CLIP_FRACTION
        // gives "`0.01`: 83886 counts", LUMO_MT_REGIONS just its note.
        if (!s.fallback.empty()) unset = "`" + std::string(s.fallback) + "`";
        if (!s.unset.empty()) unset += (unset.empty() ? "" : ": ") + std::string(s.unset);
        out += "| `" + std::string(s.name) + "` | " + std::string(s.readers) + " | " +
               std::string(s.meaning) + " | " + type + " | " + unset + " |\n";
    }
    return out;
}

}  // namespace quon::settings
