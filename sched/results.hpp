// The inversion's result file read back, the best solution kept, and the
// summary line, pager.file and FILE1 written from it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "console.hpp"

namespace quon::sched {

inline constexpr const char* kResultFile = "mt_inv_lumo.out";
inline constexpr const char* kPagerFile = "pager.file";
inline constexpr const char* kSummaryRecord = "FILE1";

// The values of one result block.
struct Solution {
    int depth = 0;
    float mo = 0.0f;
    float mw = 0.0f;
    std::array<float, 2> strike{};
    std::array<float, 2> rake{};
    std::array<float, 2> dip{};
    float varRed = 0.0f;
    std::array<float, 6> m{};  // Mxx, Mxy, Mxz, Myy, Myz, Mzz
    int pdc = 0;
    int pclvd = 0;
    int quality = 0;
};

// Reads the result blocks of `text` and returns the one with the greatest
// variance reduction above 0 (the earlier block wins a tie), or nothing.
// A block runs from one "Depth=" line to the next or to the end; its values
// are taken together when the block ends, so a best solution never mixes
// values of two blocks.
std::optional<Solution> bestSolution(std::string_view text);

struct EventSummary {
    int id = 0;
    std::string stamp;
    float lat = 0.0f;
    float lon = 0.0f;
    float depth = 0.0f;
    int stations = 0;
};

std::string summaryLine(const EventSummary& event, const Solution& best);
std::string summaryRecord(const EventSummary& event, const Solution& best);

struct PageText {
    std::string summary;
    int bestDepth = 0;         // the kept solution's trial depth, km
    bool filesWritten = true;  // false when pager.file or FILE1 could not be created
};

// Reads the result file, prints the summary line and writes pager.file and
// FILE1. Fails (standard output) when the result file cannot be opened or
// holds no solution; a file that cannot be created is reported on standard
// error and leaves `filesWritten` false.
Result<PageText> makepage(const Console& console, const EventSummary& event);

}  // namespace quon::sched
