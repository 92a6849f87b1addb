// Tridiagonal solvers and the slope estimators of cubic Hermite interpolation.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "tables/vkr_cubicslopes.h"
#include "tables/vkr_tridiag.h"
#include "tests/tables/spline_fixture.h"

namespace {

using splinetest::SplineTest;
using Solvers = SplineTest;
using Slopes = SplineTest;
using Matrix = std::vector<std::vector<double>>;

// NaN fills every slot that a routine should neither read nor write, so a stray read spoils a
// result and a stray write is caught by the isnan checks.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Dense matrix product, used to build a right-hand side from a known solution x so that each
// solver's output can be compared with x.
std::vector<double> times(const Matrix &A, const std::vector<double> &x)
{
    std::vector<double> y(x.size(), 0.0);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < x.size(); ++j) y[i] += A[i][j] * x[j];
    return y;
}

std::vector<double> randomVector(std::mt19937 &rng, int n)
{
    std::uniform_real_distribution<double> d(-3, 3);
    std::vector<double> v(n);
    for (double &x : v) x = d(rng);
    return v;
}

// Symmetric tridiagonal system: a diagonal near 4 and off-diagonals below 1 in size keep it
// diagonally dominant. The right-hand side lives at every stride-th slot of b, the solution
// overwrites those slots, and the NaN slots between them must survive. m = 0 checks an empty call.
TEST_F(Solvers, SymmetricSolveWithStride)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> off(-1, 1);
    for (int m : {0, 1, 2, 5}) {
        const int stride = 2;
        std::vector<double> d(m), e(m > 0 ? m - 1 : 0);
        for (double &v : e) v = off(rng);
        for (int i = 0; i < m; ++i) d[i] = 4 + off(rng);
        Matrix A(m, std::vector<double>(m, 0.0));
        for (int i = 0; i < m; ++i) A[i][i] = d[i];
        for (int i = 0; i + 1 < m; ++i) A[i][i + 1] = A[i + 1][i] = e[i];
        const std::vector<double> x = randomVector(rng, m), rhs = times(A, x);
        std::vector<double> b(stride * m + 1, kNaN);
        for (int i = 0; i < m; ++i) b[i * stride] = rhs[i];
        TriDiagLDLtSolve(d.data(), e.data(), b.data(), m, stride);
        for (int i = 0; i < m; ++i) EXPECT_NEAR(b[i * stride], x[i], 1e-12) << "m " << m;
        for (int i = 0; i < m; ++i) EXPECT_TRUE(std::isnan(b[i * stride + 1]));  // between strides
    }
}

TEST_F(Solvers, CyclicSymmetricSolveWithBorder)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> off(-1, 1);
    for (int m : {1, 2, 3, 4, 7}) {
        const int stride = 3, last = m - 1;
        // e and c get at least one element each, so their data() is valid even for the smallest m.
        std::vector<double> d(m), e(m > 2 ? m - 2 : 1, 0.0), c(m > 1 ? m - 1 : 1, 0.0);
        Matrix A(m, std::vector<double>(m, 0.0));
        for (int i = 0; i < m; ++i) A[i][i] = d[i] = 5 + off(rng);
        // The band couples neighbours only up to row m−2. The last row and column take the border
        // c, so A[i][last] for i = m−2 comes from c alone, not from e.
        for (int i = 0; i + 2 < m; ++i) A[i][i + 1] = A[i + 1][i] = e[i] = off(rng);
        for (int i = 0; i + 1 < m; ++i) {
            c[i] = off(rng);
            A[i][last] += c[i];
            A[last][i] += c[i];
        }
        const std::vector<double> x = randomVector(rng, m), rhs = times(A, x);
        std::vector<double> b(stride * m);
        for (int i = 0; i < m; ++i) b[i * stride] = rhs[i];
        CyclicTriDiagLDLtSolve(d.data(), e.data(), c.data(), b.data(), m, stride);
        for (int i = 0; i < m; ++i) EXPECT_NEAR(b[i * stride], x[i], 1e-12) << "m " << m;
    }
}

// In the Thomas arrays a[0] and c[n−1] lie outside the matrix. They are NaN so the solution would
// turn NaN if either were read.
TEST_F(Solvers, ThomasLeavesTheUnusedCornersUnread)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> off(-1, 1);
    for (int n : {1, 2, 6}) {
        std::vector<double> a(n), b(n), c(n);
        Matrix A(n, std::vector<double>(n, 0.0));
        for (int i = 0; i < n; ++i) {
            A[i][i] = b[i] = 4 + off(rng);
            a[i] = i > 0 ? (A[i][i - 1] = off(rng)) : kNaN;
            c[i] = i + 1 < n ? (A[i][i + 1] = off(rng)) : kNaN;
        }
        const std::vector<double> x = randomVector(rng, n);
        std::vector<double> d = times(A, x), M(n);
        thomas_(&n, a.data(), b.data(), c.data(), d.data(), M.data());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(M[i], x[i], 1e-12) << "n " << n;
    }
}

TEST_F(Solvers, PeriodicSweepsConvergeAndKeepTheInputs)
{
    const int N = 7;
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> off(0.2, 1.0);
    std::vector<double> a(N), b(N), c(N);
    Matrix A(N, std::vector<double>(N, 0.0));
    for (int i = 0; i < N; ++i) {
        A[i][i] = b[i] = 4;
        if (i > 0) A[i][i - 1] = a[i] = off(rng);
        if (i + 1 < N) A[i][i + 1] = c[i] = off(rng);
    }
    // Row 0 also couples to variable N-2, row N-1 to variable 1.
    A[0][N - 2] = c[N - 2];
    A[N - 1][1] = a[1];
    const std::vector<double> x = randomVector(rng, N), r = times(A, x);
    // a[0] and c[N−1] carry starting guesses for the corner products, half and twice the true
    // values c[N−2]·x[N−2] and a[1]·x[1]. The sweeps must still converge to within 1e-9 and leave
    // all four inputs exactly unchanged.
    a[0] = 0.5 * c[N - 2] * x[N - 2];  // rough first estimates of the corner products
    c[N - 1] = 2.0 * a[1] * x[1];
    const std::vector<double> a0 = a, b0 = b, c0 = c, r0 = r;
    std::vector<double> M(N);
    modthomas(&N, a.data(), b.data(), c.data(), r.data(), M.data());
    for (int i = 0; i < N; ++i) EXPECT_NEAR(M[i], x[i], 1e-9) << i;
    EXPECT_EQ(a, a0);
    EXPECT_EQ(b, b0);
    EXPECT_EQ(c, c0);
    EXPECT_EQ(r, r0);
}

// One line of N points with y and s strided by 2; method by number.
struct Line {
    std::vector<double> x;
    std::vector<double> ys;  // strided
    std::vector<double> ss;  // strided
    int n() const { return static_cast<int>(x.size()); }
    // s(i) reads the slope of point i at index 2·i. The odd slots of ys and ss stay NaN, so any
    // read or write off the stride of 2 shows.
    double s(int i) const { return ss[2 * i]; }
};

Line lineOf(const std::vector<double> &x, const std::function<double(double)> &f)
{
    Line l{x, std::vector<double>(2 * x.size(), kNaN), std::vector<double>(2 * x.size(), kNaN)};
    for (size_t i = 0; i < x.size(); ++i) l.ys[2 * i] = f(x[i]);
    return l;
}

void slopes(int method, Line &l, int lower, int upper)
{
    const int n = l.n();
    // Method 1 gets four work arrays of n doubles carved from one buffer; the other methods take
    // no workspace.
    std::vector<double> w(4 * n);
    // End codes are passed as given. With code 2 the routine uses the end slope already stored in
    // ss, so callers set it before calling.
    switch (method) {
    case 1: SplineCub(l.x.data(), l.ys.data(), l.ss.data(), n, lower, upper, w.data(), w.data() + n,
                      w.data() + 2 * n, w.data() + 3 * n, 2); break;
    case 2: Akimaderiv(l.x.data(), l.ys.data(), l.ss.data(), n, 2, lower, upper); break;
    case 3: ConstrainedCubicderiv(l.x.data(), l.ys.data(), l.ss.data(), n, 2, lower, upper); break;
    default: MonotonicityPreservingderiv(l.x.data(), l.ys.data(), l.ss.data(), n, 2, lower, upper);
    }
}

// A straight line has slope −0.75 everywhere, so every method must return it on every grid from 2
// to 7 points and for every pair of end codes.
TEST_F(Slopes, EveryMethodKeepsTheSlopeOfLinearData)
{
    const std::vector<std::vector<double>> grids = {{0, 2}, {-1, 0.5, 3}, {0, 0.3, 1, 1.2, 2.5, 4, 4.1}};
    const int codes[][2] = {{1, 1}, {4, 4}, {1, 4}, {4, 1}, {2, 1}, {1, 2}, {2, 2}};
    for (int method = 1; method <= 4; ++method) {
        for (const auto &x : grids) {
            for (const auto &code : codes) {
                Line l = lineOf(x, [](double t) { return 3 - 0.75 * t; });
                // A given slope is the true one.
                if (code[0] == 2) l.ss[0] = -0.75;
                if (code[1] == 2) l.ss[2 * (l.n() - 1)] = -0.75;
                slopes(method, l, code[0], code[1]);
                for (int i = 0; i < l.n(); ++i)
                    EXPECT_NEAR(l.s(i), -0.75, 1e-12)
                        << "method " << method << " codes " << code[0] << code[1] << " n " << l.n() << " point " << i;
            }
        }
    }
}

TEST_F(Slopes, CubicSplineReproducesQuadraticsAndCubics)
{
    const std::vector<double> x = {-1, -0.2, 0.5, 1, 2.5, 3};
    Line q = lineOf(x, [](double t) { return 1 + 2 * t - 3 * t * t; });
    // End code 4 at both ends reproduces any quadratic, here with slopes 2 − 6t. Code 2 with the
    // exact end slopes reproduces the cubic.
    slopes(1, q, 4, 4);
    for (int i = 0; i < q.n(); ++i) EXPECT_NEAR(q.s(i), 2 - 6 * x[i], 1e-11) << i;

    auto cubic = [](double t) { return ((t - 2) * t + 1) * t + 1; };
    auto dcubic = [](double t) { return (3 * t - 4) * t + 1; };
    Line c = lineOf(x, cubic);
    c.ss[0] = dcubic(x.front());
    c.ss[2 * (c.n() - 1)] = dcubic(x.back());
    slopes(1, c, 2, 2);
    for (int i = 0; i < c.n(); ++i) EXPECT_NEAR(c.s(i), dcubic(x[i]), 1e-11) << i;
}

TEST_F(Slopes, CubicSplineOnTwoPoints)
{
    const struct {
        int lower, upper;
        double given0, given1;
        double s0, s1;
    } cases[] = {
        {2, 1, 1, kNaN, 1, 1},   {2, 1, 0, kNaN, 0, 1.5}, {2, 4, 0, kNaN, 0, 2},
        {1, 2, kNaN, 0, 1.5, 0}, {4, 2, kNaN, 3, -1, 3},  {1, 4, kNaN, kNaN, 1, 1},
        {2, 2, 5, 6, 5, 6},
    };
    // On (0,0), (1,1) the secant is 1. The expected values fit s1 = (3·1 − s0)/2 for code 1 after
    // a given s0, so 0 gives 1.5. They fit s1 = 2·1 − s0 for code 4, so 0 gives 2, and a given s1
    // = 3 gives s0 = −1.
    for (const auto &c : cases) {
        Line l = lineOf({0, 1}, [](double t) { return t; });
        l.ss[0] = c.given0;
        l.ss[2] = c.given1;
        slopes(1, l, c.lower, c.upper);
        EXPECT_DOUBLE_EQ(l.s(0), c.s0) << c.lower << c.upper;
        EXPECT_DOUBLE_EQ(l.s(1), c.s1) << c.lower << c.upper;
    }
}

TEST_F(Slopes, CyclicCubicSpline)
{
    // Three points: the two unknown slopes couple through 1/h0 + 1/h1.
    Line three = lineOf({0, 1, 4}, [](double t) { return t == 1 ? 2.0 : 0.0; });
    // The secants are 2 and −2/3, and the expected slope at all three points, the ends being one
    // point of the period, is 4/3.
    slopes(1, three, 3, 3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(three.s(i), 4.0 / 3, 1e-14) << i;

    // A sampled period of a sine gives nearly its cosine.
    std::vector<double> x;
    // The abscissae are shifted by 0.3·sin(i) to make the spacing uneven. The last one is set
    // exactly to 2π and its y to the first, so the data close on themselves and the two end slopes
    // must agree exactly.
    for (int i = 0; i <= 40; ++i) x.push_back(2 * M_PI * (i + 0.3 * std::sin(i)) / 40);
    x.back() = 2 * M_PI;
    Line l = lineOf(x, [](double t) { return std::sin(t); });
    l.ys[2 * (l.n() - 1)] = l.ys[0];
    slopes(1, l, 3, 3);
    for (int i = 0; i < l.n(); ++i) EXPECT_NEAR(l.s(i), std::cos(x[i]), 2e-4) << i;
    EXPECT_EQ(l.s(l.n() - 1), l.s(0));
}

TEST_F(Slopes, AkimaWeightsTheNeighbouringSecants)
{
    Line l = lineOf({0, 1, 2, 3, 4, 5}, [](double t) { return std::min(t, 3.0); });
    // The secants of min(t, 3) are 1, 1, 1, 0, 0. At point 3 both differences of neighbouring
    // secants vanish, and the expected slope is their mean, 0.5.
    slopes(2, l, 1, 1);
    const double expected[] = {1, 1, 1, 0.5, 0, 0};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(l.s(i), expected[i]) << i;

    // On a cyclic line the ends agree.
    std::vector<double> x = {0, 0.7, 1.5, 2.1, 3.3, 4.0, 5.2, 2 * M_PI};
    Line c = lineOf(x, [](double t) { return std::sin(t) + 0.3 * std::cos(2 * t); });
    c.ys[2 * (c.n() - 1)] = c.ys[0];
    // Cyclic Akima slopes must agree at the two ends and lie near the true derivative cos t −
    // 0.6·sin 2t, which is 1 at 0.
    slopes(2, c, 3, 3);
    EXPECT_NEAR(c.s(c.n() - 1), c.s(0), 1e-12);
    EXPECT_NEAR(c.s(0), 1.0, 0.3);
}

TEST_F(Slopes, ConstrainedAndMonotonicSlopesRespectTheData)
{
    Line bump = lineOf({0, 1, 2}, [](double t) { return t == 1 ? 1.0 : 0.0; });
    // The middle point is a turn in the data, so method 3 gives it slope 0, and the ends get
    // (3·secant − 0)/2 = ±1.5.
    slopes(3, bump, 1, 1);
    EXPECT_DOUBLE_EQ(bump.s(0), 1.5);
    EXPECT_DOUBLE_EQ(bump.s(1), 0);
    EXPECT_DOUBLE_EQ(bump.s(2), -1.5);

    // Limited end slopes of method 4: three times the end secant where the
    // data turn, zero against it.
    const struct {
        std::vector<double> y;
        double s0, s1, s2;
    } ends[] = {
        {{0, 1, -9}, 3, 0, -15.5},       // t = 6.5 at the lower end, limited
        {{-9, 1, 0}, 15.5, 0, -3},       // the mirror at the upper end
        {{0, 1, 11}, 0, 60.0 / 33, 14.5},  // t = -3.5 against the first secant
    };
    // In the first case the secants are 1 and −10: the lower slope stops at 3 = 3·1, and the
    // turning point gets 0. In the third case both secants rise, and the lower slope is set to 0.
    for (const auto &e : ends) {
        Line l = lineOf({0, 1, 2}, [&](double t) { return e.y[static_cast<int>(t)]; });
        slopes(4, l, 1, 1);
        EXPECT_DOUBLE_EQ(l.s(0), e.s0);
        EXPECT_DOUBLE_EQ(l.s(1), e.s1);
        EXPECT_DOUBLE_EQ(l.s(2), e.s2);
    }

    std::mt19937 rng(17);
    std::uniform_real_distribution<double> step(0.0, 2.0), gap(0.1, 1.0);
    // Fifty random rising tables, every fifth with one flat step at i = 4, must get no negative
    // slope from method 4 under either lower code, 1 or 4.
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<double> x{0}, y{0};
        for (int i = 1; i < 9; ++i) {
            x.push_back(x.back() + gap(rng));
            y.push_back(y.back() + (trial % 5 == 0 && i == 4 ? 0.0 : step(rng)));
        }
        // The lambda looks up t among the abscissae to return its y, so t must be exactly one of
        // them, as lineOf passes them.
        Line l = lineOf(x, [&](double t) { return y[std::find(x.begin(), x.end(), t) - x.begin()]; });
        slopes(4, l, trial % 2 ? 1 : 4, 1);
        for (int i = 0; i < l.n(); ++i) EXPECT_GE(l.s(i), 0) << trial << " point " << i;
    }
}

TEST_F(Slopes, TwoPointLinesOfTheLocalMethods)
{
    // Two points on a line give the secant 2 at both ends under methods 3 and 4, and a flat cyclic
    // pair gives 0.
    for (int method : {3, 4}) {
        Line l = lineOf({1, 3}, [](double t) { return 2 * t; });
        slopes(method, l, 1, 4);
        EXPECT_DOUBLE_EQ(l.s(0), 2);
        EXPECT_DOUBLE_EQ(l.s(1), 2);
        Line flat = lineOf({1, 3}, [](double) { return 5.0; });
        slopes(method, flat, 3, 3);
        EXPECT_DOUBLE_EQ(flat.s(0), 0);
        EXPECT_DOUBLE_EQ(flat.s(1), 0);
    }
    Line given = lineOf({0, 1}, [](double t) { return t; });
    given.ss[0] = 0;
    // With s0 = 0 given, method 3 puts (3·1 − 0)/2 = 1.5 at the upper end, the same as the
    // spline's code 1.
    slopes(3, given, 2, 1);
    EXPECT_DOUBLE_EQ(given.s(0), 0);
    EXPECT_DOUBLE_EQ(given.s(1), 1.5);
}

}  // namespace
