// Scalar functions with a branch that the discontinuity protocol must see
// (absolute value, modulo with a revolution count, signed square root with
// a linear part near zero), a smooth absolute value, rounding, and the
// report of a failed expression by the evaluator's quiet level.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

double absdis_(const double *x, int *branch);
double sabs_(const double *x, const double *b);
double modulodh_(const double *x, const double *offset, const double *lo, const double *hi,
                 double *revolutions, const int *handle);
double modulo_(const double *x, const double *offset, const double *lo, const double *hi,
               double *revolutions);
double lsqrtadh_(const double *x, const double *xcrit, int *branch, const int *handle);
double lsqrta_(const double *x, const double *xcrit, int *branch);
double vkrround_(const double *x);
int printerrsp_(const char *expression, const char *context, const char *code,
                const int *instance);

#ifdef __cplusplus
}

// x folded into [0, m) for m > 0 and a finite x, without stepping one
// period at a time.
double FoldModulo(double x, double m);
#endif
