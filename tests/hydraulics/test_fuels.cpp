// Fuel property correlations through the property functions of the current
// fluid. Expected values were worked out from the correlations apart from
// this code.
#include "hyd_support.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fuels.h"

namespace {

using namespace hydtest;

class Fuels : public HydTest {};

TEST_F(Fuels, FuelThreeWithAirAndVapour)
{
    defineFuel(21);  // fuel 3, 0.5 % air, 40 degC, vapour from -90000 to -95000 Pa
    select(21);
    struct Case {
        double p, rho, bm2, bm, mu, voidFraction, temperature;
    } cases[] = {
        {0.0, 805.231893535806, 25102996.075459465, 25102996.075459465, 0.002239627147569907,
         0.0055429471284308895, 313.15},
        {1e7, 815.4453340460552, 1404935629.4975038, 1404935629.4975038, 0.002405164496968501,
         0.00020966373451290147, 314.54019999999997},
        {-92500.0, 398.8237299002105, 24258.352009025235, 1032.514317524464,
         0.0011128341422034162, 0.5078617360429173, 313.1369558058625},
    };
    // Temperature follows T + p (0.0141 - 1.98e-6 p) with p in bar. 1e7 Pa is 100 bar, giving
    // 313.15 + 1.3902 = 314.5402 K. At -92500 Pa, between the two vapour pressures, bm falls below
    // bm2 and about half the volume is void.
    for (const Case &c : cases) {
        EXPECT_TRUE(near(rho(c.p), c.rho, 1e-12)) << c.p;
        EXPECT_TRUE(near(bm2(c.p), c.bm2, 1e-11)) << c.p;
        EXPECT_TRUE(near(bm(c.p), c.bm, 1e-11)) << c.p;
        EXPECT_TRUE(near(mu(c.p), c.mu, 1e-12)) << c.p;
        EXPECT_TRUE(near(voidFraction(c.p), c.voidFraction, 1e-12)) << c.p;
        EXPECT_TRUE(near(tatp_(&c.p), c.temperature, 1e-14)) << c.p;
    }
    // Below the lower vapour pressure: only vapour and air.
    EXPECT_EQ(voidFraction(-96000), 1.0);
    const int index = 21;
    // The lower vapour pressure is held as given, -95000 Pa.
    EXPECT_EQ(hydgetpvapl_(&index), -95000);
    // None of these pressures raises a warning.
    EXPECT_EQ(err(), "");
}

TEST_F(Fuels, ViscosityLawOfTheLaterFuelsUsesTheTaitDensity)
{
    defineFuel(22, Fuel{.fuel = 11, .airContent = 0, .temperature = 60});
    select(22);
    struct Case {
        double p, rho, bm2, mu;
    } cases[] = {
        {0.0, 774.2161427610521, 1021910128.2282764, 0.0011475030783078943},
        {5e7, 807.1765810290285, 1390319603.4341857, 0.0016963722478126263},
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(near(rho(c.p), c.rho, 1e-12)) << c.p;
        EXPECT_TRUE(near(bm2(c.p), c.bm2, 1e-11)) << c.p;
        EXPECT_TRUE(near(mu(c.p), c.mu, 1e-12)) << c.p;
    }
    // Without air the liquid bulk modulus is that of the mixture.
    double p = 5e7;
    EXPECT_TRUE(near(bmliqonly_(&p), 1390319603.4341857, 1e-11));
}

TEST_F(Fuels, PressuresOutsideTheMeasuredRangeAreClampedAndReportedOnce)
{
    defineFuel(57, Fuel{.airContent = 0});
    select(57);
    // 5e8 Pa is 5000 bar, the top of the measured range, so no warning is given yet.
    double at5000 = rho(5e8);
    EXPECT_EQ(err(), "");
    // 6e8 Pa is clamped to 5000 bar, giving the same density, and it raises the warning.
    EXPECT_DOUBLE_EQ(rho(6e8), at5000);
    const char *warning =
        "\nThe fluid properties are based on measurements in the pressure range 0 to 5000.00 "
        "bar.\n\nThe pressure value is beyond the recommended values: its value is 6000.00 "
        "bar.\n\nWarning: the properties of the fluid indexed 57 may be wrong.\n";
    EXPECT_EQ(err(), warning);
    rho(7e8);
    rho(-99000);
    // The warning is given once: the later out-of-range pressures add nothing to it.
    EXPECT_EQ(err(), warning);

    // Below the lower vapour pressure the liquid is taken there; all is vapour.
    double p = -99000, t = 313.15;
    double vapour = rho(p);
    // There the liquid quantities are 0 for density and 1 for bulk modulus.
    EXPECT_EQ(kqrholiq_(&p, &t), 0.0);
    EXPECT_EQ(kqbmliq_(&p, &t), 1.0);
    // Liquid at -0.95 bar sets the temperature; vapour from 11300 Pa absolute.
    const double press = -0.95, upper = -0.9;
    double degk = 313.15 + press * (0.0141 - 1.98e-6 * press);
    double tempinc = upper * (0.0141 - 1.98e-6 * upper);
    // The expected vapour density is computed from the law itself, with the temperature at -0.95
    // bar and the increment at -0.9 bar.
    double expected = std::pow(2300.0 / 11300.0, 1 / 1.4) * 11300 / (5.0 * 8.3145107 * (degk + tempinc));
    EXPECT_TRUE(near(vapour, expected, 1e-13));
}

TEST_F(Fuels, TemperaturesAreLimitedToTheCorrelationRange)
{
    struct Case {
        double t, expected;
    } cases[] = {{200, 243.15}, {243.15, 243.15}, {300, 300}, {633.15, 633.15}, {700, 633.15}};
    const double zeroBar = 0;
    // At zero bar the temperature is clamped to the range 243.15 to 633.15 K; values at the two
    // ends pass unchanged.
    for (const Case &c : cases) EXPECT_EQ(kqt_(&zeroBar, &c.t), c.expected) << c.t;
    const double hundredBar = 100, t = 300;
    // At 100 bar the increment is 100 (0.0141 - 1.98e-6 * 100) = 1.3902 K.
    EXPECT_DOUBLE_EQ(kqt_(&hundredBar, &t), 300 + 100 * (0.0141 - 1.98e-4));
}

TEST_F(Fuels, AnUnknownFuelNumberStopsTheRun)
{
    defineFuel(23, Fuel{.fuel = 13});
    // Selecting fuel 13 stops the run with status 1; defining it does not.
    EXPECT_EQ(stopStatus([] { select(23); }), 1);
    EXPECT_EQ(err(),
              "Invalid fuel index for Kestmar data\nIndex should be in range 1 to 12 "
              "inclusive;\nValue supplied is 13.\nTerminating the program.\n\n");
}

TEST_F(Fuels, DensityCacheNeverServesTheQuantitiesOfAnotherPoint)
{
    defineFuel(24);
    select(24);
    double p = 1e7, t = 313.15, other = 2e7;
    // This is the bulk modulus at 1e7 Pa before the cache is disturbed.
    double bulk = bm2(p);
    kqrholiq_(&other, &t);  // overwrites the quantities behind the cached density
    // Work on another point may run in between; the bulk modulus at 1e7 Pa must stay the same.
    EXPECT_DOUBLE_EQ(kqbm2_(&p, &t), bulk);
    kqt_(&other, &t);
    EXPECT_DOUBLE_EQ(kqbm2_(&p, &t), bulk);
}

}  // namespace

namespace {

using namespace hydtest;

// Turns both process-wide property switches off after each test, then runs the usual teardown, so
// the next test starts with them off.
class ProcessWideSwitches : public Fuels {
protected:
    void TearDown() override
    {
        // The switches serve the whole process: put them back.
        gFluidProps.gKestmarProperties = 0;
        gFluidProps.gSimplestProperties = 0;
        Fuels::TearDown();
    }
};

TEST_F(ProcessWideSwitches, AnOldGeneralFluidZeroCanFollowAFuelOrTheSimpleLaws)
{
    defineGeneral(0, General{.density = 860, .bulkModulus = 1.6e9, .viscosity = 0.045,
                             .satPressure = -20000, .airContent = 0.5, .temperature = 40,
                             .vapourHigh = -90000, .vapourLow = -90000});
    defineFuel(1);  // fuel 3 with the same air, temperature and polytropic index
    select(1);
    const double p = 1e7;
    // Fuel 1's density and viscosity at 1e7 Pa are the targets for fluid 0 once it is switched to
    // fuel 3.
    double fuelRho = rho(p), fuelMu = mu(p);

    select(0);
    double oldRho = rho(p);
    const int fuel = 3;
    const double high = -90000, low = -95000, molarMass = 200, muAir = 2e-5, muVap = 1e-5;
    // With fluid 0 selected, setkqid2_ gives it fuel 3's law with these vapour pressures, molar
    // mass and viscosities, and turns the Kestmar switch on.
    setkqid2_(&fuel, &high, &low, &molarMass, &muAir, &muVap);
    EXPECT_EQ(gFluidProps.gKestmarProperties, 1);
    EXPECT_DOUBLE_EQ(rho(p), fuelRho);
    EXPECT_DOUBLE_EQ(mu(p), fuelMu);
    EXPECT_NE(rho(p), oldRho);

    // Under the simplest properties, density is 860 exp(p / 1.6e9), and below the saturation
    // pressure of -20000 Pa the bulk modulus is divided by 1000, as the -50000 Pa check shows.
    SetSimplestProperties();
    SetHydAtFuncEval();
    select(0);
    EXPECT_DOUBLE_EQ(rho(p), 860 * std::exp(p / 1.6e9));
    EXPECT_DOUBLE_EQ(bm(-50000), 1.6e9 / 1000);
    // pressureAt inverts the density law to within 1e-14.
    EXPECT_TRUE(near(pressureAt(rho(p)), p, 1e-14));
}

}  // namespace
