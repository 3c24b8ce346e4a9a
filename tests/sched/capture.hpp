// A Console whose two streams are kept in memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.hpp"

namespace quon::sched::test {

class Capture {
  public:
    // open_memstream (POSIX) keeps each buffer pointer and length up to date as the stream grows.
    // They are reliable only after a flush or close, so out() and err() flush first.
    Capture()
        : out_(open_memstream(&outBuf_, &outLen_)), err_(open_memstream(&errBuf_, &errLen_)) {}
    ~Capture() {
        // The streams are closed before their buffers are freed. The buffers stay valid after
        // fclose and must then be released by the caller.
        std::fclose(out_);
        std::fclose(err_);
        std::free(outBuf_);
        std::free(errBuf_);
    }
    // Copying is removed because two copies would close and free the same streams twice.
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    Console console() const { return Console(out_, err_); }
    std::string out() {
        std::fflush(out_);
        return std::string(outBuf_, outLen_);
    }
    std::string err() {
        std::fflush(err_);
        return std::string(errBuf_, errLen_);
    }

  private:
    // These fields are declared before out_ and err_, so their initialisers run first.
    // open_memstream then fills them instead of having its results overwritten.
    char* outBuf_ = nullptr;
    std::size_t outLen_ = 0;
    char* errBuf_ = nullptr;
    std::size_t errLen_ = 0;
    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace quon::sched::test
