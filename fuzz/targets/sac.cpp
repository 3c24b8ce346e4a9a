// The SAC reader, on a buffer and through the scheduler's checkSAC on a file.
#include "quon/sac.hpp"

#include <span>

#include "../support.hpp"
#include "console.hpp"
#include "sac_check.hpp"
#include "stations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto parsed = quon::sac::parse(std::span<const unsigned char>(data, size));
    // An accepted buffer must hold exactly header.npts samples; any mismatch traps.
    if (parsed.status == quon::sac::Status::Ok &&
        parsed.samples.size() != static_cast<std::size_t>(parsed.header.npts))
        __builtin_trap();

    // Both console streams go to the fuzz sink, so checkSac's messages are discarded.
    const quon::sched::Console console(quon::fuzz::sink(), quon::fuzz::sink());
    // checkSac reads from a path, so the same bytes are made into a file first.
    const std::string path = quon::fuzz::memoryFile(quon::fuzz::asText(data, size));
    // The one file is checked against each family's expected npts and dt in turn.
    for (const auto& family : {quon::sched::kBroadband, quon::sched::kStrongMotion}) {
        const int r = quon::sched::checkSac(console, path, family.npts, family.dt,
                                            quon::sched::kAmplitudeFraction);
        // Whatever the file holds, checkSac may only answer passed or failed.
        if (r != quon::sched::kSacPassed && r != quon::sched::kSacFailed) __builtin_trap();
    }
    return 0;
}
