// The trigger-file scanner, read on a fixed date with and without a forced
// year.
#include "trigger_scan.hpp"

#include "../support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace s = quon::scan;
    const std::string_view text = quon::fuzz::asText(data, size);
    s::ScanOptions options;
    options.today = {2001, 1, 1};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) options.forcedYear = 1999;
        for (const auto& step : s::scanTrigger(text, options)) {
            if (const auto* f = std::get_if<s::EventFile>(&step)) {
                if (f->line.empty() || f->line.back() != '\n') __builtin_trap();
                s::eventFilePath("/data", f->number);
            }
        }
    }
    return 0;
}
