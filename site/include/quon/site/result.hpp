// The error style of the site library: the system's own value-or-reason type.
#pragma once

#include "quon/result.hpp"

namespace quon::site {

template <class T>
using Result = quon::Result<T>;

}  // namespace quon::site
