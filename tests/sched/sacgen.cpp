// Test helper: writes one SAC file.
//   quon_test_sacgen PATH DELTA NPTS FILL [INDEX VALUE]
// NPTS samples of value FILL, sample INDEX (if given) set to VALUE; numbers
// are read with strtof, so "nan" and "inf" are accepted.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quon/sac.hpp"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 7) {
        std::fprintf(stderr, "usage: %s PATH DELTA NPTS FILL [INDEX VALUE]\n", argv[0]);
        return 2;
    }
    const float delta = std::strtof(argv[2], nullptr);
    const long npts = std::strtol(argv[3], nullptr, 10);
    std::vector<float> samples(static_cast<std::size_t>(npts), std::strtof(argv[4], nullptr));
    if (argc == 7) {
        const long index = std::strtol(argv[5], nullptr, 10);
        if (index >= 0 && index < npts)
            samples[static_cast<std::size_t>(index)] = std::strtof(argv[6], nullptr);
    }
    return quon::sac::write(argv[1], delta, samples) ? 0 : 1;
}
