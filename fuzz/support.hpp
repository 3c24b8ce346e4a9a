// Helpers the fuzz targets share: a sink for the text a reader prints, and an
// in-memory file with a path for the readers that take a file name.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace quon::fuzz {

// A stream that discards what is written to it.
inline std::FILE* sink() {
    static std::FILE* f = std::fopen("/dev/null", "w");
    if (!f) std::abort();
    return f;
}

// Replaces the contents of one in-memory file with `bytes` and returns a path
// that opens it from the start.
inline std::string memoryFile(std::string_view bytes) {
    static int fd = memfd_create("quon-fuzz", 0);
    if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
    return "/proc/self/fd/" + std::to_string(fd);
}

inline std::string_view asText(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits off the first line (without its line end) of `text`.
inline std::string_view firstLine(std::string_view& text) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    return line;
}

}  // namespace quon::fuzz
