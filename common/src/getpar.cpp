// name=value parameters from the environment, the command line and parameter
// files, merged into one ordered list in which the last definition wins.
//
// Over-long input: a command-line word whose name is longer than 63 bytes or
// whose (unquoted) value is longer than 1023 bytes is refused with a setpar
// error; an environment string is cut to those lengths instead, since the
// environment holds many variables that are no parameters and one long
// variable must not stop every program. A parameter-file line is read in
// pieces of 1023 bytes, so its words are bounded by the piece.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "quon/params.hpp"
#include "quon/read_file.hpp"
#include "quon_common.h"

// The process environment, walked in order by gp_do_environment.
extern char** environ;

namespace {

// Reads a decimal integer as atoi does, saturating instead of overflowing.
int saturatingAtoi(const char* text) {
    // strtol clamps overflow to the long limits and the ternary then clamps to int. Text with no
    // leading number reads 0, so "abc" gives 0.
    const long v = std::strtol(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

}  // namespace

namespace quon::params {
namespace {

bool isBlankOrTab(char c) {
    return c == ' ' || c == '\t';
}

Error makeError(const char* where, const char* format, ...) __attribute__((format(printf, 2, 3)));
Error makeError(const char* where, const char* format, ...) {
    // A message longer than the buffer is cut by vsnprintf.
    char buf[1200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return Error{where, buf};
}

}  // namespace

// Packs up to the first four bytes of the name, stopping at a NUL, into a key with the first byte
// lowest; "ab" gives 0x6261. Each byte is sign-extended, and different names can share a key, so
// every lookup still compares the full names after the keys match.
std::uint32_t computeKey(std::string_view name) {
    std::uint32_t key = 0;
    for (std::size_t i = 0; i < 4 && i < name.size() && name[i] != '\0'; ++i) {
        const auto b = static_cast<std::int32_t>(static_cast<signed char>(name[i]));
        key |= static_cast<std::uint32_t>(b) << (8 * i);
    }
    return key;
}

// Drops a leading single or double quote and everything from the matching closing quote on; a
// backslash before the quote character gives the quote itself. For example, 'it\'s' gives it's,
// and "a"b gives a. Unquoted text comes back unchanged, and an unclosed quote keeps the rest.
std::string unquote(std::string_view value) {
    if (value.empty() || (value[0] != '"' && value[0] != '\'')) return std::string(value);
    const char quote = value[0];
    std::string out;
    for (std::size_t i = 1; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == quote) {
            out += quote;
            ++i;
        } else if (value[i] == quote) {
            break;
        } else {
            out += value[i];
        }
    }
    return out;
}

// Splits one par-file piece into name/value pairs, ending at a newline, a NUL, the end of the
// piece, or a '#' that starts a word. A word without '=' gets an empty value. A quoted value runs
// to the same quote and may hold blanks, with no backslash escapes. For example, a=1 b="x y" # c=2
// gives (a,1) and (b,x y).
std::vector<std::pair<std::string, std::string>> splitParLine(std::string_view piece) {
    std::vector<std::pair<std::string, std::string>> words;
    auto endOfLine = [&](std::size_t i) {
        return i >= piece.size() || piece[i] == '\n' || piece[i] == '\0';
    };
    std::size_t i = 0;
    for (;;) {
        while (!endOfLine(i) && isBlankOrTab(piece[i])) ++i;
        // A '#' inside a name or value is kept as text; only one at a word start ends the line.
        if (endOfLine(i) || piece[i] == '#') break;
        const std::size_t nameStart = i;
        while (!endOfLine(i) && piece[i] != '=' && !isBlankOrTab(piece[i])) ++i;
        std::string name(piece.substr(nameStart, i - nameStart));
        if (!endOfLine(i) && piece[i] == '=') ++i;
        std::string value;
        if (!endOfLine(i) && (piece[i] == '"' || piece[i] == '\'')) {
            const char quote = piece[i++];
            const std::size_t start = i;
            while (!endOfLine(i) && piece[i] != quote) ++i;
            value = piece.substr(start, i - start);
            if (!endOfLine(i)) ++i;  // the closing quote
        } else {
            const std::size_t start = i;
            while (!endOfLine(i) && !isBlankOrTab(piece[i])) ++i;
            value = piece.substr(start, i - start);
        }
        words.emplace_back(std::move(name), std::move(value));
    }
    return words;
}

// A newline inside the first kParFilePiece bytes ends the piece just after it. Otherwise the piece
// is cut at that size, and the rest of the long line is parsed as a line of its own. The last
// piece may lack a newline.
std::vector<std::string_view> parFilePieces(std::string_view text) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        std::size_t n = std::min(text.size(), kParFilePiece);
        const std::size_t nl = text.substr(0, n).find('\n');
        if (nl != std::string_view::npos) n = nl + 1;
        pieces.push_back(text.substr(0, n));
        text.remove_prefix(n);
    }
    return pieces;
}

// Leading blanks are dropped, the name runs to the first '=', and the rest is unquoted into the
// value. A name starting with '-' becomes SWITCH with the rest of the name as its value, so -v=3
// gives SWITCH=v and the 3 is lost. The length limits apply to the name as typed and to the value
// after unquoting.
Word parseWord(std::string_view s) {
    while (!s.empty() && isBlankOrTab(s[0])) s.remove_prefix(1);
    const std::size_t eq = s.find('=');
    const std::string_view name = s.substr(0, eq);
    Word word;
    word.value = unquote(eq == std::string_view::npos ? std::string_view{} : s.substr(eq + 1));
    if (name.size() > kMaxName) {
        word.error = Error{"setpar", "parameter name longer than 63 bytes: " +
                                         std::string(name.substr(0, kMaxName)) + "..."};
    } else if (word.value.size() > kMaxValue) {
        word.error =
            Error{"setpar", "value of parameter " + std::string(name) + " longer than 1023 bytes"};
    } else if (!name.empty() && name[0] == '-') {
        word.name = "SWITCH";
        word.value = std::string(name.substr(1));
    } else {
        word.name = std::string(name);
    }
    return word;
}

// Fills at most `limit` elements of dest from a comma list. The limit is 10, or comes from a code
// such as vd(5) or vd[5]. An element may carry a repeat prefix n*, nx or nX. For example,
// "3*1.5,2" with vf stores 1.5, 1.5, 1.5, 2 and returns count 4. Elements convert as atoi and
// strtod do, so unreadable text stores 0, and an empty element as in "1,,2" stores 0 too.
VectorResult parseVector(std::string_view value, std::string_view type, void* dest) {
    VectorResult result;
    int limit = 10;
    if (type.size() > 2 && (type[2] == '(' || type[2] == '[')) {
        limit = saturatingAtoi(std::string(type.substr(3)).c_str());
    }
    if (limit <= 0) {
        result.error = makeError("getpar", "bad limit=%d specified", limit);
        return result;
    }
    const char element = type.size() > 1 ? type[1] : '\0';
    const std::string text(value);  // NUL-terminated for the conversions
    auto isMarker = [](char c) { return c == '*' || c == 'x' || c == 'X'; };
    std::size_t i = 0;
    int count = 0;
    int factor = 1;
    while (count < limit) {
        while (i < text.size() && isBlankOrTab(text[i])) ++i;
        if (i >= text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ',' && !isMarker(text[i])) ++i;
        if (i < text.size() && isMarker(text[i])) {
            // The prefix is read up to the marker, so "*2" reads 0 and is refused.
            factor = saturatingAtoi(text.c_str() + start);
            if (factor < 1) {
                result.error = makeError("getpar", "bad repetition factor=%d specified", factor);
                return result;
            }
            // Cutting the factor to the room left keeps the store loop inside `limit` elements.
            if (factor > limit - count) factor = limit - count;
            ++i;
            continue;
        }
        const char* elementText = text.c_str() + start;
        for (int k = 0; k < factor; ++k, ++count) {
            switch (element) {
                case 'd':
                    static_cast<int*>(dest)[count] = saturatingAtoi(elementText);
                    break;
                case 'f':
                    static_cast<float*>(dest)[count] =
                        static_cast<float>(std::strtod(elementText, nullptr));
                    break;
                case 'F':
                    static_cast<double*>(dest)[count] = std::strtod(elementText, nullptr);
                    break;
                default:
                    // The element letter is checked only when an element is stored, so an empty
                    // value stores nothing and returns count 0.
                    result.error = makeError("getpar", "bad vector type=%c specified", element);
                    return result;
            }
        }
        factor = 1;
        if (i < text.size() && text[i] == ',') ++i;
        // A trailing comma ends the list here rather than storing an empty element.
        if (i >= text.size()) break;
    }
    result.count = count;
    return result;
}

}  // namespace quon::params

// ---------------------------------------------------------------------------
// The process-wide parameter list behind the C interface.

namespace {

using quon::params::Error;

// One definition. The key is computeKey(name), stored so most entries are skipped without a string
// comparison.
struct Entry {
    std::string name;
    std::string value;
    std::uint32_t key;
};

// State shared by the C calls: setpar rebuilds it, getpar and mstpar read it, and endpar frees the
// entries and marks it ended.
struct GetparState {
    std::string progName;
    bool named = false;  // setpar has recorded the program name
    bool initialised = false;
    bool stop = false;
    bool list = false;
    bool ended = false;
    bool trace = false;
    std::vector<Entry> entries;
    std::size_t floor = 0;  // first entry that lookups consider
    std::FILE* listStream = nullptr;
};

GetparState ext_par;

const char* programName() {
    return ext_par.named ? ext_par.progName.c_str() : "(unknown)";
}

// Every error of the parser ends the program here.
[[noreturn]] void gp_getpar_err(const char* where, const char* message) {
    std::fflush(stdout);
    std::fprintf(stderr, "\n***** ERROR in %s[%s] *****\n\t", programName(), where);
    std::fputs(message, stderr);
    std::fputs("\n", stderr);
    std::exit(100);
}

[[noreturn]] void fail(const Error& e) {
    gp_getpar_err(e.where.c_str(), e.message.c_str());
}

// Entries are only appended, so a later definition has a higher index and wins when lookups scan
// from the end.
void gp_add_entry(std::string name, std::string value) {
    const std::uint32_t key = quon::params::computeKey(name);
    ext_par.entries.push_back(Entry{std::move(name), std::move(value), key});
}

// Finds the newest entry named `name` at or above the search floor.
const Entry* findEntry(std::string_view name) {
    const std::uint32_t key = quon::params::computeKey(name);
    // Counts down from the newest entry. The post-decrement test stops after index floor, and with
    // floor 0 it stops without wrapping.
    for (std::size_t i = ext_par.entries.size(); i-- > ext_par.floor;) {
        const Entry& e = ext_par.entries[i];
        if (e.key == key && e.name == name) return &e;
    }
    return nullptr;
}

// Adds environment strings in environ order, trimming leading blanks and unquoting values. A
// string without '=' gets an empty value. A variable named NOENV stops the walk without being
// added.
void gp_do_environment() {
    for (char** env = environ; env && *env; ++env) {
        std::string_view s(*env);
        while (!s.empty() && (s[0] == ' ' || s[0] == '\t')) s.remove_prefix(1);
        const std::size_t eq = s.find('=');
        std::string_view name = s.substr(0, eq);
        if (name == "NOENV") return;
        std::string_view raw = eq == std::string_view::npos ? std::string_view{} : s.substr(eq + 1);
        std::string value = quon::params::unquote(raw);
        if (name.size() > quon::params::kMaxName) name = name.substr(0, quon::params::kMaxName);
        if (value.size() > quon::params::kMaxValue) value.resize(quon::params::kMaxValue);
        gp_add_entry(std::string(name), std::move(value));
    }
}

// A par=path word is added and its file is read at once, so later words of the outer file override
// the nested ones. The command line starts depth at 1.
void gp_do_par_file(const std::string& path, int depth) {
    if (depth > quon::params::kMaxParDepth)
        gp_getpar_err("setpar", (std::to_string(depth) + " (too many) recursive par file").c_str());
    std::string text;
    switch (quon::readWholeFile(path, text)) {
        case quon::ReadStatus::CannotOpen:
            gp_getpar_err("setpar", ("cannot open par file " + path).c_str());
            break;
        case quon::ReadStatus::CannotRead:  // a directory: not an empty file
            gp_getpar_err("setpar", ("cannot read par file " + path).c_str());
            break;
        case quon::ReadStatus::Ok:
            break;
    }
    for (std::string_view piece : quon::params::parFilePieces(text)) {
        for (auto& [name, value] : quon::params::splitParLine(piece)) {
            const bool nested = name == "par";
            // The file name is copied before the value is moved into the entry.
            const std::string file_name = value;
            gp_add_entry(std::move(name), std::move(value));
            if (nested) gp_do_par_file(file_name, depth + 1);
        }
    }
}

// Any parseWord error ends the program. A par file is read in place, so later command-line words
// override its entries.
void gp_do_word(const char* text) {
    quon::params::Word word = quon::params::parseWord(text);
    if (word.error) fail(*word.error);
    const bool nested = word.name == "par";
    const std::string file_name = word.value;
    gp_add_entry(std::move(word.name), std::move(word.value));
    if (nested) gp_do_par_file(file_name, 1);
}

// An empty value, stderr or stdout selects a standard stream. Any other value is created as a
// file, falling back to stderr with a message, so the result is never null.
std::FILE* gp_create_dump(const std::string& path, const char* kind) {
    if (path.empty() || path == "stderr") return stderr;
    if (path == "stdout") return stdout;
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f) return f;
    std::fprintf(stderr, "%s[setpar]: cannot create %s file %s\n", programName(), kind,
                 path.c_str());
    return stderr;
}

// Standard streams are only flushed, never closed.
void gp_close_dump(std::FILE* f) {
    if (f == stdout || f == stderr) {
        std::fflush(f);
        return;
    }
    std::fclose(f);
}

// The reserved names are looked up quietly: neither traced nor listed.
const Entry* reserved(const char* name) {
    return findEntry(name);
}

// Rebuilds all state: environment entries first, then command-line words with their par files, so
// the command line overrides the environment. Reserved names are looked up after all input is
// read, and STOP, VERBOSE and LIST act whenever they are defined, whatever their value; STOP=0
// still stops.
void setparChecked(int ac, char** av) {
    ext_par = GetparState{};
    if (ac > 0 && av && av[0]) {
        ext_par.progName = av[0];
        ext_par.named = true;
    }
    ext_par.initialised = true;
    ext_par.listStream = stderr;

    gp_do_environment();
    // Environment entries are added first, so this count marks where they end.
    const std::size_t environmentEntries = ext_par.entries.size();
    for (int i = 1; i < ac && av && av[i]; ++i) gp_do_word(av[i]);

    ext_par.floor = 0;
    // NOENV can only come from the command line or a par file, because gp_do_environment stops at
    // it without adding it. It moves floor past every environment entry.
    if (reserved("NOENV")) ext_par.floor = environmentEntries;
    if (reserved("STOP")) ext_par.stop = true;
    if (reserved("VERBOSE")) ext_par.trace = true;
    // A bare LIST word has an empty value, which sends the lookup listing to stderr.
    if (const Entry* e = reserved("LIST")) {
        ext_par.listStream = gp_create_dump(e->value, "list");
        ext_par.list = true;
    }
    // The dump shows every entry with its index, including environment entries below floor, and
    // closes any file it created.
    if (const Entry* e = reserved("INPUT")) {
        std::FILE* f = gp_create_dump(e->value, "list input");
        std::fprintf(f, "%s: getpar input listing\n", programName());
        for (std::size_t i = 0; i < ext_par.entries.size(); ++i) {
            std::fprintf(f, "%3d: %16s = %s\n", static_cast<int>(i),
                         ext_par.entries[i].name.c_str(), ext_par.entries[i].value.c_str());
        }
        gp_close_dump(f);
    }
}

// A vector code written element letter first means the same as "v" first.
std::string normaliseType(const char* type) {
    std::string t(type);
    if (t.size() > 1 && t[1] == 'v') std::swap(t[0], t[1]);
    return t;
}

// Writes one line per lookup, marked set if found and def if the caller's default was left in val.
// Vectors show only their type.
void listLookup(const char* name, const std::string& type, int found, const void* val) {
    char text[1200];
    switch (type.empty() ? '\0' : type[0]) {
        case 'd':
            std::snprintf(text, sizeof text, "(int) = %d", *static_cast<const int*>(val));
            break;
        case 'f':
            std::snprintf(text, sizeof text, "(flt) = %14.6e",
                          static_cast<double>(*static_cast<const float*>(val)));
            break;
        case 'F':
            std::snprintf(text, sizeof text, "(dbl) = %14.6e", *static_cast<const double*>(val));
            break;
        case 's':
            std::snprintf(text, sizeof text, "(str) = %s", static_cast<const char*>(val));
            break;
        case 'b':
            std::snprintf(text, sizeof text, "(boo) = %d", *static_cast<const int*>(val));
            break;
        case 'v':
            switch (type.size() > 1 ? type[1] : '\0') {
                case 'd':
                    std::snprintf(text, sizeof text, "(int vec)");
                    break;
                case 'f':
                    std::snprintf(text, sizeof text, "(flt vec)");
                    break;
                case 'F':
                    std::snprintf(text, sizeof text, "(dbl vec)");
                    break;
                default:
                    std::snprintf(text, sizeof text, " vec type error");
            }
            break;
        default:
            std::snprintf(text, sizeof text, " type error");
    }
    std::fprintf(ext_par.listStream, "%16s (%s) %s \n", name, found ? "set" : "def", text);
}

// Returns the number of values stored: 1 for a scalar, string or boolean, the element count for a
// vector, and 0 for an absent name, which leaves val untouched.
int getparChecked(const char* name, const char* typeCode, void* val) {
    // endpar has freed the entries, so a lookup after it is an error rather than a silent miss.
    if (ext_par.ended) gp_getpar_err("getpar", "called after endpar");
    if (!ext_par.initialised) gp_getpar_err("getpar", "not initialized with setpar");
    if (ext_par.trace) std::fprintf(stderr, "getpar: looking for %s\n", name);
    const std::string type = normaliseType(typeCode);
    const char kind = type.empty() ? '\0' : type[0];

    int found = 0;
    // The name and no<name> are matched together, newest first, so whichever came last wins. A
    // bare name or name= gives 1, name=n gives n, and no<name> gives 0; "nodebug debug=2" gives 2.
    if (kind == 'b') {
        const std::string noName = std::string("no") + name;
        const std::uint32_t key = quon::params::computeKey(name);
        const std::uint32_t noKey = quon::params::computeKey(noName);
        for (std::size_t i = ext_par.entries.size(); i-- > ext_par.floor;) {
            const Entry& e = ext_par.entries[i];
            if (e.key == key && e.name == name) {
                *static_cast<int*>(val) = e.value.empty() ? 1 : saturatingAtoi(e.value.c_str());
                found = 1;
                break;
            }
            if (e.key == noKey && e.name == noName) {
                *static_cast<int*>(val) = 0;
                found = 1;
                break;
            }
        }
    } else if (const Entry* e = findEntry(name)) {
        const char* text = e->value.c_str();
        switch (kind) {
            case 'd':
                *static_cast<int*>(val) = saturatingAtoi(text);
                found = 1;
                break;
            case 'f':
                *static_cast<float*>(val) = static_cast<float>(std::strtod(text, nullptr));
                found = 1;
                break;
            case 'F':
                *static_cast<double*>(val) = std::strtod(text, nullptr);
                found = 1;
                break;
            case 's':
                // The copy includes the NUL, so val needs room for the value plus one byte.
                std::memcpy(val, text, e->value.size() + 1);
                found = 1;
                break;
            case 'v': {
                // After normaliseType the code starts with 'v', so parseVector finds the element
                // letter at type[1] and any limit after type[2].
                const auto r = quon::params::parseVector(e->value, type, val);
                if (r.error) fail(*r.error);
                found = r.count;
                break;
            }
            default:
                gp_getpar_err("getpar",
                              ("unknown conversion type " + std::string(typeCode)).c_str());
        }
    }
    // Listing comes after the lookup so it shows what val now holds, which is the caller's default
    // when nothing was found.
    if (ext_par.list) listLookup(name, type, found, val);
    return found;
}

// Wording for mstpar's message, read from the code the same way getparChecked reads it.
const char* describeType(const std::string& type) {
    switch (type.empty() ? '\0' : type[0]) {
        case 'd':
            return "an integer";
        case 'f':
            return "a float";
        case 'F':
            return "a double";
        case 's':
            return "a string";
        case 'b':
            return "a boolean";
        case 'v':
            switch (type.size() > 1 ? type[1] : '\0') {
                case 'd':
                    return "an integer vector";
                case 'f':
                    return "a float vector";
                case 'F':
                    return "a double vector";
                default:
                    return "unknow vectorn (error)";
            }
        default:
            return "unknown (error)";
    }
}

}  // namespace

// An allocation failure while reading the environment, the command line or par files becomes the
// usual parser error and exit.
extern "C" void setpar(int ac, char** av) {
    try {
        setparChecked(ac, av);
    } catch (const std::bad_alloc&) {
        gp_getpar_err("setpar", "cannot allocate memory");
    }
}

extern "C" int getpar(char* name, char* type, void* val) {
    return getparChecked(name, type, val);
}

// A missing name, or a vector that gives zero elements, ends the program with a message naming the
// expected type.
extern "C" int mstpar(char* name, char* type, void* val) {
    const int found = getparChecked(name, type, val);
    if (found > 0) return found;
    const std::string message = std::string("must specify value for '") + name + "', expecting " +
                                describeType(normaliseType(type));
    gp_getpar_err("mstpar", message.c_str());
}

// Frees the entries and ends the session. A STOP recorded by setpar exits here with status 101,
// after all lookups have run and been listed. getpar fails from now on until setpar is called
// again.
extern "C" void endpar(void) {
    ext_par.entries.clear();
    ext_par.entries.shrink_to_fit();
    if (ext_par.stop) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s[endpar]: stop due to STOP in input\n", programName());
        std::exit(101);
    }
    ext_par.initialised = false;
    ext_par.stop = ext_par.list = ext_par.trace = false;
    ext_par.ended = true;
}
