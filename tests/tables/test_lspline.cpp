// 1-D linear splines: stored points, refusals, out-of-range modes, cyclic
// tables, integrals, locking and time marks, freeing and handle reuse.
#include <cfenv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/vkr_registry.h"
#include "tables/vkr_lspline.h"
#include "tests/tables/spline_fixture.h"

namespace {

using splinetest::SplineTest;
using LinearSplines = SplineTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Passes every argument by pointer, as the entry point takes them. Only x's length is passed, so y
// must hold at least as many values. Returns the new handle, or -1 when the data are refused and a
// message is written.
int Create(const std::vector<double> &x, const std::vector<double> &y, int left, int right)
{
    const int n = static_cast<int>(x.size());
    return lsplinit_(&n, x.data(), y.data(), &left, &right);
}

// The last argument defaults to 0, which the locking tests below use for an evaluation that does
// not keep its interval; 1 asks for the interval to be kept under mode 2.
double Value(int h, double x, int sw = 0) { return getlspl_(&h, &x, &sw); }
double Slope(int h, double x, int sw = 0) { return getlspd_(&h, &x, &sw); }
double Integral(int h, double x, int sw = 0) { return getlspi_(&h, &x, &sw); }
// Unlike the other three, the integral of the reciprocal takes no locking switch.
double InvIntegral(int h, double x) { return intinvbm_(&h, &x); }

TEST_F(LinearSplines, StoresAscendingPointsWithoutRedundantOnes)
{
    // Each case gives the input, the abscissae and ordinates expected after sorting ascending and
    // dropping interior points that lie on the line through their neighbours, and the period,
    // which is the stored span. In the first case (1, 1) lies on the line from (0, 0) to (2, 2)
    // and is dropped, leaving 0, 2, 3 and a period of 3 - 0.
    const struct {
        std::vector<double> x, y;
        std::vector<double> sx, sy;
        double period;
    } cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 5}, {0, 2, 3}, {0, 2, 5}, 3},
        {{0, 1, 2, 3}, {1, 1, 1, 4}, {0, 2, 3}, {1, 1, 4}, 3},
        {{3, 2, 1}, {30, 20, 0}, {1, 2, 3}, {0, 20, 30}, 2},
        {{4, 2, 0}, {8, 4, 0}, {0, 4}, {0, 8}, 4},
        {{0, 1, 2, 3, 4}, {0, 1, 2, 2, 2}, {0, 2, 4}, {0, 2, 2}, 4},
        {{-1, 1}, {3, 3}, {-1, 1}, {3, 3}, 2},
    };
    for (const auto &c : cases) {
        // Left mode 1 and right mode 2 are valid here; the stored points do not depend on them.
        const int h = Create(c.x, c.y, 1, 2);
        ASSERT_GE(h, 0);
        const LinearSpline *s = GetLinearSpline(h);
        EXPECT_EQ(s->n, static_cast<int>(c.sx.size()));
        EXPECT_EQ(s->x, c.sx);
        EXPECT_EQ(s->y, c.sy);
        EXPECT_DOUBLE_EQ(s->period, c.period);
        // A fresh spline reports -2 for its value interval, the never-evaluated mark that the
        // caller-kept interval test also relies on.
        EXPECT_EQ(s->valueInterval, -2);
    }
    // One point: its modes are not checked and are kept as given.
    const int h = Create({2}, {7}, 9, -4);
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetLinearSpline(h)->leftMode, 9);
    EXPECT_EQ(GetLinearSpline(h)->rightMode, -4);
    // An empty error text means creation wrote no message.
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(LinearSplines, RefusesBadDataWithItsReason)
{
    // Item numbers in the order messages are 1-based and name the first pair that breaks the
    // direction set by the first two values. In 3, 1, 2 the fall from 3 to 1 sets the direction,
    // and the rise to 2 at items 2 and 3 breaks it. Two NaN end ordinates are refused as unequal,
    // since NaN never equals NaN.
    const struct {
        std::vector<double> x, y;
        int left, right;
        const char *message;
    } cases[] = {
        {{}, {}, 1, 1, "\n\nFor linear splines there must be at least 1 data points.\n\n"},
        {{1, 2, 2}, {0, 0, 0}, 1, 1,
         "\n\nFor linear splines the x-values must be strictly monotonic (see items 2 and 3 which "
         "values are 2 and 2).\n\n"},
        {{3, 1, 2}, {0, 0, 0}, 1, 1,
         "\n\nFor linear splines the x-values must be strictly monotonic (see items 2 and 3 which "
         "values are 1 and 2).\n\n"},
        {{0, 1}, {0, 1}, 0, 1,
         "\n\nFor linear splines the left-hand data out of range indicator must be 1, 2 or 3.\n\n"},
        {{0, 1}, {0, 1}, 1, 4,
         "\n\nFor linear splines the right-hand data out of range indicator must be 1, 2 or 3.\n\n"},
        {{0, 5, 10}, {0, 10, 1}, 3, 1,
         "\n\nFor cyclic linear splines the first and last y-values must be the same.\n\n"
         "Terminating program\n"},
        {{0, 5, 10}, {kNaN, 10, kNaN}, 3, 2,
         "\n\nFor cyclic linear splines the first and last y-values must be the same.\n\n"
         "Terminating program\n"},
        // A NaN abscissa is in no order with its neighbours.
        {{0, kNaN, 2}, {0, 0, 0}, 1, 1,
         "\n\nFor linear splines the x-values must be strictly monotonic (see items 1 and 2 which "
         "values are 0 and nan).\n\n"},
        {{kNaN, 1, 2}, {0, 0, 0}, 1, 1,
         "\n\nFor linear splines the x-values must be strictly monotonic (see items 1 and 2 which "
         "values are nan and 1).\n\n"},
        {{0, 1, kNaN}, {0, 0, 0}, 1, 1,
         "\n\nFor linear splines the x-values must be strictly monotonic (see items 2 and 3 which "
         "values are 1 and nan).\n\n"},
        {{3, 2, kNaN}, {0, 0, 0}, 1, 1,
         "\n\nFor linear splines the x-values must be strictly monotonic (see items 2 and 3 which "
         "values are 2 and nan).\n\n"},
    };
    for (const auto &c : cases) {
        // Every refusal returns -1, and none leaves a spline behind, as the zero count after the
        // loop confirms.
        EXPECT_EQ(Create(c.x, c.y, c.left, c.right), -1);
        EXPECT_EQ(TakeErr(), c.message);
    }
    EXPECT_EQ(LinearSplineCount(), 0);
}

TEST_F(LinearSplines, OutOfRangeModes)
{
    // All cases use the table (0, 0), (1, 10), whose slope is 10. Mode 1 continues the end segment
    // (x = -1 gives -10 with slope 10). Mode 2 holds the end value with slope 0, and a right mode
    // 3 on a table that is not cyclic holds too. Exactly at x = 1 the slope follows the right mode
    // (0 held, 10 continued); at x = 0 with the left held it is still the interior 10.
    const struct {
        int left, right;
        double x;
        double value, slope;
    } cases[] = {
        {1, 1, -1, -10, 10}, {2, 1, -1, 0, 0},  {1, 1, 2, 20, 10}, {1, 2, 2, 10, 0},
        {1, 3, 2, 10, 0},    {2, 2, 0.5, 5, 10}, {2, 2, 1, 10, 0},  {2, 1, 1, 10, 10},
        {2, 2, 0, 0, 10},
    };
    for (const auto &c : cases) {
        const int h = Create({0, 1}, {0, 10}, c.left, c.right);
        EXPECT_DOUBLE_EQ(Value(h, c.x), c.value) << c.left << c.right << " at " << c.x;
        EXPECT_DOUBLE_EQ(Slope(h, c.x), c.slope) << c.left << c.right << " at " << c.x;
    }

    // A one-point table is constant at 7 in every mode, with slope 0. Its integral is measured
    // from its own abscissa 2: at x = 9 it is 7 * 7 = 49.
    const int one = Create({2}, {7}, 1, 1);
    for (double x : {-5.0, 2.0, 9.0}) {
        EXPECT_DOUBLE_EQ(Value(one, x), 7);
        EXPECT_DOUBLE_EQ(Slope(one, x), 0);
        EXPECT_DOUBLE_EQ(Integral(one, x), 7 * (x - 2));
    }
    // Stop returns 1 when the call ends the run; the reciprocal integral refuses a one-point table
    // and names its handle.
    EXPECT_EQ(Stop([&] { InvIntegral(one, 3); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCall to intinvbm with invalid index " + std::to_string(one) +
                             "\nThis linear spline has only one data point.\nThe function intinvbm "
                             "does not support linear splines\nwith 1 data point.\nTerminating "
                             "program.\n\n");
}

TEST_F(LinearSplines, CyclicTablesRepeat)
{
    // A triangle with period 10 under left mode 3: it rises with slope 2 to 10 at 5 and falls back
    // to 0 at 10.
    const int h = Create({0, 5, 10}, {0, 10, 0}, 3, 1);
    const struct {
        double x, value, slope, integral;
    } cases[] = {
        {2, 4, 2, 4},     {12, 4, 2, 4},   {-3, 6, -2, 41},  {10, 0, 2, 0},
        {-10, 0, 2, 0},   {25, 10, -2, 25}, {7, 6, -2, 41},
    };
    // Every argument is first brought into [0, 10), and the integral starts afresh from 0 there,
    // so whole periods add nothing. For example, -3 maps to 7, giving value 10 - 2 * 2 = 6, slope
    // -2 and integral 25 + (10 + 6) / 2 * 2 = 41, exactly as for 7.
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(Value(h, c.x), c.value) << c.x;
        EXPECT_DOUBLE_EQ(Slope(h, c.x), c.slope) << c.x;
        EXPECT_DOUBLE_EQ(Integral(h, c.x), c.integral) << c.x;
    }
    // A cyclic abscissa cannot be a time.
    const int mark = 1;
    // The mark is passed by pointer; the call completes and leaves the mark unset.
    lsplxtime_(&h, &mark);
    EXPECT_EQ(GetLinearSpline(h)->timeMark, 0);
}

TEST_F(LinearSplines, IntegralsFromZero)
{
    // Integrals are measured from abscissa 0 even when 0 lies outside the table, with the table
    // continued or held by its modes up to it. In the last pair, held at 5 from -2 to 0, the
    // integral at -4 is -(1.5 + 3.5 + 10) = -15. Continued with slope 3 the value at 0 is 11, so
    // the integral at -2 is -(5 + 11) / 2 * 2 = -16.
    const struct {
        std::vector<double> x, y;
        int left, right;
        double at, integral;
    } cases[] = {
        {{1, 3}, {2, 2}, 2, 2, 1, 2},        {{1, 3}, {2, 2}, 2, 2, 3, 6},
        {{1, 3}, {2, 2}, 2, 2, 0.5, 1},      {{1, 3}, {2, 2}, 2, 2, 5, 10},
        {{1, 3}, {2, 2}, 2, 2, 0, 0},
        // y = x, continued at both ends: x^2/2
        {{1, 3}, {1, 3}, 1, 1, 0.5, 0.125},  {{1, 3}, {1, 3}, 1, 1, 2, 2},
        {{1, 3}, {1, 3}, 1, 1, 4, 8},        {{1, 3}, {1, 3}, 1, 1, -1, 0.5},
        // y = 2 - x across zero: 2x - x^2/2
        {{-2, 2}, {4, 0}, 1, 1, 1, 1.5},     {{-2, 2}, {4, 0}, 1, 1, -2, -6},
        {{-2, 2}, {4, 0}, 1, 1, 3, 1.5},
        // zero in the second segment: x + 3 up to -1, then 2
        {{-3, -1, 1}, {0, 2, 2}, 1, 1, 1, 2}, {{-3, -1, 1}, {0, 2, 2}, 1, 1, -3, -4},
        {{-3, -1, 1}, {0, 2, 2}, 1, 1, -2, -3.5},
        // wholly below zero: slopes 1 and 3, continued or held up to zero
        {{-4, -3, -2}, {1, 2, 5}, 1, 1, -2, -16}, {{-4, -3, -2}, {1, 2, 5}, 2, 2, -4, -15},
    };
    for (const auto &c : cases) {
        const int h = Create(c.x, c.y, c.left, c.right);
        EXPECT_DOUBLE_EQ(Integral(h, c.at), c.integral) << c.x[0] << ".." << c.x.back() << " at " << c.at;
    }
}

TEST_F(LinearSplines, IntegralOfTheReciprocal)
{
    // A constant 2, continued, so the reciprocal integral from 0 is x / 2, negative below 0.
    const int flat = Create({0, 1}, {2, 2}, 1, 1);
    const struct {
        double x, expected;
    } cases[] = {{-1, -0.5}, {0.5, 0.25}, {3, 1.5}, {0, 0}, {1, 0.5}};
    for (const auto &c : cases) EXPECT_DOUBLE_EQ(InvIntegral(flat, c.x), c.expected) << c.x;

    // 1/(1 + (e-1)x) integrates to ln(1 + (e-1)x)/(e-1); then 1/y held.
    const double e1 = M_E - 1;
    const int rising = Create({0, 1, 2}, {1, M_E, M_E}, 2, 2);
    EXPECT_NEAR(InvIntegral(rising, 0.5), std::log(1 + e1 * 0.5) / e1, 1e-15);
    // The second segment is flat at e and the held end keeps e past 2, so each unit beyond 1 adds
    // 1/e: at 4 the result is 1/(e-1) + 3/e.
    EXPECT_NEAR(InvIntegral(rising, 1.5), 1 / e1 + 0.5 / M_E, 1e-15);
    EXPECT_NEAR(InvIntegral(rising, 4), 1 / e1 + 3 / M_E, 1e-15);
}

// A zero ordinate (a spring's force at rest) leaves the integral of the
// reciprocal infinite from its interval on. Making and evaluating such a
// table divides by no ordinate; only integrating the reciprocal does.
TEST_F(LinearSplines, AZeroOrdinateIsDividedByOnlyWhenTheReciprocalIsIntegrated)
{
    // Clears the floating-point flags so the checks below see only what these calls raise.
    std::feclearexcept(FE_ALL_EXCEPT);
    const int spring = Create({0, 1, 2}, {0, 10, 30}, 1, 1);
    EXPECT_DOUBLE_EQ(Value(spring, 1.5), 20);
    EXPECT_DOUBLE_EQ(Slope(spring, 0.5), 10);
    EXPECT_DOUBLE_EQ(Integral(spring, 2), 25);
    // Creating, evaluating, differentiating and integrating the table raised no division by zero.
    EXPECT_EQ(std::fetestexcept(FE_DIVBYZERO), 0);
    EXPECT_EQ(InvIntegral(spring, 1.5), std::numeric_limits<double>::infinity());
    EXPECT_NE(std::fetestexcept(FE_DIVBYZERO), 0);
    // Inside the zero's own interval the result is infinite as well.
    EXPECT_EQ(InvIntegral(spring, 0.5), std::numeric_limits<double>::infinity());
}

TEST_F(LinearSplines, LockedEvaluationsKeepTheirInterval)
{
    // With sw 1 the first evaluation records segment 0 as the value interval on the table 0, 10,
    // 0, which is held at both ends.
    const int sw = 1, h = Create({0, 1, 2}, {0, 10, 0}, 2, 2);
    EXPECT_DOUBLE_EQ(Value(h, 0.5, sw), 5);
    EXPECT_DOUBLE_EQ(Slope(h, 0.5, sw), 10);
    EXPECT_EQ(GetLinearSpline(h)->valueInterval, 0);

    // Under mode 2 with sw 1 the kept segment is used even after x has left it, and Flag reports 3
    // (or 2 while x stays inside). Under mode 1 the kept segment is used with flag 1. Each row
    // runs on the state the previous one left: once moved to segment 1, whose line is 10 - 10(x -
    // 1), an x of 0.5 gives 15 with flag 3.
    const struct {
        int mode, sw;
        double x;
        double value;
        int interval;
        int flag;
    } cases[] = {
        {2, 1, 1.5, 15, 0, 3},  // the first segment continued
        {2, 1, 0.7, 7, 0, 2},   // still inside
        {1, 1, 1.5, 15, 0, 1},  // output: kept, not reported
        {2, 0, 1.5, 5, 1, 2},   // no locking asked: moved
        {2, 1, 1.5, 5, 1, 2},   // now locked on the second segment
        {2, 1, 0.5, 15, 1, 3},
        {0, 1, 0.5, 5, 0, 0},   // a free evaluation moves it back
    };
    for (const auto &c : cases) {
        Mode(c.mode);
        EXPECT_DOUBLE_EQ(Value(h, c.x, c.sw), c.value) << c.x;
        EXPECT_EQ(GetLinearSpline(h)->valueInterval, c.interval) << c.x;
        EXPECT_EQ(Flag(), c.flag) << c.x;
    }
    // Value, slope and integral each remember their own interval.
    EXPECT_EQ(GetLinearSpline(h)->slopeInterval, 0);
    Mode(2);
    // Locked on segment 0, the slope stays 10 past the breakpoint.
    EXPECT_DOUBLE_EQ(Slope(h, 1.5, sw), 10);
    Mode(0);
    // A free integral to 1.5: 5 over the first segment plus (10 + 5) / 2 * 0.5 = 3.75 over the
    // second.
    EXPECT_DOUBLE_EQ(Integral(h, 1.5, sw), 8.75);
    EXPECT_EQ(GetLinearSpline(h)->integralInterval, 1);
    Mode(2);
    // Locked on the second segment: its start plus a trapezoid back to 0.5
    // whose far side is the value found afresh there.
    EXPECT_DOUBLE_EQ(Integral(h, 0.5, sw), 5 - (10 + 5) * 0.5 * 0.5);
}

TEST_F(LinearSplines, ANaNArgumentPastTheLastPointStaysInTheTable)
{
    // Value, slope and integral each search on from past the last point.
    for (int right : {1, 2, 3}) {
        // The left end is held; every right mode is tried, continuation included.
        const int h = Create({0, 1}, {0, 1}, 2, right);
        // These evaluations at 5 leave each remembered interval past the last point before NaN is
        // searched.
        Value(h, 5);
        Slope(h, 5);
        Integral(h, 5);
        // A held end would hide it.
        EXPECT_TRUE(std::isnan(Value(h, kNaN))) << "right mode " << right;
        EXPECT_TRUE(std::isnan(Slope(h, kNaN))) << "right mode " << right;
        // Only the integral's remembered interval is checked here, not its result.
        Integral(h, kNaN);
        const LinearSpline *s = GetLinearSpline(h);
        // For two points the check accepts only -1, 0 or 1, so none of the three searches ran on
        // beyond the table.
        for (int k : {s->valueInterval, s->slopeInterval, s->integralInterval})
            EXPECT_TRUE(k >= -1 && k <= 1) << "right mode " << right << ": interval " << k;
        // An ordinary value afterwards still interpolates.
        EXPECT_DOUBLE_EQ(Value(h, 0.5), 0.5);
    }
}

TEST_F(LinearSplines, TimeMarkedAbscissaReportsTheBreakpointTime)
{
    // The left end is continued and the right held. The time mark is switched on before the first
    // locked evaluation at 0.5 records segment 0.
    const int sw = 1, mark = 1, h = Create({0, 1, 2}, {0, 10, 0}, 1, 2);
    lsplxtime_(&h, &mark);
    EXPECT_EQ(GetLinearSpline(h)->timeMark, 1);
    EXPECT_DOUBLE_EQ(Value(h, 0.5, sw), 5);

    // The step runs from 0.5 to 1.5, so the breakpoint at 1 lies inside it.
    SetTimeAtLastStep(0.5);
    SetTimeAtThisStep(1.5);
    Mode(2);
    // The locked first segment gives 10 * 1.5; flag 6 is reported, with a discontinuity time of 1,
    // the breakpoint's abscissa.
    EXPECT_DOUBLE_EQ(Value(h, 1.5, sw), 15);
    EXPECT_EQ(Flag(), 6);
    EXPECT_DOUBLE_EQ(GetTimeDiscon(), 1);

    // Below the table (the first segment continued) nothing is reported.
    Mode(0);
    Value(h, 1.5, sw);
    Mode(2);
    EXPECT_DOUBLE_EQ(Value(h, -0.5, sw), 25);
    EXPECT_EQ(Flag(), 2);

    const int bad = 42;
    // An unknown handle given to the marker writes no message.
    lsplxtime_(&bad, &mark);
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(LinearSplines, LockedCyclicSplineContinuesAcrossThePeriod)
{
    const int sw = 1;
    // Period 3, cyclic on the left. Locking at 2.5 keeps segment 2, which falls from 5 to 0.
    const int h = Create({0, 1, 2, 3}, {0, 10, 5, 0}, 3, 2);
    EXPECT_DOUBLE_EQ(Value(h, 2.5, sw), 2.5);
    Mode(2);
    // The kept line continued past 3 gives 5 - 5 * 1.2 = -1, with flag 3.
    EXPECT_DOUBLE_EQ(Value(h, 3.2, sw), -1);
    EXPECT_EQ(Flag(), 3);
    Mode(2);
    EXPECT_DOUBLE_EQ(Value(h, 6.2, sw), -1);  // a whole period later, the same

    // Five points locked on an end segment: two segments away asks for a
    // smaller step, the neighbour changes nothing more, the other end segment
    // is reached across the period's end; interior segments never ask.
    const int five = Create({0, 1, 2, 3, 4}, {0, 1, 0, 1, 0}, 3, 1);
    const struct {
        double lockAt, x;
        double value;
        int reduction;
    } cases[] = {
        {0.5, 2.5, 2.5, 1}, {0.5, 1.5, 1.5, 0},  {0.5, 3.5, -0.5, 0},
        {1.5, 3.5, -1.5, 0}, {3.5, 0.5, -0.5, 0}, {3.5, 1.5, 2.5, 1},
    };
    // Each case locks freely at lockAt, then reads and drops getredstep so the later read shows
    // what the second evaluation asks for. Locked on y = x at 0.5, x = 3.5 is reached as -0.5
    // across the period's end. Locked on 4 - x at 3.5, x = 1.5 gives 2.5 with no shift and asks
    // for a reduction.
    for (const auto &c : cases) {
        Mode(0);
        Value(five, c.lockAt, sw);
        getredstep();
        Mode(2);
        EXPECT_DOUBLE_EQ(Value(five, c.x, sw), c.value) << c.lockAt << " then " << c.x;
        EXPECT_EQ(getredstep(), c.reduction) << c.lockAt << " then " << c.x;
    }
}

TEST_F(LinearSplines, CallerKeptIntervals)
{
    const int sw = 1, h = Create({0, 1, 2}, {0, 10, 0}, 2, 2);
    // A caller-kept interval starting at -2 (never evaluated); these entry points read and update
    // it instead of the spline's own.
    int interval = -2;
    double x = 0.5;
    EXPECT_DOUBLE_EQ(getlspla_(&h, &x, &sw, &interval), 5);
    EXPECT_EQ(interval, 0);
    Mode(2);
    x = 1.5;
    EXPECT_DOUBLE_EQ(getlspla_(&h, &x, &sw, &interval), 15);
    EXPECT_DOUBLE_EQ(getlspda_(&h, &x, &sw, &interval), 10);
    // Locked on segment 0: its start at 0, plus a trapezoid to 1.5 between the value 0 there and
    // the value 5 found afresh at 1.5.
    EXPECT_DOUBLE_EQ(getlspia_(&h, &x, &sw, &interval), (0 + 5) * 0.5 * 1.5);
    EXPECT_EQ(interval, 0);
    EXPECT_EQ(GetLinearSpline(h)->valueInterval, -2);  // the spline's own stays untouched

    interval = -2;  // never evaluated: taken afresh even when locked
    EXPECT_DOUBLE_EQ(getlspla_(&h, &x, &sw, &interval), 5);
    // The fresh search lands on segment 1, where 10 - 10 * 0.5 = 5.
    EXPECT_EQ(interval, 1);

    const struct {
        int interval;
        const char *who;
    } bad[] = {{3, "getlspla_"}, {-3, "getlspda_"}, {1000000, "getlspia_"}};
    for (const auto &b : bad) {
        interval = b.interval;
        EXPECT_EQ(Stop([&] {
                      std::string who = b.who;
                      if (who == "getlspla_") getlspla_(&h, &x, &sw, &interval);
                      else if (who == "getlspda_") getlspda_(&h, &x, &sw, &interval);
                      else getlspia_(&h, &x, &sw, &interval);
                  }),
                  1);
        EXPECT_EQ(TakeErr(), std::string("\n\nCall to ") + b.who + " with invalid interval " +
                                 std::to_string(b.interval) +
                                 "\nThe remembered interval of a table of 3 points must lie "
                                 "between -2 and 2.\nTerminating program.\n\n");
    }
}

TEST_F(LinearSplines, FreedHandlesStopEvaluationsAndTheLastSlotIsReused)
{
    const int a = Create({0, 1}, {0, 1}, 1, 1);
    const int b = Create({0, 1}, {0, 2}, 1, 1);
    const int c = Create({0, 1}, {0, 3}, 1, 1);
    // freelsp_ returns 0.0 here. Freeing the last slot shrinks the count, and the next creation
    // takes that handle back.
    EXPECT_EQ(freelsp_(&c), 0.0);
    EXPECT_EQ(LinearSplineCount(), 2);
    EXPECT_EQ(Create({0, 1}, {0, 4}, 1, 1), c);

    // Freeing a middle slot leaves a hole: the count stays 3 and a still answers.
    EXPECT_EQ(freelsp_(&b), 0.0);
    EXPECT_EQ(LinearSplineCount(), 3);
    EXPECT_DOUBLE_EQ(Value(a, 1), 1);
    const std::string freed = "\n\nCall to linear spline function with invalid index " + std::to_string(b) +
                              "\nThis linear spline has been freed.\nTerminating program.\n\n";
    EXPECT_EQ(Stop([&] { Value(b, 0.5); }), 1);
    EXPECT_EQ(TakeErr(), freed);
    EXPECT_EQ(Stop([&] { Slope(b, 0.5); }), 1);
    EXPECT_EQ(TakeErr(), freed);
    EXPECT_EQ(Stop([&] { InvIntegral(b, 0.5); }), 1);
    EXPECT_EQ(TakeErr(), freed);

    // Freeing twice only warns and changes no count.
    freelsp_(&b);
    EXPECT_EQ(TakeErr(), "\n\nWarning.\n\nCall to freelsp with index " + std::to_string(b) +
                             "\nThis linear spline has already been freed.\nNon-fatal error.\n\n");
    const int never = 17;
    freelsp_(&never);
    EXPECT_EQ(TakeErr(), "\n\nWarning.\n\nCall to freelsp with invalid index 17\nNo linear "
                         "spline with this index has been created.\nNon-fatal error.\n\n");
    EXPECT_EQ(LinearSplineCount(), 3);
    // An unknown handle passed to an evaluation stops the run.
    EXPECT_EQ(Stop([&] { Integral(never, 0.5); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCall to linear spline function with invalid index 17\nNo linear "
                         "spline with this index has been created.\nTerminating program.\n\n");

    // Freeing the last slot after the hole takes only that slot away.
    freelsp_(&c);
    EXPECT_EQ(LinearSplineCount(), 2);
    // The new spline takes slot 2, past b's hole, which is not refilled.
    EXPECT_EQ(Create({0, 1}, {0, 5}, 1, 1), 2);
}

TEST_F(LinearSplines, RegistryEmptiesItselfAtTheEndOfTheRun)
{
    const int minus = -1;
    // A negative handle is reported as never created, with a warning only.
    freelsp_(&minus);
    EXPECT_EQ(TakeErr(), "\n\nWarning.\n\nCall to freelsp with invalid index -1\nNo linear "
                         "spline with this index has been created.\nNon-fatal error.\n\n");
    Create({0, 1}, {0, 1}, 1, 1);
    Create({0, 1}, {0, 1}, 1, 1);
    ASSERT_EQ(LinearSplineCount(), 2);
    // The end-of-run call frees every spline, and the next creation starts again at handle 0.
    VkrCallAtEnd(0);
    EXPECT_EQ(LinearSplineCount(), 0);
    EXPECT_EQ(Create({0, 1}, {0, 1}, 1, 1), 0);

    // Freed down to nothing, the registry is set up afresh by the next creation.
    const int h = 0;
    // Freeing the only spline by hand also empties the registry.
    freelsp_(&h);
    EXPECT_EQ(LinearSplineCount(), 0);
    EXPECT_EQ(Create({0, 1}, {0, 1}, 1, 1), 0);
    VkrCallAtEnd(0);
    EXPECT_EQ(LinearSplineCount(), 0);
}

TEST_F(LinearSplines, SplineMadeBeforeAnySystemIsFreedAtTheEndOfTheNextRun)
{
    // With no global system set, a spline is still made at handle 0. After the fixture's system is
    // restored the next one takes handle 1, and the end-of-run call frees both.
    SetGlobalSystem(nullptr);
    EXPECT_EQ(Create({0, 1}, {0, 1}, 1, 1), 0);
    SetGlobalSystem(sys);
    EXPECT_EQ(Create({0, 1}, {0, 2}, 1, 1), 1);
    VkrCallAtEnd(0);
    EXPECT_EQ(LinearSplineCount(), 0);
}

}  // namespace
