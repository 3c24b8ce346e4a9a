// quon_get_resp name=STA comp=CMP: copies the station component's gain
// constant, zeros and poles from the network's response file (its setting) into
// the pole-zero file STA_CMP.zp. Diagnostics go to standard error.
#include <cstdio>
#include <cstring>

#include "extract.hpp"
#include "quon/settings.hpp"
#include "quon_common.h"
#include "response_file.hpp"

namespace {

constexpr int kFailure = 255;
// The parameter parser keeps values of at most 1023 bytes.
constexpr std::size_t kParamBuffer = 1024;

}  // namespace

int main(int argc, char** argv) {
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
    return quon::resp::extractPoleZeroFile(respSetting->c_str(), name, comp, stderr) ? 0 : kFailure;
}
