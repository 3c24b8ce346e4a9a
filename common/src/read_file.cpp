#include "quon/read_file.hpp"

#include <cstdio>

namespace quon {

ReadStatus readWholeFile(const std::string& path, std::string& bytes) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in) return ReadStatus::CannotOpen;
    bytes.clear();
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) bytes.append(buf, n);
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    return failed ? ReadStatus::CannotRead : ReadStatus::Ok;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    std::string bytes;
    if (readWholeFile(path, bytes) != ReadStatus::Ok) return std::nullopt;
    return bytes;
}

}  // namespace quon
