// Sparse LU in LINPACK's column order (DGEFA), its solve (DGESL, job 0), the
// condition estimate (DGECO) and the numerical rank, all on the column lists.

#include <limits.h>
#include <math.h>
#include <stdlib.h>

#include <utility>

#include "linalg/vkr_condest.h"
#include "linalg/vkr_fortran.h"
#include "linalg/vkr_sparse.h"
#include "linalg/vkr_sparse_internal.h"
#include "runtime/vkr_messages.h"

namespace {

const int kOne = 1;

// Position of the largest magnitude in vals[from..count); the first of
// equal magnitudes wins.
inline int largestFrom(const double *vals, int from, int count) {
    int best = from;
    double mag = fabs(vals[from]);
    for (int p = from + 1; p < count; ++p) {
        if (fabs(vals[p]) > mag) {
            best = p;
            mag = fabs(vals[p]);
        }
    }
    return best;
}

// Brings the entry at position best (row p) of column k into row k, whose
// place in the order is position d.
inline void pivotIntoPlace(SparseMatrix *m, int k, int d, int best, int p) {
    if (p == k) return;
    if (m->colRows[k][d] == k)
        std::swap(m->colValues[k][d], m->colValues[k][best]);
    else
        vkr_sparse::swapRowsFrom(m, k, k, p, d);
}

// Work storage of an elimination, kept while the library is loaded (an
// unload frees it) and grown with the largest matrix:
// - the diagonal positions of the columns not yet pivoted serve as cursors:
//   before step k, the position of the first row >= k (steps never move the
//   entries above their own row, so a cursor only advances, and at step k
//   it is the column's diagonal position);
// - every column not yet pivoted is on the list of the row at its cursor
//   (head by row, link by column), so that a step without row exchange
//   visits only the columns with an entry in its row; the columns of a
//   step are independent, so the order of a list does not matter;
// - stamp and where index the multipliers of the current step by row, so
//   that a later column finds its entries that take part by lookup.
struct Work {
    int *head = nullptr;
    int *link = nullptr;
    int *stamp = nullptr;
    int *where = nullptr;
    int cols = 0;
    int rows = 0;
    int step = 0;
    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work() {
        free(head);
        free(link);
        free(stamp);
        free(where);
    }
};
Work work;

int *grownArray(int *old, int n, bool &ok) {
    if (!ok) return old;
    int *a = static_cast<int *>(calloc(n, sizeof(int)));
    if (!a) {
        ok = false;
        return old;
    }
    free(old);
    return a;
}

inline void putOnList(SparseMatrix *m, int j) {
    const int c = m->diagPos[j];
    if (c >= m->colCount[j]) return;
    const int r = m->colRows[j][c];
    work.link[j] = work.head[r];
    work.head[r] = j;
}

// The lists of the columns from..ncols - 1, after their cursor rows changed.
void rebuildLists(SparseMatrix *m, int from) {
    for (int r = 0; r < m->nrows; ++r) work.head[r] = -1;
    for (int j = m->ncols - 1; j >= from; --j) putOnList(m, j);
}

void startElimination(SparseMatrix *m, const char *where) {
    bool ok = true;
    if (work.cols < m->ncols) {
        work.link = grownArray(work.link, m->ncols, ok);
        if (ok) work.cols = m->ncols;
    }
    if (ok && work.rows < m->nrows) {
        work.head = grownArray(work.head, m->nrows, ok);
        work.stamp = grownArray(work.stamp, m->nrows, ok);
        work.where = grownArray(work.where, m->nrows, ok);
        if (ok) {
            work.rows = m->nrows;
            work.step = 0;
        } else {
            work.rows = 0;  // some arrays may be new, some old: all too small
        }
    }
    if (!ok) MemoryError(where);
    for (int j = 0; j < m->ncols; ++j) m->diagPos[j] = 0;
    rebuildLists(m, 0);
}

int nextStep() {
    if (work.step == INT_MAX) {
        for (int i = 0; i < work.rows; ++i) work.stamp[i] = 0;
        work.step = 0;
    }
    return ++work.step;
}

// Column j from position p0 := column j + t * the multipliers (rows mr,
// values mv) of this step, as AddSparseColumns does: shared rows are
// summed in place, and only when new rows come in is the column merged
// from the back.
void addMultipliers(SparseMatrix *m, int j, int p0, double t, const double *mv, const int *mr,
                    int count, int step) {
    const int *stamp = work.stamp;
    const int *where = work.where;
    int n = m->colCount[j];
    int *cr = m->colRows[j];
    double *cv = m->colValues[j];
    int shared = 0;
    for (int p = p0; p < n; ++p) {
        const int r = cr[p];
        const bool in = stamp[r] == step;
        const int q = where[r];  // stale unless in: read, not used
        const double sum = cv[p] + t * mv[in ? q : 0];
        cv[p] = in ? sum : cv[p];
        shared += in;
    }
    const int added = count - shared;
    if (added == 0) return;
    const int newCount = n + added;
    if (newCount > m->colCapacity[j]) {
        vkr_sparse::growColumn(m, j, newCount + 10, "AddSparseColumns");
        cr = m->colRows[j];
        cv = m->colValues[j];
    }
    int p = n - 1, q = count - 1, w = newCount - 1;
    while (w > p) {
        if (p >= p0 && cr[p] >= mr[q]) {
            if (cr[p] == mr[q]) --q;  // already summed
            cr[w] = cr[p];
            cv[w] = cv[p];
            --p;
        } else {
            cr[w] = mr[q];
            cv[w] = t * mv[q];
            --q;
        }
        --w;
    }
    m->colCount[j] = newCount;
}

// Scales the multipliers of column k (behind position d) and applies step k
// to the later columns. exchangeRow is the row swapped with k, or k.
void eliminate(SparseMatrix *m, int k, int d, int exchangeRow) {
    const int n = m->ncols;
    const int count = m->colCount[k];
    double *vals = m->colValues[k];
    int *rows = m->colRows[k];
    const int behind = count - d - 1;
    // Only the multipliers (rows > k) of column k take part.
    const double *mv = vals + d + 1;
    const int *mr = rows + d + 1;
    int step = 0;
    if (behind > 0) {
        const double t = -1.0 / vals[d];
        dscal_(&behind, &t, vals + d + 1, &kOne);
        step = nextStep();
        for (int q = 0; q < behind; ++q) {
            work.stamp[mr[q]] = step;
            work.where[mr[q]] = q;
        }
    }
    // Column j has its cursor on row k: pass it and add t times the multipliers.
    auto update = [&](int j, double t) {
        const int next = ++m->diagPos[j];
        if (t != 0.0 && behind > 0) addMultipliers(m, j, next, t, mv, mr, behind, step);
    };

    if (exchangeRow == k) {
        int j = work.head[k];
        work.head[k] = -1;
        while (j >= 0) {
            const int following = work.link[j];
            if (j > k) {  // pivoted columns linger on the lists
                update(j, m->colValues[j][m->diagPos[j]]);
                putOnList(m, j);
            }
            j = following;
        }
        return;
    }
    for (int j = k + 1; j < n; ++j) {
        const int c = m->diagPos[j];
        const double t = vkr_sparse::swapRowsFrom(m, j, k, exchangeRow, c);
        if (c < m->colCount[j] && m->colRows[j][c] == k) update(j, t);
    }
    rebuildLists(m, k + 1);
}

}  // namespace

extern "C" {

int SparseLU(SparseMatrix *m, int *info) {
    const int n = m->ncols;
    *info = 0;
    startElimination(m, "SparseLU");
    for (int k = 0; k < n - 1; ++k) {
        const int count = m->colCount[k];
        const int d = m->diagPos[k];
        if (d == count) {  // no entry on or below the diagonal
            *info = k + 1;
            return 0;
        }
        const int best = largestFrom(m->colValues[k], d, count);
        if (fabs(m->colValues[k][best]) == 0.0) {
            *info = k + 1;
            return 0;
        }
        const int p = m->colRows[k][best];
        m->pivots[k] = p;
        pivotIntoPlace(m, k, d, best, p);
        m->diagPos[k] = d;
        eliminate(m, k, d, p);
    }
    const int last = n - 1;
    if (GetMatValue(m, last, last) == 0.0) {
        *info = n;
        return 0;
    }
    m->pivots[last] = last;
    m->diagPos[last] = m->colCount[last] - 1;
    return 0;
}

int SparseSolve(SparseMatrix *m, double *b) {
    const int n = m->ncols;
    for (int k = 0; k < n - 1; ++k) {
        const int p = m->pivots[k];
        const double t = b[p];
        if (p != k) {
            b[p] = b[k];
            b[k] = t;
        }
        const int *rows = m->colRows[k];
        const double *vals = m->colValues[k];
        for (int q = m->diagPos[k] + 1; q < m->colCount[k]; ++q) b[rows[q]] += t * vals[q];
    }
    for (int k = n - 1; k >= 0; --k) {
        const int d = m->diagPos[k];
        const int *rows = m->colRows[k];
        const double *vals = m->colValues[k];
        b[k] = b[k] / vals[d];
        const double t = -b[k];
        for (int q = 0; q < d; ++q) b[rows[q]] += t * vals[q];
    }
    return 0;
}

int SparseLUCond(SparseMatrix *m, double *rcond, double *z, int *info) {
    const int n = m->ncols;
    double anorm = 0.0;
    for (int j = 0; j < n; ++j) {
        const double s = dasum_(&m->colCount[j], m->colValues[j], &kOne);
        if (s > anorm) anorm = s;
    }
    SparseLU(m, info);
    // After an early stop the later columns hold no factors (nor valid
    // diagonal positions): the matrix counts as singular. A zero matrix
    // always stops early.
    if (*info != 0) {
        *rcond = 0.0;
        return 0;
    }
    struct SparseFactors {
        SparseMatrix *m;
        double diag(int k) const { return m->colValues[k][m->diagPos[k]]; }
        double upper(int k, int j) const { return GetMatValue(m, k, j); }
        double lowerDot(int k, const double *z) const {
            const int *rows = m->colRows[k];
            const double *vals = m->colValues[k];
            double dot = 0.0;
            for (int q = m->diagPos[k] + 1; q < m->colCount[k]; ++q) dot += vals[q] * z[rows[q]];
            return dot;
        }
        void lowerAxpy(int k, double t, double *z) const {
            const int *rows = m->colRows[k];
            const double *vals = m->colValues[k];
            for (int q = m->diagPos[k] + 1; q < m->colCount[k]; ++q) z[rows[q]] += t * vals[q];
        }
        void upperAxpy(int k, double t, double *z) const {
            const int *rows = m->colRows[k];
            const double *vals = m->colValues[k];
            for (int q = 0; q < m->diagPos[k]; ++q) z[rows[q]] += t * vals[q];
        }
        int pivot(int k) const { return m->pivots[k]; }
    };
    const double ynorm = vkr_linalg::estimateInverseNorm(n, z, SparseFactors{m});
    *rcond = ynorm / anorm;
    return 0;
}

int SparseGetRank(SparseMatrix *m) {
    const int n = m->ncols;
    for (int i = 0; i < n; ++i) m->pivots[i] = i;
    startElimination(m, "SparseGetRank");
    for (int i = 0; i < n - 1; ++i) {
        const int count = m->colCount[i];
        int d = m->diagPos[i];
        bool candidate = false;
        for (int q = d; q < count; ++q)
            if (m->colValues[i][q] != 0.0) candidate = true;

        int exchangeRow = i;
        if (!candidate) {
            // No pivot in this column: the largest entry of the remaining
            // block, brought to (i, i) by a row and a column exchange.
            int r, e;
            if (vkr_sparse::largestInBlock(m, i, m->diagPos, &r, &e) == 0.0) return i;
            if (r != i)
                for (int j = i; j < n; ++j) vkr_sparse::swapRowsFrom(m, j, i, r, m->diagPos[j]);
            if (e != i) vkr_sparse::exchangeColumns(m, i, e);
            rebuildLists(m, i);
            d = m->diagPos[i];
        } else {
            const int best = largestFrom(m->colValues[i], d, count);
            exchangeRow = m->colRows[i][best];
            pivotIntoPlace(m, i, d, best, exchangeRow);
        }
        eliminate(m, i, d, exchangeRow);
    }
    return GetMatValue(m, n - 1, n - 1) != 0.0 ? n : n - 1;
}

}  // extern "C"
