// Offset-indexed allocators, nrerror, the inversion and this project's gaussj.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cmath>
#include <vector>

#include "in_child.hpp"
#include "quon_invb.h"

#ifdef __SANITIZE_ADDRESS__
// A failed allocation must come back as a null pointer for the allocators to
// report it, and a request above 1 GiB is refused outright.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

using quon::test::inChild;

namespace {

// Builds the exact three-line text nrerror writes to standard error, with the message in the
// middle.
std::string nrMessage(const std::string& text) {
    return "Numerical Recipes run-time error...\n" + text + "\n...now exiting to system...\n";
}

// Keeps any allocation above 1 GiB from succeeding in this (child) process.
void limitMemory() {
#ifndef __SANITIZE_ADDRESS__
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    // The soft address-space limit becomes 2 << 30 bytes, 2 GiB, while the hard limit read back by
    // getrlimit is kept.
    limit.rlim_cur = rlim_t{2} << 30;
    setrlimit(RLIMIT_AS, &limit);
#endif
}

TEST(Allocators, VectorsAreAddressedFromTheirLowerBound) {
    float* v = vector(1, 5);
    for (int i = 1; i <= 5; ++i) v[i] = static_cast<float>(i);
    EXPECT_EQ(v[1], 1.0f);
    EXPECT_EQ(v[5], 5.0f);
    free_vector(v, 1, 5);

    float* w = vector(-3, 2);  // a negative lower bound
    for (int i = -3; i <= 2; ++i) w[i] = static_cast<float>(i);
    EXPECT_EQ(w[-3], -3.0f);
    EXPECT_EQ(w[2], 2.0f);
    free_vector(w, -3, 2);

    // A range of a single index still gives one usable element.
    int* one = ivector(0, 0);
    one[0] = 42;
    EXPECT_EQ(one[0], 42);
    free_ivector(one, 0, 0);

    double* d = dvector(5, 9);
    for (int i = 5; i <= 9; ++i) d[i] = i * 0.5;
    EXPECT_EQ(d[9], 4.5);
    free_dvector(d, 5, 9);
}

TEST(Allocators, MatricesHaveRowsOfTheirOwn) {
    double** m = matrix(1, 3, 1, 2);
    for (int r = 1; r <= 3; ++r)
        for (int c = 1; c <= 2; ++c) m[r][c] = 10 * r + c;
    EXPECT_EQ(m[1][1], 11.0);
    EXPECT_EQ(m[3][2], 32.0);
    // With two columns, a single block would put row 2 exactly at m[1] + 2.
    EXPECT_NE(m[2], m[1] + 2);  // not one block: each row separately
    free_matrix(m, 1, 3, 1, 2);

    double** d = dmatrix(0, 1, -2, 0);
    d[0][-2] = 1.5;
    d[1][0] = 2.5;
    EXPECT_EQ(d[0][-2] + d[1][0], 4.0);
    free_dmatrix(d, 0, 1, -2, 0);

    int** im = imatrix(-1, 1, 1, 3);
    for (int r = -1; r <= 1; ++r)
        for (int c = 1; c <= 3; ++c) im[r][c] = r * c;
    EXPECT_EQ(im[-1][3], -3);
    EXPECT_EQ(im[1][2], 2);
    free_imatrix(im, -1, 1, 1, 3);
}

TEST(Allocators, ViewsAddressTheCallersStorage) {
    double flat[6] = {0, 1, 2, 3, 4, 5};
    // The view reads flat row-major from (1, 1): c[r][k] = flat[(r - 1) * 3 + k - 1], so c[2][2]
    // is flat[4].
    double** c = convert_matrix(flat, 1, 2, 1, 3);
    EXPECT_EQ(c[1][1], 0.0);
    EXPECT_EQ(c[1][3], 2.0);
    EXPECT_EQ(c[2][1], 3.0);
    EXPECT_EQ(c[2][3], 5.0);
    c[2][2] = 40.0;
    EXPECT_EQ(flat[4], 40.0);
    free_convert_matrix(c, 1, 2, 1, 3);

    double rows[3][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}};
    double* a[3] = {rows[0], rows[1], rows[2]};
    // The view addresses rows 0 to 2 and columns 0 to 2 of a from (1, 1), so s[i][j] is a[i - 1][j
    // - 1].
    double** s = submatrix(a, 0, 2, 0, 2, 1, 1);
    EXPECT_EQ(s[1][1], 0.0);
    EXPECT_EQ(s[3][3], 8.0);
    EXPECT_EQ(s[2][1], 3.0);
    s[3][1] = -6.0;
    EXPECT_EQ(rows[2][0], -6.0);
    free_submatrix(s, 1, 3, 1, 3);

    // A view of the lower right 2 x 2 block, addressed from (5, 7).
    double** corner = submatrix(a, 1, 2, 1, 2, 5, 7);
    // corner[5][7] is a[1][1] and corner[6][8] is a[2][2].
    EXPECT_EQ(corner[5][7], 4.0);
    EXPECT_EQ(corner[6][8], 8.0);
    free_submatrix(corner, 5, 6, 7, 8);
}

TEST(Nrerror, PrintsThreeLinesAndEndsWithStatusOne) {
    const auto direct = inChild([] { nrerror(const_cast<char*>("bad thing")); });
    EXPECT_EQ(direct.status, 1);
    EXPECT_EQ(direct.err, nrMessage("bad thing"));

    const auto row = inChild([] {
        limitMemory();
        // Columns 0 to INT_MAX - 1 come to about 16 GiB of doubles per row. Allocating the row
        // pointers succeeds and the first row fails, which gives "failure 2".
        dmatrix(1, 2, 0, INT_MAX - 1);  // rows of 16 GiB each
    });
    EXPECT_EQ(row.status, 1);
    EXPECT_EQ(row.err, nrMessage("allocation failure 2 in dmatrix()"));

    const auto block = inChild([] {
        limitMemory();
        // The range spans nearly the whole int range, far beyond the 2 GiB limit.
        vector(INT_MIN + 2, INT_MAX - 2);
    });
    EXPECT_EQ(block.status, 1);
    EXPECT_EQ(block.err, nrMessage("allocation failure in vector()"));

    // A range running backwards cannot be allocated either.
    const auto backwards = inChild([] { ivector(5, 2); });
    EXPECT_EQ(backwards.status, 1);
    EXPECT_EQ(backwards.err, nrMessage("allocation failure in ivector()"));
}

// Row pointers over a 0-based n x m array, as the inversion program holds it.
struct ZeroBased {
    // Each pointer addresses row r at offset r * cols_ into values_, so the pointers hold only
    // while values_ keeps its storage.
    ZeroBased(int rows, int cols, std::vector<double> values)
        : cols_(cols), values_(std::move(values)) {
        for (int r = 0; r < rows; ++r) pointers.push_back(values_.data() + r * cols_);
    }
    // Reads the values row-major, the same layout the pointers use.
    double at(int r, int c) const { return values_[r * cols_ + c]; }
    int cols_;
    std::vector<double> values_;
    std::vector<double*> pointers;
};

TEST(GaussInverse, InvertsInPlaceAndSolves) {
    ZeroBased x(2, 2, {2, 0, 0, 4});
    ZeroBased y(2, 1, {1, 1});
    gauss_inverse(x.pointers.data(), y.pointers.data(), 2, 1);
    EXPECT_EQ(x.at(0, 0), 0.5);
    EXPECT_EQ(x.at(0, 1), 0.0);
    EXPECT_EQ(x.at(1, 0), 0.0);
    EXPECT_EQ(x.at(1, 1), 0.25);
    EXPECT_EQ(y.at(0, 0), 0.5);
    EXPECT_EQ(y.at(1, 0), 0.25);
}

TEST(GaussInverse, KnownInversesAndSolutions) {
    struct Case {
        int n, m;
        std::vector<double> a, b, inverse, solution;
    };
    // a and inverse are n x n row-major, and b and solution are n x m. With m = 0 the case only
    // inverts. In the first case the determinant is -2 and the solution is (-2*5 + 6, 1.5*5 -
    // 0.5*6) = (-4, 4.5).
    const std::vector<Case> cases = {
        {2, 1, {1, 2, 3, 4}, {5, 6}, {-2, 1, 1.5, -0.5}, {-4, 4.5}},
        // zeros on the diagonal: only pivoting gets through
        {3,
         2,
         {0, 1, 0, 1, 0, 0, 0, 0, 2},
         {1, 2, 3, 4, 6, 8},
         {0, 1, 0, 1, 0, 0, 0, 0, 0.5},
         {3, 4, 1, 2, 3, 4}},
        {3,
         1,
         {4, 7, 2, 3, 6, 1, 2, 5, 3},
         {1, 0, 0},
         {13.0 / 9, -11.0 / 9, -5.0 / 9, -7.0 / 9, 8.0 / 9, 2.0 / 9, 3.0 / 9, -6.0 / 9, 3.0 / 9},
         {13.0 / 9, -7.0 / 9, 3.0 / 9}},
        {1, 0, {-8}, {}, {-0.125}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n=" << c.n << " first=" << c.a[0]);
        ZeroBased x(c.n, c.n, c.a);
        ZeroBased y(c.n, c.m, c.b);
        gauss_inverse(x.pointers.data(), y.pointers.data(), c.n, c.m);
        for (int i = 0; i < c.n * c.n; ++i) EXPECT_NEAR(x.values_[i], c.inverse[i], 1e-12) << i;
        for (int i = 0; i < c.n * c.m; ++i) EXPECT_NEAR(y.values_[i], c.solution[i], 1e-12) << i;
    }
}

// No expected inverse is listed here. A times X must give the identity, and A times y must give b.
TEST(GaussInverse, LargerSystemReproducesIdentity) {
    const int n = 6;
    std::vector<double> a(n * n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            a[r * n + c] = std::sin(1.0 + r * 7 + c * 3) + (r == c ? 0.1 : 0.0);
    std::vector<double> b = {1, -2, 3, -4, 5, -6};
    ZeroBased x(n, n, a);
    ZeroBased y(n, 1, b);
    gauss_inverse(x.pointers.data(), y.pointers.data(), n, 1);
    for (int r = 0; r < n; ++r) {
        double ax = 0.0;
        for (int c = 0; c < n; ++c) {
            double product = 0.0;
            for (int k = 0; k < n; ++k) product += a[r * n + k] * x.at(k, c);
            EXPECT_NEAR(product, r == c ? 1.0 : 0.0, 1e-10) << r << "," << c;
            ax += a[r * n + c] * y.at(c, 0);
        }
        EXPECT_NEAR(ax, b[r], 1e-10) << r;
    }
}

TEST(Gaussj, SingularMatrixEndsThroughNrerror) {
    const auto result = inChild([] {
        // The second row is twice the first, so no pivot can be found for the elimination.
        ZeroBased x(3, 3, {1, 2, 3, 2, 4, 6, 0, 1, 1});
        ZeroBased y(3, 1, {1, 1, 1});
        gauss_inverse(x.pointers.data(), y.pointers.data(), 3, 1);
    });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, nrMessage("gaussj: singular matrix"));

    const auto zero = inChild([] {
        double cell = 0.0;
        // A 1 x 1 zero goes straight to gaussj through a 1-based view, with no right-hand columns.
        gaussj(convert_matrix(&cell, 1, 1, 1, 1), 1, nullptr, 0);
    });
    EXPECT_EQ(zero.status, 1);
    EXPECT_EQ(zero.err, nrMessage("gaussj: singular matrix"));
}

}  // namespace
