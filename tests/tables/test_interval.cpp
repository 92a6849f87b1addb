// Interval search, periodic folding, monotonicity test and locked linear
// interpolation over plain arrays.
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tests/tables/spline_fixture.h"

namespace {

using splinetest::SplineTest;
using Interval = SplineTest;

// NaN and the infinities test the searches and the folding on arguments and breakpoints that
// compare false with everything.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A breakpoint belongs to the interval that starts at it: 1 gives 1, 2 gives the last index 2, and
// anything below 0 gives −1. With one point the only intervals are −1 and 0. getint_ must agree
// with the binary search in every case.
TEST_F(Interval, BinarySearchPutsEachBreakpointInTheIntervalAboveIt)
{
    const double xs[] = {0, 1, 2};
    const int n = 3, one = 1;
    const struct {
        double x;
        int n;
        int expected;
    } cases[] = {
        {-0.1, n, -1}, {0, n, 0}, {0.5, n, 0}, {1, n, 1}, {1.999, n, 1}, {2, n, 2}, {7, n, 2},
        {-1, one, -1}, {0, one, 0}, {3, one, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(getintbin_(&c.x, xs, &c.n), c.expected) << c.x << " over " << c.n;
        EXPECT_EQ(getint_(&c.x, xs, &c.n), c.expected) << c.x;
    }
}

// checkint_ starts from the caller's interval and returns 1 when the final interval differs from
// the starting value, 0 when it is the same, as with 4 at x = 4. A start above n − 1 is first
// clamped to 4 and then walks down. Starts of −2 and below end at −1 when x lies below the table.
TEST_F(Interval, IncrementalSearchClampsAndWalksBothWays)
{
    const double xs[] = {0, 1, 2, 3, 4};
    const int n = 5;
    const struct {
        int from;
        double x;
        int to;
        int moved;
    } cases[] = {
        {1, 1.5, 1, 0},   // still inside
        {-7, -3, -1, 1},  // clamped from below, then holds
        {9, 0.5, 0, 1},   // clamped from above, then walks down
        {-2, -1, -1, 1},  // never evaluated counts as below
        {-1, -0.5, -1, 0}, {4, 4, 4, 0}, {3, 4, 4, 1}, {4, 3.99, 3, 1},
        {3, 0.2, 0, 1},   {3, -5, -1, 1}, {0, 2.5, 2, 1}, {-1, 9, 4, 1}, {-1, 0, 0, 1},
    };
    for (const auto &c : cases) {
        int interval = c.from;
        EXPECT_EQ(checkint_(&c.x, xs, &n, &interval), c.moved) << c.from << " to " << c.x;
        EXPECT_EQ(interval, c.to) << c.from << " to " << c.x;
    }
}

TEST_F(Interval, IncrementalSearchEndsWhereBinarySearchDoes)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> step(0.01, 1.0), arg(-2.0, 40.0);
    std::vector<double> xs{0.0};
    for (int i = 1; i < 37; ++i) xs.push_back(xs.back() + step(rng));
    const int n = static_cast<int>(xs.size());
    // Starting intervals from −3 to n cover clamping on both sides. Every tenth argument is
    // exactly a breakpoint, so the rule that a breakpoint opens its interval is checked too.
    for (int trial = 0; trial < 2000; ++trial) {
        const double x = trial % 10 == 0 ? xs[trial % n] : arg(rng);
        int interval = static_cast<int>(rng() % (n + 4)) - 3;
        checkint_(&x, xs.data(), &n, &interval);
        ASSERT_EQ(interval, getintbin_(&x, xs.data(), &n)) << x;
    }
}

// Whatever NaN or infinity sits in the argument or the table, every result must be a valid index
// in −1..n−1, from every starting interval.
TEST_F(Interval, SearchesNeverLeaveTheTableWhateverTheArgument)
{
    // A NaN argument or breakpoint fails every comparison of a walk.
    const std::vector<double> tables[] = {
        {0, 1}, {0, 1, 2, 3}, {0, kNaN, 2}, {kNaN, 1, 2}, {0, 1, kNaN}, {kNaN, kNaN}, {5},
    };
    for (const auto &xs : tables) {
        const int n = static_cast<int>(xs.size());
        for (double x : {kNaN, kInf, -kInf, -5.0, 0.5, 1.5, 5.0}) {
            const int found = getintbin_(&x, xs.data(), &n);
            EXPECT_TRUE(found >= -1 && found <= n - 1) << x << " over " << n << " gave " << found;
            for (int from = -1; from <= n - 1; ++from) {
                int interval = from;
                checkint_(&x, xs.data(), &n, &interval);
                EXPECT_TRUE(interval >= -1 && interval <= n - 1)
                    << x << " from " << from << " over " << n << " gave " << interval;
            }
        }
    }
    // From the last interval a NaN argument stays there.
    const double xs[] = {0, 1};
    const int n = 2;
    // From the last interval a NaN argument passes no comparison that would move it, so the
    // interval stays 1.
    int interval = 1;
    checkint_(&kNaN, xs, &n, &interval);
    EXPECT_EQ(interval, 1);
}

// The period is xs[n−1] − xs[0] = 10 and results lie in [0, 10): 10 and −10 fold to 0, −0.5 to
// 9.5, and 25 and −25 to 5.
TEST_F(Interval, FoldingMapsIntoTheHalfOpenPeriod)
{
    const double xs[] = {0, 4, 10};
    const int n = 3;
    const struct {
        double x;
        double folded;
    } cases[] = {
        {10, 0}, {25, 5}, {-0.5, 9.5}, {0, 0}, {9.75, 9.75}, {-10, 0}, {-25, 5}, {1e6 + 3, 3},
    };
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(cyclicx_(&c.x, xs, &n), c.folded) << c.x;

    // Abscissae whose period count overflows an int still fold; those
    // without a place in the period give NaN rather than a hang.
    for (double x : {1e300, -1e300, 3.5e12, -7.25e15}) {
        // Period counts far beyond the range of int, up to 1e300/10, must still fold into [0, 10).
        double e = cyclicx_(&x, xs, &n);
        EXPECT_TRUE(e >= 0 && e < 10) << x << " gave " << e;
    }
    // Infinite or NaN arguments, and the zero-length period of {2, 2}, have no place in a period
    // and give NaN.
    for (double x : {kNaN, kInf, -kInf}) EXPECT_TRUE(std::isnan(cyclicx_(&x, xs, &n))) << x;
    const double flat[] = {2, 2};
    const int two = 2;
    const double x = 5;
    EXPECT_TRUE(std::isnan(cyclicx_(&x, flat, &two)));
}

// cyclicx2_ keeps a period count in the caller's counter. In locked mode 2 the counter stays and
// the result is x − counter·10, so 10.2 − 0·10 = 10.2. The flag is 3 when x has entered another
// period and 2 when it has not.
TEST_F(Interval, PeriodCounterMovesOnlyInFreeEvaluations)
{
    const double xs[] = {0, 10};
    const int n = 2;
    int counter = 0;
    double x = 10.2;

    Mode(2);
    EXPECT_DOUBLE_EQ(cyclicx2_(&x, xs, &n, &counter), 10.2);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(Flag(), 3);

    Mode(0);
    // Free evaluations fold and update the counter: 10.2 lies in period 1, and −0.5 lies in period
    // −1, giving 9.5.
    EXPECT_DOUBLE_EQ(cyclicx2_(&x, xs, &n, &counter), 10.2 - 10);
    EXPECT_EQ(counter, 1);

    x = -0.5;
    EXPECT_DOUBLE_EQ(cyclicx2_(&x, xs, &n, &counter), 9.5);
    EXPECT_EQ(counter, -1);

    Mode(2);
    x = -0.4;
    // −0.4 − (−1)·10 = 9.6, still in period −1, so nothing is reported.
    EXPECT_DOUBLE_EQ(cyclicx2_(&x, xs, &n, &counter), 9.6);
    EXPECT_EQ(Flag(), 2);  // same period: nothing to report

    // More periods than the counter can hold.
    x = 1e300;
    // 1e300 − (−1)·10 is expected as 1e300 + 10, and the period has changed, so the flag is 3.
    EXPECT_DOUBLE_EQ(cyclicx2_(&x, xs, &n, &counter), 1e300 + 10);
    EXPECT_EQ(counter, -1);
    EXPECT_EQ(Flag(), 3);
    Mode(0);
    // Free folding still maps 1e300 into [0, 10), but the counter is left at −1.
    double e = cyclicx2_(&x, xs, &n, &counter);
    EXPECT_TRUE(e >= 0 && e < 10) << e;
    EXPECT_EQ(counter, -1);
    x = kNaN;
    EXPECT_TRUE(std::isnan(cyclicx2_(&x, xs, &n, &counter)));
}

// CheckMonotonicity returns 1 only for a strictly monotonic sequence, a single value included.
// Otherwise where is the index of the first pair that breaks the order set by the start, e.g. 1
// for 1,2,2,3 and 2 for 1,2,3,2.
TEST_F(Interval, MonotonicityReportsTheFirstPairThatIsNotStrict)
{
    const struct {
        std::vector<double> v;
        int ok;
        int increasing;
        int where;
    } cases[] = {
        {{1, 2, 2, 3}, 0, 1, 1}, {{3, 2, 1}, 1, 0, 0}, {{1, 2, 3, 2}, 0, 1, 2},
        {{5}, 1, 0, 0},          {{1, 2, 3}, 1, 1, 0}, {{3, 3}, 0, 1, 0},
        {{4, 3, 5}, 0, 1, 1},
        // NaN is in no order with its neighbours.
        {{0, kNaN, 2}, 0, 1, 0}, {{kNaN, 1, 2}, 0, 1, 0}, {{0, 1, kNaN}, 0, 1, 1},
        {{3, 2, kNaN}, 0, 1, 1}, {{kNaN}, 1, 0, 0},
    };
    for (const auto &c : cases) {
        int increasing = -1, where = -1;
        EXPECT_EQ(CheckMonotonicity(c.v.data(), static_cast<int>(c.v.size()), &increasing, &where), c.ok);
        EXPECT_EQ(increasing, c.increasing);
        EXPECT_EQ(where, c.where);
    }
}

// Switch 1 extends the end segment, giving 20 with slope 10 at x = 2. Switch 2 holds the end value
// with slope 0, and inside the table both interpolate. A free call replaces the out-of-range
// interval 5 with the binary-search result.
TEST_F(Interval, LinearInterpolationExtrapolatesOrHoldsBySwitch)
{
    const double xs[] = {0, 1}, ys[] = {0, 10};
    const int n = 2;
    const struct {
        double x;
        int sw;
        double value;
        double slope;
    } cases[] = {
        {2, 1, 20, 10}, {2, 2, 10, 0}, {-1, 1, -10, 10}, {-1, 0, 0, 0}, {0.25, 2, 2.5, 10},
    };
    for (const auto &c : cases) {
        int interval = 5;
        EXPECT_DOUBLE_EQ(linter_(&c.x, xs, ys, &n, &interval, &c.sw), c.value) << c.x;
        EXPECT_EQ(interval, getint_(&c.x, xs, &n));
        EXPECT_DOUBLE_EQ(lintde_(&c.x, xs, ys, &n, &interval, &c.sw), c.slope) << c.x;
    }

    const double sx[] = {0, 1, 3}, sy[] = {0, 2, 3};
    const int three = 3, extend = 1, hold = 2;
    int i = -2;
    const double a = 0.5, b = 2, c = 4;
    // The slopes of (0,0), (1,2), (3,3) are 2 and 0.5. At x = 4 switch 1 extends the last segment
    // with 0.5, and switch 2 gives 0. All four calls share the interval i.
    EXPECT_DOUBLE_EQ(lintde_(&a, sx, sy, &three, &i, &hold), 2);
    EXPECT_DOUBLE_EQ(lintde_(&b, sx, sy, &three, &i, &hold), 0.5);
    EXPECT_DOUBLE_EQ(lintde_(&c, sx, sy, &three, &i, &extend), 0.5);
    EXPECT_DOUBLE_EQ(lintde_(&c, sx, sy, &three, &i, &hold), 0);

    const double single = 7, x = 3;
    const int onePoint = 1;
    int untouched = 42;
    // A one-point table gives its single value with slope 0 and leaves the interval untouched.
    EXPECT_DOUBLE_EQ(linter_(&x, xs, &single, &onePoint, &untouched, &extend), 7);
    EXPECT_DOUBLE_EQ(lintde_(&x, xs, &single, &onePoint, &untouched, &extend), 0);
    EXPECT_EQ(untouched, 42);
}

TEST_F(Interval, LockedInterpolationKeepsTheSegmentAndReportsTheCrossing)
{
    const double xs[] = {0, 1, 2};
    const int n = 3, sw = 1;
    // The tolerance is a hundred-millionth of the ordinate rise: a crossing
    // within it needs no location in time; falling ordinates always do.
    const struct {
        std::vector<double> ys;
        int interval;
        double x;
        int flag;
    } cases[] = {
        {{0, 10, 20}, 0, 1.5, 3},
        {{0, 10, 20}, 0, 1 + 1e-8, 4},
        {{0, 10, 20}, 1, 1 - 1e-8, 4},
        {{0, 10, 20}, 1, 0.5, 3},
        {{20, 10, 0}, 0, 1 + 1e-12, 3},
        {{0, 10, 20}, 0, 0.5, 2},
        {{0, 10, 20}, -1, 0.5, 3},
        {{0, 10, 20}, 2, 1.5, 3},
    };
    // Mode(2) resets the report flag before each call, so each expectation sees only the report of
    // its own call. With rise 10 the tolerance is 1e-7 in ordinate: x = 1 ± 1e-8 crosses by
    // exactly that much and gets flag 4, while 1.5 gets 3.
    for (const auto &c : cases) {
        Mode(2);
        int interval = c.interval;
        const double *ys = c.ys.data();
        // The expected value continues the remembered segment. Intervals −1 and 2 lie beyond the
        // table and use the lines of the first and the last segment.
        double expected = c.interval == -1  ? ys[0] + c.x * (ys[1] - ys[0])
                          : c.interval == 2 ? ys[1] + (c.x - 1) * (ys[2] - ys[1])
                                            : ys[c.interval] + (c.x - c.interval) * (ys[c.interval + 1] - ys[c.interval]);
        EXPECT_NEAR(linter_(&c.x, xs, ys, &n, &interval, &sw), expected, 1e-12) << c.x;
        EXPECT_EQ(interval, c.interval);
        EXPECT_EQ(Flag(), c.flag) << c.interval << " at " << c.x;
        Mode(2);
        lintde_(&c.x, xs, ys, &n, &interval, &sw);
        EXPECT_EQ(interval, c.interval);
        EXPECT_EQ(Flag(), c.flag);
    }
    // Output evaluations keep the interval too, without a report.
    Mode(1);
    // From segment 0, whose line is 10·x, the value at 1.5 is 15.
    int interval = 0;
    const std::vector<double> ys{0, 10, 20};
    const double x = 1.5;
    EXPECT_DOUBLE_EQ(linter_(&x, xs, ys.data(), &n, &interval, &sw), 15);
    EXPECT_EQ(interval, 0);
}

TEST_F(Interval, CallerIntervalsOutsideTheTableAreRefusedWhenLocked)
{
    const double xs[] = {0, 1, 2}, ys[] = {0, 10, 20};
    const int n = 3, sw = 1;
    const double x = 1.5;
    Mode(2);
    // In locked mode, an interval below −2 or above 2 stops, for lintde_ as well as linter_.
    int interval = -2;  // never evaluated: found afresh, nothing reported
    EXPECT_DOUBLE_EQ(linter_(&x, xs, ys, &n, &interval, &sw), 15);
    EXPECT_EQ(interval, 1);
    EXPECT_EQ(Flag(), 2);

    // For a 3-point table only −2..2 is accepted; 3, 99 and −3 each stop with the same message.
    for (int bad : {3, 99, -3}) {
        interval = bad;
        EXPECT_EQ(Stop([&] { linter_(&x, xs, ys, &n, &interval, &sw); }), 1);
        EXPECT_EQ(TakeErr(), "\n\nCall to linter_ with invalid interval " + std::to_string(bad) +
                                 "\nThe remembered interval of a table of 3 points must lie "
                                 "between -2 and 2.\nTerminating program.\n\n");
    }
    interval = 7;
    EXPECT_EQ(Stop([&] { lintde_(&x, xs, ys, &n, &interval, &sw); }), 1);
    TakeErr();
    // A free evaluation only writes the interval.
    Mode(0);
    // In free mode even 99 is simply replaced by the search result, 1.
    interval = 99;
    EXPECT_DOUBLE_EQ(linter_(&x, xs, ys, &n, &interval, &sw), 15);
    EXPECT_EQ(interval, 1);
}

// At (0.5, 1) the row v = 0 gives 5 and the row v = 2 gives 105, averaging to 55. At u = 4, switch
// 1 extends the last u segment at 10 per unit to 40 and 140, giving 90, while switch 2 holds u = 3
// and gives 80. At (−1, −2) both axes extend: −10 + (−1)·(90 + 10) = −110.
TEST_F(Interval, BilinearInterpolationOverRowsOfTheFirstAxis)
{
    // z[j*nu + i] at (us[i], vs[j]): rows of the first axis.
    const double us[] = {0, 1, 3}, vs[] = {0, 2};
    const double z[] = {0, 10, 30, 100, 110, 130};
    const int nu = 3, nv = 2, extend = 1;
    const struct {
        double u, v;
        int sw;
        double value;
    } cases[] = {
        {0.5, 1, 1, 55},   {2, 0, 1, 20},  {2, 2, 1, 120}, {4, 1, 1, 90},
        {4, 1, 2, 80},     {-1, -2, 1, -110}, {-1, -2, 2, 0}, {3, 3, 2, 130},
    };
    for (const auto &c : cases) {
        int iu = 0, iv = 0;
        EXPECT_DOUBLE_EQ(linter2_(&c.u, &c.v, &nu, us, &nv, vs, z, &iu, &iv, &c.sw), c.value)
            << c.u << "," << c.v << " switch " << c.sw;
        EXPECT_EQ(iu, getint_(&c.u, us, &nu));
        EXPECT_EQ(iv, getint_(&c.v, vs, &nv));
    }

    // A single-point first axis interpolates along the second on the same values.
    const int single = 1, three = 3;
    // With one point on the first axis, u plays no part and iu is left untouched. The result must
    // equal linter_ along the second axis over the first values of z.
    const double v = 2.5, w[] = {0, 1, 3};
    int iu = 77, iv = -2, iw = -2;
    EXPECT_DOUBLE_EQ(linter2_(&v, &v, &single, us, &three, w, z, &iu, &iv, &extend),
                     linter_(&v, w, z, &three, &iw, &extend));
    EXPECT_EQ(iv, iw);
    EXPECT_EQ(iu, 77);
}

// In locked mode both intervals stay at (0, 0). The cell's corners 0, 10, 100, 110 have no cross
// term, so the continued bilinear form is exactly a plane. The flag is 3 when either coordinate
// has left its cell, and 2 otherwise.
TEST_F(Interval, LockedBilinearReportsEachAxisAndExtendsTheCell)
{
    const double us[] = {0, 1, 3}, vs[] = {0, 2};
    const double z[] = {0, 10, 30, 100, 110, 130};
    const int nu = 3, nv = 2, sw = 1;
    const struct {
        double u, v;
        int flag;
    } cases[] = {{0.5, 1, 2}, {1.5, 1, 3}, {0.5, 2.5, 3}, {2, 3, 3}};
    for (const auto &c : cases) {
        Mode(2);
        int iu = 0, iv = 0;
        // Cell (0, 0) continued: 10 per unit of u, 50 per unit of v.
        EXPECT_DOUBLE_EQ(linter2_(&c.u, &c.v, &nu, us, &nv, vs, z, &iu, &iv, &sw), 10 * c.u + 50 * c.v);
        EXPECT_EQ(iu, 0);
        EXPECT_EQ(iv, 0);
        EXPECT_EQ(Flag(), c.flag) << c.u << "," << c.v;
    }
}

}  // namespace
