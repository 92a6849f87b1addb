// Pressure dynamics of volumes with compliant walls, the equivalent bulk
// modulus form, the fluid totals of output evaluations, and the wall
// compliances. Values worked out by hand from the formulas.
#include <cmath>
#include <limits>

#include "flow_support.h"

namespace {

using namespace flowtest;
using hydtest::near;

class Volumes : public FlowTest {};

const double kInf = std::numeric_limits<double>::infinity();

TEST_F(Volumes, PressureDerivativeWithWallCompliance)
{
    struct Case {
        double slope, p, k, V0, Q;
        double dpdt, V, Beff, Bw;
    } cases[] = {
        // Rigid walls: B Q / V0, the wall modulus infinite.
        {0, 1e6, 0, 1e-3, 1e-5, 1.5e7, 1e-3, 1.5e9, kInf},
        {0, 1e6, 0, 1e-3, 0, 0, 1e-3, 1.5e9, kInf},
        {0, 1e6, 1e-9, 1e-3, 1e-5, 5997600.9596161535, 1.001e-3, 600359856.0575769, 1.001e9},
        // The inflow counts at the density of 0 Pa: 850/950 of it at 1e6 Pa.
        {1e-4, 1e6, 0, 1e-3, 1e-5, 13421052.631578948, 1e-3, 1.5e9, kInf},
        // Walls pressed to nothing keep a sliver of volume, and the sign.
        {0, -2e5, 1e-5, 1e-3, 1e-5, 999.9999999999934, 1e-13, 9.999999999999933e-06, 1e-5},
    };
    for (const Case &c : cases) {
        handSlope = c.slope;
        double Bw = -1, V = -1, Beff = -1;
        double r = pcdyn02_(&c.p, &c.V0, &c.k, &c.Q, &Bw, &V, &Beff);
        EXPECT_TRUE(near(r, c.dpdt, 1e-12)) << c.p << " k " << c.k;
        EXPECT_TRUE(near(V, c.V, 1e-12)) << c.p << " k " << c.k;
        EXPECT_TRUE(near(Beff, c.Beff, 1e-12)) << c.p << " k " << c.k;
        if (std::isinf(c.Bw))
            EXPECT_EQ(Bw, c.Bw);
        else
            EXPECT_TRUE(near(Bw, c.Bw, 1e-12)) << c.p << " k " << c.k;
        EXPECT_EQ(pcdyn2_(&c.p, &c.k, &c.V0, &c.Q), r);
    }
}

TEST_F(Volumes, SteadyStateSearchUsesAFixedGainAndFeedsNoTotals)
{
    double volume = 0, mass = 0;
    int index = kHandFluid;
    First(true);
    hydrinit_volmass_(&volume, &mass, &index);
    First(false);
    Printing(true);
    const double p = 1e6, k = 1e-9, V0 = 2e-3, Q = 1e-5;
    double Bw = 7, V = 7, Beff = 7;
    Stabilizing(true);
    EXPECT_EQ(pcdyn02_(&p, &V0, &k, &Q, &Bw, &V, &Beff), 6e9 * Q);
    EXPECT_EQ(Bw + V + Beff, 21);
    EXPECT_EQ(volume + mass, 0);

    // An output evaluation adds litres and kilograms to the totals.
    Stabilizing(false);
    pcdyn02_(&p, &V0, &k, &Q, &Bw, &V, &Beff);
    EXPECT_DOUBLE_EQ(volume, 2.002);
    EXPECT_DOUBLE_EQ(mass, 2.002e-3 * 850);
    const double none = 0;
    pcdyn2_(&p, &k, &V0, &none);
    EXPECT_DOUBLE_EQ(volume, 2 * 2.002);
    // Other evaluations add nothing.
    Printing(false);
    pcdyn2_(&p, &k, &V0, &Q);
    EXPECT_DOUBLE_EQ(volume, 2 * 2.002);
}

TEST_F(Volumes, EquivalentBulkModulusHoldsTheWallPart)
{
    // The liquid's own modulus at 0 Pa is the record's 1.7e9.
    const double p = 1e6, V0 = 1e-3, Q = 1e-5;
    const double beq = 1e9;
    const double k = 1 / 1e9 - 1 / 1.7e9;
    First(true);
    EXPECT_EQ(pcdynm_(&p, &beq, &V0, &Q), pcdyn2_(&p, &k, &V0, &Q));
    for (double stiff : {1.7e9, 2e9}) {
        TakeErr();
        EXPECT_EQ(hydtest::stopStatus([&] { pcdynm_(&p, &stiff, &V0, &Q); }), 1) << stiff;
        EXPECT_EQ(TakeErr(), "Equivalent wall compliance must be positive.\n");
    }
    // Checked in the first evaluation only.
    First(false);
    const double stiff = 2e9;
    const double kStiff = 1 / 2e9 - 1 / 1.7e9;
    EXPECT_EQ(pcdynm_(&p, &stiff, &V0, &Q), pcdyn2_(&p, &kStiff, &V0, &Q));
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(Volumes, WallCompliancesOfTubesAndSections)
{
    const double E = 2e11, e = 1e-3, D = 0.01;
    // Bore 5 mm, outside 6 mm: (Ro^2 + r^2)/(Ro^2 - r^2) = 61/11.
    EXPECT_TRUE(near(compwr_(&D, &e, &E), 2.922727272727273e-11, 1e-14));
    EXPECT_TRUE(near(compwa_(&D, &e, &E), 2 * 2.922727272727273e-11, 1e-14));
    EXPECT_TRUE(near(compwl_(&D, &e, &E), -6.818181818181818e-12, 1e-14));
    EXPECT_TRUE(near(compwc_(&D, &e, &E), 5.1636363636363645e-11, 1e-14));

    const double d1 = 0.01, d2 = 0.02;
    EXPECT_TRUE(near(compwa_annu_(&d1, &d2, &e, &E), 1.585026455026456e-10, 1e-13));

    const double s1 = 0.02, s2 = 0.01;
    EXPECT_TRUE(near(compwa_rect_(&s1, &s2, &e, &E), 5.249999999999999e-09, 1e-13));
    EXPECT_EQ(compwa_rect_(&s2, &s1, &e, &E), compwa_rect_(&s1, &s2, &e, &E));
    // A square duct: s^3 / (15 e^3 E).
    EXPECT_TRUE(near(compwa_rect_(&s2, &s2, &e, &E), 3.333333333333333e-10, 1e-13));

    const double none = 0;
    EXPECT_EQ(compwr_(&D, &none, &E), 0);
    EXPECT_EQ(compwa_(&D, &none, &E), 0);
    EXPECT_EQ(compwl_(&D, &none, &E), 0);
    EXPECT_EQ(compwc_(&D, &none, &E), 0);
    EXPECT_EQ(compwa_annu_(&d1, &d2, &none, &E), 0);
    EXPECT_EQ(compwa_rect_(&s1, &s2, &none, &E), 0);
}

}  // namespace
