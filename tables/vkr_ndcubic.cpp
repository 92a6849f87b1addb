// Coefficients of N-D cubic Hermite splines: slopes along every axis by the
// spline's method, mixed derivatives of every order by cubic-spline
// differentiation, and per cell the product of the Hermite-to-monomial
// matrix with the cell's Hermite data. Also the grid copies and checks of
// the N-D creator and the one-axis coefficient builders.
#include <cstdio>
#include <new>
#include <vector>

#include "runtime/vkr_messages.h"
#include "tables/vkr_cubicslopes.h"
#include "tables/vkr_hermite.h"
#include "tables/vkr_splinend.h"
#include "tables/vkr_tridiag.h"

namespace {

// Factorials 0! to 6!, so NumCrossDerivatives works only up to 6 axes.
const int thefact[] = {1, 1, 2, 6, 24, 120, 720};

// Calls visit(offset) for every grid point of the axes in use whose index
// is 0 along the axes of skip (a bit mask).
template <class Visit>
void forEachBase(const SplineND &s, int skip, Visit visit)
{
    // At most 8 axes fit in index.
    int index[8] = {0};
    for (;;) {
        int offset = 0;
        for (int d = 0; d < s.n; ++d)
            offset += index[d] * s.strides[d];
        visit(offset);
        // Steps like an odometer, axis 0 fastest, passing over masked axes; the walk ends when
        // every free axis rolls over. Example: npts={3,4}, skip=1 visits index1*strides[1] for
        // index1 = 0 to 3.
        int d = 0;
        for (; d < s.n; ++d) {
            if (skip & (1 << d))
                continue;
            if (++index[d] < s.npts[d])
                break;
            index[d] = 0;
        }
        if (d == s.n)
            return;
    }
}

// Scratch of the cubic-spline slope routine: four arrays of maxN doubles.
struct Scratch {
    // Four consecutive blocks of maxN doubles.
    std::vector<double> w;
    int maxN;
    double *at(int k) { return w.data() + k * maxN; }
};

void cubicSlopes(Scratch &w, const double *x, const double *y, double *sl, int N, int lower,
                 int upper, int stride)
{
    SplineCub(x, y, sl, N, lower, upper, w.at(0), w.at(1), w.at(2), w.at(3), stride);
}

// First derivatives along axis d by the spline's method.
void RecursiveCubicDuDx(SplineND &s, int d, const double *slopes, Scratch &w)
{
    // Axis d's lower and upper end modes sit at bc[2d] and bc[2d+1]; slopes uses the same pairing.
    const int N = s.npts[d], stride = s.strides[d];
    const int lower = s.bc[2 * d], upper = s.bc[2 * d + 1];
    const double *x = s.axes[d].data();
    double *D = s.d1[d].data();
    forEachBase(s, 1 << d, [&](int first) {
        const double *y = s.values.data() + first;
        double *sl = D + first;
        // Clamped ends (mode 2) get their given slopes before the slope routine runs on the line.
        if (lower == 2)
            sl[0] = slopes[2 * d];
        if (upper == 2)
            sl[(N - 1) * stride] = slopes[2 * d + 1];
        // Method 2, 3 or 4 picks a local slope rule; any other value uses the cubic-spline
        // routine.
        switch (s.method) {
        case 2: Akimaderiv(x, y, sl, N, stride, lower, upper); break;
        case 3: ConstrainedCubicderiv(x, y, sl, N, stride, lower, upper); break;
        case 4: MonotonicityPreservingderiv(x, y, sl, N, stride, lower, upper); break;
        default: cubicSlopes(w, x, y, sl, N, lower, upper, stride); break;
        }
    });
}

// R over S + {a, b} from P over S + {a} and Q over S + {b}: on the two
// boundary hyperplanes of b by differentiating Q along a, inside by
// differentiating P along b with those as clamped end slopes.
void RecursiveCubicD3uDx(SplineND &s, const double *P, const double *Q, int a, int b, double *R,
                         Scratch &w)
{
    const int Na = s.npts[a], Nb = s.npts[b];
    const int sa = s.strides[a], sb = s.strides[b];
    // Along a, a cyclic lower mode is kept and every other mode becomes 1.
    const int end = s.bc[2 * a] == 3 ? 3 : 1;
    forEachBase(s, (1 << a) | (1 << b), [&](int base) {
        for (int ib : {0, Nb - 1}) {
            const int line = base + ib * sb;
            cubicSlopes(w, s.axes[a].data(), Q + line, R + line, Na, end, end, sa);
        }
        // Runs after the boundary pass, because R's values at ib = 0 and Nb-1 are the clamped ends
        // of each line along b.
        for (int ia = 0; ia < Na; ++ia) {
            const int line = base + ia * sa;
            cubicSlopes(w, s.axes[b].data(), P + line, R + line, Nb, 2, 2, sb);
        }
    });
}

// Per cell: the Hermite vector (values, then the derivative rows in block
// order, each scaled by the cell widths of its axes) times DA_n.
int coef_Ncubic(SplineND &s)
{
    const int n = s.n;
    SparseMatrix *DA = GetDAMatrix(n);
    if (!DA) {
        vkrfprintf(stderr, "coef_Ncubic error: undertermined dimension (%d)\n", n);
        return 0;
    }
    struct Block {
        const double *row;
        int mask;
    };
    // Blocks follow the Hermite vector order: values, first derivatives, then pairs, triples,
    // quadruples and the fifth in creation order. For n=3 that is 1+3+3+1 = 8 blocks, which is
    // corners.
    std::vector<Block> blocks;
    blocks.push_back({s.values.data(), 0});
    for (int d = 0; d < n; ++d)
        blocks.push_back({s.d1[d].data(), 1 << d});
    for (size_t p = 0; p < s.d2.size() && 2 * p + 1 < s.pairs.size(); ++p)
        blocks.push_back({s.d2[p].data(), (1 << s.pairs[2 * p]) | (1 << s.pairs[2 * p + 1])});
    for (size_t t = 0; 3 * t + 2 < s.triples.size(); ++t)
        blocks.push_back({s.d3[t].data(), (1 << s.triples[3 * t]) | (1 << s.triples[3 * t + 1]) |
                                              (1 << s.triples[3 * t + 2])});
    for (size_t q = 0; 4 * q + 3 < s.quadruples.size(); ++q) {
        int mask = 0;
        for (int k = 0; k < 4; ++k)
            mask |= 1 << s.quadruples[4 * q + k];
        blocks.push_back({s.d4[q].data(), mask});
    }
    if (n == 5)
        blocks.push_back({s.d5.data(), 31});

    // Example: n=2 gives 4 corners and 16 entries, one per block and corner, which is also the
    // coefficient count per cell.
    const int corners = 1 << n, size = 1 << (2 * n);
    std::vector<double> hermite(size);
    std::vector<int> rank(corners);
    int index[8] = {0};
    double h[8];
    for (;;) {
        int base = 0, cell = 0;
        for (int d = 0; d < n; ++d) {
            base += index[d] * s.strides[d];
            cell += index[d] * s.cellStrides[d];
            h[d] = s.axes[d][index[d] + 1] - s.axes[d][index[d]];
        }
        // Bit d of k selects the upper grid index along axis d. For n=2, k=3 gives
        // base+strides[0]+strides[1].
        for (int k = 0; k < corners; ++k) {
            rank[k] = base;
            for (int d = 0; d < n; ++d)
                if (k & (1 << d))
                    rank[k] += s.strides[d];
        }
        // A derivative block is multiplied by the widths of its axes, which moves it to unit cell
        // coordinates. Example: mask 3 with h={0.5, 2} gives a scale of 1.
        for (int b = 0; b < corners; ++b) {
            double scale = 1.0;
            for (int d = 0; d < n; ++d)
                if (blocks[b].mask & (1 << d))
                    scale *= h[d];
            for (int k = 0; k < corners; ++k)
                hermite[b * corners + k] = blocks[b].row[rank[k]] * scale;
        }
        SparseMatVectMultiply(DA, hermite.data(), s.coefs.data() + static_cast<size_t>(cell) * size);
        // Steps through the cells, npts-1 of them per axis, axis 0 fastest.
        int d = 0;
        for (; d < n; ++d) {
            if (++index[d] < s.npts[d] - 1)
                break;
            index[d] = 0;
        }
        if (d == n)
            return 1;
    }
}

}  // namespace

int NumCrossDerivatives(int n, int k)
{
    // Binomial n over k, with 0 for an invalid k or for n>6. Example: n=4, k=2 gives 24/(2*2)=6.
    if (n < k || k < 0 || n > 6)
        return 0;
    return thefact[n] / (thefact[n - k] * thefact[k]);
}

int GetNDRankForD2u(int i, int j, int n)
{
    // Rank of the pair (i,j) with i<j in lexicographic order, for example for n=3: (0,1)=0,
    // (0,2)=1, (1,2)=2. A pair that is not found returns the pair count.
    int r = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b, ++r)
            if (a == i && b == j)
                return r;
    return r;
}

int GetNDRankForD3u(int i, int j, int k, int n)
{
    // Same lexicographic ranking for triples i<j<k, and below for quadruples.
    int r = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            for (int c = b + 1; c < n; ++c, ++r)
                if (a == i && b == j && c == k)
                    return r;
    return r;
}

int GetNDRankForD4u(int i, int j, int k, int l, int n)
{
    int r = 0;
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            for (int c = b + 1; c < n; ++c)
                for (int d = c + 1; d < n; ++d, ++r)
                    if (a == i && b == j && c == k && d == l)
                        return r;
    return r;
}

void transfer_array_(int last, const int *npts, const double *src, double *dst,
                     const int *increasing)
{
    // Copies an array with axis 0 fastest, reversing each axis whose increasing flag is 0.
    const int N = npts[last];
    if (last == 0) {
        for (int j = 0; j < N; ++j)
            dst[j] = src[increasing[0] ? j : N - 1 - j];
        return;
    }
    // block is the size of one slice over the lower axes. Example: npts={2,3}, increasing={1,0}
    // puts source slice 2-j into destination slice j.
    size_t block = 1;
    for (int k = 0; k < last; ++k)
        block *= static_cast<size_t>(npts[k]);
    for (int j = 0; j < N; ++j) {
        const int from = increasing[last] ? j : N - 1 - j;
        transfer_array_(last - 1, npts, src + from * block, dst + j * block, increasing);
    }
}

int check_ndcyclic_(int n, int a, const int *npts, const int *strides, const double *values)
{
    size_t count = 1;
    for (int d = 0; d < n; ++d)
        count *= static_cast<size_t>(npts[d]);
    const size_t offset = static_cast<size_t>(strides[a]) * (npts[a] - 1);
    for (size_t r = 0; r < count; ++r) {
        // Picks the points whose index along a is 0, reading the index from the stride.
        if ((r / strides[a]) % npts[a] != 0)
            continue;
        // Written as a negated equality, so a NaN counts as a mismatch.
        if (!(values[r] == values[r + offset]))
            return 0;
    }
    return 1;
}

int NCubicSpline(SplineND *sp, const double *slopes)
{
    SplineND &s = *sp;
    const int n = s.n;
    // One scratch of four lines, sized by the longest axis, serves every line of every axis.
    Scratch w;
    w.maxN = 0;
    for (int d = 0; d < n; ++d)
        w.maxN = s.npts[d] > w.maxN ? s.npts[d] : w.maxN;
    try {
        w.w.assign(4 * static_cast<size_t>(w.maxN), 0.0);
    } catch (const std::bad_alloc &) {
        MemoryError("NCubicSpline");
    }

    for (int d = 0; d < n; ++d)
        RecursiveCubicDuDx(s, d, slopes, w);
    s.pairs.clear();
    s.triples.clear();
    s.quadruples.clear();
    // Pairs are made in the same order that GetNDRankForD2u ranks them, so p equals that rank. d2
    // for (j,k) combines d1[j] differentiated along k with d1[k] along j.
    int p = 0;
    for (int j = 0; j < n - 1; ++j)
        for (int k = j + 1; k < n; ++k, ++p) {
            s.pairs.insert(s.pairs.end(), {j, k});
            RecursiveCubicD3uDx(s, s.d1[j].data(), s.d1[k].data(), j, k, s.d2[p].data(), w);
        }
    // Triple (j,k,l) comes from d2(j,k) differentiated along l and d2(j,l) along k. This needs
    // every d2 done first.
    int t = 0;
    for (int j = 0; j < n; ++j)
        for (int k = j + 1; k < n; ++k)
            for (int l = k + 1; l < n; ++l, ++t) {
                s.triples.insert(s.triples.end(), {j, k, l});
                RecursiveCubicD3uDx(s, s.d2[GetNDRankForD2u(j, k, n)].data(),
                                    s.d2[GetNDRankForD2u(j, l, n)].data(), k, l, s.d3[t].data(), w);
            }
    int u = 0;
    for (int j = 0; j < n; ++j)
        for (int k = j + 1; k < n; ++k)
            for (int l = k + 1; l < n; ++l)
                for (int m = l + 1; m < n; ++m, ++u) {
                    s.quadruples.insert(s.quadruples.end(), {j, k, l, m});
                    RecursiveCubicD3uDx(s, s.d3[GetNDRankForD3u(j, k, l, n)].data(),
                                        s.d3[GetNDRankForD3u(j, k, m, n)].data(), l, m,
                                        s.d4[u].data(), w);
                }
    // The fifth derivative exists only for n=5; it comes from d4(0,1,2,3) and d4(0,1,2,4) over
    // axes 3 and 4.
    if (n == 5)
        RecursiveCubicD3uDx(s, s.d4[GetNDRankForD4u(0, 1, 2, 3, n)].data(),
                            s.d4[GetNDRankForD4u(0, 1, 2, 4, n)].data(), 3, 4, s.d5.data(), w);
    std::vector<double>().swap(w.w);
    return coef_Ncubic(s);
}

extern "C" {

// Second derivatives M of a one-axis cubic spline, by a tridiagonal solve. d1[0..3] serve as sub,
// super, diagonal and right-hand side.
void CubicSplineCoeffs(SplineND *sp, const double *slopes)
{
    SplineND &s = *sp;
    const int N = s.npts[0];
    const std::vector<double> &x = s.axes[0], &y = s.values;
    if (s.d1.size() < 4)
        s.d1.resize(4);
    for (auto &row : s.d1)
        row.resize(N);
    if (s.d2.empty())
        s.d2.resize(1);
    s.d2[0].assign(N, 0.0);
    double *a = s.d1[0].data(), *c = s.d1[1].data(), *b = s.d1[2].data(), *r = s.d1[3].data();
    double *M = s.d2[0].data();
    auto h = [&](int i) { return x[i + 1] - x[i]; };
    auto delta = [&](int i) { return (y[i + 1] - y[i]) / h(i); };
    const int last = N - 1;
    // Interior row i: h(i-1)M(i-1) + 2(h(i-1)+h(i))M(i) + h(i)M(i+1) = 6(delta(i)-delta(i-1)).
    // Example: x={0,1,3} gives row 1 as a=1, b=6, c=2.
    for (int i = 1; i < last; ++i) {
        a[i] = h(i - 1);
        b[i] = 2 * (h(i - 1) + h(i));
        c[i] = h(i);
        r[i] = 6 * (delta(i) - delta(i - 1));
    }
    if (s.bc[0] == 3) {
        // Equal end values: a periodic line of two points is flat.
        if (N < 3)
            return;
        // The cyclic system fills its corner entries a[0] and c[last] and is solved by modthomas,
        // not thomas_.
        b[0] = b[last] = 2 * (h(0) + h(last - 1));
        c[0] = h(0);
        a[last] = h(last - 1);
        r[0] = r[last] = 6 * (delta(0) - delta(last - 1));
        a[0] = 6 * h(last - 1) * (delta(last - 1) - delta(last - 2)) / (x[last] - x[last - 2]);
        c[last] = 6 * h(0) * (delta(1) - delta(0)) / (x[2] - x[0]);
        modthomas(&N, a, b, c, r, M);
        return;
    }
    switch (s.bc[0]) {
    // Mode 1 sets M(0)=0, mode 4 sets M(0)=M(1), and any other mode is clamped: 2h(0)M(0) +
    // h(0)M(1) = 6(delta(0)-slopes[0]).
    case 1: b[0] = 1; c[0] = 0; r[0] = 0; break;
    case 4: b[0] = 1; c[0] = -1; r[0] = 0; break;
    default: b[0] = 2 * h(0); c[0] = h(0); r[0] = 6 * (delta(0) - slopes[0]); break;
    }
    // The right end mirrors the left, with slopes[1].
    switch (s.bc[1]) {
    case 1: a[last] = 0; b[last] = 1; r[last] = 0; break;
    case 4: a[last] = -1; b[last] = 1; r[last] = 0; break;
    default:
        a[last] = h(last - 1);
        b[last] = 2 * h(last - 1);
        r[last] = 6 * (slopes[1] - delta(last - 1));
        break;
    }
    thomas_(&N, a, b, c, r, M);
}

int Akima1DCoeffs(SplineND *sp, const double *slopes)
{
    SplineND &s = *sp;
    const int N = s.npts[0];
    const double *x = s.axes[0].data(), *y = s.values.data();
    if (s.d1.empty())
        s.d1.resize(1);
    s.d1[0].resize(N);
    double *sl = s.d1[0].data();
    if (s.bc[0] == 2)
        sl[0] = slopes[0];
    if (s.bc[1] == 2)
        sl[N - 1] = slopes[1];
    switch (s.method) {
    case 3: ConstrainedCubicderiv(x, y, sl, N, 1, s.bc[0], s.bc[1]); break;
    case 4: MonotonicityPreservingderiv(x, y, sl, N, 1, s.bc[0], s.bc[1]); break;
    default: Akimaderiv(x, y, sl, N, 1, s.bc[0], s.bc[1]); break;
    }
    // Four monomial coefficients per interval, in powers of x-x[i]. The return value is the
    // interval count.
    s.coefs.resize(4 * static_cast<size_t>(N - 1));
    for (int i = 0; i + 1 < N; ++i) {
        const double h = x[i + 1] - x[i], delta = (y[i + 1] - y[i]) / h;
        double *c = s.coefs.data() + 4 * i;
        c[0] = y[i];
        c[1] = sl[i];
        // Example: h=1, y from 0 to 1, end slopes 0 and 0 give c2=3 and c3=-2, so the piece is
        // 3t²-2t³.
        c[2] = (3 * delta - 2 * sl[i] - sl[i + 1]) / h;
        c[3] = (sl[i] + sl[i + 1] - 2 * delta) / (h * h);
    }
    return N - 1;
}

}  // extern "C"
