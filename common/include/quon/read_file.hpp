// Reading a whole file into memory, for the readers that work on a buffer.
#pragma once

#include <optional>
#include <string>

namespace quon {

enum class ReadStatus { Ok, CannotOpen, CannotRead };

// Reads all of `path` into `bytes`, byte for byte. A folder opens but does not
// read: CannotRead, for the callers that say which of the two went wrong.
ReadStatus readWholeFile(const std::string& path, std::string& bytes);

// The whole contents of `path`; nothing when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

}  // namespace quon
