// 1-D linear splines by handle: creation with point reduction, value, slope
// and integrals with out-of-range modes, cyclic and time-marked abscissae and
// interval locking, freeing.
#include "tables/vkr_lspline.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"

namespace {

// One slot per handle, the handle being the slot's position; freed slots stay in place so that the
// handles above them keep their meaning.
std::vector<LinearSpline> g_splines;
bool g_registered = false;  // the free-all waits in the end-of-run registry
// Has an address because disloc_ takes its argument by pointer.
int one = 1;

// Installed at the first creation; both arguments are ignored.
void freeAllAtEnd(int, int) { FreeAllLinearSplines(); }

void releaseRegistry()
{
    // Swapping with an empty vector gives back the capacity as well, and clearing the flag makes
    // the next creation install the end-of-run free again.
    std::vector<LinearSpline>().swap(g_splines);
    g_registered = false;
}

void release(LinearSpline &s)
{
    // The modes and n survive, but the point and table vectors are dropped, the remembered
    // intervals go back to -2, and freed marks the slot for dosplinechecks.
    LinearSpline empty;
    empty.n = s.n;
    empty.leftMode = s.leftMode;
    empty.rightMode = s.rightMode;
    empty.freed = 1;
    s = std::move(empty);
}

LinearSpline &dosplinechecks(int handle)
{
    // Ends the run through VkrExit for a handle never created or already freed, so every
    // evaluation below may assume a live record.
    if (handle < 0 || handle >= static_cast<int>(g_splines.size()) || g_splines[handle].freed) {
        vkrfprintf(stderr, "\n\nCall to linear spline function with invalid index %d\n", handle);
        if (handle < 0 || handle >= static_cast<int>(g_splines.size()))
            vkrfprintf(stderr, "No linear spline with this index has been created.\n");
        else
            vkrfprintf(stderr, "This linear spline has been freed.\n");
        vkrfprintf(stderr, "Terminating program.\n\n");
        VkrExit(1);
    }
    return g_splines[handle];
}

// Keeps the value continuous while a cyclic spline stays locked on an end
// segment that the folded argument has left across the period's end.
void CyclicAdjustments(const LinearSpline &s, double *xe, int a, int b)
{
    const int n = s.n;
    // a is the remembered segment, b the one found. From an end segment, any jump other than to
    // its neighbour calls stepdn_. The last segment n-2 counts as the neighbour of segment 0
    // across the period.
    if ((a == 0 && b != 1 && b != n - 2) || (a == n - 2 && b != 0 && b != n - 3)) {
        stepdn_();
    } else if (a == 0 && b == n - 2) {
        // Locked on segment 0 while the fold landed in the last one: with x from 0 to 10, 9.5
        // becomes -0.5, so segment 0 extrapolates continuously.
        while (*xe > s.x[0])
            *xe -= s.period;
    } else if (a == n - 2 && b == 0) {
        // The mirror case: locked on the last segment, a folded 0.3 becomes 10.3.
        while (s.x[n - 1] > *xe)
            *xe += s.period;
    }
}

// Returns the interval to evaluate on and leaves the folded argument in *xe. It updates *r unless
// a lock holds, in which case the old interval is returned and the formula extrapolates it.
int LocalHandleInterval(const LinearSpline &s, double x, int lock, int *r, double *xe)
{
    const int n = s.n;
    *xe = x;
    if (s.leftMode == 3)
        *xe = cyclicx_(&x, s.x.data(), &n);
    int k;
    // An interval never set is searched afresh; a spline's creation takes
    // this way, also when no system exists yet.
    if (*r == -2 || firstc_()) {
        k = getint_(xe, s.x.data(), &n);
    } else {
        k = *r;
        // checkint_ walks from the remembered interval, which stays cheap when x moves little
        // between calls.
        checkint_(xe, s.x.data(), &n, &k);
    }
    // Mode 1 extrapolates: the intervals beyond either end map onto the end segments. Other modes
    // leave -1 or n-1, where the callers hold the end ordinate.
    if (s.rightMode == 1 && k == n - 1)
        k = n - 2;
    if (s.leftMode == 1 && k == -1)
        k = 0;
    // Unlocked, first use, or getofg_() reporting 0: the new interval is adopted at once.
    if (lock != 1 || *r == -2 || getofg_() == 0) {
        *r = k;
        return k;
    }
    if (k != *r) {
        if (s.timeMark == 1) {
            // With a time mark, distim_ gets the breakpoint that starts the new interval. Every
            // found interval k >= 0 satisfies xe >= x[k], so only arguments below x[0] skip the
            // report.
            if (k != -1 && *xe >= s.x[k]) {
                double t = s.x[k];
                distim_(&t);
            }
        } else {
            disloc_(&one);
        }
        if (s.leftMode == 3)
            CyclicAdjustments(s, xe, *r, k);
    }
    return *r;
}

double localgetlspl(const LinearSpline &s, double x, int lock, int *r)
{
    // A NaN searched on from a remembered interval lands on the last one,
    // whose held value would hide it.
    if (std::isnan(x))
        return x;
    if (s.n == 1)
        return s.y[0];
    double xe;
    const int k = LocalHandleInterval(s, x, lock, r, &xe);
    if (k == -1)
        return s.y[0];
    if (k == s.n - 1)
        return s.y[s.n - 1];
    // Equal ordinates return exactly, avoiding the rounding of the weighted formula.
    if (s.y[k] == s.y[k + 1])
        return s.y[k];
    // Two-point weighting; x 0..2, y 1..5, xe 0.5 gives (1*1.5 + 5*0.5)/2 = 2. With xe outside the
    // segment it extrapolates the same line.
    return (s.y[k] * (s.x[k + 1] - xe) + s.y[k + 1] * (xe - s.x[k])) / (s.x[k + 1] - s.x[k]);
}

double localgetlspd(const LinearSpline &s, double x, int lock, int *r)
{
    if (std::isnan(x))
        return x;
    if (s.n == 1)
        return 0.0;
    double xe;
    const int k = LocalHandleInterval(s, x, lock, r, &xe);
    // Zero wherever the value is held; mode 1 ends get the end segment's slope through the clamped
    // k.
    if (k == -1 || k == s.n - 1)
        return 0.0;
    return s.slopes[k];
}

double localgetlspi(const LinearSpline &s, double x, int lock, int *r)
{
    // A single point is a constant, so its integral from abscissa 0 is y0 * x.
    if (s.n == 1)
        return s.y[0] * (x - s.x[0]);
    double xe;
    const int k = LocalHandleInterval(s, x, lock, r, &xe);
    // integrals[i] runs from abscissa 0 to x[i]; beyond the ends the held ordinate adds a
    // rectangle. Mode 1 never reaches here, since its k is clamped to an end segment.
    if (k == -1)
        return s.integrals[0] + s.y[0] * (xe - s.x[0]);
    if (k == s.n - 1)
        return s.integrals[s.n - 1] + s.y[s.n - 1] * (xe - s.x[s.n - 1]);
    // Started from k, the fresh search stays O(1) and ends where a search
    // from scratch would.
    int scratch = k;
    const double v = localgetlspl(s, xe, 0, &scratch);
    // Trapezoid from x[k] to xe, which is exact for a straight line; integrals[k] 3, y[k] 1, v 2,
    // width 2 gives 3 + 3 = 6.
    return s.integrals[k] + (s.y[k] + v) * 0.5 * (xe - s.x[k]);
}

void ComputeSlopes(LinearSpline &s)
{
    try {
        // One slope per segment, n-1 in all.
        s.slopes.resize(s.n - 1);
    } catch (const std::bad_alloc &) {
        MemoryError("ComputeSlopes");
    }
    for (int i = 0; i + 1 < s.n; ++i)
        s.slopes[i] = (s.y[i + 1] - s.y[i]) / (s.x[i + 1] - s.x[i]);
}

void ComputeIntegrals(LinearSpline &s)
{
    try {
        s.integrals.resize(s.n);
    } catch (const std::bad_alloc &) {
        MemoryError("ComputeIntegrals");
    }
    const double zero = 0.0;
    int scratch = -2;
    // f0 is the spline's value at abscissa 0 under the modes already stored, so any trapezoid
    // reaching 0 uses the held or extrapolated line.
    const double f0 = localgetlspl(s, zero, 0, &scratch);
    const int k0 = getint_(&zero, s.x.data(), &s.n);
    const std::vector<double> &x = s.x, &y = s.y;
    // 0 lies below x[0] or in the first segment: a single signed trapezoid from 0 to x[0]
    // suffices, and it is negative when x[0] < 0.
    if (k0 == -1 || k0 == 0) {
        s.integrals[0] = (f0 + y[0]) * x[0] * 0.5;
    } else {
        double sum = 0.0;
        for (int i = 0; i < k0; ++i)
            sum += (y[i + 1] + y[i]) * (x[i + 1] - x[i]) * 0.5;
        // Otherwise the integral from 0 to x[k0] less the full segments from x[0] to x[k0]. With x
        // -2, -1, 1, this gives -(segment -2..-1) + (y1 + f0)/2 * (-1).
        s.integrals[0] = -sum + (y[k0] + f0) * x[k0] * 0.5;
    }
    for (int i = 1; i < s.n; ++i)
        s.integrals[i] = s.integrals[i - 1] + (y[i] + y[i - 1]) * (x[i] - x[i - 1]) * 0.5;
}

// Made on first need, into storage taken at creation: they have no value
// where an ordinate is 0 (a spring's force at rest), and computing them
// anyway would raise the division-by-zero exception for every such table.
void ComputeBMIntegrals(LinearSpline &s)
{
    for (int i = 0; i + 1 < s.n; ++i) {
        const double sl = s.slopes[i];
        // On a linear segment the integral of 1/y is ln(y1/y0)/slope: y 1 to 2 over width 1 gives
        // ln 2. A flat segment gives width/y.
        const double t = sl != 0 ? std::log(s.y[i + 1] / s.y[i]) / sl : (s.x[i + 1] - s.x[i]) / s.y[i];
        s.reciprocal[i] = i == 0 ? t : s.reciprocal[i - 1] + t;
    }
    // Lets intinvbm_ build the table once per spline.
    s.reciprocalMade = 1;
}

// Appends a slot holding the points in ascending order of x; an interior
// point whose ordinate equals both its given neighbours' is left out.
LinearSpline &CreateLinearSplineSpace(int n, const double *x, const double *y, bool reversed)
{
    try {
        // Without a system nothing is registered: the next creation tries again.
        if (!g_registered) g_registered = VkrInstallAtEnd(freeAllAtEnd, 0) == 0;
        // The append can move every slot, so references from earlier lookups must not be kept
        // across a creation.
        g_splines.emplace_back();
        LinearSpline &s = g_splines.back();
        s.x.reserve(n);
        s.y.reserve(n);
        for (int j = 0; j < n; ++j) {
            // Reading a decreasing input backwards stores x ascending.
            const int i = reversed ? n - 1 - j : j;
            // The first and last points are always kept. y 1, 1, 1, 2 drops the second point,
            // whose neighbours are the same in either reading order.
            if (j > 0 && j < n - 1 && y[i] == y[i - 1] && y[i] == y[i + 1])
                continue;
            s.x.push_back(x[i]);
            s.y.push_back(y[i]);
        }
        s.n = static_cast<int>(s.x.size());
        return s;
    } catch (const std::bad_alloc &) {
        MemoryError("CreateLinearSplineSpace");
    }
}

// Drops every interior point on a straight line with its neighbours (exact
// slope comparison, slopes taken before anything was dropped). In place:
// point i-1 is still unmoved when step i reads it.
void RefineSpline(LinearSpline &s)
{
    const int m = s.n;
    if (m <= 2)
        return;
    std::vector<double> &x = s.x, &y = s.y;
    // Point 0 is always kept.
    int kept = 1;
    double before = (y[1] - y[0]) / (x[1] - x[0]);
    for (int i = 2; i < m; ++i) {
        const double after = (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        // Point i-1 stays only where the slope changes there: x 0..3, y 0, 1, 2, 5 has slopes 1,
        // 1, 3, so point 1 goes and x 0, 2, 3 remain.
        if (after != before) {
            x[kept] = x[i - 1];
            y[kept] = y[i - 1];
            ++kept;
        }
        before = after;
    }
    // The last point is always kept.
    x[kept] = x[m - 1];
    y[kept] = y[m - 1];
    s.n = kept + 1;
    x.resize(s.n);
    y.resize(s.n);
}

void pieces(const char *a, const char *b)
{
    vkrfprintf(stderr, "%s", a);
    vkrfprintf(stderr, "%s", b);
}

}  // namespace

const LinearSpline *GetLinearSpline(int handle)
{
    // Freed slots still return a record; the pointer lasts until the next creation moves the
    // slots.
    if (handle < 0 || handle >= static_cast<int>(g_splines.size()))
        return nullptr;
    return &g_splines[handle];
}

// Counts freed slots still held as well.
int LinearSplineCount() { return static_cast<int>(g_splines.size()); }

extern "C" {

int lsplinit_(const int *n, const double *x, const double *y, const int *left, const int *right)
{
    const int count = *n;
    // Returns -1 for any rejected input, and no slot is taken then.
    if (count < 1) {
        pieces("\n\nFor linear splines there must be", " at least 1 data points.\n\n");
        return -1;
    }
    int increasing = 1;
    // A single point skips every other check and evaluates as a constant, whatever modes are
    // given.
    if (count > 1) {
        int where;
        if (!CheckMonotonicity(x, count, &increasing, &where)) {
            vkrfprintf(stderr, "\n\nFor linear splines the x-values");
            vkrfprintf(stderr,
                       " must be strictly monotonic (see items %d and %d which values are %g "
                       "and %g).\n\n",
                       where + 1, where + 2, x[where], x[where + 1]);
            return -1;
        }
        if (*left < 1 || *left > 3) {
            pieces("\n\nFor linear splines the left-hand data out of range",
                   " indicator must be 1, 2 or 3.\n\n");
            return -1;
        }
        if (*right < 1 || *right > 3) {
            pieces("\n\nFor linear splines the right-hand data out of range",
                   " indicator must be 1, 2 or 3.\n\n");
            return -1;
        }
        // Written with a negation so that a NaN at either end is also rejected.
        if (*left == 3 && !(y[0] == y[count - 1])) {
            pieces("\n\nFor cyclic linear splines the first and ",
                   "last y-values must be the same.\n\n");
            vkrfprintf(stderr, "Terminating program\n");
            return -1;
        }
    }
    // The handle is the index of the slot about to be appended.
    const int handle = static_cast<int>(g_splines.size());
    LinearSpline &s = CreateLinearSplineSpace(count, x, y, !increasing);
    RefineSpline(s);
    s.leftMode = *left;
    s.rightMode = *right;
    if (count > 1) {
        // The period equals the stored span, since neither reversal nor reduction drops the end
        // points.
        s.period = std::fabs(x[count - 1] - x[0]);
        // Evaluations allocate nothing, so the tables are made here, but
        // for the reciprocal integrals, made in their storage on first need.
        ComputeSlopes(s);
        ComputeIntegrals(s);
        try {
            s.reciprocal.resize(s.n - 1);
        } catch (const std::bad_alloc &) {
            MemoryError("ComputeBMIntegrals");
        }
    }
    return handle;
}

double getlspl_(const int *handle, const double *x, const int *lock)
{
    LinearSpline &s = dosplinechecks(*handle);
    // Value, slope and integral each remember their own interval in the record, so mixing calls
    // does not disturb their locks.
    return localgetlspl(s, *x, *lock, &s.valueInterval);
}

double getlspd_(const int *handle, const double *x, const int *lock)
{
    LinearSpline &s = dosplinechecks(*handle);
    return localgetlspd(s, *x, *lock, &s.slopeInterval);
}

double getlspi_(const int *handle, const double *x, const int *lock)
{
    LinearSpline &s = dosplinechecks(*handle);
    return localgetlspi(s, *x, *lock, &s.integralInterval);
}

double getlspla_(const int *handle, const double *x, const int *lock, int *interval)
{
    const LinearSpline &s = dosplinechecks(*handle);
    // The caller holds the interval here; a one-point spline never reads it.
    if (s.n > 1)
        vkrCheckInterval("getlspla_", *interval, s.n);
    return localgetlspl(s, *x, *lock, interval);
}

double getlspda_(const int *handle, const double *x, const int *lock, int *interval)
{
    const LinearSpline &s = dosplinechecks(*handle);
    if (s.n > 1)
        vkrCheckInterval("getlspda_", *interval, s.n);
    return localgetlspd(s, *x, *lock, interval);
}

double getlspia_(const int *handle, const double *x, const int *lock, int *interval)
{
    const LinearSpline &s = dosplinechecks(*handle);
    if (s.n > 1)
        vkrCheckInterval("getlspia_", *interval, s.n);
    return localgetlspi(s, *x, *lock, interval);
}

double intinvbm_(const int *handle, const double *x)
{
    LinearSpline &s = dosplinechecks(*handle);
    // A single point leaves the reciprocal table without entries.
    if (s.n == 1) {
        vkrfprintf(stderr, "\n\nCall to intinvbm with invalid index %d\n", *handle);
        vkrfprintf(stderr, "This linear spline has only one data point.\n");
        vkrfprintf(stderr, "The function intinvbm does not support linear splines\n");
        vkrfprintf(stderr, "with 1 data point.\n");
        vkrfprintf(stderr, "Terminating program.\n\n");
        VkrExit(1);
    }
    if (!s.reciprocalMade)
        ComputeBMIntegrals(s);
    const int n = s.n;
    const double v = *x;
    // Fresh search, no folding, no lock and no modes: beyond either end 1/y uses the end ordinate.
    const int k = getint_(x, s.x.data(), &n);
    if (k == -1)
        return (v - s.x[0]) / s.y[0];
    if (k == n - 1)
        return s.reciprocal[n - 2] + (v - s.x[n - 1]) / s.y[n - 1];
    const double sl = s.slopes[k];
    double t;
    if (sl != 0) {
        // yv is the spline's ordinate at v, which t then integrates as 1/y from x[k].
        const double yv = (s.y[k] * (s.x[k + 1] - v) + s.y[k + 1] * (v - s.x[k])) / (s.x[k + 1] - s.x[k]);
        t = std::log(yv / s.y[k]) / sl;
    } else {
        t = (v - s.x[k]) / s.y[k];
    }
    // Adds the table's total from x[0] up to x[k].
    return k >= 1 ? t + s.reciprocal[k - 1] : t;
}

void lsplxtime_(const int *handle, const int *flag)
{
    // An invalid or freed handle is ignored without a message.
    if (*handle < 0 || *handle >= static_cast<int>(g_splines.size()) || g_splines[*handle].freed)
        return;
    LinearSpline &s = g_splines[*handle];
    // A cyclic spline refuses a time mark, but clearing it with 0 is always accepted.
    if (*flag != 0 && (s.leftMode == 3 || s.rightMode == 3))
        return;
    s.timeMark = *flag;
}

double freelsp_(const int *handle)
{
    const int h = *handle;
    const int count = static_cast<int>(g_splines.size());
    // Returns 0.0 on every path, warnings included.
    if (h < 0 || h >= count) {
        vkrfprintf(stderr, "\n\nWarning.\n\nCall to freelsp with invalid index %d\n", h);
        vkrfprintf(stderr, "No linear spline with this index has been created.\n");
        vkrfprintf(stderr, "Non-fatal error.\n\n");
        return 0.0;
    }
    if (g_splines[h].freed) {
        vkrfprintf(stderr, "\n\nWarning.\n\nCall to freelsp with index %d\n", h);
        vkrfprintf(stderr, "This linear spline has already been freed.\n");
        vkrfprintf(stderr, "Non-fatal error.\n\n");
    } else {
        release(g_splines[h]);
    }
    // Only the top slot is removed, so the handles below stay valid; freed slots beneath it are
    // not removed here.
    if (h == count - 1) {
        g_splines.pop_back();
        if (g_splines.empty())
            releaseRegistry();
    }
    return 0.0;
}

void FreeAllLinearSplines(void)
{
    // Drops live splines too, and handles start again from 0.
    releaseRegistry();
}

}  // extern "C"
