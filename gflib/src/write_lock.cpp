/*
 * Serialises writers of a library's folder through a DirectoryLock and, once the lock is held,
 * deletes the library's leftover temporary files, reporting each one with its size.
 * WriteLock::take creates the folder, waits up to waitSeconds and keeps the lock for the
 * WriteLock's lifetime. removeStaleParts does the cleaning only when the folder exists and the
 * lock is held, and otherwise returns an empty list.
 */
#include "quon/gflib/write_lock.hpp"

#include <filesystem>

namespace quon::gflib {
namespace {

namespace fs = std::filesystem;

// A bare file name such as "x.gf" gives the working directory ".".
fs::path folderOf(const std::string& libraryPath) {
    const fs::path folder = fs::path(libraryPath).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// The library's temporary files in its folder: "<name>.part<digits>".
std::vector<std::string> removeParts(const std::string& libraryPath) {
    std::vector<std::string> removed;
    const std::string prefix = fs::path(libraryPath).filename().string() + ".part";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folderOf(libraryPath), ec)) {
        const std::string name = e.path().filename().string();
        // "x.gf.part12" matches; "x.gf.part" (nothing after the prefix) and "x.gf.part1a" do not.
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
            name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
            continue;
        std::error_code sizeError;
        const auto bytes = fs::file_size(e.path(), sizeError);
        std::error_code removeError;
        // Only files actually removed are reported, with "?" for a size that could not be read.
        if (fs::remove(e.path(), removeError))
            removed.push_back(e.path().string() + " (" +
                              (sizeError ? std::string("?") : std::to_string(bytes)) + " bytes)");
    }
    return removed;
}

}  // namespace

Result<WriteLock> WriteLock::take(const std::string& libraryPath, double waitSeconds) {
    using R = Result<WriteLock>;
    const fs::path folder = folderOf(libraryPath);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return R::failure("cannot make the folder " + folder.string() + ": " + ec.message());
    WriteLock held;
    held.lock_ = std::make_unique<DirectoryLock>(folder.string(), waitSeconds);
    switch (held.lock_->state()) {
        case DirectoryLock::State::Held:
            break;
        case DirectoryLock::State::Busy:
            return R::failure("another writer has held the lock of " + folder.string() + " for " +
                              std::to_string(static_cast<long>(waitSeconds)) + " s");
        case DirectoryLock::State::Unavailable:
            return R::failure("cannot lock the folder " + folder.string() + ": " +
                              held.lock_->reason());
    }
    // The parts are removed only after the lock is held, so no writer holding it is still filling
    // them.
    held.removed_ = removeParts(libraryPath);
    return held;
}

std::vector<std::string> removeStaleParts(const std::string& libraryPath) {
    std::error_code ec;
    if (!fs::is_directory(folderOf(libraryPath), ec)) return {};
    const DirectoryLock lock(folderOf(libraryPath).string());
    // A busy or unavailable lock leaves every part in place.
    if (lock.state() != DirectoryLock::State::Held) return {};
    return removeParts(libraryPath);
}

}  // namespace quon::gflib
