// quon_gf_build MODEL [options]
//
// Computes the Green's-function library of a model file for every depth and
// distance of a grid and writes it in one piece (a temporary file renamed
// into place). See gflib/README.md.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quon/gflib/build.hpp"
#include "quon/gflib/library.hpp"
#include "quon/gflib/write_lock.hpp"
#include "quon/number.hpp"
#include "quon/settings.hpp"
#include "quon/text.hpp"

namespace {

using namespace quon::gflib;
using quon::format;

// Printed on standard error above the reason whenever parseOptions refuses the arguments; the
// second form is the only one that needs no model file.
constexpr const char* kUsage =
    "usage: quon_gf_build MODEL [--out FILE] [--dt S] [--distances FIRST:LAST:STEP]\n"
    "                     [--depths D,D,...] [--length S] [--threads N] [--if-needed | --check]\n"
    "       quon_gf_build --describe FILE\n";

// Every real-valued option goes through this one reader, so --dt, --length, --distances and
// --depths accept the same number syntax; a refused text gives an empty optional.
std::optional<double> parseNumber(std::string_view text) {
    return quon::parseNumber<double>(text, true);
}

// Filled by parseOptions; a field no option touches keeps its default here. --distances and
// --depths each replace their own list of the grid and leave the other list as it is.
struct Options {
    std::string model;
    std::string out;
    std::string describe;
    double dt = kDefaultInterval;
    Grid grid = defaultGrid();
    double lengthS = 0;
    unsigned threads = 0;
    bool ifNeeded = false;
    bool check = false;
};

// Writes one line, prefixed with the program's name, on standard error and returns the status, so
// a caller can write `return fail(...)`. main uses 2 for bad arguments and 1 for everything else.
int fail(const std::string& why, int status = 1) {
    std::fprintf(stderr, "quon_gf_build: %s\n", why.c_str());
    return status;
}

// Keeps empty pieces: "5,,8" gives "5", "", "8", and an empty text gives one empty piece. A
// doubled or trailing separator therefore reaches the caller's number check instead of vanishing.
// The views point into `text` and live only as long as it does.
std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    for (std::size_t at = 0;;) {
        const std::size_t next = text.find(sep, at);
        // With npos as the length, substr takes the rest of the text.
        parts.push_back(text.substr(at, next == std::string_view::npos ? next : next - at));
        if (next == std::string_view::npos) return parts;
        at = next + 1;
    }
}

// The reason the options are unusable; empty when they are fine.
std::string parseOptions(int argc, char** argv, Options& o) {
    // Views into argv, which outlives main, so storing them in Options as strings copies nothing
    // that dangles.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--if-needed") {
            o.ifNeeded = true;
            continue;
        }
        if (a == "--check") {
            o.check = true;
            continue;
        }
        // A bare argument in any position is the model; "-x" with one dash counts as a model name
        // too.
        if (!a.starts_with("--")) {
            if (!o.model.empty()) return "more than one model file";
            o.model = a;
            continue;
        }
        // Every remaining option consumes the next argument as its value, even when that argument
        // itself begins with "--".
        if (i + 1 == args.size()) return std::string(a) + " needs a value";
        const std::string_view v = args[++i];
        if (a == "--describe") {
            o.describe = v;
        } else if (a == "--out") {
            o.out = v;
        } else if (a == "--dt") {
            auto dt = parseNumber(v);
            // The range test is negated as a whole so that a NaN, for which every comparison is
            // false, is refused as well.
            if (!dt || !(*dt >= 0.001 && *dt <= 1.0)) return "--dt must be 0.001 to 1 s";
            o.dt = *dt;
        } else if (a == "--length") {
            auto len = parseNumber(v);
            if (!len || !(*len > 0 && *len <= 4000)) return "--length must be 0 to 4000 s";
            o.lengthS = *len;
        } else if (a == "--threads") {
            auto n = quon::parseNumber<long>(v);
            if (!n || *n < 1 || *n > 1024) return "--threads must be 1 to 1024";
            o.threads = static_cast<unsigned>(*n);
        } else if (a == "--distances") {
            const auto p = split(v, ':');
            std::optional<double> first, last, step;
            if (p.size() == 3)
                first = parseNumber(p[0]), last = parseNumber(p[1]), step = parseNumber(p[2]);
            // The last clause caps the grid near 10001 distances; for example, 10:400:5 gives 79.
            if (!first || !last || !step || !(*first > 0) || !(*last >= *first) || !(*step > 0) ||
                *last > 2000 || (*last - *first) / *step > 10000)
                return "--distances must be FIRST:LAST:STEP, 0 < FIRST <= LAST <= 2000 km";
            o.grid.distancesKm.clear();
            // Example: 10:12:0.5 gives 10, 10.5, 11, 11.5 and 12; at k = 5, 12.5 exceeds 12 + 1e-9
            // and the loop stops. The 1e-9 slack keeps LAST when k * step lands a hair above it.
            for (long k = 0;; ++k) {
                const double d = *first + static_cast<double>(k) * *step;
                if (d > *last + 1e-9) break;
                // Rounding to 1e-6 km removes the floating-point noise of first + k * step before
                // the value enters the grid.
                o.grid.distancesKm.push_back(std::round(d * 1e6) / 1e6);
            }
        } else if (a == "--depths") {
            // A repeated --depths starts the list afresh, so only the last one counts.
            o.grid.depthsKm.clear();
            for (auto piece : split(v, ',')) {
                auto d = parseNumber(piece);
                if (!d || !(*d > 0 && *d < 700)) return "--depths must be a list like 5,8,11 (km)";
                o.grid.depthsKm.push_back(*d);
            }
        } else {
            return "unknown option " + std::string(a);
        }
    }
    // Only the listed options are refused alongside --describe; --dt, --depths and the like are
    // parsed but unused in that mode.
    if (!o.describe.empty()) {
        if (!o.model.empty() || o.ifNeeded || o.check || !o.out.empty())
            return "--describe FILE takes no other argument";
        return "";
    }
    if (o.model.empty()) return "no model file";
    if (o.ifNeeded && o.check) return "--if-needed and --check exclude each other";
    return "";
}

// True when `path` holds every set of the grid, intact, for `model` at dt.
std::string upToDate(const std::string& path, const ModelFile& model, const Options& o,
                     std::uint32_t npts) {
    // The checks run from cheap to costly: opening, model differences, interval and length, every
    // grid point, and finally readAll over every set. The first failure's text becomes the reason
    // to rebuild.
    auto lib = MappedLibrary::open(path);
    if (!lib) return lib.error();
    const LibraryView& v = lib->view();
    if (std::string why = differences(v, model); !why.empty()) return why;
    // A library holding more samples than needed still passes; the interval must match within
    // 1e-12 s.
    if (std::abs(v.dt() - o.dt) > 1e-12 || v.npts() < npts)
        return format("sampled at %g s with %u samples", v.dt(), v.npts());
    for (double depth : o.grid.depthsKm)
        for (double d : o.grid.distancesKm)
            if (!v.find(depth, d)) return format("lacks %g km at depth %g km", d, depth);
    auto all = v.readAll();
    return all ? "" : all.error();
}

// Everything the header of a library says, and what its index holds.
int describe(const std::string& path) {
    auto lib = MappedLibrary::open(path);
    if (!lib) return fail(lib.error());
    const LibraryView& v = lib->view();
    std::printf("library %s\n", path.c_str());
    std::printf("format version: %u\n", v.version());
    std::printf("file size: %llu bytes\n", static_cast<unsigned long long>(v.fileBytes()));
    std::printf("trace sets: %zu\n", v.sets().size());
    std::printf("traces a set: %u\n", v.traceCount());
    std::printf("samples a trace: %u\n", v.npts());
    std::printf("sample interval: %g s\n", v.dt());
    std::printf("source duration: %g s\n", v.sourceDuration());
    std::printf("model checksum: %016llx\n", static_cast<unsigned long long>(v.modelChecksum()));
    // A value containing newlines is printed as an indented block. "a\nb" prints "key:", then "  |
    // a" and "  | b". A trailing newline adds no empty line, because `at` then reaches the value's
    // size.
    for (const auto& [key, value] : v.entries()) {
        if (value.find('\n') == std::string::npos) {
            std::printf("%s: %s\n", key.c_str(), value.c_str());
            continue;
        }
        std::printf("%s:\n", key.c_str());
        std::size_t at = 0;
        while (at < value.size()) {
            const std::size_t nl = value.find('\n', at);
            const std::size_t end = nl == std::string::npos ? value.size() : nl;
            std::printf("  | %.*s\n", static_cast<int>(end - at), value.data() + at);
            at = end + 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Bad arguments exit with status 2 after the usage text, before any file is touched.
    if (const std::string why = parseOptions(argc, argv, o); !why.empty()) {
        std::fputs(kUsage, stderr);
        return fail(why, 2);
    }
    // --describe needs no model, so it returns before the model is loaded.
    if (!o.describe.empty()) return describe(o.describe);
    auto model = loadModelFile(o.model);
    if (!model) return fail(model.error());
    // Without --out, the path comes from the model's path and the GfDir setting of the process
    // environment.
    if (o.out.empty())
        o.out = libraryPathFor(o.model, quon::settings::text(quon::settings::Environment::process(),
                                                             quon::settings::Id::GfDir));
    // At least as long as the default grid needs, so that the preparation can
    // add any distance up to 400 km to a library built for fewer.
    auto distances = defaultGrid().distancesKm;
    distances.insert(distances.end(), o.grid.distancesKm.begin(), o.grid.distancesKm.end());
    const std::uint32_t npts = samplesFor(distances, o.dt, o.lengthS);

    // --check rebuilds nothing. It compares the library with the model and reads every set, but
    // unlike upToDate it does not compare the interval, the length or the grid.
    if (o.check) {
        auto lib = MappedLibrary::open(o.out);
        if (!lib) return fail(lib.error());
        const LibraryView& v = lib->view();
        if (std::string why = differences(v, *model); !why.empty()) return fail(o.out + ": " + why);
        if (auto all = v.readAll(); !all) return fail(o.out + ": " + all.error());
        std::printf("%s: intact, model %s, %zu trace sets, dt %g s, %u samples, %llu bytes\n",
                    o.out.c_str(), v.modelName().c_str(), v.sets().size(), v.dt(), v.npts(),
                    static_cast<unsigned long long>(v.fileBytes()));
        return 0;
    }
    // When any check fails, the reason is printed and control falls through to a full rebuild.
    if (o.ifNeeded) {
        const std::string why = upToDate(o.out, *model, o, npts);
        if (why.empty()) {
            std::printf("%s is up to date\n", o.out.c_str());
            return 0;
        }
        std::printf("rebuilding %s: %s\n", o.out.c_str(), why.c_str());
    }

    std::printf("model %s (%zu layers), %zu depths x %zu distances, dt %g s, %u samples\n",
                o.model.c_str(), model->model.layers.size(), o.grid.depthsKm.size(),
                o.grid.distancesKm.size(), o.dt, npts);
    // Flushed so that the summary appears before the long computation, even when standard output
    // is a pipe or file.
    std::fflush(stdout);
    BuildOptions build;
    build.dt = o.dt;
    build.npts = npts;
    build.threads = o.threads;
    auto sets = computeSets(model->model, o.grid, build);
    if (!sets) return fail(sets.error());
    Contents contents = emptyContents(*model, o.dt, npts);
    contents.sets = std::move(sets).value();
    // Counted here because `contents` is moved into writeLibrary below.
    const std::size_t count = contents.sets.size();
    // Written under the folder's lock, so that a preparation adding sets at
    // the same time finds either the old library or this one.
    auto lock = WriteLock::take(o.out);
    // When the lock is refused, nothing has been written and the existing library stays as it was.
    if (!lock) return fail("cannot write " + o.out + ": " + lock.error());
    for (const std::string& part : lock->removed())
        std::printf("removed %s, left by a writer that was stopped\n", part.c_str());
    // The lock is held until `lock` leaves scope when main returns, so the whole write happens
    // under it.
    auto written = writeLibrary(o.out, std::move(contents));
    if (!written) return fail(written.error());
    std::printf("wrote %s: %zu trace sets, %llu bytes, model checksum %016llx\n", o.out.c_str(),
                count, static_cast<unsigned long long>(*written),
                static_cast<unsigned long long>(model->checksum));
    return 0;
}
