// The fluid registry: definitions and their records, index checks and their
// messages, the current fluid, formulation codes, the volume and mass totals
// and the end-of-run reset.
#include <cfloat>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "hyd_support.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_patrho.h"
#include "hydraulics/vkr_simplelaws.h"

namespace {

using namespace hydtest;

// Fixture with nothing of its own; the registry is reached through HydTest's helpers.
class FluidRegistry : public HydTest {};

TEST_F(FluidRegistry, DefinitionErrorsStopTheRunWithTheirMessage)
{
    // Each case names a definition that must stop the run and the exact message it must print.
    struct Case {
        const char *what;
        std::function<void()> define;
        const char *message;
    } cases[] = {
        {"index above 100", [] { defineGeneral(101); },
         "Invalid fluid index: maximum is 100 and minimum is 0.\n"},
        {"negative index", [] { defineSimple(-1); },
         "Invalid fluid index: maximum is 100 and minimum is 0.\n"},
        {"general twice", [] { defineGeneral(7); },
         "Hydraulic property index 7\nis already defined.\n"},
        {"simple over general", [] { defineSimple(7); },
         "Hydraulic property index 7\nis already defined.\n"},
        {"fuel over general", [] { defineFuel(7); },
         "Hydraulic property index 7\nis already defined.\n"},
        {"general over fuel", [] { defineGeneral(8); },
         "Hydraulic property index 8\nis already defined.\n"},
        {"general over simple", [] { defineGeneral(9); },
         "Hydraulic property index 9\nis already defined.\n"},
        {"user functions over a constant fluid", [] { int i = 7; fpuserd_(&i, nullptr, nullptr, nullptr); },
         "Hydraulic property index 7\nis already defined.\n"},
        // Below the floor; at 0 the densities are NaN.
        {"general bulk modulus of 0", [] { defineGeneral(10, General{.bulkModulus = 0}); },
         "Invalid bulk modulus 0 Pa for hydraulic fluid index 10: it must be finite and at least 1013 Pa.\n"},
        {"general bulk modulus of 1e-320", [] { defineGeneral(10, General{.bulkModulus = 1e-320}); },
         "Invalid bulk modulus 9.99989e-321 Pa for hydraulic fluid index 10: it must be finite and at least "
         "1013 Pa.\n"},
        {"general bulk modulus of NaN", [] { defineGeneral(10, General{.bulkModulus = std::nan("")}); },
         "Invalid bulk modulus nan Pa for hydraulic fluid index 10: it must be finite and at least 1013 Pa.\n"},
        {"simple bulk modulus of 1000", [] { defineSimple(10, Simple{.bulkModulus = 1000}); },
         "Invalid bulk modulus 1000 Pa for hydraulic fluid index 10: it must be finite and at least 1013 Pa.\n"},
        {"simple bulk modulus of inf",
         [] { defineSimple(10, Simple{.bulkModulus = std::numeric_limits<double>::infinity()}); },
         "Invalid bulk modulus inf Pa for hydraulic fluid index 10: it must be finite and at least 1013 Pa.\n"},
    };
    // One fluid of each family occupies 7, 8 and 9, so every duplicate case meets a taken index.
    defineGeneral(7);
    defineFuel(8);
    defineSimple(9);
    for (const Case &c : cases) {
        capture.clear();
        EXPECT_EQ(stopStatus(c.define), 1) << c.what;
        EXPECT_EQ(err(), c.message) << c.what;
    }
    // Refused definitions add no record: each family still counts exactly one.
    HydIndexList *list = CurrentHydIndexList();
    EXPECT_EQ(list->generalCount, 1);
    EXPECT_EQ(list->fuelCount, 1);
    EXPECT_EQ(list->simpleCount, 1);
    // The index refused for its bulk modulus stays free.
    defineGeneral(10, General{.bulkModulus = 1013});
    EXPECT_EQ(list->generalCount, 2);
}

TEST_F(FluidRegistry, DefinitionsConvertAirContentAndTemperature)
{
    int index = 3;
    double rho = 850, b = 1.7e9, mu = 0.051, sat = 0, air = 0.1, t = 40, n = 1.4, muAir = 2e-5;
    double high = -90000, low = -95000, muVap = 1e-5, m = 200, airDen = 0;
    // The air content 0.1 is in percent, and the temperature is in Celsius.
    fpconbmu_(&index, &rho, &b, &mu, &sat, &air, &t, &n, &muAir, &high, &low, &muVap, &m, &airDen);
    // The record keeps the converted values, 0.001 and 313.15 K, with no slope, no table file, no
    // user density and a pFromRhoHandle of -1.
    const GeneralFluidProp *g = retfprop_(&index);
    EXPECT_EQ(g->index, 3);
    EXPECT_EQ(g->kind, 0);
    EXPECT_DOUBLE_EQ(g->airFraction, 0.001);
    EXPECT_DOUBLE_EQ(g->temperature, 313.15);
    EXPECT_EQ(g->bulkModulusSlope, 0.0);
    EXPECT_EQ(g->pFromRhoHandle, -1);
    EXPECT_EQ(g->tableFileName, nullptr);
    EXPECT_EQ(g->userDensity, nullptr);

    // 2 percent becomes 0.02 and 20 C becomes 293.15 K, as for the general record.
    defineFuel(4, Fuel{.fuel = 5, .airContent = 2, .temperature = 20});
    const int four = 4;
    const FuelFluidProp *f = retkqprop_(&four);
    EXPECT_EQ(f->fuel, 5);
    EXPECT_DOUBLE_EQ(f->airFraction, 0.02);
    EXPECT_DOUBLE_EQ(f->temperature, 293.15);
    EXPECT_EQ(f->pFromRhoHandle, -1);

    // 100 is the highest index accepted; -10 C becomes 263.15 K.
    defineSimple(100, Simple{.airContent = 1, .temperature = -10, .spare = 7});
    const int last = 100;
    const SimpleFluidProp *s = getspind_(&last);
    EXPECT_EQ(s->index, 100);
    EXPECT_DOUBLE_EQ(s->airFraction, 0.01);
    EXPECT_DOUBLE_EQ(s->temperature, 263.15);
    EXPECT_EQ(s->spareValue, 7);
    // checkhdind2_ gives 1 for a defined index and 0 for a free one.
    EXPECT_EQ(checkhdind2_(&last), 1);
}

// Simple fluids, by the values their definition takes; the shipped
// circuit's oil stands for the values a case leaves alone.
TEST_F(FluidRegistry, SimpleFluidsWhoseLawsGiveNoFinitePropertiesAreRefused)
{
    const Simple oil{.density = 850, .bulkModulus = 1.7e9, .viscosity = 0.04, .satPressure = -90000,
                     .airContent = 0.1, .temperature = 40, .polytropic = 1.4, .spare = 0};
    // Copies the oil and replaces only the four values a case varies.
    auto with = [&](double density, double bulkModulus, double viscosity, double satPressure) {
        Simple s = oil;
        s.density = density;
        s.bulkModulus = bulkModulus;
        s.viscosity = viscosity;
        s.satPressure = satPressure;
        return s;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Refused {
        const char *what;
        Simple fluid;
        const char *fault;
    } refused[] = {
        // 850 e^1000 at the saturation pressure is inf, and inf times the
        // e^-1e6 below it NaN.
        {"a saturation pressure of 1000 bar over a modulus of 1 bar", with(850, 1e5, 0.03, 1e8),
         "density at -1.013 bar is nan kg/m3"},
        {"a saturation pressure of 1e14 Pa", with(850, 1.5e9, 0.04, 1e14), "density at -1.013 bar is nan kg/m3"},
        {"a density of 0", with(0, 1.7e9, 0.04, -90000), "density at -1.013 bar is 0 kg/m3"},
        {"a negative density", with(-850, 1.7e9, 0.04, -90000), "density at -1.013 bar is -844.324 kg/m3"},
        {"a density of NaN", with(nan, 1.7e9, 0.04, -90000), "density at -1.013 bar is nan kg/m3"},
        {"a subnormal density", with(1e-310, 1.7e9, 0.04, -90000),
         "density at -1.013 bar is 9.93322e-311 kg/m3"},
        // Expanding to absolute zero a thousand times as easily takes
        // e^-1001 and e^-715.
        {"a density that vanishes at absolute zero", with(850, 1e8, 0.04, 1e8),
         "density at -1.013 bar is 0 kg/m3"},
        {"a density that falls under the normal doubles at absolute zero", with(1, 1e9, 0.04, 714898700),
         "density at -1.013 bar is 6.16484e-311 kg/m3"},
        // At 850 kg/m3 the modulus must be about 1.4 times the absolute
        // saturation pressure (1.397 at 1000 bar).
        {"a modulus just under 1.4 times a saturation pressure of 1000 bar", with(850, 1.39e8, 0.04, 1e8),
         "density at -1.013 bar is 3.04287e-310 kg/m3"},
        // No cap on compression: 850 e^(5e8 / B) overflows for B under 7.112e5 Pa.
        {"a modulus of 1 bar", with(850, 1e5, 0.04, -90000), "density at 5000 bar is inf kg/m3"},
        {"a modulus just under what 5000 bar takes", with(850, 7.11e5, 0.04, -90000),
         "density at 5000 bar is inf kg/m3"},
        {"a saturation pressure of NaN", with(850, 1.7e9, 0.04, nan), "density at -1.013 bar is nan kg/m3"},
        {"a viscosity of inf", with(850, 1.7e9, inf, -90000), "viscosity at -1.013 bar is inf Pa s"},
        {"a viscosity of NaN", with(850, 1.7e9, nan, -90000), "viscosity at -1.013 bar is nan Pa s"},
        {"a kinematic viscosity past the double range", with(1e-10, 1.7e9, 1e300, -90000),
         "kinematic viscosity at -1.013 bar is inf m2/s"},
    };
    HydIndexList *list = GetOrCreateHydIndexList();
    // Indices start at 10 and advance per case, so the accepted fluids later use 25 to 36.
    int index = 10;
    for (const Refused &c : refused) {
        capture.clear();
        EXPECT_EQ(stopStatus([&] { defineSimple(index, c.fluid); }), 1) << c.what;
        // The message gives the first non-finite or too small property found, then the rule on
        // density and viscosity between absolute zero and 5000 bar.
        EXPECT_EQ(err(), "Invalid simple fluid for hydraulic fluid index " + std::to_string(index) + ": its " +
                             c.fault +
                             ".\nFrom absolute zero up to 5000 bar its density and viscosity must be "
                             "finite, and its density at least 2.22507e-308 kg/m3.\n")
            << c.what;
        // A refused definition leaves its index free.
        EXPECT_EQ(checkhdind2_(&index), 0) << c.what;
        ++index;
    }
    EXPECT_EQ(list->simpleCount, 0);

    struct Accepted {
        const char *what;
        Simple fluid;
    } accepted[] = {
        {"the shipped circuit's oil", oil},
        {"the tests' own", Simple{}},
        {"the child model test's", with(850, 1.6e9, 0.04, -50000)},
        {"a saturation pressure of 1000 bar over an oil's modulus", with(850, 1.7e9, 0.03, 1e8)},
        {"a modulus just over what 5000 bar takes", with(850, 7.12e5, 0.04, -90000)},
        {"a modulus just over 1.4 times a saturation pressure of 1000 bar", with(850, 1.40e8, 0.04, 1e8)},
        {"a saturation pressure under absolute zero", with(850, 1.7e9, 0.04, -150000)},
        {"a saturation pressure of 5000 bar", with(850, 1.7e9, 0.04, 5e8)},
        {"a saturation pressure past 5000 bar", with(850, 1e11, 0.04, 1e9)},
        {"a density of 1e-300", with(1e-300, 1.7e9, 0.04, -90000)},
        {"a density of 1e300", with(1e300, 1.7e9, 0.04, -90000)},
        {"a viscosity of 0", with(850, 1.7e9, 0, -90000)},
    };
    for (const Accepted &c : accepted) {
        capture.clear();
        // A stopStatus of -1 means the definition ran without stopping; err() is shown on failure.
        EXPECT_EQ(stopStatus([&] { defineSimple(index, c.fluid); }), -1) << c.what << ": " << err();
        EXPECT_EQ(err(), "") << c.what;
        // 3 is the formulation code of a simple fluid.
        ASSERT_EQ(getftype_(&index), 3) << c.what;
        select(index);
        // The law is checked at the kPFromRhoPressures and at the fluid's own saturation pressure,
        // keeping only those between absolute zero and 5000 bar.
        std::vector<double> pressures(std::begin(kPFromRhoPressures), std::end(kPFromRhoPressures));
        pressures.push_back(c.fluid.satPressure);
        for (double p : pressures) {
            if (p < -101300 || p > 5e8) continue;
            // The density must be finite and at least DBL_MIN, the smallest normal double.
            EXPECT_TRUE(rho(p) >= DBL_MIN && std::isfinite(rho(p))) << c.what << " at " << p << ": " << rho(p);
            EXPECT_TRUE(std::isfinite(bm(p))) << c.what << " at " << p;
            EXPECT_TRUE(std::isfinite(mu(p))) << c.what << " at " << p;
        }
        // nusimp_ must be finite for every accepted fluid as well.
        EXPECT_TRUE(std::isfinite(nusimp_())) << c.what;
        ++index;
    }
}

double userRho(double *t, double *p) { return 800 + *t + *p * 1e-6; }

TEST_F(FluidRegistry, UserFunctionsOnAFreeIndexTakeTheDefaults)
{
    int index = 12;
    // On a free index, fpuserd_ creates a general record with the default constants and the given
    // user density. The unset user functions stay null, and the formulation code is 1.
    fpuserd_(&index, userRho, nullptr, nullptr);
    const GeneralFluidProp *g = retfprop_(&index);
    EXPECT_EQ(g->density, 850);
    EXPECT_EQ(g->bulkModulus, 1.7e9);
    EXPECT_EQ(g->viscosity, 0.051);
    EXPECT_DOUBLE_EQ(g->airFraction, 0.001);
    EXPECT_DOUBLE_EQ(g->temperature, 313.15);
    EXPECT_EQ(g->vapourPressureHigh, -90000);
    EXPECT_EQ(g->vapourPressureLow, -95000);
    EXPECT_EQ(g->vapourMolarMass, 200);
    EXPECT_EQ(g->airDensity, 1.2);
    EXPECT_EQ(g->userDensity, userRho);
    EXPECT_EQ(g->userPressureFromDensity, nullptr);
    EXPECT_EQ(getftype_(&index), 1);
}

TEST_F(FluidRegistry, AFreshRegistryHasNoIndexDefined)
{
    HydIndexList *list = GetOrCreateHydIndexList();
    ASSERT_NE(list, nullptr);
    // currentIndex -1 means no fluid is selected.
    EXPECT_EQ(list->currentIndex, -1);
    // Both checks report a free index as 0 and print nothing, over the whole range from 0 to 100.
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(checkhdind2_(&i), 0) << i;
    for (int i = 0; i <= 100; ++i) EXPECT_EQ(checkhdind_(&i), 0) << i;
    EXPECT_EQ(err(), "");
    // Each record lookup of an undefined index stops the run with the same message.
    const std::function<void()> lookups[] = {
        [] { int i = 0; retfprop_(&i); },
        [] { int i = 0; retkqprop_(&i); },
        [] { int i = 0; getspind_(&i); },
    };
    for (const auto &lookup : lookups) {
        capture.clear();
        EXPECT_EQ(stopStatus(lookup), 1);
        EXPECT_EQ(err(), "\nA hydraulic fluid having the index 0\nhas not been defined.\n");
    }
}

TEST_F(FluidRegistry, QuietChecksReportWithoutStopping)
{
    defineGeneral(5);
    // checkhdind_ gives -1 for a taken or out-of-range index and 0 for a free one; checkhdind2_
    // gives 1 only for a taken index. The printed messages here begin with a newline.
    struct Case {
        int index;
        int check, check2;
        const char *message;
    } cases[] = {
        {5, -1, 1, "\nHydraulic property index 5\nis already defined.\n"},
        {6, 0, 0, ""},
        {0, 0, 0, ""},
        {101, -1, 0, "\nInvalid fluid index: maximum is 100 and minimum is 0.\n"},
        {-1, -1, 0, "\nInvalid fluid index: maximum is 100 and minimum is 0.\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        EXPECT_EQ(checkhdind_(&c.index), c.check) << c.index;
        EXPECT_EQ(checkhdind2_(&c.index), c.check2) << c.index;
        EXPECT_EQ(err(), c.message) << c.index;
    }
}

TEST_F(FluidRegistry, ValidLiquidSetsTheErrorLevelOnlyForAnUndefinedIndex)
{
    defineSimple(2);
    int level = 1, two = 2, three = 3;
    // A defined index returns 1 and leaves the level as it was.
    EXPECT_EQ(hyd_valid_liquid_(&two, &level), 1);
    EXPECT_EQ(level, 1);
    EXPECT_EQ(err(), "");
    level = 0;
    // An undefined index returns 0, raises the level to 2 and prints why.
    EXPECT_EQ(hyd_valid_liquid_(&three, &level), 0);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(err(),
              "\nHydraulic fluid with index 3 is not set.\nA Hydraulic fluid definition submodel "
              "with index 3 should be available in your circuit.\n");
}

TEST_F(FluidRegistry, LookupsOfUndefinedIndicesStop)
{
    defineGeneral(1);
    struct Case {
        std::function<void()> lookup;
        const char *message;
    } cases[] = {
        {[] { int i = 2; retfprop_(&i); }, "\nA hydraulic fluid having the index 2\nhas not been defined.\n"},
        {[] { int i = 1; retkqprop_(&i); }, "\nA hydraulic fluid having the index 1\nhas not been defined.\n"},
        {[] { int i = 1; getspind_(&i); }, "\nA hydraulic fluid having the index 1\nhas not been defined.\n"},
        {[] { int i = 4; getftype_(&i); }, "\nA hydraulic fluid having the index 4\nhas not been defined.\n"},
        {[] { select(4); }, "\nA hydraulic fluid having the index 4\nhas not been defined.\n"},
        {[] { int i = 101; retfprop_(&i); }, "Invalid fluid index: maximum is 100 and minimum is 0.\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Lookups of records, of formulations and selection all stop, whether the index is free,
        // of another family or out of range.
        EXPECT_EQ(stopStatus(c.lookup), 1);
        EXPECT_EQ(err(), c.message);
    }
}

TEST_F(FluidRegistry, FormulationFollowsTheRecordFamilyAndVapourPressures)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    defineGeneral(1, General{.vapourHigh = -90000, .vapourLow = -90000});
    defineGeneral(2, General{.vapourHigh = -90000, .vapourLow = -95000});
    defineGeneral(3, General{.vapourHigh = nan, .vapourLow = nan});
    defineFuel(4);
    defineSimple(5);
    // expected[0] is never used, because the loop starts at index 1. Equal vapour pressures give
    // 4, unequal or NaN ones give 1, a fuel gives 2 and a simple fluid 3.
    const int expected[] = {0, 4, 1, 1, 2, 3};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(getftype_(&i), expected[i]) << i;
}

TEST_F(FluidRegistry, SelectingTheSameFluidAgainDerivesNothing)
{
    defineGeneral(1, General{.bulkModulus = 1.2e9});
    select(1);
    EXPECT_EQ(gethdind_(), 1);
    EXPECT_EQ(gFluidProps.gbmnom, 1.2e9);
    // A changed gbmnom survives the reselection below, so selecting the current index derives
    // nothing.
    gFluidProps.gbmnom = 1.0;  // would be overwritten by a new derivation
    select(1);
    EXPECT_EQ(gFluidProps.gbmnom, 1.0);
    // SetHydAtFuncEval clears the current index to -1, so the next selection derives the constants
    // again and restores 1.2e9.
    SetHydAtFuncEval();
    EXPECT_EQ(gethdind_(), -1);
    select(1);
    EXPECT_EQ(gFluidProps.gbmnom, 1.2e9);
}

TEST_F(FluidRegistry, VolumeAndMassTotalsOfTheCurrentIndex)
{
    defineGeneral(1);
    defineGeneral(2);
    double volume = 5, mass = 5, otherVolume = 0, otherMass = 0;
    const int one = 1;
    const double v = 0.002, m = 1.5;

    select(1);
    // Before hydrinit_volmass_ registers the totals, an addition has nowhere to go.
    hydradd_volmass_(&v, &m);  // nothing registered yet
    // With firstCall still 0 the totals are zeroed but not registered, so the addition after it
    // leaves them at 0.
    hydrinit_volmass_(&volume, &mass, &one);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(mass, 0);
    hydradd_volmass_(&v, &m);  // registered only in the first evaluation
    EXPECT_EQ(volume, 0);

    // Registration happens only while firstCall is 1, so it is reset at once.
    sys->firstCall = 1;
    hydrinit_volmass_(&volume, &mass, &one);
    sys->firstCall = 0;
    hydradd_volmass_(&v, &m);
    hydradd_volmass_(&v, &m);
    // Two additions of 0.002 give a volume total of 4.0, a thousand times their sum, while the
    // mass total is the plain sum 3.0.
    EXPECT_DOUBLE_EQ(volume, 4.0);
    EXPECT_DOUBLE_EQ(mass, 3.0);

    // Additions go only to the current index; fluid 2 has no registered totals, so index 1's
    // totals stay put.
    select(2);
    hydradd_volmass_(&v, &m);
    EXPECT_DOUBLE_EQ(volume, 4.0);
    EXPECT_EQ(otherVolume + otherMass, 0);
    // With no current index, additions change nothing.
    SetHydAtFuncEval();
    hydradd_volmass_(&v, &m);
    EXPECT_DOUBLE_EQ(volume, 4.0);
}

TEST_F(FluidRegistry, EndOfRunEmptiesTheSlotAndTheNextRunStartsAfresh)
{
    defineGeneral(2, General{.density = 850});
    select(2);
    // With the default air content, the density at gauge 0 is a little above the 850 given.
    EXPECT_NEAR(rho(0), 850.0121212121212, 1e-9);
    // endRun drops the index list and the current property pointer.
    endRun();
    EXPECT_EQ(CurrentHydIndexList(), nullptr);
    EXPECT_EQ(gFluidProps.gptrfprop, nullptr);

    // Selection and property calls before any definition of the next run.
    capture.clear();
    // Selection and property calls stop with two different messages before anything is defined.
    EXPECT_EQ(stopStatus([] { select(2); }), 1);
    EXPECT_EQ(err(), "\nFluid index system not initialized, \nis there a fluid on the sketch?\n");
    capture.clear();
    EXPECT_EQ(stopStatus([] { rho(0); }), 1);
    EXPECT_EQ(err(), "\nFluid index system not initialized, have you put a fluid on the sketch?\n");

    // The next run defines the index anew: the constants come from its record.
    defineGeneral(2, General{.density = 900, .airContent = 0});
    // rho works straight after the new definition, before any select, and uses the new record's
    // 900, not anything left from the last run.
    EXPECT_DOUBLE_EQ(rho(0), 900);
    select(2);
    EXPECT_DOUBLE_EQ(rho(0), 900);
}

}  // namespace
