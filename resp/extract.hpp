// What the response extractor does for one station component, callable in
// process: the data preparation looks its responses up through this same
// code instead of starting quon_get_resp three times per station.
#pragma once

#include <cstdio>
#include <string>

namespace quon::resp {

// Copies the gain constant, zeros and poles of `station` `component` from the
// response file `responsePath` into the pole-zero file "STA_CMP.zp" in the
// current directory, and tells `diagnostics` what quon_get_resp tells its
// standard error. The codes must already be checked (no '/', component at
// most kMaxCode characters). True when the file was written; on any failure
// no pole-zero file of the component is left, not even an earlier one.
bool extractPoleZeroFile(const char* responsePath, const std::string& station,
                         const std::string& component, std::FILE* diagnostics);

}  // namespace quon::resp
