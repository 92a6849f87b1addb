// Iteration matrix of the stabilizing search, M = -dF/du + diag(1/factor),
// u holding per state its value (modes 0, 1) or its derivative (modes 2,
// 3): the modes, the pseudo step at which M has full rank, the rank
// diagnosis in terms of locked states, and M by finite differences.
#pragma once

#include "linalg/vkr_sparse.h"
#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Assigns the modes, chooses the pseudo step *h and builds and factorises M
// (*jcalc 0), or leaves *jcalc at -1. Returns whether implicit states
// without a caller's flag were found.
int ComputeMode(VKRSystem *system, SparseMatrix *matrix, int n, int nexp, double t, double *y,
                double *yprime, double *delta, double *scratch, int *modes, double *factors,
                int *implicitFlags, double *h, int *jcalc);

// M from E = -dF/dy' and minusA = -dF/dy (columns by mode), then completed.
int AssembleStabilizingMatrix(int n, int *modes, double h, double *factors, SparseMatrix *matrix,
                              SparseMatrix *e, SparseMatrix *minusA);

// Sets the pseudo-time factors and, below h = 1e30, adds 1/factor to the
// diagonal; an unknown with factor 0 is frozen (unit diagonal, zero row).
int CompleteJacobian(int n, int *modes, double h, SparseMatrix *matrix, double *factors);

// Numerical rank with exact zero tests; destroys the matrix. matrix->pivots
// then says which columns were moved behind the rank: dense, the column at
// each position; sparse (SparseGetRank), each column's position.
int MyGetRank(SparseMatrix *matrix);
// Full-pivoting step of the dense rank at position k; *pivot receives the
// magnitude found (0: the rank is k).
int DoColumnOps(int n, double *a, int k, double *pivot, int *p);

// Prints the rank diagnosis for rank < n at h = 1e30 on standard error.
void AnalyzeJac(int n, int rank, double t, double *y, double *yprime, int *modes, double h,
                double *factors, SparseMatrix *matrix, SparseMatrix *e, SparseMatrix *minusA);

// M by finite differences, factorised, condition estimate kept; *ier the
// factorisation's zero pivot (0 when regular).
int myjac(VKRSystem *system, SparseMatrix *matrix, int n, double t, double *y, double *yprime,
          double *delta, int *ier, double *wt, int *iwork, double uround, double h, double *phi,
          int *modes, double *factors);

// Column j of -dF/du for the increment d of unknown j (already applied to y
// or y'); rows of derivative unknowns other than j are 0. Returns the
// number of exact zeros.
int GetColumnOfJac(VKRSystem *system, int n, int j, double d, double t, double *y,
                   double *yprime, double *delta, double *column);

#ifdef __cplusplus
}
#endif
