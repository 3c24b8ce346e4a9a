// quon_get_resp name=STA comp=CMP: copies the station component's gain
// constant, zeros and poles from the network's response file (its setting) into
// the pole-zero file STA_CMP.zp. Diagnostics go to standard error.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "quon/outfile.hpp"
#include "quon/read_file.hpp"
#include "quon/settings.hpp"
#include "quon_common.h"
#include "response_file.hpp"

namespace {

constexpr int kFailure = 255;
// The parameter parser keeps values of at most 1023 bytes.
constexpr std::size_t kParamBuffer = 1024;

}  // namespace

int main(int argc, char** argv) {
    using quon::resp::Outcome;

    char name[kParamBuffer] = "";
    char comp[kParamBuffer] = "";
    setpar(argc, argv);
    mstpar(const_cast<char*>("name"), const_cast<char*>("s"), name);
    mstpar(const_cast<char*>("comp"), const_cast<char*>("s"), comp);
    endpar();

    if (std::strlen(comp) > quon::resp::kMaxCode) {
        std::fprintf(stderr, "Component code %s is longer than %zu characters\n", comp,
                     quon::resp::kMaxCode);
        return kFailure;
    }
    // The codes name the output file, which belongs in the working directory.
    if (std::strchr(name, '/') || std::strchr(comp, '/')) {
        std::fprintf(stderr, "Station or component code holds a '/': %s %s\n", name, comp);
        return kFailure;
    }

    const auto env = quon::settings::Environment::process();
    const auto& respSetting = quon::settings::asSet(env, quon::settings::Id::Resp);
    if (!respSetting) {
        std::fprintf(stderr, "Missing environment variable (source quon.config)\n");
        return kFailure;
    }
    const char* respPath = respSetting->c_str();
    std::optional<std::string> response = quon::readWholeFile(respPath);
    if (!response) {
        std::fprintf(stderr, "Error opening: %s\n", respPath);
        return kFailure;
    }

    std::string outName = std::string(name) + "_" + comp + ".zp";
    std::fprintf(stderr, "name=%s\n", outName.c_str());
    // After a failed run no pole-zero file stands for this component, not even
    // one left by an earlier run: a caller must not pick up a stale response.
    auto failed = [&] {
        unlink(outName.c_str());
        return kFailure;
    };
    quon::outfile::Replacement out(outName);
    if (!out.ok()) {
        std::fprintf(stderr, "Error opening %s\n", outName.c_str());
        return failed();
    }

    quon::resp::Lookup found = quon::resp::findEntry(*response, name, comp);
    if (found.outcome != Outcome::NotFound) {
        std::fputs(quon::resp::entryEcho(found.entry).c_str(), stderr);
        std::fprintf(stderr, "Number of zeros and poles file[s] found:%d\n", 1);
    }
    if (found.outcome == Outcome::Found) {
        std::string text = quon::resp::poleZeroText(found.entry);
        std::fwrite(text.data(), 1, text.size(), out.stream());
        if (out.commit()) return 0;
        std::fprintf(stderr, "Error writing %s\n", outName.c_str());
        return failed();
    }

    switch (found.outcome) {
        case Outcome::NotFound:
            std::fprintf(stderr, "No response entry for %s %s in %s\n", name, comp, respPath);
            break;
        case Outcome::Incomplete:
            std::fprintf(stderr, "Response entry for %s %s is incomplete\n", name, comp);
            break;
        case Outcome::TooManyZeros:
            std::fprintf(stderr, "Response entry for %s %s has %d zeros, more than %d\n", name,
                         comp, found.count, quon::resp::kMaxRoots);
            break;
        case Outcome::TooManyPoles:
            std::fprintf(stderr, "Response entry for %s %s has %d poles, more than %d\n", name,
                         comp, found.count, quon::resp::kMaxRoots);
            break;
        case Outcome::Found:
            break;
    }
    out.discard();
    return failed();
}
