// Linearisation of a model seen through the system's residual hook
// r(t, y, y'): E = -dr/dy' and A = dr/dy by central differences with
// Richardson refinement, and the stabilizing search's iteration matrix
// built from them.
#pragma once

#include "linalg/vkr_sparse.h"

struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// Fill E (or A) column by column: all = 1 over every component (rows = n),
// all = 0 over the free components of the linear-analysis selection.
// 1 on success, 0 when the work storage is not available.
int DComputeE(struct VKRSystem *system, int n, int rows, double t, double *y, double *yprime,
              int all, SparseMatrix *matrix);
int DComputeA(struct VKRSystem *system, int n, int rows, double t, double *y, double *yprime,
              int all, SparseMatrix *matrix);

// E and minus A over all n components at (t, y, y'), assembled into the
// target with the modes, pseudo step h and factors of the stabilizing
// search. 0, or -1 when E or A failed; e and a stay the caller's.
int NewDDoLinearAnalysis(struct VKRSystem *system, int n, double t, double *y, double *yprime,
                         int *modes, double h, SparseMatrix *target, double *factors,
                         SparseMatrix *e, SparseMatrix *a);

#ifdef __cplusplus
}
#endif
