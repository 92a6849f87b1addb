// N-D constant and linear splines: creation with its refusals, one-point
// axes, decreasing axes, thinning, reordering, freeing and handle reuse;
// values, derivatives, integrals, out-of-range states and locking.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tables/vkr_splinend.h"
#include "tests/tables/ndgrid.h"
#include "tests/tables/spline_fixture.h"

namespace {

using namespace ndtest;
using splinetest::SplineTest;
using NDSplines = SplineTest;

// Quiet NaN and infinity go both into creators, which must refuse them, and into evaluators, which
// must pass NaN through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// v(0,0) = 1, v(2,0) = 3, v(0,1) = 2, v(2,1) = 8.
Grid Square() { return Grid{{{0, 2}, {0, 1}}, {1, 3, 2, 8}}; }

TEST_F(NDSplines, BilinearValuesAndDerivativesOnASmallGrid)
{
    // Corners 1, 3, 2, 8 give the bilinear form 1 + x + y + 2xy, so dx = 1 + 2y, dy = 1 + 2x and
    // the cross derivative is 2 everywhere. At (1, 0.5) the value is 1 + 1 + 0.5 + 1 = 3.5. Code 1
    // on the upper x end continues the last cell, so (3, 0.5) gives 1 + 3 + 0.5 + 3 = 7.5.
    const int h = Linear(Square(), {1, 1, 1, 1});
    ASSERT_GE(h, 0);
    // Each case gives an input, the value expected there, both first derivatives and the mixed
    // second derivative.
    const struct {
        Point x;
        double value, dx, dy, dxy;
    } cases[] = {
        {{1, 0.5}, 3.5, 2, 3, 2},      // the mean of the corners
        {{0, 0}, 1, 1, 1, 2},
        {{2, 1}, 8, 3, 5, 2},          // the upper corner: the last cell
        {{0.5, 0.25}, 2, 1.5, 2, 2},
        {{3, 0.5}, 7.5, 2, 7, 2},      // extrapolated along x
    };
    for (const auto &c : cases) {
        // The streamed point only labels a failure message.
        EXPECT_DOUBLE_EQ(Value(h, c.x), c.value) << c.x[0] << "," << c.x[1];
        EXPECT_DOUBLE_EQ(D1(h, 1, c.x), c.dx);
        EXPECT_DOUBLE_EQ(D1(h, 2, c.x), c.dy);
        // The mixed second derivative is asked for in both orders and must agree. The pure second
        // derivative of a piecewise-linear spline is exactly 0.
        EXPECT_DOUBLE_EQ(D2(h, 1, 2, c.x), c.dxy);
        EXPECT_DOUBLE_EQ(D2(h, 2, 1, c.x), c.dxy);
        EXPECT_EQ(D2(h, 1, 1, c.x), 0.0);
        // AllD1 returns one slope per input. AllD2 packs the upper triangle row by row, (1,1),
        // (1,2), (2,2), so for two inputs it holds 0, the cross term, then 0.
        EXPECT_EQ(AllD1(h, c.x), (std::vector<double>{c.dx, c.dy}));
        EXPECT_EQ(AllD2(h, c.x), (std::vector<double>{0, c.dxy, 0}));
    }
    // TakeErr returns the error text the fixture has gathered since it was last taken; an empty
    // string means no call here printed a message.
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(NDSplines, TrilinearFunctionsAreReproducedAndInputsFollowTheirAxes)
{
    // f is linear in each input separately, so trilinear interpolation reproduces it to rounding
    // in every cell, and its derivatives are known in closed form.
    auto f = [](const Point &x) { return 1 + 2 * x[0] - x[1] + 3 * x[2] + x[0] * x[1] * x[2]; };
    const Grid g = Tabulate({{0, 1, 3}, {-1, 2}, {0, 0.5, 1, 4}}, f);
    const int h = Linear(g, {1, 1, 1, 1, 1, 1});
    ASSERT_GE(h, 0);
    // The last point lies on breakpoints of all three axes, including the upper end of the second,
    // where the choice of cell must not matter.
    for (const Point &x : {Point{0.3, 0.1, 0.7}, Point{2.5, 1.9, 3.9}, Point{1, 2, 0.5}}) {
        EXPECT_NEAR(Value(h, x), f(x), 1e-12);
        // D1 counts directions from 1: direction 1 is the first input and direction 3 the third.
        EXPECT_NEAR(D1(h, 1, x), 2 + x[1] * x[2], 1e-12);
        EXPECT_NEAR(D1(h, 3, x), 3 + x[0] * x[1], 1e-12);
        const std::vector<double> d2 = AllD2(h, x);
        // For three inputs the packed order is (1,1), (1,2), (1,3), (2,2), (2,3), (3,3). The only
        // nonzero mixed terms come from x0 x1 x2 and are x2, x1 and x0.
        const double expected[] = {0, x[2], x[1], 0, x[0], 0};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(d2[k], expected[k], 1e-12) << k;
    }
}

TEST_F(NDSplines, OnePointAxesAreMovedBehindAndIgnored)
{
    // Each case gives the point counts of the axes, the expected pivot (the stored axis order) and
    // the number of axes in use. In every case the multi-point axes come first in their own order
    // and the one-point axes follow from the highest index down; for example {2, 1, 3, 1} gives
    // {0, 2, 3, 1}.
    const struct {
        std::vector<int> npts;
        std::vector<int> pivot;
        int n;
    } cases[] = {
        {{4, 1, 5}, {0, 2, 1}, 2},
        {{1, 1, 5}, {2, 1, 0}, 1},
        {{3, 1}, {0, 1}, 1},
        {{1, 3}, {1, 0}, 1},
        {{2, 1, 3, 1}, {0, 2, 3, 1}, 2},
        {{2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
    };
    for (const auto &c : cases) {
        std::vector<std::vector<double>> axes;
        for (int k : c.npts) {
            std::vector<double> a;
            // Axis d runs 10 d, 10 d + 1, ..., so every axis has values of its own; axes.size() is
            // the index of the axis being built.
            for (int i = 0; i < k; ++i) a.push_back(i + 10.0 * axes.size());
            axes.push_back(a);
        }
        // A weighted sum of the inputs fills the table; only the stored layout is checked below.
        const Grid g = Tabulate(axes, [](const Point &x) {
            double s = 0;
            for (size_t d = 0; d < x.size(); ++d) s += (d + 1) * x[d];
            return s;
        });
        // One code 1 for each end of every axis, so two codes per input.
        const int h = Linear(g, std::vector<int>(2 * c.npts.size(), 1));
        ASSERT_GE(h, 0);
        const SplineND *s = GetSplineND(h);
        EXPECT_EQ(s->pivot, c.pivot);
        EXPECT_EQ(s->n, c.n);
        // A spline with n axes in use has 2^n cell corners, so the eight-axis case with two points
        // per axis needs 256.
        EXPECT_EQ(s->corners, 1 << c.n);
    }

    // The second input of a 3-input table with one value on it changes nothing.
    auto f = [](const Point &x) { return x[0] + 10 * x[2]; };
    // The one-point second axis carries the single value 5, so the table is x0 + 10 x2 whatever x1
    // is. At (1.5, any, 0.25) that is 1.5 + 2.5 = 4.
    const int h = Linear(Tabulate({{0, 1, 2}, {5}, {0, 1}}, f), {1, 1, 1, 1, 1, 1});
    ASSERT_GE(h, 0);
    const Point x{1.5, -40, 0.25};
    EXPECT_DOUBLE_EQ(Value(h, x), 4);
    EXPECT_DOUBLE_EQ(Value(h, {1.5, 99, 0.25}), 4);
    // The ignored input gets a slope of exactly 0, and AllD2 still fills all six packed slots for
    // three inputs.
    EXPECT_EQ(D1(h, 2, x), 0.0);
    EXPECT_DOUBLE_EQ(D1(h, 3, x), 10);
    EXPECT_EQ(AllD1(h, x), (std::vector<double>{1, 0, 10}));
    EXPECT_EQ(AllD2(h, x), (std::vector<double>{0, 0, 0, 0, 0, 0}));
    // All axes of one point: the constant kind takes it, with one axis in use.
    const int c = Constant(Grid{{{1}, {2}}, {7}}, {1, 1, 1, 1});
    ASSERT_GE(c, 0);
    EXPECT_EQ(GetSplineND(c)->n, 1);
    EXPECT_EQ(Value(c, {-5, 5}), 7);
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(NDSplines, DecreasingAxesGiveTheSameSpline)
{
    // Reversed axes, with the table tabulated in the same reversed order, must yield the same
    // stored spline.
    auto f = [](const Point &x) { return x[0] * x[0] + 3 * x[1] - x[0] * x[1]; };
    const Grid up = Tabulate({{0, 1, 3}, {-2, 0, 1}}, f);
    const Grid down = Tabulate({{3, 1, 0}, {1, 0, -2}}, f);
    // The two ends of each axis get different codes, so the points outside the grid below also
    // check that each end keeps its own code after the axes are turned round.
    const std::vector<int> bc = {1, 2, 2, 1};
    const int a = Linear(up, bc), b = Linear(down, bc);
    const int ca = Cubic(up, {1, 1, 1, 1}, {0, 0, 0, 0}, {2, 2, 2, 2});
    const int cb = Cubic(down, {1, 1, 1, 1}, {0, 0, 0, 0}, {2, 2, 2, 2});
    ASSERT_GE(std::min({a, b, ca, cb}), 0);
    // The reversed axis is stored increasing, and the values are stored in the increasing layout
    // too.
    EXPECT_EQ(GetSplineND(b)->axes[0], (std::vector<double>{0, 1, 3}));
    EXPECT_EQ(GetSplineND(b)->values, GetSplineND(a)->values);
    // The points lie inside, near the upper x end, and outside the grid on both sides.
    for (const Point &x : {Point{0.5, -1}, Point{2.9, 0.5}, Point{-1, 2}, Point{4, -3}}) {
        EXPECT_DOUBLE_EQ(Value(b, x), Value(a, x));
        EXPECT_DOUBLE_EQ(Value(cb, x), Value(ca, x));
        EXPECT_DOUBLE_EQ(D1(cb, 2, x), D1(ca, 2, x));
    }
}

TEST_F(NDSplines, OneAxisTablesLoseRedundantPoints)
{
    // Linear cases drop a point on the line through its neighbours (x = 1 between (0, 0) and (2,
    // 2)) and every inner point of a flat table. Constant cases drop a point that repeats the
    // previous value, so {5, 5, 6, 6} keeps x = 0 and x = 2. The third case has no such point and
    // keeps all three.
    const struct {
        bool linear;
        std::vector<int> bc;
        std::vector<double> x, y, keptX, keptY;
    } cases[] = {
        {true, {1, 1}, {0, 1, 2, 3}, {0, 1, 2, 5}, {0, 2, 3}, {0, 2, 5}},
        {true, {1, 1}, {0, 1, 2, 3, 4}, {1, 1, 1, 1, 1}, {0, 4}, {1, 1}},
        {true, {2, 2}, {0, 1, 3}, {0, 1, 2}, {0, 1, 3}, {0, 1, 2}},
        {false, {1, 1}, {0, 1, 2, 3}, {5, 5, 6, 6}, {0, 2}, {5, 6}},
        {false, {2, 2}, {0, 1, 2, 3, 4}, {5, 5, 5, 6, 5}, {0, 1, 3, 4}, {5, 5, 6, 5}},
    };
    for (const auto &c : cases) {
        const Grid g{{c.x}, c.y};
        const int h = c.linear ? Linear(g, c.bc) : Constant(g, c.bc);
        ASSERT_GE(h, 0);
        const SplineND *s = GetSplineND(h);
        EXPECT_EQ(s->axes[0], c.keptX);
        EXPECT_EQ(s->values, c.keptY);
        // npts is updated to the thinned count.
        EXPECT_EQ(s->npts[0], static_cast<int>(c.keptX.size()));
        // Nothing dropped changes a value.
        for (double x = -1; x <= 5; x += 0.25) {
            // The loop leaves i as the index of the last original breakpoint at or below x, and 0
            // when x is below the grid.
            int i = 0;
            while (i + 1 < static_cast<int>(c.x.size()) && c.x[i + 1] <= x) ++i;
            // Values are checked only for the non-cyclic constant cases. There the original value
            // is simply the data value at the start of the cell, or the first value when x is
            // below the grid.
            if (!c.linear && c.bc[0] == 1) {
                EXPECT_EQ(Value(h, {x}), c.y[x < c.x[0] ? 0 : i]) << x;
            }
        }
    }
}

TEST_F(NDSplines, CreatorsRefuseBadDataWithTheirReason)
{
    const Grid sq = Square();
    // Cubic takes one slope per end. This wrapper passes zeros and lets each case choose the
    // extrapolation codes and the coefficient method, which defaults to 1.
    auto cubic = [](const Grid &g, std::vector<int> bc, std::vector<int> ext, int method = 1) {
        return Cubic(g, bc, std::vector<double>(bc.size(), 0.0), ext, method);
    };
    auto ones = [](int n) { return std::vector<int>(n, 1); };
    // Nine two-point axes need 2^9 = 512 values; nine is one more than the limit of eight axes.
    Grid nine{std::vector<std::vector<double>>(9, {0.0, 1.0}), std::vector<double>(512, 0.0)};
    // Eight axes with two of them one-point leave six in use, over the cubic limit of five. Adding
    // a third one-point axis leaves five, which cubic creation accepts.
    Grid eightOfWhichTwoFlat = nine;
    eightOfWhichTwoFlat.axes.resize(8);
    eightOfWhichTwoFlat.axes[1] = {0};
    eightOfWhichTwoFlat.axes[4] = {0};
    Grid eightOfWhichThreeFlat = eightOfWhichTwoFlat;
    eightOfWhichThreeFlat.axes[6] = {0};
    // Axis 1 has one point. This table is used only with code 4 and linear extrapolation on that
    // axis, a pair that is refused.
    Grid single{{{0}, {0, 1}}, {1, 2}};
    Grid flat{{{0}, {1}}, {1}};
    Grid nanAxis{{{0, kNaN}, {0, 1}}, {1, 2, 3, 4}};
    Grid infValue{{{0, 1}, {0, 1}}, {1, 2, kInf, 4}};
    // The second axis goes 0, 2, 1, so items 2 and 3 break the order; items in messages count from
    // 1.
    Grid notMonotonic{{{0, 1}, {0, 2, 1}}, {1, 2, 3, 4, 5, 6}};
    // With the first axis fastest, the rows along axis 1 are 1, 2, 1 and 3, 4, 5. The second row's
    // ends differ, so cyclic mode on axis 1 is refused.
    Grid cyclic{{{0, 1, 2}, {0, 1}}, {1, 2, 1, 3, 4, 5}};
    // Each case holds the handle a creator returned and the message it must have printed.
    const struct {
        int h;
        std::string message;
    } cases[] = {
        {Linear(nine, ones(18)), "\n\nCall to lsplinitnd with dim=9.\nMaximum dimension is 8.\n"},
        {Constant(nine, ones(18)), "\n\nCall to csplinitnd with dim=9.\nMaximum dimension is 8.\n"},
        {cubic(nine, ones(18), ones(18)),
         "\n\nCall to vkrsplinitnd with dim=9.\nMaximum dimension is 8.\n"},
        {Linear(Grid{}, {}), "\nThe dimension of splines must be strictly positive.\n"},
        {cubic(sq, ones(4), ones(4), 5),
         "\n\nCall to vkrsplinitnd with invalid coefficient method (5). This argument mustbe in "
         "range [1,4]\n"},
        {cubic(eightOfWhichTwoFlat, std::vector<int>(16, 2), std::vector<int>(16, 2)),
         "\n\nCall to vkrsplinitnd with dim=8.(simplified to 6).\nMaximum dimension is 5 for "
         "cubic interpolation.\n"},
        {Linear(flat, ones(4)),
         "\n\nLinear interpolation requires at least 2 data points in each direction.\nPlease "
         "check axis 1.\n\n"},
        {cubic(flat, ones(4), ones(4)),
         "\n\nCubic interpolation requires at least 2 data points in each direction.\nPlease "
         "check axis 1.\n\n"},
        {Constant(sq, {1, 1, 1, 3}),
         "\n\nConstant interpolation requires the boundary condition indicator be in range 1 to "
         "2.\n\nPlease check the boundary conditions of axis 2.\n\n"},
        {Linear(sq, {1, 5, 1, 1}),
         "\n\nSpline interpolation requires the boundary condition indicator be in range 1 to "
         "4.\n\nPlease check the boundary conditions of axis 1.\n\n"},
        {cubic(sq, ones(4), {1, 1, 0, 1}),
         "\n\nCubic interpolation requires the extrapolation mode indicator be in range 1 to "
         "2.\n\nPlease check 'ext_mode' on axis 2.\n\n"},
        {cubic(single, {4, 1, 1, 1}, {1, 2, 2, 2}),
         "\n\nBoundary condition 'constant y\"' is not compatible with 'linear extrapolation' "
         "mode.\n\nPlease select 'cubic extrapolation' on axis 1.\n\n"},
        {Linear(nanAxis, ones(4)),
         "\n\nNaN or Inf found in axis data.\nPlease check item 2 of axis 1.\n\n"},
        {Linear(infValue, ones(4)),
         "\n\nNaN or Inf found in table data.\nPlease check item 3 of table array.\n\n"},
        {Linear(notMonotonic, ones(4)),
         "\n\nSpline interpolation requires strictly monotonic x values.\nPlease check items 2 "
         "and 3 (resp. 2 and 1) of axis 2.\n\n"},
        {Linear(cyclic, {1, 3, 1, 1}),
         "\n\nFor cyclic mode, the first and the last u values must be identical.\nCheck the "
         "values of u in direction 1\n"},
        {Constant(cyclic, {2, 1, 1, 1}),
         "\n\nFor cyclic mode, the first and the last u values must be identical.\nCheck the "
         "values of u in direction 1\n"},
    };
    // Every refused creation returns -1.
    for (const auto &c : cases) EXPECT_EQ(c.h, -1) << c.message;
    // Messages are appended in call order, so their concatenation must match exactly.
    std::string expected;
    for (const auto &c : cases) expected += c.message;
    EXPECT_EQ(TakeErr(), expected);
    // A spline refused for its cyclic ends leaves its slot free again.
    EXPECT_EQ(Linear(sq, ones(4)), 0);
    // The cubic limit counts the axes in use.
    EXPECT_GE(cubic(eightOfWhichThreeFlat, std::vector<int>(16, 2), std::vector<int>(16, 2)), 0);
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(NDSplines, GridSizesAreCheckedBeforeAnythingIsRead)
{
    // Axis arrays far shorter than the counts claim: only the counts are read.
    const double a[2] = {0, 1};
    // One pointer per axis, enough for the three-axis case; each points at only two values.
    const double *axes[3] = {a, a, a};
    const double values[4] = {0, 0, 0, 0};
    // 60000 × 60000 = 3.6e9 and 2000^3 = 8e9 both exceed 2^31 - 1. A count of 0 or below is
    // refused by its axis number, counting from 1.
    const struct {
        std::vector<int> npts;
        const char *message;
    } cases[] = {
        {{60000, 60000}, "\n\nSpline table too large: its grid exceeds 2147483647 points.\n\n"},
        {{2000, 2000, 2000}, "\n\nSpline table too large: its grid exceeds 2147483647 points.\n\n"},
        {{2, 0}, "\n\nSpline interpolation requires at least 1 point on axis 2.\n\n"},
        {{2, -3, 2}, "\n\nSpline interpolation requires at least 1 point on axis 2.\n\n"},
    };
    for (const auto &c : cases) {
        // disc 0 asks for no locking; bc has two codes per axis.
        const int N = static_cast<int>(c.npts.size()), disc = 0;
        const std::vector<int> bc(2 * N, 1);
        // The raw C entry points return -1 and print the same message for both the linear and the
        // constant kind.
        EXPECT_EQ(lsplinitnd_(&N, c.npts.data(), axes, values, bc.data(), &disc), -1);
        EXPECT_EQ(TakeErr(), c.message);
        EXPECT_EQ(csplinitnd_(&N, c.npts.data(), axes, values, bc.data(), &disc), -1);
        EXPECT_EQ(TakeErr(), c.message);
    }
}

TEST_F(NDSplines, OutOfRangeEndsHoldOrExtrapolate)
{
    // Linear: below extrapolated (code 1), above held (code 2).
    const int h = Linear(Grid{{{0, 1, 2}}, {0, 10, 30}}, {1, 2});
    ASSERT_GE(h, 0);
    // Below 0 the first cell continues with slope 10, so -1 gives -10; from 2 on the value stays
    // at 30.
    const struct {
        // allSlope is what AllD1 returns. On the held side D1 reports 0, yet AllD1 is expected to
        // give 20, the slope of the last cell.
        double x, value, slope, allSlope;
    } cases[] = {
        {-1, -10, 10, 10},
        {0.5, 5, 10, 10},
        {2, 30, 0, 20},  // held from the last breakpoint on
        {3, 30, 0, 20},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(Value(h, {c.x}), c.value) << c.x;
        EXPECT_DOUBLE_EQ(D1(h, 1, {c.x}), c.slope) << c.x;
        EXPECT_DOUBLE_EQ(AllD1(h, {c.x})[0], c.allSlope) << c.x;
    }
    // Constant: the first value below, the lower grid point inside, the
    // last value from the last breakpoint on; derivatives are 0.
    const int c = Constant(Grid{{{0, 1, 2}}, {5, 6, 7}}, {1, 1});
    ASSERT_GE(c, 0);
    // 1.99 still takes the cell that starts at 1, and 2 already takes the last value.
    const double xs[] = {-1, 0, 0.5, 1, 1.99, 2, 5}, vs[] = {5, 5, 5, 6, 6, 7, 7};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(Value(c, {xs[k]}), vs[k]) << xs[k];
    // Every derivative of a constant spline is 0.
    EXPECT_EQ(D1(c, 1, {0.5}), 0.0);
    EXPECT_EQ(AllD1(c, {0.5}), std::vector<double>{0.0});
    EXPECT_EQ(D2(c, 1, 1, {0.5}), 0.0);
    // Cyclic axes fold the input into the period.
    const int l = Linear(Grid{{{0, 1, 3}}, {0, 2, 0}}, {3, 1});
    // Constant code 2 at the upper end is stored as the cyclic code 3 on both ends.
    const int k = Constant(Grid{{{0, 1, 3}}, {4, 5, 4}}, {1, 2});
    ASSERT_GE(std::min(l, k), 0);
    EXPECT_EQ(GetSplineND(k)->bc, (std::vector<int>{3, 3}));
    for (double x : {-2.5, 0.5, 2.0, 3.5, 7.25}) {
        // e is x folded into [0, 3): -2.5 becomes 0.5, and 7.25 becomes 1.25. At 1.25 the second
        // cell falls from 2 to 0, giving 3 - 1.25 = 1.75.
        const double e = x - 3 * std::floor(x / 3);
        EXPECT_NEAR(Value(l, {x}), e < 1 ? 2 * e : (3 - e), 1e-12) << x;
        EXPECT_EQ(Value(k, {x}), e < 1 ? 4 : 5) << x;
    }
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(NDSplines, IntegralsOfOneAxisSplines)
{
    // splevali_ gives the integral from 0 to the point, which is negative when the point is below
    // 0. For the constant {1, 3}, {2, 4} at 4, the integral is 2 on [0, 1] (held), 2 · 2 on [1, 3]
    // and 4 on [3, 4], a total of 10.
    const struct {
        bool linear;
        std::vector<double> x, y;
        std::vector<int> bc;
        double at, integral;
    } cases[] = {
        {false, {1, 3}, {2, 4}, {1, 1}, 2, 4},      // 2 held below 1, then 2 from 1 to 2
        {false, {1, 3}, {2, 4}, {1, 1}, 4, 2 + 4 + 4},
        {false, {1, 3}, {2, 4}, {1, 1}, -1, -2},
        {false, {-2, 1}, {3, 5}, {1, 1}, 0.5, 1.5},
        {true, {1, 3}, {2, 4}, {1, 1}, 2, 4},       // x + 1 everywhere
        {true, {1, 3}, {2, 4}, {1, 1}, 5, 17.5},
        {true, {1, 3}, {2, 4}, {1, 1}, -1, -0.5},
        {true, {1, 3}, {2, 4}, {2, 2}, -1, -2},     // 2 below, 4 above
        {true, {1, 3}, {2, 4}, {2, 2}, 5, 16},
        {true, {-3, -1}, {0, 2}, {1, 1}, -2, -4},   // x + 3, from 0 back to -2
        {true, {-3, -1}, {0, 2}, {2, 2}, 1, 2},     // 2 held above -1
        {true, {0, 1, 2}, {0, 1, 0}, {3, 3}, 5, 2.5},  // two periods and a half
        {true, {0, 1, 2}, {0, 1, 0}, {3, 3}, -1.5, -1 + 0.125},
    };
    // For the cyclic triangle, whose area is 1 per period of 2, the span [-1.5, 0] folds onto
    // [0.5, 2], of area 1 - 0.125. The integral runs backward, so it is -0.875.
    for (const auto &c : cases) {
        const Grid g{{c.x}, c.y};
        const int h = c.linear ? Linear(g, c.bc) : Constant(g, c.bc);
        ASSERT_GE(h, 0);
        double r = 0;
        // Status 1 means the integral was written to r.
        EXPECT_EQ(splevali_(&h, &c.at, &r), 1);
        EXPECT_NEAR(r, c.integral, 1e-12) << c.linear << " at " << c.at;
        // Freeing after each case lets the next creation start from empty slots.
        FreeAllNDSplines();
    }
    // splevali_ serves only one-axis constant and linear splines. A two-axis table and a cubic are
    // refused with status 0, each with its own message.
    const int two = Linear(Square(), {1, 1, 1, 1});
    const int cubic = Cubic(Grid{{{0, 1}}, {0, 1}}, {1, 1}, {0, 0}, {1, 1});
    double r = 0;
    const double x[2] = {0, 0};
    EXPECT_EQ(splevali_(&two, x, &r), 0);
    EXPECT_EQ(splevali_(&cubic, x, &r), 0);
    EXPECT_EQ(TakeErr(), "\n\nCall to splevali with spline of dimension greater than 1.\n"
                         "\n\nCall to splevali for cubic spline.\n");
}

TEST_F(NDSplines, LockedEvaluationsKeepTheCellAndReportTheCrossing)
{
    const Grid g{{{0, 1, 2}}, {0, 10, 30}};
    // The last argument asks for locking (1) or for none (0).
    const int h = Linear(g, {1, 1}, 1);
    const int free = Linear(g, {1, 1}, 0);
    ASSERT_GE(std::min(h, free), 0);
    // This first free evaluation places h in the cell [0, 1].
    EXPECT_DOUBLE_EQ(Value(h, {0.5}), 5);
    // Each case sets the mode, evaluates, and reads the flag. The flag reads back the mode, except
    // that it becomes 3 when a mode-2 evaluation needed another cell.
    const struct {
        int mode;
        int handle;
        double x, value;
        int flag;
    } cases[] = {
        {2, h, 1.5, 15, 3},    // the first cell continued, to be located
        {2, h, 0.7, 7, 2},
        {1, h, 1.5, 15, 1},    // output: kept, not reported
        {2, free, 1.5, 20, 2}, // no locking asked
        {0, h, 1.5, 20, 0},    // a free evaluation moves it
        {2, h, 0.5, 0, 3},
    };
    // In mode 2, 1.5 keeps the first cell, giving 10 · 1.5 = 15. Mode 1 keeps the cell too but
    // leaves the flag at 1. The unlocked spline moves to the second cell, 10 + 20 · 0.5 = 20. A
    // mode-0 call moves h to that cell, so the last locked call at 0.5 continues it backward to 10
    // - 20 · 0.5 = 0.
    for (const auto &c : cases) {
        Mode(c.mode);
        EXPECT_DOUBLE_EQ(Value(c.handle, {c.x}), c.value) << c.x;
        EXPECT_EQ(Flag(), c.flag) << c.x;
    }
    // A time-marked axis announces the breakpoint as a time event instead.
    const int axis = 0, mark = 1;
    EXPECT_EQ(splxtime_(&h, &axis, &mark), 1);
    Mode(0);
    Value(h, {0.5});
    // The step runs from time 0.5 to 1.5 while the input goes from 0.5 to 1.5. Crossing the
    // breakpoint sets the flag to 6 instead of 3, and GetTimeDiscon is expected to give 1.
    SetTimeAtLastStep(0.5);
    SetTimeAtThisStep(1.5);
    Mode(2);
    EXPECT_DOUBLE_EQ(Value(h, {1.5}), 15);
    EXPECT_EQ(Flag(), 6);
    EXPECT_DOUBLE_EQ(GetTimeDiscon(), 1);
    // A cyclic axis cannot be marked as time.
    const int cyc = Linear(Grid{{{0, 1, 2}}, {0, 1, 0}}, {3, 3}, 1);
    // The call still returns 1, but no mark is set on the cyclic axis.
    EXPECT_EQ(splxtime_(&cyc, &axis, &mark), 1);
    EXPECT_EQ(GetSplineND(cyc)->timeMarks[0], 0);
    // Its period counter freezes outside free evaluations: the value goes on
    // past the end of the period instead of jumping back.
    Mode(0);
    EXPECT_DOUBLE_EQ(Value(cyc, {1.5}), 0.5);
    Mode(2);
    EXPECT_DOUBLE_EQ(Value(cyc, {2.5}), -0.5);
    EXPECT_EQ(Flag(), 3);
    // Its first evaluation starts the counter even when it is locked.
    const int late = Linear(Grid{{{0, 1, 2}}, {0, 1, 0}}, {3, 3}, 1);
    Mode(2);
    EXPECT_DOUBLE_EQ(Value(late, {4.5}), 0.5);
    EXPECT_EQ(GetSplineND(late)->remembered[1], 2);
}

TEST_F(NDSplines, ANaNInputGivesNaNInEveryOutsideMode)
{
    // Periodic along its second axis, so that one cyclic case fits too.
    auto f = [](const Point &p) { return 1 + p[0] + p[1] * (2 - p[1]); };
    // Along the second axis f is 1 + p0, 2 + p0, 1 + p0 at 0, 1 and 2, so the ends match and
    // cyclic codes are accepted.
    const Grid g = Tabulate({{0, 1}, {0, 1, 2}}, f);
    const struct {
        const char *what;
        int handle;
        bool derivatives;  // a constant spline's are 0 by construction
    } splines[] = {
        {"linear, extrapolated", Linear(g, {1, 1, 1, 1}, 1), true},
        {"linear, held", Linear(g, {2, 2, 2, 2}, 1), true},
        {"linear, cyclic", Linear(g, {2, 2, 3, 3}, 1), true},
        {"constant", Constant(g, {1, 1, 1, 1}, 1), false},
        {"cubic, linear ends", Cubic(g, {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, 1, 1), true},
        {"cubic, cubic ends", Cubic(g, {1, 1, 1, 1}, {0, 0, 0, 0}, {2, 2, 2, 2}, 1, 1), true},
    };
    // The first input, the second, or both are NaN.
    const Point nans[] = {{kNaN, 0.5}, {0.5, kNaN}, {kNaN, kNaN}};
    // Fresh, after a point inside, after a point past both ends; free and
    // locked.
    const Point before[] = {{}, {0.5, 0.5}, {5, 5}, {-5, -5}};
    for (const auto &s : splines) {
        ASSERT_GE(s.handle, 0) << s.what;
        for (const Point &b : before) {
            for (int mode : {0, 2}) {
                // Each round first puts the spline in a known cell with a free evaluation and
                // records the remembered cell, then evaluates NaN in the mode under test.
                for (const Point &x : nans) {
                    Mode(0);
                    if (!b.empty()) Value(s.handle, b);
                    const std::vector<int> cell = GetSplineND(s.handle)->remembered;
                    Mode(mode);
                    const std::string at = std::string(s.what) + " at (" + std::to_string(x[0]) + ", " +
                                           std::to_string(x[1]) + ") after " +
                                           (b.empty() ? "nothing" : std::to_string(b[0])) + ", mode " +
                                           std::to_string(mode);
                    EXPECT_TRUE(std::isnan(Value(s.handle, x))) << at;
                    if (s.derivatives) {
                        EXPECT_TRUE(std::isnan(D1(s.handle, 1, x))) << at;
                        EXPECT_TRUE(std::isnan(D1(s.handle, 2, x))) << at;
                        for (double d : AllD1(s.handle, x)) EXPECT_TRUE(std::isnan(d)) << at;
                        for (double d : AllD2(s.handle, x)) EXPECT_TRUE(std::isnan(d)) << at;
                    }
                    // Nothing to report, and the cell stays where it was.
                    EXPECT_EQ(Flag(), mode) << at;
                    EXPECT_EQ(GetSplineND(s.handle)->remembered, cell) << at;
                }
            }
        }
        Mode(0);
        // Back in free mode the spline still evaluates normally. At (0.5, 1), a breakpoint of the
        // second axis, the linear and cubic kinds reproduce f = 2.5, while the constant kind takes
        // the lower grid point, f(0, 1) = 2.
        EXPECT_NEAR(Value(s.handle, {0.5, 1}), s.derivatives ? f({0.5, 1}) : f({0, 1}), 1e-12) << s.what;
    }
    // The integral of a one-axis spline too.
    const int line = Linear(Grid{{{0, 1, 2}}, {0, 10, 30}}, {2, 2});
    double r = 0;
    const double nan = kNaN;
    // The integral to a NaN end is NaN both after an inside evaluation and after one past the held
    // upper end, and the status stays 1.
    for (double b : {0.5, 5.0}) {
        Value(line, {b});
        EXPECT_EQ(splevali_(&line, &nan, &r), 1);
        EXPECT_TRUE(std::isnan(r)) << "integral after " << b;
    }
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(NDSplines, LeavingTheRangeIsReportedOnce)
{
    const int h = Linear(Square(), {1, 1, 1, 1});
    ASSERT_GE(h, 0);
    // left is what splextrapol_ returns: 1 only when the point newly leaves the range on some
    // axis. Each entry of states is -1 below, 0 inside or 1 above its axis.
    const struct {
        int mode;
        Point x;
        int left;
        std::vector<int> states;
        int flag;
    } cases[] = {
        {0, {1, 0.5}, 0, {0, 0}, 0},
        {0, {3, 0.5}, 1, {1, 0}, 0},
        {0, {3, 0.5}, 0, {1, 0}, 0},   // still outside
        {0, {3, -1}, 1, {1, -1}, 0},
        {2, {1, 0.5}, 0, {1, -1}, 3},  // locked: kept, a would-be change
        {0, {1, 0.5}, 0, {0, 0}, 0},
        {2, {-1, 0.5}, 0, {0, 0}, 3},
    };
    // (3, 0.5) leaves on x and returns 1; the same point again returns 0; (3, -1) newly leaves y
    // below and returns 1. A locked return inside keeps {1, -1} and raises the flag to 3. A free
    // return resets the states to {0, 0}, and coming back is not reported. Locked at (-1, 0.5),
    // the states stay {0, 0}.
    for (const auto &c : cases) {
        Mode(c.mode);
        EXPECT_EQ(splextrapol_(&h, c.x.data()), c.left);
        EXPECT_EQ(GetSplineND(h)->outOfRange, c.states);
        EXPECT_EQ(Flag(), c.flag);
    }
}

TEST_F(NDSplines, AddressListFormsAgreeWithTheArrayForms)
{
    auto f = [](const Point &x) { return x[0] * x[1] + std::sin(x[2]); };
    const int h = Linear(Tabulate({{0, 1, 2}, {0, 1}, {0, 0.5, 1}}, f), {1, 1, 1, 1, 1, 1});
    ASSERT_GE(h, 0);
    double a = 0.3, b = 0.6, c = 0.9;
    const Point x{a, b, c};
    // The address-list forms take one pointer per input and per output instead of arrays, and must
    // give bit-identical results.
    double v, d, dd, all[3], all2[6];
    // dirs gives the two directions of the mixed second derivative, counting from 1.
    const int dir = 3, dirs[2] = {1, 2};
    EXPECT_EQ(splevalv_(&h, &a, &b, &c, &v), 1);
    EXPECT_EQ(v, Value(h, x));
    EXPECT_EQ(splevalvd_(&h, &dir, &a, &b, &c, &d), 1);
    EXPECT_EQ(d, D1(h, 3, x));
    EXPECT_EQ(splevalvd2_(&h, dirs, &a, &b, &c, &dd), 1);
    EXPECT_EQ(dd, D2(h, 1, 2, x));
    EXPECT_EQ(splevalvalld_(&h, &a, &b, &c, &all[0], &all[1], &all[2]), 1);
    EXPECT_EQ(std::vector<double>(all, all + 3), AllD1(h, x));
    EXPECT_EQ(splevalvalld2_(&h, &a, &b, &c, &all2[0], &all2[1], &all2[2], &all2[3], &all2[4],
                             &all2[5]),
              1);
    EXPECT_EQ(std::vector<double>(all2, all2 + 6), AllD2(h, x));
}

TEST_F(NDSplines, BadHandlesAndDirectionsAreRefusedWithTheirLine)
{
    const int h = Linear(Square(), {1, 1, 1, 1});
    // 7 names no spline, and -1 is below every handle.
    const int bad = 7, negative = -1;
    const double x[2] = {0.5, 0.5};
    // The outputs are preset to 42 so the test can see that no refused call wrote them.
    double r = 42, rs[3] = {42, 42, 42};
    // For two inputs the valid directions are 1 and 2, so 0 and 3 fall outside.
    const int zero = 0, three = 3, d01[2] = {0, 1}, d13[2] = {1, 3};
    // The address-list forms get only the handle, which must be enough for them to refuse it. The
    // first direction is named before the second: d01 reports 0, and d13 reports its second
    // direction, 3.
    const struct {
        int status;
        const char *message;
    } cases[] = {
        {spleval_(&bad, x, &r), "\n\nCall to spleval with invalid index 7\n"},
        {splevalv_(&negative), "\n\nCall to splevalv with invalid index -1\n"},
        {splevald_(&bad, &zero, x, &r), "\n\nCall to splevald with invalid index 7\n"},
        {splevalvd_(&bad, &zero), "\n\nCall to splevalvd with invalid index 7\n"},
        {splevald2_(&bad, d01, x, &r), "\n\nCall to splevald2 with invalid index 7\n"},
        {splevalvd2_(&bad, d01), "\n\nCall to splevalvd2 with invalid index 7\n"},
        {splevalalld_(&bad, x, rs), "\n\nCall to splevalalld with invalid index 7\n"},
        {splevalvalld_(&bad), "\n\nCall to splevalvalld with invalid index 7\n"},
        {splevalalld2_(&bad, x, rs), "\n\nCall to splevalalld2 with invalid index 7\n"},
        {splevalvalld2_(&bad), "\n\nCall to splevalvalld2 with invalid index 7\n"},
        {splevali_(&bad, x, &r), "\n\nCall to splevali with invalid index 7\n"},
        {splextrapol_(&bad, x), "\n\nCall to splextrapol with invalid index 7\n"},
        {splevald_(&h, &zero, x, &r), "\n\nCall to splevald with invalid direction 0\n"},
        {splevald_(&h, &three, x, &r), "\n\nCall to splevald with invalid direction 3\n"},
        {splevalvd_(&h, &three, &x[0], &x[1], &r), "\n\nCall to splevalvd with invalid direction 3\n"},
        {splevald2_(&h, d01, x, &r), "\n\nCall to splevald2 with invalid first direction : 0\n"},
        {splevald2_(&h, d13, x, &r), "\n\nCall to splevald2 with invalid second direction : 3\n"},
        {splevalvd2_(&h, d13, &x[0], &x[1], &r),
         "\n\nCall to splevalvd2 with invalid second direction : 3\n"},
    };
    std::string expected;
    for (const auto &c : cases) {
        // Each refused call returns 0.
        EXPECT_EQ(c.status, 0) << c.message;
        expected += c.message;
    }
    EXPECT_EQ(TakeErr(), expected);
    EXPECT_EQ(r, 42);
    EXPECT_EQ(rs[0], 42);
}

TEST_F(NDSplines, FreeingReorderingSettingPointsAndTimeMarks)
{
    // The first two creations take handles 0 and 1.
    const int a = Linear(Square(), {1, 1, 1, 1});
    const int b = Linear(Square(), {1, 1, 1, 1});
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    // Freeing an already freed handle still returns 1 and prints nothing.
    EXPECT_EQ(splfree_(&a), 1);
    EXPECT_EQ(splfree_(&a), 1);  // nothing more
    double r;
    const double x[2] = {1, 0.5};
    // Evaluators then refuse the freed handle like one never created.
    EXPECT_EQ(spleval_(&a, x, &r), 0);
    EXPECT_EQ(TakeErr(), "\n\nCall to spleval with invalid index 0\n");
    // The lowest free slot is reused.
    EXPECT_EQ(Linear(Square(), {1, 1, 1, 1}), 0);  // the freed slot again

    // Reordering swaps the axes; the inputs keep feeding their axes.
    const int swap[2] = {1, 0};
    EXPECT_EQ(splreorder_(&b, swap), 1);
    const SplineND *s = GetSplineND(b);
    EXPECT_EQ(s->axes[0], (std::vector<double>{0, 1}));
    // The stored values move with the axes: with x first the table was 1, 3, 2, 8, and with y
    // first it is 1, 2, 3, 8. pivot records the swap, so Value still reads input 1 as x; (2, 0.25)
    // gives 1 + 2 + 0.25 + 1 = 4.25.
    EXPECT_EQ(s->values, (std::vector<double>{1, 2, 3, 8}));
    EXPECT_EQ(s->pivot, (std::vector<int>{1, 0}));
    EXPECT_DOUBLE_EQ(Value(b, {1, 0.5}), 3.5);
    EXPECT_DOUBLE_EQ(Value(b, {2, 0.25}), 4.25);

    // Points of a constant or linear grid can be replaced.
    const int point[2] = {1, 1}, outside[2] = {0, 2};
    const double eight = 16;
    EXPECT_EQ(splsetpt_(&a, point, &eight), 1);
    EXPECT_DOUBLE_EQ(Value(a, {2, 1}), 16);

    const int cubic = Cubic(Square(), {1, 1, 1, 1}, {0, 0, 0, 0}, {1, 1, 1, 1});
    // splxtime_ counts axes from 0, so 2 is past the last axis of a two-axis spline.
    const int axis = 1, badAxis = 2, mark = 1, bad = 9, wrong[2] = {0, 0};
    // Reordering and point setting refuse cubic splines, and a permutation with a repeated axis is
    // refused.
    const struct {
        int status;
        const char *message;
    } cases[] = {
        {splfree_(&bad), "\n\nCall to splfree with invalid index 9\n"},
        {splreorder_(&bad, swap), "\n\nCall to splreorder with invalid index 9\n"},
        {splreorder_(&cubic, swap), "\n\nCall to splreorder for cubic spline.\n"},
        {splreorder_(&b, wrong),
         "\n\nCall to splreorder with an invalid permutation of the 2 axes in use.\n"},
        {splsetpt_(&bad, point, &eight), "\n\nCall to splsetpt with invalid index 9\n"},
        {splsetpt_(&cubic, point, &eight), "\n\nCall to splsetpt for cubic spline.\n"},
        {splsetpt_(&a, outside, &eight),
         "\n\nCall to splsetpt with index 2 on axis 2 outside the grid (0 to 1).\n"},
        {splxtime_(&bad, &axis, &mark), "\n\nCall to splxtime with invalid index 9\n"},
        {splxtime_(&a, &badAxis, &mark), "\n\nCall to splxtime with invalid axis index 2\n"},
    };
    std::string expected;
    for (const auto &c : cases) {
        EXPECT_EQ(c.status, 0) << c.message;
        expected += c.message;
    }
    EXPECT_EQ(TakeErr(), expected);
    // Marking axis 1 sets only its entry of timeMarks.
    EXPECT_EQ(splxtime_(&a, &axis, &mark), 1);
    EXPECT_EQ(GetSplineND(a)->timeMarks, (std::vector<int>{0, 1}));
    // Handle 2 is the cubic spline. Once it is freed, splreorder_ names it as freed rather than as
    // an invalid index.
    const int c = 2;
    EXPECT_EQ(splfree_(&c), 1);
    EXPECT_EQ(splreorder_(&c, swap), 0);
    EXPECT_EQ(TakeErr(), "\n\nThe spline 2 seems to be freed.\n");

    // Ranks run with the first axis fastest.
    const int npts[3] = {3, 4, 5}, index[3] = {2, 1, 3};
    // Index (2, 1, 3) on counts (3, 4, 5) has rank 2 + 3 · (1 + 4 · 3) = 41.
    EXPECT_EQ(getndrank_(index, npts, 3), 2 + 3 * (1 + 4 * 3));
}

}  // namespace
