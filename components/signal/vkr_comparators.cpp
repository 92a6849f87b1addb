// Comparators and signal switch: the result of the comparison is latched in
// free evaluations and a would-be change reported in all others.
#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"

namespace {

void compare(bool live, double *output, int *latched, const int *flag)
{
    int now = live ? 1 : 0;
    if (*flag == 0) *latched = now;
    *output = *latched ? 1.0 : 0.0;
    vkrcomp::reportChange(now != *latched);
}

}  // namespace

extern "C" {

void lt00in_(int *, int *) {}
void gt00in_(int *, int *) {}
void switch01in_(int *, double *, int *) {}

// 1 while b is below a.
void lt00_(int *, double *a, double *output, double *b, int *is, int *flag)
{
    compare(*a > *b, output, is, flag);
}

// 1 while b is above a.
void gt00_(int *, double *a, double *output, double *b, int *is, int *flag)
{
    compare(*b > *a, output, is, flag);
}

// The first input from the threshold up, the second below it.
void switch01_(int *, double *output, double *control, double *first, double *second,
               double *real, int *is, int *flag)
{
    const double threshold = real[0];
    if (*flag == 0) is[0] = *control >= threshold ? -1 : 1;
    bool change;
    if (is[0] == -1) {
        *output = *first;
        change = threshold > *control;
    } else {
        *output = *second;
        change = *control >= threshold;
    }
    vkrcomp::reportChange(change);
}

}  // extern "C"
