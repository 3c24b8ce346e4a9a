// The Helmberger format-descriptor parser, with both message prefixes.
#include "../support.hpp"
#include "quon/helm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string_view text = quon::fuzz::asText(data, size);
    for (const char* prefix : {"wavein:", "trcgen:"}) {
        const auto r = quon::helm::parseDescriptor(text, prefix);
        if (r.fatal) continue;
        const auto& d = r.descriptor;
        // What the C entry point copies into its 128-byte buffers must fit.
        if (d.normalized.size() >= quon::helm::kDescriptorBuffer || d.outputFormat.size() >= 128 ||
            d.inputFormat.size() >= 128 || d.perline < 1 || d.width < 0)
            __builtin_trap();
    }
    return 0;
}
