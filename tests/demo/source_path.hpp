// Paths below the source tree: from QUON_SOURCE_DIR when the test runner
// sets it, else from the tree these tests were built from.
#pragma once

#include <cstdlib>
#include <string>

namespace quon::test::demo {

inline std::string sourceFile(const std::string& relative) {
    const char* dir = std::getenv("QUON_SOURCE_DIR");
    return std::string(dir != nullptr && *dir != '\0' ? dir : QUON_DEMO_SOURCE_DIR) + "/" +
           relative;
}

}  // namespace quon::test::demo
