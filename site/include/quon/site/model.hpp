// Velocity models are files "<prefix>.model" in the model directory, in the
// layered format read by quon/greens/greens.hpp; their prefixes are checked
// by the one rule of quon/model_prefix.hpp.
#pragma once

#include "quon/model_prefix.hpp"

namespace quon::site {

using quon::isValidModelPrefix;

}  // namespace quon::site
