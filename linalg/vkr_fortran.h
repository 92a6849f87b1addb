// Reference BLAS level 1 and the few LAPACK routines the matrix code calls.
// Fortran calling convention: every argument by address, and one hidden
// length per character argument, passed after the others.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// BLAS level 1: n elements taken at stride incx (and incy), with every scalar passed by address.
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
double dasum_(const int *n, const double *x, const int *incx);
double dnrm2_(const int *n, const double *x, const int *incx);
void daxpy_(const int *n, const double *a, const double *x, const int *incx, double *y,
            const int *incy);
void dscal_(const int *n, const double *a, double *x, const int *incx);
void dcopy_(const int *n, const double *x, const int *incx, double *y, const int *incy);
// As in Fortran, the index returned is 1-based.
int idamax_(const int *n, const double *x, const int *incx);

// The string length follows as a by-value size_t, the hidden length that Fortran adds for each
// character argument.
double dlamch_(const char *cmach, size_t cmach_len);
// Case-insensitive compare of the first characters; both hidden lengths follow the pointers.
int lsame_(const char *ca, const char *cb, size_t ca_len, size_t cb_len);

// LU factorisation with partial pivoting; ipiv is 1-based, and info > 0 marks an exactly zero
// pivot.
void dgetrf_(const int *m, const int *n, double *a, const int *lda, int *ipiv, int *info);
// The single hidden length, for trans, is the last argument.
void dgetrs_(const char *trans, const int *n, const int *nrhs, const double *a, const int *lda,
             const int *ipiv, double *b, const int *ldb, int *info, size_t trans_len);
// The four hidden lengths come last, in the same order as the character arguments balanc, jobvl,
// jobvr and sense.
void dgeevx_(const char *balanc, const char *jobvl, const char *jobvr, const char *sense,
             const int *n, double *a, const int *lda, double *wr, double *wi, double *vl,
             const int *ldvl, double *vr, const int *ldvr, int *ilo, int *ihi, double *scale,
             double *abnrm, double *rconde, double *rcondv, double *work, const int *lwork,
             int *iwork, int *info, size_t balanc_len, size_t jobvl_len, size_t jobvr_len,
             size_t sense_len);

#ifdef __cplusplus
}
#endif
