// Limiters with a latched side, smooth limits and blends.
#include "expressions/vkr_limiters.h"

#include <cmath>
#include <utility>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_system.h"

namespace {

// Passes a flag of 1 to disloc_; the locked branches of dlimit_ call this when x has crossed to
// where a free evaluation would pick another side.
void Report()
{
    int changed = 1;
    disloc_(&changed);
}

}  // namespace

extern "C" {

// In a free evaluation (getofg_ is 0) x is clamped and the side is recorded: 1 upper, -1 lower, 0
// inside. In a locked evaluation the recorded side decides the result and a would-be change is
// only reported. Example with limits 0 and 10: a free x = 12 sets side 1 and returns 10; a later
// locked x = 9 reports but still returns 10.
double dlimit_(const double *x, const double *xmin, const double *xmax, int *side)
{
    double v = *x, lo = *xmin, hi = *xmax;
    if (getofg_() == 0) {
        if (v >= hi) {
            *side = 1;
            return hi;
        }
        if (v <= lo) {
            *side = -1;
            return lo;
        }
        *side = 0;
        return v;
    }
    // The upper test comes first, so x equal to both limits latches side 1.
    if (*side == 1) {
        if (v < hi) Report();
        return hi;
    }
    if (*side == -1) {
        if (v > lo) Report();
        return lo;
    }
    // With side 0 a locked evaluation returns x unclamped, even past a limit; both tests can
    // report in the same call.
    if (v >= hi) Report();
    if (v <= lo) Report();
    return v;
}

// The first call and any unlatched side go straight to dlimit_. A latched side stays latched until
// x clears a release threshold moved inward by the margin. The call that releases still returns
// the old limit; dlimit_ has already written the new side, so the next call follows it.
double dlimit1_(const double *x, const double *xmin, const double *xmax, const double *margin,
                int *side)
{
    if (firstc_() || (*side != 1 && *side != -1)) return dlimit_(x, xmin, xmax, side);
    double lo = *xmin, hi = *xmax, m = *margin;
    // A latched side is released only once x is past the margin.
    if (*side == -1) {
        // Lower release threshold. Example with lo = 0, hi = 10, m = 0.1: min(0.1, 1) = 0.1, so x
        // = 0.05 keeps side -1 and x = 0.2 frees it.
        double release = std::fmin(lo + m * (1 + lo), lo + m * (hi - lo));
        dlimit_(x, &release, xmax, side);
        return lo;
    }
    // Upper release threshold, mirrored. With hi = 10, lo = 0, m = 0.1 it is max(8.9, 9) = 9.
    double release = std::fmax(hi - m * (1 + hi), hi - m * (hi - lo));
    dlimit_(x, xmin, &release, side);
    return hi;
}

// Returns x below l - a and l above l + a. Between them it subtracts a parabola whose slope falls
// from 1 to 0, so value and slope join both pieces. Example with l = 10, a = 2, x = 10: d = 2,
// giving 10 - 4/8 = 9.5. With a = 0 the two tests cover every x, so there is no division.
double sulimit_(const double *x, const double *limit, const double *band)
{
    double v = *x, l = *limit, a = *band;
    if (v >= l + a) return l;
    if (v <= l - a) return v;
    double d = v - (l - a);
    return v - d * d / (4 * a);
}

// Mirrors sulimit_ by negation into a smooth lower limit. With limit 0, band 2 and x = 0 it
// returns 0.5.
double sllimit_(const double *x, const double *limit, const double *band)
{
    double nx = -*x, nl = -*limit;
    return -sulimit_(&nx, &nl, band);
}

double slimit_(const double *x, const double *lower, const double *upper, const double *band)
{
    // The upper limit is applied first and the lower one to its result, so where the bands overlap
    // the lower limit wins.
    double u = sulimit_(x, upper, band);
    return sllimit_(&u, lower, band);
}

double polysmooth_(const double *y1, const double *y2, const double *x, const double *x1,
                   const double *x2)
{
    if (*x <= *x1) return *y1;
    if (*x >= *x2) return *y2;
    // u runs from 0 at x1 to 1 at x2. When x1 >= x2 the two tests above take every x, so this
    // division never sees a zero width.
    double u = (*x - *x1) / (*x2 - *x1);
    double w = 1 - u, w2 = w * w;
    // The weight on y1 is 1 at u = 0 and 0 at u = 1. At u = 0.5 it is (1/32) * 16 = 0.5, the plain
    // average.
    return *y2 + (*y1 - *y2) * w2 * w2 * w * (1 + u * (5 + u * (15 + u * (35 + u * 70))));
}

double polysmooth1_(const double *y1, const double *y2, const double *x, const double *x1,
                    const double *x2)
{
    if (*x <= *x1) return *y1;
    if (*x >= *x2) return *y2;
    double u = (*x - *x1) / (*x2 - *x1);
    double w = 1 - u;
    // This weight is also 1 at u = 0, 0 at u = 1 and 0.5 at u = 0.5: 0.25 * (1 + 1 - 1 + 1).
    return *y2 + (*y1 - *y2) * w * w * (1 + u * (2 + u * (-4 + u * 8)));
}

// Blends from r toward s with a tanh of x, scaled so x = lo gives tanh(-4) and x = hi gives
// tanh(4). The ends therefore come close to r and s but do not reach them exactly, and the
// midpoint gives their average. The return is 0 when the bounds were reversed or equal, 1
// otherwise.
int vkrsmooth_(const double *lo, const double *hi, const double *r, const double *s,
               const double *x, double *out)
{
    double a = *lo, b = *hi;
    int result = 1;
    if (a >= b) {
        if (a > b) std::swap(a, b);
        else b += 2.2250738585072014e-308;
        // Adding the smallest normal double leaves most bounds unchanged; a
        // zero width would give 0/0 at x = lo.
        if (b == a) b = std::nextafter(a, INFINITY);
        result = 0;
    }
    double f = std::tanh(8 * (*x - a) / (b - a) - 4);
    *out = (*r * (1 - f) + *s * (1 + f)) / 2;
    return result;
}

// Maps x1 and x2 to the blend bounds and y1 and y2 to its end values; the status from vkrsmooth_
// is dropped.
double smooth_(const double *y1, const double *y2, const double *x, const double *x1,
               const double *x2)
{
    double result = 0;
    vkrsmooth_(x1, x2, y1, y2, x, &result);
    return result;
}

}  // extern "C"
