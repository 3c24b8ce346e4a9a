// The page program's description reader, which the products read every
// depth's result through.
#include "page_description.hpp"

#include "../support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const auto parsed = quon::page::parseDescription(quon::fuzz::asText(data, size));
    if (parsed.description) {
        const auto& d = *parsed.description;
        if (d.stations.size() > quon::page::kMaxStations) __builtin_trap();
        if (d.stationInfo.size() > quon::page::kMaxStations) __builtin_trap();
        if (!(d.mo > 0.0f)) __builtin_trap();
    } else if (parsed.error.empty()) {
        __builtin_trap();
    }
    return 0;
}
