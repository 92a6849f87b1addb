// The turbulent-laminar orifice law written out independently, for the
// expectations of the orifice tests: flow (m3/s at 0 bar gauge) from pa to
// pb, with the coefficient, flow number and jet velocity.
#pragma once

#include <cmath>

#include "hydcomp_support.h"

namespace hydcomp {

struct OrificeFlow {
    double q, cq, lambda, v;
};

// cqOf(lambda) gives the flow coefficient; pressures in Pa, SI lengths.
template <typename Cq>
OrificeFlow orificeLaw(double pa, double pb, double area, double dh, Cq cqOf)
{
    if (area == 0) return {0, 0, 0, 0};
    const double pm = (pa + pb) / 2;
    const double rho = rhoAt(pm);
    int index = 0;
    sethdind_(&index);
    const double nu = muatp_(&pm) / rho;
    const double u = std::sqrt(2 * std::fabs(pa - pb) / rho);
    OrificeFlow f;
    f.lambda = dh / nu * u;
    f.cq = cqOf(f.lambda);
    f.v = f.cq * u;
    double q = f.v * area;
    if (pa < pb) {
        q = -q;
        f.v = -f.v;
    }
    f.q = q / q0At(pm);
    return f;
}

inline OrificeFlow tanhLaw(double pa, double pb, double area, double dh, double cqmax, double lcrit)
{
    return orificeLaw(pa, pb, area, dh, [&](double l) { return cqmax * std::tanh(2 * l / lcrit); });
}

}  // namespace hydcomp
