// Reading a whole file into memory, for the readers that work on a buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quon {

enum class ReadStatus { Ok, CannotOpen, CannotRead };

// Reads all of `path` into `bytes`, byte for byte. A folder opens but does not
// read: CannotRead, for the callers that say which of the two went wrong.
ReadStatus readWholeFile(const std::string& path, std::string& bytes);

// The whole contents of `path`; nothing when it cannot be opened or read.
std::optional<std::string> readWholeFile(const std::string& path);

// Reading a file that comes from outside (an archive's day file, a copied
// waveform): only a regular file is read, never more than `maxBytes`, and a
// FIFO, a device or a socket in its place is refused without being opened
// for long or read, so nothing blocks and nothing grows without bound.
struct BoundedRead {
    enum class Problem {
        None,
        Absent,      // no such file (ENOENT)
        Refused,     // not a regular file, or larger than allowed
        Unreadable,  // exists but cannot be opened or read: the system's reason
    };
    Problem problem = Problem::None;
    std::string reason;  // "absent", "not a regular file (a FIFO)",
                         // "Permission denied", "300000000 bytes, more than the 268435456 allowed"
    std::string bytes;
};
BoundedRead readRegularFile(const std::string& path, std::uint64_t maxBytes);

}  // namespace quon
