// 1-D cubic splines by handle: natural, given-slope and cyclic ends; value,
// first and second derivative; freeing.
#include "tables/vkr_cspline.h"

#include <cstdio>
#include <new>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_tridiag.h"

namespace {

// Registry indexed by handle. A slot stays in place after freespl_ marks it freed. Freeing the
// last slot pops it, so the next splinit_ hands out that handle again.
std::vector<CubicSpline> g_splines;
// Set once the at-end hook is installed. releaseRegistry clears it, so a registry that is emptied
// and filled again installs the hook anew.
bool g_registered = false;

void freeAllAtEnd(int, int) { FreeAllCubicSplines(); }

void releaseRegistry()
{
    // Swapping with an empty vector releases the capacity too. Afterwards every earlier handle is
    // reported as never created.
    std::vector<CubicSpline>().swap(g_splines);
    g_registered = false;
}

// Ends the program through VkrExit for a handle outside the registry or one already freed, naming
// the caller. The returned reference points into g_splines and is invalidated when splinit_ grows
// the vector.
const CubicSpline &checkHandle(const char *who, int handle)
{
    const int count = static_cast<int>(g_splines.size());
    if (handle < 0 || handle >= count || g_splines[handle].freed) {
        vkrfprintf(stderr, "\n\nCall to %s with invalid index %d\n", who, handle);
        if (handle < 0 || handle >= count)
            vkrfprintf(stderr, "No cubic spline with this index has been created.\n");
        else
            vkrfprintf(stderr, "This cubic spline has been freed.\n");
        vkrfprintf(stderr, "Terminating program.\n\n");
        VkrExit(1);
    }
    return g_splines[handle];
}

// Segment k at x: value, first and second derivative.
double cubicint(const CubicSpline &s, int k, double x)
{
    const double h = s.x[k + 1] - s.x[k];
    // A and B weight the two ends, with A + B = 1. At x = x[k] they are 1 and 0, so both M terms
    // vanish and y[k] is returned. At the midpoint with h = 2, each M term weighs 4 * 0.5 * (0.25
    // - 1) / 6 = -0.25.
    const double A = (s.x[k + 1] - x) / h, B = (x - s.x[k]) / h;
    return A * s.y[k] + B * s.y[k + 1] + (h * (h * (A * (A * A - 1)))) / 6 * s.M[k] +
           (h * (h * (B * (B * B - 1)))) / 6 * s.M[k + 1];
}

double quadint(const CubicSpline &s, int k, double x)
{
    const double h = s.x[k + 1] - s.x[k];
    const double A = (s.x[k + 1] - x) / h, B = (x - s.x[k]) / h;
    // This is the derivative of cubicint in x. Since dA/dx = -1/h and dB/dx = 1/h, it is the chord
    // slope plus h(3B^2 - 1)/6 M[k+1] - h(3A^2 - 1)/6 M[k].
    return (-1 / h) * s.y[k] + (1 / h) * s.y[k + 1] + (h * -(A * (A * 3) - 1)) / 6 * s.M[k] +
           (h * (B * (B * 3) - 1)) / 6 * s.M[k + 1];
}

double linearint(const CubicSpline &s, int k, double x)
{
    // The second derivative is linear in x between M[k] and M[k+1]; outside the segment the same
    // line continues.
    return ((s.x[k + 1] - x) * s.M[k] + (x - s.x[k]) * s.M[k + 1]) / (s.x[k + 1] - s.x[k]);
}

// Folded abscissa and segment of x; below and above the table the end
// segments. *outside is -1 or 1 when x lies beyond an end with linear
// continuation asked for there, else 0.
int segmentOf(const CubicSpline &s, double *xe, int *outside)
{
    const int n = s.n;
    // For a cyclic spline the fold keeps the search result within 0..n-2, so the linear
    // continuation never applies to it.
    if (s.cyclic)
        *xe = cyclicx_(xe, s.x.data(), &n);
    // getint_ gives -1 below x[0] and n-1 at or above x[n-1]. Both are clamped to the end
    // segments, so x exactly at x[n-1] is evaluated on segment n-2.
    int k = getint_(xe, s.x.data(), &n);
    *outside = 0;
    if (k == -1) {
        if (s.leftMode == 1)
            *outside = -1;
        k = 0;
    } else if (k == n - 1) {
        if (s.rightMode == 1)
            *outside = 1;
        k = n - 2;
    }
    return k;
}

void message(const char *text)
{
    vkrfprintf(stderr, "%s", text);
}

}  // namespace

// Unlike checkHandle, this neither terminates nor rejects freed slots; the caller must test freed.
// The pointer is invalidated when the registry grows or shrinks.
const CubicSpline *GetCubicSpline(int handle)
{
    if (handle < 0 || handle >= static_cast<int>(g_splines.size()))
        return nullptr;
    return &g_splines[handle];
}

// Freed slots that are still held are counted too.
int CubicSplineCount() { return static_cast<int>(g_splines.size()); }

extern "C" {

// Checks the input, stores the points ascending and solves for the second derivatives at the
// points. Returns the new handle, or -1 without creating a slot. Left conditions: 1 natural (M =
// 0), 2 slope given, 3 cyclic; the cyclic case ignores the right-hand indicator and slope.
// Decreasing x is accepted and reversed, so the left condition then applies to the last input
// point.
int splinit_(const int *n, const double *x, const double *y, const int *leftCondition,
             const double *leftSlope, const int *rightCondition, const double *rightSlope,
             const int *leftMode, const int *rightMode)
{
    const int count = *n;
    if (count < 3) {
        message("\n\nFor cubic splines there must be at least 3 data points.\n\n");
        return -1;
    }
    int increasing, where;
    // A pair with a NaN counts as unordered and is rejected; where is reported 1-based.
    if (!CheckMonotonicity(x, count, &increasing, &where)) {
        vkrfprintf(stderr,
                   "\n\nFor cubic splines the x-values must be strictly monotonic (see items %d "
                   "and %d which values are %g and %g).\n\n",
                   where + 1, where + 2, x[where], x[where + 1]);
        return -1;
    }
    const int left = *leftCondition, right = *rightCondition;
    if (left < 1 || left > 3) {
        message("\n\nFor cubic splines the left-hand data out of range indicator must be 1, 2 or "
                "3.\n\n");
        return -1;
    }
    if (left == 3) {
        // Written as a negation so that a NaN end value fails; the comparison is exact.
        if (!(y[0] == y[count - 1])) {
            message("\n\nFor cyclic cubic splines the first and last y-values must be the "
                    "same.\n\n");
            return -1;
        }
    } else if (right < 1 || right > 2) {
        message("\n\nFor cubic splines the right-hand data is inconsistent with the left-hand "
                "indicator.\n\n");
        return -1;
    }

    // The size before emplace_back is the index of the new slot.
    const int handle = static_cast<int>(g_splines.size());
    try {
        // CreateSplineSpace: a slot with the points in ascending order.
        if (!g_registered) {
            g_registered = true;
            VkrInstallAtEnd(freeAllAtEnd, 0);
        }
        // May reallocate the registry, invalidating references and pointers taken earlier.
        g_splines.emplace_back();
        CubicSpline &s = g_splines.back();
        s.n = count;
        s.x.resize(count);
        s.y.resize(count);
        s.M.assign(count, 0.0);
        for (int j = 0; j < count; ++j) {
            // Reverses decreasing input: for count 3, stored point 0 is input point 2.
            const int i = increasing ? j : count - 1 - j;
            s.x[j] = x[i];
            s.y[j] = y[i];
        }
    } catch (const std::bad_alloc &) {
        MemoryError("CreateSplineSpace");
    }
    CubicSpline &s = g_splines.back();
    s.cyclic = left == 3;
    s.leftMode = *leftMode;
    s.rightMode = *rightMode;

    std::vector<double> work;
    try {
        work.assign(4 * static_cast<size_t>(count), 0.0);
    } catch (const std::bad_alloc &) {
        MemoryError("splinit_");
    }
    // One buffer is split into sub-diagonal a, diagonal b, super-diagonal c and right-hand side d,
    // each count long. a[0] and c[last] stay 0 unless the cyclic branch sets them.
    double *a = work.data(), *b = a + count, *c = b + count, *d = c + count;
    const std::vector<double> &X = s.x, &Y = s.y;
    const int last = count - 1;
    auto delta = [&](int i) { return (Y[i + 1] - Y[i]) / (X[i + 1] - X[i]); };
    // Row i reads a M[i-1] + b M[i] + c M[i+1] = d. For X = 0, 1, 3 and Y = 0, 1, 1, row 1 has a =
    // 1, c = 2, b = 6 and d = 6 * (0 - 1) = -6. With natural ends this gives M = 0, -1, 0.
    for (int i = 1; i < last; ++i) {
        a[i] = X[i] - X[i - 1];
        c[i] = X[i + 1] - X[i];
        b[i] = (a[i] + c[i]) * 2;
        d[i] = (delta(i) - delta(i - 1)) * 6;
    }
    if (!s.cyclic) {
        if (left == 1) {
            // The natural end reduces row 0 to M[0] = 0.
            c[0] = 0;
            d[0] = 0;
            b[0] = 1;
        } else {
            // Given slope: 2h M[0] + h M[1] = 6 (delta(0) - slope).
            c[0] = X[1] - X[0];
            b[0] = c[0] * 2;
            d[0] = (delta(0) - *leftSlope) * 6;
        }
        if (right == 1) {
            a[last] = 0;
            d[last] = 0;
            b[last] = 1;
        } else {
            a[last] = X[last] - X[last - 1];
            b[last] = a[last] * 2;
            d[last] = (*rightSlope - delta(last - 1)) * 6;
        }
        thomas_(&count, a, b, c, d, s.M.data());
    } else {
        // Rows 0 and n-1 both stand for the point where the period closes;
        // the corners start from estimates of the wrapped terms.
        c[0] = X[1] - X[0];
        a[last] = X[last] - X[last - 1];
        // Both closing rows take their neighbours across the seam, X[1] and X[last-1], so the two
        // rows are identical.
        b[0] = b[last] = (c[0] + a[last]) * 2;
        d[0] = d[last] = (delta(0) - delta(last - 1)) * 6;
        a[0] = 6 * a[last] * (delta(last - 1) - delta(last - 2)) / (X[last] - X[last - 2]);
        c[last] = 6 * c[0] * (delta(1) - delta(0)) / (X[2] - X[0]);
        modthomas(&count, a, b, c, d, s.M.data());
    }
    return handle;
}

double getspl_(const int *handle, const double *x)
{
    const CubicSpline &s = checkHandle("getspl", *handle);
    double xe = *x;
    int outside;
    const int k = segmentOf(s, &xe, &outside);
    // With linear continuation, the value beyond an end follows the tangent there: the end value
    // plus the distance times the end slope. Value and slope are therefore continuous across the
    // end.
    if (outside < 0)
        return s.y[0] + (xe - s.x[0]) * quadint(s, 0, s.x[0]);
    if (outside > 0)
        return s.y[s.n - 1] + (xe - s.x[s.n - 1]) * quadint(s, k, s.x[s.n - 1]);
    return cubicint(s, k, xe);
}

double getspd_(const int *handle, const double *x)
{
    const CubicSpline &s = checkHandle("getspd", *handle);
    double xe = *x;
    int outside;
    const int k = segmentOf(s, &xe, &outside);
    // Beyond an end with linear continuation the slope is the constant end slope.
    if (outside < 0)
        return quadint(s, 0, s.x[0]);
    if (outside > 0)
        return quadint(s, k, s.x[s.n - 1]);
    return quadint(s, k, xe);
}

// Works from the caller's remembered interval, where -2 means not yet set, instead of segmentOf.
// Cyclic splines end the program.
double getsp2_(const int *handle, const double *x, int *interval)
{
    const CubicSpline &s = checkHandle("getsp2", *handle);
    if (s.cyclic) {
        message("\n\nCall to getsp2 for cyclic data.\n");
        message("This is not supported.\n");
        message("Terminating program.\n\n");
        VkrExit(1);
    }
    const int n = s.n;
    vkrCheckInterval("getsp2_", *interval, n);
    const int k = getint_(x, s.x.data(), &n);
    const int mode = getofg_();
    // A free evaluation (mode 0) or an unset interval locates x afresh. In mode 2, a move out of
    // the remembered interval is passed to disloc_, and evaluation stays on the remembered
    // interval. Other modes keep the remembered interval without a report.
    if (mode == 0 || *interval == -2) {
        *interval = k;
    } else if (mode == 2) {
        int changed = k != *interval;
        disloc_(&changed);
    }
    int r = *interval;
    if (r == -1) {
        // A line has no curvature, so linear continuation gives 0. Otherwise the end segment's M
        // line is extended.
        if (s.leftMode == 1)
            return 0.0;
        r = 0;
    } else if (r == n - 1) {
        if (s.rightMode == 1)
            return 0.0;
        r = n - 2;
    }
    return linearint(s, r, *x);
}

// Both an unknown and a repeated handle only warn; the result is 0.0 in every case.
double freespl_(const int *handle)
{
    const int h = *handle;
    const int count = static_cast<int>(g_splines.size());
    if (h < 0 || h >= count) {
        vkrfprintf(stderr, "\n\nWarning.\n\nCall to freespl with invalid index %d\n", h);
        message("No cubic spline with this index has been created.\n");
        message("Non-fatal error.\n\n");
        return 0.0;
    }
    CubicSpline &s = g_splines[h];
    if (s.freed) {
        vkrfprintf(stderr, "\n\nWarning.\n\nCall to freespl with index %d\n", h);
        message("This cubic spline has already been freed.\n");
        message("Non-fatal error.\n\n");
    } else {
        // The record is kept with freed set, so later calls can tell a freed handle from one never
        // created.
        std::vector<double>().swap(s.x);
        std::vector<double>().swap(s.y);
        std::vector<double>().swap(s.M);
        s.freed = 1;
    }
    // Only the last slot is popped, whether it was freed now or before. Earlier freed slots stay,
    // and the registry is released only once it is empty.
    if (h == count - 1) {
        g_splines.pop_back();
        if (g_splines.empty())
            releaseRegistry();
    }
    return 0.0;
}

// Invalidates every handle; the at-end hook calls it.
void FreeAllCubicSplines(void)
{
    releaseRegistry();
}

}  // extern "C"
