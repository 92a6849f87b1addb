// N-D cubic Hermite splines: the Hermite-to-monomial matrices, the grid
// services of the creator, the cell coefficients by every method, exact
// reproduction of polynomials, agreement with the 1-D cubic spline,
// derivatives against finite differences, extrapolation modes and locking.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tables/vkr_cspline.h"
#include "tables/vkr_cubicslopes.h"
#include "tables/vkr_hermite.h"
#include "tables/vkr_splinend.h"
#include "tests/tables/ndgrid.h"
#include "tests/tables/spline_fixture.h"

namespace {

using namespace ndtest;
using splinetest::SplineTest;
using CubicNDSplines = SplineTest;

// Lists one column of the column-compressed sparse matrix as (row, value) pairs, in storage order.
std::vector<std::pair<int, double>> Column(SparseMatrix *m, int c)
{
    std::vector<std::pair<int, double>> entries;
    for (int p = 0; p < m->colCount[c]; ++p)
        entries.emplace_back(m->colRows[c][p], m->colValues[c][p]);
    return entries;
}

TEST(HermiteMatrices, HoldTheProductsOfTheCubicHermiteBasis)
{
    using Entries = std::vector<std::pair<int, double>>;
    // In the one-axis matrix, rows are the powers 0 to 3 of t. The columns are the Hermite data:
    // the value at t = 0 (1 - 3t² + 2t³), the value at t = 1 (3t² - 2t³), the slope at 0 (t - 2t²
    // + t³) and the slope at 1 (t³ - t²).
    SparseMatrix *da1 = GetDAMatrix(1);
    ASSERT_NE(da1, nullptr);
    EXPECT_EQ(Column(da1, 0), (Entries{{0, 1}, {2, -3}, {3, 2}}));
    EXPECT_EQ(Column(da1, 1), (Entries{{2, 3}, {3, -2}}));
    EXPECT_EQ(Column(da1, 2), (Entries{{1, 1}, {2, -2}, {3, 1}}));
    EXPECT_EQ(Column(da1, 3), (Entries{{2, -1}, {3, 1}}));
    // With two axes the row is p0 + 4 p1, and columns come in blocks of four corners; block 1
    // differentiates axis 0. Column 5 is corner 1 of that block (upper on axis 0, lower on axis
    // 1), so it is (t³ - t²)(1 - 3s² + 2s³). Column 15 is (t³ - t²)(s³ - s²).
    SparseMatrix *da2 = GetDAMatrix(2);
    EXPECT_EQ(Column(da2, 5), (Entries{{2, -1}, {3, 1}, {10, 3}, {11, -3}, {14, -2}, {15, 2}}));
    EXPECT_EQ(Column(da2, 15), (Entries{{10, 1}, {11, -1}, {14, -1}, {15, 1}}));
    // Only 1 to 5 axes have a matrix, and each is built once and then returned again.
    EXPECT_EQ(GetDAMatrix(0), nullptr);
    EXPECT_EQ(GetDAMatrix(6), nullptr);
    EXPECT_EQ(GetDAMatrix(3), GetDAMatrix(3));  // made once

    for (int n = 1; n <= 5; ++n) {
        SparseMatrix *da = GetDAMatrix(n);
        // The matrix for n axes is square with side 4^n, with 2^n corners per block.
        const int size = 1 << (2 * n), corners = 1 << n;
        ASSERT_EQ(da->ncols, size);
        long stored = 0;
        for (int c = 0; c < size; ++c) {
            stored += da->colCount[c];
            // Rows within each column must be strictly increasing.
            for (int p = 1; p < da->colCount[c]; ++p)
                EXPECT_LT(da->colRows[c][p - 1], da->colRows[c][p]);
        }
        // The one-axis columns hold 3, 2, 3 and 2 entries, 10 in all. Each n-axis column is a
        // product of one column per axis, so 10^n entries are stored.
        EXPECT_EQ(stored, std::lround(std::pow(10, n))) << n;
        // All axes differentiated at the all-upper corner: +-1 where every
        // power is 2 or 3, the sign (-1)^(powers of 2).
        for (const auto &[row, v] : Column(da, size - 1)) {
            int twos = 0;
            for (int d = 0; d < n; ++d) {
                // Each axis takes two bits of the row index, which hold its power of t.
                const int p = (row >> (2 * d)) & 3;
                EXPECT_GE(p, 2);
                twos += p == 2;
            }
            EXPECT_EQ(v, twos % 2 ? -1 : 1);
        }
        // Its entries are the 2^n products of t² or t³ over the axes.
        EXPECT_EQ(da->colCount[size - 1], corners);
        // The function 1, and the product of the t_d over the unit cell.
        std::vector<double> one(size, 0.0), product(size, 0.0), c(size);
        for (int k = 0; k < corners; ++k) one[k] = 1;
        // Blocks: sets of axes by size, then lexicographically.
        std::vector<int> blockOf;
        // Pushes the axis mask of every set of the given size built from axes at or above from, in
        // lexicographic order. Calling it for sizes 0 to n lists the 2^n blocks in matrix order.
        std::function<void(int, int, int)> sets = [&](int size, int from, int mask) {
            if (size == 0) {
                blockOf.push_back(mask);
                return;
            }
            for (int d = from; d <= n - size; ++d) sets(size - 1, d + 1, mask | 1 << d);
        };
        for (int size = 0; size <= n; ++size) sets(size, 0, 0);
        // Differentiating the product over the axes of a block leaves the product of the other
        // t_d. That is 1 at corner k only when k has the upper bit on every axis outside the
        // block.
        for (int blk = 0; blk < corners; ++blk)
            for (int k = 0; k < corners; ++k)
                product[blk * corners + k] = ((k | blockOf[blk]) == corners - 1) ? 1 : 0;
        // The function 1 must map to the single monomial of power 0.
        SparseMatVectMultiply(da, one.data(), c.data());
        for (int r = 0; r < size; ++r) EXPECT_EQ(c[r], r == 0 ? 1 : 0) << n << " " << r;
        SparseMatVectMultiply(da, product.data(), c.data());
        int allOnes = 0;
        // allOnes is the row with power 1 on every axis, which is the monomial of the product.
        for (int d = 0; d < n; ++d) allOnes += 1 << (2 * d);
        for (int r = 0; r < size; ++r) EXPECT_EQ(c[r], r == allOnes ? 1 : 0) << n << " " << r;
    }
}

TEST(NDGridServices, CountsRanksCopiesAndCyclicEnds)
{
    // The number of sets of k axes out of n, or 0 when k exceeds n.
    EXPECT_EQ(NumCrossDerivatives(5, 2), 10);
    EXPECT_EQ(NumCrossDerivatives(5, 5), 1);
    EXPECT_EQ(NumCrossDerivatives(3, 4), 0);
    EXPECT_EQ(NumCrossDerivatives(6, 3), 20);
    // Ranks follow the lexicographic order of increasing axis sets. For four axes the pairs run
    // (0,1), (0,2), (0,3), (1,2), so (1,2) has rank 3.
    EXPECT_EQ(GetNDRankForD2u(1, 2, 4), 3);
    EXPECT_EQ(GetNDRankForD3u(0, 2, 3, 4), 2);
    EXPECT_EQ(GetNDRankForD4u(0, 1, 2, 4, 5), 1);
    // A decreasing pair gets 6, one past the last of the six pair ranks.
    EXPECT_EQ(GetNDRankForD2u(2, 1, 4), 6);  // not increasing: not found

    const int npts[2] = {2, 3};
    const double src[6] = {1, 2, 3, 4, 5, 6};
    double dst[6];
    const int second[2] = {1, 0}, first[2] = {0, 1}, both[2] = {0, 0};
    // With the first axis fastest, the source rows are 1 2, 3 4 and 5 6. A 0 in the flags reverses
    // that axis, so {1, 0} reverses the order of the rows, {0, 1} reverses each row, and {0, 0}
    // does both.
    transfer_array_(1, npts, src, dst, second);
    EXPECT_EQ(std::vector<double>(dst, dst + 6), (std::vector<double>{5, 6, 3, 4, 1, 2}));
    transfer_array_(1, npts, src, dst, first);
    EXPECT_EQ(std::vector<double>(dst, dst + 6), (std::vector<double>{2, 1, 4, 3, 6, 5}));
    transfer_array_(1, npts, src, dst, both);
    EXPECT_EQ(std::vector<double>(dst, dst + 6), (std::vector<double>{6, 5, 4, 3, 2, 1}));

    const int strides[2] = {1, 2};
    const double along1[6] = {1, 2, 7, 8, 1, 2}, off[6] = {1, 2, 7, 8, 1, 2.5};
    // With the first axis fastest the rows are 1 2, 7 8, 1 2, so the equal first and last rows
    // make the second axis (index 1) cyclic. 2.5 in the last row breaks this. Along the first axis
    // the ends are 1 and 2, and NaN never compares equal.
    EXPECT_EQ(check_ndcyclic_(2, 1, npts, strides, along1), 1);
    EXPECT_EQ(check_ndcyclic_(2, 1, npts, strides, off), 0);
    EXPECT_EQ(check_ndcyclic_(2, 0, npts, strides, along1), 0);
    const double nan = std::nan(""), withNaN[6] = {nan, 2, 7, 8, nan, 2};
    EXPECT_EQ(check_ndcyclic_(2, 1, npts, strides, withNaN), 0);
}

TEST_F(CubicNDSplines, OneAxisBlocksAreTheHermiteCubicOfEachCell)
{
    const std::vector<double> x = {0, 1, 2.5, 3}, y = {1, 3, 2, 5};
    for (int method = 1; method <= 4; ++method) {
        // End code 1 and extrapolation code 2 on both ends, with the method running from 1 to 4.
        const int h = Cubic(Grid{{x}, y}, {1, 1}, {0, 0}, {2, 2}, method);
        ASSERT_GE(h, 0);
        const SplineND *s = GetSplineND(h);
        // Three cells of four coefficients each.
        ASSERT_EQ(s->coefs.size(), 12u);
        EXPECT_TRUE(s->d1.empty());  // released after creation
        // The slopes again, as the method computes them.
        std::vector<double> sl(4, 0.0), w(16);
        switch (method) {
        case 1: SplineCub(x.data(), y.data(), sl.data(), 4, 1, 1, &w[0], &w[4], &w[8], &w[12], 1); break;
        case 2: Akimaderiv(x.data(), y.data(), sl.data(), 4, 1, 1, 1); break;
        case 3: ConstrainedCubicderiv(x.data(), y.data(), sl.data(), 4, 1, 1, 1); break;
        default: MonotonicityPreservingderiv(x.data(), y.data(), sl.data(), 4, 1, 1, 1); break;
        }
        // Each cell's block is the Hermite cubic in t = (x - x_i)/h. Here c0 = y_i and c1 = h s_i,
        // while c2 and c3 fix the value and slope at t = 1.
        for (int i = 0; i < 3; ++i) {
            const double hw = x[i + 1] - x[i];
            const double *c = &s->coefs[4 * i];
            EXPECT_NEAR(c[0], y[i], 1e-14);
            EXPECT_NEAR(c[1], hw * sl[i], 1e-13);
            EXPECT_NEAR(c[2], 3 * (y[i + 1] - y[i]) - 2 * hw * sl[i] - hw * sl[i + 1], 1e-13);
            EXPECT_NEAR(c[3], 2 * (y[i] - y[i + 1]) + hw * sl[i] + hw * sl[i + 1], 1e-13);
        }
    }
    // A constant: every block is (c, 0, 0, ...).
    const int c = Cubic(Tabulate({{0, 1, 3}, {0, 2}}, [](const Point &) { return 4.0; }),
                        {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1});
    ASSERT_GE(c, 0);
    const SplineND *s = GetSplineND(c);
    // Two axes give 16 coefficients per cell. A constant table leaves only the first, the constant
    // term, equal to 4.
    for (size_t k = 0; k < s->coefs.size(); ++k) EXPECT_EQ(s->coefs[k], k % 16 == 0 ? 4 : 0) << k;
}

TEST_F(CubicNDSplines, MultilinearFunctionsAreReproducedByEveryMethod)
{
    // f is linear along each axis, and each method is expected to reproduce it together with its
    // first and second derivatives.
    auto f = [](const Point &x) {
        return 1 + x[0] - 2 * x[1] + 0.5 * x[2] + 3 * x[0] * x[1] - x[1] * x[2] +
               0.25 * x[0] * x[1] * x[2];
    };
    const Grid g = Tabulate({{0, 0.5, 2, 3}, {-1, 1, 1.5}, {0, 1, 2, 4, 5}}, f);
    for (int method = 1; method <= 4; ++method) {
        const int h = Cubic(g, std::vector<int>(6, 1), std::vector<double>(6, 0.0),
                            std::vector<int>(6, 2), method);
        ASSERT_GE(h, 0);
        for (const Point &x : {Point{0.2, -0.5, 0.5}, Point{2.5, 1.2, 4.5}, Point{1, 1, 1},
                               Point{2.99, 1.49, 3.2}}) {
            EXPECT_NEAR(Value(h, x), f(x), 1e-12) << method;
            const std::vector<double> d = AllD1(h, x), d2 = AllD2(h, x);
            EXPECT_NEAR(d[0], 1 + 3 * x[1] + 0.25 * x[1] * x[2], 1e-12);
            EXPECT_NEAR(d[1], -2 + 3 * x[0] - x[2] + 0.25 * x[0] * x[2], 1e-12);
            EXPECT_NEAR(d[2], 0.5 - x[1] + 0.25 * x[0] * x[1], 1e-12);
            const double exact[6] = {0, 3 + 0.25 * x[2], 0.25 * x[1], 0, -1 + 0.25 * x[0], 0};
            for (int k = 0; k < 6; ++k) EXPECT_NEAR(d2[k], exact[k], 1e-11) << method << " " << k;
        }
    }
    // Five axes in use, with three one-point inputs spread among eight.
    auto f5 = [](const Point &x) {
        return x[0] - x[2] + 2 * x[3] * x[5] + x[0] * x[2] * x[3] * x[5] * x[7];
    };
    // Axes 1, 4 and 6 have one point each, leaving five in use, the cubic limit. The pivot lists
    // those five first, then 6, 4, 1.
    const Grid g5 = Tabulate({{0, 1, 3}, {5}, {0, 2}, {1, 2}, {7}, {-1, 0, 1}, {2}, {0, 1}}, f5);
    const int h5 = Cubic(g5, std::vector<int>(16, 1), std::vector<double>(16, 0.0),
                         std::vector<int>(16, 2));
    ASSERT_GE(h5, 0);
    EXPECT_EQ(GetSplineND(h5)->n, 5);
    EXPECT_EQ(GetSplineND(h5)->pivot, (std::vector<int>{0, 2, 3, 5, 7, 6, 4, 1}));
    // Inputs 1, 4 and 6 get values away from their single points, and they must be ignored.
    const Point x5{2.5, 0, 1.5, 1.25, 9, 0.5, 9, 0.75};
    EXPECT_NEAR(Value(h5, x5), f5(x5), 1e-12);
    const std::vector<double> d5 = AllD1(h5, x5);
    // AllD1 counts inputs from 0. Entry 7 is the last input, and entries 1 and 6 belong to
    // one-point axes, so they are exactly 0.
    EXPECT_NEAR(d5[7], x5[0] * x5[2] * x5[3] * x5[5], 1e-12);
    EXPECT_EQ(d5[1], 0.0);
    EXPECT_EQ(d5[6], 0.0);
    // Directions 4 and 6, counted from 1, are inputs 3 and 5. The mixed derivative of 2 x3 x5 + x0
    // x2 x3 x5 x7 over them is 2 + x0 x2 x7.
    EXPECT_NEAR(D2(h5, 4, 6, x5), 2 + x5[0] * x5[2] * x5[7], 1e-12);
}

// p(x) + q(y) + r(z) with products of cubics flat at the grid ends: every
// derivative along an axis is the same at that axis's ends on all lines,
// so given end slopes make the cubic-spline method exact.
struct CubicFamily {
    // g is 3u² - 2u³ with u = x/2; its slope dg vanishes at x = 0 and 2, the ends of the first
    // axis.
    static double g(double x) { const double u = x / 2; return 3 * u * u - 2 * u * u * u; }
    static double dg(double x) { const double u = x / 2; return 3 * u - 3 * u * u; }
    // h has slope 3 - 3y², which is zero at y = ±1, the ends of the second axis.
    static double h(double y) { return 3 * y - y * y * y; }
    static double dh(double y) { return 3 - 3 * y * y; }
    // k has slope (6u - 6u²)/3, which vanishes at z = 0 and 3, the ends of the third axis.
    static double k(double z) { const double u = z / 3; return 3 * u * u - 2 * u * u * u; }
    static double dk(double z) { const double u = z / 3; return 2 * u - 2 * u * u; }
    static double f(const Point &x)
    {
        const double p = x[0] * x[0] * x[0] - 2 * x[0] * x[0] + 0.5 * x[0] + 1;
        const double q = 2 * x[1] * x[1] * x[1] + x[1];
        const double r = -x[2] * x[2] * x[2] / 9 + x[2];
        return p + q + r + 0.7 * g(x[0]) * h(x[1]) - 1.3 * h(x[1]) * k(x[2]) +
               0.4 * g(x[0]) * h(x[1]) * k(x[2]);
    }
    // Only p and the terms containing g depend on x.
    static double fx(const Point &x)
    {
        return 3 * x[0] * x[0] - 4 * x[0] + 0.5 + 0.7 * dg(x[0]) * h(x[1]) +
               0.4 * dg(x[0]) * h(x[1]) * k(x[2]);
    }
    static double fxy(const Point &x)
    {
        return 0.7 * dg(x[0]) * dh(x[1]) + 0.4 * dg(x[0]) * dh(x[1]) * k(x[2]);
    }
    static double fzz(const Point &x)
    {
        // k'' is (2 - 4u)/3, and r'' is -6z/9.
        const double u = x[2] / 3, k2 = (2 - 4 * u) / 3;
        return -6 * x[2] / 9 + (-1.3 * h(x[1]) + 0.4 * g(x[0]) * h(x[1])) * k2;
    }
};

TEST_F(CubicNDSplines, CubicPolynomialsAreReproducedInsideTheGrid)
{
    const Grid g = Tabulate({{0, 0.7, 1.5, 2}, {-1, 0, 0.5, 1}, {0, 1, 3}}, CubicFamily::f);
    // End slopes of p, q and r: the other terms are flat at the ends.
    const std::vector<double> ends = {0.5, 12 - 8 + 0.5, 7, 7, 1, -3 + 1};
    // p'(0) = 0.5, p'(2) = 12 - 8 + 0.5, q'(±1) = 6 + 1, r'(0) = 1 and r'(3) = -3 + 1. Code 2
    // makes these the given end slopes.
    const int h = Cubic(g, std::vector<int>(6, 2), ends, std::vector<int>(6, 2));
    ASSERT_GE(h, 0);
    // The points lie inside cells, away from the grid ends.
    for (const Point &x : {Point{0.1, -0.9, 0.2}, Point{1.2, 0.3, 2.5}, Point{1.9, 0.9, 1.5},
                           Point{0.7, 0, 1}, Point{1.4, -0.2, 2.9}}) {
        EXPECT_NEAR(Value(h, x), CubicFamily::f(x), 1e-12);
        EXPECT_NEAR(D1(h, 1, x), CubicFamily::fx(x), 1e-11);
        EXPECT_NEAR(D2(h, 1, 2, x), CubicFamily::fxy(x), 1e-10);
        EXPECT_NEAR(D2(h, 3, 3, x), CubicFamily::fzz(x), 1e-10);
    }
    // One axis: every cubic, with its end slopes.
    auto cubic = [](double x) { return 2 * x * x * x - x * x + 3 * x - 4; };
    const Grid line = Tabulate({{-1, -0.2, 0.5, 2, 2.5}}, [&](const Point &x) { return cubic(x[0]); });
    // The slope 6x² - 2x + 3 is 11 at -1 and 35.5 at 2.5.
    const int one = Cubic(line, {2, 2}, {6 + 2 + 3, 37.5 - 5 + 3}, {2, 2});
    for (double x = -1; x <= 2.5; x += 0.125) {
        EXPECT_NEAR(Value(one, {x}), cubic(x), 1e-12) << x;
        // The second derivative 12x - 2 must be exact as well.
        EXPECT_NEAR(D2(one, 1, 1, {x}), 12 * x - 2, 1e-10) << x;
    }
    // Constant second derivatives at both ends: every quadratic.
    const Grid quad = Tabulate({{0, 1, 1.5, 4}}, [](const Point &x) { return x[0] * x[0] - x[0]; });
    // Code 4 is what the refusal messages call constant y''; zero slopes are passed. A quadratic
    // has a constant second derivative at both ends.
    const int q = Cubic(quad, {4, 4}, {0, 0}, {2, 2});
    for (double x = 0; x <= 4; x += 0.25) EXPECT_NEAR(Value(q, {x}), x * x - x, 1e-12) << x;
}

TEST_F(CubicNDSplines, OneAxisSplinesMatchTheOneDimensionalCubicSpline)
{
    const std::vector<double> x = {0, 0.5, 1.7, 2, 3.5, 4}, y = {1, -1, 0.5, 2, 2.5, 0};
    const int n = 6;
    // Pairs of end codes with end slopes: code 1 at both ends, code 2 at both, and the two mixed
    // pairs.
    const struct {
        int lower, upper;
        double lowerSlope, upperSlope;
    } cases[] = {{1, 1, 0, 0}, {2, 2, 1.5, -3}, {2, 1, -2, 0}, {1, 2, 0, 4}};
    for (const auto &c : cases) {
        const int mode = 2;
        const int ref = splinit_(&n, x.data(), y.data(), &c.lower, &c.lowerSlope, &c.upper,
                                 &c.upperSlope, &mode, &mode);
        const int nd = Cubic(Grid{{x}, y}, {c.lower, c.upper}, {c.lowerSlope, c.upperSlope},
                             {2, 2});
        ASSERT_GE(std::min(ref, nd), 0);
        for (double t = -0.5; t <= 4.5; t += 0.0625) {
            // Values and slopes, including those outside the grid, must match the 1-D module's.
            EXPECT_NEAR(Value(nd, {t}), getspl_(&ref, &t), 1e-12) << t;
            EXPECT_NEAR(D1(nd, 1, {t}), getspd_(&ref, &t), 1e-11) << t;
        }
        // The second derivatives of a one-axis record solve the same system.
        SplineND *s = GetSplineND(nd);
        const double slopes[2] = {c.lowerSlope, c.upperSlope};
        // CubicSplineCoeffs recomputes the second derivatives at the breakpoints into d2, one
        // vector for the one axis, and they must equal M of the 1-D record.
        CubicSplineCoeffs(s, slopes);
        ASSERT_EQ(s->d2.size(), 1u);
        const CubicSpline *r = GetCubicSpline(ref);
        for (int i = 0; i < n; ++i) {
            EXPECT_NEAR(s->d2[0][i], r->M[i], 1e-12) << i;
            // Just inside each breakpoint's cell, from the right, or from the left at the last
            // point, D2 must agree with M to 1e-6.
            EXPECT_NEAR(D2(nd, 1, 1, {x[i] + (i + 1 < n ? 1e-9 : -1e-9)}), r->M[i], 1e-6) << i;
        }
    }
    // Periodic: the cyclic records give the periodic spline of the 1-D module.
    std::vector<double> yc = y;
    yc.back() = yc.front();
    const int one = 1, three = 3;
    const double zero = 0;
    // For the periodic case the 1-D creator takes code 3 at the lower end, 1 at the upper end, and
    // zero slopes.
    const int ref = splinit_(&n, x.data(), yc.data(), &three, &zero, &one, &zero, &one, &one);
    const int nd = Cubic(Grid{{x}, yc}, {3, 3}, {0, 0}, {2, 2});
    ASSERT_GE(std::min(ref, nd), 0);
    SplineND *s = GetSplineND(nd);
    const double none[2] = {0, 0};
    CubicSplineCoeffs(s, none);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(s->d2[0][i], GetCubicSpline(ref)->M[i], 1e-12) << i;
    // Values of the periodic spline match to 1e-6, and 4.1, one period of 4 after 0.1, gives the
    // same value as 0.1.
    for (double t = 0.1; t < 4; t += 0.3) EXPECT_NEAR(Value(nd, {t}), getspl_(&ref, &t), 1e-6) << t;
    EXPECT_NEAR(Value(nd, {4.1}), Value(nd, {0.1}), 1e-12);

    // Per interval, the coefficients of the powers of x - x_i themselves.
    for (int method = 2; method <= 4; ++method) {
        // Lower code 2 with slope 0.5, for methods 2 to 4.
        const int h = Cubic(Grid{{x}, y}, {2, 1}, {0.5, 0}, {2, 2}, method);
        SplineND *sp = GetSplineND(h);
        const std::vector<double> normalised = sp->coefs;
        const double given[2] = {0.5, 0};
        // Akima1DCoeffs rewrites each cell's coefficients as those of the powers of x - x_i and
        // returns the cell count, n - 1 = 5. Multiplying the coefficient of power p by w^p gives
        // the normalised coefficient back.
        EXPECT_EQ(Akima1DCoeffs(sp, given), n - 1);
        for (int i = 0; i + 1 < n; ++i) {
            const double w = x[i + 1] - x[i];
            for (int p = 0; p < 4; ++p)
                EXPECT_NEAR(sp->coefs[4 * i + p] * std::pow(w, p), normalised[4 * i + p], 1e-12)
                    << method << " " << i << " " << p;
        }
        // The given lower slope 0.5 is kept as the first slope.
        EXPECT_EQ(sp->d1[0][0], 0.5);
    }
}

TEST_F(CubicNDSplines, DerivativesAgreeWithFiniteDifferences)
{
    auto f = [](const Point &x) { return std::sin(x[0]) * std::cos(1.3 * x[1]) * std::exp(0.3 * x[2]); };
    const Grid g = Tabulate({{0, 0.4, 1, 1.3, 2, 2.8}, {-1, -0.2, 0.5, 1.5, 2}, {0, 0.5, 1.5, 2}}, f);
    // Central differences with step 1e-5 have an error of order 1e-10 plus rounding, well within
    // the tolerances.
    const double e = 1e-5;
    for (int method = 1; method <= 4; ++method) {
        // The end codes are mixed: code 4 at the upper end of axis 1, a given slope of 0.3 at the
        // lower end of axis 2, and linear extrapolation at the lower end of axis 1.
        const int h = Cubic(g, {1, 4, 2, 1, 1, 1}, {0, 0, 0.3, 0, 0, 0}, {1, 2, 2, 2, 2, 2}, method);
        ASSERT_GE(h, 0);
        for (const Point &x : {Point{0.2, -0.6, 0.25}, Point{1.6, 1.1, 1.7}, Point{2.5, 0.1, 0.9},
                               Point{1.15, 1.8, 0.1}}) {
            const std::vector<double> d1 = AllD1(h, x), d2 = AllD2(h, x);
            for (int a = 0; a < 3; ++a) {
                Point up = x, down = x;
                up[a] += e;
                down[a] -= e;
                EXPECT_NEAR(d1[a], (Value(h, up) - Value(h, down)) / (2 * e), 1e-7)
                    << method << " " << a;
                EXPECT_EQ(D1(h, a + 1, x), d1[a]);
                const std::vector<double> du = AllD1(h, up), dd = AllD1(h, down);
                for (int b = a; b < 3; ++b) {
                    const double fd = (du[b] - dd[b]) / (2 * e);
                    // Maps (a, b) with a ≤ b to the packed upper-triangle index, for example (0,0)
                    // to 0, (0,2) to 2, (1,1) to 3 and (2,2) to 5.
                    const double packed = d2[b + a * 3 - a * (a + 1) / 2];
                    EXPECT_NEAR(packed, fd, 1e-6 * (1 + std::fabs(fd))) << method << a << b;
                    // The single-derivative calls must return the same bits as the packed entry,
                    // in both orders.
                    EXPECT_EQ(D2(h, a + 1, b + 1, x), packed);
                    EXPECT_EQ(D2(h, b + 1, a + 1, x), packed);
                }
            }
        }
    }
}

TEST_F(CubicNDSplines, ExtrapolationModesContinueLinearlyOrWithTheEndCubic)
{
    const std::vector<double> x = {0, 1, 2, 4}, y = {0, 1, 0, 3};
    // Extrapolation code 1 continues linearly past the ends, and code 2 continues the end cell's
    // cubic.
    const int linear = Cubic(Grid{{x}, y}, {1, 1}, {0, 0}, {1, 1});
    const int cubic = Cubic(Grid{{x}, y}, {1, 1}, {0, 0}, {2, 2});
    ASSERT_GE(std::min(linear, cubic), 0);
    const double end = Value(linear, {4}), slope = D1(linear, 1, {4});
    const double start = Value(linear, {0}), slope0 = D1(linear, 1, {0});
    for (double t : {4.5, 6.0}) {
        EXPECT_DOUBLE_EQ(Value(linear, {t}), end + slope * (t - 4));
        EXPECT_DOUBLE_EQ(D1(linear, 1, {t}), slope);
        EXPECT_EQ(D2(linear, 1, 1, {t}), 0.0);
        // The last cell's cubic, continued.
        const double *c = &GetSplineND(cubic)->coefs[8];
        const double u = (t - 2) / 2;
        EXPECT_NEAR(Value(cubic, {t}), c[0] + u * (c[1] + u * (c[2] + u * c[3])), 1e-12);
        EXPECT_NE(D2(cubic, 1, 1, {t}), 0.0);
    }
    // Below 0 the first value continues with the slope at 0.
    EXPECT_DOUBLE_EQ(Value(linear, {-1}), start - slope0);

    // Two axes, both continued linearly: each clamped axis adds its slope
    // times its distance; a free axis's slope takes the cross terms along.
    auto f = [](const Point &p) { return 1 + p[0] + p[1] + 2 * p[0] * p[1]; };
    const int h = Cubic(Tabulate({{0, 1, 2}, {0, 1}}, f), {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1});
    ASSERT_GE(h, 0);
    // f = 1 + x + y + 2xy on [0, 2] × [0, 1]. At (3, 0.5) only x is clamped, giving f(2, 0.5) + 2
    // · 1 = 7.5, and dy uses the actual x: 1 + 2 · 3 = 7.
    const struct {
        Point x;
        double value, dx, dy, dxx, dxy, dyy;
    } cases[] = {
        {{3, 0.5}, f({3, 0.5}), 2, 1 + 2 * 3, 0, 2, 0},             // x clamped
        {{0.5, -2}, f({0.5, -2}), 1 + 2 * -2, 2, 0, 2, 0},          // y clamped
        {{3, 2}, f({2, 1}) + 3 * 1 + 5 * 1, 3, 5, 0, 2, 0},         // both: no cross term
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(Value(h, c.x), c.value, 1e-12);
        EXPECT_NEAR(D1(h, 1, c.x), c.dx, 1e-12);
        EXPECT_NEAR(D1(h, 2, c.x), c.dy, 1e-12);
        const std::vector<double> d2 = AllD2(h, c.x);
        EXPECT_NEAR(d2[0], c.dxx, 1e-12);
        EXPECT_NEAR(d2[1], c.dxy, 1e-12);
        EXPECT_NEAR(d2[2], c.dyy, 1e-12);
    }
    // With both directions clamped the mixed derivative is 0, just as the value at (3, 2) takes no
    // cross term: 8 + 3 + 5 = 16.
    EXPECT_EQ(D2(h, 1, 2, {3, 2}), 0.0);  // both directions clamped
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(CubicNDSplines, OnlySecondDerivativesLockTheCell)
{
    const Grid g{{{0, 1, 2, 3}}, {0, 1, 0, 2}};
    const int h = Cubic(g, {1, 1}, {0, 0}, {2, 2}, 1, 1);
    const int ref = Cubic(g, {1, 1}, {0, 0}, {2, 2}, 1, 0);
    ASSERT_GE(std::min(h, ref), 0);
    // Within a cell the second derivative of a cubic is linear, so the line through its values at
    // 0.5 and 0.9 gives the first cell's value at 1.5.
    const double lockedCell = D2(ref, 1, 1, {0.5}) + (D2(ref, 1, 1, {0.9}) - D2(ref, 1, 1, {0.5})) *
                                                        (1.5 - 0.5) / (0.9 - 0.5);
    // A free evaluation puts h in the first cell.
    D2(h, 1, 1, {0.5});
    Mode(2);
    // remembered[0] stays at cell 0.
    EXPECT_NEAR(D2(h, 1, 1, {1.5}), lockedCell, 1e-12);  // the first cell continued
    EXPECT_EQ(Flag(), 3);
    EXPECT_EQ(GetSplineND(h)->remembered[0], 0);
    // Value and D1 in mode 2 move h to the second cell and report no crossing.
    Mode(2);
    EXPECT_EQ(Value(h, {1.5}), Value(ref, {1.5}));  // values move on
    EXPECT_EQ(D1(h, 1, {1.5}), D1(ref, 1, {1.5}));
    EXPECT_EQ(Flag(), 2);
    EXPECT_EQ(GetSplineND(h)->remembered[0], 1);
}

}  // namespace
