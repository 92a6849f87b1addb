// Test helpers of the mechanical component tests: a run with table files in
// a temporary folder, an oil as fluid 0 for the pistons, and the latched
// states seen through the new discontinuity flag.
#pragma once

#include <string>

#include "components/mechanical/vkr_mechanical.h"
#include "tests/components/comp_support.h"
#include "tests/runtime/temp_dir.h"

namespace mechtest {

// A two-column table file (x y per row) under the test's folder.
class MechTest : public comptest::CompTest {
protected:
    vkrtest::TempDir dir;

    std::string Table(const std::string &name, const std::string &rows)
    {
        return dir.write(name, "# Table format: 1D\n" + rows);
    }
    // 1 when the last routine asked for the instant of a change to be
    // located (in a locked evaluation), else 0.
    static int Reported() { return NewFlag() == 3 ? 1 : 0; }
};

// Fluid 0: an oil of constant properties (general formulation).
inline void defineOil(int index = 0)
{
    double rho = 850, b = 1.7e9, mu = 0.051, sat = 0, air = 0.1, t = 40, n = 1.4, muAir = 2e-5;
    double high = -90000, low = -95000, muVap = 1e-5, m = 200, airDen = 0;
    fpconbmu_(&index, &rho, &b, &mu, &sat, &air, &t, &n, &muAir, &high, &low, &muVap, &m,
              &airDen);
}

// rho(0)/rho(p) of fluid 0 at a gauge pressure in Pa.
inline double q0At(double p, int index = 0)
{
    sethdind_(&index);
    return q0top_(&p);
}

}  // namespace mechtest
