// The miniSEED adapter: the bytes as a day file or a dataselect answer, then
// the window cut from whatever records came out.
#include "quon/fetch/mseed.hpp"

#include <span>

#include "quon/fetch/window.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace quon::fetch;
    const std::span<const unsigned char> bytes(data, size);
    auto records = decodeRecords(bytes);
    if (!records || records->empty()) return 0;
    for (const Record& r : *records)
        if (r.samples.empty() || !(r.rate > 0.0) || r.offset >= size) __builtin_trap();
    const Record& first = records->front();
    auto cut =
        cutWindow(*records, {first.start, static_cast<double>(first.samples.size()) / first.rate});
    if (cut && cut->samples.empty()) __builtin_trap();
    // The same bytes with the span filter: never more records than without.
    auto some = decodeRecords(bytes, first.start, first.start);
    if (some && some->size() > records->size()) __builtin_trap();
    return 0;
}
