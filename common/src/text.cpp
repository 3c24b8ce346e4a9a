/*
 * String helpers: printf-style formatting into a std::string, JSON string quoting, splitting on
 * word spaces, and LinePieces, which hands out text one line at a time with long lines cut into
 * pieces of a set length.
 */
#include "quon/text.hpp"

#include <cstdarg>
#include <cstdio>

namespace quon {

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    // This first pass only measures the output and uses up `args`. The copy made above is what the
    // second pass reads. A negative result (an encoding error) gives an empty string.
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    // The size + 1 leaves room for the terminating NUL, which std::string's buffer holds.
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

std::string jsonQuote(std::string_view text) {
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (const unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c >= 0x7f)
                    out += format("\\u%04x", c);
                else
                    out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// Leaves `pos` just past the word it returns, so repeated calls walk through the text. At the end
// of the text it returns an empty view.
std::string_view nextWord(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && isWordSpace(text[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < text.size() && !isWordSpace(text[pos])) ++pos;
    return text.substr(start, pos - start);
}

std::vector<std::string_view> splitWords(std::string_view text, std::size_t most) {
    std::vector<std::string_view> out;
    std::size_t pos = 0;
    // Stops at `most` words, or earlier when nextWord returns empty at the end of the text.
    while (out.size() < most) {
        const std::string_view w = nextWord(text, pos);
        if (w.empty()) break;
        out.push_back(w);
    }
    return out;
}

bool LinePieces::next(std::string& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t start = pos_;
    // A piece ends just after a newline, which it keeps, or after pieceLength_ bytes. With a
    // length of 127, a 300-character line plus its newline comes out as pieces of 127, 127 and 47
    // bytes.
    while (pos_ < text_.size() && pos_ - start < pieceLength_) {
        if (text_[pos_++] == '\n') break;
    }
    std::string_view piece = text_.substr(start, pos_ - start);
    // The returned text is cut at the first NUL byte, but pos_ has already moved past the whole
    // piece.
    if (auto nul = piece.find('\0'); nul != std::string_view::npos) piece = piece.substr(0, nul);
    line.assign(piece);
    return true;
}

}  // namespace quon
