// The data preparation's signal-to-noise ratios beside a processed data file.
#include "quon/snr_file.hpp"

#include <cmath>
#include <cstdio>

#include "quon/number.hpp"

namespace quon::snr {

// Only a trailing ".data" is dropped before ".snr" is added, so "run.data" becomes "run.snr" but
// "run.txt" becomes "run.txt.snr".
std::string fileName(std::string_view dataFile) {
    std::string stem(dataFile);
    if (stem.ends_with(".data")) stem.resize(stem.size() - 5);
    return stem + ".snr";
}

// Writes one line per component, always in the order T, R, Z. A present ratio is printed with
// %.4g, so 12.345678 gives "T 12.35"; an absent one is written as "-".
std::string format(const Ratios& snr) {
    std::string out;
    for (int c = 0; c < 3; ++c) {
        out += "TRZ"[c];
        const auto& v = snr[static_cast<std::size_t>(c)];
        if (v) {
            char buf[64];
            std::snprintf(buf, sizeof buf, " %.4g\n", *v);
            out += buf;
        } else {
            out += " -\n";
        }
    }
    return out;
}

// Components may come in any order. A component with no line, or with "-", is left as the
// default-constructed Ratios holds it.
Result<Ratios> parse(std::string_view text) {
    using R = Result<Ratios>;
    Ratios out;
    std::array<bool, 3> seen{};
    std::size_t lineNo = 0;
    while (!text.empty()) {
        // Blank lines are still counted, so error messages name the line as it appears in the
        // file.
        ++lineNo;
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        if (line.empty()) continue;
        const std::string where = "line " + std::to_string(lineNo) + ": ";
        // A line must be one of the letters T, R or Z, then a single space, then at least one more
        // character.
        if (line.size() < 3 || line[1] != ' ' ||
            std::string_view("TRZ").find(line[0]) == std::string_view::npos)
            return R::failure(where + "not \"T|R|Z ratio\"");
        const auto c = std::string_view("TRZ").find(line[0]);
        // The component is marked as seen even when its value is "-", so "T -" followed by "T 3"
        // is also refused.
        if (seen[c]) return R::failure(where + "component " + line[0] + " given twice");
        seen[c] = true;
        const std::string_view value = line.substr(2);
        if (value == "-") continue;
        auto v = quon::parseNumber<double>(value);
        // NaN, infinities and negative values are refused, so a ratio of 0 is the smallest one
        // accepted.
        if (!v || !std::isfinite(*v) || *v < 0.0)
            return R::failure(where + "the ratio is not a number 0 or more");
        out[c] = *v;
    }
    return out;
}

}  // namespace quon::snr
