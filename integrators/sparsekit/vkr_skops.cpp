// Sparse kit: sums of compressed-row matrices, diagonal scalings, the
// matrix-vector product and row norms.
#include <cmath>

#include "integrators/sparsekit/vkr_sparsekit.h"

extern "C" {

int aplb_(int *nrow, int *ncol, int *job, double *a, int *ja, int *ia, double *b, int *jb, int *ib,
          double *c, int *jc, int *ic, int *nzmax, int *iw, int *ierr)
{
    --a, --ja, --ia, --b, --jb, --ib, --c, --jc, --ic, --iw;
    // job == 0 builds only the pattern of the sum and leaves c unwritten.
    const bool values = *job != 0;
    *ierr = 0;
    int len = 0;
    ic[1] = 1;
    // iw[col] holds the position of column col in the row being built, 0 when absent; it is reset
    // per row from that row's own columns.
    for (int j = 1; j <= *ncol; ++j) iw[j] = 0;
    for (int ii = 1; ii <= *nrow; ++ii) {
        for (int ka = ia[ii]; ka < ia[ii + 1]; ++ka) {
            ++len;
            const int jcol = ja[ka];
            // On overflow ierr holds the row being built and the output stays partial.
            if (len > *nzmax) {
                *ierr = ii;
                return 0;
            }
            jc[len] = jcol;
            if (values) c[len] = a[ka];
            iw[jcol] = len;
        }
        // B's new columns follow A's entries, so output rows are not sorted; shared columns are
        // summed at A's position.
        for (int kb = ib[ii]; kb < ib[ii + 1]; ++kb) {
            const int jcol = jb[kb];
            const int jpos = iw[jcol];
            if (jpos == 0) {
                ++len;
                if (len > *nzmax) {
                    *ierr = ii;
                    return 0;
                }
                jc[len] = jcol;
                if (values) c[len] = b[kb];
                iw[jcol] = len;
            } else if (values) {
                c[jpos] += b[kb];
            }
        }
        for (int k = ic[ii]; k <= len; ++k) iw[jc[k]] = 0;
        ic[ii + 1] = len + 1;
    }
    return 0;
}

namespace {

// Merge of two rows sorted by column, c = a + s b; the check follows each
// store against the next free place.
int mergeSorted(int nrow, int ncol, bool values, const double *a, const int *ja, const int *ia,
                double s, const double *b, const int *jb, const int *ib, double *c, int *jc,
                int *ic, int nzmax, int *ierr)
{
    *ierr = 0;
    int kc = 1;
    ic[1] = kc;
    for (int i = 1; i <= nrow; ++i) {
        int ka = ia[i];
        int kb = ib[i];
        const int kamax = ia[i + 1] - 1;
        const int kbmax = ib[i + 1] - 1;
        // Two empty rows add nothing.
        while (ka <= kamax || kb <= kbmax) {
            const int j1 = ka <= kamax ? ja[ka] : ncol + 1;
            const int j2 = kb <= kbmax ? jb[kb] : ncol + 1;
            if (j1 == j2) {
                if (values) c[kc] = a[ka] + s * b[kb];
                jc[kc] = j1;
                ++ka;
                ++kb;
            } else if (j1 < j2) {
                jc[kc] = j1;
                if (values) c[kc] = a[ka];
                ++ka;
            } else {
                jc[kc] = j2;
                if (values) c[kc] = s * b[kb];
                ++kb;
            }
            ++kc;
            if (kc > nzmax) {
                *ierr = i;
                return 0;
            }
        }
        ic[i + 1] = kc;
    }
    return 0;
}

}  // namespace

int aplb1_(int *nrow, int *ncol, int *job, double *a, int *ja, int *ia, double *b, int *jb,
           int *ib, double *c, int *jc, int *ic, int *nzmax, int *ierr)
{
    return mergeSorted(*nrow, *ncol, *job != 0, a - 1, ja - 1, ia - 1, 1.0, b - 1, jb - 1, ib - 1,
                       c - 1, jc - 1, ic - 1, *nzmax, ierr);
}

int aplsb_(int *nrow, int *ncol, double *a, int *ja, int *ia, double *s, double *b, int *jb,
           int *ib, double *c, int *jc, int *ic, int *nzmax, int *ierr)
{
    return mergeSorted(*nrow, *ncol, true, a - 1, ja - 1, ia - 1, *s, b - 1, jb - 1, ib - 1, c - 1,
                       jc - 1, ic - 1, *nzmax, ierr);
}

int diamua_(int *nrow, int *job, double *a, int *ja, int *ia, double *diag, double *b, int *jb,
            int *ib)
{
    --a, --ja, --ia, --diag, --b, --jb, --ib;
    for (int ii = 1; ii <= *nrow; ++ii) {
        const double scal = diag[ii];
        // Row ii is scaled by diag[ii]; each b[k] depends only on a[k].
        for (int k = ia[ii]; k < ia[ii + 1]; ++k) b[k] = a[k] * scal;
    }
    // job == 0 writes only the values, leaving jb and ib to the caller.
    if (*job == 0) return 0;
    for (int ii = 1; ii <= *nrow + 1; ++ii) ib[ii] = ia[ii];
    for (int k = ia[1]; k < ia[*nrow + 1]; ++k) jb[k] = ja[k];
    return 0;
}

int amudia_(int *nrow, int *job, double *a, int *ja, int *ia, double *diag, double *b, int *jb,
            int *ib)
{
    --a, --ja, --ia, --diag, --b, --jb, --ib;
    for (int ii = 1; ii <= *nrow; ++ii)
        for (int k = ia[ii]; k < ia[ii + 1]; ++k) b[k] = a[k] * diag[ja[k]];
    if (*job == 0) return 0;
    for (int ii = 1; ii <= *nrow + 1; ++ii) ib[ii] = ia[ii];
    for (int k = ia[1]; k < ia[*nrow + 1]; ++k) jb[k] = ja[k];
    return 0;
}

int aplsca_(int *nrow, double *a, int *ja, int *ia, double *scal, int *iw)
{
    diapos_(nrow, ja, ia, iw);
    --a, --ja, --ia, --iw;
    int icount = 0;
    for (int j = 1; j <= *nrow; ++j) {
        // Existing diagonals take scal at once; icount counts rows lacking one, and a and ja need
        // room for that many more entries.
        if (iw[j] == 0)
            ++icount;
        else
            a[iw[j]] += *scal;
    }
    if (icount == 0) return 0;
    // Rows move towards the end, last row first, each missing diagonal
    // inserted in column order on the way.
    int ko = ia[*nrow + 1] + icount;
    // Working from the last row back, ko marks the next free slot down from the new end; ia[ii+1]
    // takes the row's new end before the row is copied.
    for (int ii = *nrow; ii >= 1; --ii) {
        const int k1 = ia[ii];
        const int k2 = ia[ii + 1] - 1;
        ia[ii + 1] = ko;
        bool test = iw[ii] == 0;
        for (int k = k2; k >= k1; --k) {
            const int j = ja[k];
            // Scanning backwards, the diagonal goes in just after the first entry with a smaller
            // column, which keeps sorted rows sorted; if there is none it goes at the row's front.
            if (test && j < ii) {
                test = false;
                --ko;
                a[ko] = *scal;
                ja[ko] = ii;
                iw[ii] = ko;
            }
            --ko;
            a[ko] = a[k];
            ja[ko] = j;
        }
        if (test) {
            --ko;
            a[ko] = *scal;
            ja[ko] = ii;
            iw[ii] = ko;
        }
    }
    // ko has come down to where row 1 now begins, and iw ends with the new diagonal positions.
    ia[1] = ko;
    return 0;
}

int amux_(int *n, double *x, double *y, double *a, int *ja, int *ia)
{
    --x, --y, --a, --ja, --ia;
    for (int i = 1; i <= *n; ++i) {
        double t = 0.0;
        for (int k = ia[i]; k < ia[i + 1]; ++k) t += a[k] * x[ja[k]];
        y[i] = t;
    }
    return 0;
}

int rnrms_(int *nrow, int *nrm, double *a, int *ja, int *ia, double *diag)
{
    (void)ja;
    --a, --ia, --diag;
    for (int ii = 1; ii <= *nrow; ++ii) {
        double scal = 0.0;
        const int k1 = ia[ii];
        const int k2 = ia[ii + 1] - 1;
        // nrm 0 gives the largest magnitude, 1 the sum of magnitudes, any other value the sum of
        // squares, rooted only for nrm == 2; an empty row gives 0.
        if (*nrm == 0) {
            for (int k = k1; k <= k2; ++k) scal = std::fmax(scal, std::fabs(a[k]));
        } else if (*nrm == 1) {
            for (int k = k1; k <= k2; ++k) scal += std::fabs(a[k]);
        } else {
            for (int k = k1; k <= k2; ++k) scal += a[k] * a[k];
        }
        if (*nrm == 2) scal = std::sqrt(scal);
        diag[ii] = scal;
    }
    return 0;
}

int roscal_(int *nrow, int *job, int *nrm, double *a, int *ja, int *ia, double *diag, double *b,
            int *jb, int *ib, int *ierr)
{
    rnrms_(nrow, nrm, a, ja, ia, diag);
    *ierr = 0;
    for (int j = 1; j <= *nrow; ++j) {
        // A zero norm stops with ierr at that row, diag inverted only for earlier rows, and b not
        // written.
        if (diag[j - 1] == 0.0) {
            *ierr = j;
            return 0;
        }
        diag[j - 1] = 1.0 / diag[j - 1];
    }
    // Scaling each row by its inverse norm gives every row unit norm for nrm 0, 1 or 2.
    return diamua_(nrow, job, a, ja, ia, diag, b, jb, ib);
}

}  // extern "C"
