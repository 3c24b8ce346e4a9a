// The parameter parser: the input is taken both as a parameter file and as
// command-line words (one to a line), and every value is read as each kind
// of vector.
#include "quon/params.hpp"

#include <array>

#include "../support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    namespace p = quon::params;
    const std::string_view text = quon::fuzz::asText(data, size);

    // Room for the largest limit among the type codes below.
    std::array<double, 64> dest{};
    static constexpr const char* kTypes[] = {"vd",     "vf",    "vF",     "vd[3]", "vf(1)",
                                             "vF[64]", "vd[0]", "vd[-2]", "vx",    "v"};
    auto readVectors = [&](std::string_view value) {
        for (const char* type : kTypes) {
            const auto r = p::parseVector(value, type, dest.data());
            if (!r.error && (r.count < 0 || r.count > 64)) __builtin_trap();
        }
    };

    for (std::string_view piece : p::parFilePieces(text)) {
        if (piece.size() > p::kParFilePiece) __builtin_trap();
        for (const auto& [name, value] : p::splitParLine(piece)) {
            p::computeKey(name);
            readVectors(value);
        }
    }

    std::string_view rest = text;
    while (!rest.empty()) {
        const std::string_view line = quon::fuzz::firstLine(rest);
        const p::Word word = p::parseWord(line);
        if (!word.error) {
            if (word.name.size() > p::kMaxName || word.value.size() > p::kMaxValue)
                __builtin_trap();
            readVectors(word.value);
        }
        p::unquote(line);
    }
    return 0;
}
