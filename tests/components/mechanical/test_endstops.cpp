// End stops: contact and release of the rigid pair, rebound of the pair
// with restitution, and the force of the elastic stop with its damping ramp.
#include <cmath>

#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

// The fixture supplies Mode (0 free, 1 output, 2 locked, as the case names use them),
// FirstEvaluation, and Reported, the count of reported discontinuities.
class EndStops : public MechTest {};

// x and v are the states, xdot and vdot their derivatives. state is 1 at the upper stop, -1 at the
// lower and 0 between.
struct Motion {
    double x, xdot, v, vdot;
    int state;
};

TEST_F(EndStops, RigidPairHoldsTheBodyWhilePushedIntoAStop)
{
    struct Case {
        const char *what;
        int mode;
        bool first;
        double xmin, xmax;
        Motion in, out;
        int reported;
    } cases[] = {
        {"resting at the upper stop", 0, false, 0, 1, {1, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, 0},
        {"touching, pulled away", 0, false, 0, 1, {1, 0.3, 0, -1, 1}, {1, 0.3, 0, -1, 0}, 0},
        {"held, pulled away", 2, false, 0, 1, {1, 0, 0, -1, 1}, {1, 0, 0, 0, 1}, 1},
        {"held, pushed in", 2, false, 0, 1, {1, 0.2, 0.2, 3, 1}, {1, 0, 0, 0, 1}, 0},
        {"past the upper stop", 0, false, 0, 1, {1.2, 0.5, 0.5, 2, 0}, {1, 0, 0, 0, 1}, 0},
        {"past the lower stop", 0, false, 0, 1, {-0.1, -1, -1, 0, 0}, {0, 0, 0, 0, -1}, 0},
        {"held low, pushed up", 2, false, 0, 1, {0, 0, 0, 1, -1}, {0, 0, 0, 0, -1}, 1},
        {"between, moving", 2, false, 0, 1, {0.5, 1, 1, 0, 0}, {0.5, 1, 1, 0, 0}, 0},
        {"reaching the stop, locked", 2, false, 0, 1, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, 1},
        {"output", 1, false, 0, 1, {1, 1, 1, 0, 0}, {1, 1, 1, 0, 0}, 0},
        // The first evaluation puts a body that starts beyond a stop at it.
        {"first, beyond, free", 0, true, 0, 1, {1.2, 0.5, 0.5, 2, 0}, {1, 0, 0, 0, 1}, 0},
        {"first, beyond, locked", 2, true, 0, 1, {1.2, 0.5, 0.5, 2, 0}, {1, 0.5, 0, 2, 0}, 1},
        {"first, beyond, leaving", 0, true, 0, 1, {1.2, -0.5, -0.5, 0, 0}, {1, -0.5, -0.5, 0, 0},
         0},
        {"first, below", 2, true, 0, 1, {-1, -2, -2, 0, -1}, {0, 0, 0, 0, -1}, 0},
        // Equal limits: the upper stop is tested first.
        {"equal limits", 0, false, 0.5, 0.5, {0.5, 0, 0, 0, 0}, {0.5, 0, 0, 0, 1}, 0},
    };
    // A free call past the upper stop puts the body at 1 with zero rates and state 1. A locked
    // call that would change the state keeps it and reports instead, as in held, pulled away.
    for (const Case &c : cases) {
        Mode(c.mode);
        FirstEvaluation(c.first);
        Motion m = c.in;
        double xmin = c.xmin, xmax = c.xmax;
        endst2_(&m.x, &m.xdot, &m.v, &m.vdot, &xmin, &xmax, &m.state);
        EXPECT_EQ(m.x, c.out.x) << c.what;
        EXPECT_EQ(m.xdot, c.out.xdot) << c.what;
        EXPECT_EQ(m.v, c.out.v) << c.what;
        EXPECT_EQ(m.vdot, c.out.vdot) << c.what;
        EXPECT_EQ(m.state, c.out.state) << c.what;
        EXPECT_EQ(Reported(), c.reported) << c.what;
    }
}

// Stops at 0 and 1, restitution 0.5, no rebound below 0.1 m/s.
TEST_F(EndStops, RigidPairWithReboundSendsTheBodyBack)
{
    // xdot goes in as 9 so each case shows the value written.
    struct Case {
        const char *what;
        int mode;
        bool first;
        Motion in, out;
        int reported;
    } cases[] = {
        {"resting at the stop", 0, false, {1, 9, 0, 0, 0}, {1, 0, 0, 0, 0}, 0},
        {"hitting the upper stop", 0, false, {1.01, 9, 2, 5, 0}, {1, 2, -1, 0, 1}, 0},
        {"too slow to rebound", 0, false, {1, 9, 0.05, 5, 0}, {1, 0.05, 0, 0, 1}, 0},
        {"pushed into the stop", 0, false, {1, 9, 0, 5, 1}, {1, 0, 0, 0, 1}, 0},
        {"hitting the lower stop", 0, false, {-0.01, 9, -2, -5, 0}, {0, -2, 1, 0, -1}, 0},
        {"bounced, locked", 2, false, {1, 9, -1, -3, 1}, {1, -1, -1, 0, 1}, 1},
        {"between", 0, false, {0.5, 9, 1, 0, 1}, {0.5, 1, 1, 0, 0}, 0},
        {"reaching, locked", 2, false, {1, 9, 1, 0, 0}, {1, 1, 1, 0, 0}, 1},
        // No clamp at the first evaluation.
        {"first, beyond, locked", 2, true, {1.2, 9, 0.5, 0, 0}, {1.2, 0.5, 0.5, 0, 0}, 1},
    };
    // Hitting the upper stop at 2 m/s reverses to -0.5 · 2 = -1 with vdot 0 and state 1, while
    // xdot keeps the incoming 2. At 0.05 m/s, below vmin = 0.1, the body stops instead.
    for (const Case &c : cases) {
        Mode(c.mode);
        FirstEvaluation(c.first);
        Motion m = c.in;
        double xmin = 0, xmax = 1, vmin = 0.1, e = 0.5;
        endstrc_(&m.x, &m.xdot, &m.v, &m.vdot, &xmin, &xmax, &vmin, &e, &m.state);
        EXPECT_EQ(m.x, c.out.x) << c.what;
        EXPECT_EQ(m.xdot, c.out.xdot) << c.what;
        EXPECT_EQ(m.v, c.out.v) << c.what;
        EXPECT_EQ(m.vdot, c.out.vdot) << c.what;
        EXPECT_EQ(m.state, c.out.state) << c.what;
        EXPECT_EQ(Reported(), c.reported) << c.what;
    }
}

// Stiffness 1000 N/m, damping 10 N/(m/s), ramp 0.01 m unless zero.
TEST_F(EndStops, ElasticStopPushesWithSpringAndRampedDamping)
{
    // pen and vpen are the penetration and its rate. state -1 means apart and 0 in contact.
    struct Case {
        const char *what;
        int mode;
        double pen, vpen, x0;
        int state;
        double force;
        int stateAfter, reported;
    } cases[] = {
        {"apart", 0, -0.1, -1, 0.01, 0, 0, -1, 0},
        {"apart, touching, locked", 2, 0, 1, 0.01, -1, 0, -1, 1},
        {"touching", 0, 0, 2, 0.01, -1, 0, 0, 0},
        {"touching, no ramp", 0, 0, 2, 0, -1, 20, 0, 0},
        {"one ramp deep", 0, 0.01, 2, 0.01, -1, 10 + 10 * (1 - std::exp(-1.0)) * 2, 0, 0},
        {"leaving fast", 0, 0.02, -3, 0.01, 0, 20 + 10 * (1 - std::exp(-2.0)) * -3, 0, 0},
        // Latched in contact past the instant of separation: the spring
        // term pulls until the free evaluation separates.
        {"separating, locked", 2, -0.01, -1, 0.01, 0, -10, 0, 1},
        {"pressed, locked", 2, 0.005, 1, 0.01, 0, 5 + 10 * (1 - std::exp(-0.5)), 0, 0},
        {"output", 1, 0.005, 1, 0.01, -1, 0, -1, 0},
    };
    // The force is k · pen plus damping · (1 − exp(−pen/x0)) · vpen, with full damping when x0 =
    // 0. One ramp deep at 2 m/s gives 10 + 10 · 0.632 · 2 ≈ 22.6 N.
    for (const Case &c : cases) {
        Mode(c.mode);
        double pen = c.pen, vpen = c.vpen, k = 1000, damping = 10, x0 = c.x0, force = -99;
        int state = c.state;
        // In output mode the state stays -1 and the force 0, even while pressed 5 mm.
        endst1b_(&pen, &vpen, &k, &damping, &x0, &force, &state);
        EXPECT_TRUE(near(force, c.force)) << c.what;
        EXPECT_EQ(state, c.stateAfter) << c.what;
        EXPECT_EQ(Reported(), c.reported) << c.what;
    }
}

}  // namespace
