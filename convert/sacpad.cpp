// sacpad out=FILE: turns the SAC trace "tmp1" into a Helmberger file of
// exactly 24000 values, zero-padded (or cut) at the end.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "quon/helm.hpp"
#include "quon/outfile.hpp"
#include "quon/sac.hpp"
#include "quon_common.h"

namespace {

constexpr int kFailure = 255;
constexpr int kFillToNpts = 24000;
// The trace count line always says 3, whatever follows: the inversion
// program's reader expects it so.
constexpr int kDeclaredTraces = 3;
constexpr std::size_t kMaxOutName = 99;
// The parameter parser keeps values of at most 1023 bytes.
constexpr std::size_t kParamBuffer = 1024;
constexpr const char* kInput = "tmp1";

}  // namespace

int main(int argc, char** argv) {
    char outName[kParamBuffer] = "";
    setpar(argc, argv);
    mstpar(const_cast<char*>("out"), const_cast<char*>("s"), outName);
    endpar();
    if (std::strlen(outName) > kMaxOutName) {
        std::fprintf(stderr, "sacpad: output name longer than %zu characters: %s\n", kMaxOutName,
                     outName);
        return kFailure;
    }

    // After a failed conversion no file stands under the output name, not
    // even one left by an earlier run: a caller must not take a stale trace
    // for this one.
    auto failed = [&] {
        unlink(outName);
        return kFailure;
    };

    quon::sac::Reader in(kInput);
    if (in.status() == quon::sac::Status::CannotOpen) {
        std::fprintf(stderr, "sacpad: cannot open %s\n", kInput);
        return failed();
    }
    if (in.status() != quon::sac::Status::Ok || in.header().npts < 0) {
        std::fprintf(stderr, "sacpad: %s: %s\n", kInput,
                     quon::sac::describe(in.status() != quon::sac::Status::Ok
                                             ? in.status()
                                             : quon::sac::Status::BadCount));
        return failed();
    }
    const int npts = in.header().npts;
    const float dt = in.header().delta;
    std::fprintf(stderr, "filltonpts=%d npts=%d padnpts=%d dt=%f\n", kFillToNpts, npts,
                 kFillToNpts - npts, static_cast<double>(dt));

    quon::helm::Trace trace;
    trace.dt = dt;
    trace.values.assign(kFillToNpts, 0.0f);
    // A longer trace is cut to the first 24000 samples.
    std::size_t kept = static_cast<std::size_t>(std::min(npts, kFillToNpts));
    quon::sac::Status read = in.readSamples(std::span<float>(trace.values.data(), kept));
    if (read != quon::sac::Status::Ok) {
        std::fprintf(stderr, "sacpad: %s: %s\n", kInput, quon::sac::describe(read));
        return failed();
    }

    quon::outfile::Replacement out(outName);
    if (!out.ok()) {
        std::fprintf(stderr, "sacpad: cannot create %s\n", outName);
        return failed();
    }
    bool written = quon::helm::write(out.stream(), std::span(&trace, 1), kDeclaredTraces);
    if (!written || !out.commit()) {
        std::fprintf(stderr, "sacpad: cannot write %s\n", outName);
        return failed();
    }
    return 0;
}
