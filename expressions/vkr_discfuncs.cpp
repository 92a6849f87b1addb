// Scalar functions with a latched branch, rounding, and the quiet-level
// report of a failed expression.
#include "expressions/vkr_discfuncs.h"

#include <cmath>

#include "expressions/vkr_expr.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"

namespace {

// Reports a discontinuity to disloc_ with the value 1, only when the held branch no longer matches
// the argument.
void ReportIf(bool changed)
{
    if (!changed) return;
    int one = 1;
    disloc_(&one);
}

// getofg_() == 0 marks a free evaluation, in which a branch is chosen again rather than held.
bool Free() { return getofg_() == 0; }

}  // namespace

// fmod keeps the sign of x, so a negative remainder is shifted up by m. For example x = -0.5 and m
// = 2 give -0.5 + 2 = 1.5.
double FoldModulo(double x, double m)
{
    double r = std::fmod(x, m);
    if (r < 0) r += m;
    if (r >= m) r = 0;  // a tiny negative remainder rounds up to m
    return r;
}

extern "C" {

// The sign is chosen only in free evaluations. Otherwise the held formula still applies past zero,
// so a held branch 1 with v = -0.1 returns -0.1 and reports the crossing.
double absdis_(const double *x, int *branch)
{
    double v = *x;
    if (Free()) *branch = v >= 0 ? 1 : -1;
    if (*branch == 1) {
        ReportIf(v < 0);
        return v;
    }
    ReportIf(v >= 0);
    return -v;
}

// Between -w and w a parabola joins the two lines. At v = w it gives w²/(2w) + w/2 = w with slope
// 1, so value and slope are continuous for w > 0.
double sabs_(const double *x, const double *b)
{
    double v = *x, w = *b;
    if (v >= w) return v;
    if (v <= -w) return -v;
    return v * v / (2 * w) + w / 2;
}

// For a zero, negative or non-finite width, x is returned unfolded. On the first call the
// revolutions are seeded from trunc(base / w). Example with lo 0 and hi 1: g = 2.5 folds to 0.5,
// adding 2 revolutions, and g = 3 folds to 1 rather than 0. A held evaluation leaves g unfolded
// and only reports that it left the range.
double modulodh_(const double *x, const double *offset, const double *lo, const double *hi,
                 double *revolutions, const int *handle)
{
    double low = *lo, high = *hi;
    double w = high - low;
    if (!(w > 0) || !std::isfinite(w)) return *x;
    double base = *x + *offset;
    // Nothing to fold in a value that is not finite.
    if (!std::isfinite(base)) return base;
    if (firstc_()) *revolutions = std::trunc(base / w);
    double g = base - w * *revolutions;
    if (*handle == 0 || Free()) {
        // All the periods at once: the result of stepping one period at a
        // time, (lo, hi] from above and [lo, hi) from below.
        if (g > high) {
            double r = std::fmod(g - low, w);
            double folded = r == 0 ? high : low + r;
            *revolutions += std::round((g - folded) / w);
            g = folded;
        } else if (g < low) {
            double r = std::fmod(g - low, w);
            double folded = r == 0 ? low : low + r + w;
            *revolutions -= std::round((folded - g) / w);
            g = folded;
        }
    }
    ReportIf(g < low || g > high);
    return g;
}

double modulo_(const double *x, const double *offset, const double *lo, const double *hi,
               double *revolutions)
{
    int on = 1;
    return modulodh_(x, offset, lo, hi, revolutions, &on);
}

// A non-positive xcrit ends the program. The linear part v / sqrt(c) meets sqrt(v) at v = c, where
// both equal sqrt(c).
double lsqrtadh_(const double *x, const double *xcrit, int *branch, const int *handle)
{
    double v = *x, c = *xcrit;
    if (c <= 0) {
        vkrfprintf(stderr, "\nThe value of xcrit must be strictly positive\n");
        vkrfprintf(stderr, "xcrit = %g", c);
        vkrfprintf(stderr, "\nTerminating program.\n");
        VkrExit(1);
    }
    if (*handle == 0 || Free()) *branch = v >= c ? 1 : (v < -c ? -1 : 0);
    if (*branch == 1) {
        ReportIf(v < c);
        return std::sqrt(std::fabs(v));
    }
    if (*branch != 0) {
        ReportIf(v >= -c);
        return -std::sqrt(std::fabs(v));
    }
    ReportIf(v >= c || v < -c);
    return v / std::sqrt(c);
}

double lsqrta_(const double *x, const double *xcrit, int *branch)
{
    int on = 1;
    return lsqrtadh_(x, xcrit, branch, &on);
}

// Halves round toward +infinity: 2.5 gives ceil 3, since 3 − 2.5 is not above 0.5, and -2.5 gives
// -2.
double vkrround_(const double *x)
{
    double c = std::ceil(*x);
    return c - *x > 0.5 ? std::floor(*x) : c;
}

// Quiet level 1 warns and returns, level 0 exits with status 1, and any other level returns at
// once without a message. The returned value is the level.
int printerrsp_(const char *expression, const char *context, const char *code,
                const int *instance)
{
    int level = expgetquieteval_();
    if (level != 0 && level != 1) return level;
    vkrfprintf(stderr, "Please check expression '%s for %s'\n ", expression, context);
    if (level == 1) {
        vkrfprintf(stderr, "\nWarning in %s instance %d.\n ", code, *instance);
        return level;
    }
    vkrfprintf(stderr, "\nFatal error in %s instance %d.\n ", code, *instance);
    vkrfprintf(stderr, "Terminating the program.\n ");
    VkrExit(1);
}

}  // extern "C"
