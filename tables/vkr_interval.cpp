// Interval search, periodic folding, monotonicity test and locked linear
// interpolation over caller-owned breakpoints.
#include "tables/vkr_interval.h"

#include <cmath>
#include <cstdio>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"

namespace {

// Whole periods from xs[0] to x, truncated toward zero. False when they do
// not fit an int with room to spare (huge, infinite or NaN abscissae, or a
// period of zero), where the plain fold below would overflow or never end.
bool wholePeriods(double x, double x0, double period, int *k)
{
    double q = (x - x0) / period;
    if (!(std::fabs(q) < 1073741824.0))
        return false;
    *k = static_cast<int>(q);
    return true;
}

// Fold by the exact remainder; NaN when x or the period is not finite.
double foldByRemainder(double x, const double *xs, int n)
{
    double period = xs[n - 1] - xs[0];
    double e = xs[0] + std::fmod(x - xs[0], period);
    if (e < xs[0])
        e += period;
    if (e >= xs[n - 1]) {
        e -= period;
        if (e < xs[0])
            e = xs[0];
    }
    return e;
}

int one = 1;

void report(int noLocate)
{
    dishan_(&one, &noLocate);
}

// The interval to use outside a free evaluation: the caller's, with a
// crossing of its ends reported. An interval never set is taken afresh.
int lockedInterval(const char *who, double x, const double *xs, int n, int *interval, double tol)
{
    if (*interval == -2) {
        *interval = getint_(&x, xs, &n);
        return *interval;
    }
    vkrCheckInterval(who, *interval, n);
    int i = *interval;
    int c = i;
    checkint_(&x, xs, &n, &c);
    if (c < i)
        report(tol >= xs[i] - x);
    else if (c > i)
        report(tol >= x - xs[i + 1]);
    return i;
}

int selectInterval(const char *who, double x, const double *xs, int n, int *interval, double tol)
{
    if (getofg_() == 0) {
        *interval = getint_(&x, xs, &n);
        return *interval;
    }
    return lockedInterval(who, x, xs, n, interval, tol);
}

double segment(double x, double xa, double xb, double ya, double yb)
{
    return ((xb - x) * ya + (x - xa) * yb) / (xb - xa);
}

}  // namespace

extern "C" {

int getintbin_(const double *x, const double *xs, const int *n)
{
    const double v = *x;
    if (xs[0] > v)
        return -1;
    if (v >= xs[*n - 1])
        return *n - 1;
    int lo = 0, hi = *n - 1;
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        if (v >= xs[mid])
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

int getint_(const double *x, const double *xs, const int *n)
{
    return getintbin_(x, xs, n);
}

int checkint_(const double *x, const double *xs, const int *n, int *interval)
{
    const double v = *x;
    const int last = *n - 1;
    int changed = 0;
    if (*interval < -1) {
        *interval = -1;
        changed = 1;
    } else if (*interval > last) {
        *interval = last;
        changed = 1;
    }
    const int i = *interval;
    bool holds = i == -1 ? v < xs[0] : i == last ? v >= xs[last] : xs[i] <= v && v < xs[i + 1];
    if (holds)
        return changed;
    if (i != -1 && v < xs[i]) {
        int j = i - 1;
        while (j >= 0 && !(v >= xs[j]))
            --j;
        *interval = j;
        return 1;
    }
    // From the last interval only an unordered comparison gets here: a NaN
    // argument or breakpoint must not walk past the table.
    int j = i == last ? last + 1 : i + 2;
    while (j <= last && !(xs[j] > v))
        ++j;
    *interval = j - 1;
    return 1;
}

double cyclicx_(const double *x, const double *xs, const int *n)
{
    const int last = *n - 1;
    const double period = xs[last] - xs[0];
    int k;
    if (!wholePeriods(*x, xs[0], period, &k))
        return foldByRemainder(*x, xs, *n);
    double e = *x - k * period;
    while (e < xs[0])
        e += period;
    while (e >= xs[last]) {
        e -= period;
        if (e < xs[0])
            e = xs[0];
    }
    return e;
}

double cyclicx2_(const double *x, const double *xs, const int *n, int *counter)
{
    const int last = *n - 1;
    const double period = xs[last] - xs[0];
    const bool free = getofg_() == 0;
    int k;
    if (!wholePeriods(*x, xs[0], period, &k)) {
        // More periods than the counter holds: a free evaluation folds
        // without it, a locked one continues from the frozen counter.
        if (free)
            return foldByRemainder(*x, xs, *n);
        if (*x == *x)
            disloc_(&one);
        return *x - *counter * period;
    }
    double e = *x - k * period;
    while (e < xs[0]) {
        --k;
        e += period;
    }
    while (e >= xs[last]) {
        ++k;
        e -= period;
        if (e < xs[0])
            e = xs[0];
    }
    if (free)
        *counter = k;
    else if (*counter != k)
        disloc_(&one);
    return *x - *counter * period;
}

int CheckMonotonicity(const double *values, int count, int *increasing, int *where)
{
    *increasing = 0;
    *where = 0;
    int falling = 0;
    for (int i = 0; i < count - 1; ++i) {
        // Written as negations so that a pair with a NaN, in no order,
        // counts both ways like an equal pair.
        if (!(values[i] < values[i + 1]))
            falling = 1;
        if (!(values[i + 1] < values[i]))
            *increasing = 1;
        if (falling && *increasing) {
            *where = i;
            return 0;
        }
    }
    return 1;
}

double linter_(const double *x, const double *xs, const double *ys, const int *n, int *interval,
               const int *extrapolate)
{
    const int last = *n - 1;
    const double tol = (ys[last] - ys[0]) / 1e8;
    if (*n == 1)
        return ys[0];
    const int i = selectInterval("linter_", *x, xs, *n, interval, tol);
    const bool extend = *extrapolate == 1;
    if (i == -1)
        return extend ? segment(*x, xs[0], xs[1], ys[0], ys[1]) : ys[0];
    if (i == last)
        return extend ? segment(*x, xs[last - 1], xs[last], ys[last - 1], ys[last]) : ys[last];
    return segment(*x, xs[i], xs[i + 1], ys[i], ys[i + 1]);
}

double linter2_(const double *u, const double *v, const int *nu, const double *us, const int *nv,
                const double *vs, const double *z, int *intervalU, int *intervalV,
                const int *extrapolate)
{
    if (*nu == 1)
        return linter_(v, vs, z, nv, intervalV, extrapolate);
    if (*nv == 1)
        return linter_(u, us, z, nu, intervalU, extrapolate);
    if (getofg_() == 0) {
        *intervalU = getint_(u, us, nu);
        *intervalV = getint_(v, vs, nv);
    } else {
        // Both axes are tested and each may report; neither is located
        // within a tolerance.
        const double never = -HUGE_VAL;
        lockedInterval("linter2_", *u, us, *nu, intervalU, never);
        lockedInterval("linter2_", *v, vs, *nv, intervalV, never);
    }
    auto row = [&](int r) { return linter_(u, us, z + static_cast<long>(r) * *nu, nu, intervalU, extrapolate); };
    const int j = *intervalV;
    const int last = *nv - 1;
    const bool extend = *extrapolate == 1;
    if (j == -1)
        return extend ? segment(*v, vs[0], vs[1], row(0), row(1)) : row(0);
    if (j == last)
        return extend ? segment(*v, vs[last - 1], vs[last], row(last - 1), row(last)) : row(last);
    return segment(*v, vs[j], vs[j + 1], row(j), row(j + 1));
}

double lintde_(const double *x, const double *xs, const double *ys, const int *n, int *interval,
               const int *extrapolate)
{
    const int last = *n - 1;
    const double tol = (ys[last] - ys[0]) / 1e8;
    if (*n == 1)
        return 0.0;
    const int i = selectInterval("lintde_", *x, xs, *n, interval, tol);
    const bool extend = *extrapolate == 1;
    if (i == -1)
        return extend ? (ys[1] - ys[0]) / (xs[1] - xs[0]) : 0.0;
    if (i == last)
        return extend ? (ys[last] - ys[last - 1]) / (xs[last] - xs[last - 1]) : 0.0;
    return (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
}

void vkrCheckInterval(const char *who, int interval, int n)
{
    if (interval >= -2 && interval <= n - 1)
        return;
    vkrfprintf(stderr, "\n\nCall to %s with invalid interval %d\n", who, interval);
    vkrfprintf(stderr, "The remembered interval of a table of %d points must lie between -2 and %d.\n",
               n, n - 1);
    vkrfprintf(stderr, "Terminating program.\n\n");
    VkrExit(1);
}

}  // extern "C"
