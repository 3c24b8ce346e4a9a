// The inversion program's Helmberger reader: one call reads a whole file, the
// trace count, every trace's sample count and interval, and all samples one
// trace after the other. The reading itself is the shared Helmberger reader;
// this module adds the reader's build of the descriptor parser (messages
// prefixed "wavein:") and what the inversion program needs when a file is
// unusable: the file named on standard error and the program ended.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "quon/helm.hpp"
#include "quon_invb.h"

namespace {

constexpr std::string_view kPrefix = "wavein:";
constexpr std::size_t kLinePiece = 99;  // header lines are read 99 characters at a time
constexpr std::size_t kFormatRoom = 128;

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct Outcome {
    int traces = 0;       // traces read completely
    std::string error;    // a fatal condition, empty when none
    std::string warning;  // a condition the reader can go on with
};

// True when nothing but white space is left in `in`. The stream is put back
// where it was, so a trace header that follows is read exactly as it stands.
bool atEnd(std::FILE* in) {
    const long position = std::ftell(in);
    if (position < 0) return false;  // not seekable: only a failed read shows the end
    int c;
    do {
        c = std::getc(in);
    } while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f');
    const bool ended = c == EOF;
    std::clearerr(in);
    std::fseek(in, position, SEEK_SET);
    return ended;
}

Outcome readFile(const char* path, int* NT, float* DT, float* vec1) {
    Outcome outcome;
    const std::string name = path != nullptr ? path : "";
    std::unique_ptr<std::FILE, CloseFile> file(path != nullptr ? std::fopen(path, "r") : nullptr);
    if (!file) {
        outcome.error = "cannot open " + name;
        return outcome;
    }
    std::FILE* const inf = file.get();
    quon::helm::Reader reader(inf, kLinePiece);

    const std::optional<int> count = reader.readCount();
    if (!count || *count < 0) {
        outcome.error = "bad trace count line in " + name;
        return outcome;
    }

    const std::optional<std::string> line = reader.readDescriptorLine();
    if (!line) {
        outcome.error = "no format line in " + name;
        return outcome;
    }
    char form[quon::helm::kDescriptorBuffer] = {};
    std::strncpy(form, line->c_str(), sizeof form - 1);
    char outputFormat[kFormatRoom] = "";
    char inputFormat[kFormatRoom] = "";
    int fWidth = 0;
    chkform(form, outputFormat, inputFormat, &fWidth);  // ends the program on a bad descriptor
    // The normalised descriptor parses again without a message; its parse
    // carries the conversion the shared reader reads values with.
    const quon::helm::Descriptor descriptor = quon::helm::parseDescriptor(form, kPrefix).descriptor;
    if (descriptor.inputFormat.empty()) {
        outcome.error = "no conversion in format of " + name;
        return outcome;
    }

    std::size_t filled = 0;
    for (int k = 0; k < *count; ++k) {
        if (atEnd(inf)) {
            outcome.warning = name + " holds " + std::to_string(k) + " of the " +
                              std::to_string(*count) + " traces its count line claims";
            break;
        }
        const std::optional<quon::helm::TraceHeader> header = reader.readTraceHeader();
        if (!header) {
            if (std::feof(inf)) {
                outcome.error = name + " ends inside the header of trace " + std::to_string(k + 1);
            } else {
                outcome.error =
                    "bad trace header of trace " + std::to_string(k + 1) + " in " + name;
            }
            return outcome;
        }
        if (header->nt < 0) {
            outcome.error = "negative sample count " + std::to_string(header->nt) + " of trace " +
                            std::to_string(k + 1) + " in " + name;
            return outcome;
        }
        NT[k] = header->nt;
        DT[k] = header->dt;
        const auto wanted = static_cast<std::size_t>(header->nt);
        const std::size_t got = reader.readValues(descriptor, wanted, vec1 + filled);
        if (got != wanted) {
            // The shared reader stops short only at the end of the input.
            outcome.error = name + " ends inside trace " + std::to_string(k + 1) + " (" +
                            std::to_string(got) + " of " + std::to_string(header->nt) + " values)";
            return outcome;
        }
        filled += wanted;
        outcome.traces = k + 1;
    }
    return outcome;
}

}  // namespace

extern "C" {

int chkform(char* f_form, char* c_form1, char* c_form2, int* f_width) {
    return quon::helm::chkform(kPrefix, f_form, c_form1, c_form2, f_width);
}

int wavein(char* in, int* N, int* NT, float* DT, float* vec1) {
    const Outcome outcome = readFile(in, NT, DT, vec1);
    if (!outcome.error.empty()) {
        std::fprintf(stderr, "wavein:  %s\n", outcome.error.c_str());
        std::exit(-1);
    }
    if (!outcome.warning.empty()) {
        std::fprintf(stderr, "wavein:  %s, continuing...\n", outcome.warning.c_str());
    }
    *N = outcome.traces;
    return 0;
}

}  // extern "C"
