// Physical constants (atmospheric pressure, gravity), the stored reference
// pressure, the parameters of an old-formulation fluid 0 and the reader of
// an eight-value oil-property file.
#pragma once

#include "hydraulics/vkr_hydraulics.h"

#ifdef __cplusplus
extern "C" {
#endif

// The values of the last oil-property file read, in file order, as read.
typedef struct OilFileValues {
    double rho, bmod, nu, mu, spress, aircon, temp, Gamma;
} OilFileValues;

extern OilFileValues gOilFile;

// The general record of index 0; stops the run unless it is an old
// general fluid (formulation 4).
GeneralFluidProp *checkfpdrop(void);
void ReadOilFile(const char *name, const char *openMessage, const char *readMessage);

#ifdef __cplusplus
}
#endif
