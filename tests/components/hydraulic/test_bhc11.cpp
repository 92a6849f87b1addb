// BHC11: parameter checks, the chamber volume with its latched lower limit
// and warning, the pressure rate and the power.
#include "volume_reference.h"

namespace {

using namespace comptest;
using namespace hydcomp;

class Bhc11 : public HydComp {
protected:
    // Holds 10 cm3 before Init; a successful Init overwrites it in place with 1e-5 m3, and later
    // steps read that converted value.
    double real[1] = {10};  // dead volume, cm3
    int integer[1] = {0};
    double rs[1] = {};
    // is[0] is the latched side of the volume limit, 0 or -1. ParameterChecks sets is[1] to 7
    // before each Init so that the reset to 0 shows.
    int is[2] = {0, 7};
    int n = 1;

    int Init(double p1 = 20)
    {
        // Starts the four outputs at nonzero values so that the loop below proves Init zeroes each
        // of them.
        double v[4] = {1, 2, 3, 4};
        // stopStatus yields -1 when the call returns normally and 1 when it stops fatally.
        int status = stopStatus([&] { bhc11in_(&n, real, integer, rs, is, &p1, &v[0], &v[1], &v[2], &v[3], 0, 0); });
        for (double x : v) EXPECT_EQ(x, 0.0);
        return status;
    }

    struct Out {
        double dp1, vol, power;
    };
    // Pressure in bar, flows in L/min, port volumes in cm3.
    Out Step(double p1, const double (&q)[4], const double (&v)[4], int mode, int absFlag = 0,
             double *absDest = nullptr, int signedFlag = 0, double *signedDest = nullptr)
    {
        Mode(mode);
        // Starts each output at -9 so that a value bhc11_ never writes stands out.
        Out o{-9, -9, -9};
        double p = p1, qq[4], vv[4], t = 0.5;
        std::copy(q, q + 4, qq);
        std::copy(v, v + 4, vv);
        bhc11_(&n, &p, &o.dp1, &qq[0], &vv[0], &qq[1], &vv[1], &qq[2], &vv[2], &qq[3], &vv[3], &o.vol,
               absFlag, absDest, &o.power, signedFlag, signedDest, real, integer, rs, is, &t);
        // bhc11_ may scale its arguments to SI and back in place, so the inputs are compared with
        // that round trip, not with the raw values.
        EXPECT_EQ(p, (p1 * 1e5) / 1e5);
        for (int k = 0; k < 4; k++) {
            // 1.66666666666667e-05 m3/s is one L/min.
            EXPECT_EQ(qq[k], (q[k] * 1.66666666666667e-05) / 1.66666666666667e-05);
            EXPECT_EQ(vv[k], (v[k] * 1e-6) / 1e-6);
        }
        return o;
    }
};

TEST_F(Bhc11, ParameterChecks)
{
    const std::string fatal = "\nFatal error in BHC11 instance 1.\nTerminating the program.\n";
    struct Case {
        double p1, vol0;
        int fluid;
        std::string err;
    } cases[] = {
        {20, 10, 0, ""},
        {-1.013, 10, 0, ""},
        {-1.0130000000000001, 10, 0, "Initial pressure (-1.013 bar) must be higher than -1.013 bar.\n"},
        {20, 0, 0, "\nDead volume must be > 0"},
        {20, 10, 101,
         "\nHydraulic fluid with index 101 is not set.\nA Hydraulic fluid definition submodel with index 101 "
         "should be available in your circuit.\n\nindex of hydraulic fluid must be in range [0..100].\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Each case sets all three fixture fields before Init, so no value carries over from the
        // previous case.
        real[0] = c.vol0, integer[0] = c.fluid, is[1] = 7;
        bool ok = c.err.empty();
        EXPECT_EQ(Init(c.p1), ok ? -1 : 1) << c.err;
        EXPECT_EQ(Err(), ok ? c.err : c.err + fatal);
        if (ok) {
            EXPECT_EQ(real[0], 10 * 1e-6);
            // Worked: 10 cm3 becomes 1e-5 m3, and rs[0] keeps a hundredth of it, 1e-7 m3, as the
            // lower volume limit.
            EXPECT_EQ(rs[0], 10 * 1e-6 / 100);
            EXPECT_EQ(is[1], 0);
        }
    }
}

TEST_F(Bhc11, VolumeLimitAndPressureRate)
{
    ASSERT_EQ(Init(), -1);
    const double vol0 = 10e-6, lpm = 1.66666666666667e-05;
    // Worked: ports summing to -9.95 cm3 leave 0.05 cm3 = 5e-8 m3, below the 1e-7 limit. In mode 0
    // the volume clamps and the side latches to -1. In mode 2 it follows down to 5e-8, but no
    // lower than vol0/1000.
    struct Case {
        int mode, side;
        double ports[4];  // cm3, summed with the dead volume
        int sideAfter, newFlag;
        double volume;    // m3 used
        bool warns;
    } cases[] = {
        {0, 0, {0, 0, 0, 0}, 0, 0, vol0, false},
        {0, 0, {2, -1, 0.5, 3}, 0, 0, vol0 + 4.5e-6, false},
        {0, 0, {-9.95, 0, 0, 0}, -1, 0, vol0 / 100, true},  // the sum falls below the limit
        {0, -1, {-9.97, 0, 0, 0}, -1, 0, vol0 / 100, false},  // warned once per run
        {2, 0, {-9.95, 0, 0, 0}, 0, 3, vol0 * 0.005, false},  // follows the sum down...
        {2, 0, {-9.9995, 0, 0, 0}, 0, 3, vol0 / 1000, false}, // ...to a tenth of the limit
        {2, -1, {5, 0, 0, 0}, -1, 3, vol0 / 100, false},
        {0, -1, {5, 0, 0, 0}, 0, 0, vol0 + 5e-6, false},
    };
    for (const Case &c : cases) {
        capture.clear();
        is[0] = c.side;
        // Net flow 3 - 1 + 0.5 + 0 = 2.5 L/min, the flow the expected rate below uses.
        const double q[4] = {3, -1, 0.5, 0};
        Out o = Step(20, q, c.ports, c.mode);
        EXPECT_EQ(is[0], c.sideAfter) << c.mode << " " << c.ports[0];
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.ports[0];
        EXPECT_TRUE(near(o.vol, c.volume / 1e-6, 1e-9)) << c.mode << " " << c.ports[0];
        // pressureRate works in Pa/s; dividing by 1e5 gives bar/s, the unit of dp1.
        const double expected = pressureRate(20e5, 0, c.volume, 2.5 * lpm) / 1e5;
        EXPECT_TRUE(near(o.dp1, expected, 1e-9)) << c.mode << " " << c.ports[0];
        EXPECT_EQ(Err(), c.warns ? "\nWarning in BHC11 instance 1\nChamber volume is limited by vol0 / 100 = 0.000000.\n"
                                 : "")
            << c.mode << " " << c.ports[0];
    }
    // A new initialisation lets the warning come again.
    ASSERT_EQ(Init(), -1);
    capture.clear();
    // Clears the side latch, so only Init's reset decides whether the warning appears again.
    is[0] = 0;
    // A port of -10 cm3 cancels the whole dead volume, which forces the clamp.
    Step(20, {0, 0, 0, 0}, {-10, 0, 0, 0}, 0);
    EXPECT_NE(Err().find("Chamber volume is limited"), std::string::npos);
}

TEST_F(Bhc11, BalancedFlowsStabilizingRunAndPower)
{
    ASSERT_EQ(Init(), -1);
    Output(2);
    double absDest = 9, signedDest = 9;
    // The flows sum to zero, so both the pressure rate and the power come out exactly 0.
    Out balanced = Step(30, {2, -2, 1, -1}, {0, 0, 0, 0}, 0, 1, &absDest, 1, &signedDest);
    EXPECT_EQ(balanced.dp1, 0.0);
    EXPECT_EQ(balanced.power, 0.0);
    EXPECT_EQ(signedDest, 0.0);

    const double q = 6 * 1.66666666666667e-05, patm = 101300;
    Out o = Step(30, {6, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, &absDest, 1, &signedDest);
    // Worked: 6 L/min is 1e-4 m3/s, multiplied by the absolute pressure 30e5 + 101300 Pa and by
    // q0At at 30e5 Pa.
    const double power = (30e5 + patm) * q * q0At(30e5);
    EXPECT_TRUE(near(o.power, power, 1e-12));
    EXPECT_TRUE(near(signedDest, power, 1e-12));
    // Reversing the flow flips the sign of the signed destination, while the absolute destination
    // keeps the positive power.
    Step(30, {-6, 0, 0, 0}, {0, 0, 0, 0}, 0, 1, &absDest, 1, &signedDest);
    EXPECT_TRUE(near(absDest, power, 1e-12));
    EXPECT_TRUE(near(signedDest, -power, 1e-12));

    ValidateRuntype(4);  // stabilizing: the rate is the net flow times 6e9
    // Worked: 1e-4 m3/s times 6e9 is 6e5 Pa/s, or 6 bar/s.
    EXPECT_TRUE(near(Step(30, {6, 0, 0, 0}, {0, 0, 0, 0}, 0).dp1, q * 6e9 / 1e5, 1e-12));
    // Calls qmbpcdyn2_ directly with the same net flow and an unrelated pressure and volume; in
    // this mode the result is still q * 6e9.
    double p = 1e5, k = 0, v = 1e-5, net = q;
    EXPECT_EQ(qmbpcdyn2_(&p, &k, &v, &net), q * 6e9);
}

}  // namespace
