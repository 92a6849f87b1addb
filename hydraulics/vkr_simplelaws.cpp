// Simple fluid laws over six constants derived from the simple record of the
// current fluid (or from the parameters of an old-formulation fluid 0).
#include "hydraulics/vkr_simplelaws.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "hydraulics/vkr_constants.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_patrho.h"

namespace {

// Below the saturation pressure the liquid is this much more compressible.
const double kSoftening = 1000.0;

struct Constants {
    double gstp;    // saturation pressure, absolute
    double rhoref;  // density at zero gauge pressure
    double bmref;
    double muref;
    double nuref;
    double rhosat;  // density at the saturation pressure
};

// Those of the current fluid.
Constants k;

Constants derived(double satPressure, double density, double bulkModulus, double viscosity,
                  double kinematicViscosity)
{
    Constants c{satPressure + HYD_PATM, density, bulkModulus, viscosity, kinematicViscosity, 0.0};
    c.rhosat = c.rhoref * std::exp((c.gstp - HYD_PATM) / c.bmref);
    return c;
}

Constants derived(const SimpleFluidProp &r)
{
    return derived(r.satPressure, r.density, r.bulkModulus, r.viscosity,
                   r.viscosity / r.density);
}

inline double density(const Constants &c, double p)
{
    double pabs = p + HYD_PATM;
    if (pabs >= c.gstp) return c.rhoref * std::exp(p / c.bmref);
    return c.rhosat * std::exp((pabs - c.gstp) * kSoftening / c.bmref);
}

}  // namespace

extern "C" {

void InitSimpProps(void)
{
    int idx = gFluidProps.ghindex;
    if (gFluidProps.ghftype == 3 || idx != 0)
        k = derived(*getspind_(&idx));
    else
        k = derived(getsap_(), getrho_(), getebm_(), getmu_(), getnu_());
}

SimpleFluidFault FindSimpleFluidFault(const SimpleFluidProp *record)
{
    const Constants c = derived(*record);
    // The laws have no cap, and the density rises with pressure on both
    // sides of the saturation pressure: the ends of the range and the switch
    // hold its least and its most. The bulk modulus is the record's, or a
    // thousandth of it, which the definitions' floor keeps finite.
    const double low = kPFromRhoPressures[0], high = kPFromRhoPressures[PFROMRHO_POINTS - 1];
    for (double p : {low, std::clamp(c.gstp - HYD_PATM, low, high), high}) {
        const double rho = density(c, p);
        // Under the smallest normal double, as for table fluids: the laws divide by it.
        if (!(rho >= DBL_MIN) || !std::isfinite(rho)) return {"density", "kg/m3", p, rho};
    }
    if (!std::isfinite(c.muref)) return {"viscosity", "Pa s", low, c.muref};
    if (!std::isfinite(c.nuref)) return {"kinematic viscosity", "m2/s", low, c.nuref};
    return {nullptr, nullptr, 0.0, 0.0};
}

double rhosimp_(const double *p) { return density(k, *p); }

double bmsimp_(const double *p)
{
    return *p + HYD_PATM >= k.gstp ? k.bmref : k.bmref / kSoftening;
}

double musimp_(const double *) { return k.muref; }

double nusimp_(void) { return k.nuref; }

double patrhosimp_(const double *rho)
{
    // No density, no pressure above absolute zero.
    if (!(*rho > 0.0)) return -HYD_PATM;
    if (*rho >= k.rhosat) return std::log(*rho / k.rhoref) * k.bmref;
    return k.bmref / kSoftening * std::log(*rho / k.rhosat) + k.gstp - HYD_PATM;
}

}  // extern "C"
