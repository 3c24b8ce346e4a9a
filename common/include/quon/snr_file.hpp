// The signal-to-noise ratios the data preparation measures for a processed
// data file "<stem>.data" (traces T, R, Z), kept beside it in "<stem>.snr",
// one line per component: "T 12.5", or "R -" where none was measured. The
// preparation writes it, the inversion reads it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "quon/result.hpp"

namespace quon::snr {

using Ratios = std::array<std::optional<double>, 3>;  // T, R, Z

std::string fileName(std::string_view dataFile);
std::string format(const Ratios& snr);
// Each of T, R, Z at most once, in any order; a ratio is a number 0 or more.
Result<Ratios> parse(std::string_view text);

}  // namespace quon::snr
