// VOR000: parameter checks, the opening that follows the latched command,
// and the flow of the opening.
#include "orifice_reference.h"

namespace {

using namespace comptest;
using namespace hydcomp;

const double kPi = 3.141592653589793;

// Fixture for instance 2 of VOR000, whose number appears in every expected message.
class Vor000 : public HydComp {
protected:
    // sigmin, sigmax, qchar, dpchar, diam, cqmax, lcrit, rhochar, nuchar.
    double real[9] = {1, 5, 20, 5, 2, 0.7, 1000, 850, 32};
    // integer[1] = 2 takes the opening from the diameter real[4]; 1 sizes it by the characteristic
    // flow real[2] at the drop real[3], as the last test shows.
    int integer[3] = {0, 2, 1};
    // After init, rs[1] holds the full area in m² and rs[2] the diameter of that area, as the
    // sizing test uses them.
    double rs[3] = {};
    // Latched side: −1 closed, 0 partly open, 1 fully open.
    int is[1] = {0};
    int n = 2;

    int Init() { return stopStatus([&] { vor000in_(&n, real, integer, rs, is, 0, 0); }); }

    struct Out {
        double q2, cq, lambda, flv, area;
    };
    // Pressures are in bar, with b = p2 and a = p3. The expectations show the routine turns b into
    // Pa and back in place, so b is compared with that same round trip.
    Out Flow(double command, double p2, double p3, int mode)
    {
        Mode(mode);
        Out o{};
        double c = command, b = p2, a = p3, power = 0;
        vor000_(&n, &c, &o.q2, &b, &a, &o.cq, &o.lambda, &o.flv, &o.area, 0, nullptr, &power, 0, nullptr,
                real, integer, rs, is);
        EXPECT_EQ(c, command);
        EXPECT_EQ(b, (p2 * 1e5) / 1e5);
        return o;
    }
};

TEST_F(Vor000, ParameterChecks)
{
    const std::string fatal = "\nFatal error in VOR000 instance 2.\nTerminating the program.\n";
    const std::string stop = "Terminating program\n\n";
    struct Case {
        const char *what;
        std::function<void(double *, int *)> change;
        std::string err;
        // A status of −1 means initialisation went on; a warning (coefficient 1.9) still gives −1.
        int status;
    } cases[] = {
        {"valid", [](double *, int *) {}, "", -1},
        {"no span", [](double *r, int *) { r[1] = 1; },
         "\nSubmodel VOR000 instance 2\nMaximum signal - minimum signal must be greater than zero\nValue is 0\n\n" + stop, 1},
        {"zero flow stops", [](double *r, int *i) { i[1] = 1; r[2] = 0; },
         "\nSubmodel VOR000 instance 2\nCharacteristic flow rate at maximum opening value unsuitable\nValue is 0\n\n" + stop, 1},
        {"coefficient above 1.8", [](double *r, int *) { r[5] = 1.9; },
         "\nMaximum flow coefficient value should be < 1.8\n\nWarning in VOR000 instance 2.\n", -1},
        {"coefficient and diameter", [](double *r, int *) { r[5] = 0.01; r[4] = 0; },
         "\nMaximum flow coefficient value unsuitable.\nValue is 0.01 .\n"
         "\nEquivalent orifice diameter value unsuitable.\nValue is 0 mm.\n" + fatal, 1},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Fresh copies for each case, so one case's change cannot leak into the next.
        double r[9] = {1, 5, 20, 5, 2, 0.7, 1000, 850, 32};
        int i[3] = {0, 2, 1};
        c.change(r, i);
        std::copy(r, r + 9, real);
        std::copy(i, i + 3, integer);
        EXPECT_EQ(Init(), c.status) << c.what;
        EXPECT_EQ(Err(), c.err) << c.what;
    }
}

TEST_F(Vor000, OpeningFollowsTheLatchedCommand)
{
    ASSERT_EQ(Init(), -1);
    // The diameter is turned from mm into m (2 → 0.002), so the full area is π × 0.002² / 4 ≈
    // 3.14e−6 m².
    EXPECT_EQ(real[0], 1);  // the signal bounds keep their unit
    EXPECT_EQ(real[4], 0.002);
    const double full = (0.002 * kPi) * 0.002 * 0.25;
    EXPECT_EQ(rs[1], full);
    struct Case {
        int mode, side;
        double command;
        double fraction;
        int sideAfter, newFlag;
    } cases[] = {
        {0, 0, 0.5, 0, -1, 0},   // below the minimum: closed
        {0, 0, 1, 0, -1, 0},
        {0, 0, 3, 0.5, 0, 0},    // halfway
        {0, 0, 5, 1, 1, 0},
        {0, 0, 7, 1, 1, 0},
        {2, 1, 4, 1, 1, 3},      // latched open: full area, change reported
        {2, -1, 2, 0, -1, 3},
        {2, 0, 3, 0.5, 0, 2},
        {1, 1, 4, 1, 1, 1},
    };
    for (const Case &c : cases) {
        is[0] = c.side;
        Out o = Flow(c.command, 0, 50, c.mode);
        // The area is reported in mm², hence the division by 1e−6.
        EXPECT_TRUE(near(o.area, c.fraction * full / 1e-6)) << c.mode << " " << c.command;
        EXPECT_EQ(is[0], c.sideAfter) << c.mode << " " << c.command;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.command;
        // The area scales with the fraction and the diameter with its square root. The drop is 50
        // bar from a to b, with cqmax 0.7 and critical flow number 1000.
        OrificeFlow e = tanhLaw(50e5, 0, c.fraction * full, 0.002 * std::sqrt(c.fraction), 0.7, 1000);
        // Flow is in L/min: m³/s divided by 1.666…e−5.
        EXPECT_TRUE(near(o.q2, e.q / 1.66666666666667e-05)) << c.mode << " " << c.command;
        EXPECT_TRUE(near(o.lambda, e.lambda)) << c.mode << " " << c.command;
        if (c.fraction == 0) {
            EXPECT_EQ(o.q2, 0.0);
        }
    }
}

TEST_F(Vor000, CharacteristicFlowSizesTheFullOpening)
{
    integer[1] = 1;
    ASSERT_EQ(Init(), -1);
    // Sizing by flow is set with integer[1] = 1.
    EXPECT_EQ(rs[0], 1.0);
    double zero = 0;
    const double rho = rhoAt(0), nu = muatp_(&zero) / rho, u = std::sqrt(2 * 5e5 / rho);
    // At 5 bar, u = √(2Δp/ρ) and λ = u·rs[2]/ν. Then u × rs[1] × tanh(2λ/1000) must give 20 L/min
    // in m³/s.
    EXPECT_TRUE(near(u * rs[1] * std::tanh(2 * (u * rs[2] / nu) / 1000), 20 * 1.66666666666667e-05, 1e-8));
}

}  // namespace
