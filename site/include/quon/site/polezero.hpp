// Pole-zero instrument responses in the SAC pole-zero layout:
//   CONSTANT c
//   ZEROS n      followed by up to n "re im" pairs (zeros not listed are at 0)
//   POLES n      followed by up to n pairs
// The response maps ground displacement in metres to digitiser counts, with
// poles and zeros in rad/s: H(s) = c * prod(s - z) / prod(s - p), s = i*omega.
#pragma once

#include <complex>
#include <string>
#include <string_view>
#include <vector>

#include "quon/site/result.hpp"

namespace quon::site {

struct PoleZero {
    double constant = 1.0;
    std::vector<std::complex<double>> zeros;
    std::vector<std::complex<double>> poles;

    // Response at angular frequency omega (rad/s).
    std::complex<double> at(double omega) const;
};

// Parses the text of a pole-zero file. Lines beginning with '*' are comments;
// keywords are case-insensitive and may come in any order. A file without a
// CONSTANT, ZEROS or POLES keyword is refused (an empty file above all: the
// extractor leaves one when it finds no entry).
Result<PoleZero> parsePoleZero(std::string_view text);
Result<PoleZero> readPoleZeroFile(const std::string& path);

}  // namespace quon::site
