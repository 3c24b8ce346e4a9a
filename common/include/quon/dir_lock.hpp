// An exclusive lock on a working directory, so that two runs never share
// one: flock(2) on the directory itself (nothing is written into it), held
// while the object lives and released by the system when the holder dies,
// however it dies.
#pragma once

#include <string>

namespace quon {

class DirectoryLock {
  public:
    enum class State {
        Held,         // this process holds the lock
        Busy,         // another process holds it
        Unavailable,  // no lock could be had here (reason() says why)
    };

    // Tries once, without waiting, or, with `waitSeconds`, until another
    // holder lets go or that time has passed (then Busy).
    explicit DirectoryLock(const std::string& directory, double waitSeconds = 0);
    ~DirectoryLock();
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    State state() const { return state_; }
    const std::string& reason() const { return reason_; }

  private:
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::string reason_;
};

}  // namespace quon
