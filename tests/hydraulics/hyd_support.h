// Test helpers of the hydraulic tests: a current system whose run ends (and
// frees the fluid registry) after each test, captured messages, the stop
// status of some work, and short forms of the fluid definitions.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace hydtest {

// The values of a constant general fluid as its definition takes them.
struct General {
    double density = 850, bulkModulus = 1.7e9, slope = 0, viscosity = 0.051;
    double satPressure = -50000, airContent = 1.0, temperature = 40, polytropic = 1.4;
    double airViscosity = 2e-5, vapourHigh = -90000, vapourLow = -95000;
    double vapourViscosity = 1e-5, molarMass = 200, airDensity = 1.2;
};

struct Fuel {
    int fuel = 3;
    double vapourHigh = -90000, vapourLow = -95000, molarMass = 200;
    double airViscosity = 2e-5, vapourViscosity = 1e-5, airContent = 0.5, temperature = 40;
    double polytropic = 1.4;
};

struct Simple {
    double density = 870, bulkModulus = 1.5e9, viscosity = 0.04, satPressure = -20000;
    double airContent = 0.5, temperature = 30, polytropic = 1.4, spare = 7;
};

inline void defineGeneral(int index, const General &g = {})
{
    fpconbmu2_(&index, &g.density, &g.bulkModulus, &g.slope, &g.viscosity, &g.satPressure,
               &g.airContent, &g.temperature, &g.polytropic, &g.airViscosity, &g.vapourHigh,
               &g.vapourLow, &g.vapourViscosity, &g.molarMass, &g.airDensity);
}

inline void defineFuel(int index, const Fuel &f = {})
{
    fpkqprop_(&f.fuel, &index, &f.vapourHigh, &f.vapourLow, &f.molarMass, &f.airViscosity,
              &f.vapourViscosity, &f.airContent, &f.temperature, &f.polytropic);
}

inline void defineSimple(int index, const Simple &s = {})
{
    fpspind_(&index, &s.density, &s.bulkModulus, &s.viscosity, &s.satPressure, &s.airContent,
             &s.temperature, &s.polytropic, &s.spare);
}

inline void select(int index) { sethdind_(&index); }

inline double rho(double p) { return rhoatp_(&p); }
inline double bm(double p) { return bmatp_(&p); }
inline double bm2(double p) { return bm2atp_(&p); }
inline double mu(double p) { return muatp_(&p); }
inline double voidFraction(double p) { return fvoid_(&p); }
inline double pressureAt(double density) { return patrho_(&density); }

inline int stopStatus(const std::function<void()> &work) { return vkrtest::stopStatus(work); }

// Relative closeness for values computed along another road.
inline ::testing::AssertionResult near(double actual, double expected, double rel)
{
    double scale = std::fabs(expected) > 1e-300 ? std::fabs(expected) : 1.0;
    if (std::fabs(actual - expected) <= rel * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual << " differs from " << expected << " by more than " << rel << " relative";
}

// A current system with captured messages, past its first evaluation; the
// run ends after each test, as terminate ends it.
class HydTest : public ::testing::Test {
protected:
    vkrtest::CurrentSystem current{1, 1, 1, 0};
    VKRSystem *sys = current.get();
    vkrtest::MessageCapture capture;

    void SetUp() override { sys->firstCall = 0; }
    void TearDown() override { endRun(); }

    void endRun()
    {
        SetGlobalSystem(sys);
        VkrCallAtEnd(0);
    }

    std::string err() const { return capture.err(); }
};

}  // namespace hydtest
