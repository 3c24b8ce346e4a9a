/*
 * Takes an exclusive flock on a directory, retrying without blocking every 50 ms until the wait
 * runs out. The open descriptor holds the lock until the destructor closes it. A zero or negative
 * wait gives a single try.
 */
#include "quon/dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace quon {

DirectoryLock::DirectoryLock(const std::string& directory, double waitSeconds) {
    fd_ = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        reason_ = std::strerror(errno);
        return;
    }
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
    int rc;
    for (;;) {
        rc = ::flock(fd_, LOCK_EX | LOCK_NB);
        if (rc == 0) break;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (rc == 0) {
        state_ = State::Held;
    } else {
        // errno still comes from the last flock, since the loop breaks right after it. EWOULDBLOCK
        // after the wait means someone else holds the lock; any other error means locking failed.
        state_ = errno == EWOULDBLOCK ? State::Busy : State::Unavailable;
        reason_ = std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
    }
}

DirectoryLock::~DirectoryLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace quon
