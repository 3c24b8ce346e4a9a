// The reader of mt_inv.in.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "quon/invc.hpp"
#include "quon/number.hpp"
#include "quon/text.hpp"

namespace quon::invc {
namespace {

// An empty result marks a word that is not a number. Callers turn it into the line's error
// message.
std::optional<int> toInt(std::string_view s) {
    return quon::parseNumber<int>(s);
}

std::optional<float> toFloat(std::string_view s) {
    return quon::parseNumber<float>(s);
}

// Prefix for every error, with the 1-based line number in the file.
std::string where(std::size_t lineNo) {
    return std::string(kInputFile) + " line " + std::to_string(lineNo) + ": ";
}

std::optional<std::string> checkName(std::string_view name, std::size_t lineNo) {
    if (name.size() > kMaxNameLength)
        return where(lineNo) + "file name longer than " + std::to_string(kMaxNameLength) +
               " characters";
    // An embedded NUL would cut the name short wherever it is later used as a C string.
    if (name.find('\0') != std::string_view::npos) return where(lineNo) + "file name holds a NUL";
    return std::nullopt;
}

// An empty result means the window is acceptable. Only the start and the length's sign are checked
// here, not whether they fit the traces.
std::optional<std::string> checkWindow(int first, int window, std::size_t lineNo) {
    if (first < 0) return where(lineNo) + "first sample " + std::to_string(first) + " is negative";
    if (window < 1)
        return where(lineNo) + "window length " + std::to_string(window) + " is not positive";
    return std::nullopt;
}

}  // namespace

Outcome<Input> parseInput(std::string_view text) {
    std::vector<std::string_view> lines;
    // Splits on '\n'. A final newline leaves no empty last line, because the loop stops when the
    // text runs out.
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(text);
            break;
        }
        lines.push_back(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
    if (lines.empty()) return Outcome<Input>::failure(std::string(kInputFile) + " is empty");

    Input in;
    auto head = quon::splitWords(lines[0]);
    std::optional<int> n, depth, one, plot;
    // Any word count other than four leaves all four empty and gives the single format error
    // below.
    if (head.size() == 4) {
        n = toInt(head[0]);
        depth = toInt(head[1]);
        // The third word must be an integer, but its value is not kept.
        one = toInt(head[2]);
        plot = toInt(head[3]);
    }
    if (!n || !depth || !one || !plot)
        return Outcome<Input>::failure(where(1) + "expected \"stations depth 1 plot\"");
    if (*n < 1 || *n > kMaxStations)
        return Outcome<Input>::failure(where(1) + "station count " + std::to_string(*n) +
                                       " is outside 1 to " + std::to_string(kMaxStations));
    in.depth = *depth;
    in.plot = *plot;

    const std::size_t count = static_cast<std::size_t>(*n);
    // n stations need n data lines and then n Green's-function lines. This check makes every index
    // below valid.
    if (lines.size() < 1 + 2 * count)
        return Outcome<Input>::failure(std::string(kInputFile) + ": " + std::to_string(count) +
                                       " stations announce " + std::to_string(2 * count) +
                                       " lines after the first, but only " +
                                       std::to_string(lines.size() - 1) + " follow");

    for (std::size_t k = 0; k < count; ++k) {
        std::size_t lineNo = 2 + k;
        auto f = quon::splitWords(lines[lineNo - 1]);
        DataLine d;
        std::optional<float> dist, az;
        std::optional<int> first, window;
        if (f.size() == 5) {
            dist = toFloat(f[1]);
            az = toFloat(f[2]);
            first = toInt(f[3]);
            window = toInt(f[4]);
        }
        if (!dist || !az || !first || !window)
            return Outcome<Input>::failure(where(lineNo) +
                                           "expected \"file distance azimuth first window\"");
        if (auto e = checkName(f[0], lineNo)) return Outcome<Input>::failure(*e);
        if (auto e = checkWindow(*first, *window, lineNo)) return Outcome<Input>::failure(*e);
        d.file = std::string(f[0]);
        d.distance = *dist;
        d.azimuth = *az;
        d.first = *first;
        d.window = *window;
        in.data.push_back(std::move(d));
    }
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t lineNo = 2 + count + k;
        auto f = quon::splitWords(lines[lineNo - 1]);
        std::optional<int> first, window;
        if (f.size() == 3) {
            first = toInt(f[1]);
            window = toInt(f[2]);
        }
        if (!first || !window)
            return Outcome<Input>::failure(where(lineNo) + "expected \"name first window\"");
        if (auto e = checkName(f[0], lineNo)) return Outcome<Input>::failure(*e);
        if (auto e = checkWindow(*first, *window, lineNo)) return Outcome<Input>::failure(*e);
        in.green.push_back(GreenLine{std::string(f[0]), *first, *window});
    }
    // Trailing lines are accepted only if blank.
    for (std::size_t i = 1 + 2 * count; i < lines.size(); ++i)
        if (!quon::splitWords(lines[i]).empty())
            return Outcome<Input>::failure(where(i + 1) + "more lines than " +
                                           std::to_string(count) + " stations need");
    return in;
}

// Drops the directory, then everything from the last "_f" unless it is at the start, then keeps at
// most 49 characters. "data/ABC_f.z" gives "ABC".
std::string stationNameFromDataFile(std::string_view file) {
    std::size_t slash = file.rfind('/');
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    std::size_t cut = file.rfind("_f");
    if (cut != std::string_view::npos && cut > 0) file = file.substr(0, cut);
    if (file.size() > 49) file = file.substr(0, 49);
    return std::string(file);
}

}  // namespace quon::invc
