// Interval search over ascending breakpoints, periodic folding of an
// abscissa, the strict-monotonicity test of the spline creators, and plain
// linear interpolation whose interval stays locked outside free evaluations.
// Stateless: intervals and period counters belong to the caller.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Interval of x: -1 below xs[0], i for xs[i] <= x < xs[i+1], n-1 from xs[n-1] on.
int getintbin_(const double *x, const double *xs, const int *n);
int getint_(const double *x, const double *xs, const int *n);
// Moves *interval from where it was to the interval of x; 1 when it moved.
int checkint_(const double *x, const double *xs, const int *n, int *interval);

double cyclicx_(const double *x, const double *xs, const int *n);
double cyclicx2_(const double *x, const double *xs, const int *n, int *counter);

int CheckMonotonicity(const double *values, int count, int *increasing, int *where);

double linter_(const double *x, const double *xs, const double *ys, const int *n, int *interval,
               const int *extrapolate);
double linter2_(const double *u, const double *v, const int *nu, const double *us, const int *nv,
                const double *vs, const double *z, int *intervalU, int *intervalV,
                const int *extrapolate);
double lintde_(const double *x, const double *xs, const double *ys, const int *n, int *interval,
               const int *extrapolate);

// Stops the run when a caller's remembered interval of an n-point table lies
// outside -2..n-1 (-2: never evaluated). who names the called function.
void vkrCheckInterval(const char *who, int interval, int n);

#ifdef __cplusplus
}
#endif
