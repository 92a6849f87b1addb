// Equilibration in the manner of LAPACK's DGEEQU and DLAQGE, for the sparse
// and the dense matrix form, and the round-off-aware helpers.

#include "linalg/vkr_equilibrate.h"

#include <math.h>

#include "linalg/vkr_fortran.h"
#include "runtime/vkr_numeric.h"

namespace {

// Global switch read by EquilibrateSparseMatrix, EquilibrateDenseMatrix, VectorScaling and
// is_matrix_equilibration; it stays 0 until SetMatrixEquilibration(1) is called.
int equilibrationOn = 0;

// When b is NaN the comparison is false and a is returned, so a NaN entry never replaces a running
// maximum or minimum held in a.
inline double maxIgnoringNaN(double a, double b) { return b > a ? b : a; }
inline double minIgnoringNaN(double a, double b) { return b < a ? b : a; }

// DGEEQU over the entries that forEach visits as (row, col, value&).
template <class ForEach>
void computeFactors(int m, int n, ForEach forEach, double *r, double *c, double *rowcnd,
                    double *colcnd, double *amax, int *info) {
    *info = 0;
    // An empty matrix reports both condition ratios as 1 and amax as 0, and leaves r and c
    // unwritten.
    if (m <= 0 || n <= 0) {
        *rowcnd = 1.0;
        *colcnd = 1.0;
        *amax = 0.0;
        return;
    }
    // The hidden length 1 follows the Fortran convention for the one-character argument; bignum is
    // its reciprocal and bounds the factors from above.
    const double smlnum = dlamch_("S", 1);
    const double bignum = 1.0 / smlnum;

    for (int i = 0; i < m; ++i) r[i] = 0.0;
    // First pass: r[i] becomes the largest magnitude stored in row i; entries that are not visited
    // count as zero.
    forEach([&](int i, int, double &v) { r[i] = maxIgnoringNaN(r[i], fabs(v)); });
    double rcmin = bignum, rcmax = 0.0;
    for (int i = 0; i < m; ++i) {
        rcmax = maxIgnoringNaN(rcmax, r[i]);
        rcmin = minIgnoringNaN(rcmin, r[i]);
    }
    *amax = rcmax;
    // A zero row sets info to its 1-based index, for example 3 for row 2, and stops with r still
    // holding the raw row maxima and c untouched.
    if (rcmin == 0.0) {
        for (int i = 0; i < m; ++i) {
            if (r[i] == 0.0) {
                *info = i + 1;
                return;
            }
        }
    }
    // Each maximum is clamped to [smlnum, bignum] before inverting, so a row whose largest entry
    // is 4 gets the factor 0.25.
    for (int i = 0; i < m; ++i) r[i] = 1.0 / minIgnoringNaN(maxIgnoringNaN(r[i], smlnum), bignum);
    *rowcnd = maxIgnoringNaN(rcmin, smlnum) / minIgnoringNaN(rcmax, bignum);

    for (int j = 0; j < n; ++j) c[j] = 0.0;
    // Second pass works on the row-scaled magnitudes, so c[j] is the column maximum after the row
    // factors are applied.
    forEach([&](int i, int j, double &v) { c[j] = maxIgnoringNaN(c[j], fabs(v) * r[i]); });
    rcmin = bignum;
    rcmax = 0.0;
    for (int j = 0; j < n; ++j) {
        rcmin = minIgnoringNaN(rcmin, c[j]);
        rcmax = maxIgnoringNaN(rcmax, c[j]);
    }
    // A zero column sets info past the rows: with m = 3, column 0 gives info 4, and r already
    // holds its reciprocals.
    if (rcmin == 0.0) {
        for (int j = 0; j < n; ++j) {
            if (c[j] == 0.0) {
                *info = m + j + 1;
                return;
            }
        }
    }
    for (int j = 0; j < n; ++j) c[j] = 1.0 / minIgnoringNaN(maxIgnoringNaN(c[j], smlnum), bignum);
    *colcnd = maxIgnoringNaN(rcmin, smlnum) / minIgnoringNaN(rcmax, bignum);
}

// DLAQGE over the entries that forEach visits.
template <class ForEach>
void applyFactors(int m, int n, ForEach forEach, const double *r, const double *c,
                  double rowcnd, double colcnd, double amax, char *equed) {
    if (m <= 0 || n <= 0) {
        *equed = 'N';
        return;
    }
    const double thresh = 0.1;
    // LAPACK reads only the first letter, so the full words with their lengths select the safe
    // minimum and the precision; small is their quotient.
    const double small = dlamch_("Safe minimum", 12) / dlamch_("Precision", 9);
    const double large = 1.0 / small;
    // A ratio of at least 0.1 means the largest and smallest factors lie within a factor of 10, so
    // that direction is left unscaled; for example, rowcnd 0.05 with colcnd 0.5 scales rows only.
    if (rowcnd >= thresh && amax >= small && amax <= large) {
        if (colcnd >= thresh) {
            *equed = 'N';
        } else {
            forEach([&](int, int j, double &v) { v = c[j] * v; });
            *equed = 'C';
        }
    } else if (colcnd >= thresh) {
        forEach([&](int i, int, double &v) { v = r[i] * v; });
        *equed = 'R';
    } else {
        // Both directions: every entry becomes r[i] * a[i][j] * c[j].
        forEach([&](int i, int j, double &v) { v = c[j] * r[i] * v; });
        *equed = 'B';
    }
}

// Every stored entry, column by column. The equilibration serves square
// matrices; walking ncols columns keeps a non-square one inside its arrays.
struct SparseEntries {
    // The matrix's compressed columns: colCount[j] entries with row indices in colRows[j] and
    // values in colValues[j].
    SparseMatrix *m;
    template <class F>
    void operator()(F f) const {
        for (int j = 0; j < m->ncols; ++j) {
            const int *rows = m->colRows[j];
            double *vals = m->colValues[j];
            // Values are passed by reference, so applyFactors scales the stored entries in place.
            for (int p = 0; p < m->colCount[j]; ++p) f(rows[p], j, vals[p]);
        }
    }
};

// Column-major m by n array with leading dimension m; the size_t cast keeps the offset from
// overflowing int on large arrays.
struct DenseEntries {
    int m, n;
    double *a;
    template <class F>
    void operator()(F f) const {
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < m; ++i) f(i, j, a[i + static_cast<size_t>(j) * m]);
    }
};

// Scales the matrix in place by its own factors and records which way; a
// matrix with a zero row or column stays as it is.
template <class Entries>
void equilibrate(SparseMatrix *m, Entries entries) {
    double rowcnd, colcnd, amax;
    int info;
    // The factors are written straight into the matrix's own rowScale and colScale arrays.
    computeFactors(m->nrows, m->ncols, entries, m->rowScale, m->colScale, &rowcnd, &colcnd,
                   &amax, &info);
    // On failure the rowsScaled and colsScaled flags keep their previous values, while rowScale
    // and colScale may already have been partly overwritten.
    if (info != 0) return;
    char equed;
    applyFactors(m->nrows, m->ncols, entries, m->rowScale, m->colScale, rowcnd, colcnd, amax,
                 &equed);
    // The option letter is read the LAPACK way, case-insensitively.
    m->rowsScaled = lsame_(&equed, "R", 1, 1) || lsame_(&equed, "B", 1, 1) ? 1 : 0;
    m->colsScaled = lsame_(&equed, "C", 1, 1) || lsame_(&equed, "B", 1, 1) ? 1 : 0;
}

}  // namespace

extern "C" {

// Only 0 and 1 change the switch; any other value is ignored, and the result is always 0.
int SetMatrixEquilibration(int on) {
    if (on == 0 || on == 1) equilibrationOn = on;
    return 0;
}

int is_matrix_equilibration(void) { return equilibrationOn; }

// The LAPACK-style entry points always return 0; the status is reported through *info.
int sparse_dgeequ(SparseMatrix *m, double *r, double *c, double *rowcnd, double *colcnd,
                  double *amax, int *info) {
    computeFactors(m->nrows, m->ncols, SparseEntries{m}, r, c, rowcnd, colcnd, amax, info);
    return 0;
}

int sparse_dlaqge(SparseMatrix *m, double *r, double *c, double rowcnd, double colcnd,
                  double amax, char *equed) {
    applyFactors(m->nrows, m->ncols, SparseEntries{m}, r, c, rowcnd, colcnd, amax, equed);
    return 0;
}

int vkr_dgeequ(int m, int n, double *a, double *r, double *c, double *rowcnd, double *colcnd,
               double *amax, int *info) {
    computeFactors(m, n, DenseEntries{m, n, a}, r, c, rowcnd, colcnd, amax, info);
    return 0;
}

int vkr_dlaqge(int m, int n, double *a, double *r, double *c, double rowcnd, double colcnd,
               double amax, char *equed) {
    applyFactors(m, n, DenseEntries{m, n, a}, r, c, rowcnd, colcnd, amax, equed);
    return 0;
}

int EquilibrateSparseMatrix(SparseMatrix *m) {
    // When the switch is off, neither the factors nor the flags are touched.
    if (equilibrationOn) equilibrate(m, SparseEntries{m});
    return 0;
}

int EquilibrateDenseMatrix(SparseMatrix *m) {
    // The matrix's dense array is treated as column-major with nrows rows.
    if (equilibrationOn) equilibrate(m, DenseEntries{m->nrows, m->ncols, m->dense});
    return 0;
}

// Elementwise product, for example v = [2, 3] with s = [0.5, 2] gives [1, 6]; nothing is changed
// while equilibration is off.
int VectorScaling(int n, double *v, double *s) {
    if (!equilibrationOn) return 0;
    for (int i = 0; i < n; ++i) v[i] = v[i] * s[i];
    return 0;
}

// Returns 1 when (x - y) / n is too small to change x once added: x = 1, y = 1 + 1e-15 and n = 100
// add 1e-17, which rounds away.
int veryclose(double x, double y, int n) {
    return x + (x - y) / n == x ? 1 : 0;
}

// Only entries whose mask is nonzero are compared, after rounding both to float; with no such
// entries the result is 1.
int floatsame(double *a, double *b, int *mask, int n) {
    for (int i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        if (static_cast<float>(a[i]) != static_cast<float>(b[i])) return 0;
    }
    return 1;
}

int sametotol(double *a, double *b, int *mask, int n) {
    for (int i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        // Relative tolerance 1e-6 plus absolute 1e-12; the negated <= also fails a NaN difference.
        // Example: a = 1, b = 1.0000005 differ by 5e-7 and pass.
        if (!(fabs(a[i] - b[i]) <= fabs(a[i]) * 1e-6 + 1e-12)) return 0;
    }
    return 1;
}

double GetRoundoffs(double a, double b) {
    // The larger magnitude sets the scale of the round-off bound.
    const double m = maxIgnoringNaN(fabs(a), fabs(b));
    // nextnum never leaves an infinite argument; the gap there is unbounded.
    if (isinf(m) || isnan(a) || isnan(b)) return isinf(m) ? INFINITY : NAN;
    // The bound is 100 times the gap between m and nextnum(m, INFINITY).
    return 100.0 * (nextnum(m, INFINITY) - m);
}

double DoSubtraction(double a, double b) {
    const double d = a - b;
    // A difference below the round-off bound of its operands is reported as exact zero; otherwise
    // the plain difference is returned.
    if (d == 0.0 || GetRoundoffs(a, b) > fabs(d)) return 0.0;
    return d;
}

}  // extern "C"
