// The Helmberger readers: helm2raw's conversion (lines of 127 characters) and
// the inversion program's loader, which checks a file with the shared reader
// and then reads it with wavein (lines of 99 characters). The first byte
// picks the options and the trace count the loader expects.
#include <cstdio>
#include <memory>

#include "../support.hpp"
#include "helm_to_raw.hpp"
#include "quon/invc.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    if (size == 0) return 0;
    const unsigned char mode = data[0];
    const std::string_view text = quon::fuzz::asText(data + 1, size - 1);

    {
        std::string copy(text);  // fmemopen wants a writable buffer
        struct Close {
            void operator()(std::FILE* f) const { std::fclose(f); }
        };
        std::unique_ptr<std::FILE, Close> in(
            copy.empty() ? std::fopen("/dev/null", "r") : fmemopen(copy.data(), copy.size(), "r"));
        if (!in) return 0;
        quon::helm2raw::Options options;
        options.outputCount = (mode & 3) == 0 ? 0 : (mode & 3) == 1 ? 16 : -5;
        options.NT = (mode >> 2 & 3) == 0 ? 0 : (mode >> 2 & 3) == 1 ? -1 : 40;
        long long total = 0;
        auto write = [&](const float*, std::size_t count) -> long long {
            total += static_cast<long long>(count);
            return static_cast<long long>(count * sizeof(float));
        };
        const auto r = quon::helm2raw::convert(in.get(), options, write, quon::fuzz::sink());
        quon::helm2raw::describe(r);
    }

    const int expected = 1 + (mode >> 4 & 7);
    auto set = quon::invc::loadTraces(quon::fuzz::memoryFile(text), expected);
    if (set && set->traces.size() < static_cast<std::size_t>(expected)) __builtin_trap();
    return 0;
}
