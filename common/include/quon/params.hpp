// The pure pieces of the name=value parameter parser behind setpar/getpar:
// they never print and never end the program, so tests and fuzzers can drive
// them directly. The C interface in quon_common.h turns their errors into the
// parser's banner and exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quon::params {

inline constexpr std::size_t kMaxName = 63;         // command line and environment
inline constexpr std::size_t kMaxValue = 1023;      // command line and environment
inline constexpr std::size_t kParFilePiece = 1023;  // a longer par-file line is read as several
inline constexpr int kMaxParDepth = 4;

struct Error {
    std::string where;    // operation named in the banner: "setpar", "getpar", "mstpar"
    std::string message;  // text after the banner, without the line end
};

// The lookup key: the name's first four bytes, each taken as a signed byte.
std::uint32_t computeKey(std::string_view name);

// Unquotes a command-line or environment value: a leading ' or " runs to the
// next unescaped same quote (\<quote> stands for the quote); anything else is
// taken verbatim.
std::string unquote(std::string_view value);

// Splits one piece of a parameter-file line into its (name, value) words.
// Stops at a line end, a NUL or a "#" where a word would begin.
std::vector<std::pair<std::string, std::string>> splitParLine(std::string_view piece);

// A parameter file's text cut the way setpar reads it: after each line end
// (kept with its line) and after every kParFilePiece bytes of a longer line.
std::vector<std::string_view> parFilePieces(std::string_view text);

// One command-line word taken apart: leading blanks and tabs dropped, the name
// up to the first "=", the value after it unquoted. A name beginning with "-"
// is a switch: it becomes the entry ("SWITCH", name without the "-"). A name
// longer than kMaxName or a value longer than kMaxValue is refused with the
// setpar error.
struct Word {
    std::string name;
    std::string value;
    std::optional<Error> error;
};
Word parseWord(std::string_view word);

// Parses a vector value by a normalised vector type code ("vd", "vf[5]", ...)
// into `dest` (int, float or double array with room for the limit).
// Returns the element count, or the error the parser reports.
struct VectorResult {
    int count = 0;
    std::optional<Error> error;
};
VectorResult parseVector(std::string_view value, std::string_view type, void* dest);

}  // namespace quon::params
