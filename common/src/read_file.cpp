/*
 * Loads a file's whole content into a string in two ways. readWholeFile reads through stdio and
 * reports only whether opening or reading failed; its optional form folds both failures into an
 * empty result. readRegularFile takes a byte limit, checks type and size with stat before opening,
 * checks the type again with fstat once open, then reads in 64 KiB chunks, answering with a
 * BoundedRead whose problem and reason say why it was refused.
 */
#include "quon/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "quon/text.hpp"

namespace quon {

// On a read error the bytes read before it stay in bytes; the caller learns of the error only
// through CannotRead.
ReadStatus readWholeFile(const std::string& path, std::string& bytes) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return ReadStatus::CannotOpen;
    bytes.clear();
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    return failed ? ReadStatus::CannotRead : ReadStatus::Ok;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::string bytes;
    if (readWholeFile(path, bytes) != ReadStatus::Ok) return std::nullopt;
    return bytes;
}

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

}  // namespace

BoundedRead readRegularFile(const std::string& path, std::uint64_t maxBytes) {
    BoundedRead r;
    // Every refusal goes through here, so a refused result never carries partial content; it
    // returns a copy of r.
    auto refuse = [&r](BoundedRead::Problem p, std::string why) {
        r.problem = p;
        r.reason = std::move(why);
        r.bytes.clear();
        return r;
    };
    // With a limit of 200 and a size of 300, the reason reads "300 bytes, more than the 200
    // allowed".
    auto tooLarge = [&](std::uint64_t size) {
        return refuse(
            BoundedRead::Problem::Refused,
            format("%llu bytes, more than the %llu allowed", static_cast<unsigned long long>(size),
                   static_cast<unsigned long long>(maxBytes)));
    };
    // Looked at before it is opened: opening a device may do something.
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes; ENOENT becomes Absent, any
    // other error Unreadable with the system's text.
    if (::stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? refuse(BoundedRead::Problem::Absent, "absent")
                               : refuse(BoundedRead::Problem::Unreadable, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(BoundedRead::Problem::Refused,
                      std::string("not a regular file (") + kindOf(st.st_mode) + ")");
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) return tooLarge(st.st_size);
    // Opened without waiting, and looked at again: it may have been replaced.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? refuse(BoundedRead::Problem::Absent, "absent")
                               : refuse(BoundedRead::Problem::Unreadable, std::strerror(errno));
    // Closes the descriptor on each return below, refusals included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0)
        return refuse(BoundedRead::Problem::Unreadable, std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        return refuse(BoundedRead::Problem::Refused,
                      std::string("not a regular file (") + kindOf(st.st_mode) + ")");
    r.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(BoundedRead::Problem::Unreadable, std::strerror(errno));
        if (n == 0) break;
        r.bytes.append(buf, static_cast<std::size_t>(n));
        // Checked after each chunk because the file may have grown since fstat: with a limit of
        // 100 and 150 bytes arriving in one read, 150 is reported and the bytes are cleared.
        if (r.bytes.size() > maxBytes) return tooLarge(r.bytes.size());  // it grew
    }
    return r;
}

}  // namespace quon
