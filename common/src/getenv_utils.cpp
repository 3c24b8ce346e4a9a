// Typed reads of settings from the environment. Nothing is printed and the
// output is touched only when the whole text converts. These are the one
// place that looks at the environment: the settings layer
// (quon/settings.hpp) takes its snapshot through getenv_s and shares
// getenv_d's conversion.
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "quon/settings.hpp"
#include "quon_common.h"

extern "C" int getenv_s(char* name, char** val) {
    char* text = std::getenv(name);
    if (!text) return 0;
    *val = text;
    return 1;
}

bool quon::settings::decimalInt(const char* text, int& out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (*end != '\0') return false;
    // A value beyond a 32-bit integer reads as the nearest limit.
    out = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return true;
}

extern "C" int getenv_d(char* name, int* val) {
    const char* text = std::getenv(name);
    if (!text) return 0;
    return quon::settings::decimalInt(text, *val) ? 1 : 0;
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
