// The scheduler's two output streams and the way its steps report failure.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "quon/result.hpp"
#include "quon/text.hpp"

namespace quon::sched {

// printf-style formatting into a string (the system's texts are printf
// formats, reproduced as they are).
using quon::format;

enum class Stream { Out, Err };

// Standard output and standard error of the run. Every line goes out whole
// and at once; standard output is flushed before an error line and before an
// outside program starts, so that the two never mix their lines out of order.
class Console {
  public:
    Console(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}
    void out(std::string_view text) const;
    void err(std::string_view text) const;
    void write(Stream stream, std::string_view text) const;
    void flush() const;

  private:
    std::FILE* out_;
    std::FILE* err_;
};

// A failure that ends the run: the exact text and the stream it belongs on.
struct Failure {
    Stream stream = Stream::Err;
    std::string text;
};

// The value of a step, or the failure that ends the run.
template <class T>
using Result = quon::Result<T, Failure>;

// A step with no value of its own.
struct Done {};

}  // namespace quon::sched
