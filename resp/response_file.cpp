#include "response_file.hpp"

#include <cstdio>
#include <cstring>

#include "quon/text.hpp"

namespace quon::resp {
namespace {

// The response file is read in line pieces of at most 119 characters.
constexpr std::size_t kLinePiece = 119;

// Reads `count` pairs from `p` onward, white space (line ends included)
// between the numbers. Advances `p`; false when a pair does not read.
bool readRoots(const char*& p, int count, std::vector<Root>& roots) {
    for (int i = 0; i < count; ++i) {
        Root root;
        int used = 0;
        if (std::sscanf(p, "%f %f%n", &root.re, &root.im, &used) != 2) return false;
        p += used;
        roots.push_back(root);
    }
    return true;
}

// Reads the count line and the pairs that follow an entry line.
Outcome readValues(const char* p, Entry& entry, int& refused) {
    int zeroCount = 0, poleCount = 0, used = 0;
    if (std::sscanf(p, "%g %d %d%n", &entry.constant, &zeroCount, &poleCount, &used) != 3)
        return Outcome::Incomplete;
    p += used;
    if (zeroCount < 0 || poleCount < 0) return Outcome::Incomplete;
    // An "LG_" component is recorded without the zero at the origin that the
    // other channels carry.
    bool addOriginZero = entry.component.starts_with("LG_");
    long keptZeros = static_cast<long>(zeroCount) + (addOriginZero ? 1 : 0);
    if (keptZeros > kMaxRoots) {
        refused = static_cast<int>(keptZeros > 2147483647L ? 2147483647L : keptZeros);
        return Outcome::TooManyZeros;
    }
    if (poleCount > kMaxRoots) {
        refused = poleCount;
        return Outcome::TooManyPoles;
    }
    if (addOriginZero) entry.zeros.push_back(Root{});
    if (!readRoots(p, zeroCount, entry.zeros)) return Outcome::Incomplete;
    if (!readRoots(p, poleCount, entry.poles)) return Outcome::Incomplete;
    return Outcome::Found;
}

}  // namespace

Lookup findEntry(std::string_view responseFile, std::string_view station,
                 std::string_view component) {
    Lookup result;
    // The values after an entry line are read from the text as a stream, so
    // the whole file is held as one C string.
    std::string text(responseFile);
    LinePieces lines(text, kLinePiece);
    std::string piece;
    while (lines.next(piece)) {
        char sta[kMaxCode + 1], comp[kMaxCode + 1], flag[kLinePiece + 1];
        Entry e;
        auto& t = e.times;
        if (std::sscanf(piece.c_str(), "%4s %4s %d.%d.%d %d.%d.%d %*f %*f %119s", sta, comp, &t[0],
                        &t[1], &t[2], &t[3], &t[4], &t[5], flag) != 9)
            continue;
        if (station != sta || component != comp) continue;
        if (!std::strchr(flag, '1') && !std::strchr(flag, '2')) continue;

        e.station = sta;
        e.component = comp;
        e.flag = flag;
        result.outcome = readValues(text.c_str() + lines.position(), e, result.count);
        result.entry = std::move(e);
        return result;
    }
    return result;
}

std::string entryEcho(const Entry& e) {
    const auto& t = e.times;
    return format("%4s %4s %d.%d.%d %d.%d.%d %s\n", e.station.c_str(), e.component.c_str(), t[0],
                  t[1], t[2], t[3], t[4], t[5], e.flag.c_str());
}

std::string poleZeroText(const Entry& e) {
    std::string out = format("CONSTANT %g\n", static_cast<double>(e.constant));
    out += format("ZEROS %d\n", static_cast<int>(e.zeros.size()));
    for (const Root& z : e.zeros) out += format("%.4e  %.4e\n", z.re, z.im);
    out += format("POLES %d\n", static_cast<int>(e.poles.size()));
    for (const Root& p : e.poles) out += format("%.4e  %.4e\n", p.re, p.im);
    return out;
}

}  // namespace quon::resp
