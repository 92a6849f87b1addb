// BAI21: parameter checks, stick and slip between the stops, resting at a
// stop and leaving it, gravity on the incline, and the activities.
#include <cmath>
#include <limits>

#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

// Follows the collected check messages whenever initialisation fails.
const char kFatal[] = "\nFatal error in BAI21 instance 1.\nTerminating the program.\n";

// Fixture for one BAI21 instance. Init reads the angle in degrees from real[9] and rewrites it, so
// tests that change real[9] call Init again.
class Bai21 : public MechTest {
protected:
    // m, Fs, Fc, cv, cw, dv, vs, xmin, xmax, angle
    double real[10] = {2, 10, 6, 1, 0.5, 0.01, 0.1, -0.1, 0.1, 0};
    int integer[1] = {0};
    // Init sets rs[1] to sin(angle) × m.
    double rs[2] = {-1, -1};
    // is[0] is the stick state (1 held, 0 sliding). is[2] is the stop state: −1 at the lower stop,
    // 1 at the upper, 0 between them.
    int is[7] = {};
    int n = 1;

    // Starts from rest at displacement x0.
    int Init(double x0 = 0)
    {
        double v0 = 0;
        return stopStatus([&] { bai21in_(&n, real, integer, rs, is, &v0, &x0); });
    }

    struct Out {
        double v, vdot, x, xdot, acc, ffric, stick;
    };
    // v and x go in and may be changed; the other outputs start at −99 so an unwritten one shows.
    // Without caller pointers, the activities land in local values set to 42.
    Out Calc(double f1, double f2, double v, double x, double *actR = nullptr,
             double *actI = nullptr)
    {
        Out o{v, -99, x, -99, -99, -99, -99};
        double r = 42, i = 42;
        bai21_(&n, &f1, &o.v, &o.vdot, &o.x, &o.xdot, &o.acc, &f2, &o.ffric, &o.stick,
               actR ? actR : &r, actI ? actI : &i, real, integer, rs, is);
        return o;
    }
};

TEST_F(Bai21, ParameterChecks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        double m, Fs, Fc, cv, cw, dv, vs, xmin, xmax, x0;
        std::string err;
    } cases[] = {
        {"sound", 2, 10, 6, 1, 0.5, 0.01, 0.1, -0.1, 0.1, 0, ""},
        {"equal limits at the start", 2, 10, 6, 1, 0.5, 0.01, 0.1, 0.1, 0.1, 0.1, ""},
        {"equal frictions, none", 2, 0, 0, 0, 0, 0.01, 0.1, -0.1, 0.1, -0.1, ""},
        {"massless", 0, 10, 6, 1, 0.5, 0.01, 0.1, -0.1, 0.1, 0, "\nMass must be > 0"},
        {"NaN mass", nan, 10, 6, 1, 0.5, 0.01, 0.1, -0.1, 0.1, 0, "\nMass must be > 0"},
        {"Coulomb above stiction", 2, 5, 6, 1, 0.5, 0.01, 0.1, -0.1, 0.1, 0,
         "\nCoulomb friction force (dynamic) cannot exceed the stiction friction force (static)"},
        {"negative everything", 2, -1, -2, -1, -1, 0, 0, -0.1, 0.1, 0,
         "\nStiction friction force (static) must be >= 0"
         "\nCoulomb friction force (dynamic) must be >= 0"
         "\nViscous friction must be >= 0\nWindage friction must be >= 0"
         "\nStick velocity threshold must be > 0\nStribeck constant must be > 0"},
        {"limits crossed", 2, 10, 6, 1, 0.5, 0.01, 0.1, 0.1, -0.1, 0,
         "\nLower displacement limit must be smaller than \nhigher displacement limit"
         "\nInitial mass displacement must be greater \nthan lower displacement limit"
         "\nInitial mass displacement must be smaller \nthan higher displacement limit"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // The angle is always 30°. Init stores it in radians, so rs[1] = sin(π/6) × 2 = 1.
        double in[10] = {c.m, c.Fs, c.Fc, c.cv, c.cw, c.dv, c.vs, c.xmin, c.xmax, 30};
        std::copy(in, in + 10, real);
        const bool ok = c.err.empty();
        EXPECT_EQ(Init(c.x0), ok ? -1 : 1) << c.what;
        EXPECT_EQ(Err(), ok ? "" : c.err + kFatal) << c.what;
        if (ok) {
            // Init turns 30° into radians, so real[9] must equal 30 × 0.0174532925199433.
            EXPECT_EQ(real[9], 30 * 0.0174532925199433) << c.what;
            EXPECT_EQ(rs[1], std::sin(real[9]) * c.m) << c.what;
        }
    }
}

TEST_F(Bai21, StickSlipBetweenTheStops)
{
    const double g = getgravity_();
    struct Case {
        const char *what;
        int mode;
        double Fs, Fc, angle, f1, f2, v, x;
        int stickState, stopState;
        Out out;
        int stickAfter, stopAfter, reported;
    } cases[] = {
        // Fnet = 20 - 1 - 0.5 at 1 m/s; Coulomb 6 N while sliding.
        {"sliding", 0, 10, 6, 0, 20, 0, 1, 0, 0, 0, {1, 6.25, 0, 1, 6.25, 6, 0}, 0, 0, 0},
        {"sliding back", 0, 10, 6, 0, 0, 20, -1, 0, 0, 0, {-1, -6.25, 0, -1, -6.25, -6, 0}, 0, 0,
         0},
        {"held", 0, 10, 6, 0, 5, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 5, 1}, 1, 0, 0},
        {"held, breaking loose", 2, 10, 6, 0, 12, 0, 0, 0, 1, 0, {0, 0, 0, 0, 0, 12, 1}, 1, 0, 1},
        {"breaking loose", 0, 10, 6, 0, 12, 0, 0, 0, 1, 0, {0, 3, 0, 0, 3, 6, 0}, 0, 0, 0},
        {"no dry friction", 0, 0, 0, 0, 12, 0, 0, 0, 1, 0, {0, 6, 0, 0, 6, 0, 0}, 0, 0, 0},
        // Upright: the weight pulls towards negative x.
        {"upright", 0, 10, 6, 90, 0, 0, 0, 0, 0, 0,
         {0, (-2 * g + 6) / 2, 0, 0, (-2 * g + 6) / 2, -6, 0}, 0, 0, 0},
        {"upright, held", 0, 10, 6, 90, 2 * g, 0, 0, 0, 0, 0, {0, 0, 0, 0, 0, 0, 1}, 1, 0, 0},
        // At a stop the friction law rests with its state.
        {"pushing into the upper stop", 0, 10, 6, 0, 20, 0, 0.5, 0.1, 1, 0,
         {0, 0, 0.1, 0, 0, 0, 1}, 1, 1, 0},
        {"at the stop, pulled back, locked", 2, 10, 6, 0, 0, 20, 0, 0.1, 1, 1,
         {0, 0, 0.1, 0, 0, 0, 1}, 1, 1, 1},
        {"leaving the stop", 0, 10, 6, 0, 0, 20, 0, 0.1, 0, 1, {0, -7, 0.1, 0, -7, -6, 0}, 0, 0,
         0},
        {"past the lower stop", 0, 10, 6, 0, 0, 20, -1, -0.2, 0, 0, {0, 0, -0.1, 0, 0, 0, 1}, 0,
         -1, 0},
    };
    for (const Case &c : cases) {
        real[1] = c.Fs, real[2] = c.Fc, real[9] = c.angle;
        ASSERT_EQ(Init(), -1) << c.what;
        Mode(c.mode);
        // Latched states are set after Init, so they are the ones the call sees.
        is[0] = c.stickState, is[2] = c.stopState;
        Out o = Calc(c.f1, c.f2, c.v, c.x);
        EXPECT_EQ(o.v, c.out.v) << c.what;
        EXPECT_TRUE(near(o.vdot, c.out.vdot)) << c.what;
        EXPECT_EQ(o.x, c.out.x) << c.what;
        EXPECT_EQ(o.xdot, c.out.xdot) << c.what;
        // The acceleration output always equals vdot.
        EXPECT_EQ(o.acc, o.vdot) << c.what;
        EXPECT_TRUE(near(o.ffric, c.out.ffric)) << c.what;
        EXPECT_EQ(o.stick, c.out.stick) << c.what;
        EXPECT_EQ(is[0], c.stickAfter) << c.what;
        EXPECT_EQ(is[2], c.stopAfter) << c.what;
        EXPECT_EQ(Reported(), c.reported) << c.what;
    }
}

TEST_F(Bai21, ActivitiesOfFrictionAndMass)
{
    // After Init, activity is off; no activity is written until Output(1) switches it on.
    ASSERT_EQ(Init(), -1);
    double actR = 42, actI = 42;
    Calc(20, 0, 1, 0, &actR, &actI);
    EXPECT_EQ(actR, 42);  // activity off
    // Once switched on, both activities start from 0 at t = 0.
    Output(1);
    Calc(20, 0, 1, 0, &actR, &actI);
    EXPECT_EQ(actR, 0);
    EXPECT_EQ(actI, 0);
    At(1.0);
    // PR = (6 + (0.5 + 1) * 1) * 1 = 7.5 W, PI = 2 * 6.25 = 12.5 W.
    Calc(20, 0, 1, 0, &actR, &actI);
    // (0 + 7.5) / 2 × 1 s = 3.75, and (0 + 12.5) / 2 × 1 s = 6.25, which fits trapezoidal
    // accumulation.
    EXPECT_TRUE(near(actR, 3.75));
    EXPECT_TRUE(near(actI, 6.25));
    At(2.0);
    // The reversed motion gives the same powers, each adding (7.5 + 7.5) / 2 and (12.5 + 12.5) / 2
    // over the next second.
    Calc(0, 20, -1, 0, &actR, &actI);  // both powers keep their sign of energy
    EXPECT_TRUE(near(actR, 3.75 + 7.5));
    EXPECT_TRUE(near(actI, 6.25 + 12.5));
}

}  // namespace
