// Slopes of a cubic Hermite interpolant along one grid line, by the four
// coefficient methods: 1 cubic spline, 2 Akima, 3 constrained cubic,
// 4 monotonicity preserving. y and s are read and written with a stride.
// End codes: 1 natural, 2 slope given in s, 3 cyclic (both ends),
// 4 constant second derivative over the end interval.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// diag, invh, dh and border are scratch arrays of at least N doubles each.
void SplineCub(const double *x, const double *y, double *s, int N, int lower, int upper,
               double *diag, double *invh, double *dh, double *border, int stride);
void Akimaderiv(const double *x, const double *y, double *s, int N, int stride, int lower,
                int upper);
void ConstrainedCubicderiv(const double *x, const double *y, double *s, int N, int stride,
                           int lower, int upper);
void MonotonicityPreservingderiv(const double *x, const double *y, double *s, int N, int stride,
                                 int lower, int upper);

#ifdef __cplusplus
}
#endif
