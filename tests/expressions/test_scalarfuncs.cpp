// Limiters, smoothing polynomials and the discontinuity-aware scalar
// functions.
#include <cmath>
#include <string>

#include "expr_support.h"
#include "expressions/vkr_discfuncs.h"
#include "expressions/vkr_limiters.h"

namespace {

using exprtest::ExprTest;

// Tests the limiters, smoothing polynomials and branch-holding scalar functions against tables of
// inputs and expected outputs. Functions with a side, branch or revolution argument take it by
// pointer. Under Mode 0 they set it from x. Under Modes 1 and 2 they keep it and report through
// NewFlag: 1 or 3 where x disagrees with the kept value, and 2 where it agrees. Fatal input writes
// a message, read back with TakeErr, and throws vkr::StopSignal.
class ExprScalar : public ExprTest {};

TEST_F(ExprScalar, HardLimiterLatchesWhenFreeAndReportsWhenLocked)
{
    struct Case {
        int mode;
        double x, xmin, xmax;
        int side;             // on entry
        double result;
        int sideAfter;
        int newFlag;
    } cases[] = {
        {0, 10, 0, 10, 0, 10, 1, 0},
        {0, 0, 0, 10, 0, 0, -1, 0},
        {0, 5, 0, 10, 1, 5, 0, 0},
        {0, 5, 10, 0, 0, 0, 1, 0},  // crossed limits: the upper side wins
        {2, 9, 0, 10, 1, 10, 1, 3},
        {2, 11, 0, 10, 1, 10, 1, 2},
        {2, 1, 0, 10, -1, 0, -1, 3},
        {2, -1, 0, 10, -1, 0, -1, 2},
        {2, 12, 0, 10, 0, 12, 0, 3},
        {2, -2, 0, 10, 0, -2, 0, 3},
        {2, 5, 0, 10, 0, 5, 0, 2},
        {2, 12, 0, 10, 7, 12, 7, 3},
        {1, 9, 0, 10, 1, 10, 1, 1},
    };
    for (const auto &c : cases) {
        Mode(c.mode);
        int side = c.side;
        // Side 0 under Mode 2 leaves 12 and -2 unclamped, and side 7 behaves the same way.
        EXPECT_DOUBLE_EQ(dlimit_(&c.x, &c.xmin, &c.xmax, &side), c.result) << c.x;
        EXPECT_EQ(side, c.sideAfter) << c.x;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.x;
    }
}

TEST_F(ExprScalar, HysteresisLimiterReleasesPastTheMargin)
{
    double lo = 0, hi = 10, margin = 0.1;
    struct Case {
        int mode;
        double x;
        int side;
        double result;
        int sideAfter;
        int newFlag;
    } cases[] = {
        {0, 0.05, -1, 0, -1, 0},
        {2, 0.05, -1, 0, -1, 2},
        {0, 0.5, -1, 0, 0, 0},   // released, the value follows at the next call
        {2, 0.5, -1, 0, -1, 3},
        {0, 8.5, 1, 10, 0, 0},   // upper threshold max(10 - 1.1, 10 - 1) = 9
        {0, 9.05, 1, 10, 1, 0},
        {0, 5, 0, 5, 0, 0},
        {0, 11, 0, 10, 1, 0},
    };
    for (const auto &c : cases) {
        Mode(c.mode);
        int side = c.side;
        // With margin 0.1, a lower latch holds at x = 0.05 and is released by 0.5. An upper latch
        // holds at 9.05 and is released by 8.5.
        EXPECT_DOUBLE_EQ(dlimit1_(&c.x, &lo, &hi, &margin, &side), c.result) << c.x;
        EXPECT_EQ(side, c.sideAfter) << c.x;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.x;
    }
    // The first evaluation of a run is a plain hard limit.
    sys->firstCall = 1;
    Mode(0);
    int side = -1;
    double x = 0.05;
    // firstCall drops the lower latch: 0.05 lies inside [0, 10], so it is returned as is and side
    // becomes 0.
    EXPECT_DOUBLE_EQ(dlimit1_(&x, &lo, &hi, &margin, &side), 0.05);
    EXPECT_EQ(side, 0);
}

TEST_F(ExprScalar, SmoothLimits)
{
    double L = 2, a = 0.5;
    // With L = 2 and a = 0.5, sulimit_ is x below 1.5 and 2 above 2.5. The slopes checked at 1.5,
    // 2 and 2.5 (1, 0.5 and 0) match x - (x - L + a)^2 / (4a) in between.
    auto su = [&](double x) { return sulimit_(&x, &L, &a); };
    EXPECT_DOUBLE_EQ(su(L - a), L - a);
    EXPECT_DOUBLE_EQ(su(L + a), L);
    EXPECT_DOUBLE_EQ(su(-7), -7);
    EXPECT_DOUBLE_EQ(su(9), L);
    const double h = 1e-6;
    EXPECT_NEAR((su(L - a + h) - su(L - a - h)) / (2 * h), 1, 1e-6);
    EXPECT_NEAR((su(L + a + h) - su(L + a - h)) / (2 * h), 0, 1e-6);
    EXPECT_NEAR((su(L + h) - su(L - h)) / (2 * h), 0.5, 1e-6);
    double zero = 0, neg = -1;
    double x = 1.9;
    // A zero or negative width gives a hard upper limit: 1.9 passes unchanged and 2.1 becomes 2.
    EXPECT_DOUBLE_EQ(sulimit_(&x, &L, &zero), 1.9);
    x = 2.1;
    EXPECT_DOUBLE_EQ(sulimit_(&x, &L, &zero), 2);
    EXPECT_DOUBLE_EQ(sulimit_(&x, &L, &neg), 2);

    double lower = -1;
    x = -1;
    // At the limit itself, the smooth lower limit sits a/4 = 0.125 above it.
    EXPECT_DOUBLE_EQ(sllimit_(&x, &lower, &a), -0.875);
    x = -3;
    EXPECT_DOUBLE_EQ(sllimit_(&x, &lower, &a), -1);
    x = 5;
    EXPECT_DOUBLE_EQ(slimit_(&x, &lower, &L, &a), 2);
    x = -5;
    EXPECT_DOUBLE_EQ(slimit_(&x, &lower, &L, &a), -1);
    x = 0.5;
    EXPECT_DOUBLE_EQ(slimit_(&x, &lower, &L, &a), 0.5);
}

TEST_F(ExprScalar, SmoothingPolynomialsAndBlend)
{
    double y1 = 3, y2 = 7, x1 = 1, x2 = 2;
    // polysmooth_ holds y1 below x1 and y2 above x2, and passes through the mean 5 at the middle
    // point 1.5.
    auto p = [&](double x) { return polysmooth_(&y1, &y2, &x, &x1, &x2); };
    auto p1 = [&](double x) { return polysmooth1_(&y1, &y2, &x, &x1, &x2); };
    EXPECT_DOUBLE_EQ(p(0), 3);
    EXPECT_DOUBLE_EQ(p(1), 3);
    EXPECT_DOUBLE_EQ(p(1.5), 5);
    EXPECT_DOUBLE_EQ(p(2), 7);
    EXPECT_DOUBLE_EQ(p(9), 7);
    EXPECT_DOUBLE_EQ(p1(1.5), 5);
    EXPECT_DOUBLE_EQ(p1(1), 3);
    EXPECT_DOUBLE_EQ(p1(2), 7);
    // Flat ends: value and slope continuous.
    const double h = 1e-5;
    // The 1e-12 bound at h = 1e-5 asks for more than a zero slope: a term like 12 * h^2 = 1.2e-9
    // would already exceed it.
    EXPECT_NEAR(p(1 + h), 3, 1e-12);
    EXPECT_NEAR(p(2 - h), 7, 1e-12);
    EXPECT_NEAR((p1(1 + h) - 3) / h, 0, 1e-3);

    double lo = 0, hi = 1, r = 10, s = 20, out = 0;
    double x = 0.5;
    // Inside [lo, hi], vkrsmooth_ returns 1 and writes the blend, which is 15 halfway between r =
    // 10 and s = 20.
    EXPECT_EQ(vkrsmooth_(&lo, &hi, &r, &s, &x, &out), 1);
    EXPECT_DOUBLE_EQ(out, 15);
    x = -100;
    vkrsmooth_(&lo, &hi, &r, &s, &x, &out);
    EXPECT_DOUBLE_EQ(out, 10);
    // With reversed bounds the call returns 0, and for this x far below both it still writes r.
    EXPECT_EQ(vkrsmooth_(&hi, &lo, &r, &s, &x, &out), 0);
    EXPECT_DOUBLE_EQ(out, 10);
    EXPECT_DOUBLE_EQ(smooth_(&r, &s, &x, &lo, &hi), 10);

    // Equal bounds: a step from r to s at the bound, finite at the bound too.
    for (double at : {0.0, 5.0, -1e10}) {
        double a = at, b = at;
        x = at - 1;
        // With lo equal to hi the call returns 0. It writes r below the bound and s above it, and
        // at the bound the result is finite and within 0.01 of r.
        EXPECT_EQ(vkrsmooth_(&a, &b, &r, &s, &x, &out), 0);
        EXPECT_DOUBLE_EQ(out, 10);
        x = at + 1;
        vkrsmooth_(&a, &b, &r, &s, &x, &out);
        EXPECT_DOUBLE_EQ(out, 20);
        x = at;
        vkrsmooth_(&a, &b, &r, &s, &x, &out);
        EXPECT_TRUE(std::isfinite(out)) << at;
        EXPECT_NEAR(out, 10, 0.01);
    }
}

TEST_F(ExprScalar, AbsoluteValueWithBranch)
{
    struct Case {
        int mode;
        double x;
        int branch;
        double result;
        int branchAfter;
        int newFlag;
    } cases[] = {
        {2, -0.1, 1, -0.1, 1, 3},
        {2, 0.1, 1, 0.1, 1, 2},
        {2, 0.1, -1, -0.1, -1, 3},
        {1, -0.1, 1, -0.1, 1, 1},
        {0, -0.1, 1, 0.1, -1, 0},
        {0, 0, -1, 0, 1, 0},
    };
    for (const auto &c : cases) {
        Mode(c.mode);
        int branch = c.branch;
        // Under Mode 0 the branch follows the sign of x, and x = 0 takes branch 1. Under Modes 1
        // and 2 the result is x times the kept branch, so -0.1 on branch 1 stays -0.1.
        EXPECT_DOUBLE_EQ(absdis_(&c.x, &branch), c.result);
        EXPECT_EQ(branch, c.branchAfter);
        EXPECT_EQ(NewFlag(), c.newFlag);
    }
    double b = 0.1;
    const double xs[] = {1, -1, 0.05, -0.05, 0};
    const double ys[] = {1, 1, 0.0625, 0.0625, 0.05};
    // Below |x| = b the values match (x*x + b*b) / (2b): 0.05 gives 0.0125 / 0.2 = 0.0625, and 0
    // gives b / 2. At |x| = b both pieces give 0.1.
    for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(sabs_(&xs[i], &b), ys[i]) << xs[i];
    double edge = 0.1;
    EXPECT_DOUBLE_EQ(sabs_(&edge, &b), 0.1);
}

TEST_F(ExprScalar, ModuloWithRevolutionCount)
{
    double off = 0, lo = 0, hi = 360, rev = 0;
    int on = 1;
    sys->firstCall = 1;
    double x = 725;
    // 725 folds two periods of 360 down to 5, and rev records the 2.
    EXPECT_DOUBLE_EQ(modulodh_(&x, &off, &lo, &hi, &rev, &on), 5);
    EXPECT_EQ(rev, 2);
    sys->firstCall = 0;
    Mode(2);
    x = 725 + 360;
    // Mode 2 keeps rev at 2, so 1085 - 720 = 365 lies outside [0, 360] and NewFlag reports 3.
    EXPECT_DOUBLE_EQ(modulo_(&x, &off, &lo, &hi, &rev), 365);
    EXPECT_EQ(rev, 2);
    EXPECT_EQ(NewFlag(), 3);
    int off_ = 0;
    Mode(2);
    // With a last argument of 0 instead of 1, the same Mode 2 call folds again: rev becomes 3 and
    // the flag is 2.
    EXPECT_DOUBLE_EQ(modulodh_(&x, &off, &lo, &hi, &rev, &off_), 5);
    EXPECT_EQ(rev, 3);
    EXPECT_EQ(NewFlag(), 2);

    // Free folding: the same as stepping a period at a time.
    Mode(0);
    struct Case {
        double x, rev0, result, rev;
    } cases[] = {
        {720, 0, 360, 1}, {360, 0, 360, 0}, {0, 0, 0, 0}, {-360, 0, 0, -1},
        {-1, 0, 359, -1}, {1085, 0, 5, 3}, {5, 3, 5, 0}, {90, 1, 90, 0},
    };
    for (const auto &c : cases) {
        double r = c.rev0;
        // On return, rev counts the periods removed from x, whatever it held before: 5 with rev 3
        // gives rev 0. A value on an end stays put, so 360 is kept and 720 stops at 360 after one
        // step.
        EXPECT_DOUBLE_EQ(modulo_(&c.x, &off, &lo, &hi, &r), c.result) << c.x;
        EXPECT_EQ(r, c.rev) << c.x;
    }
    double offset = 10, lo2 = -180, hi2 = 180;
    rev = 0;
    x = 350;
    // With offset 10 on [-180, 180], 350 returns 0 after one period.
    EXPECT_DOUBLE_EQ(modulo_(&x, &offset, &lo2, &hi2, &rev), 0);
    EXPECT_EQ(rev, 1);

    // Empty ranges, huge and non-finite arguments return at once.
    double same = 360;
    x = 1234;
    EXPECT_DOUBLE_EQ(modulo_(&x, &off, &same, &hi, &rev), 1234);
    EXPECT_DOUBLE_EQ(modulo_(&x, &off, &hi, &lo, &rev), 1234);
    double inf = INFINITY;
    EXPECT_DOUBLE_EQ(modulo_(&x, &off, &lo, &inf, &rev), 1234);
    rev = 0;
    x = 1e300;
    // 1e300 is about 2.8e297 periods, and subtracting 360 at a time would leave it unchanged in
    // double precision. Even so, the result must land in [0, 360] with rev above 1e296.
    double r = modulo_(&x, &off, &lo, &hi, &rev);
    EXPECT_TRUE(r >= 0 && r <= 360);
    EXPECT_GT(rev, 1e296);
    x = -1e300;
    r = modulo_(&x, &off, &lo, &hi, &rev);
    EXPECT_TRUE(r >= 0 && r <= 360);
    x = INFINITY;
    EXPECT_EQ(modulo_(&x, &off, &lo, &hi, &rev), INFINITY);
    x = NAN;
    EXPECT_TRUE(std::isnan(modulo_(&x, &off, &lo, &hi, &rev)));
}

TEST_F(ExprScalar, SignedSquareRoot)
{
    double c = 0.01;
    struct Case {
        int mode;
        double x;
        int branch;
        double result;
        int branchAfter;
        int newFlag;
    } cases[] = {
        {0, 0.005, 1, 0.05, 0, 0},
        {0, 0.04, 0, 0.2, 1, 0},
        {0, -0.04, 0, -0.2, -1, 0},
        {0, -0.01, 0, -0.1, 0, 0},
        {2, 0.04, 0, 0.4, 0, 3},
        {2, 0.005, 1, std::sqrt(0.005), 1, 3},
        {2, 0.005, -1, -std::sqrt(0.005), -1, 3},
        {2, -0.04, -1, -0.2, -1, 2},
        {1, 0.04, 0, 0.4, 0, 1},
    };
    for (const auto &k : cases) {
        Mode(k.mode);
        int branch = k.branch;
        // Branch 0 gives x / sqrt(c): 0.005 / 0.1 = 0.05, and 0.04 held there gives 0.4. Branches
        // 1 and -1 give the signed square root. At x = -c = -0.01 both pieces give -0.1, and Mode
        // 0 picks branch 0.
        EXPECT_DOUBLE_EQ(lsqrta_(&k.x, &c, &branch), k.result) << k.x;
        EXPECT_EQ(branch, k.branchAfter) << k.x;
        EXPECT_EQ(NewFlag(), k.newFlag) << k.x;
    }
    Mode(2);
    int branch = 0, off = 0;
    double x = 0.04;
    EXPECT_DOUBLE_EQ(lsqrtadh_(&x, &c, &branch, &off), 0.2);
    EXPECT_EQ(branch, 1);

    double zero = 0;
    try {
        // A zero xcrit is fatal: the message names the value, and a StopSignal with status 1 is
        // thrown.
        lsqrta_(&x, &zero, &branch);
        ADD_FAILURE() << "no stop";
    } catch (const vkr::StopSignal &stop) {
        EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(TakeErr(),
              "\nThe value of xcrit must be strictly positive\nxcrit = 0\nTerminating program.\n");
}

TEST_F(ExprScalar, Rounding)
{
    const double in[] = {0.5, -0.5, 1.49, 2.5, -2.5, -2.51, 3, 1e300, -0.0};
    const double out[] = {1, 0, 1, 3, -2, -3, 3, 1e300, 0};
    // Halves go upward: 0.5 and 2.5 give 1 and 3, while -0.5 and -2.5 give 0 and -2, as floor(x +
    // 0.5) would on these inputs.
    for (int i = 0; i < 9; ++i) EXPECT_DOUBLE_EQ(vkrround_(&in[i]), out[i]) << in[i];
}

TEST_F(ExprScalar, ExpressionErrorReportByQuietLevel)
{
    int instance = 3;
    SetQuiet(2);
    // The return equals the quiet level at 2 and 1. Level 2 prints nothing, level 1 prints a
    // warning, and level 0 prints a fatal message and throws.
    EXPECT_EQ(printerrsp_("x/y", "flow", "OR0000", &instance), 2);
    EXPECT_EQ(TakeErr(), "");
    SetQuiet(1);
    EXPECT_EQ(printerrsp_("x/y", "flow", "OR0000", &instance), 1);
    EXPECT_EQ(TakeErr(), "Please check expression 'x/y for flow'\n \nWarning in OR0000 instance 3.\n ");
    SetQuiet(0);
    try {
        printerrsp_("x/y", "flow", "OR0000", &instance);
        ADD_FAILURE() << "no stop";
    } catch (const vkr::StopSignal &stop) {
        EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(TakeErr(), "Please check expression 'x/y for flow'\n \nFatal error in OR0000 instance 3.\n "
                         "Terminating the program.\n ");
}

}  // namespace
