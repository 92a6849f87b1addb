// Evaluation of N-D splines: values, first and second derivatives, integrals
// of one-axis splines and out-of-range states, with the cell of the last
// free evaluation kept while the solver locks (time-marked axes announce
// their breakpoints as time events instead).
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "tables/vkr_interval.h"
#include "tables/vkr_splinend.h"

namespace {

// kIntegral reaches only LinearSplineEval, through its default branch; splevali_ refuses cubic
// records, so the default branch of CubicSplineEval serves kAllSecond alone.
enum EvalKind { kIntegral = -1, kValue = 0, kFirst = 1, kSecond = 2, kAllFirst = 3, kAllSecond = 4 };

// Bounds the input and result buffers below: 8 inputs, and 8 * 9 / 2 = 36 entries for a packed
// second-derivative triangle.
const int kMaxDim = 8;
// Not const, because disloc_ takes its argument by address.
int one = 1;

// Position of entry (i, j), i <= j, in the packed upper triangle of n x n.
int halfsizeoffset(int i, int j, int n) { return j + i * n - i * (i + 1) / 2; }

// What an evaluation found per axis in use: the input after folding, and
// for held or linearly continued ends the side it was clamped at.
struct Cell {
    // The input of axis d after folding into its period and before any clamping, so a clamped
    // evaluation can still extrapolate from the end breakpoint.
    double folded[kMaxDim];
    // Linear evaluation sets -1 or 1 for the lower or upper held end; cubic evaluation sets 1 at
    // either end when that end continues linearly; 0 means the abscissa was not clamped.
    int clamp[kMaxDim];
};

// Fills s.abscissae and s.current for every axis in use, reading input pivot[d]. An axis with no
// remembered interval (-2) is searched from scratch by getintbin_; otherwise checkint_ starts from
// the remembered interval. The callers treat -1 as below the first cell and N - 1 as beyond the
// last.
void HandleNDInterval(SplineND &s, const double *inputs, Cell &cell)
{
    for (int d = 0; d < s.n; ++d) {
        const double *xs = s.axes[d].data();
        const int N = s.npts[d];
        double x = inputs[s.pivot[d]];
        // A one-point axis has no period to fold into.
        if (s.bc[2 * d] == 3 && N >= 2) {
            // Cubic records fold without a period count; only constant and linear records keep
            // one, because integral adds whole periods from it.
            if (s.kind == 2) {
                x = cyclicx_(&x, xs, &N);
            } else {
                int &counter = s.remembered[s.n + d];
                // Before the first evaluation the counter holds nothing yet;
                // it starts from the fold of this one, whatever its mode.
                if (s.remembered[d] == -2) {
                    const double e = cyclicx_(&x, xs, &N);
                    // Whole periods between the raw input and its fold: for example, an axis from
                    // 0 to 10 and an input of 25 folding to 5 give k = 2.
                    const double k = std::round((x - e) / (xs[N - 1] - xs[0]));
                    // Keeps the conversion within int range; a larger count leaves the counter as
                    // it was.
                    if (std::fabs(k) < 1073741824.0)
                        counter = static_cast<int>(k);
                }
                x = cyclicx2_(&x, xs, &N, &counter);
            }
        }
        cell.folded[d] = x;
        s.abscissae[d] = x;
        if (s.remembered[d] == -2) {
            s.current[d] = getintbin_(&x, xs, &N);
        } else {
            int i = s.remembered[d];
            checkint_(&x, xs, &N, &i);
            s.current[d] = i;
        }
    }
}

// With locking off (disc != 1, a caller that cannot lock, getofg_() zero, or no evaluation yet),
// the cells just found become the remembered ones. Otherwise every changed axis goes back to its
// remembered cell. A time-marked axis whose new cell starts at or below the abscissa announces
// that breakpoint through distim_. A change on any other axis is reported once through disloc_.
void HandleNDDisc(SplineND &s, bool lockable)
{
    if (s.disc != 1 || !lockable || getofg_() == 0 || s.remembered[0] == -2) {
        for (int d = 0; d < s.n; ++d)
            s.remembered[d] = s.current[d];
        return;
    }
    bool changed = false;
    for (int d = 0; d < s.n; ++d) {
        if (s.current[d] == s.remembered[d])
            continue;
        if (s.timeMarks[d] == 1) {
            const int i = s.current[d];
            // An input below the first breakpoint (-1) has no breakpoint to announce.
            if (i >= 0) {
                double t = s.axes[d][i];
                if (s.abscissae[d] >= t)
                    distim_(&t);
            }
        } else {
            changed = true;
        }
        // The remembered cell is used for this evaluation even when the input has left it.
        s.current[d] = s.remembered[d];
    }
    if (changed)
        disloc_(&one);
}

// The internal axis of a direction counted from 1 in the caller's inputs;
// n or more for an axis not in use.
int axisOf(const SplineND &s, int direction)
{
    // Without dropped axes, a direction maps straight to axis direction - 1 and inverse is not
    // read.
    return s.n < s.dim ? s.inverse[direction - 1] : direction - 1;
}

// Results of the axes in use moved to the caller's input positions, zeros
// for the dropped axes.
void ReorderDuOutput(const SplineND &s, int kind, double *results)
{
    const int n = s.n, N = s.dim;
    if (n >= N)
        return;
    // The results are copied out first because the spread writes into the same array.
    double computed[kMaxDim * (kMaxDim + 1) / 2];
    if (kind == kAllFirst) {
        for (int d = 0; d < n; ++d)
            computed[d] = results[d];
        for (int k = 0; k < N; ++k)
            results[k] = 0.0;
        for (int d = 0; d < n; ++d)
            results[s.pivot[d]] = computed[d];
        return;
    }
    for (int k = 0; k < n * (n + 1) / 2; ++k)
        computed[k] = results[k];
    for (int k = 0; k < N * (N + 1) / 2; ++k)
        results[k] = 0.0;
    // Example with n = 2, dim = 3 and pivot = {2, 0}: the mixed entry (0, 1) lands at input pair
    // (0, 2), offset 2 in the 3 x 3 triangle. Entry (0, 0) lands at (2, 2), offset 5. Sorting a
    // and b keeps the target in the upper triangle when pivot reverses the order.
    for (int i = 0; i < n; ++i)
        for (int j = i; j < n; ++j) {
            const int a = s.pivot[i] < s.pivot[j] ? s.pivot[i] : s.pivot[j];
            const int b = s.pivot[i] < s.pivot[j] ? s.pivot[j] : s.pivot[i];
            results[halfsizeoffset(a, b, N)] = computed[halfsizeoffset(i, j, n)];
        }
}

// ------------------------------------------------------- constant and linear

double lininterp(double x, double x0, double x1, double y0, double y1)
{
    // Equal end values are returned exactly, with no rounding from the quotient below.
    if (y0 == y1)
        return y0;
    // Gives y0 at x0 and y1 at x1; outside [x0, x1] it continues the line.
    return (y1 * (x0 - x) - y0 * (x1 - x)) / (x0 - x1);
}

double lindiffer(double x0, double x1, double y0, double y1) { return (y1 - y0) / (x1 - x0); }

// Corner values of the current cell into the work values, corner k taking
// the upper breakpoint along order[d] when bit d of k is set.
void fill_array2_(SplineND &s, const int *order)
{
    // base is the rank in values of the lower corner of the current cell.
    int base = 0;
    for (int d = 0; d < s.n; ++d)
        base += s.strides[d] * s.current[d];
    for (int k = 0; k < s.corners; ++k) {
        int rank = base;
        for (int d = 0; d < s.n; ++d)
            if (k & (1 << d))
                rank += s.strides[order[d]];
        s.cornerValues[k] = s.values[rank];
    }
}

// Collapses the corner values along order[0..n-1]: by interpolation at the
// current abscissa for the first n - derived axes, by difference quotients
// for the rest.
double collapse(SplineND &s, const int *order, int derived)
{
    double *v = s.cornerValues.data();
    int m = s.corners;
    // Works in place. Each pass pairs entries 2j and 2j + 1, which differ along order[d], and
    // writes the result to entry j, halving the count from 2^n down to 1. The corner values are
    // overwritten.
    for (int d = 0; d < s.n; ++d) {
        const int a = order[d];
        const double x0 = s.axes[a][s.current[a]], x1 = s.axes[a][s.current[a] + 1];
        m /= 2;
        for (int j = 0; j < m; ++j)
            v[j] = d < s.n - derived ? lininterp(s.abscissae[a], x0, x1, v[2 * j], v[2 * j + 1])
                                     : lindiffer(x0, x1, v[2 * j], v[2 * j + 1]);
    }
    return v[0];
}

// Interpolates along every axis at the abscissae of the current cell, clamped where an end is
// held.
double linearValue(SplineND &s)
{
    int order[kMaxDim];
    for (int d = 0; d < s.n; ++d)
        order[d] = d;
    fill_array2_(s, order);
    return collapse(s, order, 0);
}

// Slope along a, or the mixed slope along a and b.
double LinearDuDx(SplineND &s, int a, int b = -1)
{
    // Differenced axes must come last in order, since collapse interpolates the first n - derived
    // axes. For example, n = 3, a = 0 and b = 2 give order {1, 2, 0}. a and b must differ; the
    // callers send equal directions elsewhere.
    int order[kMaxDim];
    if (b < 0) {
        // The identity with a and the last axis exchanged.
        for (int d = 0; d < s.n; ++d)
            order[d] = d;
        order[a] = s.n - 1;
        order[s.n - 1] = a;
    } else {
        int k = 0;
        for (int d = 0; d < s.n; ++d)
            if (d != a && d != b)
                order[k++] = d;
        order[k++] = b;
        order[k] = a;
    }
    fill_array2_(s, order);
    return collapse(s, order, b >= 0 ? 2 : 1);
}

// integrals[k] is the integral from abscissa 0 to x[k]. I[0] comes from the position of 0; each
// later entry adds the trapezoid (linear) or rectangle (constant) of one cell. Example: linear x =
// {1, 2, 3} and y = {2, 4, 6}, with 0 below x[0] and a continued value of 0 there, give I = {1, 4,
// 9}.
void ComputeIntegrals(SplineND &s)
{
    const int m = s.npts[0];
    const double *x = s.axes[0].data(), *y = s.values.data();
    try {
        s.integrals.assign(m, 0.0);
    } catch (const std::bad_alloc &) {
        MemoryError("ComputeIntegrals");
    }
    const bool linear = s.kind == 1;
    auto cellIntegral = [&](int k) {
        return linear ? (y[k] + y[k + 1]) / 2 * (x[k + 1] - x[k]) : y[k] * (x[k + 1] - x[k]);
    };
    const double zero = 0.0;
    // j is the interval that holds abscissa 0.
    const int j = getint_(&zero, x, &m);
    // The value at 0 continues or holds the end nearer to it.
    auto valueAtZero = [&](int code) {
        int interval = -2;
        return linter_(&zero, x, y, &m, &interval, &code);
    };
    double &I0 = s.integrals[0];
    // With 0 beyond the first cell, I[0] is the integral from 0 to x[j] minus the cells from x[0]
    // to x[j].
    if (j >= 1) {
        double sum = 0.0;
        for (int k = 0; k < j; ++k)
            sum += cellIntegral(k);
        I0 = -sum + (linear ? (y[j] + valueAtZero(s.bc[1])) * x[j] / 2 : y[j] * x[j]);
    } else {
        // Otherwise one signed trapezoid or rectangle spans 0 to x[0].
        I0 = linear ? (y[0] + valueAtZero(s.bc[0])) * x[0] / 2 : y[0] * x[0];
    }
    for (int k = 1; k < m; ++k)
        s.integrals[k] = s.integrals[k - 1] + cellIntegral(k - 1);
}

// Integral from abscissa 0 to the input. The breakpoint integrals are built on the first call and
// reused; the result adds the piece from x[i] to the input to the breakpoint integral of the cell.
double integral(SplineND &s, const Cell &cell)
{
    if (s.integrals.empty())
        ComputeIntegrals(s);
    const int m = s.npts[0], i = s.current[0];
    const double *x = s.axes[0].data(), *y = s.values.data();
    const double *I = s.integrals.data();
    const double input = cell.folded[0], c = s.abscissae[0];
    double r;
    // A constant piece integrates its value over the unclamped input distance, also past the last
    // breakpoint.
    if (s.kind == 0)
        r = I[i] + y[i] * (input - x[i]);
    else if (s.bc[0] == 2 && cell.clamp[0] == -1)
        r = I[0] + y[0] * (input - x[0]);
    else if (s.bc[1] == 2 && cell.clamp[0] == 1)
        r = I[m - 1] + y[m - 1] * (input - x[m - 1]);
    else
        r = I[i] + (linearValue(s) + y[i]) / 2 * (c - x[i]);
    // Periodic axes add one full-period integral for each period counted by the fold counter.
    if (s.bc[0] == 3 || s.bc[1] == 3)
        r += (I[m - 1] - I[0]) * s.remembered[s.n];
    return r;
}

// Evaluation of constant and linear records. Out-of-range cells are moved onto the end cells
// before locking, except on held ends (bc 2), so HandleNDDisc compares the cells actually used.
// Afterwards the held ends are clamped to their end breakpoint.
double LinearSplineEval(SplineND &s, const double *inputs, int kind, const int *directions,
                        double *results)
{
    Cell cell;
    HandleNDInterval(s, inputs, cell);
    for (int d = 0; d < s.n; ++d) {
        const int N = s.npts[d];
        // An upper index of N - 1 moves to N - 2, or to 0 for a one-point axis.
        if (s.current[d] == -1 && s.bc[2 * d] != 2)
            s.current[d] = 0;
        else if (s.current[d] == N - 1 && s.bc[2 * d + 1] != 2)
            s.current[d] = N - 2 > 0 ? N - 2 : 0;
    }
    // Linear and constant records may lock for every kind of evaluation.
    HandleNDDisc(s, true);
    for (int d = 0; d < s.n; ++d) {
        const int N = s.npts[d];
        cell.clamp[d] = 0;
        // Cells still at -1 or N - 1 are held ends. A constant record keeps index N - 1 above the
        // top, which reads the last breakpoint value.
        if (s.current[d] == -1) {
            s.current[d] = 0;
            s.abscissae[d] = s.axes[d][0];
            cell.clamp[d] = -1;
        } else if (s.kind == 1 && s.current[d] == N - 1) {
            s.current[d] = N - 2 > 0 ? N - 2 : 0;
            s.abscissae[d] = s.axes[d][N - 1];
            cell.clamp[d] = 1;
        }
    }
    switch (kind) {
    case kValue:
        // A constant record takes the grid value at the lower corner of the cell, with no
        // interpolation.
        if (s.kind == 0) {
            int rank = 0;
            for (int d = 0; d < s.n; ++d)
                rank += s.strides[d] * s.current[d];
            return s.values[rank];
        }
        return linearValue(s);
    case kFirst: {
        const int a = axisOf(s, directions[0]);
        // A held end has slope 0 along its own axis.
        return a < s.n && cell.clamp[a] == 0 ? LinearDuDx(s, a) : 0.0;
    }
    case kSecond: {
        const int a = axisOf(s, directions[0]), b = axisOf(s, directions[1]);
        // Clamped axes still give the difference quotients of their end cell here.
        return a < s.n && b < s.n ? LinearDuDx(s, a, b) : 0.0;
    }
    case kAllFirst:
        for (int d = 0; d < s.n; ++d)
            results[d] = LinearDuDx(s, d);
        ReorderDuOutput(s, kind, results);
        // The return value mirrors the first entry; the caller reads results.
        return results[0];
    case kAllSecond:
        for (int i = 0; i < s.n; ++i)
            for (int j = i; j < s.n; ++j)
                results[halfsizeoffset(i, j, s.n)] = i == j ? 0.0 : LinearDuDx(s, i, j);
        ReorderDuOutput(s, kind, results);
        return results[0];
    default:
        return integral(s, cell);
    }
}

// ---------------------------------------------------------------------- cubic

// The cell polynomial, or a partial derivative of it, at t: per axis the
// derivative order 0, 1 or 2. Axis 0 is innermost in the coefficient block.
double EvalCell(const double *c, int n, const double *t, const double *h, const int *order)
{
    // Holds the 4^(n-1) values left by the first pass, which is 256 for n = 5.
    double level[256];
    const double *src = c;
    // Each pass reduces groups of four coefficients along axis d by Horner's rule in t and divides
    // the count by 4. Writing level[j] in place comes only after reading entries 4j to 4j + 3, so
    // no unread entry is overwritten.
    int m = 1 << (2 * (n - 1));
    for (int d = 0; d < n; ++d, m >>= 2) {
        const double x = t[d];
        for (int j = 0; j < m; ++j) {
            const double *p = src + 4 * j;
            switch (order[d]) {
            case 0: level[j] = p[0] + x * (p[1] + x * (p[2] + x * p[3])); break;
            // t = (x - x_i) / h, so each derivative order in t divides by h.
            case 1: level[j] = (p[1] + x * (2 * p[2] + 3 * x * p[3])) / h[d]; break;
            default: level[j] = (2 * p[2] + 6 * x * p[3]) / (h[d] * h[d]); break;
            }
        }
        src = level;
    }
    return src[0];
}

// A located cubic cell: c points to its 4^n coefficients, and t is the local coordinate in units
// of h (0 to 1 inside the cell). D is the distance from a clamped abscissa to the folded input, 0
// on unclamped axes.
struct CubicCell {
    const double *c;
    double t[kMaxDim], h[kMaxDim], D[kMaxDim];
    int n;

    // at(a, a) yields the second derivative along a.
    double at(int a = -1, int b = -1) const
    {
        int order[kMaxDim] = {0};
        if (a >= 0)
            ++order[a];
        if (b >= 0)
            ++order[b];
        return EvalCell(c, n, t, h, order);
    }
};

// Cubic evaluation; cells lock only for second-derivative requests. An out-of-range input uses the
// end cell. With extension mode 1 the abscissa is clamped to the end breakpoint and the result
// continues linearly over D; otherwise the end polynomial is evaluated beyond its cell, with t
// outside [0, 1].
double CubicSplineEval(SplineND &s, const double *inputs, int kind, const int *directions,
                       double *results)
{
    Cell cell;
    HandleNDInterval(s, inputs, cell);
    HandleNDDisc(s, kind == kSecond || kind == kAllSecond);
    CubicCell f;
    f.n = s.n;
    size_t rank = 0;
    for (int d = 0; d < s.n; ++d) {
        const int N = s.npts[d];
        const double *x = s.axes[d].data();
        cell.clamp[d] = 0;
        if (s.current[d] < 0) {
            s.current[d] = 0;
            if (s.extModes[2 * d] == 1) {
                cell.clamp[d] = 1;
                s.abscissae[d] = x[0];
            }
        } else if (s.current[d] >= N - 1) {
            s.current[d] = N - 2;
            if (s.extModes[2 * d + 1] == 1) {
                cell.clamp[d] = 1;
                s.abscissae[d] = x[N - 1];
            }
        }
        const int i = s.current[d];
        f.h[d] = x[i + 1] - x[i];
        f.t[d] = (s.abscissae[d] - x[i]) / f.h[d];
        f.D[d] = cell.folded[d] - s.abscissae[d];
        rank += static_cast<size_t>(i) * s.cellStrides[d];
    }
    // Each cell block holds 4^n doubles, so the cell rank is shifted left by 2n bits.
    f.c = s.coefs.data() + (rank << (2 * s.n));
    const int n = s.n;
    // Along a clamped axis the slope is its end slope. An unclamped axis adds the change of its
    // slope along each clamped axis.
    auto first = [&](int a) {
        double r = f.at(a);
        if (!cell.clamp[a])
            for (int k = 0; k < n; ++k)
                if (cell.clamp[k])
                    r += f.at(a, k) * f.D[k];
        return r;
    };
    switch (kind) {
    case kValue: {
        // First-order continuation from the clamped point. Example with one axis, end value 5 and
        // end slope 2 at x = 10, and input 12: 5 + 2 * 2 = 9.
        double r = f.at();
        for (int k = 0; k < n; ++k)
            if (cell.clamp[k])
                r += f.at(k) * f.D[k];
        return r;
    }
    case kFirst: {
        const int a = axisOf(s, directions[0]);
        return a < n ? first(a) : 0.0;
    }
    case kSecond: {
        const int a = axisOf(s, directions[0]), b = axisOf(s, directions[1]);
        // Two clamped axes give 0, including a second derivative along a single clamped axis;
        // second derivatives get no continuation terms.
        if (a >= n || b >= n || (cell.clamp[a] && cell.clamp[b]))
            return 0.0;
        return f.at(a, b);
    }
    case kAllFirst:
        for (int d = 0; d < n; ++d)
            results[d] = first(d);
        ReorderDuOutput(s, kind, results);
        return results[0];
    default:
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j)
                results[halfsizeoffset(i, j, n)] = i == j && cell.clamp[i] ? 0.0 : f.at(i, j);
        ReorderDuOutput(s, kind, results);
        return results[0];
    }
}

// ---------------------------------------------------------------- entry points

SplineND *spline(const char *who, int handle)
{
    // A freed slot keeps a record with no axes, so both cases report an invalid index.
    SplineND *s = GetSplineND(handle);
    if (!s || s->axes.empty()) {
        vkrfprintf(stderr, "\n\nCall to %s with invalid index %d\n", who, handle);
        return nullptr;
    }
    return s;
}

// A NaN input would pass every interval test and land in some end cell,
// whose held or clamped value would hide it: every result is NaN, and the
// cells and period counters stay as they were.
bool nanInput(const SplineND &s, const double *inputs, int kind, double *results)
{
    // Scalar kinds write nothing into results, which is null for them.
    for (int k = 0; k < s.dim; ++k) {
        if (!std::isnan(inputs[k]))
            continue;
        const int count = kind == kAllFirst ? s.dim : kind == kAllSecond ? s.dim * (s.dim + 1) / 2 : 0;
        for (int r = 0; r < count; ++r)
            results[r] = inputs[k];
        return true;
    }
    return false;
}

double evaluate(SplineND &s, const double *inputs, int kind, const int *directions,
                double *results)
{
    if (nanInput(s, inputs, kind, results))
        return std::nan("");
    // Kind 2 is cubic; constant and linear records share the linear evaluator.
    return s.kind == 2 ? CubicSplineEval(s, inputs, kind, directions, results)
                       : LinearSplineEval(s, inputs, kind, directions, results);
}

// Returns 1 with the value, or 0 with result untouched for an invalid handle.
int value(const char *who, int handle, const double *inputs, double *result)
{
    SplineND *s = spline(who, handle);
    if (!s)
        return 0;
    *result = evaluate(*s, inputs, kValue, nullptr, nullptr);
    return 1;
}

int firstDerivative(const char *who, int handle, int direction, const double *inputs,
                    double *result)
{
    SplineND *s = spline(who, handle);
    if (!s)
        return 0;
    // Directions count from 1 over the caller's inputs, not over the axes in use; a dropped axis
    // yields 0.
    if (direction < 1 || direction > s->dim) {
        vkrfprintf(stderr, "\n\nCall to %s with invalid direction %d\n", who, direction);
        return 0;
    }
    *result = s->kind == 0 ? 0.0 : evaluate(*s, inputs, kFirst, &direction, nullptr);
    return 1;
}

int secondDerivative(const char *who, int handle, const int *directions, const double *inputs,
                     double *result)
{
    SplineND *s = spline(who, handle);
    if (!s)
        return 0;
    const char *which[] = {"first", "second"};
    for (int k = 0; k < 2; ++k)
        if (directions[k] < 1 || directions[k] > s->dim) {
            vkrfprintf(stderr, "\n\nCall to %s with invalid %s direction : %d\n", who, which[k],
                       directions[k]);
            return 0;
        }
    // The pure second derivative of a linear record is 0, since it is linear along each axis.
    if (s->kind == 0 || (s->kind == 1 && directions[0] == directions[1]))
        *result = 0.0;
    else
        *result = evaluate(*s, inputs, kSecond, directions, nullptr);
    return 1;
}

int allFirst(const char *who, int handle, const double *inputs, double *results)
{
    SplineND *s = spline(who, handle);
    if (!s)
        return 0;
    // The zeros are returned before the NaN test, so a NaN input to a constant record still yields
    // zeros.
    if (s->kind == 0) {
        for (int k = 0; k < s->dim; ++k)
            results[k] = 0.0;
        return 1;
    }
    evaluate(*s, inputs, kAllFirst, nullptr, results);
    return 1;
}

int allSecond(const char *who, int handle, const double *inputs, double *results)
{
    SplineND *s = spline(who, handle);
    if (!s)
        return 0;
    // A one-axis linear record has only the diagonal entry, which is 0.
    if (s->kind == 0 || (s->kind == 1 && s->n == 1)) {
        for (int k = 0; k < s->dim * (s->dim + 1) / 2; ++k)
            results[k] = 0.0;
        return 1;
    }
    evaluate(*s, inputs, kAllSecond, nullptr, results);
    return 1;
}

// The inputs of an address list, at most 8 of them.
void readInputs(va_list &ap, int count, double *inputs)
{
    // Each variadic argument is the address of one input double.
    for (int k = 0; k < count; ++k)
        inputs[k] = *va_arg(ap, double *);
}

// The result addresses follow the input addresses in the same list.
void writeResults(va_list &ap, int count, const double *results)
{
    for (int k = 0; k < count; ++k)
        *va_arg(ap, double *) = results[k];
}

int dimOf(const char *who, int handle)
{
    // -1 marks an invalid handle. spline has already printed the message, so the entry points
    // return 0 without a second one.
    SplineND *s = spline(who, handle);
    return s ? s->dim : -1;
}

}  // namespace

extern "C" {

// Fortran-style entry point; every argument is passed by address.
int spleval_(const int *handle, const double *inputs, double *result)
{
    return value("spleval", *handle, inputs, result);
}

int splevald_(const int *handle, const int *direction, const double *inputs, double *result)
{
    return firstDerivative("splevald", *handle, *direction, inputs, result);
}

int splevald2_(const int *handle, const int *directions, const double *inputs, double *result)
{
    return secondDerivative("splevald2", *handle, directions, inputs, result);
}

int splevalalld_(const int *handle, const double *inputs, double *results)
{
    return allFirst("splevalalld", *handle, inputs, results);
}

int splevalalld2_(const int *handle, const double *inputs, double *results)
{
    return allSecond("splevalalld2", *handle, inputs, results);
}

// Integrals exist only for records with one axis in use that are constant or linear.
int splevali_(const int *handle, const double *inputs, double *result)
{
    SplineND *s = spline("splevali", *handle);
    if (!s)
        return 0;
    if (s->n > 1) {
        vkrfprintf(stderr, "\n\nCall to splevali with spline of dimension greater than 1.\n");
        return 0;
    }
    if (s->kind == 2) {
        vkrfprintf(stderr, "\n\nCall to splevali for cubic spline.\n");
        return 0;
    }
    *result = evaluate(*s, inputs, kIntegral, nullptr, nullptr);
    return 1;
}

int splevalv_(const int *handle, ...)
{
    const int N = dimOf("splevalv", *handle);
    if (N < 0)
        return 0;
    double inputs[kMaxDim] = {0.0}, result = 0.0;
    va_list ap;
    va_start(ap, handle);
    readInputs(ap, N, inputs);
    const int status = value("splevalv", *handle, inputs, &result);
    // The single result address follows the N input addresses.
    writeResults(ap, 1, &result);
    va_end(ap);
    return status;
}

int splevalvd_(const int *handle, const int *direction, ...)
{
    const int N = dimOf("splevalvd", *handle);
    if (N < 0)
        return 0;
    double inputs[kMaxDim] = {0.0}, result = 0.0;
    va_list ap;
    va_start(ap, direction);
    readInputs(ap, N, inputs);
    const int status = firstDerivative("splevalvd", *handle, *direction, inputs, &result);
    // An invalid direction leaves the result address unwritten.
    if (status)
        writeResults(ap, 1, &result);
    va_end(ap);
    return status;
}

int splevalvd2_(const int *handle, const int *directions, ...)
{
    const int N = dimOf("splevalvd2", *handle);
    if (N < 0)
        return 0;
    double inputs[kMaxDim] = {0.0}, result = 0.0;
    va_list ap;
    va_start(ap, directions);
    readInputs(ap, N, inputs);
    const int status = secondDerivative("splevalvd2", *handle, directions, inputs, &result);
    if (status)
        writeResults(ap, 1, &result);
    va_end(ap);
    return status;
}

int splevalvalld_(const int *handle, ...)
{
    const int N = dimOf("splevalvalld", *handle);
    if (N < 0)
        return 0;
    double inputs[kMaxDim] = {0.0}, results[kMaxDim] = {0.0};
    va_list ap;
    va_start(ap, handle);
    readInputs(ap, N, inputs);
    const int status = allFirst("splevalvalld", *handle, inputs, results);
    writeResults(ap, N, results);
    va_end(ap);
    return status;
}

int splevalvalld2_(const int *handle, ...)
{
    const int N = dimOf("splevalvalld2", *handle);
    if (N < 0)
        return 0;
    // The results hold the packed upper triangle over dim inputs, in the order of halfsizeoffset.
    double inputs[kMaxDim] = {0.0}, results[kMaxDim * (kMaxDim + 1) / 2] = {0.0};
    va_list ap;
    va_start(ap, handle);
    readInputs(ap, N, inputs);
    const int status = allSecond("splevalvalld2", *handle, inputs, results);
    writeResults(ap, N * (N + 1) / 2, results);
    va_end(ap);
    return status;
}

// Out-of-range state with hysteresis. With getofg_() zero, x is clamped into [lower, upper] and
// state records the side. Otherwise state is kept: a held side keeps returning its bound and calls
// disloc_ once x is back at or inside it, while an inside state returns x unclamped and calls
// disloc_ when x leaves. Example: bounds 0 and 1, free x = 1.5 gives 1 with state 1; locked x =
// 0.9 still gives 1 and calls disloc_.
double spldlimit_(const double *x, const double *lower, const double *upper, int *state)
{
    if (getofg_() == 0) {
        if (*x > *upper) {
            *state = 1;
            return *upper;
        }
        if (*x < *lower) {
            *state = -1;
            return *lower;
        }
        *state = 0;
        return *x;
    }
    if (*state == 1) {
        if (*x <= *upper)
            disloc_(&one);
        return *upper;
    }
    if (*state == -1) {
        if (*x >= *lower)
            disloc_(&one);
        return *lower;
    }
    if (*x > *upper || *x < *lower)
        disloc_(&one);
    return *x;
}

// Updates outOfRange for each axis from the raw, unfolded input pivot[d]. Returns 1 when any axis
// enters a nonzero state it did not have before, including a switch from one side to the other.
int splextrapol_(const int *handle, const double *inputs)
{
    SplineND *s = spline("splextrapol", *handle);
    if (!s)
        return 0;
    int left = 0;
    for (int d = 0; d < s->n; ++d) {
        const int before = s->outOfRange[d];
        const std::vector<double> &x = s->axes[d];
        // Only the state is used here; the clamped value is discarded.
        spldlimit_(&inputs[s->pivot[d]], &x.front(), &x.back(), &s->outOfRange[d]);
        if (s->outOfRange[d] != 0 && s->outOfRange[d] != before)
            left = 1;
    }
    return left;
}

}  // extern "C"
