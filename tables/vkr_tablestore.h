// The in-memory table store: tables that a program supplies under a file
// name (origin 1) and copies of the table files the readers have read
// (origin 2), one registry per kind, freed at the end of the run.
#pragma once

#include "tables/vkr_tableheader.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { TABLE_SUPPLIED = 1, TABLE_CACHED = 2 };

// The head every stored record starts with.
typedef struct StoredTable {
    char *name;        // placeholders of the name given replaced by the circuit name
    char **units;      // as in TableHeader
    int nunits;
    char **tokens;
    int ntokens;
    int origin;
} StoredTable;

// Additions copy what they are given and return the number of tables of that
// kind now stored (-1 for sizes no table can have). from_memory hands back
// fresh heap copies and, with a header, the stored units and tokens.
int rtable0d_add(const char *name, int count, const double *values);
int rtable0d_add2(const char *name, int count, const double *values, char *const *units,
                  int origin);
int rtable0d_from_memory(const char *name, int *count, double **values, TableHeader *header,
                         int origin);
int rtable0d_exist(const char *name);

int rtablend_add(const char *name, int d, const int *points, const double *axes,
                 const double *values, char *const *units);
int rtablend_add2(const char *name, int d, const int *points, const double *axes,
                  const double *values, char *const *units, int origin);
// *d: in, 0 or less for any number of axes; out, the stored number.
int rtablend_from_memory(const char *name, int *d, int **points, double **axes,
                         double **values, TableHeader *header, int origin);
int rtablend_exist(const char *name, int *d);

int rtable1d_add(const char *name, int n, const double *x, const double *y);
int rtable1d_add2(const char *name, int n, const double *x, const double *y,
                  char *const *units, int origin);
int rtable1d_from_memory(const char *name, int *n, double **x, double **y, TableHeader *header,
                         int origin);
int rtable2d_add(const char *name, int nx, int ny, const double *x, const double *y,
                 const double *values);
int rtable2d_from_memory(const char *name, int *nx, int *ny, double **x, double **y,
                         double **values, int origin);
int rtable3d_add(const char *name, int nx, int ny, int nz, const double *x, const double *y,
                 const double *z, const double *values);
int rtable3d_from_memory(const char *name, int *nx, int *ny, int *nz, double **x, double **y,
                         double **z, double **values, int origin);

int rtablemd_add(const char *name, int curves, const int *points, const double *x,
                 const double *y, const double *z, char *const *units);
int rtablemd_add2(const char *name, int curves, const int *points, const double *x,
                  const double *y, const double *z, char *const *units, int origin);
int rtablemd_from_memory(const char *name, int **points, double **x, double **y, double **z,
                         TableHeader *header, int origin);
int rtablemd_exist(const char *name);

int rtablem3d_add(const char *name, int parts, int curves, const int *points,
                  const int *curvesPerPart, const double *x, const double *y, const double *w,
                  const double *values, char *const *units);
int rtablem3d_add2(const char *name, int parts, int curves, const int *points,
                   const int *curvesPerPart, const double *x, const double *y, const double *w,
                   const double *values, char *const *units, int origin);
int rtablem3d_from_memory(const char *name, int *parts, int **points, int **curvesPerPart,
                          double **x, double **y, double **w, double **values,
                          TableHeader *header, int origin);
int rtablem3d_exist(const char *name);

int rtable_multi_line_add(const char *name, char *const *lines, int count);
int rtable_multi_line_add2(const char *name, char *const *lines, int count, int origin);
char **rtableml_from_memory(const char *name, int *count, const int *skipComments, int origin);
int rtableml_exist(const char *name);

int rtablexy_add(const char *name, int rows, int columns, const double *values,
                 char *const *units);
int rtablexy_add2(const char *name, int rows, int columns, const double *values,
                  char *const *units, int origin);
int rtablexy_from_memory(const char *name, int *rows, int *columns, double **values,
                         TableHeader *header, int origin);
int rtablexy_exist(const char *name);

StoredTable *rtable_add_tokens2(const char *name, int format, char *const *tokens, int count,
                                int origin);
StoredTable *rtable_add_tokens(const char *name, int format, char *const *tokens, int count);
int vkr_get_table_tokens_from_memory(const char *name, char ***tokens, int *count, int origin);

char **CopyStringList(char *const *list, int count, int *kept, int skipComments);
void TableCommonToHeader(const StoredTable *table, TableHeader *header);

#ifdef __cplusplus
}
#endif
