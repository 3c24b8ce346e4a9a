// The StationXML reader, then the conversion of every channel epoch into an
// entry of the response file.
#include "quon/fetch/stationxml.hpp"

#include "../support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace quon::fetch;
    auto sx = readStationXml(quon::fuzz::asText(data, size));
    if (!sx) return 0;
    for (const ChannelEpoch& e : sx->channels) {
        if (e.id.channel.empty()) __builtin_trap();
        auto d = toDisplacement(e);
        if (!d) continue;
        auto entry = responseEntry(e, *d);
        if (entry && entry->empty()) __builtin_trap();
    }
    return 0;
}
