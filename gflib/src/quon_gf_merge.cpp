// quon_gf_merge OUT PART...
//
// Joins libraries of one model built in parts (one array task per depth on a
// cluster, say) into the library a single build of all their sets writes,
// byte for byte. Every part must describe the same library but for its grid:
// the same model, engine, source pulse and duration, units, traces, span
// rule, interval and set layout. A set (depth and distance) held by two parts
// is refused rather than chosen, and every set's checksum is checked on the
// way. OUT appears only when whole. Exit status 0, 1 on a failure (one line
// on standard error), 2 on bad arguments.
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "quon/gflib/build.hpp"
#include "quon/gflib/library.hpp"
#include "quon/text.hpp"

namespace {

using namespace quon::gflib;

int fail(const std::string& why) {
    std::fprintf(stderr, "quon_gf_merge: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: quon_gf_merge OUT PART...\n", stderr);
        return 2;
    }
    const std::string out = argv[1];
    std::vector<MappedLibrary> parts;
    for (int i = 2; i < argc; ++i) {
        auto part = MappedLibrary::open(argv[i]);
        if (!part) return fail(part.error());
        if (!parts.empty())
            if (std::string why = partDifferences(part->view(), parts.front().view(), argv[2]);
                !why.empty())
                return fail(std::string(argv[i]) + " is not a part of the library of " + argv[2] +
                            ": " + why);
        parts.push_back(std::move(*part));
    }

    Contents whole;
    std::set<std::pair<double, double>> seen;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        const std::string name = argv[p + 2];
        auto contents = parts[p].view().readAll();
        if (!contents) return fail(name + ": " + contents.error());
        if (p == 0) {
            whole = std::move(*contents);
            for (const TraceSet& s : whole.sets) seen.emplace(s.depthKm, s.distanceKm);
            continue;
        }
        for (TraceSet& s : contents->sets) {
            if (!seen.emplace(s.depthKm, s.distanceKm).second)
                return fail(quon::format("%s holds the set at depth %g km, distance %g km again",
                                         name.c_str(), s.depthKm, s.distanceKm));
            whole.sets.push_back(std::move(s));
        }
    }
    const std::size_t count = whole.sets.size();
    auto bytes = writeLibrary(out, std::move(whole));
    if (!bytes) return fail(bytes.error());
    std::printf("wrote %s: %zu trace sets from %zu parts, %llu bytes\n", out.c_str(), count,
                parts.size(), static_cast<unsigned long long>(*bytes));
    return 0;
}
