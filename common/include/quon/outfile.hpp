// Writes a file under a temporary name beside it and puts it in place only
// when everything was written, so a reader never finds a partial file under
// the final name.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace quon::outfile {

class Replacement {
  public:
    // Creates the temporary file "<finalPath>.part<pid>"; check ok().
    explicit Replacement(std::string finalPath);
    ~Replacement();  // removes the temporary file unless committed
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    bool ok() const { return stream_ != nullptr; }
    std::FILE* stream() const { return stream_; }

    // Closes the temporary file and renames it to the final name. False when
    // any write, the close or the rename failed; the temporary file is then
    // gone and the final name untouched.
    bool commit();
    // Closes and removes the temporary file.
    void discard();

    // After ok() or commit() failed: what failed and the system's reason,
    // e.g. "cannot write /site/gf/gil7_.gfl.part812: No space left on device".
    const std::string& reason() const { return reason_; }

  private:
    std::string finalPath_;
    std::string tempPath_;
    std::FILE* stream_ = nullptr;
    std::string reason_;
};

// Replaces the file `path` with `bytes` in one step (through a Replacement).
// "" when done, else the Replacement's reason; the file is then as it was.
std::string replaceWhole(const std::string& path, std::string_view bytes);

}  // namespace quon::outfile
