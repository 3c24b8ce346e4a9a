// Writing a library safely beside other writers. Every writer of a library
// (quon_gf_build, the preparation's look-up) holds the lock of the
// library's folder from the moment it reads what it will merge until its
// new file is renamed into place, so that two additions never overwrite
// each other and a temporary file found while holding the lock can only
// have been left by a writer that died.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quon/dir_lock.hpp"
#include "quon/result.hpp"

namespace quon::gflib {

// How long a writer waits for another one to finish writing (a whole
// library of a model is written in seconds; the wait covers a slow disk).
inline constexpr double kLockWaitSeconds = 300;

class WriteLock {
  public:
    // Makes the library's folder when it is missing, takes its lock (waiting
    // up to `waitSeconds` for another writer) and removes the library's
    // temporary files ("<library>.part<pid>"). Fails with the reason.
    static Result<WriteLock> take(const std::string& libraryPath,
                                  double waitSeconds = kLockWaitSeconds);

    // The temporary files removed, "<path> (<bytes> bytes)" each.
    const std::vector<std::string>& removed() const { return removed_; }

  private:
    std::unique_ptr<DirectoryLock> lock_;
    std::vector<std::string> removed_;
};

// Removes the library's temporary files when no writer holds the lock of its
// folder (without waiting; nothing when a writer is at work or the folder
// cannot be locked). Returns them as WriteLock::removed does.
std::vector<std::string> removeStaleParts(const std::string& libraryPath);

}  // namespace quon::gflib
