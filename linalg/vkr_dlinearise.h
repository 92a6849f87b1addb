// Linearisation of a model seen through the system's residual hook
// r(t, y, y'): E = -dr/dy', A = dr/dy, B, C, D and F for the controls and
// observers of the linear-analysis request, by central differences with
// Richardson refinement; requested analyses reduced to state-space form
// into numbered result files; the accurate iteration matrix of DASSL; and
// the stabilizing search's iteration matrix.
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

// B over the free components' rows, one column per control; C and F over
// the observers' rows, one column per free component (nf of them); D over
// the observers' rows, one column per control.
int DComputeB(struct VKRSystem *system, int n, int rows, int m, double t, double *y,
              double *yprime, SparseMatrix *matrix);
int DComputeC(struct VKRSystem *system, int n, int p, int nf, double t, double *y,
              double *yprime, SparseMatrix *matrix);
int DComputeD(struct VKRSystem *system, int n, int p, int m, double t, double *y,
              double *yprime, SparseMatrix *matrix);
int DComputeF(struct VKRSystem *system, int n, int p, int nf, double t, double *y,
              double *yprime, SparseMatrix *matrix);

// The perturbation hook that an implicit model's evaluation calls after
// each block while its flag is 5: adds the pending perturbation to the
// control once the model has computed it and sets *flag to 1.
void DPerturbIfNecessary(struct VKRSystem *system, int *flag);

// A requested analysis at (t, y, y'): the matrices over the selection of
// the request, reduced to state-space form and written to the next
// numbered result file (none when anything fails).
void DDoLinearAnalysis(struct VKRSystem *system, int n, double t, double *y, double *yprime);
// The same reduction handed out: 1 with A, B, C and D the caller's (NULL
// for an empty one), or 0 with nothing handed out.
int DDoLinearAnalysisOnDemand(struct VKRSystem *system, int n, double t, double *y,
                              double *yprime, SparseMatrix **a, SparseMatrix **b,
                              SparseMatrix **c, SparseMatrix **d);

// DASSL's iteration matrix dF/dy + cj dF/dy' by the accurate linearisation,
// factorised in m; info 0 or the 1-based index of a zero pivot.
int ComputeAccurateJac(struct VKRSystem *system, SparseMatrix *m, double t, int n, double cj,
                       double *y, double *yprime, int *info);

// Free the block a pointer refers to and clear the pointer.
void FreeMat(double **p);
void FreePermVectors(int **p);
// A zeroed array of count doubles (none for count <= 0): 1, or 0 after a
// reported failure.
int CreateSingleMatrixStorage(double **p, int count);

// E and minus A over all n components at (t, y, y'), assembled into the
// target with the modes, pseudo step h and factors of the stabilizing
// search. 0, or -1 when E or A failed; e and a stay the caller's.
int NewDDoLinearAnalysis(struct VKRSystem *system, int n, double t, double *y, double *yprime,
                         int *modes, double h, SparseMatrix *target, double *factors,
                         SparseMatrix *e, SparseMatrix *a);

#ifdef __cplusplus
}
#endif
