// Column operations of the matrix module with the search positions already
// known, for the elimination loops of the sparse LU and rank. Same results,
// growth and failure reports as the public operations.
#pragma once

#include "linalg/vkr_sparse.h"

namespace vkr_sparse {

// Both arrays of column col to newCapacity entries; MemoryError(where) when
// they cannot grow, the column then unchanged.
void growColumn(SparseMatrix *m, int col, int newCapacity, const char *where);

// SparseSwapRowsInColumn where pa is the first position of column col with
// a row >= a.
double swapRowsFrom(SparseMatrix *m, int col, int a, int b, int pa);

}  // namespace vkr_sparse
