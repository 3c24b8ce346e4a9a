// quon_products: the products of a run, made in its working directory once
// the scheduler has chosen the best depth: event.xml (QuakeML), event.json,
// index.html and, when the plot switch is nonzero, the best depth's result page
// (PNG and PDF, drawn by mt_page from the inversion's description). Then the
// post-run hook, when one is set. Prints the paths of the three products;
// every failure is one line "quon_products: <reason>" on standard error and
// status 1. The hook's failure is logged and leaves the status alone.
//
//   quon_products [WORKDIR]
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "quon/outfile.hpp"
#include "quon/products.hpp"
#include "quon/settings.hpp"

namespace {

namespace fs = std::filesystem;
namespace qp = quon::products;
namespace qs = quon::settings;

// The page program gets this long for one page.
constexpr double kPageSeconds = 120.0;
// The post-run hook's time when its setting is unset.
constexpr int kHookSeconds = 60;

int fail(const std::string& message) {
    std::fprintf(stderr, "quon_products: %s\n", message.c_str());
    return 1;
}

bool writeFile(const std::string& path, const std::string& text) {
    quon::outfile::Replacement out(path);
    return out.ok() && std::fwrite(text.data(), 1, text.size(), out.stream()) == text.size() &&
           out.commit();
}

// The program's settings, read once at start.
struct ProductSettings {
    std::string authority;
    bool plot = false;
    std::string hook;  // empty: none
    int hookSeconds = kHookSeconds;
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
    s.hook = qs::text(env, qs::Id::Postrun).value_or("");
    if (const auto t = qs::whole(env, qs::Id::PostrunTimeout); t && *t)
        s.hookSeconds = static_cast<int>(**t);
    else if (!t)
        fail(t.error() + "; " + std::to_string(kHookSeconds) + " taken");
    return s;
}

// The directory this program was started from, where mt_page is built too.
std::string ownDirectory() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

// Draws the best depth's page as PNG and PDF at once, one mt_page each.
std::optional<std::string> drawPage(const std::string& dir, const qp::Products& p) {
    const std::string desc = "mt_page_d" + std::to_string(p.depths.at(p.best).depth) + ".txt";
    const std::string mtPage = ownDirectory() + "/mt_page";
    std::vector<std::string> png = {mtPage, "page", desc, p.pagePng}, pdf = png;
    pdf[3] = p.pagePdf;
    for (const auto& line : qp::resultPageLines(p)) {
        png.push_back(line);
        pdf.push_back(line);
    }
    // The plotting module's amplitude lines are diagnostics of a clean run,
    // kept in msgs.page rather than on this program's error stream; the
    // PDF's would repeat the PNG's.
    auto pngChild = qp::start(png, dir, dir + "/msgs.page");
    if (!pngChild) return pngChild.error();
    auto pdfChild = qp::start(pdf, dir, "/dev/null");
    const qp::Ended pngEnd = qp::wait(*pngChild, kPageSeconds);
    if (!pdfChild) return pdfChild.error();
    const qp::Ended pdfEnd = qp::wait(*pdfChild, kPageSeconds);
    for (const auto& [name, end] : {std::pair{p.pagePng, pngEnd}, std::pair{p.pagePdf, pdfEnd}})
        if (end.status != 0)
            return "cannot draw the result page " + name +
                   (end.timedOut ? " (timed out)"
                                 : " (mt_page status " + std::to_string(end.status) +
                                       "; its messages in msgs.page)");
    return std::nullopt;
}

// Starts the post-run hook with the working directory and the products'
// paths; its output and how it ended go to msgs.postrun.
void runHook(const std::string& program, const std::vector<std::string>& paths,
             const std::string& dir, int seconds) {
    const std::string log = dir + "/msgs.postrun";
    std::vector<std::string> argv = {program, dir};
    argv.insert(argv.end(), paths.begin(), paths.end());
    std::string outcome;
    if (auto child = qp::start(argv, dir, log)) {
        const qp::Ended end = qp::wait(*child, seconds);
        if (end.timedOut)
            outcome =
                "post-run hook " + program + " killed after " + std::to_string(seconds) + " s";
        else if (end.status != 0)
            outcome =
                "post-run hook " + program + " ended with status " + std::to_string(end.status);
    } else {
        outcome = "post-run hook: " + child.error();
    }
    if (std::FILE* f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, "quon_products: %s\n",
                     outcome.empty() ? "post-run hook ended with status 0" : outcome.c_str());
        std::fclose(f);
    }
    if (!outcome.empty()) fail(outcome);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) return fail("usage: quon_products [WORKDIR]");
    std::error_code ec;
    std::string dir = fs::absolute(argc == 2 ? argv[1] : ".", ec).lexically_normal().string();
    if (ec) return fail("cannot resolve the working directory");
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();

    const auto settings = readProductSettings(qs::Environment::process());
    if (!settings) return fail(settings.error());

    auto products = qp::gather(dir, settings->authority);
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
        if (!writeFile(path, text)) return fail("cannot write " + path);
        made.push_back(path);
        std::printf("%s\n", path.c_str());
    }
    if (std::fflush(stdout) != 0) return 1;
    if (settings->plot) {
        if (auto error = drawPage(dir, *products)) return fail(*error);
        made.push_back(dir + "/" + products->pagePng);
        made.push_back(dir + "/" + products->pagePdf);
    }

    if (!settings->hook.empty()) runHook(settings->hook, made, dir, settings->hookSeconds);
    return 0;
}
