/*
 * Makes a uniquely named scratch directory under the system temp directory with mkdtemp and
 * deletes it recursively on destruction. The member helpers join a name onto that path and hand it
 * to writeFile or readFile, which throw std::runtime_error when the file cannot be opened.
 */
#include "temp_dir.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace quon::test {

TempDir::TempDir() {
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs this writable buffer.
    std::string templ = (fs::temp_directory_path() / "quon-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::string TempDir::file(std::string_view name) const {
    return path_ + "/" + std::string(name);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
    writeFile(file(name), bytes);
}

std::string TempDir::read(std::string_view name) const {
    return readFile(file(name));
}

bool TempDir::exists(std::string_view name) const {
    return fs::exists(file(name));
}

std::string TempDir::mkdir(std::string_view name) const {
    fs::create_directories(file(name));
    return file(name);
}

void writeFile(const std::string& path, std::string_view bytes) {
    // trunc drops any earlier content, and binary writes the bytes unchanged.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace quon::test
