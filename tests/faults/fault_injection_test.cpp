// Faults injected into whole runs of the sample event, one table. Each case
// makes the sample site, lets the message scanner write the event file, and
// starts scripts/run-event with the real programs, except where a stand-in
// (a small script wrapping the real program) injects the fault: a directory
// where a file must go, a corrupt or missing file, a killed or hung child, a
// stale working directory. Each checks the exit status, the messages, what
// reached the outbox, the run log and the run index.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_server.hpp"
#include "quon/gflib/library.hpp"
#include "run_program.hpp"
#include "temp_dir.hpp"

// Each case names only what differs from a clean run (designated
// initializers); the members it leaves out keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace fs = std::filesystem;
using quon::test::binPath;
using quon::test::RunOptions;
using quon::test::runProgram;
using quon::test::sourcePath;
using quon::test::TempDir;

namespace {

const char* const kPrograms[] = {"quon_lumo_getdata", "quon_get_resp",  "quon_lumo_prepdata",
                                 "quon_lumo_prepsyn", "quon_invc",      "quon_outbox",
                                 "quon_msgs_scan",    "quon_lumo_sched"};

// The sample event (see sample/quon_make_sample).
constexpr int kEvent = 4127;

// A stand-in script body. It runs in the working directory; $REAL is the
// real program, $DEPTH the trial depth of an inversion run.
struct StandIn {
    std::string program;
    std::string body;
};

enum class Start {
    RunEvent,      // scripts/run-event on the event file
    AgainInPlace,  // run-event once cleanly, then the scheduler again in its directory
};

// "@SITE@" in a setting's value or a script stands for the scratch directory.
std::string atSite(std::string text, const std::string& site) {
    for (std::size_t at; (at = text.find("@SITE@")) != std::string::npos;)
        text.replace(at, 6, site);
    return text;
}

struct Case {
    std::string name;
    std::vector<StandIn> standIns;
    std::map<std::string, std::string> settings;  // added to the site's settings
    Start start = Start::RunEvent;
    int triggers = 1;  // run-events started at once on the event file
    int status = 0;
    // The scheduler's status in the run index, when it is not run-event's.
    std::optional<int> scheduler;
    std::vector<std::string> said;     // on standard error (run-event's or the scheduler's)
    std::vector<std::string> notSaid;  // never said
    int pagedMessages = 2;             // this run's messages in the outbox
    std::string outcome;               // of the run index line and the run log's end
    std::string failedDepths = "[]";
    std::function<void(const std::string& workdir)> more = nullptr;
    // Before the run: e.g. earlier runs' directories in the work root (the
    // scratch directory is passed).
    std::function<void(const std::string& root)> arrange = nullptr;
    // Stand-ins for commands run-event uses (mkdir, setpriv), found first in
    // PATH; each logs its arguments to <command>.log in the scratch directory.
    std::vector<StandIn> commands;
    // Scripts made in the scratch directory before the run (a post-run hook,
    // a pager command); "@SITE@" in them stands for the scratch directory.
    std::vector<StandIn> scripts;
    std::string workdirName = std::to_string(kEvent);  // below the work root
    // The FDSN web services of the run, served on the loopback address from
    // the sample's archive and StationXML except where this says otherwise
    // (it gets the request target; nullopt: the sample's answer). "@FDSN@" in
    // a setting stands for the server's address. Unset: no server.
    std::function<std::optional<quon::test::HttpReply>(const std::string& target)> service =
        nullptr;
};

std::string lastLine(const std::string& text) {
    std::string line, last;
    std::istringstream in(text);
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    return last;
}

// The line of `text` that holds `needle`, or "".
std::string lineWith(const std::string& text, const std::string& needle) {
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        if (line.find(needle) != std::string::npos) return line;
    return "";
}

std::string readIfThere(const std::string& path) {
    return fs::exists(path) && fs::is_regular_file(path) ? quon::test::readFile(path) : "";
}

std::vector<std::string> outbox(const std::string& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n[0] != '.') names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Processes (not zombies) whose working directory lies in `dir`, once none
// is left or `seconds` have passed: "pid name" each.
std::vector<std::string> runningIn(const std::string& dir, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator("/proc")) {
            const std::string pid = e.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code ec;
            const std::string cwd = fs::read_symlink(e.path() / "cwd", ec).string();
            if (ec || cwd.rfind(dir, 0) != 0) continue;
            const std::string stat = readIfThere("/proc/" + pid + "/stat");
            const auto close = stat.rfind(')');
            if (close == std::string::npos || stat.substr(close + 2, 1) == "Z") continue;
            found.push_back(pid + " " + stat.substr(0, close + 1));
        }
        if (found.empty() || std::chrono::steady_clock::now() >= until) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

void script(const std::string& path, const std::string& body) {
    quon::test::writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
}

// The sample event, the same bytes on every run of its generator: made once
// into the build tree for every case of this suite (and remade when the
// generator is rebuilt), and only read by the runs. Its settings' program
// directory is replaced by each site's own.
std::string sharedSample() {
    const std::string generator = binPath("quon_make_sample");
    const auto stamp = fs::last_write_time(generator).time_since_epoch().count();
    const std::string dir = binPath("../tests/fault-sample-" + std::to_string(stamp));
    // Cases run at once: one makes it, the others wait for it.
    const int lock = ::open((dir + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(lock, 0) << dir;
    if (lock >= 0) ::flock(lock, LOCK_EX);
    if (!fs::exists(dir + "/planted")) {
        fs::remove_all(dir);
        RunOptions o;
        o.timeoutSeconds = 600;
        const auto made = runProgram(
            generator, {dir, "bindir=/nonexistent", "modeldir=" + sourcePath("site/models")}, o);
        EXPECT_EQ(made.status, 0) << made.err;
    }
    if (lock >= 0) ::close(lock);
    return dir;
}

// The whole Green's-function library of the sample's model, built once per
// build tree for the tests (tests/CMakeLists.txt): every run reads it, and
// the library cases start from a copy of it.
std::string sharedLibrary() {
    return binPath("../gflib-cache/gil7_.gfl");
}

// Writes the shared library without the sets within 2 km of each distance
// of `km` to `path`.
void libraryWithout(const std::string& path, const std::vector<double>& km) {
    auto lib = quon::gflib::MappedLibrary::open(sharedLibrary());
    ASSERT_TRUE(lib) << lib.error();
    auto all = lib->view().readAll();
    ASSERT_TRUE(all) << all.error();
    quon::gflib::Contents c = std::move(all).value();
    std::erase_if(c.sets, [&](const quon::gflib::TraceSet& s) {
        return std::any_of(km.begin(), km.end(),
                           [&](double k) { return std::abs(s.distanceKm - k) < 2.001; });
    });
    auto written = quon::gflib::writeLibrary(path, std::move(c));
    ASSERT_TRUE(written) << written.error();
}

// The sets of the library at `path`, or those within 2 km of `km`.
std::size_t setsIn(const std::string& path, std::optional<double> km = std::nullopt) {
    auto lib = quon::gflib::MappedLibrary::open(path);
    EXPECT_TRUE(lib) << lib.error();
    if (!lib) return 0;
    const auto& sets = lib->view().sets();
    if (!km) return sets.size();
    return static_cast<std::size_t>(std::count_if(sets.begin(), sets.end(), [&](const auto& s) {
        return std::abs(s.distanceKm - *km) < 2.001;
    }));
}

// "" when the library at `path` holds the sets of `reference`, each intact
// and equal to it within 1 % of its peak, else the first difference. (A set
// computed with a few others differs from the whole build's by up to 4e-4 of
// its peak; a damaged or misplaced one by far more.)
std::string sameSets(const std::string& path, const std::string& reference) {
    auto lib = quon::gflib::MappedLibrary::open(path);
    auto ref = quon::gflib::MappedLibrary::open(reference);
    if (!lib || !ref) return lib ? ref.error() : lib.error();
    const auto& v = lib->view();
    const auto& r = ref->view();
    if (v.sets().size() != r.sets().size())
        return path + " holds " + std::to_string(v.sets().size()) + " sets, " + reference + " " +
               std::to_string(r.sets().size());
    for (std::size_t i = 0; i < r.sets().size(); ++i) {
        const auto& info = r.sets()[i];
        const std::string which = "the set of " + std::to_string(info.distanceKm) + " km, " +
                                  std::to_string(info.depthKm) + " km deep";
        const auto at = v.find(info.depthKm, info.distanceKm);
        if (!at) return path + " lacks " + which;
        auto got = v.read(*at);
        auto want = r.read(i);
        if (!got || !want) return got ? want.error() : got.error();
        if (v.sets()[*at].checksum == info.checksum) continue;
        for (std::size_t t = 0; t < want->traces.size(); ++t) {
            const auto& w = want->traces[t];
            const auto& g = got->traces.at(t);
            float peak = 0, off = 0;
            for (std::size_t k = 0; k < w.size(); ++k) {
                peak = std::max(peak, std::abs(w[k]));
                off = std::max(off, std::abs(g.at(k) - w[k]));
            }
            if (off > 1e-2f * peak)
                return which + ", trace " + std::to_string(t) + ", differs by " +
                       std::to_string(off / peak) + " of its peak";
        }
    }
    return "";
}

// The library's temporary files left in its folder.
std::vector<std::string> partsBeside(const std::string& library) {
    std::vector<std::string> parts;
    const std::string name = fs::path(library).filename().string() + ".part";
    for (const auto& e : fs::directory_iterator(fs::path(library).parent_path()))
        if (e.path().filename().string().rfind(name, 0) == 0) parts.push_back(e.path().string());
    return parts;
}

// A request's parameter ("sta", "cha") from its target, or "".
std::string parameter(const std::string& target, const std::string& name) {
    const std::size_t at = target.find(name + "=");
    if (at == std::string::npos || (target[at - 1] != '?' && target[at - 1] != '&')) return "";
    const std::size_t from = at + name.size() + 1;
    return target.substr(from, target.find('&', from) - from);
}

// The FDSN services of the sample network: StationXML from its file, the
// records of the channels asked for from its SDS archive (whole day files:
// the client cuts the window).
quon::test::HttpReply sampleService(const std::string& target) {
    const std::string sample = sharedSample();
    if (target.find("/fdsnws/station/") != std::string::npos)
        return {200, readIfThere(sample + "/station.xml")};
    std::string records;
    std::string channels = parameter(target, "cha");
    const std::string station = parameter(target, "sta");
    for (std::size_t at = 0; at < channels.size();) {
        const std::size_t end = std::min(channels.find(',', at), channels.size());
        const std::string cha = channels.substr(at, end - at);
        records += readIfThere(sample + "/sds/2023/XX/" + station + "/" + cha + ".D/XX." + station +
                               ".." + cha + ".D.2023.197");
        at = end + 1;
    }
    return {records.empty() ? 204 : 200, records};
}

// A sample site in a scratch directory: bin/ (the real programs, stand-ins
// where a case asks), sample/ (the shared sample), data/ with the event
// file, events/ as the work root and outbox/.
class SampleSite {
  public:
    explicit SampleSite(const Case& c, const std::string& fdsn = "") {
        dir_.mkdir("bin");
        for (const char* p : kPrograms)
            fs::create_symlink(binPath(p), dir_.file(std::string("bin/") + p));
        // The products step after the run, when it is built.
        for (const char* p : {"quon_products", "mt_page"})
            if (::access(binPath(p).c_str(), X_OK) == 0)
                fs::create_symlink(binPath(p), dir_.file(std::string("bin/") + p));
        fs::create_directory_symlink(sharedSample(), dir_.file("sample"));
        dir_.mkdir("data");
        dir_.mkdir("data/GUIDE");
        dir_.write("data/lumo_trigger", dir_.read("sample/lumo_trigger"));
        std::string config = ". '" + dir_.file("sample/quon.config") + "'\n";
        std::map<std::string, std::string> settings = {
            {"LUMO_MT_BINDIR", dir_.file("bin")},
            {"LUMO_MT_DATDIR", dir_.file("data")},
            {"LUMO_MT_WORKDIR", dir_.file("events")},
            {"LUMO_MT_PROG1_PAGE", "1"},
            {"LUMO_MT_REMOTE_SHELL", dir_.file("bin/quon_outbox")},
            {"LUMO_MT_MAILER", dir_.file("bin/quon_outbox")},
            {"LUMO_MT_OUTBOX", dir_.file("outbox")},
            {"LUMO_MT_GFDIR", fs::path(sharedLibrary()).parent_path().string()}};
        for (const auto& [k, v] : c.settings) {
            settings[k] = atSite(v, dir_.path());
            if (settings[k] == "@FDSN@") settings[k] = fdsn;
        }
        for (const auto& [k, v] : settings) config += k + "='" + v + "'; export " + k + "\n";
        dir_.write("data/quon.config", config);
        RunOptions o;
        o.cwd = dir_.path();
        auto scan = runProgram(
            "/bin/sh", {"-c", ". ./data/quon.config && exec \"$LUMO_MT_BINDIR/quon_msgs_scan\""},
            o);
        EXPECT_EQ(scan.status, 0) << scan.err;
    }

    void installStandIns(const std::vector<StandIn>& standIns) const {
        for (const auto& s : standIns) {
            const std::string path = dir_.file("bin/" + s.program);
            fs::remove(path);
            script(path, "REAL='" + binPath(s.program) +
                             "'\nDEPTH=$(sed -n '1s/^[0-9]* \\([0-9]*\\) .*/\\1/p' mt_inv.in "
                             "2>/dev/null)\n" +
                             s.body);
        }
    }

    void installCommands(const std::vector<StandIn>& commands) const {
        if (!commands.empty()) dir_.mkdir("path");
        for (const auto& c : commands)
            script(dir_.file("path/" + c.program), "echo \"$*\" >> '" +
                                                       dir_.file(c.program + ".log") + "'\n" +
                                                       atSite(c.body, dir_.path()));
    }

    void installScripts(const std::vector<StandIn>& scripts) const {
        for (const auto& s : scripts) script(dir_.file(s.program), atSite(s.body, dir_.path()));
    }

    quon::test::RunResult runEvent() const {
        RunOptions o;
        o.cwd = dir_.path();
        o.timeoutSeconds = 240;
        if (fs::exists(dir_.file("path")))
            o.setEnv["PATH"] = dir_.file("path") + ":" + std::getenv("PATH");
        return runProgram(sourcePath("scripts/run-event"),
                          {dir_.file("data/GUIDE/" + std::to_string(kEvent))}, o);
    }

    // The scheduler again in the working directory of the first run.
    quon::test::RunResult againInPlace() const {
        RunOptions o;
        o.cwd = workdir();
        o.timeoutSeconds = 240;
        return runProgram("/bin/sh",
                          {"-c",
                           ". ../../data/quon.config && exec \"$LUMO_MT_BINDIR/quon_lumo_sched\" "
                           "> msgs.sched 2> msgs.sched.err"},
                          o);
    }

    std::string workdir(const std::string& name = std::to_string(kEvent)) const {
        return dir_.file("events/" + name);
    }
    std::string file(const std::string& name) const { return dir_.file(name); }

  private:
    TempDir dir_;
};

// Cases are named by their names in the test list.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class FaultInjection : public ::testing::TestWithParam<Case> {};

TEST_P(FaultInjection, StatusMessagesPagesAndAccount) {
    const Case& c = GetParam();
    for (const char* p : kPrograms)
        if (::access(binPath(p).c_str(), X_OK) != 0) GTEST_SKIP() << p << " is not built";
    std::optional<quon::test::LoopbackServer> server;
    if (c.service)
        server.emplace([&c](const std::string& target) {
            return c.service(target).value_or(sampleService(target));
        });
    SampleSite site(c, server ? server->url() : "");
    if (c.arrange) c.arrange(site.file(""));
    site.installCommands(c.commands);
    site.installScripts(c.scripts);
    quon::test::RunResult r;
    std::string allErr;  // of every run-event started
    std::size_t messagesBefore = 0;
    if (c.start == Start::AgainInPlace) {
        const auto first = site.runEvent();
        ASSERT_EQ(first.status, 0) << first.err;
        messagesBefore = outbox(site.file("outbox")).size();
        site.installStandIns(c.standIns);
        r = site.againInPlace();
    } else {
        site.installStandIns(c.standIns);
        std::vector<quon::test::RunResult> results(static_cast<std::size_t>(c.triggers));
        std::vector<std::thread> burst;
        for (auto& each : results) burst.emplace_back([&site, &each] { each = site.runEvent(); });
        for (auto& t : burst) t.join();
        for (const auto& each : results) {
            EXPECT_EQ(each.status, c.status) << each.err;
            allErr += each.err;
        }
        r = results.front();
    }
    const std::string work = site.workdir(c.workdirName);
    const std::string err =
        (allErr.empty() ? r.err : allErr) + readIfThere(work + "/msgs.sched.err");
    const std::string out = readIfThere(work + "/msgs.sched");

    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, c.status) << err;
    for (const auto& s : c.said) EXPECT_NE(err.find(s), std::string::npos) << s << "\nin:\n" << err;
    for (const auto& s : c.notSaid) EXPECT_EQ(err.find(s), std::string::npos) << s;

    // What reached the outbox from this run.
    const auto messages = outbox(site.file("outbox"));
    ASSERT_GE(messages.size(), messagesBefore);
    EXPECT_EQ(messages.size() - messagesBefore, static_cast<std::size_t>(c.pagedMessages))
        << "outbox: " << messages.size();
    // A page carries the summary the run wrote, never an earlier one.
    if (c.pagedMessages > 0 && !messages.empty()) {
        const std::string page = quon::test::readFile(site.file("outbox/" + messages.back()));
        EXPECT_EQ(page.substr(page.find("\n\n") + 2), readIfThere(work + "/pager.file"));
    }

    // The run index beside wexlo.log: one line for this run.
    const std::string index = lastLine(readIfThere(site.file("events/run-index.jsonl")));
    const std::string runLog = readIfThere(work + "/run-log.jsonl");
    if (c.outcome.empty()) {
        EXPECT_EQ(index.find("\"outcome\":"), std::string::npos) << index;
    } else {
        EXPECT_NE(index.find("\"outcome\":\"" + c.outcome + "\""), std::string::npos) << index;
        EXPECT_NE(index.find("\"failed_depths\":" + c.failedDepths), std::string::npos) << index;
        EXPECT_NE(index.find(",\"exit\":" + std::to_string(c.scheduler.value_or(c.status)) + ","),
                  std::string::npos)
            << index;
        // The run log in the working directory ends with the same outcome,
        // after one record per step.
        const std::string end = lineWith(runLog, "\"record\":\"end\"");
        EXPECT_NE(end.find("\"outcome\":\"" + c.outcome + "\""), std::string::npos) << end;
    }
    if (!out.empty() && c.outcome != "failed" && c.outcome != "no solution" && !c.outcome.empty()) {
        for (int depth : {5, 39})
            EXPECT_NE(runLog.find("\"step\":\"invc\",\"depth\":" + std::to_string(depth)),
                      std::string::npos)
                << depth;
    }
    if (c.more) c.more(work);
    // Whatever the run started has ended with it.
    const auto left = runningIn(site.file(""), 5.0);
    EXPECT_TRUE(left.empty()) << left.front();
}

const std::string kDegraded = "Degraded run: ";

std::vector<Case> cases() {
    std::vector<Case> v;
    v.push_back({.name = "clean", .outcome = "clean", .more = [](const std::string& work) {
                     EXPECT_EQ(readIfThere(work + "/msgs.sched.err").find("Error"),
                               std::string::npos);
                 }});
    // The Green's functions of the best depth are corrupt: that depth fails,
    // the run pages the best of the others and says it is degraded.
    const StandIn corruptBest{
        "quon_lumo_prepsyn", "\"$REAL\" \"$@\" || exit\nfor f in *d11; do echo 8 > \"$f\"; done\n"};
    v.push_back({.name = "corrupt_greens_of_one_depth",
                 .standIns = {corruptBest},
                 .status = 3,
                 .said = {"Error: trial depth 11 failed: ", "quon_invc ended with status 255",
                          kDegraded + "trial depths 11 failed",
                          "run-event: the run of event 4127 is degraded"},
                 .outcome = "degraded",
                 .failedDepths = "[11]",
                 .more = [](const std::string& work) {
                     EXPECT_EQ(readIfThere(work + "/pager.file").find(" 11 VR"), std::string::npos);
                 }});
    v.push_back({.name = "degraded_run_held_by_setting",
                 .standIns = {corruptBest},
                 .settings = {{"LUMO_MT_PAGE_DEGRADED", "0"}},
                 .status = 3,
                 .said = {kDegraded + "trial depths 11 failed",
                          "Page not sent: the run is degraded and LUMO_MT_PAGE_DEGRADED is 0"},
                 .pagedMessages = 0,
                 .outcome = "degraded",
                 .failedDepths = "[11]",
                 .more = [](const std::string& work) {
                     EXPECT_TRUE(fs::exists(work + "/FILE1"));
                     EXPECT_NE(readIfThere(work + "/../run-index.jsonl").find("\"page\":\"held\""),
                               std::string::npos);
                 }});
    // A directory where the inversion's output must go: the program is fine.
    v.push_back(
        {.name = "output_file_is_a_directory",
         .standIns = {{"quon_lumo_prepsyn", "\"$REAL\" \"$@\" || exit\nmkdir -p plot_d14\n"}},
         .status = 3,
         .said = {"Error: trial depth 14 failed: cannot write plot_d14: Is a directory"},
         .notSaid = {"cannot run"},
         .outcome = "degraded",
         .failedDepths = "[14]"});
    // A depth's page description cannot be written: its result must survive.
    v.push_back({.name = "result_page_cannot_be_written",
                 .standIns = {{"quon_lumo_prepsyn",
                               "\"$REAL\" \"$@\" || exit\nmkdir -p mt_page_d11.txt\n"}},
                 .status = 3,
                 .said = {"cannot write the page description mt_page_d11.txt",
                          "Error: trial depth 11 failed: ", "quon_invc ended with status 3"},
                 .outcome = "degraded",
                 .failedDepths = "[11]",
                 .more = [](const std::string& work) {
                     // The depth's result is kept all the same.
                     EXPECT_NE(readIfThere(work + "/mt_inv_lumo.out").find("Depth=11\n"),
                               std::string::npos);
                 }});
    v.push_back(
        {.name = "inversion_killed",
         .standIns = {{"quon_invc", "[ \"$DEPTH\" = 8 ] && kill -9 $$\nexec \"$REAL\" \"$@\"\n"}},
         .status = 3,
         .said = {"Error: trial depth 8 failed: ", "quon_invc was killed by signal 9"},
         .outcome = "degraded",
         .failedDepths = "[8]"});
    v.push_back(
        {.name = "inversion_hangs",
         .standIns = {{"quon_invc",
                       "[ \"$DEPTH\" = 5 ] && exec sleep 120\nexec \"$REAL\" \"$@\"\n"}},
         .settings = {{"LUMO_MT_TIMEOUT_INVC", "5"}},
         .status = 3,
         .said = {"Error: trial depth 5 failed: ", "quon_invc timed out after 5 s and was stopped"},
         .outcome = "degraded",
         .failedDepths = "[5]"});
    v.push_back({.name = "fetch_hangs",
                 .standIns = {{"quon_lumo_getdata",
                               "[ \"$7\" = HL ] && exec sleep 120\nexec \"$REAL\" \"$@\"\n"}},
                 .settings = {{"LUMO_MT_TIMEOUT_GETDATA", "5"}},
                 .status = 3,
                 .said = {"quon_lumo_getdata timed out after 5 s and was stopped",
                          kDegraded + "1 other step failed (fetch HL)"},
                 .outcome = "degraded"});
    // A summary record that cannot be written: nothing is paged.
    for (const char* record : {"pager.file", "FILE1", "../wexlo.log"}) {
        const std::string rec = record;
        v.push_back(
            {.name = "record_cannot_be_written_" + std::string(rec == "pager.file" ? "pager_file"
                                                               : rec == "FILE1"    ? "FILE1"
                                                                                   : "wexlo_log"),
             .standIns = {{"quon_invc", "\"$REAL\" \"$@\"; s=$?\n[ \"$DEPTH\" = 39 ] && mkdir -p " +
                                            rec + "\nexit $s\n"}},
             .status = 255,
             .said = {rec == "../wexlo.log" ? "Error: cannot append the summary to ../wexlo.log"
                                            : "Error: cannot create " + rec,
                      "Page not sent: the summary records could not all be written",
                      "run-event: the run of event 4127 failed (status 255); nothing was paged"},
             .pagedMessages = 0,
             .outcome = "failed"});
    }
    // A directory that holds an earlier run: its results are moved aside and
    // never paged as this run's.
    v.push_back(
        {.name = "stale_directory_every_inversion_fails",
         .standIns = {{"quon_invc", "exit 1\n"}},
         .start = Start::AgainInPlace,
         .status = 255,
         .said = {"Results of an earlier run moved aside to earlier-run.1: FILE1 ",
                  "Error: no trial depth left a result in mt_inv_lumo.out (failed depths: 5 8 "
                  "11 14 17 21 24 27 30 33 36 39)"},
         .pagedMessages = 0,
         .outcome = "no solution",
         .failedDepths = "[5,8,11,14,17,21,24,27,30,33,36,39]",
         .more = [](const std::string& work) {
             EXPECT_EQ(lastLine(readIfThere(work + "/msgs.sched")), "Unable to open mt_inv.out");
             EXPECT_TRUE(fs::exists(work + "/earlier-run.1/mt_inv_lumo.out"));
             EXPECT_TRUE(fs::exists(work + "/earlier-run.1/pager.file"));
             EXPECT_FALSE(fs::exists(work + "/pager.file"));
             EXPECT_FALSE(fs::exists(work + "/FILE1"));
         }});
    v.push_back({.name = "stale_directory_models_missing",
                 .settings = {},
                 .start = Start::AgainInPlace,
                 .status = 255,
                 .said = {"Results of an earlier run moved aside to earlier-run.1: ",
                          "quon_lumo_prepsyn ended with status 255"},
                 .pagedMessages = 0,
                 .outcome = "no solution",
                 .failedDepths = "[5,8,11,14,17,21,24,27,30,33,36,39]"});
    // The models vanish between the two runs.
    v.back().standIns = {
        {"quon_lumo_prepsyn", "LUMO_MT_MODELDIR=/nonexistent exec \"$REAL\" \"$@\"\n"}};
    // The run is killed: its running child goes with it and appends nothing.
    v.push_back(
        {.name = "scheduler_killed",
         .standIns = {{"quon_invc",
                       "[ \"$DEPTH\" = 5 ] && kill -9 $PPID && sleep 2\nexec \"$REAL\" \"$@\"\n"}},
         .status = 137,
         .said = {"run-event: the run of event 4127 failed (status 137)"},
         .pagedMessages = 0,
         .outcome = "",
         .more = [](const std::string& work) {
             std::this_thread::sleep_for(std::chrono::seconds(3));
             EXPECT_FALSE(fs::exists(work + "/mt_inv_lumo.out"));
         }});
    v.push_back(
        {.name = "run_event_killed",
         .standIns = {{"quon_invc",
                       "if [ \"$DEPTH\" = 5 ]; then kill -9 $(ps -o ppid= -p $PPID); sleep 2; fi\n"
                       "exec \"$REAL\" \"$@\"\n"}},
         .status = 137,
         .pagedMessages = 0,
         .outcome = "",
         .more = [](const std::string& work) {
             std::this_thread::sleep_for(std::chrono::seconds(3));
             EXPECT_FALSE(fs::exists(work + "/mt_inv_lumo.out"));
             EXPECT_FALSE(fs::exists(work + "/plot_d8"));
         }});
    // run-event makes one directory per run, whatever the work root holds.
    v.push_back({.name = "work_root_refuses_directories",
                 .status = 1,
                 .said = {"run-event: cannot make a working directory for event 4127 in ",
                          "/events: Permission denied"},
                 .pagedMessages = 0,
                 .outcome = "",
                 .more =
                     [](const std::string& work) {
                         const std::string log =
                             readIfThere(work.substr(0, work.rfind("/events/")) + "/mkdir.log");
                         EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
                     },
                 .commands = {{"mkdir",
                               "case \"$1\" in\n  -p) exec /bin/mkdir \"$@\" ;;\n"
                               "  *) echo \"mkdir: cannot create directory '$1': Permission "
                               "denied\" >&2; exit 1 ;;\nesac\n"}}});
    v.push_back({.name = "many_earlier_runs_of_the_event",
                 .outcome = "clean",
                 .more =
                     [](const std::string& work) {
                         const std::string log =
                             readIfThere(work.substr(0, work.rfind("/events/")) + "/mkdir.log");
                         // The work root is there: the one mkdir is the
                         // working directory's.
                         EXPECT_EQ(log, work + "\n");
                     },
                 .arrange =
                     [](const std::string& root) {
                         fs::create_directories(root + "/events/4127");
                         for (int n = 2; n <= 200; ++n)
                             fs::create_directory(root + "/events/4127." + std::to_string(n));
                     },
                 .commands = {{"mkdir", "exec /bin/mkdir \"$@\"\n"}},
                 .workdirName = "4127.201"});
    // ---- Operations under stress.
    // A burst of triggers of one event, every mkdir slowed down so that the
    // runs race for the same names: each trigger gets a directory of its own
    // (the stand-in scheduler only marks it).
    v.push_back(
        {.name = "burst_of_triggers",
         .standIns = {{"quon_lumo_sched", "echo ran > ran\nexit 255\n"}},
         .triggers = 8,
         .status = 255,
         .notSaid = {"cannot make a working directory"},
         .pagedMessages = 0,
         .outcome = "",
         .more =
             [](const std::string& work) {
                 const std::string root = work.substr(0, work.rfind('/'));
                 for (const std::string name : {"4127", "4127.2", "4127.3", "4127.4", "4127.5",
                                                "4127.6", "4127.7", "4127.8"})
                     EXPECT_TRUE(fs::exists(root + "/" + name + "/ran")) << name;
                 EXPECT_FALSE(fs::exists(root + "/4127.9"));
             },
         .commands = {{"mkdir", "[ \"$1\" = -p ] || sleep 0.2\nexec /bin/mkdir \"$@\"\n"}}});
    // A second scheduler started in the directory of a run at work stops
    // before it touches anything there; the first run goes on alone.
    v.push_back({.name = "second_scheduler_in_the_directory",
                 .standIns = {{"quon_invc",
                               "if [ \"$DEPTH\" = 5 ]; then\n"
                               "  \"$LUMO_MT_BINDIR/quon_lumo_sched\" > msgs.second 2>&1\n"
                               "  echo $? > second.status\nfi\nexec \"$REAL\" \"$@\"\n"}},
                 .outcome = "clean",
                 .more = [](const std::string& work) {
                     EXPECT_EQ(readIfThere(work + "/second.status"), "255\n");
                     EXPECT_NE(readIfThere(work + "/msgs.second")
                                   .find("Error: another run holds this working directory"),
                               std::string::npos);
                     const std::string results = readIfThere(work + "/mt_inv_lumo.out");
                     std::size_t blocks = 0;
                     for (std::size_t at = 0;
                          (at = results.find("Depth=", at)) != std::string::npos; ++at)
                         ++blocks;
                     EXPECT_EQ(blocks, 12u);
                     EXPECT_FALSE(fs::exists(work + "/earlier-run.1"));
                 }});
    // run-event is killed between starting the scheduler and binding it to
    // its own life (the stand-in widens that moment to a second): the
    // scheduler never runs.
    v.push_back(
        {.name = "run_event_killed_before_the_scheduler_is_bound",
         .status = 137,
         .pagedMessages = 0,
         .outcome = "",
         .more =
             [](const std::string& work) {
                 std::this_thread::sleep_for(std::chrono::seconds(2));
                 EXPECT_FALSE(fs::exists(work + "/run-log.jsonl"));
                 EXPECT_EQ(readIfThere(work + "/msgs.sched"), "");
             },
         .commands = {{"setpriv", "kill -9 $PPID\nsleep 1\nexec /usr/bin/setpriv \"$@\"\n"}}});
    // A pager command that fails or hangs: the page is not delivered, and
    // the run and its index say so; the mail goes out all the same.
    for (const bool hangs : {false, true}) {
        const std::string name = hangs ? "pager-hangs" : "pager-fails";
        std::map<std::string, std::string> settings = {{"LUMO_MT_REMOTE_SHELL", "@SITE@/" + name}};
        if (hangs) settings["LUMO_MT_TIMEOUT_NOTIFY"] = "2";
        v.push_back(
            {.name = hangs ? "pager_command_hangs" : "pager_command_fails",
             .settings = settings,
             .status = 4,
             .said = {"Page not delivered: pager (",
                      name + (hangs ? " timed out after 2 s and was stopped)"
                                    : " ended with status 255)"),
                      "run-event: the summary of event 4127 was not delivered"},
             .pagedMessages = 1,
             .outcome = "clean",
             .more =
                 [](const std::string& work) {
                     EXPECT_NE(readIfThere(work + "/../run-index.jsonl")
                                   .find("\"page\":\"not delivered\""),
                               std::string::npos);
                     // The products are made from the summary all the same.
                     EXPECT_TRUE(fs::exists(work + "/event.json"));
                 },
             .scripts = {{name, hangs ? "exec sleep 120\n"
                                      : "cat > /dev/null\necho 'pager host unreachable' >&2\n"
                                        "exit 255\n"}}});
    }
    // The post-run hook leaves a process behind, floods its output, or its
    // run-event or quon_products is killed while it runs: nothing it started
    // writes on.
    const std::string late = "(sleep 3; echo late > \"$1/late\") &\n";
    const auto nothingLate = [](const std::string& work) {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        EXPECT_FALSE(fs::exists(work + "/late"));
        EXPECT_FALSE(fs::exists(work + "/late2"));
    };
    const std::map<std::string, std::string> hook = {{"LUMO_MT_POSTRUN", "@SITE@/hook"}};
    v.push_back({.name = "hook_leaves_a_process_behind",
                 .settings = hook,
                 .outcome = "clean",
                 .more =
                     [nothingLate](const std::string& work) {
                         EXPECT_NE(readIfThere(work + "/msgs.postrun")
                                       .find("left processes running; they were stopped"),
                                   std::string::npos);
                         nothingLate(work);
                     },
                 .scripts = {{"hook", late + "exit 0\n"}}});
    v.push_back(
        {.name = "hook_output_flood",
         .settings = {{"LUMO_MT_POSTRUN", "@SITE@/hook"}, {"LUMO_MT_POSTRUN_OUTPUT_MAX", "65536"}},
         .outcome = "clean",
         .more =
             [](const std::string& work) {
                 EXPECT_LT(fs::file_size(work + "/msgs.postrun"), 65536u + 512u);
                 EXPECT_NE(readIfThere(work + "/msgs.postrun")
                               .find("post-run hook output cut after 65536 bytes "
                                     "(99934464 more dropped)"),
                           std::string::npos);
             },
         .scripts = {{"hook", "head -c 100000000 /dev/zero\n"}}});
    v.push_back({.name = "run_event_killed_during_the_hook",
                 .settings = hook,
                 .status = 137,
                 .scheduler = 0,  // it had finished and paged
                 .outcome = "clean",
                 .more = nothingLate,
                 .scripts = {{"hook", late + "kill -9 $(ps -o ppid= -p $PPID)\nsleep 3\n"
                                             "echo late > \"$1/late2\"\n"}}});
    v.push_back(
        {.name = "products_killed_during_the_hook",
         .settings = hook,
         .said = {"run-event: the products of event 4127 were not made"},
         .outcome = "clean",
         .more = nothingLate,
         .scripts = {{"hook", late + "kill -9 $PPID\nsleep 3\necho late > \"$1/late2\"\n"}}});
    // The best depth's result page cannot be written: the reason is the
    // system's.
    v.push_back({.name = "result_page_is_a_directory",
                 .standIns = {{"quon_lumo_prepsyn",
                               "\"$REAL\" \"$@\" || exit\nmkdir -p mt_page_d11.png\n"}},
                 .said = {"mt_page_d11.png: Is a directory",
                          "run-event: the products of event 4127 were not made"},
                 .outcome = "clean"});
    // ---- Hostile files in the waveform archive: a FIFO, an endless device
    // and a symbolic link loop in place of one day file (GLAD's BHZ). Each
    // is refused with the reason and its path, nothing blocks or grows, the
    // other stations and components are fetched, and the run is degraded.
    struct Hostile {
        std::string name, said;
        std::function<void(const std::string& path)> make;
    };
    const Hostile hostile[] = {
        {"fifo", "not a regular file (a FIFO)",
         [](const std::string& p) { ::mkfifo(p.c_str(), 0644); }},
        {"endless_device", "not a regular file (a character device)",
         [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
        {"symlink_loop", "Too many levels of symbolic links",
         [](const std::string& p) { fs::create_symlink(p, p); }},
    };
    for (const Hostile& h : hostile) {
        const std::string day = "/sds/2023/XX/GLAD/BHZ.D/XX.GLAD..BHZ.D.2023.197";
        v.push_back(
            {.name = "archive_day_file_" + h.name,
             .settings = {{"LUMO_MT_SDS_ROOT", "@SITE@/sds"}, {"LUMO_MT_TIMEOUT_GETDATA", "60"}},
             .status = 3,
             .said = {"quon_lumo_getdata: GLAD: ", day + ": " + h.said,
                      kDegraded + "1 other step failed (fetch BH)"},
             .outcome = "degraded",
             .more =
                 [](const std::string& work) {
                     const std::string got = readIfThere(work + "/msgs.getdata");
                     EXPECT_NE(got.find("found   DUNE    BHZ BHN BHE"), std::string::npos) << got;
                     EXPECT_NE(got.find("found   GLAD    BHN BHE"), std::string::npos) << got;
                 },
             .arrange =
                 [h, day](const std::string& root) {
                     fs::copy(fs::path(sharedSample()) / "sds", root + "/sds",
                              fs::copy_options::recursive);
                     fs::remove(root + day);
                     h.make(root + day);
                 }});
    }
    // ---- FDSN web services that misbehave for one station's broadband
    // records: a garbage answer, an answer over the size limit, an answer
    // later than the fetch's share of its step's time. The station is named
    // with the reason, the others are fetched, the run is degraded.
    const std::map<std::string, std::string> fdsn = {{"LUMO_MT_SOURCE", "fdsn"},
                                                     {"LUMO_MT_FDSN_URL", "@FDSN@"}};
    const auto only = [](const std::string& station, quon::test::HttpReply reply) {
        return [station, reply](const std::string& target) -> std::optional<quon::test::HttpReply> {
            if (target.find("/fdsnws/dataselect/") != std::string::npos &&
                parameter(target, "sta") == station && parameter(target, "cha").rfind("BH", 0) == 0)
                return reply;
            return std::nullopt;
        };
    };
    const auto withFdsn = [&fdsn](std::map<std::string, std::string> more) {
        more.insert(fdsn.begin(), fdsn.end());
        return more;
    };
    v.push_back({.name = "fdsn_garbage_answer",
                 .settings = fdsn,
                 .status = 3,
                 .said = {"quon_lumo_getdata: GLAD: answer of http://127.0.0.1:", "Degraded run: "},
                 .outcome = "degraded",
                 .service = only("GLAD", {200, std::string(4096, 'x')})});
    v.push_back({.name = "fdsn_answer_over_the_limit",
                 .settings = withFdsn({{"LUMO_MT_FDSN_ANSWER_MAX", "1000000"}}),
                 .status = 3,
                 .said = {"quon_lumo_getdata: GLAD: answer larger than 1000000 bytes from ",
                          "Degraded run: "},
                 .outcome = "degraded",
                 .service = only("GLAD", {200, std::string(3000000, 'x')})});
    v.push_back(
        {.name = "fdsn_answer_too_late",
         .settings = withFdsn({{"LUMO_MT_TIMEOUT_GETDATA", "20"}}),
         .status = 3,
         .said = {"quon_lumo_getdata: HARL: ", "(the fetch's time is used up)", "Degraded run: "},
         .notSaid = {"timed out after 20 s"},
         .outcome = "degraded",
         .more =
             [](const std::string& work) {
                 const std::string got = readIfThere(work + "/msgs.getdata");
                 EXPECT_NE(got.find("found   DUNE    BHZ BHN BHE"), std::string::npos) << got;
             },
         .service = only("HARL", {200, "", 30000})});
    // ---- The Green's-function library under faults. Each case has a library
    // folder of its own; the stand-in keeps every preparation's messages in
    // prepsyn.log (the scheduler's msgs.prepsyn holds the last station's).
    const std::string keepMessages =
        "\"$REAL\" \"$@\" > .prepsyn 2>&1; s=$?\ncat .prepsyn >> prepsyn.log; cat .prepsyn\n"
        "exit $s\n";
    const std::map<std::string, std::string> ownLibrary = {{"LUMO_MT_GFDIR", "@SITE@/gf"}};
    const auto libraryOf = [](const std::string& work) {
        return work.substr(0, work.rfind("/events/")) + "/gf/gil7_.gfl";
    };
    // A build killed while it wrote left its temporary file (the process is
    // gone): the next look-up removes it and the library is untouched.
    v.push_back({.name = "library_part_left_by_a_killed_build",
                 .standIns = {{"quon_lumo_prepsyn", keepMessages}},
                 .settings = ownLibrary,
                 .outcome = "clean",
                 .more =
                     [libraryOf](const std::string& work) {
                         const std::string library = libraryOf(work);
                         EXPECT_NE(
                             readIfThere(work + "/prepsyn.log")
                                 .find(".gfl.part" + readIfThere(library + ".pid") +
                                       " (31457280 bytes), left by a writer that was stopped"),
                             std::string::npos)
                             << readIfThere(work + "/prepsyn.log");
                         EXPECT_TRUE(partsBeside(library).empty());
                         EXPECT_EQ(sameSets(library, sharedLibrary()), "");
                     },
                 .arrange =
                     [](const std::string& root) {
                         fs::create_directory(root + "/gf");
                         fs::copy_file(sharedLibrary(), root + "/gf/gil7_.gfl");
                         // A process id that no process has any more.
                         const auto gone = runProgram("/bin/sh", {"-c", "echo $$"});
                         const std::string pid = gone.out.substr(0, gone.out.find('\n'));
                         quon::test::writeFile(root + "/gf/gil7_.gfl.pid", pid);
                         quon::test::writeFile(root + "/gf/gil7_.gfl.part" + pid,
                                               std::string(31457280, '\x7f'));
                     }});
    // One set the run asks for is damaged on disk (the first station's
    // distance at 11 km depth): it is computed again, the others are kept,
    // and the library ends as it was before the damage.
    v.push_back(
        {.name = "library_set_damaged",
         .standIns = {{"quon_lumo_prepsyn",
                       "if mkdir \"$LUMO_MT_GFDIR/damaged\" 2>/dev/null; then\n"
                       "  at=$(sed -n \"s/^$2 //p\" \"$LUMO_MT_GFDIR/offsets\")\n"
                       "  printf '\\377\\377\\377\\377' | dd of=\"$LUMO_MT_GFDIR/gil7_.gfl\" bs=1 "
                       "seek=$at conv=notrunc 2>/dev/null\nfi\n" +
                           keepMessages}},
         .settings = ownLibrary,
         .outcome = "clean",
         .more =
             [libraryOf](const std::string& work) {
                 const std::string log = readIfThere(work + "/prepsyn.log");
                 EXPECT_NE(log.find("data checksum mismatch in the set at "), std::string::npos)
                     << log;
                 EXPECT_NE(log.find(": computing it again"), std::string::npos) << log;
                 EXPECT_EQ(log.find("refused"), std::string::npos) << log;
                 EXPECT_EQ(sameSets(libraryOf(work), sharedLibrary()), "");
             },
         .arrange =
             [](const std::string& root) {
                 fs::create_directory(root + "/gf");
                 fs::copy_file(sharedLibrary(), root + "/gf/gil7_.gfl");
                 auto lib = quon::gflib::MappedLibrary::open(sharedLibrary());
                 ASSERT_TRUE(lib) << lib.error();
                 std::string offsets;
                 for (int km = 5; km <= 400; km += 5)
                     if (const auto at = lib->view().find(11, km))
                         offsets += std::to_string(km) + " " +
                                    std::to_string(lib->view().sets()[*at].offset + 100) + "\n";
                 quon::test::writeFile(root + "/gf/offsets", offsets);
             }});
    // Two preparations add 170 and 250 km to one library at once while the
    // run goes on: both additions are kept.
    const std::string alongside =
        "if mkdir \"$LUMO_MT_GFDIR/alongside\" 2>/dev/null; then\n"
        "  for km in 170 250; do\n"
        "    mkdir -p x$km; (cd x$km && \"$REAL\" \"$1\" $km \"$3\" \"$4\" > out 2>&1; "
        "echo $? > status) &\n"
        "  done\n  wait\nfi\n";
    v.push_back({.name = "library_concurrent_additions",
                 .standIns = {{"quon_lumo_prepsyn", alongside + keepMessages}},
                 .settings = ownLibrary,
                 .outcome = "clean",
                 .more =
                     [libraryOf](const std::string& work) {
                         for (const std::string km : {"170", "250"}) {
                             EXPECT_EQ(readIfThere(work + "/x" + km + "/status"), "0\n");
                             EXPECT_NE(readIfThere(work + "/x" + km + "/out").find("saved "),
                                       std::string::npos)
                                 << readIfThere(work + "/x" + km + "/out");
                         }
                         EXPECT_EQ(sameSets(libraryOf(work), sharedLibrary()), "");
                     },
                 .arrange =
                     [](const std::string& root) {
                         libraryWithout(root + "/gf/gil7_.gfl", {170, 250});
                     }});
    // A library that cannot be written (the file size limit stops the
    // write): the reason is the system's, the computed sets serve the
    // preparation, and the library and its folder are as they were.
    v.push_back(
        {.name = "library_cannot_be_written",
         .standIns = {{"quon_lumo_prepsyn",
                       "if mkdir \"$LUMO_MT_GFDIR/limited\" 2>/dev/null; then\n"
                       "  mkdir -p x250; (cd x250 && trap '' XFSZ && ulimit -f 4096 && "
                       "\"$REAL\" \"$1\" 250 \"$3\" \"$4\" > out 2>&1; echo $? > status)\nfi\n" +
                           keepMessages}},
         .settings = ownLibrary,
         .outcome = "clean",
         .more =
             [libraryOf](const std::string& work) {
                 const std::string out = readIfThere(work + "/x250/out");
                 EXPECT_EQ(readIfThere(work + "/x250/status"), "0\n");
                 EXPECT_NE(out.find("cannot save the computed sets (cannot write " +
                                    libraryOf(work) + ".part"),
                           std::string::npos)
                     << out;
                 EXPECT_NE(out.find(": File too large): using them for this run only"),
                           std::string::npos)
                     << out;
                 EXPECT_TRUE(fs::exists(work + "/x250/gil7_250d39"));
                 EXPECT_TRUE(partsBeside(libraryOf(work)).empty());
                 EXPECT_EQ(setsIn(libraryOf(work)),
                           setsIn(sharedLibrary()) - setsIn(sharedLibrary(), 250))
                     << readIfThere(work + "/prepsyn.log");
             },
         .arrange =
             [](const std::string& root) { libraryWithout(root + "/gf/gil7_.gfl", {250}); }});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Runs, FaultInjection, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return info.param.name;
                         });

}  // namespace
