// Gauss-Jordan elimination with full pivoting, in place: on return `a`
// (rows and columns 1..n) holds its inverse and `b` (rows 1..n, columns
// 1..m) the solutions of a x = b. A singular matrix ends the program through
// nrerror.

#include <cmath>
#include <utility>
#include <vector>

#include "quon_invb.h"

namespace {

void singular() {
    nrerror(const_cast<char*>("gaussj: singular matrix"));
}

}  // namespace

extern "C" void gaussj(double** a, int n, double** b, int m) {
    if (n <= 0) return;
    if (b == nullptr) m = 0;

    // A column that has served as pivot column (its pivot then sits on the
    // diagonal, so the row of the same index is done too).
    std::vector<bool> done(static_cast<std::size_t>(n) + 1, false);
    // Row and column of each step's pivot, to undo the row swaps as column
    // swaps of the inverse at the end.
    std::vector<int> pivotRow(static_cast<std::size_t>(n) + 1, 0);
    std::vector<int> pivotColumn(static_cast<std::size_t>(n) + 1, 0);

    for (int step = 1; step <= n; ++step) {
        double largest = 0.0;
        int row = 0;
        int col = 0;
        for (int r = 1; r <= n; ++r) {
            if (done[r]) continue;
            for (int c = 1; c <= n; ++c) {
                if (done[c]) continue;
                // Not-a-number never compares greater, so it is never chosen.
                if (std::fabs(a[r][c]) > largest) {
                    largest = std::fabs(a[r][c]);
                    row = r;
                    col = c;
                }
            }
        }
        if (row == 0) singular();
        done[col] = true;

        // Bring the pivot onto the diagonal.
        if (row != col) {
            for (int c = 1; c <= n; ++c) std::swap(a[row][c], a[col][c]);
            for (int c = 1; c <= m; ++c) std::swap(b[row][c], b[col][c]);
        }
        pivotRow[step] = row;
        pivotColumn[step] = col;

        const double inverse = 1.0 / a[col][col];
        a[col][col] = 1.0;
        for (int c = 1; c <= n; ++c) a[col][c] *= inverse;
        for (int c = 1; c <= m; ++c) b[col][c] *= inverse;

        for (int r = 1; r <= n; ++r) {
            if (r == col) continue;
            const double factor = a[r][col];
            if (factor == 0.0) continue;
            a[r][col] = 0.0;
            for (int c = 1; c <= n; ++c) a[r][c] -= a[col][c] * factor;
            for (int c = 1; c <= m; ++c) b[r][c] -= b[col][c] * factor;
        }
    }

    for (int step = n; step >= 1; --step) {
        if (pivotRow[step] == pivotColumn[step]) continue;
        for (int r = 1; r <= n; ++r) std::swap(a[r][pivotRow[step]], a[r][pivotColumn[step]]);
    }
}
