// CV000: parameter checks, SI parameters, the latched valve state with its
// hysteresis in every evaluation mode, and the power term.
#include "hydcomp_support.h"

namespace {

using namespace comptest;
using namespace hydcomp;

const char kFatal[] = "\nFatal error in CV000 instance 1.\nTerminating the program.\n";

class Cv000 : public HydComp {
protected:
    double real[3] = {2, 3, 0.5};  // cracking 2 bar, 3 (L/min)/bar, hysteresis 0.5 bar
    int integer[1] = {0};
    int is[1] = {0};
    int n = 1;

    int Init() { return stopStatus([&] { cv000in_(&n, real, integer, is, 0, 0); }); }

    // Outlet and inlet pressures in bar; returns qout in L/min.
    double Flow(double pin, double pout, int mode, int absFlag = 0, double *absDest = nullptr,
                double *power = nullptr, int signedFlag = 0, double *signedDest = nullptr)
    {
        Mode(mode);
        int flag = mode;
        double q = -99, po = pout, pi = pin, p = -99;
        cv000_(&n, &q, &po, &pi, absFlag, absDest, power ? power : &p, signedFlag, signedDest, real,
               integer, is, &flag);
        EXPECT_EQ(po, (pout * 1e5) / 1e5);
        EXPECT_EQ(pi, (pin * 1e5) / 1e5);
        return q;
    }
};

TEST_F(Cv000, ParameterChecks)
{
    struct Case {
        double crack, gradient, hyst;
        int fluid;
        std::string err;
    } cases[] = {
        {2, 3, 0.5, 0, ""},
        {0, 3, 0, 0, ""},
        {-1, 3, 0.5, 0, "Cracking pressure value unsuitable (value is -1.000000e+00), should be positive\n"},
        {2, 0, 0.5, 0, "Flow rate pressure gradient value unsuitable (value is 0.000000e+00), should be positive\n"},
        {2, 3, -0.1, 0, "Pressure hysteresis unsuitable (value is -1.000000e-01)\n"},
        {2, 3, 0.5, 5,
         "\nHydraulic fluid with index 5 is not set.\nA Hydraulic fluid definition submodel with index 5 "
         "should be available in your circuit.\n"},
        {2, 3, 0.5, 101,
         "\nHydraulic fluid with index 101 is not set.\nA Hydraulic fluid definition submodel with index 101 "
         "should be available in your circuit.\n\nindex of hydraulic fluid must be in range [0..100].\n"},
        {-1, NAN, 0.5, 0,
         "Cracking pressure value unsuitable (value is -1.000000e+00), should be positive\n"
         "Flow rate pressure gradient value unsuitable (value is nan), should be positive\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        real[0] = c.crack, real[1] = c.gradient, real[2] = c.hyst, integer[0] = c.fluid, is[0] = 7;
        bool ok = c.err.empty();
        EXPECT_EQ(Init(), ok ? -1 : 1) << c.err;
        EXPECT_EQ(Err(), ok ? c.err : c.err + kFatal);
        if (ok) {
            EXPECT_EQ(real[0], c.crack * 1e5);
            EXPECT_EQ(real[1], c.gradient * 1.66666666666667e-10);
            EXPECT_EQ(real[2], c.hyst * 1e5);
            EXPECT_EQ(is[0], -1);
        }
    }
}

TEST_F(Cv000, LatchedStateWithHysteresis)
{
    ASSERT_EQ(Init(), -1);
    struct Case {
        int mode, state;
        double pin, pout;
        int stateAfter;
        double q;  // L/min: 3 (L/min)/bar above the cracking pressure while open
        int newFlag;
    } cases[] = {
        {0, -1, 2.0, 0, 1, 0, 0},    // first decision by the sign alone: e = 0 opens
        {0, -1, 11.9, 10, 0, 0, 0},  // e = -0.1 stays closed though within the hysteresis
        {0, 1, 1.7, 0, 1, -0.9, 0},  // open, reverse flow within the band
        {0, 1, 1.4, 0, 0, 0, 0},     // e = -0.6 < -0.5 closes
        {0, 0, 2.3, 0, 0, 0, 0},     // closed, e = 0.3 below the hysteresis
        {0, 0, 2.5, 0, 1, 1.5, 0},   // e = 0.5 opens
        {2, 0, 3.0, 0, 0, 0, 3},     // locked: held closed, change reported
        {2, 1, 1.0, 0, 1, -3, 3},    // locked: held open, e = -1 reported
        {2, 1, 3.0, 0, 1, 3, 2},
        {2, -1, 3.0, 0, -1, 0, 3},   // undecided outside a free evaluation: closed
        {1, 0, 3.0, 0, 0, 0, 1},     // output: nothing decided or reported
    };
    for (const Case &c : cases) {
        is[0] = c.state;
        double q = Flow(c.pin, c.pout, c.mode);
        EXPECT_EQ(is[0], c.stateAfter) << c.mode << " " << c.pin;
        EXPECT_TRUE(near(q, c.q, 1e-12)) << c.mode << " " << c.pin << ": " << q;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.pin;
    }
    // No hysteresis: opens at e >= 0, closes at e < 0.
    real[2] = 0;
    is[0] = 0;
    Flow(2.0, 0, 0);
    EXPECT_EQ(is[0], 1);
    Flow(2.0 - 1e-9, 0, 0);
    EXPECT_EQ(is[0], 0);
}

TEST_F(Cv000, PowerOnlyWhenAskedAndAFluidLostSinceInitialisationStops)
{
    ASSERT_EQ(Init(), -1);
    is[0] = 1;
    double power = 7, absDest = 7, signedDest = 7;
    double q = Flow(6, 1, 0, 0, &absDest, &power, 0, &signedDest);
    EXPECT_EQ(power, 7);  // nothing asked
    EXPECT_TRUE(near(q, 9));

    const double qSI = (((6e5 - 1e5) - 2e5) * (3 * 1.66666666666667e-10));
    const double patm = 101300;
    const double expected = qSI * ((6e5 + patm) * q0At(6e5) - (1e5 + patm) * q0At(1e5));
    Flow(6, 1, 0, 1, &absDest, &power, 1, &signedDest);
    EXPECT_EQ(power, 7);  // pairs alone leave the variable
    EXPECT_TRUE(near(signedDest, expected));
    EXPECT_TRUE(near(absDest, std::fabs(expected)));
    Output(2);
    Flow(6, 1, 0, 0, nullptr, &power, 0, nullptr);
    EXPECT_TRUE(near(power, expected));
    EXPECT_GT(expected, 0);

    FirstEvaluation(true);
    EndRun();  // the registry no longer holds the fluid
    EXPECT_EQ(stopStatus([&] { Flow(6, 1, 0, 0, nullptr, &power); }), 1);
    EXPECT_EQ(Err(), std::string("\nHydraulic fluid with index 0 has not been defined.\n") + kFatal);
}

}  // namespace
