// The description of a result page that mt_page redraws: the solution values,
// the moment tensor and one line per station naming its trace files.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::page {

struct Window {
    int first = 0;  // index of the first shown sample
    int count = 0;  // number of shown samples
};

struct StationEntry {
    std::string name;         // at most 49 characters
    double azimuthDeg = 0.0;  // clockwise from north
    float vr = 0.0f;          // variance reduction of the station's fit
    std::string dataPath;     // Helmberger file: t, r, z
    std::string greenPath;    // Helmberger file: u1 .. u8
    std::optional<Window> dataWindow;
    std::optional<Window> greenWindow;
    int line = 0;  // line of the description, for messages
};

// Where a station lies and how its data were aligned: not drawn, kept for
// the run's products.
struct StationInfo {
    std::string name;
    double distanceKm = 0.0;
    double shiftSamples = 0;  // data delay found by the alignment, samples (fractions too)
};

struct Description {
    std::array<float, 2> strike{}, rake{}, dip{};  // plane 1, plane 2
    bool hasPlane2 = false;
    float mo = 0.0f;
    std::optional<float> mw;  // from mo when absent
    float pdc = 100.0f, pclvd = 0.0f, piso = 0.0f;
    float variance = 0.0f, vr = 0.0f;
    std::optional<std::array<double, 6>> tensor;  // mxx mxy mxz myy myz mzz
    int level = 4;                                // 4, or 5 to shade the quadrants
    std::vector<StationEntry> stations;
    std::optional<int> depth;              // trial depth, km; not drawn
    std::vector<StationInfo> stationInfo;  // not drawn
};

inline constexpr std::size_t kMaxStations = 30;

struct ParseResult {
    std::optional<Description> description;
    std::string error;  // "line N: ..." when description is empty
};

// Parses the text of a description; file names are kept as written.
ParseResult parseDescription(std::string_view text);

}  // namespace quon::page
