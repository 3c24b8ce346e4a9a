// The station table: every station of the station file, in file order, with
// its selection state and the channel family its waveforms are read in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.hpp"
#include "settings.hpp"

namespace quon::sched {

// Longest station name the table holds.
inline constexpr std::size_t kStationNameMax = quon::kStationFileCodeMax;

// Selection states.
inline constexpr int kNotInRunList = -1;
inline constexpr int kUsable = 0;
inline constexpr int kChosen = 1;
inline constexpr int kRejected = -2;

// Expected sample count meaning "any number".
inline constexpr float kAnyCount = 999999.0f;

struct Family {
    const char* name;
    float npts;
    float dt;
};
inline constexpr Family kBroadband{"BH", 6000.0f, 0.05f};
inline constexpr Family kLongPeriod{"LH", 300.0f, 1.0f};
inline constexpr Family kStrongMotion{"HL", kAnyCount, 0.0125f};

// A waveform file of the station that failed its check: the channel
// ("BHZ"), which check ("count", "clipped", ...; see checkSacFile), the line
// the check printed and the number it names.
struct FileProblem {
    std::string channel;
    std::string check;
    std::string said;
    std::optional<double> value;
};

struct StationRec {
    std::string name;
    float lat = 0.0f;
    float lon = 0.0f;
    float dist = 0.0f;
    float az = 0.0f;
    int flag = kNotInRunList;
    std::string stream;
    float npts = 0.0f;
    float dt = 0.0f;
    std::vector<FileProblem> problems;  // in the order the files were checked
};

// Sets the station's family and its expected sample count and interval.
void setFamily(StationRec& station, const Family& family);

// Loads the station file, echoing each kept station. A line that does not
// hold a usable name, latitude and longitude is refused with a message and
// takes no part. More stations than `settings.statmax` is a failure (after
// the echo of the line that overflows); so is a file that cannot be opened.
Result<std::vector<StationRec>> loadStations(const Console& console, const Settings& settings,
                                             const std::vector<std::string>& runList);

// The same from text already read (the station file's contents).
Result<std::vector<StationRec>> parseStations(const Console& console, std::string_view text,
                                              const Settings& settings,
                                              const std::vector<std::string>& runList);

}  // namespace quon::sched
