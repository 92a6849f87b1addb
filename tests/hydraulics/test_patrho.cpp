// Pressure from density for every formulation: round trips through the
// density laws, the ends of the density tables, and the refusals.
#include <cmath>

#include "hyd_support.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_patrho.h"

namespace {

using namespace hydtest;

class PressureFromDensity : public HydTest {
protected:
    // p -> rho -> p for every pressure, within `rel` of the pressure.
    void roundTrips(int index, std::initializer_list<double> pressures, double rel = 1e-9)
    {
        select(index);
        for (double p : pressures) {
            double back = pressureAt(rho(p));
            EXPECT_TRUE(near(back, p, rel)) << "fluid " << index << " at " << p;
        }
    }
};

int densityCalls = 0;
double userDensity(double *t, double *p)
{
    ++densityCalls;
    return 900 * std::exp(*p / 1.5e9) - *t * 0.1;
}

// A liquid whose density falls to 0 over the last 1300 Pa above absolute zero.
double densityToZero(double *t, double *p)
{
    ++densityCalls;
    return userDensity(t, p) * std::fmin(1.0, std::fmax(0.0, (*p + 101300) / 1300));
}

TEST_F(PressureFromDensity, RoundTripsForEveryFormulation)
{
    defineGeneral(1);                          // air release and vapour
    defineGeneral(2, General{.slope = 8.0});   // bulk modulus growing with pressure
    defineGeneral(3, General{.density = 860, .bulkModulus = 1.6e9, .satPressure = -20000,
                             .airContent = 2, .vapourHigh = -90000, .vapourLow = -90000});
    defineFuel(4);
    int five = 5;
    fpuserd_(&five, userDensity, nullptr, nullptr);
    defineSimple(6);
    defineFuel(7, Fuel{.fuel = 12, .airContent = 0, .temperature = 80});

    const auto everywhere = {-99000.0, -96000.0, -94000.0, -92500.0, -91000.0, -90000.0,
                             -85000.0, -70000.0, -60000.0, -50001.0, -50000.0, -30000.0,
                             1e5,      1e6,      1e7,      1e8,      4e8};
    roundTrips(1, everywhere);
    roundTrips(2, everywhere);
    roundTrips(4, everywhere);
    roundTrips(5, everywhere);
    roundTrips(6, everywhere);
    roundTrips(7, {-80000.0, 1e5, 1e7, 2e8});
    // The old formulation's spline has 2000 points below saturation.
    roundTrips(3, {-99000.0, -95000.0, -90000.0, -70000.0, -50000.0, 0.0, 1e6, 1e8, 4e8});

    select(1);
    EXPECT_EQ(pressureAt(rho(0)), 0.0);
    EXPECT_EQ(gFluidProps.grhomix, rho(0));
}

TEST_F(PressureFromDensity, UserDensityTablesAndTheirEnds)
{
    int index = 5;
    fpuserd_(&index, densityToZero, nullptr, nullptr);
    select(5);
    densityCalls = 0;
    double p = pressureAt(899.0);
    EXPECT_EQ(err(),
              "\nIterative method for patrho utility will be used.\n\nWarning in fluid submodel "
              "index 5.\n");
    EXPECT_GE(densityCalls, 2 * 52);
    EXPECT_TRUE(near(rho(p), 899.0, 1e-12));

    // Further calls reuse the table: no message, no new sweep.
    capture.clear();
    densityCalls = 0;
    EXPECT_EQ(prhotable_(&index), 0);
    EXPECT_EQ(densityCalls, 0);
    double rhoAtTop = rho(5e8);
    densityCalls = 0;
    EXPECT_EQ(pressureAt(rhoAtTop), 5e8);
    EXPECT_EQ(pressureAt(rhoAtTop + 1), 5e8);
    EXPECT_EQ(densityCalls, 0);
    EXPECT_EQ(pressureAt(-1.0), -101300);
    // Between absolute zero (density 0) and -100000 Pa the root is searched.
    double low = rho(-100000) / 2;
    double q = pressureAt(low);
    EXPECT_GT(q, -101300);
    EXPECT_LT(q, -100000);
    EXPECT_TRUE(near(rho(q), low, 1e-9));
    EXPECT_EQ(err(), "");
}

TEST_F(PressureFromDensity, TemperatureChangeRebuildsTheInverse)
{
    defineGeneral(1);
    int five = 5;
    fpuserd_(&five, userDensity, nullptr, nullptr);
    const double hot = 90;
    for (int index : {1, 5}) {
        select(index);
        pressureAt(rho(-70000));  // builds the inverse at 40 degC
        changeT_(&index, &hot);
        for (double p : {-70000.0, -92500.0, 1e6}) {
            double back = pressureAt(rho(p));
            EXPECT_TRUE(near(back, p, 1e-9)) << index << " at " << p;
        }
    }
}

TEST_F(PressureFromDensity, VapourPressureAtOrBelowAbsoluteZeroIsRefused)
{
    defineGeneral(1, General{.vapourHigh = -101300, .vapourLow = -101400});
    defineGeneral(2, General{.satPressure = -150000, .vapourHigh = -90000, .vapourLow = -95000});
    select(1);
    EXPECT_EQ(stopStatus([] { pressureAt(850); }), 1);
    EXPECT_EQ(err(),
              "\nError while creating spline rho = f(p)\nThe upper vapour pressure (-101300 Pa "
              "gauge) is at or below absolute zero pressure.\nError in FP04 index 1.\n");
    select(2);
    capture.clear();
    EXPECT_EQ(stopStatus([] { pressureAt(850); }), 1);
    EXPECT_EQ(err(),
              "\nError while creating spline rho = f(p)\nThe saturation pressure (-150000 Pa "
              "gauge) is at or below absolute zero pressure.\nError in FP04 index 2.\n");
}

}  // namespace
