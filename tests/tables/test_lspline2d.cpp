// 2-D linear splines: bilinear values and partial slopes with indicators per
// side, reversed axes, cyclic axes, locked cells, point replacement.
#include <limits>
#include <string>
#include <vector>

#include "runtime/vkr_registry.h"
#include "tables/vkr_lspline2d.h"
#include "tests/tables/spline_fixture.h"

namespace {

using splinetest::SplineTest;
using Splines2d = SplineTest;

// A NaN axis value breaks strict order at the first pair that includes it.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The sizes of x1 and x2 are passed as the counts, so z must hold their product.
struct Grid {
    std::vector<double> x1, x2, z;  // z[i + nx*j] at (x1[i], x2[j])
};

// The hand grid: Z(0,0)=0, Z(1,0)=10, Z(0,1)=20, Z(1,1)=30 on (0,1) x (0,2).
const Grid kSquare = {{0, 1}, {0, 2}, {0, 10, 20, 30}};

// Indicators come per side: l1 and r1 for x1, l2 and r2 for x2. Returns the handle, or -1 on
// refusal.
int Create(const Grid &g, int l1, int r1, int l2, int r2)
{
    const int nx = static_cast<int>(g.x1.size()), ny = static_cast<int>(g.x2.size());
    return lsplini2_(&nx, &ny, g.x1.data(), g.x2.data(), g.z.data(), &l1, &r1, &l2, &r2);
}

// Returns the value and the partial slopes along x1 and x2; the last argument is the locking
// switch, 0 by default.
double Value(int h, double u, double v, int sw = 0) { return getlspl2_(&h, &u, &v, &sw); }
double Dx(int h, double u, double v, int sw = 0) { return getlspdx_(&h, &u, &v, &sw); }
double Dy(int h, double u, double v, int sw = 0) { return getlspdy_(&h, &u, &v, &sw); }

TEST_F(Splines2d, ValuesAndSlopesByIndicators)
{
    // kSquare is the plane 10u + 10v, so inside it every slope is 10. Continuing (1) extends the
    // plane, and holding (2) clamps that coordinate and zeroes its slope. With 1, 2, 2, 2 at (-1,
    // 3), u continues to -10 and v is held at 2 for 20, summing to 10 with dy 0.
    const struct {
        int l1, r1, l2, r2;
        double u, v;
        double value, dx, dy;
    } cases[] = {
        {1, 1, 1, 1, 0.5, 1, 15, 10, 10},   {2, 2, 2, 2, 0.5, 1, 15, 10, 10},
        {1, 1, 1, 1, 2, 3, 50, 10, 10},     {1, 1, 1, 1, -1, -2, -30, 10, 10},
        {2, 2, 2, 2, 2, 3, 30, 0, 0},       {2, 2, 2, 2, 2, 1, 20, 0, 10},
        {2, 2, 2, 2, -1, -1, 0, 0, 0},      {2, 2, 2, 2, 0.5, 5, 25, 10, 0},
        {1, 2, 2, 2, -1, 3, 10, 10, 0},     {2, 1, 1, 2, 2, -2, 0, 10, 10},
        {2, 3, 2, 3, 2, 3, 30, 0, 0},       // a right 3 without a cyclic axis holds
        {1, 1, 1, 1, 1, 2, 30, 10, 10},
    };
    for (const auto &c : cases) {
        const int h = Create(kSquare, c.l1, c.r1, c.l2, c.r2);
        ASSERT_GE(h, 0);
        EXPECT_DOUBLE_EQ(Value(h, c.u, c.v), c.value) << c.l1 << c.r1 << c.l2 << c.r2 << " at " << c.u << "," << c.v;
        EXPECT_DOUBLE_EQ(Dx(h, c.u, c.v), c.dx) << c.l1 << c.r1 << c.l2 << c.r2 << " at " << c.u << "," << c.v;
        EXPECT_DOUBLE_EQ(Dy(h, c.u, c.v), c.dy) << c.l1 << c.r1 << c.l2 << c.r2 << " at " << c.u << "," << c.v;
    }
}

TEST_F(Splines2d, DecreasingAxesAreStoredAscending)
{
    // a reverses x1, b reverses x2 and c reverses both, each with z reordered to match. All must
    // store what plain stores, and each period is its axis span.
    const int plain = Create(kSquare, 1, 1, 1, 1);
    const int a = Create({{1, 0}, {0, 2}, {10, 0, 30, 20}}, 1, 1, 1, 1);
    const int b = Create({{0, 1}, {2, 0}, {20, 30, 0, 10}}, 1, 1, 1, 1);
    const int c = Create({{1, 0}, {2, 0}, {30, 20, 10, 0}}, 1, 1, 1, 1);
    const LinearSpline2d *p = GetLinearSpline2d(plain);
    for (int h : {a, b, c}) {
        const LinearSpline2d *s = GetLinearSpline2d(h);
        EXPECT_EQ(s->x1, p->x1);
        EXPECT_EQ(s->x2, p->x2);
        EXPECT_EQ(s->z, p->z);
        EXPECT_DOUBLE_EQ(s->period1, 1);
        EXPECT_DOUBLE_EQ(s->period2, 2);
    }
    // The stored order counts for point replacement: (0, 0) is the smallest corner.
    setlspl2point_(&c, 0, 0, -6);
    EXPECT_DOUBLE_EQ(Value(c, 0, 0), -6);
    EXPECT_DOUBLE_EQ(Value(c, 1, 2), 30);
}

TEST_F(Splines2d, RefusesBadGridsWithTheirReason)
{
    // Item numbers are 1-based and name the first pair that breaks the order set by the first two
    // values. For cyclic refusals the number is the 1-based position, along the other axis, of the
    // first line whose end values differ: in the x1 case the second line has 7 and 9.
    const struct {
        Grid g;
        int l1, r1, l2, r2;
        const char *message;
    } cases[] = {
        {{{0}, {0, 1}, {0, 0}}, 1, 1, 1, 1,
         "\n\nFor 2D linear splines there must be at least 2 data points in each direction.\n\n"},
        {{{0, 1}, {0, 0}, {0, 0, 0, 0}}, 1, 1, 1, 1,
         "\n\nFor 2D linear splines the y-values must be strictly monotonic (see items 1 and 2 "
         "which values are 0 and 0).\n\n"},
        {{{0, 2, 1}, {0, 1}, {0, 0, 0, 0, 0, 0}}, 1, 1, 1, 1,
         "\n\nFor 2D linear splines the x-values must be strictly monotonic (see items 2 and 3 "
         "which values are 2 and 1).\n\n"},
        {{{0, kNaN, 2}, {0, 1}, {0, 0, 0, 0, 0, 0}}, 1, 1, 1, 1,
         "\n\nFor 2D linear splines the x-values must be strictly monotonic (see items 1 and 2 "
         "which values are 0 and nan).\n\n"},
        {{{kNaN, 1, 2}, {0, 1}, {0, 0, 0, 0, 0, 0}}, 1, 1, 1, 1,
         "\n\nFor 2D linear splines the x-values must be strictly monotonic (see items 1 and 2 "
         "which values are nan and 1).\n\n"},
        {{{0, 1}, {0, 1, kNaN}, {0, 0, 0, 0, 0, 0}}, 1, 1, 1, 1,
         "\n\nFor 2D linear splines the y-values must be strictly monotonic (see items 2 and 3 "
         "which values are 1 and nan).\n\n"},
        {{{0, 1}, {3, 2, kNaN}, {0, 0, 0, 0, 0, 0}}, 1, 1, 1, 1,
         "\n\nFor 2D linear splines the y-values must be strictly monotonic (see items 2 and 3 "
         "which values are 2 and nan).\n\n"},
        {kSquare, 1, 1, 0, 1,
         "\n\nFor 2D linear splines the left-hand data out of range indicator must be 1 or 3.\n\n"},
        {kSquare, 1, 4, 1, 1,
         "\n\nFor 2D linear splines the right-hand data out of range indicator must be 1 or 3.\n\n"},
        {{{0, 1, 2}, {0, 1}, {5, 6, 5, 7, 8, 9}}, 3, 1, 1, 1,
         "\n\nFor cyclic 2D linear splines, the first and the last x1 values must be the same\n"
         "Check the 2 column of z values\n"},
        {{{0, 1, 2}, {0, 1}, {5, 6, 7, 5, 6, 8}}, 1, 1, 3, 1,
         "\n\nFor cyclic 2D linear splines, the first and the last x2 values must be the same\n"
         "Check the 3 row of z values\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Create(c.g, c.l1, c.r1, c.l2, c.r2), -1);
        EXPECT_EQ(TakeErr(), c.message);
    }
    // No refused grid is kept.
    EXPECT_EQ(LinearSpline2dCount(), 0);
}

TEST_F(Splines2d, LockedCellsAreKeptAndTheirChangeReported)
{
    // z = 10 u + v^2 sampled on (0, 1, 2) x (0, 1, 3).
    Grid g{{0, 1, 2}, {0, 1, 3}, {}};
    // Fills z with x1 running fastest, as Grid's layout asks.
    for (double v : g.x2)
        for (double u : g.x1) g.z.push_back(10 * u + v * v);
    const int sw = 1, h = Create(g, 2, 2, 2, 2);
    // In cell (0, 0) v^2 is interpolated between 0 and 1, so the value is 10u + v: 5.5 here, with
    // slopes 10 and 1.
    EXPECT_DOUBLE_EQ(Value(h, 0.5, 0.5, sw), 5.5);
    EXPECT_DOUBLE_EQ(Dx(h, 0.5, 0.5, sw), 10);
    EXPECT_DOUBLE_EQ(Dy(h, 0.5, 0.5, sw), 1);

    // Under mode 2 with sw 1 the kept cell (0, 0) is extended as 10u + v even outside it, with
    // flag 3, and flag 2 inside. Mode 1 keeps the cell with flag 1. Without locking, (1.5, 2)
    // falls in cell (1, 1), where v^2 runs from 1 to 9 across [1, 3], giving 15 + 5 = 20 and dy 4.
    const struct {
        int mode, sw;
        double u, v;
        double value, dx, dy;
        int flag;
    } cases[] = {
        {2, 1, 1.5, 0.5, 15.5, 10, 1, 3},  // next x1 cell: cell (0, 0) continued
        {2, 1, 0.5, 2, 7, 10, 1, 3},       // next x2 cell
        {2, 1, 0.5, 0.25, 5.25, 10, 1, 2},
        {1, 1, 1.5, 2, 17, 10, 1, 1},      // output: kept without a report
        {2, 0, 1.5, 2, 20, 10, 4, 2},      // no locking asked: the new cell
    };
    for (const auto &c : cases) {
        // The mode is set again before each of the three calls; Flag is read after the last one.
        Mode(c.mode);
        EXPECT_DOUBLE_EQ(Value(h, c.u, c.v, c.sw), c.value) << c.u << "," << c.v;
        Mode(c.mode);
        EXPECT_DOUBLE_EQ(Dx(h, c.u, c.v, c.sw), c.dx) << c.u << "," << c.v;
        Mode(c.mode);
        EXPECT_DOUBLE_EQ(Dy(h, c.u, c.v, c.sw), c.dy) << c.u << "," << c.v;
        EXPECT_EQ(Flag(), c.flag) << c.u << "," << c.v;
    }
    const LinearSpline2d *s = GetLinearSpline2d(h);
    // After these calls both of the value's remembered cell indices read 0.
    EXPECT_EQ(s->valueInterval[0], 0);
    EXPECT_EQ(s->valueInterval[1], 0);

    // Each slope keeps only the interval along its own axis.
    Mode(2);
    EXPECT_DOUBLE_EQ(Dx(h, 1.5, 2, sw), 10);  // x1 locked; x2 fresh
    EXPECT_DOUBLE_EQ(Dy(h, 1.5, 2, sw), 1);   // x2 locked on (0, 1)
    Mode(0);
    // A free call moves Dy to the x2 segment [1, 3], where the slope is (9 - 1) / 2 = 4.
    EXPECT_DOUBLE_EQ(Dy(h, 1.5, 2, sw), 4);
    // Both slope intervals now read 1, while the value's x2 index stays 0.
    EXPECT_EQ(s->slopeInterval[0], 1);
    EXPECT_EQ(s->slopeInterval[1], 1);
    EXPECT_EQ(s->valueInterval[1], 0);
}

TEST_F(Splines2d, CyclicAxisContinuesTheLockedSegmentAcrossThePeriod)
{
    // Along x1 the values 0, 10, 20, 0 at 0, 1, 2, 3, the same for both x2.
    const Grid g{{0, 1, 2, 3}, {0, 1}, {0, 10, 20, 0, 0, 10, 20, 0}};
    // Period 3 along x1, cyclic on the left.
    const int sw = 1, h = Create(g, 3, 1, 1, 1);
    ASSERT_GE(h, 0);
    // Free evaluations reduce u into the period. For example, 3.25 becomes 0.25, giving 2.5, and
    // -0.75 becomes 2.25, giving 20 - 20 * 0.25 = 15.
    EXPECT_DOUBLE_EQ(Value(h, 3.25, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(Value(h, -0.75, 0.5), 15);
    const struct {
        double lockAt, u, value;
    } cases[] = {
        {2.5, 3.25, -5},    // last segment, reached again past the period's end
        {0.5, -0.25, -2.5}, // first segment, left backwards
        {0.5, 1.5, 15},     // a neighbour: continued without a shift
    };
    // A locked segment is extended as a straight line without reducing u: locked on 20 - 20(u -
    // 2), u = 3.25 gives -5. Every case reports flag 3.
    for (const auto &c : cases) {
        Mode(0);
        Value(h, c.lockAt, 0.5, sw);
        Mode(2);
        EXPECT_DOUBLE_EQ(Value(h, c.u, 0.5, sw), c.value) << c.lockAt << " then " << c.u;
        EXPECT_EQ(Flag(), 3);
    }
}

TEST_F(Splines2d, PointReplacementAndSlopeTablesCheckTheirArguments)
{
    const int h = Create(kSquare, 1, 1, 1, 1);
    // Point (1, 1) is the corner at (1, 2).
    setlspl2point_(&h, 1, 1, 130);
    EXPECT_DOUBLE_EQ(Value(h, 1, 2), 130);

    // Direction 1 stores the slope along x1 for each x2 row, and direction 2 the slope along x2
    // for each x1 column. The rows give 10 and (130 - 20) / 1 = 110, the columns 20 / 2 = 10 and
    // (130 - 10) / 2 = 60.
    ComputeSlopes2d(&h, 1);
    ComputeSlopes2d(&h, 2);
    const LinearSpline2d *s = GetLinearSpline2d(h);
    EXPECT_EQ(s->slopes1, (std::vector<double>{10, 110}));
    EXPECT_EQ(s->slopes2, (std::vector<double>{10, 60}));
    setlspl2point_(&h, 0, 0, 5);  // the tables are not refreshed
    EXPECT_EQ(s->slopes1, (std::vector<double>{10, 110}));

    const struct {
        int i, j;
    } bad[] = {{2, 0}, {0, 2}, {-1, 1}, {1, -1}};
    for (const auto &b : bad) {
        EXPECT_EQ(Stop([&] { setlspl2point_(&h, b.i, b.j, 99); }), 1);
        EXPECT_EQ(TakeErr(), "\n\nCall to setlspl2point_ with invalid point (" + std::to_string(b.i) + ", " +
                                 std::to_string(b.j) + ")\nThe 2D linear spline " + std::to_string(h) +
                                 " has 2 x 2 points.\nTerminating program.\n\n");
    }
    // The refused points changed nothing. The stored z runs along x2 first, so Z(0, 2) = 20 sits
    // second and the two corners that were set hold 5 and 130.
    EXPECT_EQ(s->z, (std::vector<double>{5, 20, 10, 130}));

    // Any direction other than 1 or 2 stops the run.
    EXPECT_EQ(Stop([&] { ComputeSlopes2d(&h, 3); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nFor 2D linear splines the derivation direction must be 1 or 2.\n\n");
}

TEST_F(Splines2d, UnknownHandlesStopTheRun)
{
    // Only handle 0 exists, so 1 and -1 are unknown.
    Create(kSquare, 1, 1, 1, 1);
    const int bad = 1, negative = -1;
    double u = 0, v = 0;
    int sw = 0;
    const struct {
        const char *message;
        std::function<void()> call;
    } calls[] = {
        {"\n\nCall to getlspl2_ with invalid index 1\n", [&] { getlspl2_(&bad, &u, &v, &sw); }},
        {"\n\nCall to getlspdx_ with invalid index 1\n", [&] { getlspdx_(&bad, &u, &v, &sw); }},
        {"\n\nCall to getlsp2d_ with invalid index -1\n", [&] { getlspdy_(&negative, &u, &v, &sw); }},
        {"\n\nCall to setlspl2point_ with invalid index 1\n", [&] { setlspl2point_(&bad, 0, 0, 1); }},
        {"\n\nCall to ComputeSlopes2d with invalid index 1\n", [&] { ComputeSlopes2d(&bad, 1); }},
    };
    // Each unknown handle stops the run with a message naming the entry point, followed by the
    // common ending.
    for (const auto &c : calls) {
        EXPECT_EQ(Stop(c.call), 1);
        EXPECT_EQ(TakeErr(), std::string(c.message) + "Terminating program.\n\n");
    }
    // The end-of-run call empties the registry, and handle numbering restarts at 0.
    VkrCallAtEnd(0);
    EXPECT_EQ(LinearSpline2dCount(), 0);
    EXPECT_EQ(Create(kSquare, 1, 1, 1, 1), 0);
}

}  // namespace
