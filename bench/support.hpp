// What the benchmarks share: scratch directories, reproducible test signals,
// whole-file reads and a way to silence the streams a measured call writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quon::bench {

// A scratch directory under $TMPDIR (or /tmp), removed with its contents.
class ScratchDir {
  public:
    explicit ScratchDir(const std::string& tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// `n` samples of a decaying wave train with noise, from a fixed seed, spread
// over several decades of amplitude as real traces are.
std::vector<float> signal(std::size_t n, std::uint32_t seed);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// Sends a standard stream (1 or 2) to /dev/null while alive.
class Silence {
  public:
    explicit Silence(int fd);
    ~Silence();
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

  private:
    int fd_;
    int saved_;
};

// Stops the run with a message: a benchmark whose output is wrong measures
// nothing worth printing.
[[noreturn]] void fail(const std::string& what);

}  // namespace quon::bench
