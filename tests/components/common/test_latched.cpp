// The latched lower limiter, dead zone and angle wrap in free, output and
// locked evaluations.
#include <limits>

#include "runtime/vkr_numeric.h"
#include "tests/components/comp_support.h"

namespace {

using namespace comptest;

class Latched : public CompTest {};

const double kNan = std::numeric_limits<double>::quiet_NaN();

TEST_F(Latched, LowerLimiter)
{
    struct Case {
        // state is the latch before the call: -1 held at the limit, 0 free.
        int mode;
        double x;
        int state;
        double result;
        int stateAfter, newFlag;
    } cases[] = {
        {0, 1.0, 0, 1.0, -1, 0},   // at the limit: held
        {0, 0.5, 0, 1.0, -1, 0},
        {0, 1.5, -1, 1.5, 0, 0},
        {0, kNan, -1, kNan, 0, 0},
        {2, 1.0, -1, 1.0, -1, 2},  // held, at the limit: no change
        {2, 1.1, -1, 1.0, -1, 3},
        {2, 1.0, 0, 1.0, 0, 3},
        {2, 1.5, 0, 1.5, 0, 2},
        {1, 3.0, -1, 1.0, -1, 1},  // output: state kept, nothing reported
    };
    const double lower = 1.0;
    // In free mode the limiter decides afresh: 1.0 or less returns 1 and holds; more releases, and
    // NaN compares false and passes through released. Locked mode keeps the latched side and flags
    // 3 when the input has crossed: 1.1 while held, or 1.0 while free.
    for (const auto &c : cases) {
        Mode(c.mode);
        int state = c.state;
        double r = llimit_(&c.x, &lower, &state);
        // NaN never equals itself, so those rows are checked with isnan.
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(r));
        else
            EXPECT_EQ(r, c.result) << c.mode << " " << c.x;
        EXPECT_EQ(state, c.stateAfter) << c.mode << " " << c.x;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.x;
    }
}

TEST_F(Latched, DeadZone)
{
    struct Case {
        int mode;
        double x;
        int state;
        double result;
        int stateAfter, newFlag;
    } cases[] = {
        {0, -1.0, 0, 0.0, 0, 0},  // both bounds belong to the zone
        {0, 2.0, 0, 0.0, 0, 0},
        {0, -3.0, 0, -2.0, -1, 0},
        {0, 5.0, 0, 3.0, 1, 0},
        {0, kNan, 0, kNan, 1, 0},
        {2, -1.0, -1, 0.0, -1, 3},  // leaving below at the lower bound
        {2, -1.5, -1, -0.5, -1, 2},
        {2, 2.0, 1, 0.0, 1, 3},     // leaving above at the upper bound
        {2, 2.5, 1, 0.5, 1, 2},
        {2, 3.0, 0, 0.0, 0, 3},
        {2, 0.0, 0, 0.0, 0, 2},
        {1, 5.0, 0, 0.0, 0, 1},
    };
    const double lower = -1.0, upper = 2.0;
    // Free mode: inside [-1, 2] gives 0, below gives x - lower (-3 gives -2), above gives x -
    // upper (5 gives 3), and NaN fails both tests and lands on the upper side. Locked mode keeps
    // the side's formula and flags 3 once x reaches a bound of another side, such as 3.0 while
    // inside.
    for (const auto &c : cases) {
        Mode(c.mode);
        int state = c.state;
        double r = dead_(&c.x, &lower, &upper, &state);
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(r));
        else
            EXPECT_EQ(r, c.result) << c.mode << " " << c.x;
        EXPECT_EQ(state, c.stateAfter) << c.mode << " " << c.x;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.x;
    }
}

TEST_F(Latched, AngleWrap)
{
    FirstEvaluation(true);  // computes the tolerance
    struct Case {
        int mode;
        double angle;
        int count;
        double wrapped;
        int countAfter, newFlag;
    } cases[] = {
        {0, 720.0, 5, 0.0, 2, 0},
        {0, -10.0, 0, 350.0, -1, 0},
        {0, 359.9, 3, 359.9, 0, 0},
        {0, -720.0, 0, 0.0, -2, 0},
        {0, 360.0, 0, 0.0, 1, 0},
        {0, -1e-20, 0, 360.0, -1, 0},  // wraps to 360 - tiny, which rounds to 360
        {2, 360.0000000000001, 0, 360.0000000000001, 0, 2},
        {2, 361.0, 0, 361.0, 0, 3},
        {2, -1.0, 0, -1.0, 0, 3},
        {2, 725.0, 2, 5.0, 2, 2},
        {1, 361.0, 0, 361.0, 0, 1},
    };
    // Free mode sets count to floor(angle / 360) and returns the remainder, so -10 gives count -1
    // and 350. Locked mode keeps the count, returns angle - 360 * count, and flags 3 when that
    // leaves [0, 360): 725 with count 2 gives 5 unflagged, 361 with count 0 is flagged, and
    // 360.0000000000001 stays inside the tolerance.
    for (const auto &c : cases) {
        Mode(c.mode);
        int count = c.count;
        double wrapped = -99;
        mod360_(&c.angle, &wrapped, &count);
        EXPECT_EQ(wrapped, c.wrapped) << c.mode << " " << c.angle;
        EXPECT_EQ(count, c.countAfter) << c.mode << " " << c.angle;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.angle;
    }
    // Five units in the last place below 360 is about 2.842e-13 degree.
    EXPECT_NEAR((360.0 - nextnum(360.0, 0.0)) * 5.0, 2.842e-13, 1e-16);
}

TEST_F(Latched, AngleWrapRefusesWhatItCannotCount)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Infinities, NaN and angles whose revolution count reaches the int limit each stop a free
    // evaluation with status 1.
    for (double angle : {inf, -inf, kNan, 1e300, 360.0 * 2147483647.0}) {
        capture.clear();
        Mode(0);
        int count = 0;
        double wrapped = 0;
        EXPECT_EQ(stopStatus([&] { mod360_(&angle, &wrapped, &count); }), 1) << angle;
        EXPECT_NE(Err().find("cannot be wrapped"), std::string::npos) << angle;
    }
    // Locked evaluations only subtract the latched revolutions.
    Mode(2);
    double angle = inf, wrapped = 0;
    int count = 4;
    // inf - 360 * 4 stays inf, the count is left alone and the run goes on.
    mod360_(&angle, &wrapped, &count);
    EXPECT_EQ(wrapped, inf);
    EXPECT_EQ(count, 4);
    // 2e9 revolutions stay below the int limit, and 720000000090 is exact in a double, so the
    // remainder comes back as exactly 90.
    double big = 360.0 * 2000000000.0 + 90.0;
    Mode(0);
    mod360_(&big, &wrapped, &count);
    EXPECT_EQ(count, 2000000000);
    EXPECT_EQ(wrapped, 90.0);
}

}  // namespace
