/*
 * Appends bytes to a file, creating it with the given mode if needed, in one write call retried
 * only on EINTR. It returns an empty string on success, else an error message.
 */
#include "quon/append_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quon {

std::string appendInOneWrite(const std::string& path, std::string_view bytes, int mode) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return std::strerror(errno);
    ssize_t n;
    do {
        n = ::write(fd, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    // errno is saved before close because close may overwrite it, and the write's own error must
    // be the one reported.
    const int writeErr = errno;
    const bool closed = ::close(fd) == 0;
    if (n < 0) return std::strerror(writeErr);
    if (static_cast<std::size_t>(n) != bytes.size()) return "short write";
    if (!closed) return std::strerror(errno);
    return {};
}

}  // namespace quon
