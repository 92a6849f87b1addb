// The integrators of implicit models F(t, y, y') = 0 as other folders call
// them.
//
// The numerical routines keep the reference conventions: every argument by
// address, work-array positions 1-based as documented in the published
// solver (rwork(1) is rwork[0]).
#pragma once

#include <stdint.h>

#include "linalg/vkr_sparse.h"

struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// Solves with the factorised iteration matrix by the matrix type iwork(4):
// dense or sparse (types 0 to 2) in the matrix record, nothing for 3,
// banded (4 and 5) in rwork(41..) with pivots in iwork(21..).
int ddaslv(int *neq, double *delta, SparseMatrix *matrix, double *rwork, int *iwork);

#ifdef __cplusplus
}
#endif
