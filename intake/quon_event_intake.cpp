// quon_event_intake: takes earthquakes from QuakeML into the scheduler's
// event files.
//
//   quon_event_intake FILE...          QuakeML documents
//   quon_event_intake --drop DIR       every document an agency dropped into DIR
//   quon_event_intake --fdsn [URL]     the recent events of an FDSN event service
//
// For each event taken it writes the event line into <data directory>/GUIDE/NNNN
// (the layout the message scanner writes, with the origin's seconds) and its
// source record into <data directory>/intake/NNNN.json, and prints one line per
// event on standard output. A document that cannot be read is named on
// standard error with a one-line reason. Exit status: 0, or 1 when a
// document, an event or the service could not be read (the others are taken
// all the same), 2 on a usage or settings error.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "quon/fetch/quakeml.hpp"
#include "quon/fetch/sources.hpp"
#include "quon/intake/intake.hpp"
#include "quon/outfile.hpp"
#include "quon/read_file.hpp"

namespace fs = std::filesystem;
using namespace quon;

namespace {

constexpr const char* kUsage = "usage: quon_event_intake FILE... | --drop DIR | --fdsn [URL]\n";
// A document dropped less than this long ago may still be being written.
constexpr auto kSettle = std::chrono::seconds(2);

void say(const std::string& line) {
    std::fprintf(stderr, "quon_event_intake: %s\n", line.c_str());
}

// Holds the intake's lock for the whole pass, so two passes (a timer's and
// an operator's) never hand out one identifier twice.
class PassLock {
  public:
    explicit PassLock(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            why_ = "cannot open " + path + ": " + std::strerror(errno);
            return;
        }
        int rc;
        do rc = ::flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) why_ = "cannot lock " + path + ": " + std::strerror(errno);
    }
    ~PassLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    PassLock(const PassLock&) = delete;
    PassLock& operator=(const PassLock&) = delete;
    const std::string& error() const { return why_; }

  private:
    int fd_ = -1;
    std::string why_;
};

struct Pass {
    intake::Settings settings;
    intake::State state;
    bool troubled = false;  // a document, an event or the service could not be read

    // One document: false when it could not be read at all (the reason said).
    // A write failure ends the whole pass (status 1 from `fatal`).
    bool document(const std::string& text, const std::string& source, std::string& why,
                  bool& fatal) {
        auto catalogue = fetch::readQuakeml(text);
        if (!catalogue) {
            why = catalogue.error();
            say(source + ": " + why);
            troubled = true;
            return false;
        }
        for (const std::string& p : catalogue->problems) {
            say(source + ": " + p);
            troubled = true;
        }
        auto handled = intake::take(catalogue->events, settings, source, state);
        if (!handled) {
            say(handled.error());
            fatal = true;
            return false;
        }
        for (std::size_t i = 0; i < handled->size(); ++i)
            std::printf("%s\n", intake::describe((*handled)[i], catalogue->events[i]).c_str());
        std::fflush(stdout);
        return true;
    }
};

// Moves a handled document out of the drop directory, never over another.
std::string moveInto(const fs::path& file, const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot make " + dir.string() + ": " + ec.message();
    fs::path target = dir / file.filename();
    for (int n = 1; fs::exists(target, ec); ++n)
        target = dir / (file.filename().string() + "." + std::to_string(n));
    fs::rename(file, target, ec);
    if (ec) return "cannot move " + file.string() + " to " + dir.string() + ": " + ec.message();
    return "";
}

int dropDirectory(Pass& pass, const fs::path& dir) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Hidden names and the usual temporary suffixes are documents still
        // being written; so is one changed a moment ago.
        if (name.starts_with(".") || name.ends_with(".part") || name.ends_with(".tmp")) continue;
        if (!entry.is_regular_file(ec)) continue;
        const auto age = fs::file_time_type::clock::now() - entry.last_write_time(ec);
        if (ec || age < kSettle) continue;
        files.push_back(entry.path());
    }
    if (ec) {
        say("cannot read " + dir.string() + ": " + ec.message());
        return 1;
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        auto text = readWholeFile(f.string());
        if (!text) {
            say("cannot read " + f.string());
            pass.troubled = true;
            continue;
        }
        std::string why;
        bool fatal = false;
        const bool read = pass.document(*text, f.string(), why, fatal);
        if (fatal) return 1;
        if (read) {
            if (auto e = moveInto(f, dir / "done"); !e.empty()) say(e);
            continue;
        }
        // Kept with its reason beside it, for the operator to look at.
        const fs::path rejected = dir / "rejected";
        if (auto e = moveInto(f, rejected); !e.empty()) {
            say(e);
            continue;
        }
        outfile::Replacement reason((rejected / (f.filename().string() + ".why")).string());
        if (reason.ok()) {
            std::fprintf(reason.stream(), "%s\n", why.c_str());
            reason.commit();
        }
    }
    return pass.troubled ? 1 : 0;
}

int eventService(Pass& pass, const std::string& base) {
    fetch::WebService service;
    service.base = base;
    service.timeoutSeconds = pass.settings.timeoutSeconds;
    service.retries = pass.settings.retries;
    const intake::Thresholds& t = pass.settings.thresholds;
    fetch::EventQuery q;
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    q.start = now - fetch::microsFromSeconds(pass.settings.lookbackHours * 3600.0);
    q.minMagnitude = t.minMagnitude;
    q.minDepthKm = t.minDepthKm;
    q.maxDepthKm = t.maxDepthKm;
    // The service is asked for the box when it does not cross the
    // antimeridian; the polygon is checked here.
    if (t.box && t.box->west <= t.box->east) {
        q.minLatitude = t.box->south;
        q.maxLatitude = t.box->north;
        q.minLongitude = t.box->west;
        q.maxLongitude = t.box->east;
    }
    const std::string url = fetch::eventQueryUrl(service, q);
    auto answer = fetch::fetchEvents(service, url);
    if (!answer) {
        say(answer.error());
        return 1;
    }
    if (answer->empty()) return 0;  // no events
    std::string why;
    bool fatal = false;
    pass.document(*answer, url, why, fatal);
    return pass.troubled || fatal ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto settings = intake::readSettings(settings::Environment::process());
    if (!settings) {
        say(settings.error());
        return 2;
    }
    Pass pass;
    pass.settings = std::move(*settings);

    std::error_code ec;
    fs::create_directories(fs::path(pass.settings.stateFile).parent_path(), ec);
    PassLock lock(pass.settings.stateFile + ".lock");
    if (!lock.error().empty()) {
        say(lock.error());
        return 1;
    }
    if (auto text = readWholeFile(pass.settings.stateFile)) {
        auto state = intake::readState(*text);
        if (!state) {
            say(pass.settings.stateFile + ": " + state.error() +
                "; nothing taken (move it aside to start afresh: every event then runs again)");
            return 1;
        }
        pass.state = std::move(*state);
    } else if (fs::exists(pass.settings.stateFile, ec)) {
        say("cannot read " + pass.settings.stateFile);
        return 1;
    }

    if (args[0] == "--drop") {
        if (args.size() != 2) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        if (!fs::is_directory(args[1], ec)) {
            say(args[1] + " is not a directory");
            return 2;
        }
        return dropDirectory(pass, args[1]);
    }
    if (args[0] == "--fdsn") {
        if (args.size() > 2) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        const std::string base = args.size() == 2 ? args[1] : pass.settings.eventService;
        if (base.empty()) {
            say("no event service: give its address or set " +
                std::string(quon::settings::name(quon::settings::Id::EventService)));
            return 2;
        }
        return eventService(pass, base);
    }
    for (const std::string& file : args) {
        if (file.starts_with("-")) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        auto text = readWholeFile(file);
        if (!text) {
            say("cannot read " + file);
            pass.troubled = true;
            continue;
        }
        std::string why;
        bool fatal = false;
        pass.document(*text, file, why, fatal);
        if (fatal) return 1;
    }
    return pass.troubled ? 1 : 0;
}
