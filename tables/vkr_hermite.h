// The constant sparse matrices that turn the Hermite data of an N-D cubic
// cell (values and width-scaled derivatives at its corners) into the
// coefficients of the cell's polynomial, for 1 to 5 axes.
//
// Column b * 2^n + k: corner k (bit d set: upper end along axis d) of
// derivative block b (the set of differentiated axes, by size, then
// lexicographically). Row p_0 + 4 p_1 + ...: the coefficient of the product
// of t_d^p_d, t_d running from 0 to 1 across the cell.
#pragma once

#include "linalg/vkr_sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each returns a new header over the shared constant columns; it must never
// be released, which would release the shared columns.
SparseMatrix *get_DA1_matrix(void);
SparseMatrix *get_DA2_matrix(void);
SparseMatrix *get_DA3_matrix(void);
SparseMatrix *get_DA4_matrix(void);
SparseMatrix *get_DA5_matrix(void);

#ifdef __cplusplus
}
#endif

// The matrix of n axes, made on first use and kept while the library is
// loaded; nullptr for n outside 1..5.
SparseMatrix *GetDAMatrix(int n);
