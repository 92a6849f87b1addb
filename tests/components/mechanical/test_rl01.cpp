// RL01: the range checks that stop the run, the acceleration in rad/s2
// beside the speed derivative in rev/min per second, and the powers.
#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

// Radians per second in one rev/min (2π/60).
const double kRpm = 0.10471975511966;

class Rl01 : public MechTest {
protected:
    // inertia kg.m2, viscous N.m/(rev/min), Coulomb and stiction N.m
    double real[4] = {0.5, 0, 1, 2};
    // The latched motion state: -1 turning back, 0 stuck, 1 turning forward.
    int is[1] = {0};
    int n = 1;

    int Init()
    {
        double w = 0;
        return stopStatus([&] { rl01in_(&n, real, is, &w, 0, 0, 0, 0); });
    }
};

// "no inertia" also has negative viscous and Coulomb values, yet only the mass message appears:
// the run stops at the first failing check.
TEST_F(Rl01, FirstFailingCheckStopsTheRun)
{
    struct Case {
        const char *what;
        double J, cv, Tc, Ts;
        std::string err;
    } cases[] = {
        {"sound", 0.5, 0.01, 1, 2, ""},
        {"equal frictions", 0.5, 0, 2, 2, ""},
        {"tiny, within the margin", 0.5, 0, 3e-30, 2.5e-30, ""},
        {"no inertia", 0, -1, -1, 2, "\nSubmodel RL01 instance 1\nMass must be +ve\nValue is 0\n\n"},
        {"negative Coulomb", 0.5, 0, -1, 2,
         "\nSubmodel RL01 instance 1\nCoulomb friction can't be -ve\nValue is -1\n\n"},
        {"negative stiction", 0.5, 0, 1, -1,
         "\nSubmodel RL01 instance 1\nStiction friction can't be -ve\nValue is -1\n\n"},
        {"tiny, past the margin", 0.5, 0, 3e-30, 1e-30,
         "\nSubmodel RL01 instance 1\nStiction - Coulomb friction can't be -ve\nValue is -2e-30\n\n"},
        {"negative viscous", 0.5, -1, 1, 2,
         "\nSubmodel RL01 instance 1\nViscous friction coefficient can't be -ve\nValue is -1\n\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        real[0] = c.J, real[1] = c.cv, real[2] = c.Tc, real[3] = c.Ts;
        const bool ok = c.err.empty();
        EXPECT_EQ(Init(), ok ? -1 : 1) << c.what;
        EXPECT_EQ(Err(), ok ? "" : c.err + "Terminating program\n\n") << c.what;
        if (ok) {
            // The viscous coefficient is converted in place from per rev/min to per rad/s, that
            // is, multiplied by 60/(2π).
            EXPECT_EQ(real[1], c.cv * 9.54929658551372) << c.what;
        }
    }
}

TEST_F(Rl01, AccelerationInItsUnits)
{
    struct Case {
        const char *what;
        double cv, Tc, Ts, w, t1, t2;
        int state;
        double accel, Tvisc;
        int stateAfter;
    } cases[] = {
        // 0.01 N.m/(rev/min) at 60 rev/min is 0.6 N.m: -0.6 / 0.5 kg.m2.
        {"viscous only", 0.01, 0, 0, 60, 0, 0, 0, -1.2, 0.6, 0},
        {"sliding", 0, 1, 2, 60, 2, 0.5, 1, 1, 0, 1},
        {"sliding back", 0, 1, 2, -60, -2, 0.5, -1, -3, 0, -1},
        {"stuck", 0, 1, 2, 0, 1, 0, 0, 0, 0, 0},
        {"breaking loose", 0, 1, 2, 0, 2.5, 0, 0, 3, 0, 1},
    };
    for (const Case &c : cases) {
        // Re-initialising each case is needed because Init rescales real[1].
        real[0] = 0.5, real[1] = c.cv, real[2] = c.Tc, real[3] = c.Ts;
        ASSERT_EQ(Init(), -1) << c.what;
        is[0] = c.state;
        // One p serves as both power outputs; its preset 7 shows neither is written with output
        // off.
        double t1 = c.t1, t2 = c.t2, w = c.w, wdot = -99, accel = -99, Tvisc = -99, p = 7;
        rl01_(&n, &t1, &w, &wdot, &t2, &accel, &Tvisc, 0, nullptr, &p, 0, nullptr, 0, nullptr, &p,
              0, nullptr, real, is);
        // With J = 0.5, sliding gives (2 - 0.5 - 1)/0.5 = 1, sliding back gives (-2 - 0.5 + 1)/0.5
        // = -3, and breaking loose past stiction 2 gives (2.5 - 1)/0.5 = 3.
        EXPECT_TRUE(near(accel, c.accel)) << c.what;
        EXPECT_TRUE(near(wdot, c.accel / kRpm)) << c.what;
        EXPECT_TRUE(near(Tvisc, c.Tvisc)) << c.what;
        // w goes into rad/s and back in place, so the expected value repeats that rounding.
        EXPECT_EQ(w, (c.w * kRpm) / kRpm) << c.what;
        EXPECT_EQ(is[0], c.stateAfter) << c.what;
        EXPECT_EQ(p, 7) << c.what;
    }
}

TEST_F(Rl01, PowerOfFrictionAndInertia)
{
    ASSERT_EQ(Init(), -1);
    is[0] = 1;
    const double w0 = 60 * kRpm;  // rad/s; alpha 1 rad/s2 under 1.5 N.m net
    double t1 = 2, t2 = 0.5, w = 60, wdot, accel, Tvisc, pR = 7, pI = 7;
    double dest[4] = {7, 7, 7, 7};
    Output(2);
    rl01_(&n, &t1, &w, &wdot, &t2, &accel, &Tvisc, 0, &dest[0], &pR, 0, &dest[1], 0, &dest[2], &pI,
          0, &dest[3], real, is);
    // The inertia power is J·alpha·w = 0.5·1·w0, and the friction power is the Coulomb torque 1
    // N·m times w0.
    EXPECT_TRUE(near(pI, 0.5 * w0));
    EXPECT_TRUE(near(pR, w0 * 1.0));
    // With the flags clear, no destination is written.
    for (double d : dest) EXPECT_EQ(d, 7);
    Output(0);
    pR = pI = 7;
    w = 60, t1 = 0.5;
    is[0] = 1;  // slowing down at 2 rad/s2: Pinertia -w0, Pfrict w0 * (0 + 1)
    // With output off, only the first variable's flags are set; they fill both variables' pairs
    // while pR and pI stay unwritten.
    rl01_(&n, &t1, &w, &wdot, &t2, &accel, &Tvisc, 1, &dest[0], &pR, 1, &dest[1], 0, &dest[2], &pI,
          0, &dest[3], real, is);
    EXPECT_EQ(pR, 7);
    EXPECT_TRUE(near(dest[1], w0));
    EXPECT_TRUE(near(dest[0], w0));
    EXPECT_TRUE(near(dest[3], -w0));
    EXPECT_TRUE(near(dest[2], w0));
}

}  // namespace
