// Tridiagonal solvers of the cubic splines: plain (no pivoting), symmetric
// LDL^T, symmetric with a full last row and column, and the iterated
// periodic solve of the 1-D cubic splines.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Row i: a[i] M[i-1] + b[i] M[i] + c[i] M[i+1] = d[i]. b and d are overwritten.
void thomas_(const int *n, const double *a, double *b, const double *c, double *d, double *M);
// Periodic system: a[0] and c[N-1] hold the first estimates of the corner
// products of rows 0 and N-1. Inputs are left unchanged.
void modthomas(const int *N, const double *a, const double *b, const double *c, const double *r,
               double *M);

// Symmetric tridiagonal d (diagonal), e (off-diagonal); b (read with the
// stride) becomes the solution, d and e the factors.
void TriDiagLDLtSolve(double *d, double *e, double *b, int m, int stride);
// The same with c[i] coupling variable i to the last one (c[m-2] couples the
// last two; e has m-2 entries).
void CyclicTriDiagLDLtSolve(double *d, double *e, double *c, double *b, int m, int stride);

#ifdef __cplusplus
}
#endif
