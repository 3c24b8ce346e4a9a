/*
 * These are helpers for the benchmarks. ScratchDir makes a unique directory with mkdtemp and
 * removes it recursively when destroyed. signal builds repeatable synthetic traces from a seed.
 * Silence points a standard descriptor at /dev/null for its lifetime and restores it afterwards.
 * Every failure goes through fail, which ends the whole process with status 1.
 */
#include "support.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace quon::bench {

ScratchDir::ScratchDir(const std::string& tag) {
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is set and not empty.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/quon-bench-" + tag + ".XXXXXX";
    // mkdtemp rewrites the XXXXXX in pattern in place, so pattern becomes the directory's path.
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make a scratch directory " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // Passing an error_code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<float> signal(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) * 0.05;
        // Samples are 0.05 s apart. The wave's period is 7.3 s and it decays by a factor of e
        // every 40 s, so sample 0 is pure noise with a standard deviation of 25.
        const double wave = 3.0e4 * std::exp(-t / 40.0) * std::sin(2.0 * 3.14159265 * t / 7.3);
        v[i] = static_cast<float>(wave + 25.0 * noise(gen));
    }
    return v;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // The stream state is checked after writing, so a failed open is reported too.
    if (!out) fail("cannot write " + path);
}

Silence::Silence(int fd) : fd_(fd), saved_(::dup(fd)) {
    // Flushing before the redirect sends output already buffered to the real stream.
    std::fflush(fd == 1 ? stdout : stderr);
    const int null = ::open("/dev/null", O_WRONLY);
    if (saved_ < 0 || null < 0) fail("cannot silence a stream");
    ::dup2(null, fd);
    ::close(null);
}

Silence::~Silence() {
    // Flushing here discards anything buffered while silenced before the saved descriptor is
    // restored.
    std::fflush(fd_ == 1 ? stdout : stderr);
    ::dup2(saved_, fd_);
    ::close(saved_);
}

void fail(const std::string& what) {
    std::fprintf(stderr, "quon_bench: %s\n", what.c_str());
    std::exit(1);
}

}  // namespace quon::bench
