// The Helmberger ASCII waveform format: the descriptor parser shared by the
// inversion program's reader (prefix "wavein:") and helm2raw ("trcgen:"),
// one reader of the count, descriptor, trace header and value lines, and one
// writer.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quon::helm {

inline constexpr std::size_t kDescriptorBuffer = 32;  // bytes, NUL included

struct Descriptor {
    int perline = 1;           // repeat count, 1 when none
    std::string outputFormat;  // e.g. "%12.5e"
    std::string inputFormat;   // e.g. "%12f"
    int width = 0;             // field width w
    int fWidth = 0;            // w for an "f" descriptor, else 0
    std::string normalized;    // e.g. "(6e12.5)", at most 31 characters
};

// Outcome of parsing a descriptor. `messages` holds every line the parser
// prints, in order, each already prefixed (e.g. "wavein:  Avoid blanks in
// format\n"). When `fatal` is set the program must end with status 255 after
// printing them; `descriptor` is then not usable.
struct DescriptorParse {
    Descriptor descriptor;
    std::string messages;
    bool fatal = false;
};

// Pure parser: never prints, never exits. Only the first 32 characters of
// `text` are looked at.
DescriptorParse parseDescriptor(std::string_view text, std::string_view prefix);

// The C-style entry point both builds use: prints the messages on standard
// error, ends the program with status 255 on a fatal descriptor, and fills the
// caller's buffers as chkform does (f_form receives the normalised
// descriptor, c_form1/c_form2 the output/input formats, 128 bytes each).
int chkform(std::string_view prefix, char* f_form, char* c_form1, char* c_form2, int* f_width);

struct TraceHeader {
    float dd = 0.0f;  // header line 1, first number (not used)
    float tt = 0.0f;  // header line 1, start delay in seconds
    int nt = 0;       // header line 2, sample count
    float dt = 0.0f;  // header line 2, sample interval
};

// Reads a Helmberger stream line by line the way both readers do. Lines are
// read in pieces of at most `linePiece` characters (99 for the inversion
// program's reader, 127 for helm2raw); a longer line is taken as several.
class Reader {
  public:
    Reader(std::FILE* in, std::size_t linePiece);

    // The trace count line, "%d". nullopt when it does not scan or input ended.
    std::optional<int> readCount();
    // The descriptor line, cut to the 31 characters the 32-byte buffer holds
    // (the rest of an over-long line is skipped). nullopt at end of input.
    std::optional<std::string> readDescriptorLine();
    // The two trace header lines. nullopt when either does not scan.
    std::optional<TraceHeader> readTraceHeader();
    // `count` values with the descriptor's input format, `perline` to a line,
    // skipping the rest of each value line after its last value. Returns the
    // number of values read before input ended (== count when complete);
    // `out` must have room for `count` values. A field that holds no decimal
    // number reads as 0 and the rest of its field (up to white space) is
    // passed over, so the read always moves on.
    std::size_t readValues(const Descriptor& d, std::size_t count, float* out);

    std::FILE* stream() const { return in_; }

  private:
    std::FILE* in_;
    std::size_t linePiece_;
};

struct Trace {
    float dd = 0.0f;
    float tt = 0.0f;
    float dt = 0.0f;
    std::vector<float> values;
};

// Writes a Helmberger file in the layout the converters produce: the count
// line "%8d" (with `declaredCount`, which may differ from traces.size()), the
// descriptor "(7e14.5)", then per trace "%15.4e%15.4e      0  0  0.00",
// "%8d  %8.5f %11.4e" (nt, dt, 0.0) and the values "  %12.5e", seven to a
// line. The last line of the file has no line end when it is partial; a
// partial last line of an earlier trace is ended before the next trace.
// Returns false when a write failed.
bool write(std::FILE* out, std::span<const Trace> traces, int declaredCount);
bool writeFile(const std::string& path, std::span<const Trace> traces, int declaredCount);

}  // namespace quon::helm
