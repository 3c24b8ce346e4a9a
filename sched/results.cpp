/*
 * Reads the inversion's result file back, keeps its best block and writes the summary texts from
 * it. makepage reads kResultFile; bestSolution splits the text into blocks at each "Depth=" line
 * and fills a Solution through readKeyLine. summaryLine and summaryRecord format the kept
 * solution, which makepage echoes and writes to pager.file and FILE1. A missing result file, or
 * one without a block that saw "VarRed=" above 0, fails before either file is touched.
 */
#include "results.hpp"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "messages.hpp"
#include "process.hpp"

namespace quon::sched {
namespace {

// Compares only the first strlen(key) characters, so any text after the key is allowed; a shorter
// line fails at its terminating NUL.
bool startsWith(const char* line, const char* key) {
    return std::strncmp(line, key, std::strlen(key)) == 0;
}

// Reads a line against the keys, in key order; the values a line converts
// replace the current ones. Returns true for a "VarRed=" line.
bool readKeyLine(const char* line, Solution& cur) {
    // An sscanf whose value does not convert leaves the field as it was, which in a fresh block is
    // 0.
    if (startsWith(line, "Depth=")) {
        std::sscanf(line, "Depth=%d", &cur.depth);
    } else if (startsWith(line, "Mo=")) {
        std::sscanf(line, "Mo=%e", &cur.mo);
    } else if (startsWith(line, "Mw=")) {
        std::sscanf(line, "Mw=%f", &cur.mw);
    } else if (startsWith(line, "Strike=")) {
        // The blanks around ';' in the format match any amount of white space, including none; a
        // missing second value leaves the second nodal plane unchanged.
        std::sscanf(line, "Strike=%f ; %f", &cur.strike[0], &cur.strike[1]);
    } else if (startsWith(line, "Rake=")) {
        std::sscanf(line, "Rake=%f ; %f", &cur.rake[0], &cur.rake[1]);
    } else if (startsWith(line, "Dip=")) {
        std::sscanf(line, "Dip=%f ; %f", &cur.dip[0], &cur.dip[1]);
    } else if (startsWith(line, "VarRed=")) {
        std::sscanf(line, "VarRed=%f", &cur.varRed);
        // True even when the number did not convert, so such a block still competes, with varRed
        // left at its earlier value.
        return true;
    } else if (startsWith(line, "Mxx=")) {
        std::sscanf(line, "Mxx=%f", &cur.m[0]);
    } else if (startsWith(line, "Mxy=")) {
        std::sscanf(line, "Mxy=%f", &cur.m[1]);
    } else if (startsWith(line, "Mxz=")) {
        std::sscanf(line, "Mxz=%f", &cur.m[2]);
    } else if (startsWith(line, "Myy=")) {
        std::sscanf(line, "Myy=%f", &cur.m[3]);
    } else if (startsWith(line, "Myz=")) {
        std::sscanf(line, "Myz=%f", &cur.m[4]);
    } else if (startsWith(line, "Mzz=")) {
        std::sscanf(line, "Mzz=%f", &cur.m[5]);
    } else if (startsWith(line, "Pdc=")) {
        std::sscanf(line, "Pdc=%d", &cur.pdc);
    } else if (startsWith(line, "Pclvd=")) {
        std::sscanf(line, "Pclvd=%d", &cur.pclvd);
    } else if (startsWith(line, "Quality=")) {
        std::sscanf(line, "Quality=%d", &cur.quality);
    }
    return false;
}

}  // namespace

std::optional<Solution> bestSolution(std::string_view text) {
    Solution cur;
    // The comparison is strict: a block must beat 0 to be kept, and of blocks with VarRed 45.2,
    // 61.0 and 61.0 the second is kept.
    Solution best;  // best.varRed is the best so far, from 0.0
    bool found = false;
    bool sawVarRed = false;
    auto endBlock = [&] {
        if (sawVarRed && cur.varRed > best.varRed) {
            best = cur;
            found = true;
        }
    };

    std::istringstream in{std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        // The previous block is judged before `cur` is cleared, and the "Depth=" line itself is
        // then read into the new block by readKeyLine below. Lines before the first "Depth=" form
        // a block of their own.
        if (startsWith(line.c_str(), "Depth=")) {
            endBlock();
            // A new block starts from nothing: a key it lacks is not
            // borrowed from the block before.
            cur = Solution{};
            sawVarRed = false;
        }
        if (readKeyLine(line.c_str(), cur)) sawVarRed = true;
    }
    // The last block has no following "Depth=" line, so it is judged here.
    endBlock();
    if (!found) return std::nullopt;
    return best;
}

std::string summaryLine(const EventSummary& e, const Solution& b) {
    auto d = [](float v) { return static_cast<double>(v); };
    // The first nodal plane comes as strike, rake, dip, then the second plane the same way; the
    // trial depth and variance reduction end the line.
    return format("LUMOMT:%d %.1f %s %.2f %.2f %.1f %.2E %.0f,%.0f,%.0f  %.0f,%.0f,%.0f %d VR%.1f",
                  e.id, d(b.mw), e.stamp.c_str(), d(e.lat), d(e.lon), d(e.depth), d(b.mo),
                  d(b.strike[0]), d(b.rake[0]), d(b.dip[0]), d(b.strike[1]), d(b.rake[1]),
                  d(b.dip[1]), b.depth, d(b.varRed));
}

std::string summaryRecord(const EventSummary& e, const Solution& b) {
    auto d = [](float v) { return static_cast<double>(v); };
    // Tensor elements in units of 1e20 of the moment's own scale.
    const float scale = static_cast<float>(d(b.mo) / 1.0e20);
    std::array<float, 6> m{};
    for (std::size_t k = 0; k < m.size(); ++k) m[k] = static_cast<float>(d(b.m[k]) / d(scale));
    // Each value stands on its own line followed by a blank; the planes are written here as
    // strike, dip, rake, unlike the summary line.
    std::string text = format(
        "%d \n1 \n%7.2e \n%4.2f \n%6.3f \n%6.3f \n%6.3f \n%6.3f \n%6.3f \n%6.3f \n%6.1f \n%4.1f "
        "\n%6.1f \n%6.1f \n%4.1f \n%6.1f \n",
        e.id, d(b.mo), d(b.mw), d(m[0]), d(m[1]), d(m[2]), d(m[3]), d(m[4]), d(m[5]),
        d(b.strike[0]), d(b.dip[0]), d(b.rake[0]), d(b.strike[1]), d(b.dip[1]), d(b.rake[1]));
    // The trial depth is written with a trailing point (8 gives " 8."), then a fixed 0.0, the
    // station count and three times it.
    text += format("%2d.\n%4.1f\n%2d\n%2d\n%4d\n%5d\n%2d\n", b.depth, 0.0, e.stations,
                   3 * e.stations, b.pdc, b.pclvd, b.quality);
    return text;
}

Result<PageText> makepage(const Console& console, const EventSummary& event) {
    const auto text = readWholeFile(kResultFile);
    if (!text) return Failure{Stream::Out, msg::noResultFile()};
    const std::optional<Solution> best = bestSolution(*text);
    if (!best) return Failure{Stream::Out, msg::noSolution()};

    PageText page;
    page.summary = summaryLine(event, *best);
    page.bestDepth = best->depth;
    // The summary is echoed before either file is written, so it is shown even when both writes
    // fail.
    console.out(msg::summaryEcho(page.summary));
    // Each file is tried and reported on its own; the page is still returned when one fails, with
    // `filesWritten` false.
    if (!replaceFile(kPagerFile, page.summary)) {
        console.err(msg::cannotCreate(kPagerFile));
        page.filesWritten = false;
    }
    if (!replaceFile(kSummaryRecord, summaryRecord(event, *best))) {
        console.err(msg::cannotCreate(kSummaryRecord));
        page.filesWritten = false;
    }
    return page;
}

}  // namespace quon::sched
