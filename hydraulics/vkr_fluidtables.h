// Fluids defined by a fluid table file: the definition, the reading of the
// file into the table data of an index, its preparation into splines of
// compressibility and viscosity over gauge pressure, the evaluation with
// blending between the two table temperatures around the fluid's, the range
// warnings and the change of a general fluid's temperature.
#pragma once

#include "hydraulics/vkr_hydraulics.h"

#ifdef __cplusplus
extern "C" {
#endif

int OpenPropertiesFile(const char *name);
// Parses the lines of a fluid table file into the table data of the
// registry's current index; 0 after a message when they do not fit.
int ReadDataFromList(const char *name, char **lines, int count);
// The pair (from 1) of bulk-modulus block t with which its pairs stop
// deriving finite compressibilities and densities that are finite and
// above the smallest normal double from absolute zero up; 0 when they do.
int FluidTableBlockFault(const FluidTableData *d, int t);
void membmrhotble(void);
void memmutble(void);

// Properties of the current table fluid; the temperature (degC) serves only
// the pressure-range warning.
double rhofromtble(double temperature, double p);
double bmfromtble(double temperature, double p);
double mufromtble(double temperature, double p);

void warningIfTempOutsideTableLimits(int index, const char *file, const char *name,
                                     double temperature, int position, int count,
                                     const double *temperatures);
int warningIfPressOutsideTableLimits(int index, const char *file, const char *name,
                                     double pressure, int reference, double temperature,
                                     int row, int count, const double *temperatures,
                                     const int32_t *pairCounts, double *const *pressures);

// Names of the definition modes, as the messages give them.
const char *FluidBmModeName(int mode);
const char *FluidViscModeName(int mode);

#ifdef __cplusplus
}
#endif
