// Small text helpers the programs share: printf-style formatting into a
// string, JSON string literals, words, and reading a text in line pieces of a fixed greatest
// length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quon {

// printf-style formatting into a string (the system's texts are printf
// formats, reproduced as they are). An encoding error gives "".
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A JSON string literal of `text`, quotes included. The text is taken as
// bytes: '"', '\\' and the control characters are escaped, and so is every
// byte outside plain ASCII (as \u00XX), so that the literal is valid JSON
// and valid UTF-8 whatever the text held.
std::string jsonQuote(std::string_view text);

// The white space between words: blank, tab, line end, vertical tab, form
// feed and carriage return (what the C library's isspace takes in the C
// locale).
inline bool isWordSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next word at or after `pos`, which moves past it; empty when none is
// left.
std::string_view nextWord(std::string_view text, std::size_t& pos);

// The words of a text, at most `most` of them (the rest is not looked at).
// They point into `text`.
std::vector<std::string_view> splitWords(std::string_view text,
                                         std::size_t most = static_cast<std::size_t>(-1));

// Hands out a text one line piece at a time: a piece runs to and includes the
// next line end, but holds at most `pieceLength` characters, so a longer line
// counts as several lines. A NUL byte ends the piece's text, as it ends a C
// string (the bytes after it up to the end of the piece are skipped). At the
// end of the text next() returns false and leaves the caller's buffer as it
// was. The text must outlive the reader.
class LinePieces {
  public:
    LinePieces(std::string_view text, std::size_t pieceLength)
        : text_(text), pieceLength_(pieceLength) {}

    bool next(std::string& line);

    // The offset just past the last piece handed out.
    std::size_t position() const { return pos_; }

  private:
    std::string_view text_;
    std::size_t pieceLength_;
    std::size_t pos_ = 0;
};

}  // namespace quon
