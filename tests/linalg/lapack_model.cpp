// A model library whose only code makes LAPACK, and BLAS, meet an illegal
// argument.

#include <cstddef>

#include "linalg/vkr_fortran.h"

extern "C" void dgemv_(const char *trans, const int *m, const int *n, const double *alpha, const double *a,
                       const int *lda, const double *x, const int *incx, const double *beta, double *y,
                       const int *incy, size_t trans_len);

extern "C" int linalg_test_bad_lapack_call(void) {
    int m = -1, n = 2, lda = 2, info = 0;
    double a[4] = {1, 2, 3, 4};
    int ipiv[2];
    dgetrf_(&m, &n, a, &lda, ipiv, &info);
    return info;
}

// BLAS reports through the same hook, then returns without touching y.
extern "C" double linalg_test_bad_blas_call(void) {
    const int n = 2, one = 1;
    const double a[4] = {1, 2, 3, 4}, x[2] = {1, 1}, alpha = 1, beta = 0;
    double y[2] = {7, 7};
    dgemv_("X", &n, &n, &alpha, a, &n, x, &one, &beta, y, &one, 1);
    return y[0];
}
