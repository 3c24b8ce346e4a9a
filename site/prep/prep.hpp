// The two preparation programs, as functions that return the exit status.
#pragma once

#include <span>
#include <vector>

#include "quon/site/result.hpp"

namespace quon::site::prep {

// Sample interval and length of the processed data and the Green's
// functions: 300 s at 1 s holds the S wave at 400 km and the 120 s window
// after it.
inline constexpr double kOutputInterval = 1.0;
inline constexpr int kOutputSamples = 300;

// A Green's function sampled at dt from the origin, shaped as the data are:
// the response removal's pre-filter for the band (with a unit response),
// the causal band-pass low..high, and the resampling to kOutputSamples at
// kOutputInterval.
Result<std::vector<double>> filterLikeData(std::span<const double> trace, double dt, double low,
                                           double high);

int prepdataMain(int argc, char** argv);
int prepsynMain(int argc, char** argv);

}  // namespace quon::site::prep
