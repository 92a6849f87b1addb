// Fuel property correlations of twelve numbered fuels: a Tait law for the
// liquid with a temperature that rises with pressure, vapour below the upper
// vapour pressure, free air, and a liquid viscosity law. Pressures are gauge
// Pa unless said, temperatures K.
#pragma once

#include "hydraulics/vkr_hydraulics.h"

#ifdef __cplusplus
extern "C" {
#endif

void setkqid_(const int *fuel);
void inkqprop_(void);
double kqrho_(const double *p, const double *t);
double kqrholiq_(const double *p, const double *t);
double kqbmliq_(const double *p, const double *t);
double kqbm2_(const double *p, const double *t);
double kqgasmtransferatp_(const double *p, const double *t);
double kqbm_(const double *p, const double *t);
double kqmu_(const double *p, const double *t);
double kqvoidcontent_(const double *p, const double *t);
// Temperature at a gauge pressure in bar.
double kqt_(const double *pBar, const double *t);
double KQThetaVap(double pabs, double pu);
double DThetaVap(double pabs, double pu);
double kqpatrho_(const int *index, const double *rho, const double *t);

// The upper vapour pressure (absolute) of the fuel set up last.
double KqUpperVapourPressure(void);

#ifdef __cplusplus
}
#endif
