// The rules station codes meet on their way through a run, in one place:
//   - the run list (LUMO_MT_PROG1_STATLIST) holds codes of at most 5 characters;
//   - the station file holds codes of at most 7 characters;
//   - the network's response file holds codes of at most 4 characters, and a
//     response is found only for a code that equals one there: a station whose
//     code is longer can be chosen and fetched but never finds its response;
//   - a code may hold letters, digits, '_', '-' and '.' only, since it becomes
//     part of file names and program arguments (the fetch and the preparation
//     are stricter still: letters and digits).
#pragma once

#include <cstddef>
#include <string_view>

namespace quon {

inline constexpr std::size_t kRunListCodeMax = 5;
inline constexpr std::size_t kStationFileCodeMax = 7;
inline constexpr std::size_t kResponseCodeMax = 4;

// Letters, digits, '_', '-' and '.', at least one.
inline bool isSafeStationCode(std::string_view code) {
    if (code.empty()) return false;
    for (char c : code) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// Letters and digits only, at least one and at most `maxLength`: the codes
// the fetch and the preparation put into archive paths.
inline bool isPlainStationCode(std::string_view code, std::size_t maxLength) {
    if (code.empty() || code.size() > maxLength) return false;
    for (char c : code) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!ok) return false;
    }
    return true;
}

}  // namespace quon
