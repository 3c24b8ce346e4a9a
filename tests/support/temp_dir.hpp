// A scratch directory removed with everything in it when the test ends.
#pragma once

#include <string>
#include <string_view>

namespace quon::test {

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(std::string_view name) const;  // path of a file inside

    void write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;  // throws if missing
    bool exists(std::string_view name) const;
    std::string mkdir(std::string_view name) const;  // returns its path

  private:
    std::string path_;
};

// Whole-file helpers for paths outside a TempDir.
void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);

}  // namespace quon::test
