// Orifice laws and the equivalent-area search: the residual of the search
// beside the laws of the folder's flow header.
#pragma once

#include "hydraulics/vkr_flow.h"

#ifdef __cplusplus
extern "C" {
#endif

// Target flow minus the flow of the area of the running eqarea search.
double areafun(double *A);
// The same for EqGeneralArea_, and its Cq of the flow number.
double generalareafun(double *A);
double generalCq(double lambda);

#ifdef __cplusplus
}
#endif
