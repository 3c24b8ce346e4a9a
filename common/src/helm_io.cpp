// Reading and writing Helmberger ASCII waveform files.
//
// Values are read from the stream as "%<w>f" reads them: white space skipped,
// then at most w characters of a decimal number, so values may stand edge to
// edge in their fields. A field that holds no number reads as 0 and the rest
// of its w characters (up to the next white space) is passed over, so the
// reader always moves on and the other values of the line keep their places.
// Only decimal notation is recognised (no hexadecimal, inf or nan).
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "quon/helm.hpp"

namespace quon::helm {
namespace {

inline bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
inline bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

// Collects the characters of one number, keeping short ones on the stack.
class NumberText {
  public:
    void push(char c) {
        if (size_ < sizeof small_) {
            small_[size_] = c;
        } else {
            if (size_ == sizeof small_) big_.assign(small_, sizeof small_);
            big_ += c;
        }
        ++size_;
    }
    const char* data() const { return size_ <= sizeof small_ ? small_ : big_.data(); }
    std::size_t size() const { return size_; }

  private:
    char small_[96];
    std::string big_;
    std::size_t size_ = 0;
};

// Converts the longest leading number of `text`, correctly rounded to float
// as the C library's conversion does. Returns false when there is none.
bool convertFloat(const char* text, std::size_t size, float& value) {
    const char* first = text;
    const char* last = text + size;
    bool negative = false;
    if (first < last && (*first == '+' || *first == '-')) negative = *first++ == '-';
    float v = 0.0f;
    const auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    if (ptr == first) return false;
    if (ec == std::errc::result_out_of_range) {
        // Overflow and underflow: let the C library pick inf or the tiny value.
        const std::string copy(first, ptr);
        v = std::strtof(copy.c_str(), nullptr);
    }
    value = negative ? -v : v;
    return true;
}

// Reads one value as fscanf("%<width>f") does. Returns false at end of input
// (nothing but white space left).
bool scanValue(std::FILE* in, int width, float& value) {
    int c;
    do {
        c = getc_unlocked(in);
    } while (isSpace(c));
    if (c == EOF) return false;

    NumberText text;
    int room = width;
    bool gotDigit = false;
    bool gotDot = false;
    bool gotE = false;
    // The character in hand is consumed only when it belongs to the number;
    // the first that does not is pushed back, as the C library does.
    if (c == '+' || c == '-') {
        text.push(static_cast<char>(c));
        --room;
        c = room > 0 ? getc_unlocked(in) : EOF;
    }
    while (room > 0 && c != EOF) {
        if (isDigit(c)) {
            gotDigit = true;
        } else if (gotE && (c == '+' || c == '-') && text.data()[text.size() - 1] == 'e') {
        } else if (gotDigit && !gotE && (c == 'e' || c == 'E')) {
            c = 'e';
            gotE = gotDot = true;
        } else if (!gotDot && c == '.') {
            gotDot = true;
        } else {
            ungetc(c, in);
            break;
        }
        text.push(static_cast<char>(c));
        if (--room > 0) c = getc_unlocked(in);
    }

    if (convertFloat(text.data(), text.size(), value)) return true;
    // No number in the field: it reads as 0 and the rest of the field goes.
    value = 0.0f;
    room = width - static_cast<int>(text.size());
    while (room-- > 0) {
        c = getc_unlocked(in);
        if (c == EOF) break;
        if (isSpace(c)) {
            ungetc(c, in);
            break;
        }
    }
    return true;
}

void skipRestOfLine(std::FILE* in) {
    int c;
    do {
        c = getc_unlocked(in);
    } while (c != '\n' && c != EOF);
}

}  // namespace

Reader::Reader(std::FILE* in, std::size_t linePiece) : in_(in), linePiece_(linePiece) {}

namespace {

// One piece of a line, as fgets with a buffer of piece + 1 bytes reads it.
bool readPiece(std::FILE* in, std::size_t piece, std::string& line) {
    line.clear();
    int c;
    while (line.size() < piece && (c = getc_unlocked(in)) != EOF) {
        line += static_cast<char>(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

bool parseInt(const char*& p, int& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(p, &end, 10);
    if (end == p) return false;
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    p = end;
    return true;
}

bool parseFloat(const char*& p, float& value) {
    char* end = nullptr;
    const float v = std::strtof(p, &end);
    if (end == p) return false;
    value = v;
    p = end;
    return true;
}

}  // namespace

std::optional<int> Reader::readCount() {
    std::string line;
    if (!readPiece(in_, linePiece_, line)) return std::nullopt;
    const char* p = line.c_str();
    int count = 0;
    if (!parseInt(p, count)) return std::nullopt;
    return count;
}

std::optional<std::string> Reader::readDescriptorLine() {
    std::string line;
    int c;
    bool any = false;
    while ((c = getc_unlocked(in_)) != EOF) {
        any = true;
        if (line.size() < kDescriptorBuffer - 1) line += static_cast<char>(c);
        if (c == '\n') break;
    }
    if (!any) return std::nullopt;
    return line;
}

std::optional<TraceHeader> Reader::readTraceHeader() {
    TraceHeader h;
    std::string line;
    if (!readPiece(in_, linePiece_, line)) return std::nullopt;
    const char* p = line.c_str();
    if (!parseFloat(p, h.dd) || !parseFloat(p, h.tt)) return std::nullopt;
    if (!readPiece(in_, linePiece_, line)) return std::nullopt;
    p = line.c_str();
    if (!parseInt(p, h.nt) || !parseFloat(p, h.dt)) return std::nullopt;
    return h;
}

std::size_t Reader::readValues(const Descriptor& d, std::size_t count, float* out) {
    const std::size_t perline = d.perline > 0 ? static_cast<std::size_t>(d.perline) : 1;
    const int width = d.width > 0 ? d.width : INT_MAX;
    std::size_t done = 0;
    flockfile(in_);
    while (done < count) {
        const std::size_t onLine = std::min(perline, count - done);
        for (std::size_t i = 0; i < onLine; ++i) {
            if (!scanValue(in_, width, out[done])) {
                funlockfile(in_);
                return done;
            }
            ++done;
        }
        skipRestOfLine(in_);
    }
    funlockfile(in_);
    return done;
}

namespace {

// Appends `value` as printf("%*.*e") would, for a finite value.
void appendScientific(std::string& out, double value, int width, int precision) {
    char buf[64];
    char* end;
    if (std::isfinite(value)) {
        end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision)
                  .ptr;
    } else {
        end = buf + std::snprintf(buf, sizeof buf, "%.*e", precision, value);
    }
    const int len = static_cast<int>(end - buf);
    if (len < width) out.append(static_cast<std::size_t>(width - len), ' ');
    out.append(buf, end);
}

constexpr int kPerLine = 7;

}  // namespace

bool write(std::FILE* out, std::span<const Trace> traces, int declaredCount) {
    std::string buf;
    buf.reserve(1 << 16);
    bool ok = true;
    auto flush = [&] {
        if (!buf.empty() && std::fwrite(buf.data(), 1, buf.size(), out) != buf.size()) ok = false;
        buf.clear();
    };

    char line[128];
    std::snprintf(line, sizeof line, "%8d\n(7e14.5)\n", declaredCount);
    buf += line;
    for (std::size_t t = 0; t < traces.size(); ++t) {
        const Trace& trace = traces[t];
        std::snprintf(line, sizeof line, "%15.4e%15.4e      0  0  0.00\n",
                      static_cast<double>(trace.dd), static_cast<double>(trace.tt));
        buf += line;
        std::snprintf(line, sizeof line, "%8d  %8.5f %11.4e\n",
                      static_cast<int>(std::min<std::size_t>(trace.values.size(), INT_MAX)),
                      static_cast<double>(trace.dt), 0.0);
        buf += line;
        const std::size_t n = trace.values.size();
        for (std::size_t i = 0; i < n; ++i) {
            buf += "  ";
            appendScientific(buf, static_cast<double>(trace.values[i]), 12, 5);
            if ((i + 1) % kPerLine == 0) buf += '\n';
            if (buf.size() > (1 << 16) - 256) flush();
        }
        // A partial last line is ended unless it is the last line of the file.
        if (n % kPerLine != 0 && t + 1 < traces.size()) buf += '\n';
    }
    flush();
    if (std::fflush(out) != 0) ok = false;
    return ok && !std::ferror(out);
}

bool writeFile(const std::string& path, std::span<const Trace> traces, int declaredCount) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "w"), std::fclose);
    if (!f) return false;
    const bool written = write(f.get(), traces, declaredCount);
    return std::fclose(f.release()) == 0 && written;
}

}  // namespace quon::helm
