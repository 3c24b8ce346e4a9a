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
    if (fd < 0) return;
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        close(fd);
        unlink(tempPath_.c_str());
    }
}

Replacement::~Replacement() {
    discard();
}

bool Replacement::commit() {
    if (!stream_) return false;
    bool ok = std::ferror(stream_) == 0;
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (ok && std::rename(tempPath_.c_str(), finalPath_.c_str()) == 0) return true;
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
    if (!out.ok()) return "cannot create " + path + ": " + std::strerror(errno);
    if (std::fwrite(bytes.data(), 1, bytes.size(), out.stream()) != bytes.size() || !out.commit())
        return "cannot write " + path + ": " + std::strerror(errno);
    return "";
}

}  // namespace quon::outfile
