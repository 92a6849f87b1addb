// Orifice laws and the equivalent-area search. Expected values were worked
// out from the laws by hand (to the digits given) apart from this code.
#include <cmath>

#include "flow_support.h"
#include "hydraulics/vkr_orifices.h"

namespace {

using namespace flowtest;
using hydtest::near;

// Spelled out to double precision so that the expected areas match the values worked out by hand.
const double kPi = 3.141592653589793;
// π/4 · (1e-3 m)² = 7.853981633974483e-7 m².
const double kArea1mm = kPi / 4 * 1e-6;  // a 1 mm bore

class Orifices : public FlowTest {};

// Worked example for dp = 1e5: lambda = dh/nu · sqrt(2dp/rho) = 20 · 15.339 = 306.786, and Cq =
// 0.7 · tanh(2 · 306.786 / 1000) = 0.38265. The flow is then Cq · A · 15.339 = 4.6099e-6, and v =
// q/A = 5.8695. A negative drop flips only q and v, while a zero drop or zero area zeroes all four
// outputs.
TEST_F(Orifices, TanhLawInBothDirectionsAndClosed)
{
    struct Case {
        double dp, A, flow, cq, lambda, v;
    } cases[] = {
        {1e5, kArea1mm, 4.609907214279105e-06, 0.3826456388577166, 306.78599553894816,
         5.86951616278007},
        {-1e5, kArea1mm, -4.609907214279105e-06, 0.3826456388577166, 306.78599553894816,
         -5.86951616278007},
        {0.0, kArea1mm, 0.0, 0.0, 0.0, 0.0},
        {1e5, 0.0, 0.0, 0.0, 0.0, 0.0},
    };
    const double rho = 850, nu = 5e-5, dh = 1e-3, cqmax = 0.7, lambdac = 1000;
    for (const Case &c : cases) {
        // Outputs start at -1 so that the zero cases prove they are written and not left
        // untouched.
        double cq = -1, lambda = -1, v = -1;
        double q = OrificeFlow(&c.dp, &rho, &nu, &c.A, &dh, &cqmax, &lambdac, &cq, &lambda, &v);
        EXPECT_TRUE(near(q, c.flow, 1e-13)) << c.dp << " " << c.A;
        EXPECT_TRUE(near(cq, c.cq, 1e-13)) << c.dp;
        EXPECT_TRUE(near(lambda, c.lambda, 1e-13)) << c.dp;
        EXPECT_TRUE(near(v, c.v, 1e-13)) << c.dp;
        // orif2_ takes the same inputs in another order and must return the same flow bit for bit.
        EXPECT_EQ(orif2_(&c.dp, &c.A, &dh, &cqmax, &lambdac, &rho, &nu), q);
    }
    // At half the critical flow number Cq is Cqmax tanh(1).
    const double dp = 850 * std::pow(500 * nu / dh, 2) / 2;
    double cq, lambda, v;
    OrificeFlow(&dp, &rho, &nu, &kArea1mm, &dh, &cqmax, &lambdac, &cq, &lambda, &v);
    EXPECT_TRUE(near(lambda, 500, 1e-13));
    EXPECT_TRUE(near(cq, 0.7 * std::tanh(1.0), 1e-13));
}

TEST_F(Orifices, MeanPressureLawsHandBackTheFlowAtTheDensityOfZeroGauge)
{
    // handSlope sets the fluid's density slope with pressure. The mean of p1 and p2 is 1e5 Pa,
    // where the local density differs from the zero-gauge one.
    handSlope = 1e-4;  // rho 860 at the mean pressure 1e5 Pa, 850 at 0
    const double p1 = 1.5e5, p2 = 0.5e5, dh = 1e-3, cqmax = 0.7, lambdac = 1000;
    double cq, lambda, v;
    double q = orif3f_(&p1, &p2, &kArea1mm, &dh, &cqmax, &lambdac, &cq, &lambda, &v);
    EXPECT_TRUE(near(q, 4.658307789024946e-06, 1e-13));
    EXPECT_TRUE(near(cq, 0.38440851687518196, 1e-13));
    EXPECT_TRUE(near(lambda, 308.5853423200941, 1e-13));
    EXPECT_TRUE(near(v, 5.8621749247142185, 1e-13));  // at the local density
    // The other mean-pressure forms must return the same flow exactly, and orif3b_ the same Cq.
    EXPECT_EQ(orif3_(&p1, &p2, &kArea1mm, &dh, &cqmax, &lambdac), q);
    double cq2, lambda2;
    EXPECT_EQ(orif3b_(&p1, &p2, &kArea1mm, &dh, &cqmax, &lambdac, &cq2, &lambda2), q);
    EXPECT_EQ(cq2, cq);
    // Swapped ends: the flow and the velocity change sign only.
    double cqr, lambdar, vr;
    EXPECT_EQ(orif3f_(&p2, &p1, &kArea1mm, &dh, &cqmax, &lambdac, &cqr, &lambdar, &vr), -q);
    EXPECT_EQ(cqr, cq);
    EXPECT_EQ(lambdar, lambda);
    EXPECT_EQ(vr, -v);
    // A closed orifice asks the fluid nothing.
    const double closed = 0.0;
    // The counter is reset so only the closed-orifice call is measured.
    handDensityCalls = 0;
    // Outputs preset to 9 show that the closed call overwrote all three with zero.
    cq = lambda = v = 9;
    EXPECT_EQ(orif3f_(&p1, &p2, &closed, &dh, &cqmax, &lambdac, &cq, &lambda, &v), 0.0);
    EXPECT_EQ(cq + lambda + v, 0.0);
    EXPECT_EQ(handDensityCalls, 0);
}

TEST_F(Orifices, ShortTubeCoefficientFollowsTheLengthRatio)
{
    struct Case {
        double dp, L, flow, cq, lambda, v;
    } cases[] = {
        {1e5, 2e-3, 7.741538998954492e-06, 0.6425869325138048, 306.78599553894816,
         9.856833590578326},
        {-1e5, 2e-3, -7.741538998954492e-06, 0.6425869325138048, 306.78599553894816,
         -9.856833590578326},
        {2e6, 0.5e-3, 3.5372638647778324e-05, 0.6565337301551782, 1371.9886811400709,
         45.0378423279787},
        {1e3, 1e-2, 2.5119648496775275e-07, 0.2085058006624752, 30.678599553894813,
         0.3198332981594147},
    };
    const double dh = 1e-3;
    for (const Case &c : cases) {
        // The ends are placed symmetrically about 1e5 Pa, so the drop is c.dp and the mean
        // pressure is the same in every case.
        const double p1 = 1e5 + c.dp / 2, p2 = 1e5 - c.dp / 2;
        double cq, lambda, v;
        double q = orif3sht_(&p1, &p2, &kArea1mm, &dh, &c.L, &cq, &lambda, &v);
        EXPECT_TRUE(near(q, c.flow, 1e-12)) << c.dp << " " << c.L;
        EXPECT_TRUE(near(cq, c.cq, 1e-12)) << c.dp;
        EXPECT_TRUE(near(lambda, c.lambda, 1e-12)) << c.dp;
        EXPECT_TRUE(near(v, c.v, 1e-12)) << c.dp;
    }
    const double p = 1e5, closed = 0.0, L = 1e-3;
    double cq = 1, lambda = 1, v = 1;
    EXPECT_EQ(orif3sht_(&p, &p, &closed, &dh, &L, &cq, &lambda, &v), 0.0);
    EXPECT_EQ(cq + lambda + v, 0.0);
}

TEST_F(Orifices, HysteresisKeepsItsPairInsideTheBandAndReportsWhenLocked)
{
    // With state 1 the forward pair (0.7, 1000) is used; with state 0 the reverse pair (0.6, 500).
    const double dh = 1e-3, fwdCq = 0.7, fwdL = 1000, revCq = 0.6, revL = 500, band = 1e4;
    auto flowWith = [&](double p1, double p2, double cqmax, double lambdac) {
        double cq, lambda, v;
        return orif3f_(&p1, &p2, &kArea1mm, &dh, &cqmax, &lambdac, &cq, &lambda, &v);
    };
    struct Case {
        bool first;
        int mode;
        double p1, p2;
        int state, stateAfter;
        bool forward;
        int newFlag;
    } cases[] = {
        {true, 0, 1e5, 1e5, 0, 1, true, 0},      // first evaluation: p1 >= p2 is forward
        {true, 0, 0.9e5, 1e5, 1, 0, false, 0},
        {false, 0, 0.95e5, 1e5, 1, 1, true, 0},  // inside the band: kept
        {false, 0, 1.05e5, 1e5, 0, 0, false, 0},
        {false, 0, 0.89e5, 1e5, 1, 0, false, 0},  // past it: switched
        {false, 0, 1.1e5, 1e5, 0, 1, true, 0},
        {false, 2, 0.89e5, 1e5, 1, 1, true, 3},   // locked: kept and reported
        {false, 2, 0.95e5, 1e5, 1, 1, true, 2},
        {false, 2, 1.1e5, 1e5, 0, 0, false, 3},
    };
    for (const Case &c : cases) {
        First(c.first);
        Mode(c.mode);
        int state = c.state;
        double cq, lambda, v;
        double q = orif3h_(&c.p1, &c.p2, &kArea1mm, &dh, &fwdCq, &fwdL, &revCq, &revL, &band,
                           &cq, &lambda, &v, &state);
        EXPECT_EQ(state, c.stateAfter) << c.p1;
        // The expected flow is recomputed with the chosen pair, so the hysteresis only picks the
        // pair and never alters the law.
        EXPECT_EQ(q, c.forward ? flowWith(c.p1, c.p2, fwdCq, fwdL) : flowWith(c.p1, c.p2, revCq, revL))
            << c.p1;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.p1;
    }
    // Equal pairs: the state is neither read nor written, nothing reported.
    First(false);
    Mode(2);
    int state = 7;
    const double p1 = 0.5e5, p2 = 1e5;
    double cq, lambda, v;
    // When both pairs are equal, the state of 7 is neither read nor written, and NewFlag stays at
    // 2.
    EXPECT_EQ(orif3h_(&p1, &p2, &kArea1mm, &dh, &fwdCq, &fwdL, &fwdCq, &fwdL, &band, &cq, &lambda,
                      &v, &state),
              flowWith(p1, p2, fwdCq, fwdL));
    EXPECT_EQ(state, 7);
    EXPECT_EQ(NewFlag(), 2);
}

TEST_F(Orifices, LatchedRegimeIsDecidedFreelyAndHeldInsideItsBandWhenLocked)
{
    const double k1 = 0.7, k2 = 1e-6, dpt = 1e5, rho = 850;
    // eps is 0.1 Pa. The case at 0.8 dpt − eps/2 falls within it and expects NewFlag 4 instead of
    // 2 or 3.
    const double eps = 1e-6 * dpt;
    struct Case {
        int mode;
        double dp;
        int state, stateAfter;
        double flow;
        // State 1 is turbulent forward, -1 turbulent reverse, and 0 laminar. Turbulent flow is k1
        // · k2 · sqrt(2|dp|/rho), which is 0.7e-6 · 15.339 = 1.07375e-5 at dpt. Laminar flow is
        // linear and meets it there, so 5e4 gives exactly half. When locked, a drop beyond the
        // held range keeps the old law; for example, 1.3e5 stays laminar at 1.3 × 1.07375e-5 and
        // raises NewFlag 3. State ±1 against the flow direction gives zero flow.
        int newFlag;
    } cases[] = {
        {0, 2e5, 0, 1, 1.5185132047305932e-05, 0},
        {0, 1e5, 0, 1, 1.0737509843863185e-05, 0},  // at dpt: turbulent, meeting the line
        {0, 5e4, 1, 0, 5.368754921931592e-06, 0},
        {0, -5e4, 1, 0, -5.368754921931592e-06, 0},
        {0, -2e5, 0, -1, -1.5185132047305932e-05, 0},
        {2, 5e4, 0, 0, 5.368754921931592e-06, 2},
        {2, 1.1e5, 0, 0, 1.1811260828249502e-05, 2},  // laminar held up to 1.2 dpt
        {2, 1.3e5, 0, 0, 1.3958762797022141e-05, 3},
        {2, 9e4, 1, 1, 1.0186496251525984e-05, 2},    // turbulent held down to 0.8 dpt
        {2, 7e4, 1, 1, 8.98364527087647e-06, 3},
        {2, 0.8 * dpt - eps / 2, 1, 1, 9.603917766754784e-06, 4},  // at the switch point
        {2, -1e3, 1, 1, 0.0, 3},                      // no backward flow in state 1
        {2, 1e3, -1, -1, 0.0, 3},
        {2, -9e4, -1, -1, -1.0186496251525984e-05, 2},
    };
    for (const Case &c : cases) {
        Mode(c.mode);
        int state = c.state;
        double q = orific_(&c.dp, &k1, &k2, &dpt, &rho, &state);
        EXPECT_EQ(state, c.stateAfter) << c.dp;
        EXPECT_TRUE(near(q, c.flow, 1e-9)) << c.dp;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.dp;
    }
}

TEST_F(Orifices, EquivalentAreaPassesTheFlowItWasFoundFor)
{
    // The search must return an area whose circle diameter, used as dh, passes c.q within 1e-10
    // under the tanh law. eqarea_ must agree exactly, and no error text may appear.
    struct Case {
        double q, dp, cqmax, nu, lambdac;
    } cases[] = {
        {1e-4, 1e5, 1.0, 5e-5, 1000},    // turbulent
        {1e-6, 1e5, 0.7, 1e-3, 1000},    // laminar: Cq far below its maximum
        {1e-4, 1.0, 1.0, 5e-5, 1000},    // tiny pressure drop
        {1e-9, 1e7, 0.6, 5e-5, 1e4},
        {5e-3, 2e4, 0.8, 1e-6, 100},
        {1e-7, 10.0, 1.0, 1e-2, 1000},   // deep laminar
    };
    const double rho = 850;
    for (const Case &c : cases) {
        double A = -1, D = -1;
        eqarea(&rho, &c.q, &c.dp, &c.cqmax, &c.nu, &c.lambdac, &A, &D);
        ASSERT_GT(A, 0) << c.q << " " << c.dp;
        EXPECT_DOUBLE_EQ(D, 2 * std::sqrt(A / kPi));
        double cq, lambda, v;
        EXPECT_TRUE(near(OrificeFlow(&c.dp, &rho, &c.nu, &A, &D, &c.cqmax, &c.lambdac, &cq,
                                     &lambda, &v),
                         c.q, 1e-10))
            << c.q << " " << c.dp;
        double A2 = -1, D2 = -1;
        eqarea_(&rho, &c.q, &c.dp, &c.cqmax, &c.nu, &c.lambdac, &A2, &D2);
        EXPECT_EQ(A2, A);
        EXPECT_EQ(D2, D);
    }
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(Orifices, EquivalentAreaOfNoFlowAndRefusedPressureDrops)
{
    const double rho = 850, cqmax = 1, nu = 5e-5, lambdac = 1000;
    // A and D start at 3 to show that zero flow sets D to 0 and leaves A untouched.
    double A = 3, D = 3;
    const double none = 0, dp = 1e5;
    eqarea(&rho, &none, &dp, &cqmax, &nu, &lambdac, &A, &D);
    EXPECT_EQ(A, 3);
    EXPECT_EQ(D, 0);

    struct Case {
        double q, dp;
        const char *values;
    } cases[] = {
        {1e-4, 0.0, "Values are flow rate 1.000000e-04 [m**3/s] and pressure drop 0.000000e+00 [Pa].\n"},
        {1e-4, -1e5, "Values are flow rate 1.000000e-04 [m**3/s] and pressure drop -1.000000e+05 [Pa].\n"},
        {-1e-4, 1e5, "Values are flow rate -1.000000e-04 [m**3/s] and pressure drop 1.000000e+05 [Pa].\n"},
    };
    for (const Case &c : cases) {
        TakeErr();
        // A zero drop, a negative drop, or a negative flow each stop the run with status 1. The
        // message prints both values in %e form.
        EXPECT_EQ(hydtest::stopStatus([&] { eqarea(&rho, &c.q, &c.dp, &cqmax, &nu, &lambdac, &A, &D); }), 1);
        EXPECT_EQ(TakeErr(), std::string("\n\nCannot find a orifice area for in eqarea\n") + c.values +
                                 "Aborting program.\n\n");
    }
}

TEST_F(Orifices, InertiaOfTheFlowThroughATabulatedOrifice)
{
    const double cq[] = {0.3, 0.6, 0.7}, re[] = {100, 1000, 10000};
    const int linear = 2, n = 3;
    // The table is built from three (Cq, Re) points with option 2. The handle returned must be
    // non-negative before it can be passed on.
    int table = SetUpCqReTable_(cq, re, &linear, &n);
    ASSERT_GE(table, 0);
    const double p1 = 2e5, p2 = 1e5, dh = 1.128e-3, L = 0.01;
    struct Case {
        // vmean = Q/A = 10 m/s, and Re = 10 · 1.128e-3 / 5e-5 = 225.6. Cq is linear in Re between
        // (100, 0.3) and (1000, 0.6), giving 0.3 + 0.3 · 125.6 / 900 = 0.341867. Reversing Q keeps
        // Re and Cq but gives a different dQdt, since the drop still points forward. A closed
        // orifice zeroes the outputs but returns dQdt = -1.
        double Q, A, dQdt, Re, vmean, cq;
    } cases[] = {
        {1e-5, 1e-6, -0.05279108150219766, 225.60000000000005, 10, 0.34186666666666665},
        {-1e-5, 1e-6, 0.029261669737491787, 225.60000000000005, -10, 0.34186666666666665},
        {1e-5, 0.0, -1.0, 0.0, 0.0, 0.0},  // closed: no velocity, a finite derivative
    };
    for (const Case &c : cases) {
        double dQdt, Re, vmean, Cq;
        orifinertia_(&p1, &p2, &c.Q, &c.A, &dh, &L, &table, &dQdt, &Re, &vmean, &Cq);
        EXPECT_TRUE(near(dQdt, c.dQdt, 1e-12)) << c.Q << " " << c.A;
        EXPECT_TRUE(near(Re, c.Re, 1e-12));
        EXPECT_TRUE(near(vmean, c.vmean, 1e-12));
        EXPECT_TRUE(near(Cq, c.cq, 1e-12));
    }
}

}  // namespace
