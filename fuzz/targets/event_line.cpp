// The scheduler's event-line reader, and what it derives from the line.
#include "../support.hpp"
#include "settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace s = quon::sched;
    auto event = s::parseEventLine(quon::fuzz::asText(data, size));
    if (event) {
        s::bandLimits(event->magnitude);
        const s::EventTime t = s::eventTime(*event);
        // Every line the parser accepts must yield a 14-character stamp.
        if (t.stamp.size() != 14) __builtin_trap();
    }
    auto fromFile = s::readEventFile(quon::fuzz::memoryFile(quon::fuzz::asText(data, size)));
    // Reading the same bytes as a file must succeed exactly when parsing them as a line does.
    if (fromFile.ok() != event.ok()) __builtin_trap();
    return 0;
}
