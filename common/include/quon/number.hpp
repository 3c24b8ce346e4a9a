// The one family of number readers for the site programs: the whole text
// must be the number (no blanks, nothing after it), a floating value must be
// finite, and a leading '+' is taken only when asked for.
#pragma once

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <type_traits>

namespace quon {

template <class T>
std::optional<T> parseNumber(std::string_view text, bool allowPlus = false) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (allowPlus && begin != end && *begin == '+') ++begin;
    T value{};
    const auto [p, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || p != end || begin == end) return std::nullopt;
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value)) return std::nullopt;
    }
    return value;
}

}  // namespace quon
