// The Green's-function library reader: on a buffer, and through the mapping
// reader on a file. Each input is also tried "resealed": with its
// description, index and header checksums recomputed, so that mutations
// reach the checks behind them (the description's entries among them).
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "../support.hpp"
#include "quon/gflib/library.hpp"

namespace {

using quon::gflib::LibraryView;

void readEverything(const LibraryView& v) {
    for (std::size_t i = 0; i < v.sets().size(); ++i) {
        auto set = v.read(i);
        if (!set) continue;
        if (set->traces.size() != v.traceCount()) __builtin_trap();
        for (const auto& t : set->traces)
            if (t.size() != v.npts()) __builtin_trap();
        // Two samples before the start read as zeros, where the start is small
        // enough beside the interval for the difference to be exact.
        const double before = set->startS - 2 * v.dt();
        if (set->startS - before == 2 * v.dt())
            if (auto w = quon::gflib::window(*set, 0, v.dt(), before, 3))
                if (w->size() != 3 || (*w)[0] != 0.0) __builtin_trap();
    }
    if (!v.sets().empty() && v.find(v.sets()[0].depthKm, v.sets()[0].distanceKm) != 0u)
        __builtin_trap();
    if (v.description().traceNames.size() != v.traceCount()) __builtin_trap();
}

void tryBytes(const std::string& bytes) {
    auto v = LibraryView::parse(std::as_bytes(std::span(bytes.data(), bytes.size())));
    if (v) readEverything(*v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    const std::string bytes(quon::fuzz::asText(data, size));
    tryBytes(bytes);
    if (auto m = quon::gflib::MappedLibrary::open(quon::fuzz::memoryFile(bytes)))
        readEverything(m->view());

    if (size >= quon::gflib::kHeaderBytes) {
        std::string sealed = bytes;
        const std::string_view all(sealed);
        std::uint64_t indexOffset = 0, dataOffset = 0;
        std::memcpy(&indexOffset, sealed.data() + 72, 8);
        std::memcpy(&dataOffset, sealed.data() + 80, 8);
        const std::size_t head = quon::gflib::kHeaderBytes;
        if (indexOffset >= head && indexOffset <= sealed.size()) {
            const std::uint64_t d = quon::gflib::fnv1a64(all.substr(head, indexOffset - head));
            std::memcpy(sealed.data() + 96, &d, 8);
            if (dataOffset >= indexOffset && dataOffset <= sealed.size()) {
                const std::uint64_t i =
                    quon::gflib::fnv1a64(all.substr(indexOffset, dataOffset - indexOffset));
                std::memcpy(sealed.data() + 104, &i, 8);
            }
        }
        const std::uint64_t header = quon::gflib::fnv1a64(all.substr(0, 120));
        std::memcpy(sealed.data() + 120, &header, 8);
        tryBytes(sealed);
    }
    return 0;
}
