// Matrix record, element access and the column operations of the sparse LU.

#include "linalg/vkr_sparse.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "linalg/vkr_equilibrate.h"
#include "linalg/vkr_sparse_internal.h"
#include "runtime/vkr_messages.h"

namespace {

// Work arrays kept while the library is loaded, one per operation, so that
// refilling a matrix of the same size allocates nothing; an unload frees them.
struct ColumnScratch {
    // Arrays of size entries each; they only grow.
    double *values = nullptr;
    int *rows = nullptr;
    int size = 0;
    ColumnScratch() = default;
    ColumnScratch(const ColumnScratch &) = delete;
    ColumnScratch &operator=(const ColumnScratch &) = delete;
    ~ColumnScratch() {
        free(values);
        free(rows);
    }
};

struct NormScratch {
    double *values = nullptr;
    int size = 0;
    NormScratch() = default;
    NormScratch(const NormScratch &) = delete;
    NormScratch &operator=(const NormScratch &) = delete;
    ~NormScratch() { free(values); }
};

// Each operation has its own buffer, so the operations do not share one buffer's contents or size.
ColumnScratch subtractScratch;
ColumnScratch expandScratch;
NormScratch normScratch;

// Grows both arrays to at least needed entries. If either reallocation fails, both are freed and
// size is reset to 0 before MemoryError. This way the two arrays are never left with different
// lengths.
void ensureScratch(ColumnScratch &s, int needed, const char *where) {
    if (needed <= s.size) return;
    double *v = static_cast<double *>(realloc(s.values, sizeof(double) * needed));
    if (v) s.values = v;
    int *r = v ? static_cast<int *>(realloc(s.rows, sizeof(int) * needed)) : nullptr;
    if (r) s.rows = r;
    if (!v || !r) {
        free(s.values);
        free(s.rows);
        s.values = nullptr;
        s.rows = nullptr;
        s.size = 0;
        MemoryError(where);
    }
    s.size = needed;
}

// First position in rows[from..count) whose row is >= row.
inline int lowerBound(const int *rows, int from, int count, int row) {
    int p = from;
    while (p < count && rows[p] < row) ++p;
    return p;
}

// -1 means no choice has been made yet.
int useSparse = -1;

}  // namespace

extern "C" {

// Only 0 and 1 change the setting; other values leave it unchanged. The flag is returned as
// passed.
int setusesparse_(int *flag) {
    if (*flag == 0 || *flag == 1) useSparse = *flag;
    return *flag;
}

// With no explicit setting, the first query chooses sparse when there are more than 50 states, and
// the choice is kept.
int getusesparse_(void) {
    if (useSparse == -1) useSparse = GetNumStates() > 50 ? 1 : 0;
    return useSparse;
}

// Arguments are columns first. Returns NULL for any dimension <= 0, which is how an absent matrix
// becomes NULL. Sparse columns start empty with capacity 0, while dense storage starts zeroed. On
// allocation failure the partial record is freed before MemoryError.
SparseMatrix *GetSparseMatrixPtr(int ncols, int nrows, int sparse) {
    if (ncols <= 0 || nrows <= 0) return nullptr;
    SparseMatrix *m = static_cast<SparseMatrix *>(calloc(1, sizeof(SparseMatrix)));
    if (!m) MemoryError("GetSparseMatrixPtr");
    m->ncols = ncols;
    m->nrows = nrows;
    bool ok;
    if (sparse == 1) {
        m->sparse = 1;
        m->colCount = static_cast<int *>(calloc(ncols, sizeof(int)));
        m->colCapacity = static_cast<int *>(calloc(ncols, sizeof(int)));
        m->diagPos = static_cast<int *>(calloc(ncols, sizeof(int)));
        m->colValues = static_cast<double **>(calloc(ncols, sizeof(double *)));
        m->colRows = static_cast<int **>(calloc(ncols, sizeof(int *)));
        ok = m->colCount && m->colCapacity && m->diagPos && m->colValues && m->colRows;
    } else {
        m->sparse = 0;
        m->dense = static_cast<double *>(calloc(static_cast<size_t>(nrows) * ncols, sizeof(double)));
        ok = m->dense != nullptr;
    }
    m->pivots = static_cast<int *>(calloc(ncols, sizeof(int)));
    m->rowScale = static_cast<double *>(calloc(nrows, sizeof(double)));
    m->colScale = static_cast<double *>(calloc(ncols, sizeof(double)));
    if (!ok || !m->pivots || !m->rowScale || !m->colScale) {
        FreeSparseMatrix(m);
        MemoryError("GetSparseMatrixPtr");
    }
    return m;
}

// NULL is accepted. Per-column arrays are freed only when both pointer arrays exist; empty columns
// hold NULL, which free ignores.
int FreeSparseMatrix(SparseMatrix *m) {
    if (!m) return 0;
    free(m->pivots);
    free(m->rowScale);
    free(m->colScale);
    if (m->sparse == 1) {
        if (m->colValues && m->colRows) {
            for (int c = 0; c < m->ncols; ++c) {
                free(m->colValues[c]);
                free(m->colRows[c]);
            }
        }
        free(m->colCount);
        free(m->colCapacity);
        free(m->diagPos);
        free(m->colValues);
        free(m->colRows);
    } else {
        free(m->dense);
    }
    free(m);
    return 0;
}

// Sparse form: clearing the counts keeps each column's capacity, so refilling reuses the storage.
int ResetSparseMatrix(SparseMatrix *m) {
    if (m->sparse == 1)
        memset(m->colCount, 0, sizeof(int) * m->ncols);
    else
        memset(m->dense, 0, sizeof(double) * static_cast<size_t>(m->nrows) * m->ncols);
    return 0;
}

// Relies on ascending rows: the scan stops at the first row past the requested one. An entry that
// is not stored reads as 0.
double GetMatValue(SparseMatrix *m, int row, int col) {
    if (m->sparse != 1) return m->dense[row + static_cast<size_t>(col) * m->nrows];
    const int *rows = m->colRows[col];
    const int count = m->colCount[col];
    for (int p = 0; p < count && rows[p] <= row; ++p)
        if (rows[p] == row) return m->colValues[col][p];
    return 0.0;
}

// Keeps each column sorted. Writing zero removes a stored entry and is a no-op otherwise. A new
// entry is inserted in place, growing the column by exactly one. Example: rows {1, 4} and row 2
// gives p = 1 and then {1, 2, 4}.
int SetMatValue(SparseMatrix *m, int row, int col, double value) {
    if (m->sparse != 1) {
        m->dense[row + static_cast<size_t>(col) * m->nrows] = value;
        return 0;
    }
    int count = m->colCount[col];
    const int p = lowerBound(m->colRows[col], 0, count, row);
    const bool stored = p < count && m->colRows[col][p] == row;
    if (value == 0.0) {
        if (stored) {
            memmove(m->colRows[col] + p, m->colRows[col] + p + 1, sizeof(int) * (count - p - 1));
            memmove(m->colValues[col] + p, m->colValues[col] + p + 1,
                    sizeof(double) * (count - p - 1));
            m->colCount[col] = count - 1;
        }
        return 0;
    }
    if (stored) {
        m->colValues[col][p] = value;
        return 0;
    }
    if (count + 1 > m->colCapacity[col]) vkr_sparse::growColumn(m, col, count + 1, "SetMatValue");
    int *rows = m->colRows[col];
    double *vals = m->colValues[col];
    memmove(rows + p + 1, rows + p, sizeof(int) * (count - p));
    memmove(vals + p + 1, vals + p, sizeof(double) * (count - p));
    rows[p] = row;
    vals[p] = value;
    m->colCount[col] = count + 1;
    return 0;
}

// dst must hold nrows * ncols doubles in column-major order.
int GetMatAsDense(SparseMatrix *m, double *dst) {
    const size_t total = static_cast<size_t>(m->nrows) * m->ncols;
    if (m->sparse != 1) {
        memcpy(dst, m->dense, sizeof(double) * total);
        return 0;
    }
    memset(dst, 0, sizeof(double) * total);
    for (int c = 0; c < m->ncols; ++c)
        for (int p = 0; p < m->colCount[c]; ++p)
            dst[m->colRows[c][p] + static_cast<size_t>(c) * m->nrows] = m->colValues[c][p];
    return 0;
}

// Replaces column col with the nonzeros of a dense vector. When the column must grow, it gets
// twice the entry count so later refills fit. An all-zero vector leaves the column empty.
int IncludeExpandedColumnToSparseMatrix(SparseMatrix *m, double *column, int col) {
    if (m->sparse != 1) {
        memcpy(m->dense + static_cast<size_t>(col) * m->nrows, column,
               sizeof(double) * static_cast<size_t>(m->nrows));
        return 0;
    }
    ensureScratch(expandScratch, m->nrows, "IncludeExpandedColumnToSparseMatrix");
    int j = 0;
    for (int r = 0; r < m->nrows; ++r) {
        if (column[r] != 0.0) {  // NaN is kept
            expandScratch.values[j] = column[r];
            expandScratch.rows[j] = r;
            ++j;
        }
    }
    if (j > m->colCapacity[col])
        vkr_sparse::growColumn(m, col, 2 * j, "IncludeExpandedColumnToSparseMatrix");
    m->colCount[col] = j;
    if (j == 0) return 0;
    memcpy(m->colValues[col], expandScratch.values, sizeof(double) * j);
    memcpy(m->colRows[col], expandScratch.rows, sizeof(int) * j);
    return 0;
}

}  // extern "C"

namespace vkr_sparse {

// On failure the column keeps its old capacity (a grown value array is
// kept: it is only longer than the capacity says).
void growColumn(SparseMatrix *m, int col, int newCapacity, const char *where) {
    double *v = static_cast<double *>(realloc(m->colValues[col], sizeof(double) * newCapacity));
    if (!v) MemoryError(where);
    m->colValues[col] = v;
    int *r = static_cast<int *>(realloc(m->colRows[col], sizeof(int) * newCapacity));
    if (!r) MemoryError(where);
    m->colRows[col] = r;
    m->colCapacity[col] = newCapacity;
}

// pa is the first position whose row is >= a. a must be below b, as the pivot exchanges guarantee.
// When only one of the rows is stored, its entry slides past the entries in between and takes the
// other row number, keeping the order. Example: rows {2, 5, 7}, a = 2, b = 6 gives {5, 6, 7}.
// Returns the new value at row a.
double swapRowsFrom(SparseMatrix *m, int col, int a, int b, int pa) {
    const int count = m->colCount[col];
    if (count == 0) return 0.0;
    int *rows = m->colRows[col];
    double *vals = m->colValues[col];
    const bool aStored = pa < count && rows[pa] == a;
    const int lb = lowerBound(rows, pa, count, b);
    const bool bStored = lb < count && rows[lb] == b;
    const int pb = bStored ? lb : lb - 1;

    if (aStored && bStored) {
        const double t = vals[pa];
        vals[pa] = vals[pb];
        vals[pb] = t;
        return vals[pa];
    }
    if (aStored) {
        const double va = vals[pa];
        memmove(rows + pa, rows + pa + 1, sizeof(int) * (pb - pa));
        memmove(vals + pa, vals + pa + 1, sizeof(double) * (pb - pa));
        rows[pb] = b;
        vals[pb] = va;
        return 0.0;
    }
    if (bStored) {
        const double vb = vals[pb];
        memmove(rows + pa + 1, rows + pa, sizeof(int) * (pb - pa));
        memmove(vals + pa + 1, vals + pa, sizeof(double) * (pb - pa));
        rows[pa] = a;
        vals[pa] = vb;
        return vb;
    }
    return 0.0;
}

}  // namespace vkr_sparse

extern "C" {

// Column col from its first row >= startRow := that part + factor * the
// same part of v, merged in place from the back once the new count is
// known. Exact zeros of the sum stay stored.
int AddSparseColumns(double *vval, int *vrow, int vcount, SparseMatrix *m, int col,
                     double factor, int startRow) {
    const int count = m->colCount[col];
    const int p0 = lowerBound(m->colRows[col], 0, count, startRow);
    const int q0 = lowerBound(vrow, 0, vcount, startRow);
    int added = 0;
    {
        const int *crow = m->colRows[col];
        int p = p0, q = q0;
        while (p < count && q < vcount) {
            const int a = crow[p], b = vrow[q];
            p += a <= b;
            q += b <= a;
            added += b < a;
        }
        added += vcount - q;
    }
    const int newCount = count + added;
    if (newCount > m->colCapacity[col])
        vkr_sparse::growColumn(m, col, newCount + 10, "AddSparseColumns");
    int *crow = m->colRows[col];
    double *cval = m->colValues[col];
    int p = count - 1, q = vcount - 1, w = newCount - 1;
    // Once w meets p, every new row has been placed. The remaining positions line up with the old
    // ones.
    while (w > p) {  // until every new row is in
        if (p >= p0 && crow[p] > vrow[q]) {
            crow[w] = crow[p];
            cval[w] = cval[p];
            --p;
        } else if (p >= p0 && crow[p] == vrow[q]) {
            crow[w] = crow[p];
            cval[w] = cval[p] + factor * vval[q];
            --p;
            --q;
        } else {
            crow[w] = vrow[q];
            cval[w] = factor * vval[q];
            --q;
        }
        --w;
    }
    for (; q >= q0; --p) {  // the rows left are all stored already
        if (crow[p] == vrow[q]) {
            cval[p] += factor * vval[q];
            --q;
        }
    }
    m->colCount[col] = newCount;
    return 0;
}

// Column col from its first row >= startRow := the round-off-aware
// difference of that part and factor * the same part of v, dropping exact
// zeros.
int SubtractSparseColumns(double *vval, int *vrow, int vcount, SparseMatrix *m, int col,
                          double factor, int startRow) {
    const int count = m->colCount[col];
    const int *crow = m->colRows[col];
    const double *cval = m->colValues[col];
    const int p0 = lowerBound(crow, 0, count, startRow);
    const int q0 = lowerBound(vrow, 0, vcount, startRow);
    const int most = (count - p0) + (vcount - q0);
    ColumnScratch &s = subtractScratch;
    ensureScratch(s, most > m->nrows ? most : m->nrows, "SubtractSparseColumns");

    int p = p0, q = q0, k = 0;
    auto put = [&](int row, double value) {
        if (value == 0.0) return;
        s.values[k] = value;
        s.rows[k] = row;
        ++k;
    };
    while (p < count || q < vcount) {
        if (q >= vcount || (p < count && crow[p] < vrow[q])) {
            put(crow[p], cval[p]);
            ++p;
        } else if (p >= count || vrow[q] < crow[p]) {
            // Rows present only in v take 0 minus their scaled value.
            put(vrow[q], DoSubtraction(0.0, factor * vval[q]));
            ++q;
        } else {
            put(crow[p], DoSubtraction(cval[p], factor * vval[q]));
            ++p;
            ++q;
        }
    }

    const int newCount = p0 + k;
    if (newCount > m->colCapacity[col])
        vkr_sparse::growColumn(m, col, newCount + 10, "SubtractSparseColumns");
    if (k > 0) {
        memcpy(m->colValues[col] + p0, s.values, sizeof(double) * k);
        memcpy(m->colRows[col] + p0, s.rows, sizeof(int) * k);
    }
    m->colCount[col] = newCount;
    return 0;
}

// Locates row a's position and lets swapRowsFrom do the exchange.
double SparseSwapRowsInColumn(SparseMatrix *m, int col, int a, int b) {
    return vkr_sparse::swapRowsFrom(m, col, a, b,
                                    lowerBound(m->colRows[col], 0, m->colCount[col], a));
}

// c += a b. b must be sparse because its stored entries are read directly. a and c are reached
// through GetMatValue and SetMatValue, so either form works, and zero sums are not stored in a
// sparse c.
int AddSparseMatrixProduct(SparseMatrix *a, SparseMatrix *b, SparseMatrix *c) {
    for (int i = 0; i < b->ncols; ++i) {
        const int count = b->colCount[i];
        const int *rows = b->colRows[i];
        const double *vals = b->colValues[i];
        for (int j = 0; j < a->nrows; ++j) {
            double s = GetMatValue(c, j, i);
            for (int p = 0; p < count; ++p) s += GetMatValue(a, j, rows[p]) * vals[p];
            SetMatValue(c, j, i, s);
        }
    }
    return 0;
}

// Returns the largest w[i] * sum over j of |m(i, j)| / w[j]. w must cover both the rows and the
// columns. The scratch holds one sum per row.
double MatrixNorm(SparseMatrix *m, double *w) {
    if (normScratch.size < m->nrows) {
        double *s = static_cast<double *>(realloc(normScratch.values, sizeof(double) * m->nrows));
        if (!s) MemoryError("MatrixNorm");
        normScratch.values = s;
        normScratch.size = m->nrows;
    }
    double *s = normScratch.values;
    for (int i = 0; i < m->nrows; ++i) s[i] = 0.0;
    for (int j = 0; j < m->ncols; ++j) {
        const double inv = 1.0 / w[j];
        for (int p = 0; p < m->colCount[j]; ++p)
            s[m->colRows[j][p]] += fabs(m->colValues[j][p]) * inv;
    }
    double norm = 0.0;
    for (int i = 0; i < m->nrows; ++i) {
        const double si = s[i] * w[i];
        if (si > norm) norm = si;
    }
    return norm;
}

// y = m x for a square sparse m. y must hold ncols entries. Returns ncols.
int SparseMatVectMultiply(SparseMatrix *m, double *x, double *y) {
    for (int i = 0; i < m->ncols; ++i) y[i] = 0.0;
    for (int c = 0; c < m->ncols; ++c) {
        const double xc = x[c];
        const int *rows = m->colRows[c];
        const double *vals = m->colValues[c];
        for (int p = 0; p < m->colCount[c]; ++p) y[rows[p]] += xc * vals[p];
    }
    return m->ncols;
}

// dense is n x n in column-major order. Prints one line for each element that differs and always
// returns 0.
int sparse_compare(SparseMatrix *m, double *dense) {
    const int n = m->ncols;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (GetMatValue(m, i, j) != dense[i + static_cast<size_t>(n) * j])
                vkrfprintf(stderr, "diff in the matrix\n");
    return 0;
}

// Returns 1 when every column's rows are strictly ascending, which lowerBound, GetMatValue and the
// merges rely on. Returns 0 otherwise.
int sparse_check(SparseMatrix *m) {
    for (int c = 0; c < m->ncols; ++c)
        for (int p = 1; p < m->colCount[c]; ++p)
            if (m->colRows[c][p] <= m->colRows[c][p - 1]) return 0;
    return 1;
}

}  // extern "C"
