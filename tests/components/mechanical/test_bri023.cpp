// BRI023: initial positions in the stops and parameter checks, the two
// masses sticking or moving apart, the six stops, gravity, viscous and
// windage friction, and the four activities.
#include <cmath>

#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

// Expected messages are built from these pieces. Each initial stop penetration adds its own line
// followed by kHuge, and the whole block ends with a single kWarning (Init returns, status -1) or
// a single kFatal (status 1).
const char kFatal[] = "\nFatal error in BRI023 instance 1.\nTerminating the program.\n";
const char kWarning[] = "\nWarning in BRI023 instance 1.\n";
const char kHuge[] = "\nThis may give rise to a huge contact force";

class Bri023 : public MechTest {
protected:
    // M1, M2, Fs, Fc, cv, cw, dv, vs, xrel limits, x3 limits, x4 limits,
    // k (N/mm), c (N/(mm/s)), x0 (mm), angle
    static constexpr double kDefaults[18] = {1,    3,   10,   6,   0, 0, 0.01, 0.1, -0.01,
                                             0.01, -0.1, 0.1, -0.2, 0.2, 1, 0.1, 1,   0};
    // Init rewrites some parameters in place: k goes from N/mm to N/m (1 → 1000), c to N/(m/s)
    // (0.1 → 100) and x0 from mm to m (1 → 0.001). A test that runs Init again must first reload
    // the user-unit values.
    double real[18] = {};
    int integer[1] = {0};
    // rs starts at -1 so a test can see what Init writes there. After Init, rs[1] and rs[2] hold
    // sin(angle) times M1 and M2.
    double rs[3] = {-1, -1, -1};
    // is[0] to is[5] are the six stop states, -1 while a stop is open, and is[6] is the stick
    // state of the two masses. Calc reads and updates them.
    int is[18] = {};
    int n = 1;

    void SetUp() override
    {
        MechTest::SetUp();
        // Only the parameters are reset here; Init is left to each test, so a test can change real
        // first, as Activities does.
        Defaults();
    }
    // The parameters in user units, as the runtime reloads them before an
    // initialisation.
    void Defaults() { std::copy(kDefaults, kDefaults + 18, real); }

    // Both velocities go in as zero, with the envelope at x3 and the inner body at x4. The cases
    // get -1 back with no message or a warning, and 1 when the message ends with kFatal.
    int Init(double x3 = 0, double x4 = 0)
    {
        double v3 = 0, v4 = 0;
        return stopStatus([&] { bri023in_(&n, real, integer, rs, is, &v3, &x3, &v4, &x4); });
    }

    // v3 and v4 are in-out because the sticking step can replace both with a common velocity.
    struct Out {
        double v3, v3dot, x3dot, acc3, v4, v4dot, x4dot, acc4;
        double fmin, fmax, fmin2, fmax2, vrel, xrel, sfric, stick;
        double act[4];
    };
    Out Calc(double p1, double p2, double p3, double p4, double v3, double x3, double v4,
             double x4)
    {
        Out o{};
        o.v3 = v3, o.v4 = v4;
        // 42 marks an activity the routine has not written; with activity output off, all four
        // keep it.
        for (double &a : o.act) a = 42;
        double t = 0;
        // Positions are passed as copies, so only velocities, derivatives and outputs come back to
        // the test.
        bri023_(&n, &p1, &p2, &o.v3, &o.v3dot, &x3, &o.x3dot, &o.acc3, &p3, &o.v4, &o.v4dot, &x4,
                &o.x4dot, &o.acc4, &p4, &o.fmin, &o.fmax, &o.fmin2, &o.fmax2, &o.vrel, &o.xrel,
                &o.sfric, &o.stick, &o.act[0], &o.act[1], &o.act[2], &o.act[3], real, integer, rs,
                is, &t);
        return o;
    }
};

TEST_F(Bri023, InitialPositionsAndParameterChecks)
{
    const std::string lowerRel =
        "\nInitial mass displacement m1 into the lower endstop (inner mass (piston)/envelope)";
    const std::string upperRel =
        "\nInitial mass displacement m1 into the upper endstop (inner body/envelope)";
    const std::string lowerIn =
        "\nInitial mass displacement m1 into the lower endstop (inner mass (piston)/fixed "
        "reference)";
    const std::string upperIn =
        "\nInitial mass displacement m1 into the upper endstop (inner body/fixed reference)";
    const std::string upperEnv =
        "\nInitial mass displacement m2 into the upper endstop (envelope/fixed reference)";
    const std::string lowerEnv =
        "\nInitial mass displacement m2 into the lower endstop (envelope/fixed reference)";
    const std::string limits = "\nLower displacement limit must be smaller than ";
    struct Case {
        const char *what;
        double x3, x4;
        int k;
        double value;
        std::string err;
        int status;
    } cases[] = {
        {"sound", 0, 0, -1, 0, "", -1},
        {"at the relative stop", 0, 0.01, -1, 0, "", -1},
        {"inner into the envelope", 0, -0.02, -1, 0, lowerRel + kHuge + kWarning, -1},
        {"inner out of the envelope", 0, 0.02, -1, 0, upperRel + kHuge + kWarning, -1},
        {"envelope up", 0.15, 0.15, -1, 0, upperEnv + kHuge + kWarning, -1},
        {"both down", -0.3, -0.3, -1, 0, lowerIn + kHuge + lowerEnv + kHuge + kWarning, -1},
        {"Coulomb above stiction", 0, 0, 3, 12,
         "\nCoulomb friction force (dynamic) is usually smaller than stiction friction force "
         "(static). But some chemical particles can change this behavior." +
             std::string(kWarning),
         -1},
        {"no inner mass", 0, 0, 0, 0, "\nMass of inner body (piston) (M1) must be > 0" + std::string(kFatal), 1},
        {"no envelope mass", 0, 0, 1, 0, "\nMass of envelope (M2) must be > 0" + std::string(kFatal), 1},
        {"no threshold", 0, 0, 6, 0, "\nStick velocity threshold must be > 0" + std::string(kFatal), 1},
        {"relative limits crossed", 0, 0, 9, -0.02,
         upperRel + kHuge + limits + "\nhigher displacement limit (inner mass (piston)/envelope) " +
             kFatal,
         1},
        {"envelope limits crossed", 0, 0, 11, -0.2,
         upperEnv + kHuge + limits + "\nhigher displacement limit (envelope/fixed reference)" +
             kFatal,
         1},
        {"inner limits crossed", 0, 0, 13, -0.3,
         upperIn + kHuge + limits +
             "\nhigher displacement limit (inner mass (piston)/fixed reference)" + kFatal,
         1},
        {"no stiffness", 0, 0, 14, 0, "\nLower limit stiffness must be > 0" + std::string(kFatal), 1},
        {"no damping", 0, 0, 15, 0, "\nLower limit contact damping must be > 0" + std::string(kFatal), 1},
        {"no ramp", 0, 0, 16, 0,
         "\nValue of lower limit contact damping \n(see documentation) must be > 0" +
             std::string(kFatal),
         1},
        {"negative windage", 0, 0, 5, -1,
         "\nWindage friction must be >= 0" + std::string(kFatal), 1},
    };
    // Masses, limits and contact values are as in kDefaults, but the angle is 30 degrees, so the
    // gravity terms in rs are not zero.
    const double sound[18] = {1, 3, 10, 6, 0, 0, 0.01, 0.1, -0.01, 0.01, -0.1, 0.1, -0.2, 0.2,
                              1, 0.1, 1, 30};
    for (const Case &c : cases) {
        capture.clear();
        std::copy(sound, sound + 18, real);
        // k = -1 keeps the sound set; otherwise one parameter is replaced. For example, k = 9 with
        // -0.02 puts the upper relative limit below the lower one at -0.01, and since xrel = 0
        // lies above -0.02, the upper-relative penetration message comes before the limit error.
        if (c.k >= 0) real[c.k] = c.value;
        EXPECT_EQ(Init(c.x3, c.x4), c.status) << c.what;
        EXPECT_EQ(Err(), c.err) << c.what;
        // Conversions and gravity terms are checked only when Init returned. With M1 = 1 and M2 =
        // 3 at 30 degrees, rs[1] = 0.5 and rs[2] = 1.5.
        if (c.status == -1) {
            EXPECT_EQ(real[14], 1000) << c.what;
            EXPECT_EQ(real[15], 0.1 * 1000) << c.what;
            EXPECT_EQ(real[16], 0.001) << c.what;
            EXPECT_EQ(rs[1], std::sin(30 * 0.0174532925199433) * 1) << c.what;
            EXPECT_EQ(rs[2], std::sin(30 * 0.0174532925199433) * 3) << c.what;
        }
    }
}

TEST_F(Bri023, MassesStickOrMoveApart)
{
    // Fs and Fc replace real[2] and real[3], and stickState is loaded into is[6] after Init. The
    // no dry friction case shows that p1 pushes the inner body and p2 the envelope: acc4 = 4 / 1
    // and acc3 = 1 / 3.
    struct Case {
        const char *what;
        double Fs, Fc, p1, p2, p3, p4, v3, v4;
        int stickState;
        double acc3, acc4, sfric, stick, v3After, v4After;
        int stickAfter;
    } cases[] = {
        // F4 = 4, F3 = 0: together at 4 / 4; Fr = (3 * 4 - 1 * 0) / 4.
        {"stuck together", 10, 6, 4, 0, 0, 0, 0, 0, 0, 1, 1, 3, 1, 0, 0, 1},
        {"pushed apart", 10, 6, 20, 0, 0, 0, 0, 0, 1, 6 / 3.0, 20 - 6, 6, 0, 0, 0, 0},
        // Within the threshold the momentum of both is kept.
        {"sticking at the common velocity", 10, 6, 4, 0, 0, 0, 0.002, -0.002, 0, 1, 1, 3, 1,
         (0.002 * 3 - 0.002 * 1) / 4, (0.002 * 3 - 0.002 * 1) / 4, 1},
        {"no dry friction", 0, 0, 4, 1, 0, 0, 0, 0, 1, 1 / 3.0, 4, 0, 0, 0, 0, 1},
    };
    // In pushed apart, the force needed to hold both together is 3 · 20 / 4 = 15 N, above Fs = 10,
    // so they slide with Fc = 6. The envelope gets 6 / 3 = 2, the inner body 20 − 6 = 14, and
    // is[6] drops to 0.
    for (const Case &c : cases) {
        // The user-unit parameters are reloaded because the previous Init converted real in place.
        Defaults();
        real[2] = c.Fs, real[3] = c.Fc;
        ASSERT_EQ(Init(), -1) << c.what;
        // This is set after Init, so it is the state the evaluation sees.
        is[6] = c.stickState;
        Out o = Calc(c.p1, c.p2, c.p3, c.p4, c.v3, 0, c.v4, 0);
        EXPECT_TRUE(near(o.acc3, c.acc3)) << c.what;
        EXPECT_TRUE(near(o.acc4, c.acc4)) << c.what;
        // The state derivatives are the returned accelerations and velocities themselves.
        EXPECT_EQ(o.v3dot, o.acc3) << c.what;
        EXPECT_EQ(o.v4dot, o.acc4) << c.what;
        EXPECT_TRUE(near(o.sfric, c.sfric)) << c.what;
        EXPECT_EQ(o.stick, c.stick) << c.what;
        // v3 and v4 change only when the masses stick within dv = 0.01. Here |vrel| = 0.004, so
        // both take (3 · 0.002 − 1 · 0.002) / 4 = 0.001.
        EXPECT_TRUE(near(o.v3, c.v3After)) << c.what;
        EXPECT_TRUE(near(o.v4, c.v4After)) << c.what;
        EXPECT_EQ(o.x3dot, o.v3) << c.what;
        EXPECT_EQ(o.x4dot, o.v4) << c.what;
        EXPECT_EQ(is[6], c.stickAfter) << c.what;
        // At zero positions no stop is touched, so every stop state stays -1.
        for (int i = 0; i < 6; i++) EXPECT_EQ(is[i], -1) << c.what << " stop " << i;
    }
}

// Without dry friction: 1 N/mm stops with 0.1 N/(mm/s) damping over 1 mm.
TEST_F(Bri023, StopsGravityAndViscousFriction)
{
    // g is read from the runtime, so the upright case (angle 90) expects exactly -g for both
    // masses.
    const double g = getgravity_();
    const double ramp1 = 100 * (1 - std::exp(-1.0));  // damping at one ramp depth
    // x3 and v3 belong to the envelope (M2 = 3), x4 and v4 to the inner body (M1 = 1). fmin and
    // fmax are the relative stop forces, and fmin2 and fmax2 the envelope's. For the upper
    // relative stop, xrel = 0.011 is 1 mm past 0.01, so 1000 N/m gives 1 N: 1/3 up on the envelope
    // and −1 on the inner body.
    struct Case {
        const char *what;
        double angle, cv, cw, v3, x3, v4, x4;
        double fmin, fmax, fmin2, fmax2, acc3, acc4;
    } cases[] = {
        {"inner at its upper relative stop", 0, 0, 0, 0, 0, 0, 0.011, 0, 1, 0, 0, 1 / 3.0, -1},
        {"and moving out", 0, 0, 0, 0, 0, 0.5, 0.011, 0, 1 + ramp1 * 0.5, 0, 0,
         (1 + ramp1 * 0.5) / 3, -(1 + ramp1 * 0.5)},
        {"inner at its lower relative stop", 0, 0, 0, 0, 0, 0, -0.011, 1, 0, 0, 0, -1 / 3.0, 1},
        {"envelope at its upper stop", 0, 0, 0, 0, 0.1005, 0, 0.1005, 0, 0, 0, 0.5, -0.5 / 3, 0},
        {"envelope at its lower stop", 0, 0, 0, -1, -0.1005, -1, -0.1005, 0, 0,
         0.5 + 100 * (1 - std::exp(-0.5)), 0,
         (0.5 + 100 * (1 - std::exp(-0.5))) / 3, 0},
        // The inner body's stops against the fixed reference have no variables.
        {"inner at its lower fixed stop", 0, 0, 0, 0, -0.2005, 0, -0.2005, 0, 0, 100.5, 0,
         100.5 / 3, 0.5},
        {"upright", 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -g, -g},
        // Relative and envelope friction with the same coefficients.
        {"viscous and windage", 0, 1, 0.5, 1, 0, 2, 0, 0, 0, 0, 0, 0, -1.5},
        {"envelope at rest", 0, 1, 0.5, 0, 0, -2, 0, 0, 0, 0, 0, -4 / 3.0, 4},
    };
    // With dry friction off, no sticking enters these forces.
    for (const Case &c : cases) {
        Defaults();
        // In viscous and windage, vrel = 1 gives 1 · 1 + 0.5 · 1² = 1.5 N against the inner body
        // (acc4 = −1.5). The envelope's own 1.5 N drag at v3 = 1 cancels the reaction, so acc3 =
        // 0.
        real[2] = 0, real[3] = 0, real[4] = c.cv, real[5] = c.cw, real[17] = c.angle;
        ASSERT_EQ(Init(), -1) << c.what;
        capture.clear();
        Out o = Calc(0, 0, 0, 0, c.v3, c.x3, c.v4, c.x4);
        EXPECT_TRUE(near(o.fmin, c.fmin, 1e-9)) << c.what;
        EXPECT_TRUE(near(o.fmax, c.fmax, 1e-9)) << c.what;
        EXPECT_TRUE(near(o.fmin2, c.fmin2, 1e-9)) << c.what;
        EXPECT_TRUE(near(o.fmax2, c.fmax2, 1e-9)) << c.what;
        EXPECT_TRUE(near(o.acc3, c.acc3, 1e-9)) << c.what;
        EXPECT_TRUE(near(o.acc4, c.acc4, 1e-9)) << c.what;
        // xrel and vrel are plain inner-minus-envelope differences, compared exactly.
        EXPECT_EQ(o.xrel, c.x4 - c.x3) << c.what;
        EXPECT_EQ(o.vrel, c.v4 - c.v3) << c.what;
        // With Fs and Fc at zero, the stick outputs stay zero.
        EXPECT_EQ(o.sfric, 0) << c.what;
        EXPECT_EQ(o.stick, 0) << c.what;
    }
}

TEST_F(Bri023, Activities)
{
    // Viscous and windage friction are on and dry friction is off, so the powers to integrate are
    // steady.
    real[2] = 0, real[3] = 0, real[4] = 1, real[5] = 0.5;
    real[13] = 0.05;  // the inner body's upper fixed stop
    ASSERT_EQ(Init(), -1);
    // Activity output is not enabled yet, so all four values keep the 42 marker.
    Out o = Calc(0, 0, 0, 0, 1, 0, 2, 0);
    for (double a : o.act) EXPECT_EQ(a, 42);  // activity off
    Output(1);
    Calc(0, 0, 0, 0, 1, 0, 2, 0);  // registration
    // Each later call adds the trapezoid of the previous and current power over the step. At t = 1
    // this gives 0.5 · (0 + 3) · 1 = 1.5.
    At(1.0);
    o = Calc(0, 0, 0, 0, 1, 0, 2, 0);
    // PR = cv vrel^2 + cw vrel^3 + cv v3^2 + cw v3^3 = 3 W; PI1 = -1.5 * 1 * 2.
    EXPECT_TRUE(near(o.act[0], 1.5));
    // act[1] also reaches 1.5 from the -3 W of PI1, so the sign of that power does not carry into
    // the sum.
    EXPECT_TRUE(near(o.act[1], 1.5));
    // With no stop touched, act[2] and act[3] stay 0.
    EXPECT_EQ(o.act[2], 0);
    EXPECT_EQ(o.act[3], 0);
    // The upper relative stop 0.5 mm deep, closing at 1 m/s: its spring
    // and its full damping count.
    At(2.0);
    o = Calc(0, 0, 0, 0, 0, 0, 1, 0.0105);
    // pC is the spring power, 1000 N/m · 0.0005 m · 1 m/s. pR is the 1.5 W friction power of vrel
    // = 1 plus the damping power 100 · 1².
    const double pC = (1000 * 0.0005) * 1, pR = 1 * 1 + 0.5 * 1 + (100 * 1) * 1;
    EXPECT_TRUE(near(o.act[3], 0.5 * pC, 1e-9));
    // The step from t = 1 to 2 adds 0.5 · (3 + pR), the trapezoid between the old and new friction
    // power.
    EXPECT_TRUE(near(o.act[0], 1.5 + 0.5 * (3 + pR), 1e-9));
    // The inner body against the fixed reference does not count.
    At(3.0);
    // xrel = 0.0005 lies inside the relative limits, and the envelope at 0.05 is inside its own,
    // so only the inner body's upper fixed stop at 0.05 is penetrated.
    o = Calc(0, 0, 0, 0, 1, 0.05, 1, 0.0505);
    EXPECT_EQ(is[5], 0);
    // act[3] adds 0.5 · (pC + 0), the trapezoid down to zero contact power.
    EXPECT_TRUE(near(o.act[3], 0.5 * pC + 0.5 * pC, 1e-9));
    // The new friction power is 1.5 W from v3 = 1 alone, since vrel = 0.
    EXPECT_TRUE(near(o.act[0], 1.5 + 0.5 * (3 + pR) + 0.5 * (pR + 1 + 0.5), 1e-9));
}

}  // namespace
