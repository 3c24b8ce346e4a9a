/*
 * Turns the text of a page description into a Description, or into the first error as "line N:
 * reason". Parser::run cuts the text into lines and drops everything from '#' on. It splits the
 * rest into words and passes each non-empty line to take, which dispatches on the first word and
 * fills the Description the Parser holds. Each key except station and station_info may appear
 * once. After the last line, run requires strike, rake, dip and mo, and a second nodal plane that
 * is either complete or absent.
 */
#include "page_description.hpp"

#include <charconv>
#include <cmath>

#include "quon/number.hpp"
#include "quon/text.hpp"

namespace quon::page {
namespace {

std::vector<std::string> words(std::string_view line) {
    const auto split = quon::splitWords(line);
    return {split.begin(), split.end()};
}

template <typename T>
std::optional<T> number(const std::string& w) {
    return quon::parseNumber<T>(w);
}

// Reason a single line was refused; run adds the line number when it turns this into a
// ParseResult.
struct LineError {
    std::string message;
};

class Parser {
  public:
    ParseResult run(std::string_view text) {
        std::size_t pos = 0;
        int lineNo = 0;
        while (pos <= text.size()) {
            const std::size_t nl = text.find('\n', pos);
            std::string_view line =
                text.substr(pos, nl == std::string_view::npos ? text.npos : nl - pos);
            pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
            ++lineNo;
            // A '#' starts a comment that runs to the end of the line, so it may follow values; a
            // line holding only a comment gives no words and is skipped.
            if (const auto hash = line.find('#'); hash != line.npos) line = line.substr(0, hash);
            const auto w = words(line);
            if (w.empty()) continue;
            if (auto err = take(w, lineNo)) return fail(lineNo, err->message);
        }
        // Errors found after the last line carry the count of pieces read, which includes the
        // empty piece after a final newline.
        for (const char* key : {"strike", "rake", "dip", "mo"}) {
            if (!seen(key)) return fail(lineNo, std::string("no ") + key + " given");
        }
        // secondPlaneCount_ counts how many of strike, rake and dip carried a second value;
        // repeated keys are refused, so it is at most 3, and only 0 or 3 is accepted.
        if (secondPlaneCount_ != 0 && secondPlaneCount_ != 3) {
            return fail(lineNo, "strike, rake and dip need a second value each, or none");
        }
        d_.hasPlane2 = secondPlaneCount_ == 3;
        return ParseResult{d_, {}};
    }

  private:
    Description d_;
    // station and station_info are never added here, so they may repeat.
    std::vector<std::string> seen_;
    int secondPlaneCount_ = 0;

    bool seen(const std::string& key) const {
        for (const auto& s : seen_) {
            if (s == key) return true;
        }
        return false;
    }

    static ParseResult fail(int line, const std::string& message) {
        return ParseResult{std::nullopt, "line " + std::to_string(line) + ": " + message};
    }

    // Checks that lo to hi values follow the key, then parses each into out; the bounds shape the
    // message: strike (1, 2) gives "strike takes 1 or 2 values", mo (1, 1) gives "mo takes 1
    // value".
    std::optional<LineError> floats(const std::vector<std::string>& w, std::size_t lo,
                                    std::size_t hi, std::vector<float>& out) {
        const std::size_t n = w.size() - 1;
        if (n < lo || n > hi) {
            return LineError{
                w[0] + " takes " +
                (lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi)) +
                (hi == 1 ? " value" : " values")};
        }
        for (std::size_t i = 1; i < w.size(); ++i) {
            const auto v = number<float>(w[i]);
            if (!v) return LineError{w[0] + ": '" + w[i] + "' is not a number"};
            out.push_back(*v);
        }
        return std::nullopt;
    }

    // The key is recorded before its values are checked; any LineError ends run, so a refused line
    // never matters later.
    std::optional<LineError> take(const std::vector<std::string>& w, int lineNo) {
        const std::string& key = w[0];
        if (key != "station" && key != "station_info") {
            if (seen(key)) return LineError{key + " given twice"};
            seen_.push_back(key);
        }
        std::vector<float> v;
        if (key == "strike" || key == "rake" || key == "dip") {
            if (auto e = floats(w, 1, 2, v)) return e;
            auto& pair = key == "strike" ? d_.strike : key == "rake" ? d_.rake : d_.dip;
            pair[0] = v[0];
            if (v.size() == 2) {
                pair[1] = v[1];
                ++secondPlaneCount_;
            }
            return std::nullopt;
        }
        struct Scalar {
            const char* key;
            float* target;
        };
        for (const Scalar s :
             {Scalar{"mo", &d_.mo}, Scalar{"pdc", &d_.pdc}, Scalar{"pclvd", &d_.pclvd},
              Scalar{"piso", &d_.piso}, Scalar{"variance", &d_.variance}, Scalar{"vr", &d_.vr}}) {
            if (key == s.key) {
                if (auto e = floats(w, 1, 1, v)) return e;
                *s.target = v[0];
                // mo is stored and then checked; the negated comparison also refuses a value that
                // compares false, such as NaN.
                if (key == "mo" && !(v[0] > 0.0f)) return LineError{"mo must be positive"};
                return std::nullopt;
            }
        }
        if (key == "mw") {
            if (auto e = floats(w, 1, 1, v)) return e;
            d_.mw = v[0];
            return std::nullopt;
        }
        if (key == "tensor") {
            std::array<double, 6> m{};
            if (w.size() != 7) return LineError{"tensor takes 6 values: mxx mxy mxz myy myz mzz"};
            for (int i = 0; i < 6; ++i) {
                const auto x = number<double>(w[i + 1]);
                if (!x) return LineError{"tensor: '" + w[i + 1] + "' is not a number"};
                m[i] = *x;
            }
            d_.tensor = m;
            return std::nullopt;
        }
        if (key == "level") {
            // A wrong word count becomes nullopt, so it gets the same message as a bad value.
            const auto l = w.size() == 2 ? number<int>(w[1]) : std::nullopt;
            if (!l || (*l != 4 && *l != 5)) return LineError{"level takes 4 or 5"};
            d_.level = *l;
            return std::nullopt;
        }
        if (key == "station") return station(w, lineNo);
        if (key == "station_info") return stationInfo(w);
        if (key == "depth") {
            const auto d = w.size() == 2 ? number<int>(w[1]) : std::nullopt;
            if (!d || *d < 0 || *d > 1000)
                return LineError{"depth takes one whole number of km, 0 to 1000"};
            d_.depth = *d;
            return std::nullopt;
        }
        return LineError{"unknown key '" + key + "'"};
    }

    std::optional<LineError> stationInfo(const std::vector<std::string>& w) {
        // Exactly a name, a distance and a shift; the limit of kMaxStations entries is checked
        // before any value is parsed.
        if (w.size() != 4) return LineError{"station_info takes NAME DISTANCE_KM SHIFT_SAMPLES"};
        if (d_.stationInfo.size() >= kMaxStations) {
            return LineError{"more than " + std::to_string(kMaxStations) + " station_info lines"};
        }
        const auto dist = number<double>(w[2]);
        const auto shift = number<double>(w[3]);
        if (w[1].size() > 49) return LineError{"station name longer than 49 characters"};
        if (!dist || *dist < 0.0)
            return LineError{"station_info: distance '" + w[2] + "' is not a distance"};
        // The shift may be fractional or negative; the negated bound refuses magnitudes of 1e6 or
        // more and any value that compares false.
        if (!shift || !(std::abs(*shift) < 1e6))
            return LineError{"station_info: shift '" + w[3] + "' is not a number of samples"};
        d_.stationInfo.push_back(StationInfo{w[1], *dist, *shift});
        return std::nullopt;
    }

    std::optional<LineError> station(const std::vector<std::string>& w, int lineNo) {
        // Five fields after the key, then optionally one window (8 words) or two (10 words): the
        // first for the data, the second for the Green's functions.
        if (w.size() != 6 && w.size() != 8 && w.size() != 10) {
            return LineError{
                "station takes NAME AZIMUTH VR DATA GREEN [FIRST COUNT [GREEN_FIRST GREEN_COUNT]]"};
        }
        if (d_.stations.size() >= kMaxStations) {
            return LineError{"more than " + std::to_string(kMaxStations) + " stations"};
        }
        StationEntry s;
        s.line = lineNo;
        s.name = w[1];
        if (s.name.size() > 49) return LineError{"station name longer than 49 characters"};
        const auto az = number<double>(w[2]);
        const auto vr = number<float>(w[3]);
        if (!az) return LineError{"station: azimuth '" + w[2] + "' is not a number"};
        if (!vr) return LineError{"station: vr '" + w[3] + "' is not a number"};
        s.azimuthDeg = *az;
        s.vr = *vr;
        s.dataPath = w[4];
        s.greenPath = w[5];
        // With 10 words, i = 6 fills dataWindow and i = 8 greenWindow; with 6 words the loop does
        // not run and both stay empty.
        for (std::size_t i = 6; i + 1 < w.size(); i += 2) {
            const auto first = number<int>(w[i]);
            const auto count = number<int>(w[i + 1]);
            if (!first || !count || *first < 0 || *count < 1) {
                return LineError{"station: window '" + w[i] + " " + w[i + 1] +
                                 "' needs a first sample of 0 or more and a count of 1 or more"};
            }
            (i == 6 ? s.dataWindow : s.greenWindow) = Window{*first, *count};
        }
        d_.stations.push_back(std::move(s));
        return std::nullopt;
    }
};

}  // namespace

// A fresh Parser per call, so seen keys and the second-plane count never carry from one text to
// the next.
ParseResult parseDescription(std::string_view text) {
    return Parser{}.run(text);
}

}  // namespace quon::page
