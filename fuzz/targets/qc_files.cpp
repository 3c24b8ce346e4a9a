// The inversion's quality-check file (read back by quon_products) and the
// preparation's signal-to-noise file (read by quon_invc). Whatever is read
// must write back to a file that reads the same.
#include "../support.hpp"
#include "quon/qc.hpp"
#include "quon/snr_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace v = quon::invc;
    const auto text = quon::fuzz::asText(data, size);
    if (const auto r = v::parseQcReport(text)) {
        if (r->stations.size() > static_cast<std::size_t>(v::kMaxStations) + 1) __builtin_trap();
        const auto again = v::parseQcReport(v::formatQcReport(*r));
        if (!again || again->stations.size() != r->stations.size() ||
            again->jackknife.size() != r->jackknife.size() || again->tooFew != r->tooFew)
            __builtin_trap();
        v::formatQcAccount(*r);
    }
    if (const auto s = quon::snr::parse(text)) {
        const auto again = quon::snr::parse(quon::snr::format(*s));
        if (!again) __builtin_trap();
        for (std::size_t c = 0; c < 3; ++c)
            if ((*s)[c].has_value() != (*again)[c].has_value()) __builtin_trap();
    }
    return 0;
}
