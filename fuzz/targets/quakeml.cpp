// The QuakeML reader, then what the intake derives from each event it
// reads: the thresholds, the revision rule against a fixed earlier origin,
// and the event line the scheduler must be able to read back.
#include "quon/fetch/quakeml.hpp"

#include "../support.hpp"
#include "quon/intake/intake.hpp"
#include "quon/event_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace quon;
    auto catalogue = fetch::readQuakeml(fuzz::asText(data, size));
    if (!catalogue) return 0;
    const intake::Thresholds thresholds;
    const intake::Seen before{"smi:x/e", 1, 1, 0, 0.0, 0.0, 10.0, 4.0};
    for (const fetch::QuakeEvent& e : catalogue->events) {
        if (e.publicId.empty() || !(e.latitude >= -90 && e.latitude <= 90) ||
            !(e.longitude >= -180 && e.longitude <= 180))
            __builtin_trap();
        intake::refusal(e, thresholds);
        intake::revisionReason(before, e, intake::RevisionRule{});
        auto line = parseEventLine(intake::eventLine(e, 1));
        if (!line || line->id != 1) __builtin_trap();
    }
    return 0;
}
