// Writes continuous series into an SDS archive of miniSEED day files, the way
// a network's archiver files its records: split at midnight, each piece in
// the day file of the day it begins.
#pragma once

#include <string>
#include <vector>

#include "quon/fetch/mseed.hpp"
#include "quon/result.hpp"

namespace quon::sample {

// Writes (or, with `append`, adds to) the day files `series` covers, as
// Steim2 records of `recordLength` bytes. Returns the paths written.
Result<std::vector<std::string>> writeSds(const std::string& root,
                                          const quon::fetch::Series& series, bool append = false,
                                          int recordLength = 512);

}  // namespace quon::sample
