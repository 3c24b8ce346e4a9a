// quon_products: the products of a run, made in its working directory once
// the scheduler has chosen the best depth: event.xml (QuakeML), event.json,
// index.html and, when the plot switch is nonzero, the best depth's result page
// (PNG and PDF, drawn in this process by mt_page's code from the inversion's
// description). Then the
// post-run hook, when one is set. Prints the paths of the three products;
// every failure is one line "quon_products: <reason>" on standard error and
// status 1. The hook's failure is logged and leaves the status alone.
//
//   quon_products [WORKDIR]
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mt_page.hpp"
#include "quon/dir_lock.hpp"
#include "quon/outfile.hpp"
#include "quon/products.hpp"
#include "quon/settings.hpp"

namespace {

namespace fs = std::filesystem;
namespace qp = quon::products;
namespace qs = quon::settings;

int fail(const std::string& message) {
    std::fprintf(stderr, "quon_products: %s\n", message.c_str());
    return 1;
}

// Sends a standard stream, while alive, to the end of the file `path`.
class Redirect {
  public:
    Redirect(int fd, const std::string& path) : fd_(fd), saved_(::dup(fd)) {
        std::fflush(nullptr);
        const int to = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (saved_ >= 0 && to >= 0) ::dup2(to, fd_);
        if (to >= 0) ::close(to);
    }
    ~Redirect() {
        std::fflush(nullptr);
        if (saved_ >= 0) {
            ::dup2(saved_, fd_);
            ::close(saved_);
        }
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

  private:
    int fd_;
    int saved_;
};

// A whole-number setting of the hook; a value the table refuses is said and
// its default taken.
long hookSetting(const qs::Environment& env, qs::Id id) {
    const long fallback = qs::whole(qs::Environment::of({}), id).value().value_or(0);
    const auto v = qs::whole(env, id);
    if (v) return v->value_or(fallback);
    fail(v.error() + "; " + std::to_string(fallback) + " taken");
    return fallback;
}

// The program's settings, read once at start.
struct ProductSettings {
    std::string authority;
    bool plot = false;
    std::string hook;                     // empty: none
    long hookSeconds = 0;                 // the table's default when unset
    long hookOutputMax = 0;               // likewise
    std::optional<double> originSeconds;  // the site's override of the event line's
};

quon::Result<ProductSettings> readProductSettings(const qs::Environment& env) {
    using R = quon::Result<ProductSettings>;
    ProductSettings s;
    s.authority = qs::text(env, qs::Id::ProductAuthority).value_or(qp::kDefaultAuthority);
    if (!qp::isAuthority(s.authority))
        return R::failure(std::string(qs::name(qs::Id::ProductAuthority)) + " '" + s.authority +
                          "' is not an authority: 3 or more letters, digits, '_', '-', '.', '*', "
                          "'(', ')', '~' or \"'\", beginning with a letter, digit or '_'");
    // The switch is a whole number, read as the scheduler reads it.
    int plot = 0;
    qs::asSetInt(env, qs::Id::Plot, plot);
    s.plot = plot != 0;
    const auto originSeconds = qs::number(env, qs::Id::OriginSeconds);
    if (!originSeconds) return R::failure(originSeconds.error());
    s.originSeconds = *originSeconds;
    s.hook = qs::text(env, qs::Id::Postrun).value_or("");
    s.hookSeconds = hookSetting(env, qs::Id::PostrunTimeout);
    s.hookOutputMax = hookSetting(env, qs::Id::PostrunOutputMax);
    return s;
}

// Draws the best depth's page as PNG and PDF, in this process, through the
// page program's own drawing code. The amplitude lines the drawing writes
// on standard error are kept once: the PDF's drawing would repeat them.
std::optional<std::string> drawPage(const std::string& dir, const qp::Products& p) {
    const std::string desc =
        dir + "/mt_page_d" + std::to_string(p.depths.at(p.best).depth) + ".txt";
    const std::vector<std::string> lines = qp::resultPageLines(p);
    // The plotting module's amplitude lines are diagnostics of a clean run,
    // kept in msgs.page rather than on this program's error stream; the
    // PDF's would repeat the PNG's and go to a scratch file, read only for
    // the drawing's own reason when it fails.
    const std::string scratch = dir + "/msgs.page.pdf.tmp";
    for (const auto& [name, log] :
         {std::pair{p.pagePng, dir + "/msgs.page"}, std::pair{p.pagePdf, scratch}}) {
        int drawn = 0;
        {
            const Redirect quiet(STDERR_FILENO, log);
            drawn = quon::page::drawResultPageFile(desc, dir + "/" + name, lines);
        }
        std::string reason;
        if (drawn != 0) {
            std::ifstream said(log);
            for (std::string line; std::getline(said, line);)
                if (line.starts_with("mt_page: ")) reason = line.substr(9);
        }
        std::error_code ec;
        fs::remove(scratch, ec);
        if (drawn != 0)
            return "cannot draw the result page " + name + (reason.empty() ? "" : ": " + reason);
    }
    return std::nullopt;
}

// Starts the post-run hook with the working directory and the products'
// paths; its output (cut at its output setting's bytes) and how it
// ended go to msgs.postrun. What the hook leaves running is stopped when it
// ends.
void runHook(const std::string& program, const std::vector<std::string>& paths,
             const std::string& dir, long seconds, long limit) {
    const std::string log = dir + "/msgs.postrun";
    std::vector<std::string> argv = {program, dir};
    argv.insert(argv.end(), paths.begin(), paths.end());
    std::fflush(stdout);
    const quon::process::Outcome end = quon::process::run(qp::childCommand(
        argv, dir, log, static_cast<double>(seconds), static_cast<std::size_t>(limit)));
    using State = quon::process::Outcome::State;
    std::vector<std::string> said;
    if (end.state == State::NotStarted)
        said.push_back("post-run hook: " + (end.outputProblem
                                                ? end.reason
                                                : "cannot start " + program + ": " + end.reason));
    else if (end.state == State::TimedOut)
        said.push_back("post-run hook " + program + " killed after " + std::to_string(seconds) +
                       " s");
    else if (!end.succeeded())
        said.push_back("post-run hook " + program + " ended with " +
                       (end.state == State::Signalled
                            ? "signal " + std::to_string(end.signal)
                            : "status " + std::to_string(end.exitStatus)));
    if (end.groupLeftovers && end.state != State::TimedOut)
        said.push_back("post-run hook " + program + " left processes running; they were stopped");
    if (end.outputDropped > 0)
        said.push_back("post-run hook output cut after " + std::to_string(limit) + " bytes (" +
                       std::to_string(end.outputDropped) + " more dropped)");
    if (std::FILE* f = std::fopen(log.c_str(), "a")) {
        if (said.empty()) std::fprintf(f, "quon_products: post-run hook ended with status 0\n");
        for (const auto& line : said) std::fprintf(f, "quon_products: %s\n", line.c_str());
        std::fclose(f);
    }
    for (const auto& line : said) fail(line);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) return fail("usage: quon_products [WORKDIR]");
    std::error_code ec;
    std::string dir = fs::absolute(argc == 2 ? argv[1] : ".", ec).lexically_normal().string();
    if (ec) return fail("cannot resolve the working directory");
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    // A run still at work in the directory would change what the products
    // are made from.
    const quon::DirectoryLock lock(dir);
    if (lock.state() == quon::DirectoryLock::State::Busy)
        return fail("a run is still at work in " + dir + "; the products are not made");

    const auto settings = readProductSettings(qs::Environment::process());
    if (!settings) return fail(settings.error());

    auto products = qp::gather(dir, settings->authority, settings->originSeconds);
    if (!products) return fail(products.error());
    auto xml = qp::quakeml(*products);
    if (!xml) return fail(xml.error());

    const std::pair<const char*, std::string> files[] = {
        {"event.xml", *xml},
        {"event.json", qp::eventJson(*products)},
        {"index.html", qp::eventPage(*products)},
    };
    std::vector<std::string> made;
    for (const auto& [name, text] : files) {
        const std::string path = dir + "/" + name;
        if (const std::string why = quon::outfile::replaceWhole(path, text); !why.empty())
            return fail(why);
        made.push_back(path);
        std::printf("%s\n", path.c_str());
    }
    if (std::fflush(stdout) != 0) return 1;
    if (settings->plot) {
        if (auto error = drawPage(dir, *products)) return fail(*error);
        made.push_back(dir + "/" + products->pagePng);
        made.push_back(dir + "/" + products->pagePdf);
    }

    if (!settings->hook.empty())
        runHook(settings->hook, made, dir, settings->hookSeconds, settings->hookOutputMax);
    return 0;
}
