/*
 * Reads pole-zero response text into a PoleZero and evaluates it. readPoleZeroFile loads the whole
 * file and hands it to parsePoleZero. parsePoleZero flattens every non-comment line into one
 * stream of words, then walks it keyword by keyword: CONSTANT takes one number, and ZEROS or POLES
 * take a count followed by real and imaginary pairs. at() then gives constant · Π(s − zero) / Π(s
 * − pole).
 */
#include "quon/site/polezero.hpp"

#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "quon/number.hpp"

namespace quon::site {
namespace {

// Upper bound on a pole or zero count; a larger one is a corrupt file.
constexpr long kMaxRoots = 1000;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool toDouble(const std::string& s, double& out) {
    const auto v = quon::parseNumber<double>(s, true);
    if (v) out = *v;
    return v.has_value();
}

bool toCount(const std::string& s, long& out) {
    const auto v = quon::parseNumber<long>(s);
    if (v) out = *v;
    // Out is written before the range check; counts below 0 or above kMaxRoots still return false.
    return v && *v >= 0 && *v <= kMaxRoots;
}

}  // namespace

// For example, constant 2, one zero at 0, one pole at −1 and omega 1 give 2i/(1+i) = 1+i.
std::complex<double> PoleZero::at(double omega) const {
    const std::complex<double> s(0.0, omega);
    std::complex<double> h(constant, 0.0);
    for (const auto& z : zeros) h *= s - z;
    for (const auto& p : poles) h /= s - p;
    return h;
}

Result<PoleZero> parsePoleZero(std::string_view text) {
    // Tokens of every non-comment line, in order.
    std::vector<std::string> tokens;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t first = line.find_first_not_of(" \t\r");
        // Lines whose first non-blank character is '*' are comments; blank lines add no words.
        if (first != std::string::npos && line[first] == '*') continue;
        std::istringstream words(line);
        std::string w;
        while (words >> w) tokens.push_back(w);
    }

    PoleZero pz;
    bool sawConstant = false, sawZeros = false, sawPoles = false;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const std::string key = upper(tokens[i++]);
        if (key == "CONSTANT") {
            if (i >= tokens.size() || !toDouble(tokens[i], pz.constant))
                return Result<PoleZero>::failure("CONSTANT without a number");
            ++i;
            sawConstant = true;
        } else if (key == "ZEROS" || key == "POLES") {
            long count = 0;
            if (i >= tokens.size() || !toCount(tokens[i], count))
                return Result<PoleZero>::failure(key + " without a valid count");
            ++i;
            auto& roots = key == "ZEROS" ? pz.zeros : pz.poles;
            // A repeated ZEROS or POLES block replaces the earlier one; a later CONSTANT likewise
            // overrides an earlier one.
            roots.clear();
            double re = 0, im = 0;
            // Pairs are taken while the next word parses as a number, so the next keyword ends a
            // short list. For example, "ZEROS 3 -1 0 POLES …" yields the zero (−1, 0) plus two
            // zeros at the origin.
            while (static_cast<long>(roots.size()) < count && i < tokens.size() &&
                   toDouble(tokens[i], re)) {
                if (i + 1 >= tokens.size() || !toDouble(tokens[i + 1], im))
                    return Result<PoleZero>::failure(key + " with an incomplete pair");
                roots.emplace_back(re, im);
                i += 2;
            }
            // Roots the file does not list are at the origin.
            while (static_cast<long>(roots.size()) < count) roots.emplace_back(0.0, 0.0);
            (key == "ZEROS" ? sawZeros : sawPoles) = true;
        } else {
            return Result<PoleZero>::failure("unexpected word \"" + tokens[i - 1] + "\"");
        }
    }
    if (!sawConstant && !sawZeros && !sawPoles)
        return Result<PoleZero>::failure("no CONSTANT, ZEROS or POLES line");
    // A zero constant would make at() return zero at every frequency.
    if (pz.constant == 0.0) return Result<PoleZero>::failure("CONSTANT is zero");
    return pz;
}

Result<PoleZero> readPoleZeroFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Result<PoleZero>::failure("cannot open " + path);
    std::ostringstream all;
    all << in.rdbuf();
    auto r = parsePoleZero(all.str());
    if (!r) return Result<PoleZero>::failure(path + ": " + r.error());
    return r;
}

}  // namespace quon::site
