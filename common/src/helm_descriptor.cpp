// The Fortran-style format descriptor of Helmberger files, e.g. "(7e14.5)":
// a repeat count, a conversion letter e/f/g and the field width w and
// decimals d. Both readers share this parser; only the message prefix
// differs between the inversion program's reader and helm2raw.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quon/helm.hpp"

namespace quon::helm {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads an integer as "%d" would from `text` starting at `pos` (white space,
// sign, at least one digit). Returns false when there is none or it does not
// fit an int.
bool scanInt(std::string_view text, std::size_t& pos, int& value) {
    std::size_t p = pos;
    while (p < text.size() && isBlank(text[p])) ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
    const std::size_t digitsStart = p;
    long long v = 0;
    bool overflow = false;
    for (; p < text.size() && isDigit(text[p]); ++p) {
        v = v * 10 + (text[p] - '0');
        if (v > static_cast<long long>(INT_MAX) + 1) overflow = true, v = 0;
    }
    if (p == digitsStart || overflow) return false;
    if (negative) v = -v;
    if (v > INT_MAX || v < INT_MIN) return false;
    value = static_cast<int>(v);
    pos = p;
    return true;
}

struct Conversion {
    char lower;        // letter used in the output format
    int extraDigits;   // smallest accepted w is d + extraDigits
    const char* kind;  // "e", "f" or "g" in the messages
};

}  // namespace

DescriptorParse parseDescriptor(std::string_view text, std::string_view prefix) {
    DescriptorParse result;
    Descriptor& desc = result.descriptor;
    const std::string pre(prefix);
    auto say = [&](const char* message) {
        result.messages += pre;
        result.messages += message;
    };

    // Only the descriptor buffer is looked at, and it holds a C string.
    text = text.substr(0, kDescriptorBuffer);
    text = text.substr(0, std::min(text.size(), text.find('\0')));

    // The normalised descriptor starts with "(" whether or not one was found.
    std::string normalized(1, '(');
    std::size_t start = 0;
    if (const std::size_t open = text.find('('); open == std::string_view::npos) {
        say("  Bad format, no '(', continuing...\n");
    } else {
        start = open + 1;
    }

    // A character reported as bad counts twice toward the scan limit.
    const std::size_t limit = kDescriptorBuffer - start;
    std::size_t used = 0;
    bool countFound = false;
    bool letterFound = false;
    std::size_t pos = start;
    while (pos < text.size() && used < limit && !letterFound) {
        const char c = text[pos];
        if (isBlank(c)) {
            say("  Avoid blanks in format\n");
            ++pos;
            ++used;
        } else if (isDigit(c)) {
            const std::size_t runStart = pos;
            while (pos < text.size() && isDigit(text[pos])) ++pos;
            used += pos - runStart;
            normalized.append(text.substr(runStart, pos - runStart));
            std::size_t p = runStart;
            int count = 0;
            // A count of 0 (or one too large for an int) would leave the
            // readers no values per line to read.
            if (!scanInt(text, p, count) || count <= 0) {
                say("  bad repeat count in format\n");
                result.fatal = true;
                return result;
            }
            desc.perline = count;
            countFound = true;
        } else if (c == 'e' || c == 'E' || c == 'f' || c == 'F' || c == 'g' || c == 'G') {
            const char lower = static_cast<char>(c | 0x20);
            const Conversion conv = lower == 'e'   ? Conversion{'e', 6, "e"}
                                    : lower == 'f' ? Conversion{'f', 2, "f"}
                                                   : Conversion{'g', 2, "g"};
            normalized += c;
            const std::string error = std::string("  ") + conv.kind + "-format error\n";
            std::size_t p = pos + 1;
            int w = 0;
            int d = 0;
            // "%d.%d": two numbers joined by a point. A negative number of
            // decimals would make an unusable conversion, so it is an error.
            const bool scanned =
                scanInt(text, p, w) && p < text.size() && text[p] == '.' && scanInt(text, ++p, d);
            if (!scanned || d < 0 ||
                static_cast<long long>(w) < static_cast<long long>(d) + conv.extraDigits) {
                say(error.c_str());
                result.fatal = true;
                return result;
            }
            if (static_cast<long long>(w) == static_cast<long long>(d) + conv.extraDigits) {
                const std::string warn =
                    std::string("  ") + conv.kind + "-format may be unreadable, continuing...\n";
                say(warn.c_str());
            }
            char buf[64];
            std::snprintf(buf, sizeof buf, "%%%d.%d%c", w, d, conv.lower);
            desc.outputFormat = buf;
            std::snprintf(buf, sizeof buf, "%%%df", w);
            desc.inputFormat = buf;
            desc.width = w;
            desc.fWidth = conv.lower == 'f' ? w : 0;
            std::snprintf(buf, sizeof buf, "%d.%d)", w, d);
            normalized += buf;
            letterFound = true;
        } else if (countFound) {
            say("  unknown format error\n");
            result.fatal = true;
            return result;
        } else {
            say("  Bad characters in format continuing...\n");
            ++pos;
            used += 2;
        }
    }
    if (!letterFound) {
        say("  no e, f or g conversion in format\n");
        result.fatal = true;
        return result;
    }

    const std::size_t close = text.find(')');
    if (close == std::string_view::npos) say("  Bad format, no ')', continuing...\n");

    if (normalized.size() > kDescriptorBuffer - 1) normalized.resize(kDescriptorBuffer - 1);
    desc.normalized = std::move(normalized);
    return result;
}

int chkform(std::string_view prefix, char* f_form, char* c_form1, char* c_form2, int* f_width) {
    *f_width = 0;
    const std::string_view text(f_form, strnlen(f_form, kDescriptorBuffer));
    const DescriptorParse parsed = parseDescriptor(text, prefix);
    std::fputs(parsed.messages.c_str(), stderr);
    if (parsed.fatal) std::exit(255);
    const Descriptor& d = parsed.descriptor;
    std::snprintf(f_form, kDescriptorBuffer, "%s", d.normalized.c_str());
    std::snprintf(c_form1, 128, "%s", d.outputFormat.c_str());
    std::snprintf(c_form2, 128, "%s", d.inputFormat.c_str());
    *f_width = d.fWidth;
    return d.perline;
}

}  // namespace quon::helm
