// Pistons: parameter checks, the flow and volume the chamber sees, the
// forces on the bodies, the atmospheric power and the spring's activity.
#include <cmath>

#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

const double kPi = 3.141592653589793;
// One litre per minute in m³/s (1e-3 / 60); flows are expected in L/min.
const double kLpm = 1.66666666666667e-05;
// 20 mm bore, 10 mm rod.
const double kArea = ((0.02 * 0.02 - 0.01 * 0.01) * kPi) * 0.25;

// Builds the message for an undefined fluid index; index 101 also gets the range line appended.
std::string fluidMissing(int index)
{
    return "\nHydraulic fluid with index " + std::to_string(index) +
           " is not set.\nA Hydraulic fluid definition submodel with index " +
           std::to_string(index) + " should be available in your circuit.\n";
}

class Pistons : public MechTest {
protected:
    // Clearing capture after defineOil keeps whatever defining the fluid wrote out of the Err()
    // comparisons.
    void SetUp() override
    {
        MechTest::SetUp();
        defineOil();
        capture.clear();
    }
    int n = 1;
    int integer[1] = {0};
    double rs[1] = {-1};
    // rs[0] receives the annulus area the initialisers compute.
    int is[5] = {};
};

class Bap12 : public Pistons {
protected:
    double real[3] = {20, 10, 50};  // bore, rod, chamber length at zero displacement, mm

    // Init converts real[2] from millimetres to metres in place, so tests rewrite it before each
    // call.
    int Init() { return stopStatus([&] { bap12in_(&n, real, integer, rs, is, 0, 0); }); }
};

TEST_F(Bap12, ParameterChecks)
{
    const std::string fatal = "\nFatal error in BAP12 instance 1.\nTerminating the program.\n";
    struct Case {
        const char *what;
        double D, d;
        int fluid;
        std::string err;
        double area;
    } cases[] = {
        {"sound", 20, 10, 0, "", kArea},
        {"no rod", 20, 0, 0, "", (0.02 * 0.02 * kPi) * 0.25},
        {"rod as thick as the bore", 20, 20, 0, "", 0},
        {"no bore", 0, 0, 0, "\nPiston diameter must be > 0", 0},
        {"negative rod", 20, -1, 0, "\nRod diameter must be >= 0", 0},
        {"rod thicker", 10, 20, 0, "\nPiston diameter must be greater than rod diameter", 0},
        {"fluid not defined", 20, 10, 5, fluidMissing(5), 0},
        {"fluid out of range", 20, 10, 101,
         fluidMissing(101) + "\nindex of hydraulic fluid must be in range [0..100].\n", 0},
    };
    for (const Case &c : cases) {
        capture.clear();
        // The chamber length is reset to 50 mm because the previous successful Init left it in
        // metres.
        real[0] = c.D, real[1] = c.d, real[2] = 50, integer[0] = c.fluid;
        const bool ok = c.err.empty();
        EXPECT_EQ(Init(), ok ? -1 : 1) << c.what;
        EXPECT_EQ(Err(), ok ? "" : c.err + fatal) << c.what;
        if (ok) {
            // A rod as thick as the bore is accepted and gives a zero area.
            EXPECT_TRUE(near(rs[0], c.area)) << c.what;
            EXPECT_EQ(real[2], 50 * 0.001) << c.what;
        }
    }
}

TEST_F(Bap12, ForceFlowVolumeAndPower)
{
    ASSERT_EQ(Init(), -1);
    // The force before the piston's calculation: 10 bar on 1e-4 m2 is 100 N.
    double saved = rs[0], p = 10, f2 = 0;
    // A temporary round area makes the force exact: 10 bar is 1e6 Pa, and 1e6 Pa on 1e-4 m² is 100
    // N; with f2 = -30 the result is 70.
    rs[0] = 1e-4;
    EXPECT_EQ(bap12_macro0_(&n, &p, &f2, real, integer, rs, is), 100);
    f2 = -30;
    EXPECT_EQ(bap12_macro0_(&n, &p, &f2, real, integer, rs, is), 70);
    // p is converted to pascals and back in place, so the expected value repeats that arithmetic
    // rather than being exactly 10.
    EXPECT_EQ(p, (10 * 1e5) / 1e5);
    // Restoring the computed area keeps the evaluations below consistent with kArea.
    rs[0] = saved;

    // Length is 50 mm minus x in millimetres: x = 0.01 gives 40, 0.05 gives 0, and 0.06 gives -10.
    struct Case {
        double p, v, x, length;
    } cases[] = {
        {10, 0.1, 0.01, 40},
        {100, -0.2, 0.05, 0},   // displaced by the whole chamber
        {0, 0.1, 0.06, -10},    // and past it: no clamp
    };
    for (const Case &c : cases) {
        double q1 = -1, vol1 = -1, pin = c.p, f = 0, f3 = 0, v = c.v, x = c.x, length = -1, pw = 7;
        bap12_(&n, &q1, &vol1, &pin, &f, &f3, &v, &x, &length, &pw, 0, nullptr, 0, nullptr, real,
               integer, rs, is);
        // The expected flow is v·area in m³/s divided by q0At at the pressure in pascals, then
        // expressed in L/min.
        EXPECT_TRUE(near(q1, (c.v * kArea) / q0At(c.p * 1e5) / kLpm)) << c.p;
        EXPECT_TRUE(near(length, c.length, 1e-9)) << c.p;
        // Volume in cm³: length in metres times area, divided by 1e-6.
        EXPECT_TRUE(near(vol1, c.length * 0.001 * kArea / 1e-6, 1e-9)) << c.p;
        EXPECT_EQ(pin, (c.p * 1e5) / 1e5);
        // With power output off, pw keeps its preset 7.
        EXPECT_EQ(pw, 7);
    }
    // The atmosphere on the piston: the signed pair is the one after the
    // variable.
    Output(2);
    double q1, vol1, pin = 10, f = 0, f3 = 0, v = -0.1, x = 0, length, pw = 7, sd = 7, ad = 7;
    bap12_(&n, &q1, &vol1, &pin, &f, &f3, &v, &x, &length, &pw, 1, &sd, 1, &ad, real, integer, rs,
           is);
    // Atmospheric pressure 101300 Pa on the annulus times v = -0.1 gives a negative power. The
    // absolute slot ad therefore equals -pw, and the signed slot sd equals pw.
    EXPECT_TRUE(near(pw, -0.1 * (kArea * 101300)));
    EXPECT_EQ(sd, pw);
    EXPECT_EQ(ad, -pw);
}

// Both spring pistons share one layout. Init scales the stiffness from N/mm to N/m and the length
// from mm to m, and leaves the preload unchanged.
class SpringPistons : public Pistons {
protected:
    // bore, rod (mm), stiffness N/mm, preload N, chamber length mm
    double real[5] = {20, 10, 10, 5, 50};

    int InitBap16() { return stopStatus([&] { bap16in_(&n, real, integer, rs, is); }); }
    int InitBrp16() { return stopStatus([&] { brp16in_(&n, real, integer, rs, is); }); }
};

// The two models order their messages differently: BRP16 reports the preload first, and only BRP16
// adds a warning line to a non-fatal preload message.
TEST_F(SpringPistons, ParameterChecks)
{
    struct Case {
        const char *what;
        double D, d, k, F0;
        std::string bap16, brp16;  // messages, with the closing lines
    } cases[] = {
        {"sound", 20, 10, 10, 5, "", ""},
        {"tension", 20, 10, 10, -10, "\nUsually the spring is use in compression F0 >= 0",
         "\nUsually the spring is use in compression: F0 >= 0\nWarning in BRP16 instance 1.\n"},
        {"no stiffness", 20, 10, 0, 5,
         "\nSpring stiffness must be > 0\nFatal error in BAP16 instance 1.\nTerminating the program.\n",
         "\nSpring stiffness must be > 0\nFatal error in BRP16 instance 1.\nTerminating the program.\n"},
        {"all wrong", 10, 20, -1, -1,
         "\nPiston diameter must be greater than rod diameter\nSpring stiffness must be > 0"
         "\nUsually the spring is use in compression F0 >= 0"
         "\nFatal error in BAP16 instance 1.\nTerminating the program.\n",
         "\nUsually the spring is use in compression: F0 >= 0"
         "\nPiston diameter must be greater than rod diameter\nSpring stiffness must be > 0"
         "\nFatal error in BRP16 instance 1.\nTerminating the program.\n"},
    };
    for (const Case &c : cases) {
        for (bool bap : {true, false}) {
            capture.clear();
            double in[5] = {c.D, c.d, c.k, c.F0, 50};
            std::copy(in, in + 5, real);
            const std::string &expected = bap ? c.bap16 : c.brp16;
            // A case is fatal exactly when its expected text contains "Fatal"; otherwise the run
            // carries on with status -1.
            const bool fatal = expected.find("Fatal") != std::string::npos;
            EXPECT_EQ(bap ? InitBap16() : InitBrp16(), fatal ? 1 : -1) << c.what;
            EXPECT_EQ(Err(), expected) << c.what;
            if (!fatal) {
                EXPECT_TRUE(near(rs[0], kArea)) << c.what;
                EXPECT_EQ(real[2], c.k * 1000) << c.what;
                EXPECT_EQ(real[3], c.F0) << c.what;
                EXPECT_EQ(real[4], 50 * 0.001) << c.what;
            }
        }
    }
}

TEST_F(SpringPistons, Bap16ForceAndSpringActivity)
{
    ASSERT_EQ(InitBap16(), -1);  // 10000 N/m, preload 5 N
    double q1, vol1, p = 10, f2 = 20, f3 = -1, v = 0.1, x = 0.01, length, act = 42;
    auto calc = [&] {
        bap16_(&n, &q1, &vol1, &p, &f2, &f3, &v, &x, &length, &act, real, integer, rs, is);
    };
    calc();
    // f3 = f2 + p·A + k·x + preload: 20 + 1e6·kArea + 10000·0.01 + 5.
    EXPECT_TRUE(near(f3, ((20 + 1e6 * kArea) + 100) + 5));
    EXPECT_TRUE(near(q1, (kArea * 0.1) / q0At(1e6) / kLpm));
    EXPECT_TRUE(near(length, 40, 1e-9));
    EXPECT_TRUE(near(vol1, 0.04 * kArea / 1e-6, 1e-9));
    EXPECT_EQ(p, (10 * 1e5) / 1e5);
    EXPECT_EQ(act, 42);  // activity off
    // Deflection force 100 N times 0.1 m/s; the preload does not count.
    Output(1);
    calc();
    // The first call with activity on starts the integral at 0.
    EXPECT_EQ(act, 0);  // registered
    At(1.0);
    calc();
    EXPECT_TRUE(near(act, 5));  // (0 + 10 W) / 2 over one second
    At(2.0);
    calc();
    // The second second adds (10 + 10)/2, bringing the total to 15.
    EXPECT_TRUE(near(act, 15));
}

TEST_F(SpringPistons, Brp16BetweenTwoBodies)
{
    ASSERT_EQ(InitBrp16(), -1);
    struct Case {
        const char *what;
        double va, xa, vb, xb, length;
    } cases[] = {
        {"moving together", 0.3, 0.02, 0.3, 0.02, 50},
        {"apart", 0.1, 0.01, 0.3, 0.03, 30},
        {"closing", 0.3, 0.03, 0.1, 0.01, 70},
    };
    const double pA = 1e6 * kArea;  // 10 bar
    for (const Case &c : cases) {
        double q1, vol1, p = 10, f2 = 20, f3 = -30, f4, f5, length, act = 42;
        double va = c.va, xa = c.xa, vb = c.vb, xb = c.xb;
        brp16_(&n, &q1, &vol1, &p, &f2, &f3, &f4, &va, &xa, &f5, &vb, &xb, &length, &act, real,
               integer, rs, is);
        // The spring deflects by the separation xb - xa at 10000 N/m, and the length shrinks by it
        // in millimetres: 0.02 m apart gives 30 mm.
        const double deflection = (c.xb - c.xa) * 10000;
        EXPECT_TRUE(near(q1, (kArea * (c.vb - c.va)) / q0At(1e6) / kLpm)) << c.what;
        // The two bodies receive opposite pressure, spring and preload forces, each added to its
        // own external force.
        EXPECT_TRUE(near(f4, ((-30 - pA) - deflection) - 5)) << c.what;
        EXPECT_TRUE(near(f5, ((20 + pA) + deflection) + 5)) << c.what;
        EXPECT_TRUE(near(length, c.length, 1e-9)) << c.what;
        EXPECT_TRUE(near(vol1, c.length * 0.001 * kArea / 1e-6, 1e-9)) << c.what;
        EXPECT_EQ(act, 42) << c.what;
    }
    Output(1);
    // With no pressure or external force, only the spring works: 0.02 m gives 200 N, at a relative
    // speed of 0.2 m/s.
    double q1, vol1, p = 0, f2 = 0, f3 = 0, f4, f5, length, act = 42;
    double va = 0.1, xa = 0.01, vb = 0.3, xb = 0.03;
    brp16_(&n, &q1, &vol1, &p, &f2, &f3, &f4, &va, &xa, &f5, &vb, &xb, &length, &act, real,
           integer, rs, is);
    // The first call registers activity at the start time; jumping to 2 s integrates (0 + 40)/2
    // over two seconds.
    At(2.0);
    brp16_(&n, &q1, &vol1, &p, &f2, &f3, &f4, &va, &xa, &f5, &vb, &xb, &length, &act, real,
           integer, rs, is);
    EXPECT_TRUE(near(act, 40));  // 200 N * 0.2 m/s, half of it over two seconds
}

}  // namespace
