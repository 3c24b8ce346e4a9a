// makepage's reader of the inversion's result file, and the summary texts
// written from the best solution.
#include "results.hpp"

#include "../support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace s = quon::sched;
    const auto best = s::bestSolution(quon::fuzz::asText(data, size));
    if (best) {
        if (!(best->varRed > 0.0f)) __builtin_trap();
        s::EventSummary event;
        event.id = 1234;
        event.stamp = "20010101000000";
        event.stations = 3;
        s::summaryLine(event, *best);
        s::summaryRecord(event, *best);
    }
    return 0;
}
