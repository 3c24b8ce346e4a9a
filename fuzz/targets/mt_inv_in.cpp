// The inversion program's reader of mt_inv.in.
#include "../support.hpp"
#include "quon/invc.hpp"

// Parses the bytes as mt_inv.in; when accepted, traps unless the data and green lists match in
// size within kMaxStations, then names each data file's station.
extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace v = quon::invc;
    const auto in = v::parseInput(quon::fuzz::asText(data, size));
    if (in) {
        if (in->data.size() != in->green.size() || in->data.size() > v::kMaxStations)
            __builtin_trap();
        for (const auto& d : in->data) v::stationNameFromDataFile(d.file);
    }
    return 0;
}
