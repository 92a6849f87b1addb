// FP01: defines one hydraulic fluid of the circuit from constant parameters.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

extern "C" {

// Registers a hydraulic fluid with constant parameters. fp01in_ checks density, bulk modulus, both
// viscosities, saturation pressure, air content and temperature, and scales some of them in place.
// It then hands all eight parameter slots and fixed vapour and gas constants to fpconbmu_ under
// the index in integer[0], and selects that index. The run-time entry fp01_ does nothing.
void fp01in_(int *n, double *real, int *integer, char **text)
{
    const double rho = real[0], bulk = real[1], visc = real[2], psat = real[3], air = real[4],
                 temp = real[5], airVisc = real[7];
    int level = kLevelOk;
    // Written so that a NaN fails the check like an out-of-range value.
    if (air > 10) {
        vkrfprintf(stderr, "\nAn air content greater than 10 per cent is very high.\n");
        raiseLevel(level, kLevelWarning);
    }
    if (!(rho > 0)) {
        vkrfprintf(stderr, "\nThe density must be strictly positive.\n");
        raiseLevel(level, kLevelFatal);
    }
    if (!(bulk > 0)) {
        vkrfprintf(stderr, "\nThe bulk modulus must be strictly positive.\n");
        raiseLevel(level, kLevelFatal);
    }
    if (!(visc > 0)) {
        vkrfprintf(stderr, "\nThe absolute viscosity must be strictly positive.\n");
        raiseLevel(level, kLevelFatal);
    }
    // Compared in bar, before the scaling below.
    if (!(psat > pminBar())) {
        vkrfprintf(stderr, "\nThe saturation pressure must be strictly greater than %g bar.\n",
                   pminBar());
        raiseLevel(level, kLevelFatal);
    }
    if (!(air >= 0 && air < 100)) {
        vkrfprintf(stderr, "\nThe air content must between 0 and 100.\n");
        raiseLevel(level, kLevelFatal);
    }
    if (!(temp > -273)) {
        vkrfprintf(stderr, "\nThe temperature must be greater than -273.\n");
        raiseLevel(level, kLevelFatal);
    }
    if (!(airVisc > 0)) {
        vkrfprintf(stderr, "\n\n");
        vkrfprintf(stderr, "Illegal values of absolute viscosity of air/gas.\n");
        vkrfprintf(stderr, "Value (%g) must be positive.\n", airVisc);
        raiseLevel(level, kLevelFatal);
    }
    initEpilogue(level, "FP01", *n);

    // Bulk modulus and saturation pressure go from bar to Pa, and both viscosities are multiplied
    // by 0.001; real[0], real[4], real[5] and real[6] pass unchanged.
    real[1] *= kBar;
    real[2] *= 0.001;
    real[3] *= kBar;
    real[7] *= 0.001;
    // Vapour pressures that differ make it a general fluid, not an old one.
    const double vapourHigh = -90000, vapourLow = -95000, vapourVisc = 2e-05, molarMass = 200,
                 airDensity = 0;
    fpconbmu_(&integer[0], &real[0], &real[1], &real[2], &real[3], &real[4], &real[5], &real[6],
              &real[7], &vapourHigh, &vapourLow, &vapourVisc, &molarMass, &airDensity);
    sethdind_(&integer[0]);
}

// Nothing is computed at run time; the fluid stays as fp01in_ registered it.
void fp01_(int *n, double *real, int *integer, char **text) {}

}  // extern "C"
