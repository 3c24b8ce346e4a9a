/*
 * Accepts model prefixes of 1 to 32 ASCII letters, digits or underscores, and nothing else.
 */
#include "quon/site/model.hpp"

namespace quon::site {

bool isValidModelPrefix(std::string_view prefix) {
    if (prefix.empty() || prefix.size() > 32) return false;
    for (char c : prefix) {
        const bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace quon::site
