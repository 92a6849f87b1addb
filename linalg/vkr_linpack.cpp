// LINPACK's DGEFA, DGESL, DGECO, DGBFA and DGBSL on 0-based arrays with
// LINPACK's 1-based pivots and info, and the dense one-call solver.

#include "linalg/vkr_linpack.h"

#include <math.h>
#include <stdlib.h>

#include "linalg/vkr_condest.h"
#include "linalg/vkr_fortran.h"
#include "runtime/vkr_messages.h"

namespace {

// Unit stride passed by address, since these routines take every argument by pointer.
const int kOne = 1;

// The pivots of the one-call solver, kept while the library is loaded:
// generated code may solve in every evaluation, which must not allocate each
// time.
int *solvePivots = nullptr;
// Capacity of solvePivots in ints. It only grows, so a solve no larger than any earlier one reuses
// the buffer without reallocating.
int solvePivotsSize = 0;
// The one static instance below frees the pivot buffer at unload. Copying is deleted so that no
// second destructor frees the same pointer.
struct FreedAtUnload {
    FreedAtUnload() = default;
    FreedAtUnload(const FreedAtUnload &) = delete;
    FreedAtUnload &operator=(const FreedAtUnload &) = delete;
    ~FreedAtUnload() { free(solvePivots); }
} freePivots;

}  // namespace

extern "C" {

// LU factorisation of the column-major n by n matrix with partial pivoting, in place. Afterwards U
// lies on and above the diagonal and the negated multipliers lie below it. ipvt[k] is the 1-based
// row swapped with row k. info is 0, or the 1-based column of the last zero pivot found, since
// elimination carries on past zero pivots.
int dgefa(double *a, int *n_, int *ipvt, int *info) {
    const int n = *n_;
    auto A = [a, n](int i, int j) -> double & { return a[i + static_cast<size_t>(j) * n]; };
    *info = 0;
    for (int k = 0; k < n - 1; ++k) {
        const int len = n - k;
        // idamax_ returns a 1-based offset within the segment that starts at row k, so adding k -
        // 1 gives the 0-based row. Example: at k = 2 with the largest value first in the segment,
        // l = 2 and no swap happens.
        const int l = idamax_(&len, &A(k, k), &kOne) + k - 1;
        ipvt[k] = l + 1;
        if (A(l, k) == 0.0) {
            // Zero pivot: this column is already triangular.
            *info = k + 1;
            continue;
        }
        if (l != k) {
            const double t = A(l, k);
            A(l, k) = A(k, k);
            A(k, k) = t;
        }
        // Scaling by -1/pivot stores the multipliers negated, which lets dgesl and the daxpy below
        // add rather than subtract.
        const double t = -1.0 / A(k, k);
        const int below = n - k - 1;
        dscal_(&below, &t, &A(k + 1, k), &kOne);
        for (int j = k + 1; j < n; ++j) {
            // Read before the swap from row l: this is the value that ends up in row k, and the
            // one to eliminate with.
            const double tj = A(l, j);
            if (l != k) {
                A(l, j) = A(k, j);
                A(k, j) = tj;
            }
            if (tj != 0.0) daxpy_(&below, &tj, &A(k + 1, k), &kOne, &A(k + 1, j), &kOne);
        }
    }
    ipvt[n - 1] = n;
    if (A(n - 1, n - 1) == 0.0) *info = n;
    return 0;
}

// Solves A x = b in place in b, using the factors and pivots from dgefa. The forward pass replays
// the swaps and multipliers in factorisation order. The backward pass divides by the diagonal of
// U, so it needs dgefa to have returned info 0.
int dgesl(double *a, int *n_, int *ipvt, double *b) {
    const int n = *n_;
    auto A = [a, n](int i, int j) -> double & { return a[i + static_cast<size_t>(j) * n]; };
    for (int k = 0; k < n - 1; ++k) {
        const int l = ipvt[k] - 1;
        const double t = b[l];
        if (l != k) {
            b[l] = b[k];
            b[k] = t;
        }
        const int below = n - k - 1;
        daxpy_(&below, &t, &A(k + 1, k), &kOne, &b[k + 1], &kOne);
    }
    for (int k = n - 1; k >= 0; --k) {
        b[k] = b[k] / A(k, k);
        const double t = -b[k];
        // The count k covers rows 0 to k-1, the part of column k of U above the diagonal.
        daxpy_(&k, &t, &A(0, k), &kOne, b, &kOne);
    }
    return 0;
}

// Unlike dgefa, n is passed by value. The 1-norm, the largest column sum, is taken before dgefa
// overwrites a. rcond is ynorm / anorm. info becomes 1 when rcond is negligible next to 1.0.
int dgeco(double *a, int n, int *ipvt, double *rcond, double *z, int *info) {
    auto A = [a, n](int i, int j) -> double & { return a[i + static_cast<size_t>(j) * n]; };
    double anorm = 0.0;
    for (int j = 0; j < n; ++j) {
        const double s = dasum_(&n, &A(0, j), &kOne);
        if (s > anorm) anorm = s;
    }
    dgefa(a, &n, ipvt, info);
    // A zero matrix always has a zero pivot, so anorm is nonzero past here.
    if (*info != 0) {
        *rcond = 0.0;
        return 0;
    }

    // Gives the estimator dgefa's layout: the diagonal and upper part of U, the negated
    // multipliers below the diagonal, and the pivots turned 0-based.
    struct DenseFactors {
        double *a;
        int n;
        const int *ipvt;
        double diag(int k) const { return a[k + static_cast<size_t>(k) * n]; }
        double upper(int k, int j) const { return a[k + static_cast<size_t>(j) * n]; }
        double lowerDot(int k, const double *z) const {
            const int below = n - k - 1;
            return ddot_(&below, &a[k + 1 + static_cast<size_t>(k) * n], &kOne, &z[k + 1], &kOne);
        }
        void lowerAxpy(int k, double t, double *z) const {
            const int below = n - k - 1;
            daxpy_(&below, &t, &a[k + 1 + static_cast<size_t>(k) * n], &kOne, &z[k + 1], &kOne);
        }
        void upperAxpy(int k, double t, double *z) const {
            daxpy_(&k, &t, &a[static_cast<size_t>(k) * n], &kOne, z, &kOne);
        }
        int pivot(int k) const { return ipvt[k] - 1; }
    };
    const double ynorm = vkr_linalg::estimateInverseNorm(n, z, DenseFactors{a, n, ipvt});
    *rcond = ynorm / anorm;
    if (1.0 + *rcond == 1.0) *info = 1;
    return 0;
}

// Solves a x = b in one call. a is overwritten by its factors and b is left unchanged. The result
// is 1, or 0 with x zeroed after any zero pivot. At least one pivot slot is kept, so n = 0 still
// has a buffer.
int matsol_(int *n, double *a, double *b, double *x) {
    const int needed = *n > 0 ? *n : 1;
    if (solvePivotsSize < needed) {
        int *p = static_cast<int *>(realloc(solvePivots, sizeof(int) * needed));
        if (!p) MemoryError("matsol");
        solvePivots = p;
        solvePivotsSize = needed;
    }
    int info;
    dgefa(a, n, solvePivots, &info);
    if (info != 0) {
        for (int i = 0; i < *n; ++i) x[i] = 0.0;
        return 0;
    }
    // dgesl solves in place, so it works on x, which holds a copy of b.
    for (int i = 0; i < *n; ++i) x[i] = b[i];
    dgesl(a, n, solvePivots, x);
    return 1;
}

// Band routines in the reference argument convention. ABD(i, j) is 1-based
// as in LINPACK; ipvt holds 1-based rows.
int dgbfa_(double *abd, int *lda_, int *n_, int *ml_, int *mu_, int *ipvt, int *info) {
    // The band is stored with the diagonal in row m = ml + mu + 1. Rows 1 to ml hold fill-in, and
    // multipliers reach row m + ml.
    const int lda = *lda_, n = *n_, ml = *ml_, mu = *mu_;
    auto ABD = [abd, lda](int i, int j) -> double & {
        return abd[(i - 1) + static_cast<size_t>(j - 1) * lda];
    };
    const int m = ml + mu + 1;
    *info = 0;

    // Zero the initial fill-in columns.
    const int j0 = mu + 2;
    // The first columns' fill-in slots are cleared up front. Example: ml = 2, mu = 1 gives m = 4,
    // and for n ≥ 4 only row 2 of column 3 is cleared.
    const int j1 = (n < m ? n : m) - 1;
    for (int jz = j0; jz <= j1; ++jz)
        for (int i = m + 1 - jz; i <= ml; ++i) ABD(i, jz) = 0.0;
    int jz = j1;
    int ju = 0;

    for (int k = 1; k <= n - 1; ++k) {
        // Zero the next fill-in column.
        ++jz;
        if (jz <= n)
            for (int i = 1; i <= ml; ++i) ABD(i, jz) = 0.0;

        const int lm = ml < n - k ? ml : n - k;
        const int len = lm + 1;
        int l = idamax_(&len, &ABD(m, k), &kOne) + m - 1;
        // Turns the pivot's storage row into its matrix row. Example: m = 4, k = 1 and a pivot in
        // storage row 5 give ipvt 2.
        ipvt[k - 1] = l + k - m;
        if (ABD(l, k) == 0.0) {
            *info = k;
            continue;
        }
        if (l != m) {
            const double t = ABD(l, k);
            ABD(l, k) = ABD(m, k);
            ABD(m, k) = t;
        }
        const double t = -1.0 / ABD(m, k);
        dscal_(&lm, &t, &ABD(m + 1, k), &kOne);

        // ju is the last column the pivot row reaches. It never decreases and is capped at n.
        const int reach = mu + ipvt[k - 1];
        ju = ju > reach ? ju : reach;
        if (ju > n) ju = n;
        int mm = m;
        for (int j = k + 1; j <= ju; ++j) {
            // One column to the right, the same matrix rows sit one storage row higher.
            --l;
            --mm;
            const double tj = ABD(l, j);
            if (l != mm) {
                ABD(l, j) = ABD(mm, j);
                ABD(mm, j) = tj;
            }
            daxpy_(&lm, &tj, &ABD(m + 1, k), &kOne, &ABD(mm + 1, j), &kOne);
        }
    }
    ipvt[n - 1] = n;
    if (ABD(m, n) == 0.0) *info = n;
    return 0;
}

// job 0 solves A x = b. Any other job solves trans(A) x = b. Either way the result overwrites b.
int dgbsl_(double *abd, int *lda_, int *n_, int *ml_, int *mu_, int *ipvt, double *b, int *job) {
    const int lda = *lda_, n = *n_, ml = *ml_, mu = *mu_;
    auto ABD = [abd, lda](int i, int j) -> double & {
        return abd[(i - 1) + static_cast<size_t>(j - 1) * lda];
    };
    auto B = [b](int i) -> double & { return b[i - 1]; };
    const int m = mu + ml + 1;

    if (*job == 0) {
        // L y = b.
        if (ml != 0) {
            for (int k = 1; k <= n - 1; ++k) {
                const int lm = ml < n - k ? ml : n - k;
                const int l = ipvt[k - 1];
                const double t = B(l);
                if (l != k) {
                    B(l) = B(k);
                    B(k) = t;
                }
                daxpy_(&lm, &t, &ABD(m + 1, k), &kOne, &B(k + 1), &kOne);
            }
        }
        // U x = y.
        for (int k = n; k >= 1; --k) {
            B(k) = B(k) / ABD(m, k);
            // lm is the number of band entries above the diagonal in column k. la is their first
            // storage row and lb their first matrix row.
            const int lm = (k < m ? k : m) - 1;
            const int la = m - lm;
            const int lb = k - lm;
            const double t = -B(k);
            daxpy_(&lm, &t, &ABD(la, k), &kOne, &B(lb), &kOne);
        }
        return 0;
    }

    // trans(U) y = b.
    for (int k = 1; k <= n; ++k) {
        const int lm = (k < m ? k : m) - 1;
        const int la = m - lm;
        const int lb = k - lm;
        const double t = ddot_(&lm, &ABD(la, k), &kOne, &B(lb), &kOne);
        B(k) = (B(k) - t) / ABD(m, k);
    }
    // trans(L) x = y.
    if (ml != 0) {
        for (int k = n - 1; k >= 1; --k) {
            const int lm = ml < n - k ? ml : n - k;
            B(k) = B(k) + ddot_(&lm, &ABD(m + 1, k), &kOne, &B(k + 1), &kOne);
            const int l = ipvt[k - 1];
            if (l != k) {
                const double t = B(l);
                B(l) = B(k);
                B(k) = t;
            }
        }
    }
    return 0;
}

// Same routine, reachable under the name without the underscore.
int dgbfa(double *abd, int *lda, int *n, int *ml, int *mu, int *ipvt, int *info) {
    return dgbfa_(abd, lda, n, ml, mu, ipvt, info);
}

int dgbsl(double *abd, int *lda, int *n, int *ml, int *mu, int *ipvt, double *b, int *job) {
    return dgbsl_(abd, lda, n, ml, mu, ipvt, b, job);
}

}  // extern "C"
