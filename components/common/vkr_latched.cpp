// Latched lower limiter, dead zone and angle wrap: the branch is chosen in a
// free evaluation and held, with would-be changes reported, in all others.
#include <cmath>
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"

using vkrcomp::isFree;
using vkrcomp::reportChange;

namespace {

// Five units in the last place of 360, recomputed at every run's first
// evaluation; shared by every caller.
double wrapTolerance = 0.0;

}  // namespace

extern "C" {

double llimit_(const double *x, const double *lower, int *state)
{
    if (isFree(nullptr)) {
        if (*lower >= *x) {
            *state = -1;
            return *lower;
        }
        *state = 0;
        return *x;
    }
    if (*state == -1) {
        reportChange(*x > *lower);
        return *lower;
    }
    reportChange(*x <= *lower);
    return *x;
}

double dead_(const double *x, const double *lower, const double *upper, int *state)
{
    if (isFree(nullptr)) {
        if (*lower > *x)
            *state = -1;
        else if (*x >= *lower && *x <= *upper)
            *state = 0;
        else
            *state = 1;  // also a NaN input
    }
    double out;
    bool changed;
    if (*state == -1) {
        out = *x - *lower;
        changed = *x >= *lower;
    } else if (*state == 0) {
        out = 0.0;
        changed = *lower > *x || *x > *upper;
    } else {
        out = *x - *upper;
        changed = *upper >= *x;
    }
    reportChange(changed);  // never set right after a free choice
    return out;
}

void mod360_(const double *angle, double *wrapped, int *count)
{
    if (firstc_() == 1) wrapTolerance = (360.0 - nextnum(360.0, 0.0)) * 5.0;
    double a = *angle;
    if (isFree(nullptr)) {
        // The revolution count is an int; a non-finite angle would never wrap.
        if (!(std::fabs(a) / 360.0 < 2147483000.0)) {
            vkrfprintf(stderr,
                       "\nAngle %g degree cannot be wrapped into one revolution (mod360).\n", a);
            vkrfprintf(stderr, "Terminating program\n\n");
            VkrExit(1);
        }
        int n = int(a / 360.0);
        double w = a + double(n) * -360.0;
        while (w >= 360.0) {
            n += 1;
            w = a + double(n) * -360.0;
        }
        while (w < 0.0) {
            n -= 1;
            w = a + double(n) * -360.0;
        }
        *count = n;
        *wrapped = w;
        return;
    }
    double w = a + double(*count) * -360.0;
    *wrapped = w;
    reportChange(w >= 360.0 + wrapTolerance || w < -wrapTolerance);
}

}  // extern "C"
