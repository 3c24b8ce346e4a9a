/*
 * Sets one environment variable through set, reads it back with getenv_d, getenv_f, getenv_lf and
 * getenv_s, and compares the results. A table shows which texts each numeric reader accepts, that
 * a failed read leaves its output untouched, and that out-of-range integers clamp to the int
 * limits. The remaining tests cover float rounding and overflow, and show that the string reader
 * returns a pointer into the environment. Each test ends with set(nullptr), so the variable is
 * unset for whatever runs next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "quon_common.h"

namespace {

char kName[] = "QUON_TEST_SETTING";

// A null value unsets the variable, which lets the case table express a missing setting.
void set(const char* value) {
    if (value) {
        setenv(kName, value, 1);
    } else {
        unsetenv(kName);
    }
}

TEST(EnvironmentReaders, NumericReadsAcceptOnlyWholeNumbers) {
    struct Case {
        const char* text;  // nullptr: unset
        int dOk;
        int d;
        int fOk;
        double lf;
    };
    // Outputs start at a marker; a failed read must leave it.
    const Case cases[] = {
        {nullptr, 0, -99, 0, -99.0},
        {"", 1, 0, 1, 0.0},
        {" 42", 1, 42, 1, 42.0},
        {"42 ", 0, -99, 0, -99.0},
        {"+7", 1, 7, 1, 7.0},
        {"-3", 1, -3, 1, -3.0},
        {"0x10", 0, -99, 1, 16.0},  // the floating forms read hexadecimal as strtod does
        {"2.5", 0, -99, 1, 2.5},
        {"1e3", 0, -99, 1, 1000.0},
        {"4.5km", 0, -99, 0, -99.0},
        {"99999999999", 1, 2147483647, 1, 99999999999.0},
        {"-99999999999", 1, -2147483647 - 1, 1, -99999999999.0},
    };
    // For example, " 42" passes because leading blanks are accepted, "42 " fails because trailing
    // text is refused, and "0x10" fails as an int but reads as 16 through both floating readers.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(unset)");
        set(c.text);
        // The -99 markers equal the table's failure values, so a read that leaves its output
        // unchanged matches the expected row.
        int d = -99;
        float f = -99.0f;
        double lf = -99.0;
        EXPECT_EQ(getenv_d(kName, &d), c.dOk);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(getenv_f(kName, &f), c.fOk);
        EXPECT_EQ(getenv_lf(kName, &lf), c.fOk);
        EXPECT_EQ(lf, c.lf);
        // The float result is compared with the table's double narrowed to float, so both floating
        // readers must agree on every row.
        EXPECT_EQ(f, static_cast<float>(c.lf));
    }
    set(nullptr);
}

TEST(EnvironmentReaders, FloatIsTheNearestFloatOfTheDouble) {
    set("0.1");
    float f = 0;
    double lf = 0;
    ASSERT_EQ(getenv_f(kName, &f), 1);
    ASSERT_EQ(getenv_lf(kName, &lf), 1);
    EXPECT_EQ(lf, 0.1);
    EXPECT_EQ(f, static_cast<float>(0.1));
    set("1e300");
    ASSERT_EQ(getenv_f(kName, &f), 1);
    // 1e300 fits a double but not a float, so the float read still reports success and stores
    // infinity.
    EXPECT_TRUE(std::isinf(f));
    set(nullptr);
}

TEST(EnvironmentReaders, StringPointsAtTheEnvironment) {
    char buffer[] = "default";
    char* value = buffer;
    set(nullptr);
    EXPECT_EQ(getenv_s(kName, &value), 0);
    // An unset variable leaves the caller's default pointer in place.
    EXPECT_EQ(value, buffer);
    set("");
    EXPECT_EQ(getenv_s(kName, &value), 1);
    EXPECT_STREQ(value, "");
    set("/data/mt");
    EXPECT_EQ(getenv_s(kName, &value), 1);
    // The returned pointer equals getenv's own, so the reader hands back the environment's
    // storage, not a copy.
    EXPECT_EQ(value, std::getenv(kName));
    EXPECT_STREQ(value, "/data/mt");
    set(nullptr);
}

}  // namespace
