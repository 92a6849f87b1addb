// HVS11: parameter checks, the plain integration, the flow-direction latch
// with its dead-band reset in every evaluation mode, and the signal.
#include "hydcomp_support.h"

namespace {

using namespace comptest;
using namespace hydcomp;

class Hvs11 : public HydComp {
protected:
    // The threshold is given in L/min and stored by Init in m³/s.
    double real[2] = {1, 1};     // gain, threshold 1 L/min
    int integer[3] = {0, 2, 1};  // fluid, type of calculation, signal output
    // Init stores the density at 0 bar gauge here. is[0] holds the latch state: 0 for positive
    // flow, 1 for negative and 2 for the dead band.
    double rs[1] = {0};
    int is[1] = {0};
    int n = 2;

    int Init()
    {
        // The scratch value must come back as 0, and the accumulated volume must stay as it was.
        double scratch = 9, volume = 4;
        int status = stopStatus([&] { hvs11in_(&n, real, integer, rs, is, &scratch, &volume); });
        if (status == -1) {
            EXPECT_EQ(scratch, 0.0);
            EXPECT_EQ(volume, 4.0);
        }
        return status;
    }

    struct Result {
        double dvolume, mass, volume;
    };
    // Flow in L/min and accumulated volume in L.
    Result Step(double q, double volume, int mode)
    {
        // Set the evaluation mode and pass the same value as the flag.
        Mode(mode);
        int flag = mode;
        // The pressure, flow and volume are scaled during the call and restored; the signal must
        // stay untouched.
        double p = 12.5, signal = 3, qv = q, vol = 7.25, mass = -1, dvol = -1;
        hvs11_(&n, &p, &signal, &qv, &vol, &mass, &volume, &dvol, real, integer, rs, is, &flag);
        EXPECT_EQ(p, (12.5 * 1e5) / 1e5);
        EXPECT_EQ(qv, (q * 1.66666666666667e-05) / 1.66666666666667e-05);
        EXPECT_EQ(vol, (7.25 * 1e-6) / 1e-6);
        EXPECT_EQ(signal, 3.0);
        return {dvol, mass, volume};
    }
};

TEST_F(Hvs11, ParameterChecks)
{
    const std::string fatal = "\nFatal error in HVS11 instance 2.\nTerminating the program.\n";
    struct Case {
        double threshold;
        int fluid, type, output;
        std::string err;
    } cases[] = {
        {1, 0, 2, 1, ""},
        {0, 0, 1, 2, ""},
        {-1, 0, 2, 1, "\nThreshold of flow rate must be > 0.\n"},
        {1, 0, 3, 1, "\ntype of calculation must be in range [1..2].\n"},
        {1, 0, 2, 0, "\nsignal output must be in range [1..2].\n"},
        {1, 101, 1, 1,
         "\nHydraulic fluid with index 101 is not set.\nA Hydraulic fluid definition submodel with index 101 "
         "should be available in your circuit.\n\nindex of hydraulic fluid must be in range [0..100].\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        real[1] = c.threshold, integer[0] = c.fluid, integer[1] = c.type, integer[2] = c.output;
        bool ok = c.err.empty();
        EXPECT_EQ(Init(), ok ? -1 : 1) << c.err;
        EXPECT_EQ(Err(), ok ? c.err : c.err + fatal);
        if (ok) {
            EXPECT_EQ(real[1], c.threshold * 1.66666666666667e-05);
            EXPECT_EQ(rs[0], rhoAt(0));
        }
    }
}

TEST_F(Hvs11, IntegrationAndFlowDirectionLatch)
{
    ASSERT_EQ(Init(), -1);
    const double rho0 = rs[0];
    // 1 L/min = 1/60 L/s, so -6 L/min integrates at -0.1 L/s.
    const double lps = 1.66666666666667e-05 / 0.001;  // L/min -> L/s
    struct Case {
        int type, mode, state;
        double q, volume;
        int stateAfter;
        double dvolume, mass, volumeAfter;
        int newFlag;
    } cases[] = {
        {1, 0, 0, -6, 2, 0, -6 * lps, 0.002 * rho0, 2, 0},   // plain: either sign, no reset
        {1, 0, 0, 0, 2, 0, 0, 0.002 * rho0, 2, 0},
        {2, 0, 2, 5, 2, 0, 5 * lps, 0.002 * rho0, 2, 0},
        {2, 0, 0, -5, 2, 1, -5 * lps, 0.002 * rho0, 2, 0},
        {2, 0, 0, 1, 2, 2, 0, 0, 0, 0},                       // at the threshold: dead band, reset
        {2, 0, 1, -0.5, 2, 2, 0, 0, 0, 0},
        {2, 2, 0, 1, 2, 0, 1 * lps, 0.002 * rho0, 2, 3},      // locked: flow kept, change reported
        {2, 2, 1, -3, 2, 1, -3 * lps, 0.002 * rho0, 2, 2},
        {2, 2, 2, 0.5, 2, 2, 0, 0, 2, 2},                      // no reset outside a free evaluation
        {2, 2, 2, 2, 2, 2, 0, 0, 2, 3},
        {2, 1, 0, 0, 2, 0, 0, 0.002 * rho0, 2, 1},
    };
    for (const Case &c : cases) {
        integer[1] = c.type;
        is[0] = c.state;
        Result r = Step(c.q, c.volume, c.mode);
        EXPECT_EQ(is[0], c.stateAfter) << c.type << c.mode << " " << c.q;
        EXPECT_TRUE(near(r.dvolume, c.dvolume)) << c.type << c.mode << " " << c.q;
        EXPECT_TRUE(near(r.mass, c.mass)) << c.type << c.mode << " " << c.q;
        EXPECT_TRUE(near(r.volume, c.volumeAfter)) << c.type << c.mode << " " << c.q;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.type << c.mode << " " << c.q;
    }
    // Threshold 0 counts every nonzero flow and resets only at zero flow.
    real[1] = 0;
    integer[1] = 2;
    // 1e-9 L/min is above a zero threshold, so it sets state 0 and keeps the volume.
    EXPECT_EQ(Step(1e-9, 2, 0).volume, 2.0);
    EXPECT_EQ(is[0], 0);
    // Only an exactly zero flow falls in the dead band and resets the volume.
    EXPECT_EQ(Step(0, 2, 0).volume, 0.0);
    EXPECT_EQ(is[0], 2);
}

TEST_F(Hvs11, SignalOfVolumeOrMass)
{
    ASSERT_EQ(Init(), -1);
    int flag = 0;
    for (int output : {1, 2}) {
        integer[2] = output;
        double volume = 2.5;
        double signal = hvs11_macro0_(&n, &volume, real, integer, rs, is, &flag);
        // Output 1 is the gain times the volume in L. Output 2 is the mass, 0.0025 m³ times the
        // stored density.
        EXPECT_TRUE(near(signal, output == 1 ? 2.5 : rs[0] * 0.0025));
        EXPECT_EQ(volume, (2.5 * 0.001) / 0.001);
    }
    real[0] = 4;
    integer[2] = 1;
    double volume = 0.5;
    // Gain 4 × 0.5 L = 2.
    EXPECT_TRUE(near(hvs11_macro0_(&n, &volume, real, integer, rs, is, &flag), 2.0));
}

}  // namespace
