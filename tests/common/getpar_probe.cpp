// Drives the parameter parser for the tests: its own arguments go to setpar,
// and each line of standard input asks for one operation:
//   setpar | end | get NAME TYPE | mst NAME TYPE
// Results are printed on standard output, one line per lookup.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "quon_common.h"

namespace {

void lookup(bool mandatory, std::string name, std::string type) {
    union {
        int i[16];
        float f[16];
        double d[16];
        char s[1100];
    } val;
    std::memset(&val, 0, sizeof val);
    val.i[0] = -99;
    if (type[0] == 'f') val.f[0] = -99.0f;
    if (type[0] == 'F') val.d[0] = -99.0;
    if (type[0] == 's') std::strcpy(val.s, "(default)");
    const int n =
        mandatory ? mstpar(name.data(), type.data(), &val) : getpar(name.data(), type.data(), &val);
    std::printf("%s %d:", name.c_str(), n);
    const bool vector = type[0] == 'v' || (type.size() > 1 && type[1] == 'v');
    const char element = vector ? (type[0] == 'v' ? type[1] : type[0]) : type[0];
    const int shown = vector ? n : 1;
    for (int k = 0; k < shown; ++k) {
        switch (element) {
            case 'f':
                std::printf(" %.9g", static_cast<double>(val.f[k]));
                break;
            case 'F':
                std::printf(" %.17g", val.d[k]);
                break;
            case 's':
                std::printf(" [%s]", val.s);
                break;
            default:
                std::printf(" %d", val.i[k]);
        }
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string op, name, type;
        words >> op >> name >> type;
        if (op == "setpar") {
            setpar(argc, argv);
        } else if (op == "end") {
            endpar();
            std::printf("ended\n");
        } else if (op == "get" || op == "mst") {
            lookup(op == "mst", name, type);
        }
        std::fflush(stdout);
    }
    return 0;
}
