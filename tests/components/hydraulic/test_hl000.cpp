// HL000: parameter checks with the option the friction lines share, the
// stores, the pressure rate of the line volume and its power.
#include "volume_reference.h"

namespace {

using namespace comptest;
using namespace hydcomp;

const double kPi = 3.141592653589793;
// Converts L/min to m³/s; Rate() uses it to build the flows it passes and checks.
const double kLpm = 1.66666666666667e-05;

class Hl000 : public HydComp {
protected:
    // D mm, L m, wall mm, Young bar, user bulk modulus bar; option, fluid.
    double real[5] = {10, 0.5, 1.5, 2e6, 12000};
    // integer[0] is the bulk modulus option: 1 calculates it, 2 takes the user value real[4].
    // integer[1] is the fluid index.
    int integer[2] = {1, 0};
    // hl000in_ fills rs: rs[0] with the line volume and rs[1] with the wall compliance term that
    // pressureRate uses.
    double rs[2] = {};
    int is[5] = {};
    int n = 3;

    // p is the initial pressure at port 1 in bar. The result is the stop status.
    int Init(double p = 5) { return stopStatus([&] { hl000in_(&n, real, integer, rs, is, &p, 0, 0); }); }

    // The pressure is in bar and the flows in L/min; the return value is the pressure rate in
    // bar/s. hl000_ scales its inputs to SI during the call and back afterwards. The checks expect
    // the result of that round trip, (p*1e5)/1e5, rather than p itself.
    double Rate(double p, double q1, double q2, double *power = nullptr, int absFlag = 0, double *absDest = nullptr,
                int signedFlag = 0, double *signedDest = nullptr)
    {
        // The -9 values reveal any output that hl000_ leaves unwritten.
        double pp = p, a = q1, b = q2, dp = -9, pw = -9;
        int flag = 0;
        hl000_(&n, &pp, &dp, &a, &b, absFlag, absDest, power ? power : &pw, signedFlag, signedDest, real, integer,
               rs, is, &flag);
        EXPECT_EQ(pp, (p * 1e5) / 1e5);
        EXPECT_EQ(a, (q1 * kLpm) / kLpm);
        EXPECT_EQ(b, (q2 * kLpm) / kLpm);
        return dp;
    }
};

// Text of a check that terminates at once, without the "Fatal error" trailer.
std::string stop(const char *message, const char *value)
{
    return std::string("\nSubmodel HL000 instance 3\n") + message + "\nValue is " + value +
           "\n\nTerminating program\n\n";
}

TEST_F(Hl000, ParameterChecks)
{
    const std::string fatal = "\nFatal error in HL000 instance 3.\nTerminating the program.\n";
    // The rows fix the order of the checks. A missing fluid is reported alone even with a bad
    // diameter. Only the diameter is reported when the length is also bad. The option range comes
    // after every other check.
    struct Case {
        const char *what;
        std::function<void(double *, int *, double &)> change;
        std::string err;
    } cases[] = {
        {"valid", [](double *, int *, double &) {}, ""},
        {"wall 0 and pressure -1.013", [](double *r, int *, double &p) { r[2] = 0; p = -1.013; }, ""},
        {"user bulk modulus", [](double *, int *i, double &) { i[0] = 2; }, ""},
        {"no fluid stops before the other checks", [](double *r, int *i, double &) { i[1] = 9; r[0] = 0; },
         "\nHydraulic fluid with index 9 is not set.\nA Hydraulic fluid definition submodel with index 9 "
         "should be available in your circuit.\n" + fatal},
        {"pressure", [](double *, int *, double &p) { p = -2; },
         stop("Pressure at port 1 must not be less than -1.013 bar.", "-2")},
        {"diameter first of the rest", [](double *r, int *, double &) { r[0] = 0; r[1] = 0; },
         stop("Diameter of pipe must be greater than zero.", "0")},
        {"length", [](double *r, int *, double &) { r[1] = -1; }, stop("Length of pipe must be greater than zero.", "-1")},
        {"wall", [](double *r, int *, double &) { r[2] = -0.1; },
         stop("Thickness of pipe/hose wall must be greater than (or equal to) zero.", "-0.1")},
        {"Young", [](double *r, int *, double &) { r[3] = 0; }, stop("Young's modulus must be greater than 0.", "0")},
        {"bulk modulus 0", [](double *r, int *i, double &) { i[0] = 2; r[4] = 0; },
         stop("User supplied bulk modulus must be greater than zero.", "0")},
        {"bulk modulus of the liquid", [](double *r, int *i, double &) { i[0] = 2; r[4] = 17000; },
         "User supplied bulk modulus must be lower\nthan the nominal bulk modulus of the fluid.\n" + fatal},
        {"option 3 after every other check", [](double *, int *i, double &) { i[0] = 3; },
         "\n1 for calculated bulk modulus value 2 for user specified value must be in range [1..2].\n" + fatal},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Start each case from the fixture's user units. Init converts real in place, so the
        // values left by the previous case are already in SI.
        double r[5] = {10, 0.5, 1.5, 2e6, 12000}, p = 5;
        int i[2] = {1, 0};
        c.change(r, i, p);
        std::copy(r, r + 5, real);
        std::copy(i, i + 2, integer);
        // In this table every nonempty text goes with a stop.
        EXPECT_EQ(Init(p), c.err.empty() ? -1 : 1) << c.what;
        EXPECT_EQ(Err(), c.err) << c.what;
    }
}

TEST_F(Hl000, StoresPerOption)
{
    ASSERT_EQ(Init(), -1);
    EXPECT_EQ(real[0], 0.01);
    EXPECT_EQ(real[2], 0.0015);
    EXPECT_EQ(real[3], 2e11);
    // Volume = π·D²/4·L = π·0.01²/4·0.5, about 3.93e-5 m³.
    EXPECT_EQ(rs[0], ((0.01 * (0.01 * kPi)) * 0.25) * 0.5);
    // Thick-walled tube: r = D/2, a = (e + r)^2, b = r^2.
    const double a = (0.0015 + 0.005) * (0.0015 + 0.005), b = 0.005 * 0.005, e = 2e11;
    // r = 0.005 m, and a, b and Young's modulus are in SI. The 0.3 and -0.6 coefficients come
    // straight from the expected formula.
    EXPECT_TRUE(near(rs[1], 2 * ((((a + b) / (a - b)) + 0.3) / e) + (((-0.6) / e) * b) / (a - b)));

    // Restore user units before the next Init, since the previous one converted real in place. A
    // wall of 0 must give no compliance at all.
    real[0] = 10, real[2] = 0, real[3] = 2e6;
    ASSERT_EQ(Init(), -1);
    EXPECT_EQ(rs[1], 0.0);  // a rigid wall

    real[0] = 10, real[2] = 1.5, real[3] = 2e6, real[4] = 12000, integer[0] = 2;
    ASSERT_EQ(Init(), -1);
    double zero = 0;
    // Option 2 takes the user value 12000 bar = 1.2e9 Pa and subtracts the liquid's own
    // compressibility at 0 bar gauge.
    EXPECT_TRUE(near(rs[1], 1 / 1.2e9 + (-1 / bmliqonly_(&zero))));
}

TEST_F(Hl000, PressureRateAndPower)
{
    ASSERT_EQ(Init(), -1);
    // A net flow of 5 - 5 = 0 leaves the pressure rate at exactly zero.
    EXPECT_EQ(Rate(50, 5, -5), 0.0);
    for (double p : {0.0, 50.0, 250.0})
        EXPECT_TRUE(near(Rate(p, 5, 2), pressureRate(p * 1e5, rs[1], rs[0], 7 * kLpm) / 1e5, 1e-9)) << p;

    double power = -9, absDest = -9, signedDest = -9;
    // Output() has not been called yet. Only the absolute destination, whose flag is set, is
    // written; the power and the signed destination keep -9.
    Rate(50, 5, 2, &power, 1, &absDest, 0, &signedDest);
    EXPECT_EQ(power, -9);
    EXPECT_EQ(signedDest, -9);
    // Power = absolute pressure × net flow × q0At(p). With p = 50e5 Pa, the absolute pressure is
    // 5.1013e6 Pa and the flow is 7/60000 m³/s.
    const double expected = (50e5 + 101300) * (7 * kLpm) * q0At(50e5);
    EXPECT_TRUE(near(absDest, expected));
    Output(2);
    // Reversed flows give a negative power and signed value, while the absolute destination stays
    // positive.
    Rate(50, -5, -2, &power, 1, &absDest, 1, &signedDest);
    EXPECT_TRUE(near(power, -expected));
    EXPECT_TRUE(near(signedDest, -expected));
    EXPECT_TRUE(near(absDest, expected));
    Rate(50, 5, -5, &power);
    EXPECT_EQ(power, 0.0);

    ValidateRuntype(4);  // stabilizing
    // In a stabilizing run the rate is the net flow times 6e9 Pa/(m³/s), returned in bar/s:
    // 7/60000·6e9/1e5 = 7 bar/s.
    EXPECT_TRUE(near(Rate(50, 5, 2), 7 * kLpm * 6e9 / 1e5));
}

}  // namespace
