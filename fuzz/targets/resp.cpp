// The response-file reader. The first line names the station and the
// component looked for; the rest is the response file.
#include "../support.hpp"
#include "response_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace r = quon::resp;
    std::string_view text = quon::fuzz::asText(data, size);
    std::string_view wanted = quon::fuzz::firstLine(text);
    const std::size_t blank = wanted.find(' ');
    const std::string_view station = wanted.substr(0, blank);
    const std::string_view component =
        blank == std::string_view::npos ? std::string_view{} : wanted.substr(blank + 1);
    const r::Lookup found = r::findEntry(text, station, component);
    if (found.outcome == r::Outcome::Found) {
        if (found.entry.zeros.size() > r::kMaxRoots || found.entry.poles.size() > r::kMaxRoots)
            __builtin_trap();
        r::entryEcho(found.entry);
        r::poleZeroText(found.entry);
    }
    return 0;
}
