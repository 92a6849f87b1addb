// 2-D linear splines by handle: bilinear value and partial slopes with
// out-of-range indicators per side, cyclic axes and locked cells.
#include "tables/vkr_lspline2d.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"

namespace {

// Slots indexed by handle; this module frees only all of them at once.
std::vector<LinearSpline2d> g_splines;
bool g_registered = false;
// Has an address because disloc_ takes its argument by pointer.
int one = 1;

// Installed once through VkrInstallAtEnd; both arguments are ignored.
void freeAllAtEnd(int, int) { FreeLinearSplineSpace2d(); }

void pieces(const char *a, const char *b)
{
    vkrfprintf(stderr, "%s", a);
    vkrfprintf(stderr, "%s", b);
}

// Ends the run through VkrExit for an unknown handle. format takes the handle through %d.
LinearSpline2d &checkHandle(const char *format, int handle)
{
    if (handle < 0 || handle >= static_cast<int>(g_splines.size())) {
        vkrfprintf(stderr, format, handle);
        vkrfprintf(stderr, "Terminating program.\n\n");
        VkrExit(1);
    }
    return g_splines[handle];
}

// One axis of an evaluation: the segment used, or the point held.
struct Axis {
    int index;     // first point of the segment, or the point held
    bool segment;  // interpolate between index and index + 1
    bool inRange;  // the interval lies within the table
};

// interval is a getint_ result in -1..n-1. Outside the table, mode 1 extrapolates the end segment
// and other modes hold the end point: with n 4, interval 3 and right 2, point 3 is held.
Axis axisOf(int interval, int n, int left, int right)
{
    if (interval >= 0 && interval <= n - 2)
        return {interval, true, true};
    if (interval < 0)
        return left == 1 ? Axis{0, true, false} : Axis{0, false, false};
    return right == 1 ? Axis{n - 2, true, false} : Axis{n - 1, false, false};
}

double L(double t, double a, double b, double za, double zb)
{
    // Line through (a, za) and (b, zb); a 0, b 2, za 1, zb 3 and t 1 give 2. It extrapolates
    // outside a..b.
    return ((b - t) * za + (t - a) * zb) / (b - a);
}

double valueAt(const LinearSpline2d &s, double u, double v, int m, int o)
{
    const Axis a = axisOf(m, s.nx, s.left1, s.right1);
    const Axis b = axisOf(o, s.ny, s.left2, s.right2);
    const int i = a.index, j = b.index;
    const std::vector<double> &x1 = s.x1, &x2 = s.x2;
    if (a.segment && b.segment) {
        // Both orders give the same bilinear value; they differ only in rounding.
        if (a.inRange) {
            const double lo = L(u, x1[i], x1[i + 1], s.Z(i, j), s.Z(i + 1, j));
            const double hi = L(u, x1[i], x1[i + 1], s.Z(i, j + 1), s.Z(i + 1, j + 1));
            return L(v, x2[j], x2[j + 1], lo, hi);
        }
        const double lo = L(v, x2[j], x2[j + 1], s.Z(i, j), s.Z(i, j + 1));
        const double hi = L(v, x2[j], x2[j + 1], s.Z(i + 1, j), s.Z(i + 1, j + 1));
        return L(u, x1[i], x1[i + 1], lo, hi);
    }
    // With one axis held, the value is linear along the other at the held row or column.
    if (a.segment)
        return L(u, x1[i], x1[i + 1], s.Z(i, j), s.Z(i + 1, j));
    if (b.segment)
        return L(v, x2[j], x2[j + 1], s.Z(i, j), s.Z(i, j + 1));
    // Both axes held: the corner value.
    return s.Z(i, j);
}

// Which axis keeps its remembered interval under a lock.
enum Use { UseBoth, UseFirst, UseSecond };

// Folds the arguments and finds their cells. With the switch 1 and outside
// free evaluations the remembered cell stays and a change is reported.
void selectCell(const LinearSpline2d &s, double *u, double *v, int lock, int *pair, Use use,
                int *m, int *o)
{
    // Each axis folds on its own when its left indicator is 3.
    if (s.left1 == 3)
        *u = cyclicx_(u, s.x1.data(), &s.nx);
    if (s.left2 == 3)
        *v = cyclicx_(v, s.x2.data(), &s.ny);
    *m = getint_(u, s.x1.data(), &s.nx);
    *o = getint_(v, s.x2.data(), &s.ny);
    // Unlocked calls never touch pair, so freshValue may pass nullptr.
    if (lock != 1)
        return;
    // First locked use, or getofg_() reporting 0: the cells found are remembered.
    if (getofg_() == 0 || pair[0] == -2) {
        pair[0] = *m;
        pair[1] = *o;
        return;
    }
    // Each axis whose interval changed reports through disloc_. A cyclic wrap between the first
    // and last segment shifts the argument by one period: with period 10, remembered 0 and u 9.5,
    // u becomes -0.5.
    auto keep = [](int found, int remembered, int n, bool cyclic, double period, double *arg) {
        if (found == remembered)
            return;
        disloc_(&one);
        if (!cyclic)
            return;
        if (remembered == 0 && found == n - 2)
            *arg -= period;
        else if (remembered == n - 2 && found == 0)
            *arg += period;
    };
    keep(*m, pair[0], s.nx, s.left1 == 3, s.period1, u);
    keep(*o, pair[1], s.ny, s.left2 == 3, s.period2, v);
    // The axis being differentiated keeps its remembered interval, and the other uses the fresh
    // one.
    if (use != UseSecond)
        *m = pair[0];
    if (use != UseFirst)
        *o = pair[1];
}

// The value without locking, as getlspl2_ with the switch 0.
double freshValue(const LinearSpline2d &s, double u, double v)
{
    int m, o;
    // u and v are copies, so folding here never reaches the caller's values.
    selectCell(s, &u, &v, 0, nullptr, UseBoth, &m, &o);
    return valueAt(s, u, v, m, o);
}

// Slope along one axis from the values at the ends of the segment used; 0
// where the value is held.
template <class V>
double slopeAlong(int g, const std::vector<double> &x, int n, int left, int right, V value)
{
    int k;
    // Beyond an end the slope is 0 for a held side; mode 1 takes the end segment's slope.
    if (g >= n - 1) {
        if (right != 1)
            return 0.0;
        k = n - 2;
    } else if (g < 0) {
        if (left != 1)
            return 0.0;
        k = 0;
    } else {
        k = g;
    }
    // A difference quotient of fresh values at the segment's ends, exact for bilinear data.
    return (value(x[k + 1]) - value(x[k])) / (x[k + 1] - x[k]);
}

}  // namespace

const LinearSpline2d *GetLinearSpline2d(int handle)
{
    // The pointer lasts only until the next creation, which may move the slots.
    if (handle < 0 || handle >= static_cast<int>(g_splines.size()))
        return nullptr;
    return &g_splines[handle];
}

int LinearSpline2dCount() { return static_cast<int>(g_splines.size()); }

extern "C" {

int lsplini2_(const int *nx, const int *ny, const double *x1, const double *x2, const double *z,
              const int *left1, const int *right1, const int *left2, const int *right2)
{
    const int n1 = *nx, n2 = *ny;
    // Each axis needs at least one segment.
    if (n1 < 2 || n2 < 2) {
        pieces("\n\nFor 2D linear splines there must be", " at least 2 data points in each direction.\n\n");
        return -1;
    }
    int up1, up2, where;
    if (!CheckMonotonicity(x1, n1, &up1, &where)) {
        vkrfprintf(stderr, "\n\nFor 2D linear splines the x-values");
        vkrfprintf(stderr,
                   " must be strictly monotonic (see items %d and %d which values are %g and "
                   "%g).\n\n",
                   where + 1, where + 2, x1[where], x1[where + 1]);
        return -1;
    }
    if (!CheckMonotonicity(x2, n2, &up2, &where)) {
        vkrfprintf(stderr, "\n\nFor 2D linear splines the y-values");
        vkrfprintf(stderr,
                   " must be strictly monotonic (see items %d and %d which values are %g and "
                   "%g).\n\n",
                   where + 1, where + 2, x2[where], x2[where + 1]);
        return -1;
    }
    // Each side accepts 1, 2 or 3.
    auto bad = [](int indicator) { return indicator < 1 || indicator > 3; };
    if (bad(*left1) || bad(*left2)) {
        pieces("\n\nFor 2D linear splines the left-hand data", " out of range indicator must be 1 or 3.\n\n");
        return -1;
    }
    if (bad(*right1) || bad(*right2)) {
        pieces("\n\nFor 2D linear splines the right-hand data", " out of range indicator must be 1 or 3.\n\n");
        return -1;
    }
    // The input has the first index fastest: at(i, j) is z[i + n1*j].
    auto at = [&](int i, int j) { return z[i + static_cast<size_t>(n1) * j]; };
    if (*left1 == 3) {
        for (int j = 0; j < n2; ++j) {
            // A cyclic first axis needs equal first and last values along x1 for every j.
            if (at(0, j) != at(n1 - 1, j)) {
                pieces("\n\nFor cyclic 2D linear splines, the first and", " the last x1 values must be the same\n");
                vkrfprintf(stderr, "Check the %d column of z values\n", j + 1);
                return -1;
            }
        }
    }
    if (*left2 == 3) {
        for (int i = 0; i < n1; ++i) {
            if (at(i, 0) != at(i, n2 - 1)) {
                pieces("\n\nFor cyclic 2D linear splines, the first and", " the last x2 values must be the same\n");
                vkrfprintf(stderr, "Check the %d row of z values\n", i + 1);
                return -1;
            }
        }
    }
    const int handle = static_cast<int>(g_splines.size());
    try {
        if (!g_registered) {
            // The flag is set before the install and its result is not checked.
            g_registered = true;
            VkrInstallAtEnd(freeAllAtEnd, 0);
        }
        g_splines.emplace_back();
        LinearSpline2d &s = g_splines.back();
        s.nx = n1;
        s.ny = n2;
        s.x1.resize(n1);
        s.x2.resize(n2);
        s.z.resize(static_cast<size_t>(n1) * n2);
        for (int i = 0; i < n1; ++i)
            s.x1[i] = x1[up1 ? i : n1 - 1 - i];
        for (int j = 0; j < n2; ++j)
            s.x2[j] = x2[up2 ? j : n2 - 1 - j];
        for (int j = 0; j < n2; ++j)
            for (int i = 0; i < n1; ++i)
                s.z[static_cast<size_t>(up1 ? i : n1 - 1 - i) * n2 + (up2 ? j : n2 - 1 - j)] = at(i, j);
    } catch (const std::bad_alloc &) {
        MemoryError("CreateLinearSplineSpace2d");
    }
    // Fetched again because the reference above ends with the try block.
    LinearSpline2d &s = g_splines.back();
    s.left1 = *left1;
    s.right1 = *right1;
    s.left2 = *left2;
    s.right2 = *right2;
    // The periods equal the stored spans, as no point is dropped.
    s.period1 = std::fabs(x1[0] - x1[n1 - 1]);
    s.period2 = std::fabs(x2[0] - x2[n2 - 1]);
    return handle;
}

double getlspl2_(const int *handle, const double *x1, const double *x2, const int *lock)
{
    LinearSpline2d &s = checkHandle("\n\nCall to getlspl2_ with invalid index %d\n", *handle);
    double u = *x1, v = *x2;
    int m, o;
    // valueInterval is a pair holding one interval per axis.
    selectCell(s, &u, &v, *lock, s.valueInterval, UseBoth, &m, &o);
    return valueAt(s, u, v, m, o);
}

double getlspdx_(const int *handle, const double *x1, const double *x2, const int *lock)
{
    LinearSpline2d &s = checkHandle("\n\nCall to getlspdx_ with invalid index %d\n", *handle);
    double u = *x1, v = *x2;
    int m, o;
    // Shares slopeInterval with getlspdy_, so under a lock the two partial slopes see the same
    // cell.
    selectCell(s, &u, &v, *lock, s.slopeInterval, UseFirst, &m, &o);
    return slopeAlong(m, s.x1, s.nx, s.left1, s.right1,
                      [&](double t) { return freshValue(s, t, v); });
}

double getlspdy_(const int *handle, const double *x1, const double *x2, const int *lock)
{
    LinearSpline2d &s = checkHandle("\n\nCall to getlsp2d_ with invalid index %d\n", *handle);
    double u = *x1, v = *x2;
    int m, o;
    selectCell(s, &u, &v, *lock, s.slopeInterval, UseSecond, &m, &o);
    return slopeAlong(o, s.x2, s.ny, s.left2, s.right2,
                      [&](double t) { return freshValue(s, u, t); });
}

// i and j index the stored, ascending order, not the input's; they are passed by value.
void setlspl2point_(const int *handle, int i, int j, double value)
{
    LinearSpline2d &s = checkHandle("\n\nCall to setlspl2point_ with invalid index %d\n", *handle);
    if (i < 0 || i >= s.nx || j < 0 || j >= s.ny) {
        vkrfprintf(stderr, "\n\nCall to setlspl2point_ with invalid point (%d, %d)\n", i, j);
        vkrfprintf(stderr, "The 2D linear spline %d has %d x %d points.\n", *handle, s.nx, s.ny);
        vkrfprintf(stderr, "Terminating program.\n\n");
        VkrExit(1);
    }
    // Same layout as creation. slopes1 and slopes2 are left as they were computed.
    s.z[static_cast<size_t>(i) * s.ny + j] = value;
}

void ComputeSlopes2d(const int *handle, int direction)
{
    LinearSpline2d &s = checkHandle("\n\nCall to ComputeSlopes2d with invalid index %d\n", *handle);
    if (direction != 1 && direction != 2) {
        pieces("\n\nFor 2D linear splines the derivation", " direction must be 1 or 2.\n\n");
        VkrExit(1);
    }
    try {
        if (direction == 1) {
            // Direction 1: one slope per segment of x1 and per j, stored at k*ny + j.
            s.slopes1.resize(static_cast<size_t>(s.nx - 1) * s.ny);
            for (int k = 0; k + 1 < s.nx; ++k)
                for (int j = 0; j < s.ny; ++j)
                    s.slopes1[static_cast<size_t>(k) * s.ny + j] =
                        (s.Z(k + 1, j) - s.Z(k, j)) / (s.x1[k + 1] - s.x1[k]);
        } else {
            // Direction 2: one slope per segment of x2 and per i, stored at i*(ny-1) + k.
            s.slopes2.resize(static_cast<size_t>(s.nx) * (s.ny - 1));
            for (int i = 0; i < s.nx; ++i)
                for (int k = 0; k + 1 < s.ny; ++k)
                    s.slopes2[static_cast<size_t>(i) * (s.ny - 1) + k] =
                        (s.Z(i, k + 1) - s.Z(i, k)) / (s.x2[k + 1] - s.x2[k]);
        }
    } catch (const std::bad_alloc &) {
        MemoryError("ComputeSlopes2d");
    }
}

void FreeLinearSplineSpace2d(void)
{
    // Every handle becomes invalid, and the next creation installs the end-of-run free again.
    std::vector<LinearSpline2d>().swap(g_splines);
    g_registered = false;
}

}  // extern "C"
