// Looking up the trace sets of some distances at a list of depths in a
// model's library, and computing (and adding to the library) whatever is
// missing.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quon/gflib/build.hpp"
#include "quon/gflib/library.hpp"
#include "quon/result.hpp"

namespace quon::gflib {

struct LookupResult {
    double dt = 0;               // the library's sample interval
    std::vector<TraceSet> sets;  // distance after distance, each at the depths asked for
    std::size_t computed = 0;    // how many of them were computed now

    const TraceSet& at(std::size_t distance, std::size_t depth, std::size_t depths) const {
        return sets[distance * depths + depth];
    }
};

// The library at `libraryPath` is used when it parses, its header describes
// a library of `model` made by this program (differences() finds nothing),
// it samples at kDefaultInterval or finer, and it spans what setStart/setEnd
// ask for at every distance. Sets it lacks, and sets whose data checksum
// fails, are computed at its dt and length and added to the library as it
// is when they are saved (under the folder's lock, write_lock.hpp: what
// another writer added meanwhile is kept; other damaged sets are dropped).
// A missing library, or one that is refused (damaged header, description or
// index, truncated, made another way), is replaced by a new one holding the
// computed sets. Temporary files that stopped writers left are removed.
// Each of these steps is told through `say` in one line. When the library
// cannot be written, the computed sets are still returned (and `say` tells
// it, with the system's reason).
Result<LookupResult> lookUp(const std::string& libraryPath, const ModelFile& model,
                            std::span<const double> depthsKm, std::span<const double> distancesKm,
                            unsigned threads, const std::function<void(const std::string&)>& say);

}  // namespace quon::gflib
