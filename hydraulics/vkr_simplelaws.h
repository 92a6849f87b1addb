// Laws of the simple formulation: a liquid of constant bulk modulus above
// the saturation pressure and a thousand times more compressible below it,
// with a constant viscosity.
#pragma once

#include "hydraulics/vkr_fluidrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

void InitSimpProps(void);
double rhosimp_(const double *p);
double bmsimp_(const double *p);
double musimp_(const double *p);
double nusimp_(void);
double patrhosimp_(const double *rho);

// Where the laws of a simple record first give a property that is not
// finite, or a density under the smallest normal double, from absolute zero
// up to 5000 bar; `property` is NULL when they never do.
typedef struct SimpleFluidFault {
    const char *property;
    const char *unit;
    double pressure;  // gauge Pa
    double value;
} SimpleFluidFault;
SimpleFluidFault FindSimpleFluidFault(const SimpleFluidProp *record);

#ifdef __cplusplus
}
#endif
