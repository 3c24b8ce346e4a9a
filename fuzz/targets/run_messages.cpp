// The products' reader of the scheduler's messages (msgs.sched and
// msgs.sched.err, split at the first NUL byte), and the station reasons and
// JSON written from what it finds.
#include <cmath>

#include "../support.hpp"
#include "quon/products.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace p = quon::products;
    const std::string_view text = quon::fuzz::asText(data, size);
    const auto nul = text.find('\0');
    const std::string_view out = text.substr(0, nul);
    const std::string_view err = nul == text.npos ? std::string_view{} : text.substr(nul + 1);
    const auto fates = p::readStationFates(out, err);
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
