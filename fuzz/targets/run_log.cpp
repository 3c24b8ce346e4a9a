// The products' reader of the scheduler's run log (run-log.jsonl), and the
// station reasons and JSON written from what it finds.
#include <cmath>

#include "../support.hpp"
#include "quon/products.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace p = quon::products;
    const std::string_view text = quon::fuzz::asText(data, size);
    const auto fates = p::readStationFates(text);
    for (const auto& f : fates) {
        if (f.name.empty() || f.name.size() > 7) __builtin_trap();
        if (f.distance && !std::isfinite(*f.distance)) __builtin_trap();
        p::dropReason(f, 45, 400);
    }
    if (!fates.empty()) {
        p::Products products;
        products.depths.resize(1);
        products.stations = fates;
        p::eventJson(products);
        p::eventPage(products);
    }
    return 0;
}
