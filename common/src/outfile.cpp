#include "quon/outfile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace quon::outfile {

Replacement::Replacement(std::string finalPath) : finalPath_(std::move(finalPath)) {
    if (finalPath_.empty()) return;
    tempPath_ = finalPath_ + ".part" + std::to_string(static_cast<long>(getpid()));
    int fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left behind by a killed run that had the same process id.
        unlink(tempPath_.c_str());
        fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    }
    if (fd < 0) {
        reason_ = "cannot create " + tempPath_ + ": " + std::strerror(errno);
        return;
    }
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        reason_ = "cannot create " + tempPath_ + ": " + std::strerror(errno);
        close(fd);
        unlink(tempPath_.c_str());
    }
}

Replacement::~Replacement() {
    discard();
}

bool Replacement::commit() {
    if (!stream_) {
        if (reason_.empty()) reason_ = "cannot write " + finalPath_ + ": nothing was opened";
        return false;
    }
    // A write that failed earlier left its reason in errno, unless a later
    // one (which fails the same way) replaced it: it is taken before the
    // flush and the close can change it.
    const int earlier = errno;
    if (std::ferror(stream_)) {
        reason_ = "cannot write " + tempPath_ + ": " +
                  (earlier != 0 ? std::strerror(earlier) : "a write failed");
    } else if (std::fflush(stream_) != 0) {
        reason_ = "cannot write " + tempPath_ + ": " + std::strerror(errno);
    }
    if (std::fclose(stream_) != 0 && reason_.empty())
        reason_ = "cannot close " + tempPath_ + ": " + std::strerror(errno);
    stream_ = nullptr;
    if (reason_.empty()) {
        if (std::rename(tempPath_.c_str(), finalPath_.c_str()) == 0) return true;
        reason_ = "cannot rename " + tempPath_ + " to " + finalPath_ + ": " + std::strerror(errno);
    }
    unlink(tempPath_.c_str());
    return false;
}

void Replacement::discard() {
    if (!stream_) return;
    std::fclose(stream_);
    stream_ = nullptr;
    unlink(tempPath_.c_str());
}

std::string replaceWhole(const std::string& path, std::string_view bytes) {
    Replacement out(path);
    if (!out.ok()) return out.reason();
    // A short write leaves the stream's error set, which the commit reports.
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
    return out.commit() ? std::string() : out.reason();
}

}  // namespace quon::outfile
