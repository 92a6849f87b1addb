// Bracketing root finder for one scalar equation f(x) = 0: quadratic
// interpolation, regula falsi and bisection, each falling back to the next
// when it fails or does not shrink the bracket enough.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef double (*NlsolvFunc)(double *x);

void nlsolv_(double *xl, double *root, double *xr, NlsolvFunc f, const int *maxIter,
             int *status);
void nlsolvb_(double *xl, double *root, double *xr, double *fl, double *fr, NlsolvFunc f,
              const int *maxIter, int *status);
void nlsolv_controller(double *x, double a, double b, double fa, double fb, NlsolvFunc f,
                       int maxIter, int *status);

// One step on the bracket [a, b] around the current point x. nlsol1 and
// nlsol2 return 0 when the step fails, nlsol3 when the bracket did not change.
int nlsol1(double *x, double *fx, double *a, double *b, double *fa, double *fb, NlsolvFunc f);
int nlsol2(double *x, double *fx, double *a, double *b, double *fa, double *fb, NlsolvFunc f);
int nlsol3(double *a, double *b, double *fa, double *fb, NlsolvFunc f);
int converged(double a, double b);

#ifdef __cplusplus
}
#endif
