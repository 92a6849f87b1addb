// Simple fluid laws over six constants derived from the simple record of the
// current fluid (or from the parameters of an old-formulation fluid 0).
#include "hydraulics/vkr_simplelaws.h"

#include <cmath>

#include "hydraulics/vkr_constants.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"

namespace {

// Below the saturation pressure the liquid is this much more compressible.
const double kSoftening = 1000.0;

double gstp;    // saturation pressure, absolute
double rhoref;  // density at zero gauge pressure
double bmref;
double muref;
double nuref;
double rhosat;  // density at the saturation pressure

}  // namespace

extern "C" {

void InitSimpProps(void)
{
    int idx = gFluidProps.ghindex;
    if (gFluidProps.ghftype == 3 || idx != 0) {
        const SimpleFluidProp *r = getspind_(&idx);
        gstp = r->satPressure + HYD_PATM;
        rhoref = r->density;
        bmref = r->bulkModulus;
        muref = r->viscosity;
        nuref = r->viscosity / r->density;
    } else {
        gstp = getsap_() + HYD_PATM;
        rhoref = getrho_();
        bmref = getebm_();
        muref = getmu_();
        nuref = getnu_();
    }
    rhosat = rhoref * std::exp((gstp - HYD_PATM) / bmref);
}

double rhosimp_(const double *p)
{
    double pabs = *p + HYD_PATM;
    if (pabs >= gstp) return rhoref * std::exp(*p / bmref);
    return rhosat * std::exp((pabs - gstp) * kSoftening / bmref);
}

double bmsimp_(const double *p)
{
    return *p + HYD_PATM >= gstp ? bmref : bmref / kSoftening;
}

double musimp_(const double *) { return muref; }

double nusimp_(void) { return nuref; }

double patrhosimp_(const double *rho)
{
    // No density, no pressure above absolute zero.
    if (!(*rho > 0.0)) return -HYD_PATM;
    if (*rho >= rhosat) return std::log(*rho / rhoref) * bmref;
    return bmref / kSoftening * std::log(*rho / rhosat) + gstp - HYD_PATM;
}

}  // extern "C"
