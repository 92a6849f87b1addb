// Reduction of implicit linear models to state-space form: elimination with
// complete pivoting on E, differentiation of the rows that vanish, back
// substitution and the final row order; dense and sparse by columns; and
// the fold of the outputs' y' term.
#include "linalg/vkr_reduction.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <utility>

#include "linalg/vkr_equilibrate.h"
#include "linalg/vkr_fortran.h"
#include "linalg/vkr_sparse_internal.h"
#include "runtime/vkr_messages.h"

namespace vkr_sparse {

// Scans columns f onward, skipping each column's rows above f, and returns the largest |value| in
// that block with its row and column in *row and *col. The strict > keeps the first maximum found,
// so ties go to the lower column and then the lower row. An empty block returns 0 with *row = *col
// = f. When start is given, start[j] is where column j's scan begins.
double largestInBlock(SparseMatrix *m, int f, const int *start, int *row, int *col)
{
    double mag = 0.0;
    *row = f;
    *col = f;
    for (int j = f; j < m->ncols; ++j) {
        const int *rows = m->colRows[j];
        const double *vals = m->colValues[j];
        int p = start ? start[j] : 0;
        while (p < m->colCount[j] && rows[p] < f) ++p;
        for (; p < m->colCount[j]; ++p) {
            if (fabs(vals[p]) > mag) {
                mag = fabs(vals[p]);
                *row = rows[p];
                *col = j;
            }
        }
    }
    return mag;
}

// Swaps the whole storage of columns a and b (entries, capacity and diagPos) as pointers, so no
// entries are copied, and then updates the pivot record to match.
void exchangeColumns(SparseMatrix *m, int a, int b)
{
    std::swap(m->colCount[a], m->colCount[b]);
    std::swap(m->colCapacity[a], m->colCapacity[b]);
    std::swap(m->colValues[a], m->colValues[b]);
    std::swap(m->colRows[a], m->colRows[b]);
    std::swap(m->diagPos[a], m->diagPos[b]);
    // pivots[k] is the position of column k: the two columns that sat at a
    // and b trade places.
    for (int k = 0; k < m->ncols; ++k) {
        // Example: pivots {0, 2, 1} with a = 1, b = 2 becomes {0, 1, 2}.
        if (m->pivots[k] == a)
            m->pivots[k] = b;
        else if (m->pivots[k] == b)
            m->pivots[k] = a;
    }
}

}  // namespace vkr_sparse

namespace {

// The matrices of one reduction; the input-derivative matrices are created
// on the way and handed to the caller.
struct Model {
    // E and A are n x n, B is n x m, C and F are p x n and D is p x m.
    SparseMatrix *E, *A, *B, *C, *D, *F;
    // These point at the caller's B1..B3 and D1..D3 slots, so matrices created during
    // differentiation land directly in the caller's variables.
    SparseMatrix **Bk[3];
    SparseMatrix **Dk[3];
    // n comes from E's column count; m and p are 0 when B or C is NULL.
    int n, m, p;
    bool sparse;

    // B for k = 0, B1 to B3 for k = 1 to 3; NULL when absent.
    SparseMatrix *b(int k) const { return k == 0 ? B : *Bk[k - 1]; }
};

// Scratch of the exchanges, kept while the library is loaded and grown for
// larger systems.
double *g_column = nullptr;
// Capacity of g_column in doubles; it only grows.
int g_columnSize = 0;
double *g_rowIn = nullptr;
double *g_rowOut = nullptr;
int g_rowSize = 0;
// Its destructor runs at static destruction and frees the three scratch arrays. Copying is deleted
// so that only this one object frees them.
struct FreedAtUnload {
    FreedAtUnload() = default;
    FreedAtUnload(const FreedAtUnload &) = delete;
    FreedAtUnload &operator=(const FreedAtUnload &) = delete;
    ~FreedAtUnload()
    {
        free(g_column);
        free(g_rowIn);
        free(g_rowOut);
    }
} freeScratch;

// Returns a buffer of at least n doubles. It reallocates only when n exceeds the current size, so
// repeated calls for the same n allocate nothing.
double *columnBuffer(int n)
{
    if (g_columnSize < n) {
        double *c = static_cast<double *>(realloc(g_column, sizeof(double) * n));
        if (!c) MemoryError("DoFullPivoting");
        g_column = c;
        g_columnSize = n;
    }
    return g_column;
}

// Sizes both g_rowIn and g_rowOut to n doubles. g_rowSize is updated only after both reallocations
// have succeeded.
void rowVectors(int n)
{
    if (g_rowSize < n) {
        double *a = static_cast<double *>(realloc(g_rowIn, sizeof(double) * n));
        if (!a) MemoryError("SparseInterchangeRows");
        g_rowIn = a;
        double *b = static_cast<double *>(realloc(g_rowOut, sizeof(double) * n));
        if (!b) MemoryError("SparseInterchangeRows");
        g_rowOut = b;
        g_rowSize = n;
    }
}

void cannotComplete()
{
    vkrfprintf(stderr, "\n\nUnable to complete linearization.\n");
    vkrfprintf(stderr, "Was not able to reduce implicit system.\n");
}

// Linear search that returns the first index k with v[k] == key, or -1. Here it finds which column
// currently sits at a given position.
int GetColumnNumber(int key, int n, const int *v)
{
    for (int i = 0; i < n; ++i)
        if (v[i] == key) return i;
    return -1;
}

// Column-major access. Element (i, j) is at i + j * nrows, so with nrows 4, element (1, 2) is at
// 9. The size_t cast keeps the product from overflowing int.
inline double &at(SparseMatrix *x, int i, int j)
{
    return x->dense[i + static_cast<size_t>(j) * x->nrows];
}

// ------------------------------------------------------------- dense form

void swapDenseRows(SparseMatrix *x, int a, int b)
{
    for (int j = 0; j < x->ncols; ++j) std::swap(at(x, a, j), at(x, b, j));
}

// The largest |E(i, j)| of the block from (f, f), column by column; brought
// to (f, f). Returns its magnitude (0 for a zero block).
double DoFullPivoting(Model &s, int f)
{
    const int n = s.n;
    SparseMatrix *E = s.E;
    // Starting at -1 lets even a zero entry be recorded. The check below then treats a block with
    // no positive magnitude as singular.
    double mx = -1.0;
    int r = f, c = f;
    for (int j = f; j < n; ++j)
        for (int i = f; i < n; ++i)
            if (fabs(at(E, i, j)) > mx) {
                mx = fabs(at(E, i, j));
                r = i;
                c = j;
            }
    // Returning before any swap leaves all the matrices untouched for the differentiation that
    // follows.
    if (!(mx > 0.0)) return 0.0;
    // A row exchange reorders equations, so it is applied to A and to every input matrix as well.
    if (r != f) {
        swapDenseRows(E, r, f);
        swapDenseRows(s.A, r, f);
        for (int k = 0; k <= 3; ++k)
            if (SparseMatrix *x = s.b(k)) swapDenseRows(x, r, f);
    }
    // A column exchange reorders only the derivative unknowns, so it touches E alone and is
    // recorded in E->pivots. DoDifferentiation later reads that record.
    if (c != f) {
        double *buf = columnBuffer(n);
        memcpy(buf, &at(E, 0, c), sizeof(double) * n);
        memcpy(&at(E, 0, c), &at(E, 0, f), sizeof(double) * n);
        memcpy(&at(E, 0, f), buf, sizeof(double) * n);
        int *pos = E->pivots;
        // Example: pos {0, 1, 2}, f = 0, c = 2 gives kf = 0 and kc = 2, so pos becomes {2, 1, 0}.
        const int kf = GetColumnNumber(f, n, pos);
        const int kc = GetColumnNumber(c, n, pos);
        std::swap(pos[kf], pos[kc]);
    }
    return mx;
}

// Eliminates below the pivot (f, f) using the multiplier l = E(i, f) / E(f, f). All of A's columns
// are updated, because A's columns were never permuted. E is updated only right of f, since its
// columns up to f are already zero below the diagonal or are set to zero here. Input rows use
// plain subtraction, while A and E use DoSubtraction.
void DoRowOps(Model &s, int f)
{
    const int n = s.n;
    SparseMatrix *E = s.E;
    SparseMatrix *A = s.A;
    const double inv = 1.0 / at(E, f, f);
    for (int i = f + 1; i < n; ++i) {
        const double l = at(E, i, f) * inv;
        // A zero multiplier leaves row i unchanged, so its updates are skipped.
        if (l == 0.0) continue;
        for (int j = 0; j < n; ++j) at(A, i, j) = DoSubtraction(at(A, i, j), at(A, f, j) * l);
        for (int j = f + 1; j < n; ++j) at(E, i, j) = DoSubtraction(at(E, i, j), at(E, f, j) * l);
        // Writes exact zeros into the eliminated part instead of keeping round-off.
        for (int j = 0; j <= f; ++j) at(E, i, j) = 0.0;
        for (int k = 0; k <= 3; ++k)
            if (SparseMatrix *x = s.b(k))
                for (int j = 0; j < s.m; ++j) at(x, i, j) -= l * at(x, f, j);
    }
}

// Rows f.. of E vanished: their A part becomes their E part and their input
// part moves one derivative up. True when anything nonzero moved.
bool DoDifferentiation(Model &s, int f)
{
    const int n = s.n;
    const int *pos = s.E->pivots;
    bool moved = false;
    for (int i = 0; i < n; ++i)
        for (int j = f; j < n; ++j) {
            const double v = at(s.A, j, i);
            if (v != 0.0) moved = true;
            at(s.E, j, pos[i]) = -v;
            at(s.A, j, i) = 0.0;
        }
    // Descending k copies B_{k-1} into B_k before B_{k-1} itself is overwritten.
    for (int k = 3; k >= 1; --k) {
        SparseMatrix *to = s.b(k);
        SparseMatrix *from = s.b(k - 1);
        // Skips absent matrices. When m = 0, every input matrix is NULL.
        if (!to || !from) continue;
        for (int c = 0; c < s.m; ++c)
            for (int j = f; j < n; ++j) at(to, j, c) = at(from, j, c);
    }
    if (s.B)
        for (int c = 0; c < s.m; ++c)
            for (int j = f; j < n; ++j) at(s.B, j, c) = 0.0;
    // false means rows f onward of A were all zero, so differentiating would change nothing.
    return moved;
}

// Back substitution on the upper-triangular E, working from the last column up. Row c, still
// unscaled, clears column c above the diagonal with g = E(i, c) / e. Row c is then divided by e.
// This leaves E as the identity and A and every input matrix multiplied by E^-1.
void RecontructAandB(Model &s)
{
    const int n = s.n;
    SparseMatrix *E = s.E;
    for (int c = n - 1; c >= 0; --c) {
        const double e = at(E, c, c);
        for (int i = c - 1; i >= 0; --i) {
            const double g = at(E, i, c) / e;
            at(E, i, c) = 0.0;
            for (int j = 0; j < n; ++j) at(s.A, i, j) -= g * at(s.A, c, j);
            for (int k = 0; k <= 3; ++k)
                if (SparseMatrix *x = s.b(k))
                    for (int j = 0; j < s.m; ++j) at(x, i, j) -= g * at(x, c, j);
        }
        for (int j = 0; j < n; ++j) at(s.A, c, j) /= e;
        for (int k = 0; k <= 3; ++k)
            if (SparseMatrix *x = s.b(k))
                for (int j = 0; j < s.m; ++j) at(x, c, j) /= e;
        // Stores an exact 1 on the diagonal rather than e / e.
        at(E, c, c) = 1.0;
    }
}

// Row i of x := row pos(i), through a scratch copy of x.
void InterchangeRows(SparseMatrix *x, const int *pos, double *scratch)
{
    const size_t size = static_cast<size_t>(x->nrows) * x->ncols;
    memcpy(scratch, x->dense, sizeof(double) * size);
    for (int j = 0; j < x->ncols; ++j)
        for (int i = 0; i < x->nrows; ++i)
            x->dense[i + static_cast<size_t>(j) * x->nrows] =
                scratch[pos[i] + static_cast<size_t>(j) * x->nrows];
}

// After back substitution, row r corresponds to the state whose E column sits at position r, that
// is, the state i with pos[i] = r. Taking row pos[i] into row i therefore puts the rows in state
// order.
bool ReorderRowsOfAAndB(Model &s)
{
    // E is the identity by now: its array is the scratch for A.
    InterchangeRows(s.A, s.E->pivots, s.E->dense);
    // With no inputs there are no input matrices to reorder.
    if (s.m == 0) return true;
    double *scratch =
        static_cast<double *>(malloc(sizeof(double) * static_cast<size_t>(s.n) * s.m));
    // If the allocation fails, A has already been reordered and the reduction reports 0.
    if (!scratch) return false;
    for (int k = 0; k <= 3; ++k)
        if (SparseMatrix *x = s.b(k)) InterchangeRows(x, s.E->pivots, scratch);
    free(scratch);
    return true;
}

// ------------------------------------------------------------ sparse form

bool DoSparseFullPivoting(Model &s, int f)
{
    SparseMatrix *E = s.E;
    int r, c;
    if (!(vkr_sparse::largestInBlock(E, f, nullptr, &r, &c) > 0.0)) return false;
    if (r != f) {
        for (int j = f; j < s.n; ++j) SparseSwapRowsInColumn(E, j, f, r);
        for (int j = 0; j < s.n; ++j) SparseSwapRowsInColumn(s.A, j, f, r);
        for (int k = 0; k <= 3; ++k)
            if (SparseMatrix *x = s.b(k))
                for (int j = 0; j < s.m; ++j) SparseSwapRowsInColumn(x, j, f, r);
    }
    // exchangeColumns both moves the column storage and updates E->pivots.
    if (c != f) vkr_sparse::exchangeColumns(E, f, c);
    return true;
}

// Finds the pivot at position d in column f. The entries below it are scaled by 1/pivot with
// dscal_ to become multipliers. Each column's row-f value g then removes g times the multipliers
// from rows below f of E (columns after f), of A (all columns) and of the inputs. Example: column
// rows {f, f+3} with values {2, 6} gives the multiplier 3 at row f+3.
bool DoSparseRowOps(Model &s, int f)
{
    SparseMatrix *E = s.E;
    const int count = E->colCount[f];
    int d = 0;
    while (d < count && E->colRows[f][d] < f) ++d;
    // A missing diagonal makes reduce fail with 0.
    if (d == count || E->colRows[f][d] != f) {
        vkrfprintf(stderr, "A pivot has not been found in DoSparseRowOps\n");
        return false;
    }
    // Nothing lies below the pivot, so there is nothing to eliminate.
    if (d == count - 1) return true;
    int below = count - d - 1;
    double *l = E->colValues[f] + d + 1;
    int *lrows = E->colRows[f] + d + 1;
    const double scale = 1.0 / E->colValues[f][d];
    const int one = 1;
    dscal_(&below, &scale, l, &one);
    for (int r = f + 1; r < s.n; ++r) {
        const double g = GetMatValue(E, f, r);
        // l points into E's column f, and only columns r > f are rewritten, so l's storage stays
        // in place.
        if (g != 0.0) SubtractSparseColumns(l, lrows, below, E, r, g, f + 1);
    }
    for (int r = 0; r < s.n; ++r) {
        const double g = GetMatValue(s.A, f, r);
        if (g != 0.0) SubtractSparseColumns(l, lrows, below, s.A, r, g, f + 1);
    }
    for (int k = 0; k <= 3; ++k)
        if (SparseMatrix *x = s.b(k))
            for (int r = 0; r < s.m; ++r) {
                const double g = GetMatValue(x, f, r);
                // Input columns use AddSparseColumns with -g, which keeps exact zeros that the
                // subtraction would drop.
                if (g != 0.0) AddSparseColumns(l, lrows, below, x, r, -g, f + 1);
            }
    // Drops the multipliers so that column f ends at its diagonal. SparseReconstruct relies on
    // this when it reads the diagonal as the last entry.
    E->colCount[f] = d + 1;
    return true;
}

// The entries of src's column at rows >= from, times factor, take the place
// of dst's entries at those rows and leave src. True when one is nonzero.
bool MoveSparseColumn(SparseMatrix *src, int sc, SparseMatrix *dst, int dc, int from,
                      double factor)
{
    int sp = 0;
    while (sp < src->colCount[sc] && src->colRows[sc][sp] < from) ++sp;
    int dp = 0;
    while (dp < dst->colCount[dc] && dst->colRows[dc][dp] < from) ++dp;
    // The destination entries at rows >= from are discarded and replaced by the moving ones. The
    // growth adds 10 slots of slack.
    const int moving = src->colCount[sc] - sp;
    const int newCount = dp + moving;
    if (newCount > dst->colCapacity[dc])
        vkr_sparse::growColumn(dst, dc, newCount + 10, "MoveSparseColumn");
    bool nonzero = false;
    for (int q = 0; q < moving; ++q) {
        const double v = src->colValues[sc][sp + q];
        if (v != 0.0) nonzero = true;
        dst->colValues[dc][dp + q] = factor * v;
        dst->colRows[dc][dp + q] = src->colRows[sc][sp + q];
    }
    dst->colCount[dc] = newCount;
    src->colCount[sc] = sp;
    return nonzero;
}

// Sparse form of DoDifferentiation. MoveSparseColumn truncates each source, so B's rows from f
// onward end empty without a separate clear. moved is true when any A or input entry was nonzero.
bool DoSparseDifferentiation(Model &s, int f)
{
    const int *pos = s.E->pivots;
    bool moved = false;
    for (int i = 0; i < s.n; ++i)
        if (MoveSparseColumn(s.A, i, s.E, pos[i], f, -1.0)) moved = true;
    for (int k = 3; k >= 1; --k) {
        SparseMatrix *to = s.b(k);
        SparseMatrix *from = s.b(k - 1);
        if (!to || !from) continue;
        for (int c = 0; c < s.m; ++c)
            if (MoveSparseColumn(from, c, to, c, f, 1.0)) moved = true;
    }
    return moved;
}

// X := E^-1 X for an upper-triangular E, column by column from the bottom.
void SparseReconstruct(SparseMatrix *E, SparseMatrix *X)
{
    for (int c = 0; c < X->ncols; ++c) {
        int p = X->colCount[c] - 1;
        while (p >= 0) {
            const int r = X->colRows[c][p];
            const int ec = E->colCount[r];
            const double v = X->colValues[c][p] / E->colValues[r][ec - 1];
            X->colValues[c][p] = v;
            // Fill-in lands only at rows above r, so entries already solved are not disturbed.
            if (ec > 1) AddSparseColumns(E->colValues[r], E->colRows[r], ec - 1, X, c, -v, 0);
            p = 0;
            while (p < X->colCount[c] && X->colRows[c][p] < r) ++p;
            --p;
        }
    }
}

// Expands each column into g_rowIn, permutes it into g_rowOut and writes it back.
// rowVectors(nrows) must have been called first.
void SparseInterchangeRows(SparseMatrix *x, const int *pos)
{
    const int n = x->nrows;
    for (int c = 0; c < x->ncols; ++c) {
        for (int i = 0; i < n; ++i) g_rowIn[i] = 0.0;
        for (int q = 0; q < x->colCount[c]; ++q) g_rowIn[x->colRows[c][q]] = x->colValues[c][q];
        for (int i = 0; i < n; ++i) g_rowOut[i] = g_rowIn[pos[i]];
        IncludeExpandedColumnToSparseMatrix(x, g_rowOut, c);
    }
}

void SparseReorderRowsOfAAndB(Model &s)
{
    rowVectors(s.n);
    SparseInterchangeRows(s.A, s.E->pivots);
    for (int k = 0; k <= 3; ++k)
        if (SparseMatrix *x = s.b(k)) SparseInterchangeRows(x, s.E->pivots);
}

// --------------------------------------------------------------- passes

bool thirdDerivativeRowsVanish(const Model &s, int f)
{
    SparseMatrix *x = s.b(3);
    if (!x) return true;
    for (int c = 0; c < s.m; ++c)
        for (int j = f; j < s.n; ++j)
            if (GetMatValue(x, j, c) != 0.0) return false;
    return true;
}

// Declared ahead because reduce and differentiate call each other.
int reduce(int *count, Model &s);

// The first three differentiations create B_k (n x m) and D_k (p x m). Differentiations 4 to 6 are
// allowed only when not both inputs and outputs exist and B3's affected rows are zero. A seventh
// fails. After the rows are moved, elimination restarts from column 0.
int differentiate(int *count, Model &s, int f)
{
    const int c = ++*count;
    if (c <= 3) {
        // In sparse mode the new matrices are sparse; otherwise they match E's own form.
        const int kind = s.sparse ? 1 : s.E->sparse;
        if (s.m > 0) {
            *s.Bk[c - 1] = GetSparseMatrixPtr(s.m, s.n, kind);
            if (!*s.Bk[c - 1]) return 0;
            if (s.p > 0) {
                *s.Dk[c - 1] = GetSparseMatrixPtr(s.m, s.p, kind);
                if (!*s.Dk[c - 1]) return 0;
            }
        }
    } else if (c > 6 || (s.p > 0 && s.m > 0) || !thirdDerivativeRowsVanish(s, f)) {
        // Beyond the third derivative of the inputs nothing is kept.
        cannotComplete();
        return 0;
    }
    const bool moved = s.sparse ? DoSparseDifferentiation(s, f) : DoDifferentiation(s, f);
    if (!moved) {
        vkrfprintf(stderr, "\n\nUnable to complete linearization.\n");
        vkrfprintf(stderr, "\n\nWas not able to reduce implicit system.\n");
        return 0;
    }
    return reduce(count, s);
}

// Pivots are reset only on the first pass. Later passes, entered after a differentiation, keep the
// column order reached so far. The recursion nests at most seven reduce calls.
int reduce(int *count, Model &s)
{
    const int n = s.n;
    if (*count == 0)
        for (int k = 0; k < n; ++k) s.E->pivots[k] = k;
    for (int f = 0; f < n; ++f) {
        if (s.sparse) {
            if (!DoSparseFullPivoting(s, f)) return differentiate(count, s, f);
            if (!DoSparseRowOps(s, f)) return 0;
        } else {
            if (DoFullPivoting(s, f) == 0.0) return differentiate(count, s, f);
            DoRowOps(s, f);
        }
    }
    if (s.sparse) {
        SparseReconstruct(s.E, s.A);
        for (int k = 0; k <= 3; ++k)
            if (SparseMatrix *x = s.b(k)) SparseReconstruct(s.E, x);
        SparseReorderRowsOfAAndB(s);
        return 1;
    }
    RecontructAandB(s);
    return ReorderRowsOfAAndB(s) ? 1 : 0;
}

int attempt(bool sparse, int *count, SparseMatrix *E, SparseMatrix *A, SparseMatrix *B,
            SparseMatrix *C, SparseMatrix *D, SparseMatrix *F, SparseMatrix **B1,
            SparseMatrix **B2, SparseMatrix **B3, SparseMatrix **D1, SparseMatrix **D2,
            SparseMatrix **D3)
{
    // The number of states comes from E's column count; the input and output counts are 0 when B
    // or C is NULL.
    Model s{E, A, B, C, D, F, {B1, B2, B3}, {D1, D2, D3},
            E->ncols, B ? B->ncols : 0, C ? C->nrows : 0, sparse};
    return reduce(count, s);
}

// X += F Y in ascending index order, dense.
void addProduct(SparseMatrix *F, SparseMatrix *Y, SparseMatrix *X)
{
    if (!F || !Y || !X) return;
    for (int j = 0; j < X->ncols; ++j)
        for (int i = 0; i < X->nrows; ++i) {
            double sum = at(X, i, j);
            for (int k = 0; k < F->ncols; ++k) sum += at(F, i, k) * at(Y, k, j);
            at(X, i, j) = sum;
        }
}

}  // namespace

extern "C" {

int AttemptReduction(int *count, SparseMatrix *E, SparseMatrix *A, SparseMatrix *B,
                     SparseMatrix *C, SparseMatrix *D, SparseMatrix *F, SparseMatrix **B1,
                     SparseMatrix **B2, SparseMatrix **B3, SparseMatrix **D1, SparseMatrix **D2,
                     SparseMatrix **D3)
{
    return attempt(false, count, E, A, B, C, D, F, B1, B2, B3, D1, D2, D3);
}

int AttemptSparseReduction(int *count, SparseMatrix *E, SparseMatrix *A, SparseMatrix *B,
                           SparseMatrix *C, SparseMatrix *D, SparseMatrix *F, SparseMatrix **B1,
                           SparseMatrix **B2, SparseMatrix **B3, SparseMatrix **D1,
                           SparseMatrix **D2, SparseMatrix **D3)
{
    return attempt(true, count, E, A, B, C, D, F, B1, B2, B3, D1, D2, D3);
}

int ReconstructCandD(SparseMatrix *A, SparseMatrix *B, SparseMatrix *B1, SparseMatrix *B2,
                     SparseMatrix *B3, SparseMatrix *C, SparseMatrix *D, SparseMatrix *D1,
                     SparseMatrix *D2, SparseMatrix *D3, SparseMatrix *F)
{
    // Folds the y' term of the outputs: z = C y + D u + F y', with y' substituted from the reduced
    // system.
    addProduct(F, A, C);
    addProduct(F, B, D);
    addProduct(F, B1, D1);
    addProduct(F, B2, D2);
    addProduct(F, B3, D3);
    return 1;
}

int SparseReconstructCandD(SparseMatrix *A, SparseMatrix *B, SparseMatrix *B1, SparseMatrix *B2,
                           SparseMatrix *B3, SparseMatrix *C, SparseMatrix *D, SparseMatrix *D1,
                           SparseMatrix *D2, SparseMatrix *D3, SparseMatrix *F)
{
    // Without F the outputs have no y' term, so nothing changes. The result is always 1.
    if (!F) return 1;
    const std::pair<SparseMatrix *, SparseMatrix *> products[] = {
        {A, C}, {B, D}, {B1, D1}, {B2, D2}, {B3, D3}};
    for (const auto &pr : products)
        if (pr.first && pr.second) AddSparseMatrixProduct(F, pr.first, pr.second);
    return 1;
}

}  // extern "C"
