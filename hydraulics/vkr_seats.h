// Poppet seats, uncovered holes and jet forces: the residual of the hole
// position search beside the functions of the folder's flow header.
#pragma once

#include "hydraulics/vkr_flow.h"

#ifdef __cplusplus
extern "C" {
#endif

// Target area minus the area of the hole of the running search at x.
double qhole_geom_x_found(double *x);

#ifdef __cplusplus
}
#endif
