// QT001: parameter checks, which fluid it needs, the signal of the
// volumetric or the mass flow, and the mass flow.
#include "hydcomp_support.h"

namespace {

using namespace comptest;
using namespace hydcomp;

// Fixture for instance 1 of QT001. Each test edits the parameter arrays in place, then calls
// qt001in_, qt001_macro0_ or qt001_ with them.
class Qt001 : public HydComp {
protected:
    // The cases in SignalAndMassFlow fit signal = (flow − offset) × gain. For example, type 1 with
    // 25 L/min, offset 10 and gain 2 gives (25 − 10) × 2 = 30, and type 2 with 0.85 kg/s, offset
    // 0.5 and gain 4 gives 1.4.
    double real[4] = {10, 0, 2, 1};  // offsets (L/min, kg/s), gains
    // Type 1 asks for a volumetric signal and type 2 for a mass signal; the fluid index must lie
    // in 0..100.
    int integer[2] = {1, 0};         // flow rate type, fluid
    // Init writes the fluid density here; the −1 shows whether it wrote anything.
    double rs[1] = {-1};
    int n = 1;

    // Returns −1 when initialisation runs through and 1 when it stops on a fatal error; the
    // scratch argument goes in as 9 and must come back as 0.
    int Init()
    {
        double scratch = 9;
        int status = stopStatus([&] { qt001in_(&n, real, integer, rs, &scratch); });
        EXPECT_EQ(scratch, 0.0);
        return status;
    }
};

TEST_F(Qt001, ParameterChecksAndWhichFluidIsNeeded)
{
    const std::string fatal = "\nFatal error in QT001 instance 1.\nTerminating the program.\n";
    const std::string unset9 =
        "\nHydraulic fluid with index 9 is not set.\nA Hydraulic fluid definition submodel with index 9 "
        "should be available in your circuit.\n";
    struct Case {
        int type, fluid;
        std::string err;
        // A store of −2 tells the loop to expect the density at 0 bar gauge, not a literal value.
        double store;  // -2: the density at 0 bar gauge
    } cases[] = {
        {1, 9, "", 0},  // no fluid needed for a volumetric signal
        {2, 0, "", -2},
        {2, 9, unset9, 0},
        {3, 0, "\nflow rate type must be in range [1..2].\n", 0},
        {1, 101, "\nindex of hydraulic fluid must be in range [0..100].\n", 0},
        {2, 101,
         "\nHydraulic fluid with index 101 is not set.\nA Hydraulic fluid definition submodel with index 101 "
         "should be available in your circuit.\n\nindex of hydraulic fluid must be in range [0..100].\n", 0},
    };
    for (const Case &c : cases) {
        capture.clear();
        // rs[0] is reset on every pass, so a density left by an earlier case cannot satisfy this
        // one.
        integer[0] = c.type, integer[1] = c.fluid, rs[0] = -1;
        bool ok = c.err.empty();
        EXPECT_EQ(Init(), ok ? -1 : 1) << c.type << " " << c.fluid;
        EXPECT_EQ(Err(), ok ? c.err : c.err + fatal);
        if (ok) {
            // Type 1 writes 0 into the store, even when its fluid index is not set.
            EXPECT_EQ(rs[0], c.store == -2 ? rhoAt(0) : c.store);
        }
    }
}

TEST_F(Qt001, SignalAndMassFlow)
{
    struct Case {
        int type;
        double rho0, qoffset, moffset, qgain, mgain, q;
        // dm is rho0 × q / 60000 in kg/s. For example, 850 × 60 / 60000 = 0.85, and −120 L/min
        // gives −1.7; the gains and offsets never reach it.
        double signal, dm;
    } cases[] = {
        {1, 0, 10, 0, 2, 1, 25, 30, 0},
        {2, 850, 0, 0, 1, 1, 60, 0.85, 0.85},
        {2, 850, 0, 0.5, 1, 4, 60, 1.4, 0.85},
        {2, 850, 0, 0, 1, 1, -120, -1.7, -1.7},
    };
    for (const Case &c : cases) {
        integer[0] = c.type;
        rs[0] = c.rho0;
        real[0] = c.qoffset, real[1] = c.moffset, real[2] = c.qgain, real[3] = c.mgain;
        // dm starts at −1, so a missing write shows.
        double p = 3, q = c.q, qsig = 0, vol = 1, dm = -1;
        EXPECT_TRUE(near(qt001_macro0_(&n, &p, &q, real, integer, rs), c.signal)) << c.type << " " << c.q;
        qt001_(&n, &p, &qsig, &q, &vol, &dm, real, integer, rs);
        EXPECT_TRUE(near(dm, c.dm)) << c.type << " " << c.q;
        // The flow input comes back unchanged.
        EXPECT_EQ(q, c.q);
    }
}

}  // namespace
