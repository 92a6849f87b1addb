// Sparse LU in LINPACK's column order (DGEFA), its solve (DGESL, job 0), the
// condition estimate (DGECO) and the numerical rank, all on the column lists.

#include <math.h>

#include <utility>

#include "linalg/vkr_fortran.h"
#include "linalg/vkr_sparse.h"

namespace {

const int kOne = 1;

inline int lowerBound(const int *rows, int count, int row) {
    int p = 0;
    while (p < count && rows[p] < row) ++p;
    return p;
}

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
        SparseSwapRowsInColumn(m, k, k, p);
}

// Scales the multipliers of column k (behind position d) and applies step k
// to the later columns. exchangeRow is the row swapped with k, or k.
void eliminate(SparseMatrix *m, int k, int d, int exchangeRow) {
    const int n = m->ncols;
    const int count = m->colCount[k];
    double *vals = m->colValues[k];
    int *rows = m->colRows[k];
    const int behind = count - d - 1;
    if (behind > 0) {
        const double t = -1.0 / vals[d];
        dscal_(&behind, &t, vals + d + 1, &kOne);
    }
    for (int j = k + 1; j < n; ++j) {
        const double t = exchangeRow == k ? GetMatValue(m, k, j)
                                          : SparseSwapRowsInColumn(m, j, k, exchangeRow);
        if (t != 0.0) AddSparseColumns(vals, rows, count, m, j, t, k + 1);
    }
}

inline double scaleToUnitNorm(int n, double *z) {
    const double s = 1.0 / dasum_(&n, z, &kOne);
    dscal_(&n, &s, z, &kOne);
    return s;
}

}  // namespace

extern "C" {

int SparseLU(SparseMatrix *m, int *info) {
    const int n = m->ncols;
    *info = 0;
    for (int k = 0; k < n - 1; ++k) {
        const int count = m->colCount[k];
        if (count == 0) {
            *info = k + 1;
            return 0;
        }
        const int d = lowerBound(m->colRows[k], count, k);
        if (d == count) {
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
    // diagonal positions): the matrix counts as singular.
    if (anorm == 0.0 || *info != 0) {
        *rcond = 0.0;
        return 0;
    }
    auto ukk = [m](int k) { return m->colValues[k][m->diagPos[k]]; };

    // trans(U) w = e, e's signs chosen to make w grow.
    double ek = 1.0;
    for (int j = 0; j < n; ++j) z[j] = 0.0;
    for (int k = 0; k < n; ++k) {
        const double akk = ukk(k);
        if (z[k] != 0.0) ek = -z[k] >= 0.0 ? fabs(ek) : -fabs(ek);
        if (!(fabs(ek - z[k]) <= fabs(akk))) {
            const double s = fabs(akk) / fabs(ek - z[k]);
            dscal_(&n, &s, z, &kOne);
            ek = s * ek;
        }
        double wk = ek - z[k];
        double wkm = -ek - z[k];
        double s = fabs(wk);
        double sm = fabs(wkm);
        if (akk != 0.0) {
            wk /= akk;
            wkm /= akk;
        } else {
            wk = 1.0;
            wkm = 1.0;
        }
        if (k + 1 < n) {
            for (int j = k + 1; j < n; ++j) {
                const double akj = GetMatValue(m, k, j);
                sm += fabs(z[j] + wkm * akj);
                z[j] += wk * akj;
                s += fabs(z[j]);
            }
            if (s < sm) {
                const double t = wkm - wk;
                wk = wkm;
                for (int j = k + 1; j < n; ++j) z[j] += t * GetMatValue(m, k, j);
            }
        }
        z[k] = wk;
    }
    scaleToUnitNorm(n, z);

    // trans(L) y = w.
    for (int k = n - 1; k >= 0; --k) {
        if (k < n - 1) {
            const int *rows = m->colRows[k];
            const double *vals = m->colValues[k];
            double dot = 0.0;
            for (int q = m->diagPos[k] + 1; q < m->colCount[k]; ++q) dot += vals[q] * z[rows[q]];
            z[k] += dot;
        }
        if (!(fabs(z[k]) <= 1.0)) {
            const double s = 1.0 / fabs(z[k]);
            dscal_(&n, &s, z, &kOne);
        }
        const int l = m->pivots[k];
        std::swap(z[l], z[k]);
    }
    scaleToUnitNorm(n, z);
    double ynorm = 1.0;

    // L v = y.
    for (int k = 0; k < n; ++k) {
        const int l = m->pivots[k];
        const double t = z[l];
        z[l] = z[k];
        z[k] = t;
        if (k < n - 1) {
            const int *rows = m->colRows[k];
            const double *vals = m->colValues[k];
            for (int q = m->diagPos[k] + 1; q < m->colCount[k]; ++q) z[rows[q]] += t * vals[q];
        }
        if (!(fabs(z[k]) <= 1.0)) {
            const double s = 1.0 / fabs(z[k]);
            dscal_(&n, &s, z, &kOne);
            ynorm *= s;
        }
    }
    ynorm *= scaleToUnitNorm(n, z);

    // U z = v.
    for (int k = n - 1; k >= 0; --k) {
        const double akk = ukk(k);
        if (!(fabs(z[k]) <= fabs(akk))) {
            const double s = fabs(akk) / fabs(z[k]);
            dscal_(&n, &s, z, &kOne);
            ynorm *= s;
        }
        if (akk != 0.0)
            z[k] /= akk;
        else
            z[k] = 1.0;
        const double t = -z[k];
        const int *rows = m->colRows[k];
        const double *vals = m->colValues[k];
        for (int q = 0; q < m->diagPos[k]; ++q) z[rows[q]] += t * vals[q];
    }
    ynorm *= scaleToUnitNorm(n, z);

    *rcond = ynorm / anorm;
    return 0;
}

int SparseGetRank(SparseMatrix *m) {
    const int n = m->ncols;
    for (int i = 0; i < n; ++i) m->pivots[i] = i;
    for (int i = 0; i < n - 1; ++i) {
        int count = m->colCount[i];
        int d = lowerBound(m->colRows[i], count, i);
        bool candidate = false;
        for (int q = d; q < count; ++q)
            if (m->colValues[i][q] != 0.0) candidate = true;

        int exchangeRow = i;
        if (!candidate) {
            // No pivot in this column: the largest entry of the remaining
            // block, brought to (i, i) by a row and a column exchange.
            double mag = 0.0;
            int r = -1, e = -1;
            for (int j = i; j < n; ++j) {
                const int *rows = m->colRows[j];
                const double *vals = m->colValues[j];
                for (int q = lowerBound(rows, m->colCount[j], i); q < m->colCount[j]; ++q) {
                    if (fabs(vals[q]) > mag) {
                        mag = fabs(vals[q]);
                        r = rows[q];
                        e = j;
                    }
                }
            }
            if (mag == 0.0) return i;
            if (r != i)
                for (int j = i; j < n; ++j) SparseSwapRowsInColumn(m, j, i, r);
            if (e != i) {
                std::swap(m->colCount[i], m->colCount[e]);
                std::swap(m->colCapacity[i], m->colCapacity[e]);
                std::swap(m->colValues[i], m->colValues[e]);
                std::swap(m->colRows[i], m->colRows[e]);
                std::swap(m->pivots[i], m->pivots[e]);
            }
            count = m->colCount[i];
            d = lowerBound(m->colRows[i], count, i);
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
