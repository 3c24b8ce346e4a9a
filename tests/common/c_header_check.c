/* Compiled as C: the shared header must be usable from C sources. */
#include <stdio.h>
#include <stdlib.h>

#include "quon_common.h"

int main(int argc, char** argv) {
    char name[] = "QUON_C_CHECK";
    char type_d[] = "d";
    char param[] = "n";
    char* s = NULL;
    int i = 0;
    float f = 0.0f;
    double d = 0.0;
    int month = 0, day = 0, doy = 0;
    /* setpar takes an argument list shaped like main's, with the program name first; the count of
       2 passed below skips the trailing null. */
    char* words[] = {argv[0], "n=7", NULL};

    (void)argc;
    setenv(name, "12", 1);
    if (!getenv_s(name, &s) || !getenv_d(name, &i) || !getenv_f(name, &f) || !getenv_lf(name, &d))
        return 1;
    if (i != 12 || f != 12.0f || d != 12.0) return 1;

    mdy2ydoy(3, 1, 2004, &doy);
    ydoy2mdy(2004, doy, &month, &day);
    /* 2004 is a leap year, so March 1 is day 31 + 29 + 1 = 61. */
    if (doy != 61 || jdayest(3, 1, 2004) != 61 || month != 3 || day != 1) return 1;

    setpar(2, words);
    /* Resetting i shows that the 7 was stored by getpar itself. */
    i = 0;
    if (getpar(param, type_d, &i) != 1 || i != 7) return 1;
    if (mstpar(param, type_d, &i) != 1) return 1;
    endpar();
    puts("ok");
    return 0;
}
