// Families of curves in two and three variables: blending along the family,
// its out-of-range and cyclic modes, locking, refusals.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/vkr_registry.h"
#include "tables/vkr_cspline.h"
#include "tables/vkr_lspline.h"
#include "tables/vkr_mspline.h"
#include "tests/tables/spline_fixture.h"

namespace {

using splinetest::SplineTest;
using MultiSplines = SplineTest;

// Quiet NaN, used both to poison data handed to msplinit_ and as a query parameter in the NaN
// tests.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Curves one after the other: abscissae x, ordinates v, parameter y each.
struct Family {
    // Number of points of each curve, in the order the curves were added; msplinit_ uses these
    // counts to split x and v into curves.
    std::vector<int> points;
    // x and v hold all curves' abscissae and ordinates back to back, while y holds one parameter
    // per curve, so y.size() always equals points.size().
    std::vector<double> x, y, v;
    // Out-of-range indicators for the four sides, plus the curve type. The refusal tests accept 1,
    // 2 and 3 as indicators and 0 or 1 as the type; type 1 builds cubic curves.
    int top = 1, bottom = 1, left = 1, right = 1, type = 0;
    // End conditions and their slopes go to msplinit_ unchanged; no test here changes them.
    int leftCondition = 1, rightCondition = 1;
    double leftSlope = 0, rightSlope = 0;

    // Appends one curve and returns the family so calls chain; only xs.size() is recorded, so xs
    // and vs must have the same length.
    Family &curve(double param, std::vector<double> xs, std::vector<double> vs)
    {
        points.push_back(static_cast<int>(xs.size()));
        x.insert(x.end(), xs.begin(), xs.end());
        v.insert(v.end(), vs.begin(), vs.end());
        y.push_back(param);
        return *this;
    }
    int create() const
    {
        // The curve count is the number of curve() calls; create returns the new handle, or -1
        // when msplinit_ refuses the family.
        const int n = static_cast<int>(points.size());
        return msplinit_(&n, points.data(), x.data(), y.data(), v.data(), &top, &bottom,
                         &leftCondition, &leftSlope, &rightCondition, &rightSlope, &left, &right,
                         &type);
    }
};

// y = 0: (0,0), (1,10); y = 1: (0,100), (2,300).
Family Pair()
{
    Family f;
    // Curve 0 is v = 10x on [0,1] and curve 1 is v = 100 + 100x on [0,2].
    f.curve(0, {0, 1}, {0, 10}).curve(1, {0, 2}, {100, 300});
    return f;
}

// The entry points take every argument by pointer, so these wrappers copy into locals and pass
// their addresses; sw = 1 asks for the locked evaluation tested further down.
double Value(int h, double x, double y, int sw = 0) { return getmspl_(&h, &x, &y, &sw); }
double Dx(int h, double x, double y, int sw = 0) { return getmspdx_(&h, &x, &y, &sw); }
double Dy(int h, double x, double y, int sw = 0) { return getmspdy_(&h, &x, &y, &sw); }

TEST_F(MultiSplines, BlendsTheCurvesAlongTheirParameter)
{
    // Worked case: at x = 1, y = 0.5, curve 0 gives 10 and curve 1 gives 200. The value is 0.5·10
    // + 0.5·200 = 105, dx = 0.5·10 + 0.5·100 = 55 and dy = 200 − 10 = 190. With right = 2, curve
    // 0's slope at its last abscissa counts as 0, so dx falls to 50. Past an end with indicator 1
    // the line through both curves continues, so y = −1 gives 10 − 190 = −180. With 2 the nearest
    // curve is held and dy is 0, even at y = 1 itself. The last case extrapolates both curves to x
    // = 3 (30 and 400).
    const struct {
        int top, bottom, right;
        double x, y;
        double value, dx, dy;
    } cases[] = {
        {1, 1, 1, 1, 0.5, 105, 55, 190},    {1, 1, 2, 1, 0.5, 105, 50, 190},
        {1, 1, 1, 1, -1, -180, -80, 190},   {1, 2, 1, 1, -1, 10, 10, 0},
        {1, 1, 1, 1, 2, 390, 190, 190},
        {2, 1, 1, 1, 2, 200, 100, 0},       {1, 1, 1, 1, 0, 10, 10, 190},
        {2, 2, 1, 1, 1, 200, 100, 0},     {1, 1, 1, 3, 0.25, 30 * 0.75 + 400 * 0.25, 10 * 0.75 + 25, 370},
    };
    for (const auto &c : cases) {
        // Each case starts from a fresh copy of the pair, so one case's indicators never carry
        // into the next.
        Family f = Pair();
        f.top = c.top;
        f.bottom = c.bottom;
        f.right = c.right;
        const int h = f.create();
        ASSERT_GE(h, 0);
        EXPECT_DOUBLE_EQ(Value(h, c.x, c.y), c.value) << c.top << c.bottom << c.right << " at " << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(Dx(h, c.x, c.y), c.dx) << c.top << c.bottom << c.right << " at " << c.x << "," << c.y;
        EXPECT_DOUBLE_EQ(Dy(h, c.x, c.y), c.dy) << c.top << c.bottom << c.right << " at " << c.x << "," << c.y;
    }

    // Curves given in decreasing y are sorted with their handles.
    Family down;
    // The curve with parameter 1 comes first here, yet create must still succeed.
    down.curve(1, {0, 2}, {100, 300}).curve(0, {0, 1}, {0, 10});
    const int h = down.create();
    const MultiSpline *s = GetMultiSpline(h);
    // The family stores its parameters in ascending order. curves[0] is the handle of the curve
    // with parameter 0, and that linear spline's y holds its ordinates {0, 10}.
    EXPECT_EQ(s->y, (std::vector<double>{0, 1}));
    EXPECT_EQ(GetLinearSpline(s->curves[0])->y, (std::vector<double>{0, 10}));
    // Sorting leaves the blend unchanged: the same 105 and 190 as the first case.
    EXPECT_DOUBLE_EQ(Value(h, 1, 0.5), 105);
    EXPECT_DOUBLE_EQ(Dy(h, 1, 0.5), 190);
}

TEST_F(MultiSplines, CubicCurvesAndCyclicFamilies)
{
    Family cubic;
    // type = 1 makes each curve cubic, and a cubic curve needs at least three points.
    cubic.type = 1;
    // The curve at parameter 2 has three times the ordinates of curve 0, so it is three times the
    // same spline.
    cubic.curve(0, {0, 1, 2}, {0, 1, 0}).curve(2, {0, 1, 2}, {0, 3, 0});
    const int h = cubic.create();
    ASSERT_GE(h, 0);
    const MultiSpline *s = GetMultiSpline(h);
    const int c0 = s->curves[0];
    double x = 0.5;
    // The cubic through (0,0), (1,1), (2,0) gives 0.6875 at x = 0.5.
    EXPECT_DOUBLE_EQ(getspl_(&c0, &x), 0.6875);
    // y = 1 lies midway between parameters 0 and 2, so the value is 0.5·0.6875 + 0.5·3·0.6875 =
    // 2·0.6875 and dy = (3·0.6875 − 0.6875)/2 = 0.6875; curve 0's slope at x = 0 is 1.5.
    EXPECT_DOUBLE_EQ(Value(h, 0.5, 1), 2 * 0.6875);
    EXPECT_DOUBLE_EQ(Dx(h, 0, 1), 2 * 1.5);
    EXPECT_DOUBLE_EQ(Dy(h, 0.5, 1), 0.6875);

    // Cyclic in y: the first and last curves agree; y folds into the period.
    Family ring;
    // Only top is set to 3, yet parameters below the first one fold as well, as the y − 4 check
    // shows.
    ring.top = 3;
    // The period is the span of the parameters, 2, and curve 2 repeats curve 0 as the cyclic check
    // requires.
    ring.curve(0, {0, 1}, {0, 1}).curve(1, {0, 1}, {5, 6}).curve(2, {0, 1}, {0, 1});
    const int r = ring.create();
    ASSERT_GE(r, 0);
    for (double y : {0.25, 1.5}) {
        EXPECT_DOUBLE_EQ(Value(r, 0.5, y + 2), Value(r, 0.5, y)) << y;
        EXPECT_DOUBLE_EQ(Value(r, 0.5, y - 4), Value(r, 0.5, y)) << y;
    }
    // y = 2.5 folds to 0.5, midway between curve 0 (0.5 at x = 0.5) and curve 1 (5.5), giving 3
    // and dy = 5.5 − 0.5 = 5.
    EXPECT_DOUBLE_EQ(Value(r, 0.5, 2.5), 3);
    EXPECT_DOUBLE_EQ(Dy(r, 0.5, 2.5), 5);
}

TEST_F(MultiSplines, LockedFamilyKeepsItsInterval)
{
    Family f;
    // The curves are constant in x at heights 0, 10 and 0 for parameters 0, 1 and 2, so each value
    // is a point on the broken line through those heights.
    f.curve(0, {0, 1}, {0, 0}).curve(1, {0, 1}, {10, 10}).curve(2, {0, 1}, {0, 0});
    const int sw = 1, h = f.create();
    // With sw = 1 this call falls between curves 0 and 1 and remembers that interval.
    EXPECT_DOUBLE_EQ(Value(h, 0.5, 0.5, sw), 5);
    Mode(2);
    EXPECT_DOUBLE_EQ(Value(h, 0.5, 1.5, sw), 15);  // between curves 0 and 1, continued
    EXPECT_EQ(Flag(), 3);
    Mode(2);
    // Unlocked, y = 1.5 falls between curves 1 and 2, giving 10 − 5 = 5 and flag 2. The remembered
    // interval stays 0, so an unlocked call does not overwrite it.
    EXPECT_DOUBLE_EQ(Value(h, 0.5, 1.5, 0), 5);
    EXPECT_EQ(Flag(), 2);
    EXPECT_EQ(GetMultiSpline(h)->valueInterval, 0);

    // A locked cyclic family continues the remembered pair across the period.
    Family ring;
    ring.top = 3;
    ring.curve(0, {0, 1}, {0, 0}).curve(1, {0, 1}, {10, 10}).curve(2, {0, 1}, {0, 0});
    const int r = ring.create();
    Mode(0);
    // Locks the interval between curves 1 and 2, where the height runs from 10 down to 0.
    EXPECT_DOUBLE_EQ(Value(r, 0.5, 1.5, sw), 5);
    Mode(2);
    EXPECT_DOUBLE_EQ(Value(r, 0.5, 2.25, sw), -2.5);
    EXPECT_EQ(Flag(), 3);
}

TEST_F(MultiSplines, RefusesBadFamiliesWithTheirReason)
{
    // Returns a copy of the pair altered by one lambda, so each case departs from a valid family
    // in one way.
    auto with = [](auto change) {
        Family f = Pair();
        change(f);
        return f;
    };
    // The messages number curves and points from 1. x[3] is the second abscissa of the second
    // curve. With left = 3 the first curve passes (10 and 10) but the second fails (100 and 300),
    // so spline 2 is named.
    const struct {
        Family f;
        const char *message;
    } cases[] = {
        {with([](Family &f) { f = Family(); f.curve(0, {0, 1}, {0, 1}); }),
         "\n\nFor multiple splines there must be at least 2 splines!\n\n"},
        {with([](Family &f) { f.curve(2, {4}, {4}); }),
         "\n\nFor multiple splines, each spline must have at least 2 data points.\nThis is not "
         "the case for the spline # 3\n\n"},
        {with([](Family &f) { f.x[3] = kNaN; }),
         "\n\nError in multiple splines: the 2th x-value of the spline # 2 is NaN of Inf."},
        {with([](Family &f) { f.v[1] = kNaN; }),
         "\n\nError in multiple splines: the 2th z-value of the spline # 1 is NaN of Inf."},
        {with([](Family &f) { f.y[1] = -INFINITY; }),
         "\n\nError in multiple splines: the 2th y-value is NaN of Inf."},
        {with([](Family &f) { f.x[3] = 0; }),
         "\n\nError in multiple splines: the x-values of the spline # 2 are not strictly "
         "monotonic (see items 1 and 2 which values are 0 and 0).\n\n"},
        {with([](Family &f) { f.type = 2; }),
         "\n\nFor multiple splines, the spline type indicator must be 0 or 1.\n\n"},
        {with([](Family &f) { f.left = 0; }),
         "\n\nFor multiple splines the left-hand data out of range indicator must be 1, 2 or 3.\n\n"},
        {with([](Family &f) { f.right = 4; }),
         "\n\nFor multiple splines the right-hand data out of range indicator must be 1, 2 or 3.\n\n"},
        {with([](Family &f) { f.top = 0; }),
         "\n\nFor multiple splines the top data out of range indicator must be 1, 2 or 3.\n\n"},
        {with([](Family &f) { f.bottom = 9; }),
         "\n\nFor multiple splines the bottom data out of range indicator must be 1, 2 or 3.\n\n"},
        {with([](Family &f) { f.left = 3; f.v[0] = 10; }),
         "\n\nError in multiple splines: for cyclic linear splines the first and last z-values "
         "must be the same.\nThis is not the case in the spline 2.\n\n"},
        {with([](Family &f) { f = Family(); f.top = 3; f.curve(0, {0, 1}, {0, 1}).curve(1, {0, 1, 2}, {0, 1, 2}); }),
         "\n\nError in multiple splines: for cyclic linear splines the first and last splines "
         "must have the same number of points.\n\n"},
        {with([](Family &f) { f.bottom = 3; }),
         "\n\nError in multiple splines: for cyclic linear splines the first and last z-values "
         "must be the same.\n\n"},
    };
    for (const auto &c : cases) {
        // Every refusal returns -1 and leaves exactly its own message in the text TakeErr returns.
        EXPECT_EQ(c.f.create(), -1);
        EXPECT_EQ(TakeErr(), c.message);
    }
    // None of these refusals leaves a linear curve registered.
    EXPECT_EQ(LinearSplineCount(), 0);
}

TEST_F(MultiSplines, FailuresAfterTheCurvesWereMadeLeaveThemBehind)
{
    Family shortCubic = Pair();
    // Two-point cubic curves fail while the curves are built, and the multi-spline init adds its
    // own line after the cubic message.
    shortCubic.type = 1;
    EXPECT_EQ(shortCubic.create(), -1);
    EXPECT_EQ(TakeErr(), "\n\nFor cubic splines there must be at least 3 data points.\n\n"
                         "\nError in multiple spline structure initialisation.\nTerminating program\n\n");

    Family same = Pair();
    // Equal parameters are refused as not strictly monotonic, and the message lists the repeated
    // value 0.
    same.y[1] = 0;
    EXPECT_EQ(same.create(), -1);
    EXPECT_EQ(TakeErr(), "\n\nError in multiple splines: the y-values are not strictly monotonic "
                         "(see items which values are 0).\n\n");
    // Two linear curves stay registered after these two refusals.
    EXPECT_EQ(LinearSplineCount(), 2);

    // The record whose curves could not all be made answers to no handle.
    EXPECT_EQ(Stop([&] { Value(0, 0, 0); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCall to getmspl_ with invalid index 0\nNo multiple spline with "
                         "this index has been created.\nTerminating program.\n\n");
    // Handle 2 is refused the same way, and each message names the entry point that was called.
    EXPECT_EQ(Stop([&] { Dx(2, 0, 0); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCall to getmspdx_ with invalid index 2\nNo multiple spline with "
                         "this index has been created.\nTerminating program.\n\n");
}

// Parts one after the other; each part a family.
struct Family3 {
    // One family per value of the third variable. create reads only each part's points, x, y and
    // v, so the parts' own indicators and type have no effect.
    std::vector<Family> parts;
    // One parameter per part, in the same order as parts.
    std::vector<double> w;
    // Out-of-range indicators along the third variable, and the curve type used for every part.
    int top = 1, bottom = 1, type = 0;

    int create() const
    {
        std::vector<int> points, curves;
        std::vector<double> x, y, v;
        for (const Family &f : parts) {
            // Records how many curves each part contributes, then appends that part's arrays so
            // all parts lie back to back like one long family.
            curves.push_back(static_cast<int>(f.points.size()));
            points.insert(points.end(), f.points.begin(), f.points.end());
            x.insert(x.end(), f.x.begin(), f.x.end());
            y.insert(y.end(), f.y.begin(), f.y.end());
            v.insert(v.end(), f.v.begin(), f.v.end());
        }
        // The second argument is passed as 0, and the remaining settings are the constants 1, 0,
        // 1, 0, 1 and 2 for every part.
        const int m = static_cast<int>(parts.size()), unused = 0, one = 1, two = 2;
        const double slope = 0;
        return m3dsplinit_(&m, &unused, points.data(), curves.data(), x.data(), y.data(), w.data(),
                           v.data(), &top, &bottom, &one, &slope, &one, &slope, &one, &two, &type);
    }
};

// A part holding a x + b y on (0, 1) x (0, 1).
Family Plane(double a, double b)
{
    Family f;
    // Curve y = 0 is a·x and curve y = 1 is b + a·x, so blending them linearly in y gives a·x +
    // b·y.
    f.curve(0, {0, 1}, {0, a}).curve(1, {0, 1}, {b, a + b});
    return f;
}

TEST_F(MultiSplines, ThreeVariablesBlendTheParts)
{
    Family3 g;
    // Parts at w = 2 (3x + 20y) and w = 0 (x + 10y); the family reorders w ascending together with
    // its parts.
    g.parts = {Plane(3, 20), Plane(1, 10)};
    g.w = {2, 0};
    const int h = g.create();
    ASSERT_GE(h, 0);
    EXPECT_EQ(GetMultiSpline3d(h)->w, (std::vector<double>{0, 2}));
    const int sw = 0;
    auto eval = [&](auto fn, double x, double y, double w) { return fn(&h, &x, &y, &w, &sw); };
    // Worked case: at (0.2, 0.4) the w = 0 part gives 4.2 and the w = 2 part gives 8.6, so dz =
    // (8.6 − 4.2)/2 = 2.2. At w = −2 the value continues down to 4.2 − 4.4 = −0.2, with dx 1 − 2 =
    // −1 and dy 10 − 10 = 0. At w = 3 it continues up to 8.6 + 2.2 = 10.8.
    const struct {
        double x, y, w;
        double value, dx, dy, dz;
    } cases[] = {
        {0.5, 0.5, 1, 2 * 0.5 + 15 * 0.5, 2, 15, 0.5 + 5 * 0.5},
        {0.2, 0.4, 0, 0.2 + 4, 1, 10, 0.2 + 5 * 0.4},
        {0.2, 0.4, -2, 0.2 + 4 - (0.6 + 8 - 0.2 - 4), -1, 0, 0.2 + 2},
        {0.2, 0.4, 3, 0.6 + 8 + 0.5 * (0.6 + 8 - 0.2 - 4), 4, 25, 0.2 + 2},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(eval(getm3dspl_, c.x, c.y, c.w), c.value, 1e-12) << c.w;
        EXPECT_NEAR(eval(getm3dspdx_, c.x, c.y, c.w), c.dx, 1e-12) << c.w;
        EXPECT_NEAR(eval(getm3dspdy_, c.x, c.y, c.w), c.dy, 1e-12) << c.w;
        EXPECT_NEAR(eval(getm3dspdz_, c.x, c.y, c.w), c.dz, 1e-12) << c.w;
    }

    Family3 held;
    held.parts = {Plane(0, 0), Plane(0, 0)};
    // Overwrites both parts with the constants 4 and 8, so only w affects the result.
    held.parts[0].v = {4, 4, 4, 4};
    held.parts[1].v = {8, 8, 8, 8};
    held.w = {0, 2};
    // bottom = 2 holds the w = 0 part below its parameter (4, dz 0), while top stays 1 and
    // extrapolates (w = 3 gives 8 + 2 = 10).
    held.bottom = 2;
    const int k = held.create();
    const struct {
        double w, value, dz;
    } ends[] = {{1, 6, 2}, {-1, 4, 0}, {3, 10, 2}};
    for (const auto &e : ends) {
        double x = 0.5, y = 0.5, w = e.w;
        EXPECT_DOUBLE_EQ(getm3dspl_(&k, &x, &y, &w, &sw), e.value) << e.w;
        EXPECT_DOUBLE_EQ(getm3dspdz_(&k, &x, &y, &w, &sw), e.dz) << e.w;
    }
}

TEST_F(MultiSplines, ANaNParameterGivesNaNInEveryOutsideMode)
{
    // Held, extrapolated and cyclic ends across the curves; each evaluated
    // before at a parameter inside and past both ends.
    for (int mode : {1, 2, 3}) {
        Family f = Pair();
        // In cyclic mode a third curve repeating curve 0 is added, so the first and last curves
        // match.
        if (mode == 3) f.curve(2, {0, 1}, {0, 10});
        f.top = f.bottom = mode;
        Family3 g;
        g.parts = {Plane(3, 20), Plane(1, 10)};
        g.w = {0, 2};
        // The three-variable family uses mode 2 when the curve family is cyclic.
        g.top = g.bottom = mode == 3 ? 2 : mode;
        const int h = f.create(), k = g.create();
        ASSERT_GE(std::min(h, k), 0) << mode;
        // Each prior evaluation, inside (0.5) or past either end (±5), locked and unlocked, may
        // leave remembered state behind; the NaN query must still give NaN.
        for (double before : {0.5, 5.0, -5.0}) {
            for (int sw : {0, 1}) {
                double x = 0.5, y = before, w = before;
                Value(h, x, y, sw);
                getm3dspl_(&k, &x, &y, &w, &sw);
                y = w = kNaN;
                const std::string at = "mode " + std::to_string(mode) + " after " + std::to_string(before);
                EXPECT_TRUE(std::isnan(Value(h, x, kNaN, sw))) << at;
                EXPECT_TRUE(std::isnan(Dx(h, x, kNaN, sw))) << at;
                EXPECT_TRUE(std::isnan(Dy(h, x, kNaN, sw))) << at;
                // For the three-variable calls only w is NaN.
                y = 0.5;
                for (auto fn : {getm3dspl_, getm3dspdx_, getm3dspdy_, getm3dspdz_})
                    EXPECT_TRUE(std::isnan(fn(&k, &x, &y, &w, &sw))) << at;
            }
        }
    }
}

TEST_F(MultiSplines, ThreeVariableRefusals)
{
    // Parts count from 1, so the part holding a single curve is "spline # 2". In the cubic case
    // the initialisation line appears twice after the cubic message.
    const struct {
        std::vector<Family> parts;
        std::vector<double> w;
        int type;
        const char *message;
    } cases[] = {
        {{Plane(1, 1)}, {0}, 0,
         "\n\nFor multiple splines there must be at least 2 splines in the z-direction!\n\n"},
        {{Plane(1, 1), Family().curve(0, {0, 1}, {0, 1})}, {0, 1}, 0,
         "\n\nFor multiple splines, each z-direction must have at least 2 data points.\nThis is "
         "not the case for the spline # 2\n\n"},
        {{Plane(1, 1), Plane(1, 1)}, {0, 1}, 5,
         "\n\nFor multiple splines, the spline type indicator must be 0 or 1.\n\n"},
        {{Plane(1, 1), Plane(1, 1)}, {0, 0}, 0,
         "\n\nError in multiple splines: the z-values are not strictly monotonic (see items 1 "
         "and 2 which values are 0 and 0).\n\n"},
        {{Plane(1, 1), Plane(1, 1)}, {0, 1}, 1,
         "\n\nFor cubic splines there must be at least 3 data points.\n\n"
         "\nError in multiple spline structure initialisation.\nTerminating program\n\n"
         "\nError in multiple spline structure initialisation.\nTerminating program\n\n"},
    };
    for (const auto &c : cases) {
        Family3 g;
        g.parts = c.parts;
        g.w = c.w;
        g.type = c.type;
        EXPECT_EQ(g.create(), -1);
        EXPECT_EQ(TakeErr(), c.message);
    }
    double x = 0, y = 0, w = 0;
    const int sw = 0, failed = 0;
    // Handle 0 was never created, since every create in this test returned -1.
    EXPECT_EQ(Stop([&] { getm3dspdy_(&failed, &x, &y, &w, &sw); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCall to getm3dspdy_ with invalid index 0\nNo multiple 3d spline "
                         "with this index has been created.\nTerminating program.\n\n");
    EXPECT_EQ(Stop([&] { getm3dspdz_(&failed, &x, &y, &w, &sw); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCall to getmspdz_ with invalid index 0\nNo multiple spline with "
                         "this index has been created.\nTerminating program.\n\n");

    // After VkrCallAtEnd(0), neither kind of family is found at handle 0 and no linear curves
    // remain registered.
    VkrCallAtEnd(0);
    EXPECT_EQ(GetMultiSpline3d(0), nullptr);
    EXPECT_EQ(GetMultiSpline(0), nullptr);
    EXPECT_EQ(LinearSplineCount(), 0);
}

}  // namespace
