// Row and column equilibration of iteration matrices (off unless switched
// on), and comparisons and a subtraction that treat round-off as zero.
#pragma once

#include "linalg/vkr_sparse.h"

#ifdef __cplusplus
extern "C" {
#endif

// Accepts only 0 or 1; other values leave the switch unchanged.
int SetMatrixEquilibration(int on);
int is_matrix_equilibration(void);
// Both scale in place through the matrix's rowScale and colScale and set rowsScaled and
// colsScaled, only while the switch is on.
int EquilibrateSparseMatrix(SparseMatrix *m);
int EquilibrateDenseMatrix(SparseMatrix *m);
int VectorScaling(int n, double *v, double *s);

// LAPACK DGEEQU and DLAQGE semantics over a SparseMatrix, with plain C arguments passed by value
// or pointer.
int sparse_dgeequ(SparseMatrix *m, double *r, double *c, double *rowcnd, double *colcnd,
                  double *amax, int *info);
int sparse_dlaqge(SparseMatrix *m, double *r, double *c, double rowcnd, double colcnd,
                  double amax, char *equed);
int vkr_dgeequ(int m, int n, double *a, double *r, double *c, double *rowcnd, double *colcnd,
               double *amax, int *info);
int vkr_dlaqge(int m, int n, double *a, double *r, double *c, double rowcnd, double colcnd,
               double amax, char *equed);

// Return 1 or 0; floatsame and sametotol compare only entries with a nonzero mask.
int veryclose(double x, double y, int n);
int floatsame(double *a, double *b, int *mask, int n);
int sametotol(double *a, double *b, int *mask, int n);
// DoSubtraction returns 0 when a - b is smaller than the bound that GetRoundoffs gives.
double GetRoundoffs(double a, double b);
double DoSubtraction(double a, double b);

#ifdef __cplusplus
}
#endif
