// Helmberger traces to headerless binary floats: each trace shifted late by
// its start delay in zeros and cut or filled to the chosen length.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace quon::helm2raw {

struct Options {
    int outputCount = 0;  // values per trace when positive; otherwise each trace's nt
    int NT = 0;           // 0: lead zeros within the count; < 0: no lead zeros; > 0: NT values
};

// Takes `count` floats and returns the bytes it wrote, or -1 when it failed.
using Writer = std::function<long long(const float* values, std::size_t count)>;

enum class Status {
    Ok,
    NoCount,        // the trace count line is missing or not a number
    NoDescriptor,   // input ended before the descriptor line
    BadDescriptor,  // the descriptor parser refused the descriptor
    MissingHeader,  // a trace's header lines are missing or do not read
    TooManyValues,  // a trace announces more samples than are ever converted
    MissingValues,  // input ended inside a trace's values
    WriteFailed,    // a write reported -1
};

struct Result {
    Status status = Status::Ok;
    int trace = 0;           // the trace concerned (from 1)
    int traces = 0;          // the announced count
    long long expected = 0;  // values announced (TooManyValues, MissingValues)
    long long read = 0;      // values read (MissingValues)
};

// Reads a Helmberger stream from `in`, hands the binary samples to `write`
// and writes the running account (and the descriptor parser's messages) on
// `account`.
Result convert(std::FILE* in, const Options& options, const Writer& write, std::FILE* account);

// The error message for a failed result ("" for Ok and BadDescriptor, whose
// messages the parser has already written).
std::string describe(const Result& result);

// The first argument read as a plain decimal integer: leading blanks, a sign,
// the leading digits; 0 when there are none. Out-of-range values saturate.
int leadingInt(const char* text);

}  // namespace quon::helm2raw
