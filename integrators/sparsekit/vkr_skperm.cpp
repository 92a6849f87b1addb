// Sparse kit: row, column and two-sided permutations of compressed-row
// matrices, and in-place permutation of vectors.
#include "integrators/sparsekit/vkr_sparsekit.h"

namespace {

// x(perm(j)) := x(j) in place by following cycles; visited entries of
// perm are negated and restored at the end.
template <class T>
void permuteInPlace(int n, T *x, int *perm)
{
    --x, --perm;
    if (n < 1) return;
    int init = 1;
    T tmp = x[init];
    int ii = perm[init];
    perm[init] = -perm[init];
    int k = 0;
    for (;;) {
        ++k;
        const T tmp1 = x[ii];
        x[ii] = tmp;
        const int next = perm[ii];
        if (next < 0 || k > n) {
            if (k > n) break;
            // The cycle is closed: the next one starts at the first
            // unvisited index.
            do ++init;
            while (init <= n && perm[init] < 0);
            if (init > n) break;
            tmp = x[init];
            ii = perm[init];
            perm[init] = -perm[init];
            continue;
        }
        tmp = tmp1;
        perm[ii] = -perm[ii];
        ii = next;
    }
    for (int j = 1; j <= n; ++j) perm[j] = -perm[j];
}

}  // namespace

extern "C" {

int rperm_(int *nrow, double *a, int *ja, int *ia, double *ao, int *jao, int *iao, int *perm,
           int *job)
{
    --a, --ja, --ia, --ao, --jao, --iao, --perm;
    const bool values = *job == 1;
    for (int j = 1; j <= *nrow; ++j) iao[perm[j] + 1] = ia[j + 1] - ia[j];
    iao[1] = 1;
    for (int j = 1; j <= *nrow; ++j) iao[j + 1] += iao[j];
    for (int ii = 1; ii <= *nrow; ++ii) {
        int ko = iao[perm[ii]];
        for (int k = ia[ii]; k < ia[ii + 1]; ++k) {
            jao[ko] = ja[k];
            if (values) ao[ko] = a[k];
            ++ko;
        }
    }
    return 0;
}

int cperm_(int *nrow, double *a, int *ja, int *ia, double *ao, int *jao, int *iao, int *perm,
           int *job)
{
    --a, --ja, --ia, --ao, --jao, --iao, --perm;
    const int nnz = ia[*nrow + 1] - 1;
    for (int k = 1; k <= nnz; ++k) jao[k] = perm[ja[k]];
    if (*job != 1) return 0;
    for (int i = 1; i <= *nrow + 1; ++i) iao[i] = ia[i];
    for (int k = 1; k <= nnz; ++k) ao[k] = a[k];
    return 0;
}

int dperm_(int *nrow, double *a, int *ja, int *ia, double *ao, int *jao, int *iao, int *perm,
           int *qperm, int *job)
{
    int locjob = *job % 2;
    rperm_(nrow, a, ja, ia, ao, jao, iao, perm, &locjob);
    locjob = 0;
    cperm_(nrow, ao, jao, iao, ao, jao, iao, *job > 2 ? qperm : perm, &locjob);
    return 0;
}

int dvperm_(int *n, double *x, int *perm)
{
    permuteInPlace(*n, x, perm);
    return 0;
}

int ivperm_(int *n, int *ix, int *perm)
{
    permuteInPlace(*n, ix, perm);
    return 0;
}

}  // extern "C"
