// helm2raw [count] [NT=n] < helmberger > floats: writes the samples of every
// trace as headerless binary floats, with a running account on standard error.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "helm_to_raw.hpp"
#include "quon_common.h"

namespace {

constexpr int kFailure = 255;

long long writeStdout(const float* values, std::size_t count) {
    const char* p = reinterpret_cast<const char*>(values);
    std::size_t left = count * sizeof(float);
    long long total = 0;
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        p += n;
        left -= static_cast<std::size_t>(n);
        total += n;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    quon::helm2raw::Options options;
    // The count is also handed to the parser below, where it is a name
    // without a value and changes nothing.
    if (argc > 1) options.outputCount = quon::helm2raw::leadingInt(argv[1]);
    setpar(argc, argv);
    getpar(const_cast<char*>("NT"), const_cast<char*>("d"), &options.NT);
    endpar();

    quon::helm2raw::Result result = quon::helm2raw::convert(stdin, options, writeStdout, stderr);
    if (result.status == quon::helm2raw::Status::Ok) return 0;
    std::fputs(quon::helm2raw::describe(result).c_str(), stderr);
    return kFailure;
}
