/*
 * Checks the numeric helpers with exact values: nextnum's step to the adjacent double toward a
 * target, the machine epsilon and the non-finite checks, the power and sign routines that take
 * their operands by pointer, two process-wide flags, and the floating-point setup word. Because
 * results are compared with EXPECT_EQ, they must match bit for bit.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "runtime/vkr_numeric.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();
const double kMinSub = std::numeric_limits<double>::denorm_min();

// When x equals y, nextnum still moves: upward from 0 or from a positive value, toward zero from a
// negative one. Going from 1.0 toward 0 the step is 2^-53, because the spacing of doubles halves
// below 1.
TEST(Numeric, NextnumAtTheEdges) {
    struct {
        double x, y, expected;
    } cases[] = {
        {1.0, 2.0, 1.0 + 0x1p-52},
        {1.0, 0.0, 1.0 - 0x1p-53},
        {-1.0, -2.0, -(1.0 + 0x1p-52)},
        {-1.0, 0.0, -(1.0 - 0x1p-53)},
        {0.0, -1.0, -kMinSub},
        {0.0, 1.0, kMinSub},
        {0.0, 0.0, kMinSub},
        {1.0, 1.0, 1.0 + 0x1p-52},
        {-1.0, -1.0, -(1.0 - 0x1p-53)},
        {kMinSub, 0.0, 0.0},
        {DBL_MIN, 0.0, DBL_MIN - kMinSub},
        {DBL_MIN - kMinSub, 1.0, DBL_MIN},
        {360.0, 0.0, std::nextafter(360.0, 0.0)},
        {DBL_MAX, 0.0, std::nextafter(DBL_MAX, 0.0)},
        {DBL_MAX, kInf, kInf},
    };
    for (auto c : cases) EXPECT_EQ(nextnum(c.x, c.y), c.expected) << c.x << " -> " << c.y;
}

TEST(Numeric, NextnumOfNonFiniteValuesEnds) {
    EXPECT_TRUE(std::isnan(nextnum(kNan, 1.0)));
    EXPECT_EQ(nextnum(kInf, kInf), kInf);
    // From an infinity toward a finite target, the result is the largest finite double of the same
    // sign.
    EXPECT_EQ(nextnum(kInf, 0.0), DBL_MAX);
    EXPECT_EQ(nextnum(-kInf, 0.0), -DBL_MAX);
}

TEST(Numeric, MachineEpsilonAndBadNumbers) {
    // 2.220446049250313e-16 equals 2^-52, the same value d1mach returns.
    EXPECT_EQ(GetMachEps(), 2.220446049250313e-16);
    EXPECT_EQ(d1mach(), 0x1p-52);
    EXPECT_EQ(BadNum(kNan), 1);
    EXPECT_EQ(BadNum(-kInf), 1);
    EXPECT_EQ(BadNum(DBL_MAX), 0);
    const double values[] = {1.0, kNan, kInf};
    // ContainsBadNum returns the 1-based position of the first NaN or infinity: kNan at index 1
    // gives 2. It returns 0 when there is none or when the count is 0.
    EXPECT_EQ(ContainsBadNum(3, values), 2);
    EXPECT_EQ(ContainsBadNum(1, values), 0);
    EXPECT_EQ(ContainsBadNum(0, values), 0);
    const double last[] = {0.0, 1.0, -kInf};
    EXPECT_EQ(ContainsBadNum(3, last), 3);
}

TEST(Numeric, PowersAndSign) {
    double x = 0, y = 2;
    EXPECT_EQ(vkr_pow_dd(&x, &y), 0.0);
    y = -1;
    EXPECT_EQ(vkr_pow_dd(&x, &y), std::pow(0.0, -1.0));
    x = 2, y = 0.5;
    EXPECT_EQ(vkr_pow_dd(&x, &y), std::sqrt(2.0));

    // With an INT_MIN exponent, vkr_pow_ddi gives 1 for base 1 and 0 for base 2, since
    // 2^-2147483648 underflows. 2^30 is still exact in a double.
    struct {
        double x;
        int n;
        double expected;
    } cases[] = {{2, -3, 0.125}, {3, 5, 243}, {7, 0, 1}, {-2, 3, -8}, {2, 30, 1073741824.0},
                 {1.0, std::numeric_limits<int>::min(), 1.0}, {2, std::numeric_limits<int>::min(), 0.0}};
    for (auto c : cases) {
        double b = c.x;
        int n = c.n;
        EXPECT_EQ(vkr_pow_ddi(&b, &n), c.expected) << c.x << "^" << c.n;
    }

    // vkr_d_sign returns |a| with the sign of b; a b of -0.0 counts as non-negative here and gives
    // +3.
    double a = -3, negZero = -0.0, neg = -1, pos = 2;
    EXPECT_EQ(vkr_d_sign(&a, &negZero), 3.0);
    EXPECT_EQ(vkr_d_sign(&a, &neg), -3.0);
    a = 3;
    EXPECT_EQ(vkr_d_sign(&a, &neg), -3.0);
    EXPECT_EQ(vkr_d_sign(&a, &pos), 3.0);
}

TEST(Numeric, ProcessWideSwitches) {
    // These switches are process-wide, so the first checks expect their starting state before this
    // test sets them.
    EXPECT_EQ(IsIntOptDisabled(), 0);
    disableintopt_();
    EXPECT_EQ(IsIntOptDisabled(), 1);
    EXPECT_EQ(firstcallofstep_(), 0);
    SetFirstCallOfStep();
    EXPECT_EQ(firstcallofstep_(), 1);
    ClearFirstCallOfStep();
    EXPECT_EQ(firstcallofstep_(), 0);
}

TEST(Numeric, FloatingPointSetUpReportsThePreviousWord) {
    // setupieeefp returns the control word in force before the call, so the second call reports
    // the word that the first one set.
    int first = setupieeefp();
    int second = setupieeefp();
    EXPECT_EQ(second, 0x9001F);
    EXPECT_EQ(first & 0x300, 0);  // rounding to nearest at start
}

}  // namespace
