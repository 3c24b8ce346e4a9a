// Velocity models are files "<prefix>.model" in the model directory, in the
// layered format read by quon/greens/greens.hpp.
#pragma once

#include <string_view>

namespace quon::site {

// A model prefix names a file "<prefix>.model" of the model directory; only
// letters, digits and '_' are accepted, so a prefix never leaves it.
bool isValidModelPrefix(std::string_view prefix);

}  // namespace quon::site
