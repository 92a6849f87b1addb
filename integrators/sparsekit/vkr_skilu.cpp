// Sparse kit: the incomplete LU factorisations ILUT (dual dropping) and
// ILUTP (with column pivoting), the quick-split they select with, and the
// solve with their factors in modified sparse row form.
#include <cmath>

#include "integrators/sparsekit/vkr_sparsekit.h"

extern "C" {

int qsplit_(double *a, int *ind, int *n, int *ncut)
{
    --a, --ind;
    int first = 1;
    int last = *n;
    const int cut = *ncut;
    if (cut < first || cut > last) return 0;
    // On return no entry before position ncut is smaller in magnitude than a[ncut], and none after
    // it larger; ind moves with a.
    for (;;) {
        // a[first] is the key; larger magnitudes gather just after it, and the key is then swapped
        // to the end of that group, at mid.
        int mid = first;
        const double abskey = std::fabs(a[mid]);
        for (int j = first + 1; j <= last; ++j) {
            if (std::fabs(a[j]) > abskey) {
                ++mid;
                const double tmp = a[mid];
                const int itmp = ind[mid];
                a[mid] = a[j];
                ind[mid] = ind[j];
                a[j] = tmp;
                ind[j] = itmp;
            }
        }
        const double tmp = a[mid];
        a[mid] = a[first];
        a[first] = tmp;
        const int itmp = ind[mid];
        ind[mid] = ind[first];
        ind[first] = itmp;
        if (mid == cut) return 0;
        if (mid > cut)
            last = mid - 1;
        else
            first = mid + 1;
    }
}

int lusol_(int *n, double *y, double *x, double *alu, int *jlu, int *ju)
{
    --y, --x, --alu, --jlu, --ju;
    for (int i = 1; i <= *n; ++i) {
        double s = y[i];
        // L has a unit diagonal with entries in jlu[i]..ju[i]-1; U's off-diagonal entries lie in
        // ju[i]..jlu[i+1]-1.
        for (int k = jlu[i]; k < ju[i]; ++k) s -= alu[k] * x[jlu[k]];
        x[i] = s;
    }
    for (int i = *n; i >= 1; --i) {
        double s = x[i];
        for (int k = ju[i]; k < jlu[i + 1]; ++k) s -= alu[k] * x[jlu[k]];
        // alu[i] holds the inverse of U's diagonal, so it multiplies instead of dividing.
        x[i] = alu[i] * s;
    }
    return 0;
}

}  // extern "C"

namespace {

// ILUT and ILUTP share everything but the renumbering of columns and the
// pivot search; iperm is null for ILUT.
int ilu(int n, double *a, int *ja, int *ia, int lfil, double droptol, double permtol, int mbloc,
        double *alu, int *jlu, int *ju, int iwk, double *w, int *jw, int *iperm)
{
    --a, --ja, --ia, --alu, --jlu, --ju, --w, --jw;
    if (iperm) --iperm;
    if (lfil < 0) return -4;
    // In modified sparse row form jlu[1..n+1] are row pointers and alu[1..n] the inverted
    // diagonal, so off-diagonal entries start at n+2.
    int ju0 = n + 2;
    jlu[1] = ju0;
    for (int j = 1; j <= n; ++j) {
        // jw[n+col] gives the slot of a column in the working row, 0 when absent; iperm[1..n] maps
        // positions to original columns and iperm[n+1..2n] the reverse.
        jw[n + j] = 0;
        if (iperm) {
            iperm[j] = j;
            iperm[n + j] = j;
        }
    }
    // Column of an index as stored: the current position under pivoting.
    auto position = [iperm, n](int col) { return iperm ? iperm[n + col] : col; };
    // Column of a position as it will be stored.
    auto original = [iperm](int pos) { return iperm ? iperm[pos] : pos; };

    for (int ii = 1; ii <= n; ++ii) {
        const int j1 = ia[ii];
        const int j2 = ia[ii + 1] - 1;
        double tnorm = 0.0;
        for (int k = j1; k <= j2; ++k) tnorm += std::fabs(a[k]);
        if (tnorm == 0.0) return -5;
        if (iperm)
            tnorm /= static_cast<double>(j2 - j1 + 1);
        else
            tnorm /= static_cast<double>(static_cast<float>(j2 - j1 + 1));

        // Unpack the row: L part in front, diagonal at ii, U part behind.
        int lenu = 1;
        int lenl = 0;
        jw[ii] = ii;
        w[ii] = 0.0;
        jw[n + ii] = ii;
        for (int j = j1; j <= j2; ++j) {
            const int k = position(ja[j]);
            const double t = a[j];
            if (k < ii) {
                ++lenl;
                if (lenl >= ii) return -1;  // more L entries than columns: repeated columns
                jw[lenl] = k;
                w[lenl] = t;
                jw[n + k] = lenl;
            } else if (k == ii) {
                w[ii] = t;
            } else {
                ++lenu;
                if (ii + lenu - 1 > n) return -1;
                const int jpos = ii + lenu - 1;
                jw[jpos] = k;
                w[jpos] = t;
                jw[n + k] = jpos;
            }
        }

        // Eliminate with the earlier rows in increasing column order.
        int len = 0;
        // Each pass picks the smallest remaining L column, fill-in included, so earlier rows are
        // applied in increasing order.
        for (int jj = 1; jj <= lenl; ++jj) {
            int jrow = jw[jj];
            int k = jj;
            for (int j = jj + 1; j <= lenl; ++j) {
                if (jw[j] < jrow) {
                    jrow = jw[j];
                    k = j;
                }
            }
            if (k != jj) {
                const int j = jw[jj];
                jw[jj] = jw[k];
                jw[k] = j;
                jw[n + jrow] = jj;
                jw[n + j] = k;
                const double s = w[jj];
                w[jj] = w[k];
                w[k] = s;
            }
            jw[n + jrow] = 0;
            const double fact = w[jj] * alu[jrow];
            // Multipliers are dropped against droptol itself, while U entries are later dropped
            // against droptol times tnorm.
            if (std::fabs(fact) <= droptol) continue;
            for (int kk = ju[jrow]; kk < jlu[jrow + 1]; ++kk) {
                const double s = fact * alu[kk];
                const int j = position(jlu[kk]);
                const int jpos = jw[n + j];
                if (j >= ii) {
                    if (jpos == 0) {
                        ++lenu;
                        if (lenu > n || ii + lenu - 1 > n) return -1;
                        const int i = ii + lenu - 1;
                        jw[i] = j;
                        jw[n + j] = i;
                        w[i] = -s;
                    } else {
                        w[jpos] -= s;
                    }
                } else {
                    if (jpos == 0) {
                        ++lenl;
                        if (lenl > n || lenl >= ii) return -1;
                        jw[lenl] = j;
                        jw[n + j] = lenl;
                        w[lenl] = -s;
                    } else {
                        w[jpos] -= s;
                    }
                }
            }
            // The kept multiplier goes to the front, over slots already consumed, since len never
            // exceeds jj.
            ++len;
            w[len] = fact;
            jw[len] = jrow;
        }
        // With L columns cleared as they were taken, this leaves the whole map zero for the next
        // row.
        for (int k = 1; k <= lenu; ++k) jw[n + jw[ii + k - 1]] = 0;

        // L part: the lfil largest multipliers.
        lenl = len;
        len = lenl < lfil ? lenl : lfil;
        qsplit_(&w[1], &jw[1], &lenl, &len);
        for (int k = 1; k <= len; ++k) {
            if (ju0 > iwk) return -2;
            alu[ju0] = w[k];
            jlu[ju0] = original(jw[k]);
            ++ju0;
        }
        ju[ii] = ju0;

        // U part: drop the small ones, keep the lfil - 1 largest.
        len = 0;
        for (int k = 1; k <= lenu - 1; ++k) {
            if (std::fabs(w[ii + k]) > droptol * tnorm) {
                ++len;
                w[ii + len] = w[ii + k];
                jw[ii + len] = jw[ii + k];
            }
        }
        // lenu counts the diagonal, so at most lfil - 1 off-diagonal U entries are stored: with
        // lfil = 3 and five survivors qsplit_ cuts at 3 and the two largest are kept.
        lenu = len + 1;
        len = lenu < lfil ? lenu : lfil;
        int kept = lenu - 1;
        if (kept > 0) qsplit_(&w[ii + 1], &jw[ii + 1], &kept, &len);

        if (iperm) {
            // The largest kept entry of the pivot's block may take its place.
            int imax = ii;
            double xmax = std::fabs(w[imax]);
            const double xmax0 = xmax;
            // icut is the last column of ii's block: with mbloc = 4 and ii = 6 it is 8.
            const int icut = ii - 1 + mbloc - (ii - 1) % mbloc;
            for (int k = ii + 1; k <= ii + len - 1; ++k) {
                const double t = std::fabs(w[k]);
                // A candidate must be the largest so far, lie within the block, and exceed the
                // original diagonal's magnitude once multiplied by permtol.
                if (t > xmax && t * permtol > xmax0 && jw[k] <= icut) {
                    imax = k;
                    xmax = t;
                }
            }
            // When no candidate wins, imax stays ii and jw[ii] is ii, so the swaps change nothing.
            const double tmp = w[ii];
            w[ii] = w[imax];
            w[imax] = tmp;
            const int j = jw[imax];
            const int i = iperm[ii];
            iperm[ii] = iperm[j];
            iperm[j] = i;
            iperm[n + iperm[ii]] = ii;
            iperm[n + iperm[j]] = j;
        }

        if (len + ju0 > iwk) return -3;
        for (int k = ii + 1; k <= ii + len - 1; ++k) {
            jlu[ju0] = original(jw[k]);
            alu[ju0] = w[k];
            ++ju0;
        }
        // A zero pivot is replaced by (0.0001 + droptol) * tnorm so that it can be inverted.
        if (w[ii] == 0.0) w[ii] = (0.0001 + droptol) * tnorm;
        alu[ii] = 1.0 / w[ii];
        jlu[ii + 1] = ju0;
    }

    if (iperm) {
        // The factors and A in the new column numbering.
        for (int k = jlu[1]; k < jlu[n + 1]; ++k) jlu[k] = iperm[n + jlu[k]];
        // A is renumbered in place, so the caller's ja comes back in the permuted numbering too.
        for (int k = ia[1]; k < ia[n + 1]; ++k) ja[k] = iperm[n + ja[k]];
    }
    return 0;
}

}  // namespace

extern "C" {

int ilut_(int *n, double *a, int *ja, int *ia, int *lfil, double *droptol, double *alu, int *jlu,
          int *ju, int *iwk, double *w, int *jw, int *ierr)
{
    *ierr = ilu(*n, a, ja, ia, *lfil, *droptol, 0.0, *n, alu, jlu, ju, *iwk, w, jw, nullptr);
    return 0;
}

int ilutp_(int *n, double *a, int *ja, int *ia, int *lfil, double *droptol, double *permtol,
           int *mbloc, double *alu, int *jlu, int *ju, int *iwk, double *w, int *jw, int *iperm,
           int *ierr)
{
    *ierr = ilu(*n, a, ja, ia, *lfil, *droptol, *permtol, *mbloc, alu, jlu, ju, *iwk, w, jw, iperm);
    return 0;
}

}  // extern "C"
