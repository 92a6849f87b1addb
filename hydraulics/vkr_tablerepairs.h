// Repairs of flow tables read from files: zero points, mirroring and
// reversal. Arrays handed out are the caller's, freed with free().
//
// Insertion indexes: k >= 0 the position of the added zero point (into the
// joined axes for the opening tables), -1 a zero point is there already,
// -2 it carries a flow. The status only rises: 1 a point was added, 2 a
// flow at zero pressure drop. Layouts are those of the table readers.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// 1-D and 2-D tables with the pressure drop on the first axis.
int check_point_in_zero_1D_2D(const char *text, const int *counts, int slices, const double *axes,
                              const double *values, int *insert, int *zeroIndex, int *status);
void add_point_in_zero_1D_2D(int dim, int *counts, int nvalues, int slices, int insert,
                             const double *axes, const double *values, double **outAxes,
                             double **outValues);
// Mirrors the points of positive pressure drop about the zero point; others
// (negative pressure drops) are not kept.
void symmetry_1D_2D_table(int dim, int *counts, const double *axes, const double *values,
                          double **outAxes, double **outValues);
void change_sign_1D_2D(int dim, const int *counts, double *axes, double *values);

// Curve families with the pressure drop inside each curve; a code per curve.
int check_point_in_zero_M1D_table(const char *text, int ncurves, const int *points,
                                  const double *x, const double *values, int *codes,
                                  int *status);
void add_point_in_zero_M1D_table(const int *ncurves, const int *points, const int *codes,
                                 const double *x, const double *values, int **outPoints,
                                 double **outX, double **outValues);
void symmetry_M1D_table(const int *ncurves, const int *points, const int *codes,
                        const double *x, const double *values, int **outPoints, double **outX,
                        double **outValues);
void change_sign_M1D_table(const int *ncurves, const int *points, double *x, double *values);

// Opening tables: the pressure drop is the second axis ("2D", "3D") or the
// curve parameter ("T1D", "T3D"). Codes of the curve forms: 1 no zero
// curve, -1 a zero curve, -2 a zero curve with a flow.
int check_point_in_zero_2D_3D_table_x(const char *text, const int *counts, const int *slices,
                                      const double *axes, const double *values, int *insert,
                                      int *zeroIndex, int *status);
void add_point_in_zero_2D_3D_table_x(const int *dim, int *counts, const int *nvalues,
                                     const int *slices, const int *insert, const double *axes,
                                     const double *values, double **outAxes, double **outValues);
int check_point_in_zero_T1D_table_x(const char *text, const int *ncurves, const int *points,
                                    const double *x, const double *params, const double *values,
                                    int *code, int *status);
void add_point_in_zero_T1D_table_x(const int *ncurves, const int *points, int code,
                                   const double *x, const double *params, const double *values,
                                   int *outNcurves, int **outPoints, double **outX,
                                   double **outParams, double **outValues);
int check_point_in_zero_T3D_table_x(const char *text, const int *nsets, const int *curvesPerSet,
                                    const int *points, const double *params,
                                    const double *values, int *codes, int *summary, int *status);
void add_point_in_zero_T3D_table_x(const int *nsets, const int *curvesPerSet, const int *points,
                                   const int *codes, const double *x, const double *params,
                                   const double *setValues, const double *values,
                                   int **outPoints, int **outCurvesPerSet, double **outX,
                                   double **outParams, double **outValues);

#ifdef __cplusplus
}
#endif
