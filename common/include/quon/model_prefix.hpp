// A velocity-model prefix names a file "<prefix>.model" of the model
// directory and begins every Green's-function file name; only letters,
// digits and '_' are accepted, so a prefix never leaves its directory.
#pragma once

#include <string_view>

namespace quon {

inline bool isValidModelPrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.size() > 32) return false;
    for (char c : prefix) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace quon
