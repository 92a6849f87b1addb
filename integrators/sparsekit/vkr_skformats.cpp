// Sparse kit: conversions between compressed-row, coordinate, compressed
// column, dense, banded and diagonal forms, and structure queries.
#include "integrators/sparsekit/vkr_sparsekit.h"

extern "C" {

int csrdns_(int *nrow, int *ncol, double *a, int *ja, int *ia, double *dns, int *ndns, int *ierr)
{
    // Shifting the pointers lets the loops use 1-based indices; ia holds 1-based positions, so row
    // i's entries are a[ia[i]] to a[ia[i+1]-1].
    --a, --ja, --ia;
    const long ld = *ndns;
    // The dense matrix is column-major with leading dimension ndns, so entry (i, j) sits at offset
    // (i-1) + (j-1)*ndns.
    auto D = [dns, ld](int i, int j) -> double & { return dns[(i - 1) + (j - 1) * ld]; };
    *ierr = 0;
    for (int i = 1; i <= *nrow; ++i)
        for (int j = 1; j <= *ncol; ++j) D(i, j) = 0.0;
    for (int i = 1; i <= *nrow; ++i) {
        for (int k = ia[i]; k < ia[i + 1]; ++k) {
            const int j = ja[k];
            // A column past ncol stops the copy with ierr set to that row's number, leaving dns
            // filled only up to this point.
            if (j > *ncol) {
                *ierr = i;
                return 0;
            }
            // If a row repeats a column, the later entry overwrites the earlier.
            D(i, j) = a[k];
        }
    }
    return 0;
}

int coocsr_(int *nrow, int *nnz, double *a, int *ir, int *jc, double *ao, int *jao, int *iao)
{
    --a, --ir, --jc, --ao, --jao, --iao;
    for (int k = 1; k <= *nrow + 1; ++k) iao[k] = 0;
    for (int k = 1; k <= *nnz; ++k) ++iao[ir[k]];
    int k = 1;
    // Counts become start positions: counts 2, 0, 3 give starts 1, 3, 3 with iao[4] = 6; the
    // scatter below leaves 3, 3, 6, 6, and the final shift restores 1, 3, 3, 6.
    for (int j = 1; j <= *nrow + 1; ++j) {
        const int k0 = iao[j];
        iao[j] = k;
        k += k0;
    }
    // Each entry goes to its row's next free slot, so entries keep their input order within a row,
    // and afterwards iao[i] points one past row i.
    for (int kk = 1; kk <= *nnz; ++kk) {
        const int i = ir[kk];
        const int iad = iao[i];
        ao[iad] = a[kk];
        jao[iad] = jc[kk];
        iao[i] = iad + 1;
    }
    for (int j = *nrow; j >= 1; --j) iao[j + 1] = iao[j];
    iao[1] = 1;
    return 0;
}

int coicsr_(int *n, int *nnz, int *job, double *a, int *ja, int *ia, int *iwk)
{
    --a, --ja, --ia, --iwk;
    const bool values = *job == 1;
    for (int i = 1; i <= *n + 1; ++i) iwk[i] = 0;
    // The count of row r goes to iwk[r+1], so after iwk[1] = 1 the running sum leaves iwk[i] at
    // the first slot of row i.
    for (int k = 1; k <= *nnz; ++k) ++iwk[ia[k] + 1];
    iwk[1] = 1;
    for (int i = 2; i <= *n; ++i) iwk[i] += iwk[i - 1];

    // Follow the cycles of the permutation, marking moved entries by -1.
    int init = 1;
    int k = 0;
    double t = 0.0, tnext = 0.0;
    // Each entry picked up is carried to the next free slot of its row, and the entry it displaces
    // is carried next; k counts the entries placed.
    while (init <= *nnz && k < *nnz) {
        if (values) t = a[init];
        int i = ia[init];
        int j = ja[init];
        // ia doubles as a marker: -1 means the slot's original entry has already been taken up.
        ia[init] = -1;
        for (;;) {
            ++k;
            const int ipos = iwk[i];
            if (values) tnext = a[ipos];
            const int inext = ia[ipos];
            const int jnext = ja[ipos];
            if (values) a[ipos] = t;
            ja[ipos] = j;
            iwk[i] = ipos + 1;
            // A marked slot means the cycle has come back to where it began.
            if (inext < 0) break;
            t = tnext;
            i = inext;
            j = jnext;
            ia[ipos] = -1;
            if (k >= *nnz) break;
        }
        do ++init;
        while (init <= *nnz && ia[init] < 0);
    }
    // iwk[i] now points one past row i, which gives the row pointers; they overwrite the front of
    // ia only after every row index has been read.
    for (int i = 1; i <= *n; ++i) ia[i + 1] = iwk[i];
    ia[1] = 1;
    return 0;
}

int csrcoo_(int *nrow, int *job, int *nzmax, double *a, int *ja, int *ia, int *nnz, double *ao,
            int *ir, int *jc, int *ierr)
{
    --a, --ja, --ia, --ao, --ir, --jc;
    *ierr = 0;
    *nnz = ia[*nrow + 1] - 1;
    if (*nnz > *nzmax) {
        *ierr = 1;
        return 0;
    }
    // job picks the outputs: 1 gives row indices only, 2 adds the columns, 3 adds the values too.
    if (*job >= 3)
        for (int k = 1; k <= *nnz; ++k) ao[k] = a[k];
    if (*job >= 2)
        for (int k = 1; k <= *nnz; ++k) jc[k] = ja[k];
    for (int i = *nrow; i >= 1; --i)
        for (int k = ia[i + 1] - 1; k >= ia[i]; --k) ir[k] = i;
    return 0;
}

int csrcsc2_(int *n, int *n2, int *job, int *ipos, double *a, int *ja, int *ia, double *ao,
             int *jao, int *iao)
{
    --a, --ja, --ia, --ao, --jao, --iao;
    // iao[j+1] counts column j, so the prefix pass from ipos leaves iao[j] at column j's first
    // slot, offset by ipos.
    for (int i = 1; i <= *n2 + 1; ++i) iao[i] = 0;
    for (int i = 1; i <= *n; ++i)
        for (int k = ia[i]; k < ia[i + 1]; ++k) ++iao[ja[k] + 1];
    iao[1] = *ipos;
    for (int i = 1; i <= *n2; ++i) iao[i + 1] += iao[i];
    // Rows are scattered in increasing order, so each column of the transpose lists its rows in
    // increasing order.
    for (int i = 1; i <= *n; ++i) {
        for (int k = ia[i]; k < ia[i + 1]; ++k) {
            const int j = ja[k];
            const int next = iao[j];
            if (*job == 1) ao[next] = a[k];
            jao[next] = i;
            iao[j] = next + 1;
        }
    }
    for (int i = *n2; i >= 1; --i) iao[i + 1] = iao[i];
    iao[1] = *ipos;
    return 0;
}

int csrcsc_(int *n, int *job, int *ipos, double *a, int *ja, int *ia, double *ao, int *jao,
            int *iao)
{
    return csrcsc2_(n, n, job, ipos, a, ja, ia, ao, jao, iao);
}

int infdia_(int *n, int *ja, int *ia, int *ind, int *idiag)
{
    --ja, --ia, --ind;
    // Offset j - i runs over -(n-1)..n-1 and is counted at n + j - i: for n = 3 the main diagonal
    // is ind[3] and entry (1,3) counts at ind[5].
    const int n2 = *n + *n - 1;
    for (int i = 1; i <= n2; ++i) ind[i] = 0;
    for (int i = 1; i <= *n; ++i)
        for (int k = ia[i]; k < ia[i + 1]; ++k) ++ind[*n + ja[k] - i];
    *idiag = 0;
    for (int k = 1; k <= n2; ++k)
        if (ind[k] != 0) ++*idiag;
    return 0;
}

int csrdia_(int *n, int *idiag, int *job, double *a, int *ja, int *ia, int *ndiag, double *diag,
            int *ioff, double *ao, int *jao, int *iao, int *ind)
{
    const int job1 = *job / 10;
    const int job2 = *job - job1 * 10;
    const long ld = *ndiag;
    if (job1 != 0) {
        int idum = 0;
        infdia_(n, ja, ia, ind, &idum);
        const int n2 = *n + *n - 1;
        int ii = 0;
        // The diagonals with the most entries, each taken once.
        while (ii < *idiag) {
            // Strict comparison lets the lowest offset win a tie; a chosen count is negated so it
            // is not picked again, and the loop stops early when no diagonal with entries is left,
            // so idiag can only shrink.
            int jmax = 0;
            int imax = 0;
            for (int k = 1; k <= n2; ++k) {
                if (ind[k - 1] > jmax) {
                    imax = k;
                    jmax = ind[k - 1];
                }
            }
            if (jmax <= 0) break;
            ++ii;
            ioff[ii - 1] = imax - *n;
            ind[imax - 1] = -jmax;
        }
        *idiag = ii;
    }
    for (int j = 1; j <= *idiag; ++j)
        for (int i = 1; i <= *n; ++i) diag[(i - 1) + (j - 1) * ld] = 0.0;
    int ko = 1;
    for (int i = 1; i <= *n; ++i) {
        for (int k = ia[i - 1]; k < ia[i]; ++k) {
            const int j = ja[k - 1];
            bool placed = false;
            for (int l = 1; l <= *idiag; ++l) {
                if (j - i == ioff[l - 1]) {
                    diag[(i - 1) + (l - 1) * ld] = a[k - 1];
                    placed = true;
                    break;
                }
            }
            if (placed || job2 == 0) continue;
            ao[ko - 1] = a[k - 1];
            jao[ko - 1] = j;
            ++ko;
        }
        // ind[i] is reused for where row i+1 starts in ao, so the diagonal counts are gone after
        // this point.
        if (job2 != 0) ind[i] = ko;
    }
    if (job2 == 0) return 0;
    iao[0] = 1;
    for (int i = 2; i <= *n + 1; ++i) iao[i - 1] = ind[i - 1];
    return 0;
}

int getbwd_(int *n, double *a, int *ja, int *ia, int *ml, int *mu)
{
    (void)a;
    --ja, --ia;
    *ml = -*n;
    *mu = -*n;
    for (int i = 1; i <= *n; ++i) {
        for (int k = ia[i]; k < ia[i + 1]; ++k) {
            const int ldist = i - ja[k];
            if (ldist > *ml) *ml = ldist;
            if (-ldist > *mu) *mu = -ldist;
        }
    }
    return 0;
}

int csrbnd_(int *n, double *a, int *ja, int *ia, int *job, double *abd, int *nabd, int *lowd,
            int *ml, int *mu, int *ierr)
{
    *ierr = 0;
    if (*job == 1) getbwd_(n, a, ja, ia, ml, mu);
    const int m = *ml + *mu + 1;
    // lowd is the row of abd that receives the lowest diagonal; 0 means m.
    if (*lowd == 0) *lowd = m;
    if (m > *lowd) *ierr = -2;
    if (*lowd > *nabd || *lowd < 0) *ierr = -1;
    if (*ierr < 0) return 0;
    const long ld = *nabd;
    auto ABD = [abd, ld](int i, int j) -> double & { return abd[(i - 1) + (j - 1) * ld]; };
    for (int i = 1; i <= m; ++i) {
        const int ii = *lowd - i + 1;
        for (int j = 1; j <= *n; ++j) ABD(ii, j) = 0.0;
    }
    // mdiag is the row of the main diagonal: with lowd = m = 4, ml = 1, mu = 2 it is 3, so entry
    // (i, i+2) goes to row 1 and entry (i+1, i) to row 4, each in its own column j.
    const int mdiag = *lowd - *ml;
    for (int i = 1; i <= *n; ++i) {
        for (int k = ia[i - 1]; k < ia[i]; ++k) {
            const int j = ja[k - 1];
            ABD(i - j + mdiag, j) = a[k - 1];
        }
    }
    return 0;
}

int atob_(int *n, double *a, int *ja, int *ia, double *b, int *jb, int *ib)
{
    for (int i = 0; i <= *n; ++i) ib[i] = ia[i];
    for (int k = ia[0]; k < ia[*n]; ++k) {
        b[k - 1] = a[k - 1];
        jb[k - 1] = ja[k - 1];
    }
    return 0;
}

int diapos_(int *n, int *ja, int *ia, int *idiag)
{
    --ja, --ia, --idiag;
    for (int i = 1; i <= *n; ++i) idiag[i] = 0;
    for (int i = 1; i <= *n; ++i)
        for (int k = ia[i]; k < ia[i + 1]; ++k)
            if (ja[k] == i) idiag[i] = k;
    return 0;
}

}  // extern "C"
