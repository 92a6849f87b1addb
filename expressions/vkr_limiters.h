// Limiters and blends. dlimit_ and dlimit1_ latch the side they limit on in
// free evaluations and report a would-be change in locked ones; the smooth
// limiters and blends are continuous and need no discontinuity handling.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

double dlimit_(const double *x, const double *xmin, const double *xmax, int *side);
double dlimit1_(const double *x, const double *xmin, const double *xmax, const double *margin,
                int *side);
double sulimit_(const double *x, const double *limit, const double *band);
double sllimit_(const double *x, const double *limit, const double *band);
double slimit_(const double *x, const double *lower, const double *upper, const double *band);
double polysmooth_(const double *y1, const double *y2, const double *x, const double *x1,
                   const double *x2);
double polysmooth1_(const double *y1, const double *y2, const double *x, const double *x1,
                    const double *x2);
double smooth_(const double *y1, const double *y2, const double *x, const double *x1,
               const double *x2);
int vkrsmooth_(const double *lo, const double *hi, const double *r, const double *s,
               const double *x, double *out);

#ifdef __cplusplus
}
#endif
