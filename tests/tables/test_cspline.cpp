// 1-D cubic splines: end conditions, continuation beyond the ends, the
// second derivative with its remembered interval, refusals and freeing.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/vkr_registry.h"
#include "tables/vkr_cspline.h"
#include "tests/tables/spline_fixture.h"

namespace {

using splinetest::SplineTest;
using CubicSplines = SplineTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// End conditions, passed in this order to splinit_: the kind and slope of each end, then what
// happens beyond each end. The default is kind 1 with NaN slopes; the tests that use kind 2 set
// the slopes themselves.
struct Ends {
    int left = 1;
    double leftSlope = kNaN;
    int right = 1;
    double rightSlope = kNaN;
    int leftMode = 2;
    int rightMode = 2;
};

int Create(const std::vector<double> &x, const std::vector<double> &y, const Ends &e = {})
{
    const int n = static_cast<int>(x.size());
    return splinit_(&n, x.data(), y.data(), &e.left, &e.leftSlope, &e.right, &e.rightSlope,
                    &e.leftMode, &e.rightMode);
}

double Value(int h, double x) { return getspl_(&h, &x); }
double Slope(int h, double x) { return getspd_(&h, &x); }
double Second(int h, double x, int *interval) { return getsp2_(&h, &x, interval); }

TEST_F(CubicSplines, NaturalAndGivenSlopeEnds)
{
    // Natural ends on (0,0), (1,1), (2,0) give M0 = M2 = 0. The middle equation (2/3)·M1 = −1 − 1
    // gives M1 = −3, and the slope at 0 is then 1 − (2·0 − 3)/6 = 1.5.
    const int natural = Create({0, 1, 2}, {0, 1, 0});
    ASSERT_GE(natural, 0);
    const std::vector<double> M = GetCubicSpline(natural)->M;
    EXPECT_EQ(M, (std::vector<double>{0, -3, 0}));
    EXPECT_DOUBLE_EQ(Value(natural, 0.5), 0.6875);
    EXPECT_DOUBLE_EQ(Value(natural, 1.5), 0.6875);
    EXPECT_DOUBLE_EQ(Slope(natural, 0), 1.5);

    // With zero end slopes, 2·M0 + M1 = 6·(1 − 0) together with M1 = −6 gives M0 = 6, and the
    // right end mirrors it.
    Ends flat;
    flat.left = flat.right = 2;
    flat.leftSlope = flat.rightSlope = 0;
    const int given = Create({0, 1, 2}, {0, 1, 0}, flat);
    const std::vector<double> G = GetCubicSpline(given)->M;
    EXPECT_NEAR(G[0], 6, 1e-12);
    EXPECT_NEAR(G[1], -6, 1e-12);
    EXPECT_NEAR(G[2], 6, 1e-12);
    EXPECT_NEAR(Value(given, 0.5), 0.5, 1e-12);
    EXPECT_NEAR(Slope(given, 0), 0, 1e-12);
    EXPECT_NEAR(Slope(given, 2), 0, 1e-12);

    // Exact end slopes of a cubic give the cubic back.
    auto f = [](double t) { return ((t - 1) * t - 2) * t + 0.5; };
    auto df = [](double t) { return (3 * t - 2) * t - 2; };
    const std::vector<double> x = {-2, -1.2, 0, 0.4, 1.5, 3};
    std::vector<double> y;
    for (double t : x) y.push_back(f(t));
    Ends exact;
    exact.left = exact.right = 2;
    exact.leftSlope = df(x.front());
    exact.rightSlope = df(x.back());
    // A spline built with the exact end slopes of a cubic is that cubic, so value and slope must
    // match it both between the knots and off them.
    const int cubic = Create(x, y, exact);
    for (double t : {-1.9, -0.5, 0.2, 1.0, 2.7}) {
        EXPECT_NEAR(Value(cubic, t), f(t), 1e-12) << t;
        EXPECT_NEAR(Slope(cubic, t), df(t), 1e-12) << t;
    }
}

TEST_F(CubicSplines, BeyondTheEndsLinearlyOrAlongTheEndCubic)
{
    const struct {
        int leftMode, rightMode;
        double x;
        double value, slope;
    } cases[] = {
        {1, 2, -1, -1.5, 1.5}, {2, 2, -1, -1, 0},   {7, 1, -1, -1, 0},
        {2, 1, 3, -1.5, -1.5}, {1, 2, 3, -1, 0},    {1, 1, 2, 0, -1.5},
        {1, 1, 0, 0, 1.5},
    };
    for (const auto &c : cases) {
        Ends e;
        e.leftMode = c.leftMode;
        e.rightMode = c.rightMode;
        const int h = Create({0, 1, 2}, {0, 1, 0}, e);
        EXPECT_DOUBLE_EQ(Value(h, c.x), c.value) << c.leftMode << c.rightMode << " at " << c.x;
        EXPECT_DOUBLE_EQ(Slope(h, c.x), c.slope) << c.leftMode << c.rightMode << " at " << c.x;
    }
}

// Both tables hold the same points, one listed downwards, and both must end with equal x, y and M.
// The left end data then apply at the smallest abscissa, 0, not at the first listed point, 3.
TEST_F(CubicSplines, DecreasingAbscissaeAreStoredReversed)
{
    Ends e;
    e.left = 2;
    e.leftSlope = 4;
    e.leftMode = 1;
    const int down = Create({3, 2, 0.5, 0}, {1, 5, 2, 0}, e);
    const int up = Create({0, 0.5, 2, 3}, {0, 2, 5, 1}, e);
    const CubicSpline *d = GetCubicSpline(down), *u = GetCubicSpline(up);
    EXPECT_EQ(d->x, u->x);
    EXPECT_EQ(d->y, u->y);
    EXPECT_EQ(d->M, u->M);
    EXPECT_NEAR(Slope(down, 0), 4, 1e-12);     // the given slope at the smallest abscissa
    EXPECT_NEAR(Slope(down, -1), 4, 1e-12);    // and the left mode there
}

TEST_F(CubicSplines, CyclicSplinesRepeatSmoothly)
{
    Ends cyc;
    // Kind 3 at the left end makes the spline cyclic, with period x.back() − x.front(), here 3.
    cyc.left = 3;
    cyc.right = 9;  // not read for a cyclic spline
    const int h = Create({0, 1, 2, 3}, {0, 1, -1, 0}, cyc);
    ASSERT_GE(h, 0);
    for (double x : {0.5, 1.25, 2.9}) {
        EXPECT_NEAR(Value(h, x + 3), Value(h, x), 1e-14) << x;
        EXPECT_NEAR(Value(h, x - 6), Value(h, x), 1e-14) << x;
        EXPECT_NEAR(Slope(h, x + 3), Slope(h, x), 1e-13) << x;
    }
    const CubicSpline *s = GetCubicSpline(h);
    EXPECT_NEAR(s->M[0], s->M[3], 1e-9);
    EXPECT_NEAR(Slope(h, 0), Slope(h, 3 - 1e-12), 1e-9);

    // A sampled sine period: close to the sine between the samples.
    std::vector<double> x, y;
    for (int i = 0; i <= 24; ++i) {
        x.push_back(2 * M_PI * i / 24);
        y.push_back(std::sin(x.back()));
    }
    // sin(2π) is not exactly zero in double, and a cyclic spline is refused unless its first and
    // last y-values are equal.
    y.back() = y.front();
    const int sine = Create(x, y, cyc);
    for (double t : {0.1, 1.0, 3.3, 6.2, 7.0, -2.0}) {
        EXPECT_NEAR(Value(sine, t), std::sin(t), 1e-4) << t;
        EXPECT_NEAR(Slope(sine, t), std::cos(t), 1e-3) << t;
    }

    int interval = 0;
    // Stop returns 1 when the work ends in the fatal stop; TakeErr then returns that stop's
    // message from the capture.
    EXPECT_EQ(Stop([&] { Second(h, 0.5, &interval); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCall to getsp2 for cyclic data.\nThis is not supported.\nTerminating program.\n\n");
}

TEST_F(CubicSplines, SecondDerivativeKeepsTheCallersInterval)
{
    Ends e;
    e.leftMode = 1;
    const int h = Create({0, 1, 2}, {0, 1, 0}, e);
    int interval = -2;  // never evaluated
    // The second derivative is linear between knots: halfway from M0 = 0 to M1 = −3 it is −1.5,
    // and the interval is set to 0.
    EXPECT_DOUBLE_EQ(Second(h, 0.5, &interval), -1.5);
    EXPECT_EQ(interval, 0);

    const struct {
        int mode;
        int from;
        double x;
        double value;
        int to;
        int flag;
    } cases[] = {
        {2, 0, 1.5, -4.5, 0, 3},   // the first segment's line continued
        {2, 0, 0.25, -0.75, 0, 2},
        {1, 0, 1.5, -4.5, 0, 1},   // output: kept without a report
        {0, 0, 1.5, -1.5, 1, 0},
        {2, -2, 1.5, -1.5, 1, 2},  // never evaluated: found afresh
        {0, 0, -1, 0, -1, 0},      // linear below the table
        {2, -1, 0.5, 0, -1, 3},
        {0, 0, 3, 3, 2, 0},        // the last cubic's line continued above
    };
    // In locked mode 2 the remembered interval is kept and its piece continued: from interval 0
    // the line t·(−3) gives −4.5 at 1.5, with flag 3 asking for the crossing to be located, while
    // inside the interval flag 2 reports nothing. Mode 1 keeps the interval and leaves the flag at
    // 1. Free mode 0 moves the interval, giving −1.5 at 1.5, and 3 at x = 3 on the last piece's
    // line from −3 at 1 to 0 at 2.
    for (const auto &c : cases) {
        Mode(c.mode);
        interval = c.from;
        EXPECT_DOUBLE_EQ(Second(h, c.x, &interval), c.value) << c.from << " at " << c.x;
        EXPECT_EQ(interval, c.to) << c.from << " at " << c.x;
        EXPECT_EQ(Flag(), c.flag) << c.from << " at " << c.x;
    }

    // For 3 points a remembered interval must lie in −2..2; any other value stops the program in
    // locked mode.
    Mode(2);
    for (int bad : {3, -3}) {
        interval = bad;
        EXPECT_EQ(Stop([&] { Second(h, 0.5, &interval); }), 1);
        EXPECT_EQ(TakeErr(), "\n\nCall to getsp2_ with invalid interval " + std::to_string(bad) +
                                 "\nThe remembered interval of a table of 3 points must lie "
                                 "between -2 and 2.\nTerminating program.\n\n");
    }
}

TEST_F(CubicSplines, RefusesBadDataWithItsReason)
{
    const struct {
        std::vector<double> x, y;
        int left, right;
        const char *message;
    } cases[] = {
        {{0, 1}, {0, 1}, 1, 1, "\n\nFor cubic splines there must be at least 3 data points.\n\n"},
        {{0, 1, 1}, {0, 1, 2}, 1, 1,
         "\n\nFor cubic splines the x-values must be strictly monotonic (see items 2 and 3 which "
         "values are 1 and 1).\n\n"},
        {{0, kNaN, 2}, {0, 1, 2}, 1, 1,
         "\n\nFor cubic splines the x-values must be strictly monotonic (see items 1 and 2 which "
         "values are 0 and nan).\n\n"},
        {{kNaN, 1, 2}, {0, 1, 2}, 1, 1,
         "\n\nFor cubic splines the x-values must be strictly monotonic (see items 1 and 2 which "
         "values are nan and 1).\n\n"},
        {{0, 1, kNaN}, {0, 1, 2}, 1, 1,
         "\n\nFor cubic splines the x-values must be strictly monotonic (see items 2 and 3 which "
         "values are 1 and nan).\n\n"},
        {{3, 2, kNaN}, {0, 1, 2}, 1, 1,
         "\n\nFor cubic splines the x-values must be strictly monotonic (see items 2 and 3 which "
         "values are 2 and nan).\n\n"},
        {{0, 1, 2}, {0, 1, 2}, 0, 1,
         "\n\nFor cubic splines the left-hand data out of range indicator must be 1, 2 or 3.\n\n"},
        {{0, 1, 2}, {1, 0, 2}, 3, 1,
         "\n\nFor cyclic cubic splines the first and last y-values must be the same.\n\n"},
        {{0, 1, 2}, {0, 1, 2}, 1, 3,
         "\n\nFor cubic splines the right-hand data is inconsistent with the left-hand "
         "indicator.\n\n"},
        {{0, 1, 2}, {0, 1, 2}, 2, 0,
         "\n\nFor cubic splines the right-hand data is inconsistent with the left-hand "
         "indicator.\n\n"},
    };
    // Each refused creation returns −1 and writes its message. A NaN abscissa fails the strict
    // order, so the pair named is the first one that holds it; for 3, 2, NaN that is the second
    // pair, since the first decreases strictly.
    for (const auto &c : cases) {
        Ends e;
        e.left = c.left;
        e.right = c.right;
        e.leftSlope = e.rightSlope = 0;
        EXPECT_EQ(Create(c.x, c.y, e), -1);
        EXPECT_EQ(TakeErr(), c.message);
    }
    // Refused creations take no slot, so the registry is still empty.
    EXPECT_EQ(CubicSplineCount(), 0);
}

TEST_F(CubicSplines, FreedHandlesStopEvaluationsAndTheLastSlotIsReused)
{
    const int a = Create({0, 1, 2}, {0, 1, 0});
    const int b = Create({0, 1, 2}, {0, 2, 0});
    // freespl_ returns 0.0 here. b held the last slot, which the next creation takes again.
    // Freeing a leaves a freed slot that still counts, so the count stays 2.
    EXPECT_EQ(freespl_(&b), 0.0);
    EXPECT_EQ(Create({0, 1, 2}, {0, 3, 0}), b);
    EXPECT_EQ(freespl_(&a), 0.0);
    EXPECT_EQ(CubicSplineCount(), 2);

    const struct {
        const char *who;
        std::function<void()> call;
    } calls[] = {
        {"getspl", [&] { Value(a, 0.5); }},
        {"getspd", [&] { Slope(a, 0.5); }},
        {"getsp2", [&] { int r = 0; Second(a, 0.5, &r); }},
    };
    for (const auto &c : calls) {
        EXPECT_EQ(Stop(c.call), 1);
        EXPECT_EQ(TakeErr(), std::string("\n\nCall to ") + c.who + " with invalid index " + std::to_string(a) +
                                 "\nThis cubic spline has been freed.\nTerminating program.\n\n");
    }
    // Index 9 was never created, which gives a different message from that for a freed index.
    EXPECT_EQ(Stop([&] { Value(9, 0.5); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCall to getspl with invalid index 9\nNo cubic spline with this "
                         "index has been created.\nTerminating program.\n\n");

    // Freeing a spline twice, or freeing with a negative index, only warns and does not stop; the
    // live spline b still evaluates afterwards.
    freespl_(&a);
    EXPECT_EQ(TakeErr(), "\n\nWarning.\n\nCall to freespl with index " + std::to_string(a) +
                             "\nThis cubic spline has already been freed.\nNon-fatal error.\n\n");
    const int bad = -4;
    freespl_(&bad);
    EXPECT_EQ(TakeErr(), "\n\nWarning.\n\nCall to freespl with invalid index -4\nNo cubic "
                         "spline with this index has been created.\nNon-fatal error.\n\n");
    EXPECT_EQ(CubicSplineCount(), 2);
    EXPECT_NEAR(Value(b, 1), 3, 1e-15);

    // The end-of-run call empties the registry, so the next spline gets handle 0 again.
    VkrCallAtEnd(0);
    EXPECT_EQ(CubicSplineCount(), 0);
    EXPECT_EQ(Create({0, 1, 2}, {0, 1, 0}), 0);
}

}  // namespace
