// Looking up the trace sets of one distance at a list of depths in a model's
// library, and computing (and adding to the library) whatever is missing.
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
    std::vector<TraceSet> sets;  // in the order of the depths asked for
    std::size_t computed = 0;    // how many of them were computed now
};

// The library at `libraryPath` is used when it parses, was made from
// `model` (same checksum), samples at kDefaultInterval or finer, holds
// greens::kTraceCount traces a set and spans what setStart/setEnd ask for
// at `distanceKm`. Sets it lacks, and sets whose data checksum fails, are
// computed at its dt and length and added to the library as it is when they
// are saved (under the folder's lock, write_lock.hpp: what another writer
// added meanwhile is kept; other damaged sets are dropped). A missing
// library, or one that is refused (damaged header or index, truncated, from
// another model, another layout), is replaced by a new one holding the
// computed sets. Temporary files that stopped writers left are removed.
// Each of these steps is told through `say` in one line. When the library
// cannot be written, the computed sets are still returned (and `say` tells
// it, with the system's reason).
Result<LookupResult> lookUp(const std::string& libraryPath, const ModelFile& model,
                            std::span<const double> depthsKm, double distanceKm, unsigned threads,
                            const std::function<void(const std::string&)>& say);

}  // namespace quon::gflib
