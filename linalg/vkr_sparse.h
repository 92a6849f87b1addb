// The matrix record of the solvers and the linear analysis: dense
// (column-major) or sparse by columns (per column an ascending list of row
// indices with their values), with the column operations the sparse LU is
// built on, and the sparse LU, solve, condition estimate and rank.
//
// Rows and columns count from 0. Nothing checks indices: callers keep to
// 0 <= row < nrows and 0 <= col < ncols. None of this is reentrant.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SparseMatrix {
    int sparse;          // 1 sparse by columns, 0 dense
    double **colValues;  // sparse: per column its values (NULL for a column never filled)
    int **colRows;       // sparse: per column its row indices, strictly ascending
    int *diagPos;        // sparse: position of the pivot in each column after a factorisation
    int *colCount;       // sparse: stored entries per column
    int *colCapacity;    // sparse: allocated length of each column's two arrays
    double *dense;       // dense: nrows x ncols, entry (r, c) at r + c * nrows
    int ncols;
    int nrows;
    int *pivots;         // ncols; 0-based for the sparse LU, 1-based for dgefa
    double *rowScale;    // nrows, R of the equilibration
    double *colScale;    // ncols, C of the equilibration
    int rowsScaled;
    int colsScaled;
} SparseMatrix;

// Process-wide choice of the solvers' matrix form: -1 undecided, 0 dense, 1 sparse.
int setusesparse_(int *flag);
int getusesparse_(void);

SparseMatrix *GetSparseMatrixPtr(int ncols, int nrows, int sparse);
int FreeSparseMatrix(SparseMatrix *m);
int ResetSparseMatrix(SparseMatrix *m);
double GetMatValue(SparseMatrix *m, int row, int col);
int SetMatValue(SparseMatrix *m, int row, int col, double value);
int GetMatAsDense(SparseMatrix *m, double *dst);

// A full column into column col: its nonzeros (NaN kept) when sparse, all of it when dense.
int IncludeExpandedColumnToSparseMatrix(SparseMatrix *m, double *column, int col);
int AddSparseColumns(double *vval, int *vrow, int vcount, SparseMatrix *m, int col,
                     double factor, int startRow);
int SubtractSparseColumns(double *vval, int *vrow, int vcount, SparseMatrix *m, int col,
                          double factor, int startRow);
double SparseSwapRowsInColumn(SparseMatrix *m, int col, int a, int b);

int AddSparseMatrixProduct(SparseMatrix *a, SparseMatrix *b, SparseMatrix *c);
double MatrixNorm(SparseMatrix *m, double *w);
int SparseMatVectMultiply(SparseMatrix *m, double *x, double *y);
int sparse_compare(SparseMatrix *m, double *dense);
int sparse_check(SparseMatrix *m);

int SparseLU(SparseMatrix *m, int *info);
int SparseSolve(SparseMatrix *m, double *b);
int SparseLUCond(SparseMatrix *m, double *rcond, double *z, int *info);
// Destroys the contents and reorders the columns; pivots[k] is then the
// position that column k was moved to.
int SparseGetRank(SparseMatrix *m);

#ifdef __cplusplus
}
#endif
