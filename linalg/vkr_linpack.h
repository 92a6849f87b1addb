// Dense LU in LINPACK's manner on n x n column-major arrays (leading
// dimension n, pivots and info 1-based), the band LU of the DAE solver,
// a one-call dense solver, and the LAPACK error hook.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int dgefa(double *a, int *n, int *ipvt, int *info);
int dgesl(double *a, int *n, int *ipvt, double *b);
int dgeco(double *a, int n, int *ipvt, double *rcond, double *z, int *info);
int matsol_(int *n, double *a, double *b, double *x);

int dgbfa_(double *abd, int *lda, int *n, int *ml, int *mu, int *ipvt, int *info);
int dgbsl_(double *abd, int *lda, int *n, int *ml, int *mu, int *ipvt, double *b, int *job);
// The same band routines under the names DASSL calls them by.
int dgbfa(double *abd, int *lda, int *n, int *ml, int *mu, int *ipvt, int *info);
int dgbsl(double *abd, int *lda, int *n, int *ml, int *mu, int *ipvt, double *b, int *job);

// Called by LAPACK on an illegal argument: reports and returns, so the
// routine comes back with its negative info instead of ending the process.
int xerbla_(const char *srname, int *info, size_t srname_len);

#ifdef __cplusplus
}
#endif
