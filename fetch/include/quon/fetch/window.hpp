// Cutting one channel's exact time window out of the records that cover it:
// records come back whole, in any order, maybe repeated, maybe with a gap,
// a change of sample rate or a jump of the clock.
#pragma once

#include <string>
#include <vector>

#include "quon/fetch/mseed.hpp"
#include "quon/fetch/time.hpp"
#include "quon/result.hpp"

namespace quon::fetch {

struct Window {
    Micros start = 0;      // the wanted first sample (the nearest sample is taken)
    double seconds = 0.0;  // length: round(seconds x rate) samples are cut
};

struct Cut {
    Micros firstSample = 0;  // time of the first sample cut
    double rate = 0.0;
    std::vector<float> samples;
    std::vector<std::string> notes;  // what was mended on the way (overlaps removed)
};

// Merges the records (all of one channel) into one continuous series and cuts
// the window from it. A record follows the series when it starts within half
// a sample of where the series ends. Otherwise, when the discontinuity lies
// inside the window, the channel is rejected:
//   "gap of 2.500 s (50 samples) at <time>"            data missing
//   "clock jumps 0.020 s ahead at <time>"              less than a sample missing
//   "clock jumps 0.300 s back at <time>"               overlap with other samples
//   "sample rate changes from 20 to 40 at <time>"
//   "data begin 3.000 s after the window start"
//   "data end 10.000 s before the window end"
//   "no data in the window"
// A repeated stretch whose samples agree with those already taken is
// dropped and noted. A discontinuity wholly before the window's start
// restarts the series; one after its end ends it.
Result<Cut> cutWindow(std::vector<Record> records, const Window& window);

}  // namespace quon::fetch
