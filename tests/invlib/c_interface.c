/* The modules' C interface, compiled as C: every call the inversion program
 * makes, through the shared header alone. Exits 0 when all checks hold. */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "quon_invb.h"

/* Counts failed checks. A nonzero count makes main exit with 1. */
static int failures = 0;

/* A failed check is reported and counted, and the run carries on, so one run shows every failure. */
static void check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "c_interface.helm";
    FILE* f;
    int n = 0, nt[2] = {0, 0}, i, j, shift;
    float dt[2] = {0.0f, 0.0f}, values[6];
    double cells[4] = {2.0, 0.0, 0.0, 4.0}, rhs[2] = {1.0, 1.0};
    double *x[2], *y[2];
    double** m;
    float *v, *a, *b, *ans;
    float t[64], r[64], z[64], g[8][64];
    DATA data;
    GREEN green;

    f = fopen(path, "w");
    if (f == NULL) return 2;
    /* The file holds a count of 2 and a format line. Then, for each trace, there is a "0 0" line,
       a sample count with its spacing, and the values two per line. wavein must put both traces'
       six values one after another into values. */
    fputs(
        "2\n(2e12.5)\n0 0\n3 0.5\n 1.00000e+00 2.00000e+00\n 3.00000e+00\n"
        "0 0\n3 0.25\n 4.00000e+00 5.00000e+00\n 6.00000e+00",
        f);
    fclose(f);
    wavein((char*)path, &n, nt, dt, values);
    check(n == 2 && nt[0] == 3 && nt[1] == 3 && dt[1] == 0.25f, "wavein counts");
    for (i = 0; i < 6; ++i) check(values[i] == (float)(i + 1), "wavein values");
    remove(path);

    /* The vector is addressed from 1 to 3, its lower bound, not from 0. */
    v = vector(1, 3);
    v[1] = 1.0f;
    v[3] = 3.0f;
    check(v[1] + v[3] == 4.0f, "vector");
    free_vector(v, 1, 3);
    m = dmatrix(1, 2, 1, 2);
    m[2][2] = 7.0;
    check(m[2][2] == 7.0, "dmatrix");
    free_dmatrix(m, 1, 2, 1, 2);

    /* gauss_inverse works through row pointers. It turns the 2 x 2 diag(2, 4) into diag(0.5, 0.25)
       in place and replaces the right-hand column (1, 1) with (0.5, 0.25). */
    x[0] = cells;
    x[1] = cells + 2;
    y[0] = rhs;
    y[1] = rhs + 1;
    gauss_inverse(x, y, 2, 1);
    check(cells[0] == 0.5 && cells[3] == 0.25 && rhs[0] == 0.5 && rhs[1] == 0.25, "gauss_inverse");

    a = vector(1, 4);
    b = vector(1, 4);
    ans = vector(1, 8);
    for (i = 1; i <= 4; ++i) a[i] = b[i] = 0.0f;
    a[3] = 1.0f; /* a is b delayed by one sample */
    b[2] = 1.0f;
    correl(a, b, 4, ans);
    /* ans[p] holds shift p - 1, so a one-sample delay peaks at ans[2] while ans[1], shift 0, stays
       zero. */
    check(fabsf(ans[2] - 1.0f) < 1e-5f && fabsf(ans[1]) < 1e-5f, "correl shift direction");
    free_vector(ans, 1, 8);
    free_vector(b, 1, 4);
    free_vector(a, 1, 4);

    for (j = 0; j < 64; ++j) {
        t[j] = r[j] = z[j] = 0.0f;
        for (i = 0; i < 8; ++i) g[i][j] = 0.0f;
    }
    /* The z pulse at 20 and the u6 pulse at 9 give 20 - 9 = 11. */
    z[20] = 1.0f;
    g[5][9] = 1.0f;
    data.np = 64;
    data.t = t;
    data.r = r;
    data.z = z;
    green.np = 64;
    green.u1 = g[0];
    green.u2 = g[1];
    green.u3 = g[2];
    green.u4 = g[3];
    green.u5 = g[4];
    green.u6 = g[5];
    green.u7 = g[6];
    green.u8 = g[7];
    shift = correlate(&data, &green, 0, 64);
    check(shift == 11, "correlate");

    return failures == 0 ? 0 : 1;
}
