// Reading a whole file into memory, for the readers that work on a buffer.
#pragma once

#include <optional>
#include <string>

namespace quon {

// The whole contents of `path`, byte for byte; nothing when it cannot be
// opened or read (a folder opens but does not read).
std::optional<std::string> readWholeFile(const std::string& path);

}  // namespace quon
