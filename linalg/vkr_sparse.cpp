// Matrix record, element access and the column operations of the sparse LU.

#include "linalg/vkr_sparse.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "linalg/vkr_equilibrate.h"
#include "runtime/vkr_messages.h"

namespace {

// Work arrays kept for the life of the process, one per operation, so that
// refilling a matrix of the same size allocates nothing.
struct ColumnScratch {
    double *values = nullptr;
    int *rows = nullptr;
    int size = 0;
};

ColumnScratch addScratch;
ColumnScratch subtractScratch;
ColumnScratch expandScratch;
double *normScratch = nullptr;
int normScratchSize = 0;
int compareCalls = 0;

void ensureScratch(ColumnScratch &s, int needed, const char *where) {
    if (needed <= s.size) return;
    double *v = static_cast<double *>(realloc(s.values, sizeof(double) * needed));
    if (v) s.values = v;
    int *r = v ? static_cast<int *>(realloc(s.rows, sizeof(int) * needed)) : nullptr;
    if (r) s.rows = r;
    if (!v || !r) {
        free(s.values);
        free(s.rows);
        s = ColumnScratch{};
        MemoryError(where);
    }
    s.size = needed;
}

// Both arrays of a column to at least newCapacity entries. On failure the
// column keeps its old capacity (a grown value array is kept: it is only
// longer than the capacity says).
void growColumn(SparseMatrix *m, int col, int newCapacity, const char *where) {
    double *v = static_cast<double *>(realloc(m->colValues[col], sizeof(double) * newCapacity));
    if (!v) MemoryError(where);
    m->colValues[col] = v;
    int *r = static_cast<int *>(realloc(m->colRows[col], sizeof(int) * newCapacity));
    if (!r) MemoryError(where);
    m->colRows[col] = r;
    m->colCapacity[col] = newCapacity;
}

// First position in rows[from..count) whose row is >= row.
inline int lowerBound(const int *rows, int from, int count, int row) {
    int p = from;
    while (p < count && rows[p] < row) ++p;
    return p;
}

int useSparse = -1;

}  // namespace

extern "C" {

int setusesparse_(int *flag) {
    if (*flag == 0 || *flag == 1) useSparse = *flag;
    return *flag;
}

int getusesparse_(void) {
    if (useSparse == -1) useSparse = GetNumStates() > 50 ? 1 : 0;
    return useSparse;
}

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

int ResetSparseMatrix(SparseMatrix *m) {
    if (m->sparse == 1)
        memset(m->colCount, 0, sizeof(int) * m->ncols);
    else
        memset(m->dense, 0, sizeof(double) * static_cast<size_t>(m->nrows) * m->ncols);
    return 0;
}

double GetMatValue(SparseMatrix *m, int row, int col) {
    if (m->sparse != 1) return m->dense[row + static_cast<size_t>(col) * m->nrows];
    const int *rows = m->colRows[col];
    const int count = m->colCount[col];
    for (int p = 0; p < count && rows[p] <= row; ++p)
        if (rows[p] == row) return m->colValues[col][p];
    return 0.0;
}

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
    if (count + 1 > m->colCapacity[col]) growColumn(m, col, count + 1, "SetMatValue");
    int *rows = m->colRows[col];
    double *vals = m->colValues[col];
    memmove(rows + p + 1, rows + p, sizeof(int) * (count - p));
    memmove(vals + p + 1, vals + p, sizeof(double) * (count - p));
    rows[p] = row;
    vals[p] = value;
    m->colCount[col] = count + 1;
    return 0;
}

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

int IncludeExpandedColumnToSparseMatrix(SparseMatrix *m, double *column, int col) {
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
        growColumn(m, col, 2 * j, "IncludeExpandedColumnToSparseMatrix");
    m->colCount[col] = j;
    if (j == 0) return 0;
    memcpy(m->colValues[col], expandScratch.values, sizeof(double) * j);
    memcpy(m->colRows[col], expandScratch.rows, sizeof(int) * j);
    return 0;
}

}  // extern "C"

namespace {

// Replaces the part of column col at rows >= startRow by the merge of that
// part with factor * v (v's rows >= startRow). subtract selects the
// round-off-aware difference, which also drops exact zeros.
void mergeIntoColumn(const double *vval, const int *vrow, int vcount, SparseMatrix *m, int col,
                     double factor, int startRow, bool subtract, ColumnScratch &s,
                     const char *where) {
    const int count = m->colCount[col];
    const int *crow = m->colRows[col];
    const double *cval = m->colValues[col];
    const int p0 = lowerBound(crow, 0, count, startRow);
    const int q0 = lowerBound(vrow, 0, vcount, startRow);
    const int most = (count - p0) + (vcount - q0);
    ensureScratch(s, most > m->nrows ? most : m->nrows, where);

    int p = p0, q = q0, k = 0;
    while (p < count || q < vcount) {
        int row;
        double value;
        if (q >= vcount || (p < count && crow[p] < vrow[q])) {
            row = crow[p];
            value = cval[p++];
        } else if (p >= count || vrow[q] < crow[p]) {
            row = vrow[q];
            value = subtract ? DoSubtraction(0.0, factor * vval[q]) : factor * vval[q];
            ++q;
        } else {
            row = crow[p];
            value = subtract ? DoSubtraction(cval[p], factor * vval[q]) : cval[p] + factor * vval[q];
            ++p;
            ++q;
        }
        if (subtract && value == 0.0) continue;
        s.values[k] = value;
        s.rows[k] = row;
        ++k;
    }

    const int newCount = p0 + k;
    if (newCount > m->colCapacity[col]) growColumn(m, col, newCount + 10, where);
    if (k > 0) {
        memcpy(m->colValues[col] + p0, s.values, sizeof(double) * k);
        memcpy(m->colRows[col] + p0, s.rows, sizeof(int) * k);
    }
    m->colCount[col] = newCount;
}

}  // namespace

extern "C" {

int AddSparseColumns(double *vval, int *vrow, int vcount, SparseMatrix *m, int col,
                     double factor, int startRow) {
    mergeIntoColumn(vval, vrow, vcount, m, col, factor, startRow, false, addScratch,
                    "AddSparseColumns");
    return 0;
}

int SubtractSparseColumns(double *vval, int *vrow, int vcount, SparseMatrix *m, int col,
                          double factor, int startRow) {
    mergeIntoColumn(vval, vrow, vcount, m, col, factor, startRow, true, subtractScratch,
                    "SubtractSparseColumns");
    return 0;
}

double SparseSwapRowsInColumn(SparseMatrix *m, int col, int a, int b) {
    const int count = m->colCount[col];
    if (count == 0) return 0.0;
    int *rows = m->colRows[col];
    double *vals = m->colValues[col];
    const int pa = lowerBound(rows, 0, count, a);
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

double MatrixNorm(SparseMatrix *m, double *w) {
    if (normScratchSize < m->nrows) {
        double *s = static_cast<double *>(realloc(normScratch, sizeof(double) * m->nrows));
        if (!s) MemoryError("MatrixNorm");
        normScratch = s;
        normScratchSize = m->nrows;
    }
    double *s = normScratch;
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

int sparse_compare(SparseMatrix *m, double *dense) {
    ++compareCalls;
    const int n = m->ncols;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i)
            if (GetMatValue(m, i, j) != dense[i + static_cast<size_t>(n) * j])
                vkrfprintf(stderr, "diff in the matrix\n");
    return 0;
}

int sparse_check(SparseMatrix *m) {
    for (int c = 0; c < m->ncols; ++c)
        for (int p = 1; p < m->colCount[c]; ++p)
            if (m->colRows[c][p] <= m->colRows[c][p - 1]) return 0;
    return 1;
}

}  // extern "C"
