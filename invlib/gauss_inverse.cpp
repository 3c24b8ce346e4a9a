// Matrix inversion for the inversion program and the offset-indexed vectors
// and matrices it works with. An object made for the index range lo..hi is one
// block of hi - lo + 1 elements; the caller gets a pointer placed lo elements
// before the block, so that index lo addresses the first element. The release
// functions take that pointer and lo back and recover the block.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "quon_invb.h"

namespace {

// Moves a pointer by `count` elements. Done on the address value so that an
// offset pointer outside its block (which is what the callers get) is never
// formed by pointer arithmetic on the block itself.
template <class T>
T* shiftBy(T* p, long long count) {
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto bytes = static_cast<std::uintptr_t>(count) * sizeof(T);
    return reinterpret_cast<T*>(address + bytes);
}

// One block of hi - lo + 1 elements addressed from lo, or an end through
// nrerror with `message`. An empty range (hi == lo - 1) still gets a block of
// one element so that no allocator ever returns a null pointer; a range that
// runs backwards further than that is refused like a failed allocation.
template <class T>
T* offsetBlock(long long lo, long long hi, const char* message) {
    const long long count = hi - lo + 1;
    if (count < 0) nrerror(const_cast<char*>(message));
    const auto elements = static_cast<std::size_t>(count > 0 ? count : 1);
    void* block = std::malloc(elements * sizeof(T));
    if (block == nullptr) nrerror(const_cast<char*>(message));
    return shiftBy(static_cast<T*>(block), -lo);
}

template <class T>
void freeOffsetBlock(T* p, long long lo) {
    if (p == nullptr) return;
    std::free(shiftBy(p, lo));
}

// A matrix whose rows are allocated one by one, first row first.
template <class T>
T** offsetMatrix(int nrl, int nrh, int ncl, int nch, const char* rowsMessage,
                 const char* rowMessage) {
    T** m = offsetBlock<T*>(nrl, nrh, rowsMessage);
    for (long long i = nrl; i <= nrh; ++i) {
        *shiftBy(m, i) = offsetBlock<T>(ncl, nch, rowMessage);
    }
    return m;
}

template <class T>
void freeOffsetMatrix(T** m, int nrl, int nrh, int ncl) {
    if (m == nullptr) return;
    for (long long i = nrh; i >= nrl; --i) freeOffsetBlock(*shiftBy(m, i), ncl);
    freeOffsetBlock(m, nrl);
}

}  // namespace

extern "C" {

void nrerror(char* error_text) {
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", error_text != nullptr ? error_text : "");
    std::fprintf(stderr, "...now exiting to system...\n");
    std::exit(1);
}

float* vector(int nl, int nh) {
    return offsetBlock<float>(nl, nh, "allocation failure in vector()");
}

int* ivector(int nl, int nh) {
    return offsetBlock<int>(nl, nh, "allocation failure in ivector()");
}

double* dvector(int nl, int nh) {
    return offsetBlock<double>(nl, nh, "allocation failure in dvector()");
}

double** matrix(int nrl, int nrh, int ncl, int nch) {
    return offsetMatrix<double>(nrl, nrh, ncl, nch, "allocation failure 1 in matrix()",
                                "allocation failure 2 in matrix()");
}

double** dmatrix(int nrl, int nrh, int ncl, int nch) {
    return offsetMatrix<double>(nrl, nrh, ncl, nch, "allocation failure 1 in dmatrix()",
                                "allocation failure 2 in dmatrix()");
}

int** imatrix(int nrl, int nrh, int ncl, int nch) {
    return offsetMatrix<int>(nrl, nrh, ncl, nch, "allocation failure 1 in imatrix()",
                             "allocation failure 2 in imatrix()");
}

double** submatrix(double** a, int oldrl, int oldrh, int oldcl, int /*oldch*/, int newrl,
                   int newcl) {
    double** m = offsetBlock<double*>(newrl, static_cast<long long>(newrl) + oldrh - oldrl,
                                      "allocation failure in submatrix()");
    for (long long k = 0; k <= static_cast<long long>(oldrh) - oldrl; ++k) {
        *shiftBy(m, newrl + k) =
            shiftBy(a[oldrl + k], static_cast<long long>(oldcl) - static_cast<long long>(newcl));
    }
    return m;
}

double** convert_matrix(double* a, int nrl, int nrh, int ncl, int nch) {
    double** m = offsetBlock<double*>(nrl, nrh, "allocation failure in convert_matrix()");
    const long long columns = static_cast<long long>(nch) - ncl + 1;
    for (long long k = 0; k <= static_cast<long long>(nrh) - nrl; ++k) {
        *shiftBy(m, nrl + k) = shiftBy(a, k * columns - ncl);
    }
    return m;
}

void free_vector(float* v, int nl, int /*nh*/) {
    freeOffsetBlock(v, nl);
}

void free_ivector(int* v, int nl, int /*nh*/) {
    freeOffsetBlock(v, nl);
}

void free_dvector(double* v, int nl, int /*nh*/) {
    freeOffsetBlock(v, nl);
}

void free_matrix(double** m, int nrl, int nrh, int ncl, int /*nch*/) {
    freeOffsetMatrix(m, nrl, nrh, ncl);
}

void free_dmatrix(double** m, int nrl, int nrh, int ncl, int /*nch*/) {
    freeOffsetMatrix(m, nrl, nrh, ncl);
}

void free_imatrix(int** m, int nrl, int nrh, int ncl, int /*nch*/) {
    freeOffsetMatrix(m, nrl, nrh, ncl);
}

void free_submatrix(double** b, int nrl, int /*nrh*/, int /*ncl*/, int /*nch*/) {
    freeOffsetBlock(b, nrl);
}

void free_convert_matrix(double** b, int nrl, int /*nrh*/, int /*ncl*/, int /*nch*/) {
    freeOffsetBlock(b, nrl);
}

// Hands 1-based views of the 0-based x (n x n) and y (n x m) to gaussj, which
// leaves the inverse in x and the solutions in y. The views are released
// before returning; the result carries no information.
int gauss_inverse(double** x, double** y, int n, int m) {
    if (n <= 0) return 0;
    double** a = submatrix(x, 0, n - 1, 0, n - 1, 1, 1);
    double** b = y != nullptr ? submatrix(y, 0, n - 1, 0, m - 1, 1, 1) : nullptr;
    gaussj(a, n, b, m);
    if (b != nullptr) free_submatrix(b, 1, n, 1, m);
    free_submatrix(a, 1, n, 1, n);
    return 0;
}

}  // extern "C"
