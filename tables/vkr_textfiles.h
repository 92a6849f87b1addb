// Text files other than numeric tables: any file as a list of lines, the
// linearisation (".jac") and state-space files read back, and the rewriting
// of an N-D table through expressions.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The lines of a file (line ends and leading blanks removed, empty lines
// left out, '#' lines too when *skipComments is not 0): a heap array of heap
// strings, or NULL with *count -1 (absent) or 0 (nothing kept).
char **rtableml_quiet(const char *name, int *count, const int *skipComments, int report);
char **rtableml_(const char *name, int *count, const int *skipComments);

// n states, m inputs, p outputs; A n x n, B n x m, C p x n, D p x m, row
// after row (NULL when a size is 0); the state values or NULL. 1 read, 0 failed.
int vkrreadjac_(const char *name, int *n, int *m, int *p, double **a, double **b, double **c,
                double **d, double **states);
int vkrreadssp_(const char *name, int *n, int *m, int *p, double **a, double **b, double **c,
                double **d, double **states);

// Rewrites the axes of an N-D table through one expression per axis (over
// that axis's name) and its values through one expression over all names.
int processdata_(const int *d, const int *points, double *axes, double *values,
                 char *const *preExpressions, const char *postExpression, char *const *names);

#ifdef __cplusplus
}
#endif
