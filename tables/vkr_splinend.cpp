// N-D splines by handle: the registry, creation of constant, linear and
// cubic splines (checks, one-point axes moved behind and dropped, decreasing
// axes stored increasing, one-axis tables thinned), axis reordering, single
// grid points, time marks and freeing.
#include "tables/vkr_splinend.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <vector>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_registry.h"
#include "tables/vkr_interval.h"

namespace {

// Caps the input count; the fixed arrays in this file, such as increasing, j and seen, are sized
// by it.
const int kMaxDim = 8;
// Cubic splines are limited to five axes in use, and d5 is only built at exactly five.
const int kMaxCubicDim = 5;

// Handles are indices into this vector. A freed slot is recognised by isFree and reused by
// CreateSplineSpace. Growth moves the records, so earlier pointers become invalid.
std::vector<SplineND> g_splines;
bool g_registered = false;

void freeAllAtEnd(int, int) { FreeAllNDSplines(); }

// A created spline always has at least one axis, so empty axes and values mark a free slot.
bool isFree(const SplineND &s) { return s.axes.empty() && s.values.empty(); }

void say(const char *text) { vkrfprintf(stderr, "%s", text); }

// One-point axes go behind the others, in the order met from the last but
// one axis down; the last axis stays. Returns the number moved.
int CreatePivotForSingletons(int N, const int *npts, std::vector<int> &pivot)
{
    // pivot[k] is the input that feeds new axis k; it starts as the identity.
    pivot.resize(N > 0 ? N : 0);
    for (int i = 0; i < N; ++i)
        pivot[i] = i;
    int moved = 0;
    // Example: npts {3, 1, 1, 5} gives pivot {0, 3, 2, 1} and 2 moved, since axis 2 is met before
    // axis 1.
    for (int i = N - 2; i >= 0; --i) {
        if (npts[i] > 1)
            continue;
        for (int k = 0; k < N; ++k)
            if (pivot[k] == i) {
                pivot.erase(pivot.begin() + k);
                break;
            }
        pivot.push_back(i);
        ++moved;
    }
    return moved;
}

int RemoveUselessAxes(int N, const int *npts, const std::vector<int> &pivot)
{
    int n = N;
    // Trailing one-point axes in pivot order are dropped, the last input included, but one axis
    // always remains. With the pivot {0, 3, 2, 1} above, n is 2; with npts {3, 1}, n is 1.
    while (n > 1 && npts[pivot[n - 1]] <= 1)
        --n;
    return n < 1 ? 1 : n;
}

// The number of grid points, refused when an axis has none or when they do
// not fit the int ranks of the grid.
bool GridSize(int N, const int *npts, int *P)
{
    // count is at most INT_MAX before each product, so the long long multiplication does not
    // overflow.
    long long count = 1;
    for (int i = 0; i < N; ++i) {
        if (npts[i] < 1) {
            vkrfprintf(stderr, "\n\nSpline interpolation requires at least 1 point on axis %d.\n\n",
                       i + 1);
            return false;
        }
        count *= npts[i];
        if (count > INT_MAX) {
            vkrfprintf(stderr, "\n\nSpline table too large: its grid exceeds %d points.\n\n",
                       INT_MAX);
            return false;
        }
    }
    *P = static_cast<int>(count);
    return true;
}

void computeStrides(SplineND &s)
{
    // Axis 0 varies fastest: npts {3, 4, 2} gives strides 1, 3, 12. All dim axes get a stride,
    // dropped ones too.
    for (int k = 0; k < s.dim; ++k)
        s.strides[k] = k == 0 ? 1 : s.strides[k - 1] * s.npts[k - 1];
}

void ReduceSplineDim(SplineND &s, int n)
{
    // Only ever shrinks; corners stays 2^n.
    if (n < s.n) {
        s.n = n;
        s.corners = 1 << n;
    }
}

// New axis i is former axis perm[i] for i < count; the values, the pairs of
// end codes and modes and the evaluation state of the axes move with them.
void ReorderAxes(SplineND &s, const int *perm, int count)
{
    // An identity permutation leaves everything in place.
    bool identity = true;
    for (int i = 0; i < count; ++i)
        identity = identity && perm[i] == i;
    if (identity)
        return;
    const int N = s.dim;
    std::vector<int> oldN = s.npts;
    std::vector<double> oldValues;
    try {
        // Copied rather than moved, since s.values keeps its size and is overwritten in place
        // below.
        oldValues = s.values;
    } catch (const std::bad_alloc &) {
        MemoryError("ReorderAxes");
    }
    std::vector<std::vector<double>> oldAxes = std::move(s.axes);
    s.axes.resize(N);
    for (int i = 0; i < N; ++i) {
        const int from = i < count ? perm[i] : i;
        s.npts[i] = oldN[from];
        s.axes[i] = std::move(oldAxes[from]);
    }
    computeStrides(s);
    // j is an odometer over the old axes, axis 0 fastest, matching the order of the old values;
    // each value is written at its new rank. For npts {2, 3} and perm {1, 0}, old (j0, j1) lands
    // at j1 + 3 j0.
    int j[kMaxDim] = {0};
    for (size_t r = 0; r < oldValues.size(); ++r) {
        size_t rank = 0;
        for (int i = 0; i < N; ++i)
            rank += static_cast<size_t>(j[i < count ? perm[i] : i]) * s.strides[i];
        s.values[rank] = oldValues[r];
        for (int d = 0; d < N && ++j[d] == oldN[d]; ++d)
            j[d] = 0;
    }
}

void ReorderSplineAxes(SplineND &s, const int *perm, int count)
{
    // Group i, of width values, takes the old group at perm[i]; bc and extModes hold one pair of
    // ends per axis. Empty vectors, such as extModes before a cubic spline sets it, are left
    // alone.
    auto permute = [&](std::vector<int> &v, int width) {
        if (v.empty())
            return;
        const std::vector<int> old = v;
        for (int i = 0; i < count; ++i)
            for (int w = 0; w < width; ++w)
                v[width * i + w] = old[width * perm[i] + w];
    };
    // Composed with the pivot already there, so that every input keeps
    // feeding the axis it fed.
    permute(s.pivot, 1);
    // inverse maps each input to the axis it now feeds.
    for (int i = 0; i < count; ++i)
        s.inverse[s.pivot[i]] = i;
    permute(s.bc, 2);
    permute(s.extModes, 2);
    permute(s.timeMarks, 1);
    permute(s.outOfRange, 1);
    // remembered holds dim intervals followed by dim counters, and each half is permuted on its
    // own.
    std::vector<int> intervals(s.remembered.begin(), s.remembered.begin() + s.dim);
    std::vector<int> counters(s.remembered.begin() + s.dim, s.remembered.end());
    permute(intervals, 1);
    permute(counters, 1);
    std::copy(intervals.begin(), intervals.end(), s.remembered.begin());
    std::copy(counters.begin(), counters.end(), s.remembered.begin() + s.dim);
    ReorderAxes(s, perm, count);
}

// One-axis constant and linear tables lose the points that change nothing:
// inner points of collinear runs, repeated constant values.
void RefineSpline(SplineND &s)
{
    const int m = s.npts[0];
    // Only one-axis constant and linear tables are thinned; with two points or fewer there is
    // nothing to drop.
    if (s.n != 1 || m <= 2 || s.kind == 2)
        return;
    const std::vector<double> &x = s.axes[0], &y = s.values;
    std::vector<char> keep(m, 1);
    // For linear tables, point i - 1 goes when the slopes on its two sides are exactly equal; x
    // {0, 1, 2} with y {0, 1, 2} drops x = 1.
    if (s.kind == 1) {
        auto slope = [&](int i) { return (y[i] - y[i - 1]) / (x[i] - x[i - 1]); };
        for (int i = 2; i <= m - 1; ++i)
            if (slope(i) == slope(i - 1))
                keep[i - 1] = 0;
    } else if (s.bc[0] == 3) {
        // For a cyclic constant table, points 0, 1 and m - 1 always stay, and an inner point equal
        // to its predecessor goes.
        for (int i = 2; i <= m - 2; ++i)
            if (y[i] == y[i - 1])
                keep[i] = 0;
    } else {
        // Otherwise any point equal to its predecessor goes, the last one included.
        for (int i = 1; i <= m - 1; ++i)
            if (y[i] == y[i - 1])
                keep[i] = 0;
    }
    std::vector<double> nx, ny;
    for (int i = 0; i < m; ++i)
        if (keep[i]) {
            nx.push_back(x[i]);
            ny.push_back(y[i]);
        }
    // When nothing was dropped the table is left untouched.
    if (static_cast<int>(nx.size()) == m)
        return;
    s.npts[0] = static_cast<int>(nx.size());
    s.axes[0] = std::move(nx);
    s.values = std::move(ny);
    // The strides follow the new point count.
    computeStrides(s);
}

// A slot (the first freed one, else a new one) holding copies of the axes
// and values, every axis increasing.
int CreateSplineSpace(int N, const int *npts, const double *const *axes, const double *values,
                      int P, const int *increasing)
{
    int h = 0;
    try {
        const int count = static_cast<int>(g_splines.size());
        // The lowest free slot is reused before a new one is appended.
        while (h < count && !isFree(g_splines[h]))
            ++h;
        if (h == count)
            g_splines.emplace_back();
        SplineND &s = g_splines[h];
        s = SplineND();
        s.axes.resize(N);
        for (int i = 0; i < N; ++i) {
            s.axes[i].resize(npts[i]);
            // The flags from CheckMonotonicity let transfer_array_ store each axis increasing.
            transfer_array_(0, &npts[i], axes[i], s.axes[i].data(), &increasing[i]);
        }
    } catch (const std::bad_alloc &) {
        MemoryError("CreateLinearSplineSpace");
    }
    // Registered once, after a slot exists.
    if (!g_registered) {
        g_registered = true;
        VkrInstallAtEnd(freeAllAtEnd, 0);
    }
    SplineND &s = g_splines[h];
    try {
        s.values.resize(P);
        s.npts.assign(npts, npts + N);
        s.bc.resize(2 * N);
        s.pivot.resize(N);
        s.inverse.resize(N);
        s.strides.resize(N);
        s.coefStrides.resize(N);
        // 2 * N entries: the interval and counter halves that ReorderSplineAxes splits.
        s.remembered.assign(2 * N, -2);
        s.timeMarks.assign(N, 0);
        s.outOfRange.assign(N, 0);
        // One entry per corner of an N-axis cell, 2^N in all.
        s.cornerValues.assign(static_cast<size_t>(1) << N, 0.0);
        s.current.assign(N, -1);
        s.abscissae.assign(N, 0.0);
    } catch (const std::bad_alloc &) {
        MemoryError("CreateSplineSpace");
    }
    // The values go through the same flags, so they stay aligned with the stored axes.
    transfer_array_(N - 1, npts, values, s.values.data(), increasing);
    return h;
}

// Checks and storage shared by the three kinds: the handle, or -1.
int CommonSplinitND(int N, const int *npts, const double *const *axes, const double *values,
                    const int *bc, int disc)
{
    // Each failing check prints its own message and returns -1. All of them run before a slot is
    // taken, except the cyclic check.
    if (N <= 0) {
        say("\nThe dimension of splines must be strictly positive.\n");
        return -1;
    }
    if (N > kMaxDim) {
        vkrfprintf(stderr, "\nThe dimension of splines must be lower than %d.\n", kMaxDim);
        return -1;
    }
    int P = 0;
    if (!GridSize(N, npts, &P))
        return -1;
    for (int i = 0; i < N; ++i)
        if (bc[2 * i] < 1 || bc[2 * i] > 4 || bc[2 * i + 1] < 1 || bc[2 * i + 1] > 4) {
            say("\n\nSpline interpolation requires the boundary condition");
            say(" indicator be in range 1 to 4.\n\n");
            vkrfprintf(stderr, "Please check the boundary conditions of axis %d.\n\n", i + 1);
            return -1;
        }
    for (int i = 0; i < N; ++i)
        if (int bad = ContainsBadNum(npts[i], axes[i])) {
            say("\n\nNaN or Inf found in axis data.\n");
            vkrfprintf(stderr, "Please check item %d of axis %d.\n\n", bad, i + 1);
            return -1;
        }
    if (int bad = ContainsBadNum(P, values)) {
        say("\n\nNaN or Inf found in table data.\n");
        vkrfprintf(stderr, "Please check item %d of table array.\n\n", bad);
        return -1;
    }
    int increasing[kMaxDim];
    for (int i = 0; i < N; ++i) {
        int where = 0;
        // where marks the first pair that fails, reported counting from 1.
        if (!CheckMonotonicity(axes[i], npts[i], &increasing[i], &where)) {
            say("\n\nSpline interpolation requires strictly monotonic x values.\n");
            vkrfprintf(stderr, "Please check items %d and %d (resp. %g and %g) of axis %d.\n\n",
                       where + 1, where + 2, axes[i][where], axes[i][where + 1], i + 1);
            return -1;
        }
    }
    const int h = CreateSplineSpace(N, npts, axes, values, P, increasing);
    SplineND &s = g_splines[h];
    s.handle = h;
    // Kind 1 and method 1 are defaults that the callers overwrite.
    s.kind = 1;
    s.method = 1;
    s.dim = s.n = N;
    s.corners = 1 << N;
    s.disc = disc;
    s.bc.assign(bc, bc + 2 * N);
    for (int i = 0; i < N; ++i) {
        s.pivot[i] = s.inverse[i] = i;
        // Each axis multiplies the coefficient index by 4: 1, 4, 16, and so on.
        s.coefStrides[i] = 1 << (2 * i);
    }
    computeStrides(s);
    for (int i = 0; i < N; ++i) {
        // Code 3 on either end makes both ends of that axis cyclic. The values must then match at
        // the first and last point along it; otherwise the slot is freed and -1 returned.
        if (s.bc[2 * i] != 3 && s.bc[2 * i + 1] != 3)
            continue;
        s.bc[2 * i] = s.bc[2 * i + 1] = 3;
        if (!check_ndcyclic_(N, i, s.npts.data(), s.strides.data(), s.values.data())) {
            say("\n\nFor cyclic mode, the first and");
            say(" the last u values must be identical.\n");
            vkrfprintf(stderr, "Check the values of u in direction %d\n", i + 1);
            splfree_(&h);
            return -1;
        }
    }
    return h;
}

bool tooManyInputs(const char *who, int N)
{
    // Up to kMaxDim inputs are accepted.
    if (N < kMaxDim + 1)
        return false;
    vkrfprintf(stderr, "\n\nCall to %s with dim=%d.", who, N);
    vkrfprintf(stderr, "\nMaximum dimension is %d.\n", kMaxDim);
    return true;
}

// Every axis in use needs at least `least` points.
bool tooFewPoints(const char *kind, int least, int n, const int *npts,
                  const std::vector<int> &pivot)
{
    // Only the n axes kept are checked, in pivot order, and the axis printed is that position
    // counted from 1.
    for (int d = 0; d < n; ++d)
        if (npts[pivot[d]] < least) {
            vkrfprintf(stderr,
                       "\n\n%s interpolation requires at least %d data points in each direction.\n",
                       kind, least);
            vkrfprintf(stderr, "Please check axis %d.\n\n", d + 1);
            return true;
        }
    return false;
}

// Pivot, kind and reduction after the common storage of a constant or
// linear spline.
int finishLinear(int h, int kind, const std::vector<int> &pivot, int moved, int n)
{
    // A failed creation passes -1 through.
    if (h < 0)
        return -1;
    SplineND &s = g_splines[h];
    // The pivot is applied to all dim axes, so the one-point axes land behind before n cuts them
    // off.
    if (moved)
        ReorderSplineAxes(s, pivot.data(), s.dim);
    s.kind = kind;
    ReduceSplineDim(s, n);
    // Thinning happens only when one axis is left.
    if (n == 1) {
        try {
            RefineSpline(s);
        } catch (const std::bad_alloc &) {
            MemoryError("RefineSpline");
        }
    }
    return h;
}

int cubicFailure(int h)
{
    // The slot is freed before the message is printed.
    splfree_(&h);
    say("\n\nUnable to allocate memory for cubic spline.\n");
    return -1;
}

SplineND *validSpline(const char *who, int h)
{
    // Only the range is checked, so free slots pass.
    if (h < 0 || h >= static_cast<int>(g_splines.size())) {
        vkrfprintf(stderr, "\n\nCall to %s with invalid index %d\n", who, h);
        return nullptr;
    }
    return &g_splines[h];
}

}  // namespace

SplineND *GetSplineND(int handle)
{
    // Free slots are returned too.
    if (handle < 0 || handle >= static_cast<int>(g_splines.size()))
        return nullptr;
    return &g_splines[handle];
}

int SplineNDCount() { return static_cast<int>(g_splines.size()); }

extern "C" {

int csplinitnd_(const int *dim, const int *npts, const double *const *axes, const double *values,
                const int *bc, const int *disc)
{
    const int N = *dim;
    if (tooManyInputs("csplinitnd", N))
        return -1;
    std::vector<int> pivot;
    const int moved = CreatePivotForSingletons(N, npts, pivot);
    const int n = RemoveUselessAxes(N, npts, pivot);
    // Stays zero when N <= 0, a dimension CommonSplinitND then refuses.
    int stored[2 * kMaxDim] = {0};
    if (N > 0) {
        if (tooFewPoints("Constant", 1, n, npts, pivot))
            return -1;
        // Example: constant codes {1, 2} are stored as {2, 3}, and CommonSplinitND then makes both
        // ends cyclic.
        for (int i = 0; i < N; ++i) {
            if (bc[2 * i] < 1 || bc[2 * i] > 2 || bc[2 * i + 1] < 1 || bc[2 * i + 1] > 2) {
                say("\n\nConstant interpolation requires the boundary condition");
                say(" indicator be in range 1 to 2.\n\n");
                vkrfprintf(stderr, "Please check the boundary conditions of axis %d.\n\n", i + 1);
                return -1;
            }
            // Stored with the linear meanings: 2 hold, 3 cyclic.
            stored[2 * i] = bc[2 * i] + 1;
            stored[2 * i + 1] = bc[2 * i + 1] + 1;
        }
    }
    const int h = CommonSplinitND(N, npts, axes, values, stored, *disc);
    return finishLinear(h, 0, pivot, moved, n);
}

int lsplinitnd_(const int *dim, const int *npts, const double *const *axes, const double *values,
                const int *bc, const int *disc)
{
    const int N = *dim;
    if (tooManyInputs("lsplinitnd", N))
        return -1;
    std::vector<int> pivot;
    const int moved = CreatePivotForSingletons(N, npts, pivot);
    const int n = RemoveUselessAxes(N, npts, pivot);
    // Linear tables need two points on each axis that is kept.
    if (N > 0 && tooFewPoints("Linear", 2, n, npts, pivot))
        return -1;
    const int h = CommonSplinitND(N, npts, axes, values, bc, *disc);
    return finishLinear(h, 1, pivot, moved, n);
}

int vkrsplinitnd_(const int *method, const int *dim, const int *npts, const double *const *axes,
                  const double *values, const int *bc, const double *endValues,
                  const int *extModes, const int *disc)
{
    const int N = *dim;
    if (tooManyInputs("vkrsplinitnd", N))
        return -1;
    // The method is stored in s.method once the common checks pass.
    if (*method < 1 || *method > 4) {
        vkrfprintf(stderr,
                   "\n\nCall to vkrsplinitnd with invalid coefficient method (%d). This argument "
                   "mustbe in range [1,4]\n",
                   *method);
        return -1;
    }
    std::vector<int> pivot;
    const int moved = CreatePivotForSingletons(N, npts, pivot);
    const int n = RemoveUselessAxes(N, npts, pivot);
    if (N > 0) {
        // The limit applies to the axes kept, so a larger N with one-point axes can still pass.
        if (n > kMaxCubicDim) {
            vkrfprintf(stderr, "\n\nCall to vkrsplinitnd with dim=%d.", N);
            if (n < N)
                vkrfprintf(stderr, "(simplified to %d).", n);
            vkrfprintf(stderr, "\nMaximum dimension is %d for cubic interpolation.\n",
                       kMaxCubicDim);
            return -1;
        }
        if (tooFewPoints("Cubic", 2, n, npts, pivot))
            return -1;
        for (int i = 0; i < N; ++i)
            if (extModes[2 * i] < 1 || extModes[2 * i] > 2 || extModes[2 * i + 1] < 1 ||
                extModes[2 * i + 1] > 2) {
                say("\n\nCubic interpolation requires the extrapolation mode");
                say(" indicator be in range 1 to 2.\n\n");
                vkrfprintf(stderr, "Please check 'ext_mode' on axis %d.\n\n", i + 1);
                return -1;
            }
        // Boundary code 4 on an end needs extrapolation mode 2 on that same end.
        for (int i = 0; i < N; ++i)
            for (int side = 0; side < 2; ++side)
                if (bc[2 * i + side] == 4 && extModes[2 * i + side] == 1) {
                    say("\n\nBoundary condition 'constant y\"' is not compatible with 'linear "
                        "extrapolation' mode.\n\n");
                    vkrfprintf(stderr, "Please select 'cubic extrapolation' on axis %d.\n\n",
                               i + 1);
                    return -1;
                }
    }
    const int h = CommonSplinitND(N, npts, axes, values, bc, *disc);
    if (h < 0)
        return -1;
    {
        SplineND &s = g_splines[h];
        s.method = *method;
        if (moved)
            ReorderSplineAxes(s, pivot.data(), N);
        s.kind = 2;
    }
    double slopes[2 * kMaxCubicDim];
    try {
        SplineND &s = g_splines[h];
        size_t P = 1;
        for (int d = 0; d < n; ++d)
            P *= static_cast<size_t>(s.npts[d]);
        // One axis gets 4 first-derivative grids and one second; more axes get n and
        // NumCrossDerivatives(n, 2). P spans only the kept axes, which equals the whole grid
        // because dropped axes have one point.
        s.d1.assign(n == 1 ? 4 : n, std::vector<double>(P, 0.0));
        s.d2.assign(n == 1 ? 1 : NumCrossDerivatives(n, 2), std::vector<double>(P, 0.0));
        s.extModes.resize(2 * N);
        // extModes was still empty when ReorderSplineAxes ran, so the pivot is applied here by
        // hand.
        for (int d = 0; d < N; ++d) {
            s.extModes[2 * d] = extModes[2 * s.pivot[d]];
            s.extModes[2 * d + 1] = extModes[2 * s.pivot[d] + 1];
        }
        // From here on the derivative and cell tables use the reduced n.
        ReduceSplineDim(s, n);
        s.d3.assign(NumCrossDerivatives(n, 3), std::vector<double>(P, 0.0));
        s.d4.assign(NumCrossDerivatives(n, 4), std::vector<double>(P, 0.0));
        if (n == 5)
            s.d5.assign(P, 0.0);
        s.cellStrides.resize(n);
        size_t cells = 1;
        // Each axis has npts - 1 cells, axis 0 fastest. npts {3, 4} gives cell strides 1, 2 and 6
        // cells, so 6 * 4^2 = 96 coefficients.
        for (int d = 0; d < n; ++d) {
            s.cellStrides[d] = static_cast<int>(cells);
            cells *= static_cast<size_t>(s.npts[d] - 1);
        }
        s.coefs.assign(cells << (2 * n), 0.0);
        // The end slopes are taken in pivot order, like the axes.
        for (int d = 0; d < n; ++d) {
            slopes[2 * d] = endValues[2 * s.pivot[d]];
            slopes[2 * d + 1] = endValues[2 * s.pivot[d] + 1];
        }
    } catch (const std::bad_alloc &) {
        return cubicFailure(h);
    }
    SplineND &s = g_splines[h];
    try {
        NCubicSpline(&s, slopes);
    } catch (const std::bad_alloc &) {
        return cubicFailure(h);
    }
    // After NCubicSpline only coefs is needed, so the derivative grids are released; swap frees
    // their capacity as well.
    std::vector<std::vector<double>>().swap(s.d1);
    std::vector<std::vector<double>>().swap(s.d2);
    std::vector<std::vector<double>>().swap(s.d3);
    std::vector<std::vector<double>>().swap(s.d4);
    return h;
}

int splinitnd_(const int *dim, const int *npts, const double *const *axes, const double *values,
               const int *bc, const double *endValues, const int *extModes, const int *disc)
{
    const int method = 1;
    return vkrsplinitnd_(&method, dim, npts, axes, values, bc, endValues, extModes, disc);
}

int splfree_(const int *handle)
{
    SplineND *s = validSpline("splfree", *handle);
    if (!s)
        return 0;
    // The reset keeps the handle, and the empty record is what isFree sees. Freeing a free slot
    // again also returns 1.
    const int h = s->handle;
    *s = SplineND();
    s->handle = h;
    return 1;
}

int splreorder_(const int *handle, const int *perm)
{
    SplineND *s = validSpline("splreorder", *handle);
    if (!s)
        return 0;
    if (isFree(*s)) {
        vkrfprintf(stderr, "\n\nThe spline %d seems to be freed.\n", *handle);
        return 0;
    }
    // The cell coefficients of a cubic spline would need the given end
    // slopes again, which are not kept.
    if (s->kind == 2) {
        say("\n\nCall to splreorder for cubic spline.\n");
        return 0;
    }
    // seen rejects a repeated axis, so perm must name each of the n axes in use exactly once.
    bool seen[kMaxDim] = {false};
    for (int i = 0; i < s->n; ++i) {
        if (perm[i] < 0 || perm[i] >= s->n || seen[perm[i]]) {
            vkrfprintf(stderr,
                       "\n\nCall to splreorder with an invalid permutation of the %d axes in "
                       "use.\n",
                       s->n);
            return 0;
        }
        seen[perm[i]] = true;
    }
    try {
        ReorderSplineAxes(*s, perm, s->n);
    } catch (const std::bad_alloc &) {
        MemoryError("ReorderAxes");
    }
    return 1;
}

int splsetpt_(const int *handle, const int *index, const double *value)
{
    SplineND *s = validSpline("splsetpt", *handle);
    if (s && isFree(*s)) {
        vkrfprintf(stderr, "\n\nCall to splsetpt with invalid index %d\n", *handle);
        s = nullptr;
    }
    if (!s)
        return 0;
    if (s->kind == 2) {
        say("\n\nCall to splsetpt for cubic spline.\n");
        return 0;
    }
    // index has one entry per axis in use, counted after reordering and, for one axis, after
    // thinning.
    for (int d = 0; d < s->n; ++d)
        if (index[d] < 0 || index[d] >= s->npts[d]) {
            vkrfprintf(stderr,
                       "\n\nCall to splsetpt with index %d on axis %d outside the grid (0 to %d).\n",
                       index[d], d + 1, s->npts[d] - 1);
            return 0;
        }
    // getndrank_ gives the same rank as the strides for the n axes.
    s->values[getndrank_(index, s->npts.data(), s->n)] = *value;
    return 1;
}

int splxtime_(const int *handle, const int *axis, const int *flag)
{
    SplineND *s = validSpline("splxtime", *handle);
    if (!s)
        return 0;
    if (*axis < 0 || *axis >= s->n) {
        vkrfprintf(stderr, "\n\nCall to splxtime with invalid axis index %d\n", *axis);
        return 0;
    }
    // A nonzero flag is ignored on a cyclic axis, yet 1 is still returned; 0 is always stored.
    if (*flag != 0 && s->bc[2 * *axis] == 3)
        return 1;
    s->timeMarks[*axis] = *flag;
    return 1;
}

int getndrank_(const int *index, const int *npts, int n)
{
    // Horner form with axis 0 fastest: npts {3, 4} and index {2, 1} give 1 * 3 + 2 = 5.
    if (n <= 0)
        return 0;
    int rank = index[n - 1];
    for (int d = n - 2; d >= 0; --d)
        rank = rank * npts[d] + index[d];
    return rank;
}

void FreeAllNDSplines(void)
{
    // The swap releases the capacity and invalidates every handle. Clearing g_registered lets the
    // next creation install the hook again.
    std::vector<SplineND>().swap(g_splines);
    g_registered = false;
}

}  // extern "C"
