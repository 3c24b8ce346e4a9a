// Velocity models of the Green's-function preparation: a text file of one
// line "vp vs density [Q]" (km/s, km/s, g/cm^3; a Q value is read and
// ignored), with blank lines and lines beginning with '#' passed over.
#pragma once

#include <string>
#include <string_view>

#include "quon/site/result.hpp"
#include "quon/site/wholespace.hpp"

namespace quon::site {

Result<Medium> parseModel(std::string_view text);
Result<Medium> readModelFile(const std::string& path);

// A model prefix names a file "<prefix>.model" of the model directory; only
// letters, digits and '_' are accepted, so a prefix never leaves it.
bool isValidModelPrefix(std::string_view prefix);

}  // namespace quon::site
