// Families of 1-D curves interpolated linearly along the curve parameter,
// and families of such families along a third variable.
#include "tables/vkr_mspline.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"

namespace {

// Registry of two-variable families: a handle is the index of its slot here. Slots are only
// appended, and cleared all together by FreeAllMultiSplines, so handles stay fixed until then.
std::vector<MultiSpline> g_multi;
std::vector<MultiSpline3d> g_multi3;
// Each flag makes the end-of-run free install once per registry. The free functions reset it, so
// the next creation installs it again.
bool g_multiRegistered = false;
bool g_multi3Registered = false;
// An addressable 1 for disloc_, which takes its argument by pointer.
int one = 1;

// These match the at-end callback signature and ignore both int arguments.
void freeMultiAtEnd(int, int) { FreeAllMultiSplines(); }
void freeMulti3AtEnd(int, int) { FreeAllMulti3Splines(); }

void say(const char *text) { vkrfprintf(stderr, "%s", text); }

// Prints only; each caller returns -1 itself.
void structureFailed()
{
    say("\nError in multiple spline structure initialisation.\n");
    say("Terminating program\n\n");
}

// The only accepted out-of-range indicators are 1, 2 and 3.
bool badMode(int mode) { return mode < 1 || mode > 3; }

// Curve type, then the left, right, top and bottom indicators.
bool checkTypeAndModes(int type, int left, int right, int top, int bottom)
{
    // The type is checked first, then left, right, top and bottom in that order; only the first
    // failure is printed.
    if (type != 0 && type != 1) {
        say("\n\nFor multiple splines, the spline type");
        say(" indicator must be 0 or 1.\n\n");
        return false;
    }
    const std::pair<int, const char *> modes[] = {
        {left, "\n\nFor multiple splines the left-hand data out of range"},
        {right, "\n\nFor multiple splines the right-hand data out of range"},
        {top, "\n\nFor multiple splines the top data out of range"},
        {bottom, "\n\nFor multiple splines the bottom data out of range"},
    };
    for (const auto &[mode, text] : modes) {
        if (badMode(mode)) {
            say(text);
            say(" indicator must be 1, 2 or 3.\n\n");
            return false;
        }
    }
    return true;
}

// The members of a family along its parameter q.
struct Family {
    // Member parameters, ascending once creation has sorted them.
    const double *P;
    int N;
    int top;
    int bottom;
    // Span from the first to the last parameter, used to shift a cyclic qe by one whole period.
    double period;
};

// Interval of q among the members; with the switch 1 and outside free
// evaluations the remembered one stays and a change is reported.
int familyInterval(const Family &f, double q, int lock, int *r, double *qe)
{
    *qe = q;
    // With a cyclic top mode, q goes through cyclicx_ first, and qe carries that result into the
    // search and into combine.
    if (f.top == 3)
        *qe = cyclicx_(&q, f.P, &f.N);
    int k;
    // On a first call, as firstc_ reports it, the interval is searched afresh. Otherwise the
    // remembered *r is the starting guess that checkint_ receives by pointer.
    if (firstc_()) {
        k = getint_(qe, f.P, &f.N);
    } else {
        k = *r;
        checkint_(qe, f.P, &f.N, &k);
    }
    // Without the switch, the interval just found is used and *r is not written.
    if (lock != 1)
        return k;
    // When getofg_ gives 0, or nothing is remembered yet (-2), the new interval is adopted and
    // stored.
    if (getofg_() == 0 || *r == -2) {
        *r = k;
        return k;
    }
    // For a cyclic family held across the wrap, qe moves by one period to stay beside the held
    // interval. Example: P={0,1,2}, period 2, r=0, qe=1.5 gives k=1=N-2, so qe becomes -0.5 and
    // interval 0 extrapolates there.
    if (k != *r) {
        disloc_(&one);
        if (f.top == 3) {
            if (*r == 0 && k == f.N - 2)
                *qe -= f.period;
            else if (*r == f.N - 2 && k == 0)
                *qe += f.period;
        }
    }
    return *r;
}

// Linear in q between the two members around interval k (their slope along
// q with alongFamily), or the one member held beyond an end.
template <class Member>
double combine(const Family &f, int k, double qe, bool alongFamily, Member member)
{
    int a, b;
    // Below the first member (k<0), mode 1 extrapolates from the first two members. Any other mode
    // holds member 0, whose slope along q is 0.
    if (k < 0) {
        if (f.bottom != 1)
            return alongFamily ? 0.0 : member(0);
        a = 0;
    } else if (k >= f.N - 1) {
        if (f.top != 1)
            return alongFamily ? 0.0 : member(f.N - 1);
        a = f.N - 2;
    } else {
        a = k;
    }
    b = a + 1;
    const double ca = member(a), cb = member(b);
    if (alongFamily)
        return (cb - ca) / (f.P[b] - f.P[a]);
    // Example: P[a]=1, P[b]=3, ca=10, cb=20 and qe=2 give (10+20)/2=15. When qe lies outside
    // [P[a], P[b]], the same formula extrapolates.
    return ((f.P[b] - qe) * ca + (qe - f.P[a]) * cb) / (f.P[b] - f.P[a]);
}

// Exits through VkrExit for an index out of range or for a slot whose n is 0, that is, one whose
// creation did not finish.
MultiSpline &multiOf(const char *who, int handle)
{
    if (handle < 0 || handle >= static_cast<int>(g_multi.size()) || g_multi[handle].n == 0) {
        vkrfprintf(stderr, "\n\nCall to %s with invalid index %d\n", who, handle);
        say("No multiple spline with this index has been created.\n");
        say("Terminating program.\n\n");
        VkrExit(1);
    }
    return g_multi[handle];
}

MultiSpline3d &multi3Of(const char *who, const char *what, int handle)
{
    if (handle < 0 || handle >= static_cast<int>(g_multi3.size()) || g_multi3[handle].m == 0) {
        vkrfprintf(stderr, "\n\nCall to %s with invalid index %d\n", who, handle);
        say(what);
        say("Terminating program.\n\n");
        VkrExit(1);
    }
    return g_multi3[handle];
}

// The family borrows the record's parameter array. It is valid only while the registry vector is
// not resized.
Family familyOf(const MultiSpline &s)
{
    return {s.y.data(), s.n, s.top, s.bottom, s.period};
}

Family familyOf(const MultiSpline3d &s)
{
    return {s.w.data(), s.m, s.top, s.bottom, s.period};
}

enum Take { Value, SlopeX, SlopeY };

double curveAt(const MultiSpline &s, int i, double x, int lock, Take take)
{
    const int h = s.curves[i];
    // Cubic curves (type 1) use getspl_/getspd_; linear curves (type 0) use getlspl_/getlspd_,
    // which also take lock.
    if (take == SlopeX)
        return s.type == 1 ? getspd_(&h, &x) : getlspd_(&h, &x, &lock);
    // SlopeY also evaluates values here, because combine gets the y slope by differencing
    // neighbouring members.
    return s.type == 1 ? getspl_(&h, &x) : getlspl_(&h, &x, &lock);
}

double evalMulti(const char *who, int handle, double x, double y, int lock, Take take)
{
    MultiSpline &s = multiOf(who, handle);
    // A NaN parameter would land on the last member and take its curve.
    if (std::isnan(y))
        return y;
    // Value, x slope and y slope each remember their own interval, so locked calls of one kind
    // leave the others' state alone.
    int *r = take == Value ? &s.valueInterval : take == SlopeX ? &s.xSlopeInterval : &s.ySlopeInterval;
    const Family f = familyOf(s);
    double qe;
    const int k = familyInterval(f, y, lock, r, &qe);
    return combine(f, k, qe, take == SlopeY, [&](int i) { return curveAt(s, i, x, lock, take); });
}

}  // namespace

// Unlike multiOf, this also returns slots with n 0; it gives nullptr only for an index out of
// range.
const MultiSpline *GetMultiSpline(int handle)
{
    if (handle < 0 || handle >= static_cast<int>(g_multi.size()))
        return nullptr;
    return &g_multi[handle];
}

const MultiSpline3d *GetMultiSpline3d(int handle)
{
    if (handle < 0 || handle >= static_cast<int>(g_multi3.size()))
        return nullptr;
    return &g_multi3[handle];
}

extern "C" {

// Curve c's points lie consecutively in x and v, starting after the points of all earlier curves.
// y has one parameter per curve. Returns the new handle, or -1.
int msplinit_(const int *n, const int *points, const double *x, const double *y, const double *v,
              const int *top, const int *bottom, const int *leftCondition,
              const double *leftSlope, const int *rightCondition, const double *rightSlope,
              const int *leftMode, const int *rightMode, const int *type)
{
    const int count = *n;
    if (count < 2) {
        say("\n\nFor multiple splines there must be");
        say(" at least 2 splines!\n\n");
        return -1;
    }
    for (int c = 0; c < count; ++c) {
        if (points[c] < 2) {
            say("\n\nFor multiple splines, each spline must");
            say(" have at least 2 data points.\n");
            vkrfprintf(stderr, "This is not the case for the spline # %d\n\n", c + 1);
            return -1;
        }
    }
    for (int c = 0, at = 0; c < count; at += points[c], ++c) {
        // A nonzero result is printed as the position of the bad value.
        if (int bad = ContainsBadNum(points[c], x + at)) {
            vkrfprintf(stderr, "\n\nError in multiple splines: the %dth x-value", bad);
            vkrfprintf(stderr, " of the spline # %d is NaN of Inf.", c + 1);
            return -1;
        }
        if (int bad = ContainsBadNum(points[c], v + at)) {
            vkrfprintf(stderr, "\n\nError in multiple splines: the %dth z-value", bad);
            vkrfprintf(stderr, " of the spline # %d is NaN of Inf.", c + 1);
            return -1;
        }
    }
    if (int bad = ContainsBadNum(count, y)) {
        vkrfprintf(stderr, "\n\nError in multiple splines: the %dth y-value is NaN of Inf.", bad);
        return -1;
    }
    for (int c = 0, at = 0; c < count; at += points[c], ++c) {
        int increasing, where;
        if (!CheckMonotonicity(x + at, points[c], &increasing, &where)) {
            say("\n\nError in multiple splines: the x-values");
            vkrfprintf(stderr, " of the spline # %d are not", c + 1);
            vkrfprintf(stderr,
                       " strictly monotonic (see items %d and %d which values are %g and "
                       "%g).\n\n",
                       where + 1, where + 2, x[at + where], x[at + where + 1]);
            return -1;
        }
    }
    if (!checkTypeAndModes(*type, *leftMode, *rightMode, *top, *bottom))
        return -1;
    // A cyclic left mode needs the first and last v of every curve to be equal.
    if (*leftMode == 3) {
        for (int c = 0, at = 0; c < count; at += points[c], ++c) {
            if (v[at] != v[at + points[c] - 1]) {
                say("\n\nError in multiple splines: ");
                say("for cyclic linear splines the first and ");
                say("last z-values must be the same.\n");
                vkrfprintf(stderr, "This is not the case in the spline %d.\n\n", c + 1);
                return -1;
            }
        }
    }
    // A cyclic top or bottom needs the first and last curves, in input order, to match point by
    // point in v; lastAt is the offset of the last curve.
    if (*top == 3 || *bottom == 3) {
        int lastAt = 0;
        for (int c = 0; c < count - 1; ++c)
            lastAt += points[c];
        const int np = points[0];
        if (points[count - 1] != np) {
            say("\n\nError in multiple splines: ");
            say("for cyclic linear splines the first and ");
            say("last splines must have the same number of points.\n\n");
            return -1;
        }
        for (int p = 0; p < np; ++p) {
            if (v[p] != v[lastAt + p]) {
                say("\n\nError in multiple splines: ");
                say("for cyclic linear splines the first and ");
                say("last z-values must be the same.\n\n");
                return -1;
            }
        }
    }

    // The handle is the next slot index; that slot is appended before any curve is built.
    const int handle = static_cast<int>(g_multi.size());
    try {
        if (!g_multiRegistered) {
            g_multiRegistered = true;
            VkrInstallAtEnd(freeMultiAtEnd, 0);
        }
        g_multi.emplace_back();
        g_multi.back().curves.resize(count);
        g_multi.back().y.resize(count);
    } catch (const std::bad_alloc &) {
        MemoryError("CreateMultiSplineSpace");
    }
    // Type 0 gives lsplinit_ only the modes; type 1 also passes the end conditions and slopes to
    // splinit_.
    for (int c = 0, at = 0; c < count; at += points[c], ++c) {
        const int h = *type == 0 ? lsplinit_(&points[c], x + at, v + at, leftMode, rightMode)
                                 : splinit_(&points[c], x + at, v + at, leftCondition, leftSlope,
                                            rightCondition, rightSlope, leftMode, rightMode);
        MultiSpline &s = g_multi[handle];
        // n is still 0 here, so multiOf rejects this handle from now on.
        if (h < 0) {
            // The slot stays, empty, and counts as never created.
            std::vector<int>().swap(s.curves);
            std::vector<double>().swap(s.y);
            structureFailed();
            return -1;
        }
        s.curves[c] = h;
        s.y[c] = y[c];
    }
    MultiSpline &s = g_multi[handle];
    s.top = *top;
    s.bottom = *bottom;
    s.type = *type;
    s.n = count;
    // Exchange sort into ascending y, with the curve handles carried along.
    for (int k = 0; k < count - 1; ++k) {
        for (int l = k + 1; l < count; ++l) {
            if (s.y[k] > s.y[l]) {
                std::swap(s.y[k], s.y[l]);
                std::swap(s.curves[k], s.curves[l]);
            }
        }
    }
    int increasing, where;
    // After the sort, only repeated y values can fail this check.
    if (!CheckMonotonicity(s.y.data(), count, &increasing, &where)) {
        say("\n\nError in multiple splines: the y-values are not");
        vkrfprintf(stderr, " strictly monotonic (see items which values are %g).\n\n", s.y[where]);
        return -1;
    }
    // Example: y={0, 90, 360} gives a period of 360.
    s.period = std::fabs(s.y[count - 1] - s.y[0]);
    return handle;
}

double getmspl_(const int *handle, const double *x, const double *y, const int *lock)
{
    return evalMulti("getmspl_", *handle, *x, *y, *lock, Value);
}

double getmspdx_(const int *handle, const double *x, const double *y, const int *lock)
{
    return evalMulti("getmspdx_", *handle, *x, *y, *lock, SlopeX);
}

double getmspdy_(const int *handle, const double *x, const double *y, const int *lock)
{
    return evalMulti("getmspdy_", *handle, *x, *y, *lock, SlopeY);
}

// Part p has curves[p] curves, whose point counts follow one another in points. y has one
// parameter per curve over all parts, x and v hold all the points, and w has one parameter per
// part. The second argument is not read.
int m3dsplinit_(const int *m, const int *, const int *points, const int *curves,
                const double *x, const double *y, const double *w, const double *v,
                const int *top, const int *bottom, const int *leftCondition,
                const double *leftSlope, const int *rightCondition, const double *rightSlope,
                const int *leftMode, const int *rightMode, const int *type)
{
    const int count = *m;
    if (count < 2) {
        say("\n\nFor multiple splines there must be");
        say(" at least 2 splines in the z-direction!\n\n");
        return -1;
    }
    for (int p = 0; p < count; ++p) {
        if (curves[p] < 2) {
            say("\n\nFor multiple splines, each z-direction must");
            say(" have at least 2 data points.\n");
            vkrfprintf(stderr, "This is not the case for the spline # %d\n\n", p + 1);
            return -1;
        }
    }
    // Checked once here before allocating; msplinit_ checks again for each part.
    if (!checkTypeAndModes(*type, *leftMode, *rightMode, *top, *bottom))
        return -1;

    const int handle = static_cast<int>(g_multi3.size());
    try {
        if (!g_multi3Registered) {
            g_multi3Registered = true;
            VkrInstallAtEnd(freeMulti3AtEnd, 0);
        }
        g_multi3.emplace_back();
    } catch (const std::bad_alloc &) {
        MemoryError("CreateMultiSplineSpace");
    }
    try {
        g_multi3.back().parts.resize(count);
        g_multi3.back().w.resize(count);
    } catch (const std::bad_alloc &) {
        MemoryError("CreateMultiSpline3dSpace");
    }
    // curve indexes points and y, at indexes x and v. Both move past part p only after that part
    // is built.
    for (int p = 0, curve = 0, at = 0; p < count; ++p) {
        const int h = msplinit_(&curves[p], points + curve, x + at, y + curve, v + at, top, bottom,
                                leftCondition, leftSlope, rightCondition, rightSlope, leftMode,
                                rightMode, type);
        MultiSpline3d &s = g_multi3[handle];
        // m stays 0, so multi3Of rejects this handle. The MultiSpline records of earlier parts
        // stay in g_multi.
        if (h < 0) {
            structureFailed();
            std::vector<int>().swap(s.parts);
            std::vector<double>().swap(s.w);
            return -1;
        }
        s.parts[p] = h;
        s.w[p] = w[p];
        for (int c = 0; c < curves[p]; ++c)
            at += points[curve + c];
        curve += curves[p];
    }
    int increasing, where;
    // Unlike msplinit_, w is checked in input order, before the sort.
    if (!CheckMonotonicity(w, count, &increasing, &where)) {
        say("\n\nError in multiple splines: the z-values are not");
        vkrfprintf(stderr,
                   " strictly monotonic (see items %d and %d which values are %g and %g).\n\n",
                   where + 1, where + 2, w[where], w[where + 1]);
        return -1;
    }
    MultiSpline3d &s = g_multi3[handle];
    s.top = *top;
    s.bottom = *bottom;
    s.m = count;
    for (int k = 0; k < count - 1; ++k) {
        for (int l = k + 1; l < count; ++l) {
            if (s.w[k] > s.w[l]) {
                std::swap(s.w[k], s.w[l]);
                std::swap(s.parts[k], s.parts[l]);
            }
        }
    }
    s.period = std::fabs(s.w[count - 1] - s.w[0]);
    return handle;
}

}  // extern "C"

namespace {

enum Take3 { Value3, SlopeX3, SlopeY3, SlopeW3 };

double evalMulti3(const char *who, const char *what, int handle, double x, double y, double w,
                  int lock, Take3 take)
{
    MultiSpline3d &s = multi3Of(who, what, handle);
    if (std::isnan(w))
        return w;
    int *r = take == Value3    ? &s.valueInterval
             : take == SlopeX3 ? &s.xSlopeInterval
             : take == SlopeY3 ? &s.ySlopeInterval
                               : &s.wSlopeInterval;
    const Family f = familyOf(s);
    double qe;
    const int k = familyInterval(f, w, lock, r, &qe);
    // Each part is evaluated through the public getters, so its own remembered intervals also
    // apply. SlopeW3 takes part values, which combine differences across parts.
    auto part = [&](int i) {
        const int h = s.parts[i];
        if (take == SlopeX3)
            return getmspdx_(&h, &x, &y, &lock);
        if (take == SlopeY3)
            return getmspdy_(&h, &x, &y, &lock);
        return getmspl_(&h, &x, &y, &lock);
    };
    return combine(f, k, qe, take == SlopeW3, part);
}

const char kNo3d[] = "No multiple 3d spline with this index has been created.\n";

}  // namespace

extern "C" {

double getm3dspl_(const int *handle, const double *x, const double *y, const double *w,
                  const int *lock)
{
    return evalMulti3("getm3dspl_", kNo3d, *handle, *x, *y, *w, *lock, Value3);
}

double getm3dspdx_(const int *handle, const double *x, const double *y, const double *w,
                   const int *lock)
{
    return evalMulti3("getm3dspdx_", kNo3d, *handle, *x, *y, *w, *lock, SlopeX3);
}

double getm3dspdy_(const int *handle, const double *x, const double *y, const double *w,
                   const int *lock)
{
    return evalMulti3("getm3dspdy_", kNo3d, *handle, *x, *y, *w, *lock, SlopeY3);
}

double getm3dspdz_(const int *handle, const double *x, const double *y, const double *w,
                   const int *lock)
{
    return evalMulti3("getmspdz_", "No multiple spline with this index has been created.\n",
                      *handle, *x, *y, *w, *lock, SlopeW3);
}

// Handles start again at 0 after this, and the next creation installs the at-end free once more.
void FreeAllMultiSplines(void)
{
    std::vector<MultiSpline>().swap(g_multi);
    g_multiRegistered = false;
}

void FreeAllMulti3Splines(void)
{
    std::vector<MultiSpline3d>().swap(g_multi3);
    g_multi3Registered = false;
}

}  // extern "C"
