#include "console.hpp"

#include <cstdarg>
#include <vector>

namespace quon::sched {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), fmt, again);
        text.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return text;
}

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
