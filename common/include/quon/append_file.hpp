// Appending a record to a file that other processes append to at the same
// time (the result file of the twelve inversion runs, the shared run log and
// run index): one write on a descriptor opened for appending, so records
// never interleave.
#pragma once

#include <string>
#include <string_view>

namespace quon {

// Appends `bytes` to `path` (created with `mode` when missing) in one write,
// retried when a signal interrupts it before anything was written. Returns
// an empty string, or the reason it failed ("short write" when only part of
// the record went out).
std::string appendInOneWrite(const std::string& path, std::string_view bytes, int mode = 0666);

}  // namespace quon
