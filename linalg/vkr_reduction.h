// Reduction of an implicit linear model E y' = A y + B u, z = C y + D u + F y'
// to state-space form y' = A y + B u + B1 u' + B2 u'' + B3 u''' and
// z = C y + D u + D1 u' + D2 u'' + D3 u''', by elimination with complete
// pivoting on E and differentiation of the rows that vanish.
#pragma once

#include "linalg/vkr_sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

// Reduce in place, dense or sparse by columns. A matrix with a zero
// dimension is passed as NULL; the number of inputs is B's column count and
// the number of outputs C's row count. *count enters at 0 and leaves as the
// number of differentiations (the index of nilpotency). B1..B3 and D1..D3
// are created as the differentiations need them and belong to the caller.
// 1 on success (A and the B matrices hold the reduced system, rows in the
// order of the states), 0 on failure.
int AttemptReduction(int *count, SparseMatrix *E, SparseMatrix *A, SparseMatrix *B,
                     SparseMatrix *C, SparseMatrix *D, SparseMatrix *F, SparseMatrix **B1,
                     SparseMatrix **B2, SparseMatrix **B3, SparseMatrix **D1, SparseMatrix **D2,
                     SparseMatrix **D3);
int AttemptSparseReduction(int *count, SparseMatrix *E, SparseMatrix *A, SparseMatrix *B,
                           SparseMatrix *C, SparseMatrix *D, SparseMatrix *F, SparseMatrix **B1,
                           SparseMatrix **B2, SparseMatrix **B3, SparseMatrix **D1,
                           SparseMatrix **D2, SparseMatrix **D3);

// After a successful reduction: C += F A, D += F B, D_k += F B_k. The dense
// form needs dense matrices; the sparse form takes sparse A and B matrices.
int ReconstructCandD(SparseMatrix *A, SparseMatrix *B, SparseMatrix *B1, SparseMatrix *B2,
                     SparseMatrix *B3, SparseMatrix *C, SparseMatrix *D, SparseMatrix *D1,
                     SparseMatrix *D2, SparseMatrix *D3, SparseMatrix *F);
int SparseReconstructCandD(SparseMatrix *A, SparseMatrix *B, SparseMatrix *B1, SparseMatrix *B2,
                           SparseMatrix *B3, SparseMatrix *C, SparseMatrix *D, SparseMatrix *D1,
                           SparseMatrix *D2, SparseMatrix *D3, SparseMatrix *F);

#ifdef __cplusplus
}
#endif
