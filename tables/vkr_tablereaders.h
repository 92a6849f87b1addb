// Table readers: a table file (or the table stored under its name) into
// heap arrays the caller frees, in the units the caller wants.
//
// The wanted-unit list, when given, holds entry 0 for the values and entry k
// for axis k ("XY": entry k-1 for column k), with an entry for every array
// the reader converts; a NULL or empty entry leaves that array as read, and a
// unit ending in " is_difference" takes the factor without the offset.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 0D: the first number of each line. Return 0; *count -1 on failure.
int rtable0du_(const char *name, int *count, double **values, const char *const *units);
int rtable0d_(const char *name, int *count, double **values);

// 1D: x y pairs. Return 0; *count -1 on failure.
int rtable1du_(const char *name, int *count, double **x, double **y, const char *const *units);
int rtable1d_(const char *name, int *count, double **x, double **y);

// N-D: *d in, 1..8 wanted or 0 and less for the file's; out, the number read.
// counts[d], axes[sum of the counts], values[product], axis 1 fastest.
// 1 read, 0 failed.
int rtablend_(const char *name, int *d, int **counts, double **axes, double **values,
              const char *const *units);
// x holds both axes (nx + ny values), y a copy of the second.
int rtable2du_(const char *name, int *nx, int *ny, double **x, double **y, double **values,
               const char *const *units);
int rtable2d_(const char *name, int *nx, int *ny, double **x, double **y, double **values);
int rtable3du_(const char *name, int *nx, int *ny, int *nz, double **x, double **y, double **z,
               double **values, const char *const *units);
int rtable3d_(const char *name, int *nx, int *ny, int *nz, double **x, double **y, double **z,
              double **values);

// Curve family ("T1D"): the number of curves, -1 on failure.
int rtablemd_(const char *name, int **points, double **x, double **y, double **z,
              const char *const *units);
// "T3D": the number of curves over all parts, -1 on failure.
int rtablem3d_(const char *name, int *parts, int **points, int **curvesPerPart, double **x,
               double **y, double **w, double **values, const char *const *units);
// "XY": values column after column. 1 read, 0 failed (rows and columns -1).
int rtablexy_(const char *name, int *rows, int *columns, double **values,
              const char *separators, const char *const *units);

#ifdef __cplusplus
}
#endif
