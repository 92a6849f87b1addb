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

// Complete pivoting, shared by the rank and the reduction of implicit
// models: the largest magnitude among the stored entries at rows >= f of
// columns f..ncols - 1, column by column, the first of equal magnitudes
// winning (0 when there is none), with its row and column. start, when
// given, holds per column a position before which no row >= f is stored.
double largestInBlock(SparseMatrix *m, int f, const int *start, int *row, int *col);

// Exchanges columns a and b whole (lists, counts, capacities, diagonal
// positions) and the entries of pivots (column positions) that hold a and b.
void exchangeColumns(SparseMatrix *m, int a, int b);

}  // namespace vkr_sparse
