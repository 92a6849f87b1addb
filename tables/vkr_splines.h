// What other folders may call of the splines: interval search and linear
// interpolation over plain arrays, and the 1-D linear and cubic, 2-D linear,
// multi-curve and N-D splines and the response surfaces addressed by handle.
// Arguments are passed by address unless a declaration says otherwise.
//
// A component creates a spline once and keeps the handle:
//     int h = lsplinit_(&n, x, y, &left, &right);   // -1 after a message
// and evaluates it in every model evaluation with its discontinuity switch:
//     double v = getlspl_(&h, &t, &lock);           // lock 1: keep the interval
#pragma once

#include "tables/vkr_interval.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1-D linear splines. Out-of-range modes: 1 extrapolate, 2 hold, 3 cyclic
// (on the left; a right 3 holds).
int lsplinit_(const int *n, const double *x, const double *y, const int *left, const int *right);
double getlspl_(const int *handle, const double *x, const int *lock);
double getlspd_(const int *handle, const double *x, const int *lock);
double getlspi_(const int *handle, const double *x, const int *lock);
double getlspla_(const int *handle, const double *x, const int *lock, int *interval);
double getlspda_(const int *handle, const double *x, const int *lock, int *interval);
double getlspia_(const int *handle, const double *x, const int *lock, int *interval);
double intinvbm_(const int *handle, const double *x);
void lsplxtime_(const int *handle, const int *flag);
double freelsp_(const int *handle);
void FreeAllLinearSplines(void);

// 1-D cubic splines. End conditions: 1 natural, 2 given slope, 3 cyclic
// (left only). Modes: 1 continue linearly, other values continue the cubic.
int splinit_(const int *n, const double *x, const double *y, const int *leftCondition,
             const double *leftSlope, const int *rightCondition, const double *rightSlope,
             const int *leftMode, const int *rightMode);
double getspl_(const int *handle, const double *x);
double getspd_(const int *handle, const double *x);
double getsp2_(const int *handle, const double *x, int *interval);
double freespl_(const int *handle);
void FreeAllCubicSplines(void);

// 2-D linear splines; z[i + nx*j] is the value at (x1[i], x2[j]).
int lsplini2_(const int *nx, const int *ny, const double *x1, const double *x2, const double *z,
              const int *left1, const int *right1, const int *left2, const int *right2);
double getlspl2_(const int *handle, const double *x1, const double *x2, const int *lock);
double getlspdx_(const int *handle, const double *x1, const double *x2, const int *lock);
double getlspdy_(const int *handle, const double *x1, const double *x2, const int *lock);
void setlspl2point_(const int *handle, int i, int j, double value);
void ComputeSlopes2d(const int *handle, int direction);
void FreeLinearSplineSpace2d(void);

// Families of curves v(x) at curve parameters y, and families of those at
// part parameters w. Curve type 0 linear, 1 cubic.
int msplinit_(const int *n, const int *points, const double *x, const double *y, const double *v,
              const int *top, const int *bottom, const int *leftCondition,
              const double *leftSlope, const int *rightCondition, const double *rightSlope,
              const int *leftMode, const int *rightMode, const int *type);
double getmspl_(const int *handle, const double *x, const double *y, const int *lock);
double getmspdx_(const int *handle, const double *x, const double *y, const int *lock);
double getmspdy_(const int *handle, const double *x, const double *y, const int *lock);
int m3dsplinit_(const int *m, const int *unused, const int *points, const int *curves,
                const double *x, const double *y, const double *w, const double *v,
                const int *top, const int *bottom, const int *leftCondition,
                const double *leftSlope, const int *rightCondition, const double *rightSlope,
                const int *leftMode, const int *rightMode, const int *type);
double getm3dspl_(const int *handle, const double *x, const double *y, const double *w,
                  const int *lock);
double getm3dspdx_(const int *handle, const double *x, const double *y, const double *w,
                   const int *lock);
double getm3dspdy_(const int *handle, const double *x, const double *y, const double *w,
                   const int *lock);
double getm3dspdz_(const int *handle, const double *x, const double *y, const double *w,
                   const int *lock);
void FreeAllMultiSplines(void);
void FreeAllMulti3Splines(void);

// N-D splines of 1 to 8 inputs on a rectangular grid, values[] with the
// first axis fastest; axes may be given decreasing. End codes per axis
// (lower, upper): constant 1 hold, 2 cyclic; linear 1 extrapolate, 2 hold,
// 3 cyclic, 4 as 1; cubic 1 natural, 2 given slope (endValues), 3 cyclic,
// 4 constant second derivative in the end cell. Cubic extrapolation modes:
// 1 linear, 2 the end cell's cubic. Cubic methods: 1 cubic spline, 2 Akima,
// 3 constrained, 4 monotonicity preserving. disc 1 keeps the cell of the
// last free evaluation outside free evaluations (cubic splines only for
// second derivatives). Evaluations return 1, or 0 after a message.
int csplinitnd_(const int *dim, const int *npts, const double *const *axes, const double *values,
                const int *bc, const int *disc);
int lsplinitnd_(const int *dim, const int *npts, const double *const *axes, const double *values,
                const int *bc, const int *disc);
int splinitnd_(const int *dim, const int *npts, const double *const *axes, const double *values,
               const int *bc, const double *endValues, const int *extModes, const int *disc);
int vkrsplinitnd_(const int *method, const int *dim, const int *npts, const double *const *axes,
                  const double *values, const int *bc, const double *endValues,
                  const int *extModes, const int *disc);
int splfree_(const int *handle);
int splreorder_(const int *handle, const int *perm);
int splsetpt_(const int *handle, const int *index, const double *value);
int splxtime_(const int *handle, const int *axis, const int *flag);
int getndrank_(const int *index, const int *npts, int n);
void FreeAllNDSplines(void);

// Directions count the inputs from 1; all second derivatives come as the
// upper triangle row by row, n(n+1)/2 values.
int spleval_(const int *handle, const double *inputs, double *result);
int splevald_(const int *handle, const int *direction, const double *inputs, double *result);
int splevald2_(const int *handle, const int *directions, const double *inputs, double *result);
int splevalalld_(const int *handle, const double *inputs, double *results);
int splevalalld2_(const int *handle, const double *inputs, double *results);
int splevali_(const int *handle, const double *inputs, double *result);
// The same with one address per input and per result after the fixed arguments.
int splevalv_(const int *handle, ...);
int splevalvd_(const int *handle, const int *direction, ...);
int splevalvd2_(const int *handle, const int *directions, ...);
int splevalvalld_(const int *handle, ...);
int splevalvalld2_(const int *handle, ...);
// 1 when some input newly left its axis range (states latched in free
// evaluations only).
int splextrapol_(const int *handle, const double *inputs);
double spldlimit_(const double *x, const double *lower, const double *upper, int *state);

// Response surfaces: order 0..2 quadratic forms over (1, x1..xn), one
// (n+1) x (n+1) matrix per response; order m >= 3 polynomials of total
// degree m, one coefficient per monomial (a single column). response -1
// asks for all responses in order.
int rsminit_(const int *order, const int *inputs, const int *responses, double ***coefficients,
             char **inputNames, char **responseNames);
int rsmeval_(const int *handle, const int *response, const double *inputs, double *results);
int rsmevald_(const int *handle, const int *response, const int *direction, const double *inputs,
              double *results);
int rsmevald2_(const int *handle, const int *response, const int *directions,
               const double *inputs, double *results);
int rsmevalalld_(const int *handle, const int *response, const double *inputs, double *results);
int rsmevalalld2_(const int *handle, const int *response, const double *inputs, double *results);
void rsmfree_(const int *handle);
// Frees a coefficient list of that shape allocated with malloc (the file
// reader's lists).
void rsmfreelist_(const int *order, const int *inputs, const int *responses,
                  double ***coefficients);
void FreeAllRSM(void);

// Tridiagonal solves of the cubic splines (a[0], c[n-1] not read by thomas_).
void thomas_(const int *n, const double *a, double *b, const double *c, double *d, double *M);
void modthomas(const int *N, const double *a, const double *b, const double *c, const double *r,
               double *M);

#ifdef __cplusplus
}
#endif
