// A model library whose only code makes LAPACK meet an illegal argument.

#include "linalg/vkr_fortran.h"

extern "C" int linalg_test_bad_lapack_call(void) {
    int m = -1, n = 2, lda = 2, info = 0;
    double a[4] = {1, 2, 3, 4};
    int ipiv[2];
    dgetrf_(&m, &n, a, &lda, ipiv, &info);
    return info;
}
