// Test helpers of the hydraulic component tests: a fluid defined by its own
// component, FP01, and a fixture in which fluid 0 is that oil.
#pragma once

#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_hydraulics.h"
#include "tests/components/comp_support.h"

namespace hydcomp {

// FP01's parameters in user units.
struct Oil {
    double rho = 850, bulk = 17000, visc = 50, psat = -0.9, air = 0.1, temp = 40, poly = 1.4,
           airVisc = 0.02;
    int index = 0;
};

inline void defineOil(const Oil &o = {}, int instance = 1)
{
    double real[8] = {o.rho, o.bulk, o.visc, o.psat, o.air, o.temp, o.poly, o.airVisc};
    int integer[1] = {o.index};
    char *text[1] = {nullptr};
    fp01in_(&instance, real, integer, text);
}

// Properties of fluid `index` at a gauge pressure in Pa.
inline double rhoAt(double p, int index = 0)
{
    sethdind_(&index);
    return rhoatp_(&p);
}
inline double q0At(double p, int index = 0)
{
    sethdind_(&index);
    return q0top_(&p);
}

// A dynamic run in which fluid 0 is the oil above.
class HydComp : public comptest::CompTest {
protected:
    void SetUp() override
    {
        CompTest::SetUp();
        defineOil();
        capture.clear();
    }
};

}  // namespace hydcomp
