// A pen-plot library for tests: every drawing call is recorded in order, with
// its arguments, the formatted text of text() and the points of polyfill().
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "penplot.h"

namespace quon::test::pen {

struct Call {
    std::string name;          // "plot", "uplot", "text", ...
    std::vector<double> args;  // numeric arguments in order (x, y, pen; n; ...)
    std::string fmt;           // text(): the format as passed
    std::string text;          // text(): the formatted string
    std::vector<coord> pts;    // polyfill(): the polygon
};

// Forgets every call and resets the pen position, origin and minimum.
void reset();
const std::vector<Call>& calls();

std::vector<Call> named(std::string_view name);
std::size_t count(std::string_view name);

}  // namespace quon::test::pen
