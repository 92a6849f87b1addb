// Solve with DASSL's factorised iteration matrix.
#include "integrators/vkr_dae.h"

#include "linalg/vkr_linpack.h"

extern "C" {

// Overwrites delta with the solution, chosen by the type in iwork[3]. Types 0 to 2 use the matrix
// record, either sparse or dense with its LINPACK pivots. Types 4 and 5 use the band factors at
// rwork+40 with pivots at iwork+20, and their leading dimension is 2ml+mu+1. Any other type leaves
// delta unchanged.
int ddaslv(int *neq, double *delta, SparseMatrix *matrix, double *rwork, int *iwork)
{
    switch (iwork[3]) {
    case 0:
    case 1:
    case 2:
        if (matrix->sparse)
            SparseSolve(matrix, delta);
        else
            dgesl(matrix->dense, neq, matrix->pivots, delta);
        break;
    case 4:
    case 5: {
        int ml = iwork[0];
        int mu = iwork[1];
        int meband = 2 * ml + mu + 1;
        int job = 0;
        dgbsl(rwork + 40, &meband, neq, &ml, &mu, iwork + 20, delta, &job);
        break;
    }
    default:
        break;
    }
    return 0;
}

}  // extern "C"
