// Pressure rate of a hydraulic volume written out independently, for the
// expectations of the line and chamber tests.
#pragma once

#include "hydcomp_support.h"

namespace hydcomp {

// dp/dt (Pa/s) of a volume V0 (m3 at 0 bar gauge) with wall compliance k
// (1/Pa) at gauge pressure p (Pa) with net inflow q (m3/s at 0 bar gauge),
// fluid 0, in a dynamic run.
inline double pressureRate(double p, double k, double v0, double q)
{
    int index = 0;
    sethdind_(&index);
    const double s = k * p + 1;
    const double volume = v0 * s;
    const double beff = 1 / (1 / bmatp_(&p) + k / s);
    return (beff * (q * q0top_(&p))) / volume;
}

}  // namespace hydcomp
