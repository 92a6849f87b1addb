// Karnopp friction with and without the Stribeck curve, for one mass and for
// two: sticking within the velocity threshold, breaking loose, the tolerance
// of one part in a thousand, and the momentum of two masses that stick.
#include <cmath>

#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

class Karnopp : public MechTest {};

// One mass of 2 kg; stiction 10 N, Coulomb 6 N, threshold 0.25 m/s,
// Stribeck constant 0.1 m/s unless a case says otherwise.
TEST_F(Karnopp, OneMassSticksWithinTheThresholdAndSlipsBeyondIt)
{
    const double kEdge = 1.001 * 10.0;  // the stiction level with its tolerance
    const double kStribeck02 = 6.0 + (10.0 - 6.0) * std::exp(-3.0 * 0.2 / 0.1);
    struct Case {
        const char *what;
        int mode, stribeck;
        double Fs, Fc, vs, v, F;
        int state;
        double vAfter, Ffric, a;
        int stateAfter, reported;
    } cases[] = {
        {"beyond the threshold", 0, 0, 10, 6, 0.1, 0.5, 20, 1, 0.5, 6, 7, 0, 0},
        {"beyond, pushed back", 0, 0, 10, 6, 0.1, 0.2501, -20, 1, 0.2501, 6, -13, 0, 0},
        {"at the threshold, held", 0, 0, 10, 6, 0.1, 0.25, 5, 0, 0, 5, 0, 1, 0},
        {"at the threshold, driven on", 0, 0, 10, 6, 0.1, 0.25, 20, 1, 0.25, 6, 7, 0, 0},
        {"at the threshold, decelerating", 0, 0, 10, 6, 0.1, 0.25, -20, 0, 0, -20, 0, 1, 0},
        // At rest the stick test uses the stiction level; slipping feels
        // the Coulomb level along the force.
        {"rest, at Fs", 0, 0, 10, 6, 0.1, 0, 10, 0, 0, 10, 0, 1, 0},
        {"rest, at the edge", 0, 0, 10, 6, 0.1, 0, kEdge, 0, 0, kEdge, 0, 1, 0},
        {"rest, past Fs", 0, 0, 10, 6, 0.1, 0, 10.02, 1, 0, 6, 2.01, 0, 0},
        {"rest, past -Fs", 0, 0, 10, 6, 0.1, 0, -10.02, 1, 0, -6, -2.01, 0, 0},
        // Latched states in locked evaluations.
        {"stuck, at the edge", 2, 0, 10, 6, 0.1, 0, kEdge, 1, 0, kEdge, 0, 1, 0},
        {"stuck, breaking loose", 2, 0, 10, 6, 0.1, 0, -10.02, 1, 0, -10.02, 0, 1, 1},
        {"slipping, decelerating", 2, 0, 10, 6, 0.1, 0.1, -20, 0, 0.1, 6, -13, 0, 1},
        {"slipping, accelerating", 2, 0, 10, 6, 0.1, 0.1, 20, 0, 0.1, 6, 7, 0, 0},
        {"slipping beyond, decelerating", 2, 0, 10, 6, 0.1, 0.3, -20, 0, 0.3, 6, -13, 0, 0},
        {"output", 1, 0, 10, 6, 0.1, 0.1, -20, 0, 0.1, 6, -13, 0, 0},
        // Without stiction the deceleration criterion is off.
        {"no stiction, slipping", 2, 0, 0, 6, 0.1, 0.1, -20, 0, 0.1, 6, -13, 0, 0},
        {"no stiction, held", 0, 0, 0, 6, 0.1, 0.1, 3, 0, 0, 3, 0, 1, 0},
        // No dry friction at all.
        {"none, free", 0, 0, 0, 0, 0.1, 0.1, 4, 1, 0.1, 0, 2, 0, 0},
        {"none, latched stuck", 2, 0, 0, 0, 0.1, 0.1, 4, 1, 0.1, 0, 2, 1, 1},
        {"none, slipping", 2, 0, 0, 0, 0.1, 0.1, 4, 0, 0.1, 0, 2, 0, 0},
        // Stribeck: the level falls from Fs to Fc with the speed.
        {"stribeck sliding", 0, 1, 10, 6, 0.1, 0.2, 20, 0, 0.2, kStribeck02, (20 - kStribeck02) / 2,
         0, 0},
        {"stribeck at rest", 0, 1, 10, 6, 0.1, 0, 10.02, 0, 0, 10, 0.01, 0, 0},
        {"stribeck without constant", 0, 1, 10, 6, 0, 0, 10.02, 0, 0, 6, 2.01, 0, 0},
    };
    for (const Case &c : cases) {
        Mode(c.mode);
        double m = 2, v = c.v, F = c.F, Fs = c.Fs, Fc = c.Fc, dv = 0.25, vs = c.vs;
        double Ffric = -99, stick = -99, a = -99, xdot = -99;
        int stribeck = c.stribeck, state = c.state;
        linert1c_(&m, &v, &F, &Fs, &Fc, &dv, &vs, &Ffric, &stick, &a, &xdot, &stribeck, &state);
        EXPECT_EQ(v, c.vAfter) << c.what;
        EXPECT_EQ(xdot, c.vAfter) << c.what;
        EXPECT_TRUE(near(Ffric, c.Ffric)) << c.what;
        EXPECT_TRUE(near(a, c.a)) << c.what;
        EXPECT_EQ(state, c.stateAfter) << c.what;
        const bool dry = c.Fs != 0 || c.Fc != 0;  // without, never stuck
        EXPECT_EQ(stick, dry && state == 1 ? 1.0 : 0.0) << c.what;
        EXPECT_EQ(Reported(), c.reported) << c.what;
    }
}

// Inner mass 1 kg, outer 3 kg; stiction 10 N, Coulomb 6 N, threshold 0.25.
TEST_F(Karnopp, TwoMassesStickAtTheirCommonVelocityAndShareTheAcceleration)
{
    struct Case {
        const char *what;
        int mode;
        double v1, v2, F1, F2;
        int state;
        double v1After, v2After, Ffric, a1, a2;
        int stateAfter, reported;
    } cases[] = {
        // Fr = (m2 F1 - m1 F2) / M = 3; the momentum stays: (0.1 - 0.3) / 4.
        {"opposite velocities stick", 0, 0.1, -0.1, 4, 0, 0, -0.05, -0.05, 3, 1, 1, 1, 0},
        {"slipping apart", 0, 1, 0, 4, 0, 1, 1, 0, 6, -2, 2, 0, 0},
        {"slipping back", 0, -1, 0, 4, 0, 1, -1, 0, -6, 10, -2, 0, 0},
        // ar = -20 - 6 * 4 / 3 < 0 while vr = 0.1 > 0.
        {"slipping, decelerating", 2, 0.1, 0, -20, 0, 0, 0.1, 0, 6, -26, 2, 0, 1},
        {"stuck, breaking loose", 2, 0.5, 0.5, 20, 0, 1, 0.5, 0.5, 15, 5, 5, 1, 1},
        {"stuck, held", 2, 0.5, 0.5, 12, 4, 1, 0.5, 0.5, 8, 4, 4, 1, 0},
    };
    for (const Case &c : cases) {
        Mode(c.mode);
        double m1 = 1, m2 = 3, v1 = c.v1, v2 = c.v2, F1 = c.F1, F2 = c.F2;
        double Fs = 10, Fc = 6, dv = 0.25, vs = 0.1, Ffric = -99, stick = -99;
        double a1 = -99, a2 = -99, x1 = -99, x2 = -99;
        int stribeck = 0, state = c.state;
        linert2c_(&m1, &m2, &v1, &v2, &F1, &F2, &Fs, &Fc, &dv, &vs, &stribeck, &Ffric, &a1, &a2,
                  &x1, &x2, &state, &stick);
        EXPECT_TRUE(near(v1, c.v1After)) << c.what;
        EXPECT_TRUE(near(v2, c.v2After)) << c.what;
        EXPECT_EQ(x1, v1) << c.what;
        EXPECT_EQ(x2, v2) << c.what;
        EXPECT_TRUE(near(Ffric, c.Ffric)) << c.what;
        EXPECT_TRUE(near(a1, c.a1)) << c.what;
        EXPECT_TRUE(near(a2, c.a2)) << c.what;
        EXPECT_EQ(state, c.stateAfter) << c.what;
        EXPECT_EQ(stick, state == 1 ? 1.0 : 0.0) << c.what;
        EXPECT_EQ(Reported(), c.reported) << c.what;
    }
}

TEST_F(Karnopp, OneMassFormIsTheLawWithoutSecondMass)
{
    for (int mode : {0, 2}) {
        for (double F : {5.0, 20.0, -20.0}) {
            double m = 2, v = 0.1, f = F, Fs = 10, Fc = 6, dv = 0.25, vs = 0.1;
            double a1 = -1, s1 = -1, a2 = -1, s2 = -1;
            int stribeck = 1, st1 = 0, st2 = 0;
            double v1 = v, v2 = v;
            Mode(mode);
            karnstrib1i_(&m, &v1, &f, &Fs, &Fc, &dv, &vs, &a1, &s1, &stribeck, &st1);
            int r1 = Reported();
            Mode(mode);
            karnstrib2i_(&m, nullptr, &v2, nullptr, &f, nullptr, &Fs, &Fc, &dv, &vs, &stribeck,
                         &a2, &st2, &s2);
            EXPECT_EQ(Reported(), r1);
            EXPECT_EQ(v1, v2);
            EXPECT_EQ(a1, a2);
            EXPECT_EQ(s1, s2);
            EXPECT_EQ(st1, st2);
        }
    }
}

}  // namespace
