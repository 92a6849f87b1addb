// Properties of general, old general, simple and user-function fluids at a
// gauge pressure. Expected values were worked out from the laws apart from
// this code; the region boundaries and limits are checked on their own.
#include <cmath>

#include "hyd_support.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_generallaws.h"
#include "runtime/vkr_discontinuity.h"

namespace {

using namespace hydtest;

class FluidProperties : public HydTest {
protected:
    // reductionRequest counts the step reductions asked for, so a test clears it and then checks
    // how many a single call raised.
    int reductions() const { return sys->discHandling->reductionRequest; }
    void clearReductions() { sys->discHandling->reductionRequest = 0; }
};

// PhiVap is 1 at and below 90, 0 at 100 and 0.5 at 95; newffair runs from 0.3 at 5 and below to 0
// at 10, with 0.15 midway; ffair runs from 0.2 at 0 to 0 at 10. The derivatives vanish at these
// ends.
TEST_F(FluidProperties, SmoothStepsAtTheirEndsAndMiddle)
{
    struct Case {
        double value, expected;
    } cases[] = {
        {PhiVap(95, 100, 10), 0.5},  {PhiVap(100, 100, 10), 0.0},
        {PhiVap(90, 100, 10), 1.0},  {PhiVap(50, 100, 10), 1.0},
        {newffair(5, 10, 5, 0.3), 0.3}, {newffair(2, 10, 5, 0.3), 0.3},
        {newffair(10, 10, 5, 0.3), 0.0}, {newffair(7.5, 10, 5, 0.3), 0.15},
        {ffair(0, 10, 0.2), 0.2},    {ffair(10, 10, 0.2), 0.0},
        {DPhiVap(100, 100, 10), 0.0}, {DPhiVap(90, 100, 10), 0.0},
        {dnewffair(5, 10, 5, 0.3), 0.0}, {dffair(10, 10, 0.2), 0.0},
    };
    for (const Case &c : cases) EXPECT_NEAR(c.value, c.expected, 1e-15);
    // The slopes are those of the steps.
    const double h = 1e-6;
    EXPECT_NEAR(DPhiVap(93, 100, 10), (PhiVap(93 + h, 100, 10) - PhiVap(93 - h, 100, 10)) / (2 * h), 1e-8);
    EXPECT_NEAR(dnewffair(7, 10, 5, 0.3), (newffair(7 + h, 10, 5, 0.3) - newffair(7 - h, 10, 5, 0.3)) / (2 * h), 1e-8);
    EXPECT_NEAR(dffair(4, 10, 0.2), (ffair(4 + h, 10, 0.2) - ffair(4 - h, 10, 0.2)) / (2 * h), 1e-8);
}

TEST_F(FluidProperties, GeneralFluidInEveryRegion)
{
    // Saturation at -50000 Pa gauge, vaporisation from -90000 to -95000 Pa.
    defineGeneral(1);
    // rho, bm2, bm, mu and voidFraction work on the current fluid, so index 1 must be selected
    // first.
    select(1);
    // bm2 and bm agree in the dissolved and vapour regions. They part in the release and
    // vaporising regions, where the effective modulus bm is far below bm2.
    struct Case {
        const char *region;
        double p, rho, bm2, bm, mu, voidFraction;
    } cases[] = {
        {"dissolved", 1e7, 855.0269274833612, 1.7e9, 1.7e9, 0.051, 0.0},
        {"dissolved", 0.0, 850.0121212121212, 1.7e9, 1.7e9, 0.051, 0.0},
        {"release", -70000.0, 838.7406985625154, 3308390.155578525, 518429.7269719647,
         0.05032606087443649, 0.013219676845106247},
        {"vaporising", -92500.0, 1.450665004304013, 12330.522379934971, 940.1296496628177,
         5.351429578829518e-05, 0.9991466333811654},
        {"vapour", -98000.0, 0.3603040381295755, 4620.0, 4620.0, 1.0000566462419043e-05, 1.0},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(near(rho(c.p), c.rho, 1e-12)) << c.region << " density";
        EXPECT_TRUE(near(bm2(c.p), c.bm2, 1e-12)) << c.region << " bulk modulus";
        EXPECT_TRUE(near(bm(c.p), c.bm, 1e-12)) << c.region << " effective bulk modulus";
        EXPECT_TRUE(near(mu(c.p), c.mu, 1e-12)) << c.region << " viscosity";
        EXPECT_TRUE(near(voidFraction(c.p), c.voidFraction, 1e-12)) << c.region << " void";
    }
    // The effective bulk modulus is the density over its pressure slope.
    for (double p : {-70000.0, -92500.0}) {
        // The slope uses a central difference with h = 1e-3 Pa, checked at one release point and
        // one vaporising point.
        const double h = 1e-3;
        EXPECT_TRUE(near(bm(p), rho(p) / ((rho(p + h) - rho(p - h)) / (2 * h)), 1e-6)) << p;
    }
    // q0top_ is the density at gauge 0 over the density at p, so at 0 it is exactly 1.
    EXPECT_EQ(q0top_(&cases[1].p), 1.0);
    double p = -70000;
    EXPECT_DOUBLE_EQ(q0top_(&p), 850.0121212121212 / 838.7406985625154);
    // bmliqonly_ returns the liquid modulus 1.7e9 even at -70000, where the effective bm is about
    // 5.2e5.
    EXPECT_DOUBLE_EQ(bmliqonly_(&p), 1.7e9);
    // Celsius 40 becomes 313.15 K.
    EXPECT_DOUBLE_EQ(tatp_(&p), 313.15);
    EXPECT_EQ(getnewsap_(), -50000);
    EXPECT_EQ(getnewair_(), 0.01);
    EXPECT_DOUBLE_EQ(getnewtemp_(), 313.15);
    EXPECT_EQ(getnewpol_(), 1.4);
    EXPECT_EQ(getnewebm_(), 1.7e9);
    const int one = 1;
    // The lower of the two vapour pressures of fluid 1.
    EXPECT_EQ(hydgetpvapl_(&one), -95000);
}

TEST_F(FluidProperties, GeneralFluidBoundariesAndLimits)
{
    defineGeneral(1);
    // A bulk modulus slope of 8 gives bm2(1e7) = 1.7e9 + 8 * 1e7 = 1.78e9, as checked below.
    defineGeneral(2, General{.slope = 8.0});
    defineGeneral(3, General{.airContent = 0});
    select(1);
    // Continuous at the saturation and the two vapour pressures.
    for (double boundary : {-50000.0, -90000.0, -95000.0}) {
        // Densities 1e-6 Pa on either side of each boundary must agree to 1e-9.
        const double d = 1e-6;
        EXPECT_TRUE(near(rho(boundary - d), rho(boundary + d), 1e-9)) << boundary;
    }
    // Vapour: density proportional to P^(1/n), bulk modulus n P.
    double ratio = rho(-99000) / rho(-98000);
    // Absolute pressures are gauge plus 101300: -99000 and -98000 give 2300 and 3300, so the ratio
    // is (2300/3300)^(1/1.4), and bm2 is 1.4 * 2300 = 3220.
    EXPECT_TRUE(near(ratio, std::pow(2300.0 / 3300.0, 1 / 1.4), 1e-12));
    EXPECT_DOUBLE_EQ(bm2(-99000), 1.4 * 2300);

    // Absolute zero is raised to the floor with a step reduction.
    clearReductions();
    // Gauge -101300 is absolute zero. The pressure is raised to an absolute floor of 1e-10 Pa, as
    // the expected density shows, and one reduction is requested.
    double atZero = rho(-101300);
    EXPECT_EQ(reductions(), 1);
    EXPECT_TRUE(near(atZero, 0.3603040381295755 * std::pow(1e-10 / 3300.0, 1 / 1.4), 1e-9));
    // A compression exponent above 100 is capped with a step reduction.
    clearReductions();
    // At 150 times the 1.7e9 modulus, p / B = 150 exceeds 100, so the density is rho(0) * e^100
    // and one reduction is requested.
    double capped = rho(1.7e9 * 150);
    EXPECT_EQ(reductions(), 1);
    EXPECT_DOUBLE_EQ(capped, rho(0) * std::exp(100.0));

    // A bulk modulus growing with pressure.
    select(2);
    EXPECT_TRUE(near(rho(1e7), 854.9121787829366, 1e-12));
    EXPECT_TRUE(near(bm2(1e7), 1.78e9, 1e-12));
    EXPECT_TRUE(near(rho(-70000), 838.7406929481351, 1e-12));
    EXPECT_TRUE(near(bm2(-70000), 3308388.084113924, 1e-12));

    // Without air, above the vapour pressure, only the liquid remains.
    select(3);
    // -60000 and -80000 lie above the -90000 vapour pressure, so with no air the density follows
    // 850 e^(p / 1.7e9), the modulus stays 1.7e9 and no gas is transferred.
    for (double p : {-60000.0, -80000.0, 0.0, 1e6}) {
        EXPECT_TRUE(near(rho(p), 850 * std::exp(p / 1.7e9), 1e-13)) << p;
        EXPECT_DOUBLE_EQ(bm(p), 1.7e9) << p;
        EXPECT_EQ(gasmtransferatp_(&p), 0.0) << p;
        EXPECT_DOUBLE_EQ(mu(p), 0.051) << p;
    }
}

TEST_F(FluidProperties, OldGeneralFluid)
{
    defineGeneral(0, General{.density = 860, .bulkModulus = 1.6e9, .viscosity = 0.045,
                             .satPressure = -20000, .airContent = 2, .temperature = 30,
                             .polytropic = 1.3, .vapourHigh = -90000, .vapourLow = -90000,
                             .airDensity = 0});
    // airDensity is 0 and the vapour pressures are equal, as in the constants test for index 0.
    select(0);
    struct Case {
        double p, rho, bm, mu, voidFraction;
    } cases[] = {
        {1e6, 860.5640842784572, 1.6e9, 0.045, 0.0},
        {-50000.0, 856.4151451700936, 1837079.7668143378, 0.23254880456134314, 0.007788990328142232},
        {-99000.0, 630.2907413255822, 10778.941156625073, 12.063641108535196, 0.29400678660583474},
    };
    // For this fluid bm and bm2 must agree at every pressure checked.
    for (const Case &c : cases) {
        EXPECT_TRUE(near(rho(c.p), c.rho, 1e-12)) << c.p;
        EXPECT_TRUE(near(bm(c.p), c.bm, 1e-12)) << c.p;
        EXPECT_TRUE(near(bm2(c.p), c.bm, 1e-12)) << c.p;
        EXPECT_TRUE(near(mu(c.p), c.mu, 1e-12)) << c.p;
        EXPECT_TRUE(near(voidFraction(c.p), c.voidFraction, 1e-12)) << c.p;
    }
    // Viscosity just below saturation: raised by 1 + 1000 x free-air fraction.
    double below = -20000 - 1e-3;
    EXPECT_NEAR(mu(below), 0.045, 1e-9);
    const int zero = 0;
    // For this fluid the reported lower vapour pressure is -1e5, not the -90000 given in its
    // definition.
    EXPECT_EQ(hydgetpvapl_(&zero), -1e5);

    // Its temperature is not defined: the warning comes once per process.
    double p = 0;
    capture.clear();
    // warning_displayed may already be set by an earlier test in the same process, so the expected
    // text depends on it. The two calls show the warning is printed at most once.
    bool first = !gFluidProps.warning_displayed;
    EXPECT_EQ(tatp_(&p), 0.0);
    EXPECT_EQ(tatp_(&p), 0.0);
    EXPECT_EQ(err(), first ? "\nWarning in function tatp : entering in undefined fluid case.\n" : "");
}

TEST_F(FluidProperties, SimpleFluidOnBothSidesOfSaturation)
{
    defineSimple(4, Simple{.satPressure = 50000});
    select(4);
    // These constants are the Simple defaults this test leaves alone: 870 kg/m3, 1.5e9 Pa,
    // viscosity 0.04 and 30 C, as tatp_ below shows.
    const double bmref = 1.5e9, rhoref = 870, psat = 50000;
    // Density at saturation, from which the law below saturation continues.
    const double rhosat = rhoref * std::exp(psat / bmref);
    // Below saturation the modulus is a thousandth: at -90000, 140000 Pa under psat, the density
    // is rhosat e^(-140000 * 1000 / 1.5e9).
    struct Case {
        double p, rho, bm;
    } cases[] = {
        {1e6, rhoref * std::exp(1e6 / bmref), bmref},
        {psat, rhosat, bmref},
        {psat - 1e5, rhosat * std::exp(-1e8 / bmref), bmref / 1000},
        {-90000, rhosat * std::exp(-140000 * 1000 / bmref), bmref / 1000},
    };
    for (const Case &c : cases) {
        EXPECT_DOUBLE_EQ(rho(c.p), c.rho) << c.p;
        EXPECT_DOUBLE_EQ(bm(c.p), c.bm) << c.p;
        EXPECT_DOUBLE_EQ(bm2(c.p), c.bm) << c.p;
        EXPECT_DOUBLE_EQ(mu(c.p), 0.04) << c.p;
        // pressureAt must invert rho on both sides of saturation.
        EXPECT_TRUE(near(pressureAt(rho(c.p)), c.p, 1e-9)) << c.p;
    }
    double p = 0;
    EXPECT_DOUBLE_EQ(tatp_(&p), 303.15);
    EXPECT_EQ(gasmtransferatp_(&p), 0.0);
    EXPECT_EQ(getnewsap_(), 50000);
    const int other = 77;
    // An index that was never defined still yields -1e5 here without stopping.
    EXPECT_EQ(hydgetpvapl_(&other), -1e5);
    // A density of 0 maps to absolute zero, -101300 Pa gauge.
    EXPECT_EQ(pressureAt(0.0), -101300);
}

// The user laws take pointers to the temperature and to the pressure (to the density for
// userPressure); the values below show the temperature passed is the Celsius 40.
double userDensity(double *t, double *p) { return 900 - *t + *p * 1e-6; }
double userBulk(double *t, double *p) { return 1e9 + *t * 1e6 + *p; }
double userViscosity(double *t, double *) { return 0.001 * *t; }
double userVoid(double *, double *p) { return *p < 0 ? 0.5 : 0.0; }
double userTemperature(double *t, double *p) { return *t + 273.15 + *p * 1e-5; }
double userPressure(double *t, double *rho) { return (*rho - 900 + *t) * 1e6; }

TEST_F(FluidProperties, UserFunctionsTakeTheFluidTemperatureInCelsius)
{
    int index = 6;
    fpuserd2_(&index, userDensity, userBulk, userViscosity, userVoid, userTemperature, userPressure);
    select(6);
    double p = 2e5;
    // 900 - 40 + 2e5 * 1e-6 = 860.2.
    EXPECT_DOUBLE_EQ(rho(p), 900 - 40 + 0.2);
    EXPECT_DOUBLE_EQ(bm2(p), 1e9 + 40e6 + 2e5);
    EXPECT_DOUBLE_EQ(bm(p), 1e9 + 40e6 + 2e5);
    EXPECT_EQ(gasmtransferatp_(&p), 0.0);
    // userViscosity gives 0.001 * 40 = 0.04.
    EXPECT_DOUBLE_EQ(mu(p), 0.04);
    EXPECT_EQ(voidFraction(-1), 0.5);
    // userTemperature returns 40 + 273.15 + 2e5 * 1e-5 = 315.15, and tatp_ passes it through.
    EXPECT_DOUBLE_EQ(tatp_(&p), 313.15 + 2);
    EXPECT_TRUE(near(pressureAt(rho(p)), p, 1e-9));
    EXPECT_EQ(hydgetpvapl_(&index), -1e5);
}

TEST_F(FluidProperties, SwitchingFluidsDerivesTheirConstantsEachTime)
{
    defineGeneral(1, General{.density = 850, .airContent = 0});
    defineSimple(2, Simple{.density = 1000, .bulkModulus = 2e9, .satPressure = -20000});
    defineGeneral(3, General{.density = 800, .airContent = 0});
    double p = 1e7;
    // Two rounds show that returning to a fluid derives its constants again, not only the first
    // time it is selected.
    for (int round = 0; round < 2; ++round) {
        select(1);
        EXPECT_TRUE(near(q0top_(&p), 1 / std::exp(p / 1.7e9), 1e-14));
        EXPECT_DOUBLE_EQ(rho(0), 850);
        select(2);
        EXPECT_DOUBLE_EQ(rho(0), 1000);
        EXPECT_TRUE(near(q0top_(&p), 1 / std::exp(p / 2e9), 1e-14));
        select(3);
        double known = 400;
        // q0top2_ takes a density: fluid 3 weighs 800 at gauge 0 and is air-free, so 800 / 400 =
        // 2.
        EXPECT_DOUBLE_EQ(q0top2_(&known), 2.0);
    }
}

TEST_F(FluidProperties, TemperatureChangeDerivesTheConstantsAgain)
{
    defineGeneral(1, General{.temperature = 40});
    select(1);
    double p = -70000;
    double before = rho(p);
    double q = q0top_(&p);
    int index = 1;
    double t = 80;
    // changeT_ takes the index and a Celsius temperature: 80 becomes 353.15 K.
    changeT_(&index, &t);
    EXPECT_DOUBLE_EQ(tatp_(&p), 353.15);
    EXPECT_DOUBLE_EQ(getnewtemp_(), 353.15);
    // The free air expands with the temperature: lighter in the release region.
    double after = rho(p);
    EXPECT_LT(after, before);
    EXPECT_NE(q0top_(&p), q);
    // The same as a fluid defined at that temperature from the start.
    defineGeneral(2, General{.temperature = 80});
    select(2);
    // Re-deriving after the change must match a fluid defined at 80 C to the last bit.
    EXPECT_DOUBLE_EQ(rho(p), after);
}

}  // namespace
