// Small numeric services shared by the runtime, the expression evaluator,
// the root finder and the integrators.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

double nextnum(double x, double y);
void initialize(void);
double GetMachEps(void);
double d1mach(void);
int BadNum(double x);
int ContainsBadNum(int n, const double *x);
double vkr_pow_dd(double *x, double *y);
double vkr_pow_ddi(double *x, int *n);
double vkr_d_sign(double *a, double *b);
void disableintopt_(void);
int IsIntOptDisabled(void);
void SetFirstCallOfStep(void);
void ClearFirstCallOfStep(void);
int firstcallofstep_(void);
int setupieeefp(void);

#ifdef __cplusplus
}
#endif
