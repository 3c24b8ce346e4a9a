#include "console.hpp"

namespace quon::sched {

void Console::out(std::string_view text) const {
    std::fwrite(text.data(), 1, text.size(), out_);
}

void Console::err(std::string_view text) const {
    // Lines already printed on standard output go first, so that a log
    // taking both streams shows them in the order they were printed.
    std::fflush(out_);
    std::fwrite(text.data(), 1, text.size(), err_);
    std::fflush(err_);
}

void Console::write(Stream stream, std::string_view text) const {
    if (stream == Stream::Out)
        out(text);
    else
        err(text);
}

void Console::flush() const {
    std::fflush(out_);
    std::fflush(err_);
}

}  // namespace quon::sched
