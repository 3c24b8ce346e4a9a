/*
 * Sorts the working directory's regular files by name into an earlier run's results and its
 * intermediates, and moves both into a new earlier-run.N directory only when at least one result
 * is present. moveEarlierRunAside scans the directory once, sorts the names it collects, then for
 * each one tries a rename into the new directory and falls back to removing it. The first file
 * that can be neither moved nor removed stops the pass with an error, and files already handled
 * stay where they went.
 */
#include "aside.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "account.hpp"
#include "results.hpp"

namespace quon::sched {
namespace {

bool startsWith(const std::string& s, std::string_view prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}
// The size test comes first because s.size() - suffix.size() would wrap around for a name shorter
// than the suffix.
bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

bool isEarlierResult(const std::string& name) {
    // The products run-event makes from the summary belong to the run too.
    static const char* const kNames[] = {kResultFile,         kPagerFile,      kSummaryRecord,
                                         "mt_inv.in",         kRunAccountFile, "event.xml",
                                         "event.json",        "index.html",    "msgs.products",
                                         "msgs.products.err", "msgs.postrun"};
    for (const char* n : kNames)
        if (name == n) return true;
    // Any name starting with plot_d counts, e.g. plot_d11, the name inversionCommand gives the
    // inversion output for depth 11.
    if (startsWith(name, "plot_d")) return true;
    if (startsWith(name, "mt_page_d") &&
        (endsWith(name, ".png") || endsWith(name, ".pdf") || endsWith(name, ".txt")))
        return true;
    if (startsWith(name, "mt_qc_d") && endsWith(name, ".txt")) return true;
    return false;
}

bool isEarlierIntermediate(const std::string& name, const std::string& stamp) {
    if (name == "msgs.getdata" || name == "msgs.prepdata" || name == "msgs.prepsyn") return true;
    // An empty stamp skips this test, since the prefix "." would otherwise take every dot-file.
    if (!stamp.empty() && startsWith(name, stamp + ".")) return true;
    if (endsWith(name, ".zp")) return true;
    if ((endsWith(name, ".data") || endsWith(name, ".snr")) && name.find("_f") != std::string::npos)
        return true;
    // Green's functions: model prefix, distance, "d", depth.
    for (std::string_view prefix : {"gil7_", "sc"}) {
        if (!startsWith(name, prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        const auto d = rest.find('d');
        auto digits = [](std::string_view s) {
            return !s.empty() &&
                   std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        if (d != std::string::npos && digits(std::string_view(rest).substr(0, d)) &&
            digits(std::string_view(rest).substr(d + 1)))
            return true;
    }
    return false;
}

AsideResult moveEarlierRunAside(const std::string& stamp) {
    namespace fs = std::filesystem;
    AsideResult result;
    std::vector<std::string> names;
    bool earlierRun = false;
    std::error_code ec;
    // With an error code, a directory that cannot be opened yields no entries and leaves ec set
    // for the check after the loop.
    for (const auto& entry : fs::directory_iterator(".", ec)) {
        const std::string name = entry.path().filename().string();
        struct stat st {};
        // lstat does not follow links, so a symbolic link or a directory bearing a matching name
        // is left in place.
        if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (isEarlierResult(name)) {
            earlierRun = true;
            names.push_back(name);
        } else if (isEarlierIntermediate(name, stamp)) {
            names.push_back(name);
        }
    }
    if (ec) {
        result.error = "cannot read the working directory: " + ec.message();
        return result;
    }
    // Intermediates alone never trigger a move, and moved stays empty.
    if (!earlierRun) return result;
    std::sort(names.begin(), names.end());

    MovedAside moved;
    // Numbers already taken fail with EEXIST and the next one is tried. Any other mkdir error, or
    // all 9999 names taken, leaves no directory, and every file is then removed instead.
    for (int n = 1; n < 10000; ++n) {
        const std::string dir = "earlier-run." + std::to_string(n);
        if (::mkdir(dir.c_str(), 0777) == 0) {
            moved.directory = dir;
            break;
        }
        if (errno != EEXIST) break;  // no directory can be made here: remove instead
    }
    for (const auto& name : names) {
        // A removed file is still added to moved.files, so the list names removed files as well as
        // moved ones.
        if (!moved.directory.empty() &&
            std::rename(name.c_str(), (moved.directory + "/" + name).c_str()) == 0) {
            moved.files.push_back(name);
            continue;
        }
        // On this error, moved stays unset even though some files may already have gone.
        if (std::remove(name.c_str()) != 0) {
            result.error = "cannot move aside or remove " + name + ": " + std::strerror(errno);
            return result;
        }
        moved.files.push_back(name);
    }
    result.moved = std::move(moved);
    return result;
}

}  // namespace quon::sched
