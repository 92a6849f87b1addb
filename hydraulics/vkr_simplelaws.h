// Laws of the simple formulation: a liquid of constant bulk modulus above
// the saturation pressure and a thousand times more compressible below it,
// with a constant viscosity.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void InitSimpProps(void);
double rhosimp_(const double *p);
double bmsimp_(const double *p);
double musimp_(const double *p);
double nusimp_(void);
double patrhosimp_(const double *rho);

#ifdef __cplusplus
}
#endif
