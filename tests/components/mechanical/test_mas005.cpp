// MAS005: parameter checks, sliding and sticking on an incline, the rigid
// stops, and the three power terms with their pairs.
#include <cmath>
#include <limits>

#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

const char kFatal[] = "\nFatal error in MAS005 instance 1.\nTerminating the program.\n";

// real holds the eight parameters. Init turns the angle into radians and stores sin(angle)·mass in
// rs[0]. is[0] is the latched motion direction (-1, 0, 1), and is[1] is the stop the body rests on
// (-1 lower, 1 upper, 0 none).
class Mas005 : public MechTest {
protected:
    // mass, viscous, windage, Coulomb, stiction, lower, upper, angle (degree)
    double real[8] = {2, 1, 0, 2, 3, -1, 1, 0};
    double rs[1] = {-1};
    int is[2] = {0, 0};
    int n = 1;

    int Init(double x0 = 0)
    {
        double v0 = 0;
        // v0 is always 0 here; only the initial displacement varies, which is what the limit
        // checks test.
        return stopStatus([&] { mas005in_(&n, real, rs, is, &v0, &x0, 0, 0, 0, 0, 0, 0); });
    }

    struct State {
        double v, vdot, x, xdot, a, Fvisc;
    };
    // Forces at ports 1 and 2; power destinations A..F in pair order.
    State Calc(double v, double x, double f1, double f2, double powers[3] = nullptr,
               int flagA = 0, int flagB = 0, double *dest = nullptr)
    {
        // The -99 sentinels show which outputs the call writes. v and x are passed by address, and
        // the stop cases expect them to be overwritten: x is clamped to the limit and v set to 0.
        State s{v, -99, x, -99, -99, -99};
        // Presetting 7 lets a test tell an unwritten power from a written one.
        double p[3] = {7, 7, 7};
        double *d = dest;
        // Six destination slots, two per power variable. Only the first variable's flags are set
        // by callers; the other flags are passed as 0.
        mas005_(&n, &s.v, &s.vdot, &s.x, &s.xdot, &s.a, &f1, &f2, &s.Fvisc, flagA, d, &p[0],
                flagB, d ? d + 1 : nullptr, 0, d ? d + 2 : nullptr, &p[1], 0, d ? d + 3 : nullptr,
                0, d ? d + 4 : nullptr, &p[2], 0, d ? d + 5 : nullptr, real, rs, is);
        if (powers) std::copy(p, p + 3, powers);
        return s;
    }
};

TEST_F(Mas005, ParameterChecks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        double m, cv, cw, Fc, Fs, lower, upper, x0;
        std::string err;
    } cases[] = {
        {"sound", 2, 1, 0, 2, 3, -1, 1, 0, ""},
        {"at the lower limit", 2, 1, 0, 2, 3, -1, 1, -1, ""},
        {"at the upper limit", 2, 1, 0, 2, 3, -1, 1, 1, ""},
        {"equal frictions", 2, 1, 0, 3, 3, -1, 1, 0, ""},
        {"massless", 0, 1, 0, 2, 3, -1, 1, 0, "\nMass must be positive\n"},
        {"NaN mass", nan, 1, 0, 2, 3, -1, 1, 0, "\nMass must be positive\n"},
        {"negative frictions", 2, -1, -1, -3, -2, -1, 1, 0,
         "\nCoulomb friction cannot be negative\n\nStiction friction cannot be negative\n"
         "\nViscous friction coefficient cannot be negative\n"
         "\nWindage coefficient cannot be negative\n"},
        {"Coulomb above stiction", 2, 1, 0, 4, 3, -1, 1, 0,
         "\nCoulomb friction cannot be greater than stiction\n"},
        {"limits crossed", 2, 1, 0, 2, 3, 1, -1, 0,
         "\nLower displacement limit must be smaller than \nhigher displacement limit"
         "\nInitial mass displacement must be greater \nthan lower displacement limit"
         "\nInitial mass displacement must be smaller \nthan higher displacement limit"},
        {"below", 2, 1, 0, 2, 3, -1, 1, -2,
         "\nInitial mass displacement must be greater \nthan lower displacement limit"},
        {"above", 2, 1, 0, 2, 3, -1, 1, 2,
         "\nInitial mass displacement must be smaller \nthan higher displacement limit"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // The angle is always 30 degrees here, so a sound run also checks the conversion.
        double in[8] = {c.m, c.cv, c.cw, c.Fc, c.Fs, c.lower, c.upper, 30};
        std::copy(in, in + 8, real);
        // Any message is fatal, so a non-empty expected message means status 1 and the text
        // followed by kFatal.
        EXPECT_EQ(Init(c.x0), c.err.empty() ? -1 : 1) << c.what;
        EXPECT_EQ(Err(), c.err.empty() ? "" : c.err + kFatal) << c.what;
        if (c.err.empty()) {
            EXPECT_EQ(real[7], 30 * 0.0174532925199433) << c.what;
            // rs[0] is sin(angle)·mass: 30 degrees with m = 2 gives 1.0.
            EXPECT_EQ(rs[0], std::sin(real[7]) * c.m) << c.what;
        }
    }
}

TEST_F(Mas005, SlidesSticksAndStopsOnItsSlope)
{
    const double g = getgravity_();
    struct Case {
        const char *what;
        int mode;
        double angle, v, x, f1, f2;
        int motion, stop;
        State out;
        int motionAfter, stopAfter, reported;
    } cases[] = {
        // (f2 - f1 - Fc - cv v) / m with Fc 2, cv 1, m 2.
        {"sliding", 0, 0, 1, 0, 0, 10, 1, 0, {1, 3.5, 0, 1, 3.5, 1}, 1, 0, 0},
        {"pushed back", 0, 0, -1, 0, 10, 0, -1, 0, {-1, -3.5, 0, -1, -3.5, -1}, -1, 0, 0},
        {"stuck", 0, 0, 0, 0, 0, 3, 0, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0},
        {"stuck, pushed past stiction, locked", 2, 0, 0, 0, 0, 3.5, 0, 0, {0, 0, 0, 0, 0, 0}, 0,
         0, 1},
        // Upright: the weight 2 g acts along +x here.
        {"upright", 0, 90, 0, 0, 0, 0, 0, 0, {0, (2 * g - 2) / 2, 0, 0, (2 * g - 2) / 2, 0}, 1, 0,
         0},
        {"upright, held", 0, 90, 0, 0, 2 * g, 0, 0, 0, {0, 0, 0, 0, 0, 0}, 0, 0, 0},
        // The stops hold the body while it pushes into them.
        {"at the upper stop", 0, 0, 0.5, 1, 0, 10, 1, 0, {0, 0, 1, 0, 0, 0}, 1, 1, 0},
        {"past the lower stop", 0, 0, -0.5, -1.1, 10, 0, -1, 0, {0, 0, -1, 0, 0, 0}, -1, -1, 0},
        {"held, pulled away, locked", 2, 0, 0, 1, 10, 0, -1, 1, {0, 0, 1, 0, 0, 0}, -1, 1, 1},
    };
    for (const Case &c : cases) {
        // Init runs again each case because it converts real[7] from degrees in place.
        real[7] = c.angle;
        ASSERT_EQ(Init(), -1) << c.what;
        Mode(c.mode);
        // The latched states are set after Init, just before the evaluation that reads them.
        is[0] = c.motion, is[1] = c.stop;
        State s = Calc(c.v, c.x, c.f1, c.f2);
        EXPECT_EQ(s.v, c.out.v) << c.what;
        EXPECT_TRUE(near(s.vdot, c.out.vdot)) << c.what;
        EXPECT_EQ(s.x, c.out.x) << c.what;
        EXPECT_EQ(s.xdot, c.out.xdot) << c.what;
        // The acceleration output mirrors the velocity derivative in every case.
        EXPECT_EQ(s.a, s.vdot) << c.what;
        EXPECT_EQ(s.Fvisc, c.out.Fvisc) << c.what;
        EXPECT_EQ(is[0], c.motionAfter) << c.what;
        EXPECT_EQ(is[1], c.stopAfter) << c.what;
        EXPECT_EQ(Reported(), c.reported) << c.what;
    }
}

TEST_F(Mas005, PowerOfFrictionMassAndGravity)
{
    const double g = getgravity_();
    real[7] = 30;
    ASSERT_EQ(Init(), -1);
    // At 30 degrees with a 2 kg mass, rs[0] is 1, so the weight component along x is g newtons,
    // and at 1 m/s gravity's power equals it.
    const double weight = rs[0] * g;
    double powers[3];
    Calc(1, 0, 0, 10, powers);
    EXPECT_EQ(powers[0], 7);  // no power output: nothing written
    Output(2);
    // Output mode 2 turns on the power terms; the same call with output off left powers[0] at its
    // preset 7.
    State s = Calc(1, 0, 0, 10, powers);
    // The mass's power is m·a·v, with m = 2 and v = 1.
    const double pMass = s.a * 2 * 1;
    EXPECT_TRUE(near(s.a, (10 + weight - 2 - 1) / 2));
    EXPECT_TRUE(near(powers[1], pMass));
    EXPECT_TRUE(near(powers[2], weight));
    EXPECT_TRUE(near(powers[0], 3));  // Coulomb 2 N and viscous 1 N at 1 m/s
    // The first variable's pairs steer all three: signed after, absolute
    // before each variable.
    Output(0);
    double dest[6] = {7, 7, 7, 7, 7, 7};
    is[0] = -1;  // sliding back at 1 m/s
    // Moving back at -1 m/s, the friction 2 + 1 now acts along +x, so a = (weight - 10 + 3)/2, and
    // the power is that times m = 2 and v = -1.
    const double pMassBack = ((weight - 10 + 2 + 1) / 2) * 2 * -1;
    // With output off but the first pairs flagged, the powers themselves stay unwritten while
    // every destination is filled: even slots get the absolute value and odd slots the signed one.
    Calc(-1, 0, 10, 0, powers, 1, 1, dest);
    EXPECT_TRUE(near(dest[1], 3));
    EXPECT_TRUE(near(dest[0], 3));
    EXPECT_TRUE(near(dest[3], pMassBack));
    EXPECT_TRUE(near(dest[2], std::fabs(pMassBack)));
    EXPECT_TRUE(near(dest[5], -weight));
    EXPECT_TRUE(near(dest[4], weight));
    EXPECT_EQ(powers[0], 7);
    std::fill(dest, dest + 6, 7);
    // Clearing the flags leaves all six destinations at their preset 7.
    Calc(-1, 0, 10, 0, powers, 0, 0, dest);
    for (double d : dest) EXPECT_EQ(d, 7);
}

}  // namespace
