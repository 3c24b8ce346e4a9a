// Typed reads of settings from the environment. Nothing is printed and the
// output is touched only when the whole text converts.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "quon_common.h"

extern "C" int getenv_s(char* name, char** val) {
    char* text = std::getenv(name);
    if (!text) return 0;
    *val = text;
    return 1;
}

extern "C" int getenv_d(char* name, int* val) {
    const char* text = std::getenv(name);
    if (!text) return 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0') return 0;
    // A value beyond a 32-bit integer reads as the nearest limit.
    *val = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return 1;
}

extern "C" int getenv_lf(char* name, double* val) {
    const char* text = std::getenv(name);
    if (!text) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end != '\0') return 0;
    *val = v;
    return 1;
}

extern "C" int getenv_f(char* name, float* val) {
    double v = 0.0;
    if (!getenv_lf(name, &v)) return 0;
    *val = static_cast<float>(v);
    return 1;
}
