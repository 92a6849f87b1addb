// The iteration matrix P = I - h el0 J of LSODA's chord iteration, J by
// finite differences (whole evaluations or the model's column evaluation),
// factored sparse or dense; and the weighted norms of the integrator.
#pragma once

#include "linalg/vkr_sparse.h"
#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Builds and factors P at (t, y), savf = f(t, y); y is restored bit for bit.
// matrixError becomes 1 after a zero pivot.
void jaclu(VKRSystem *system, SparseMatrix *matrix, int *n, double *y, double *savf,
           double *errorWeights, double *t, double *roundOff, double *sqrtRoundOff, double *el0,
           double *h, double *pdnorm, int *matrixError, int *wholeEvaluation,
           double *columnScratch);

// Weighted max norms; the weights are reciprocal error weights.
double vmnorm(int *n, double *v, double *w);
double myvmnorm(int *n, double *v, double *w, int *imax);
double fnorm(int *n, double *a, double *w);

#ifdef __cplusplus
}
#endif
