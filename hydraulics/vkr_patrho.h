// Pressure from density for the formulations without a closed inverse: a
// cubic spline p(rho) built once per fluid from its own density law, the
// old general formulation's spline, and per-system density tables at 53
// fixed pressures inverted by a bracketed root search for fluids with a
// user density function.
#pragma once

#include "hydraulics/vkr_fluidrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PFROMRHO_POINTS 53

typedef struct PFromRhoEntry {
    double densities[PFROMRHO_POINTS]; // at the fixed pressures; the first stands for absolute zero
    int32_t index;                     // fluid index
    int32_t stale;                     // densities to be evaluated again before use
} PFromRhoEntry;

typedef struct PFromRhoTables {
    PFromRhoEntry *entries;
    int32_t count;
} PFromRhoTables;

// The fixed gauge pressures of the tables, increasing.
extern const double kPFromRhoPressures[PFROMRHO_POINTS];

int create_spline_patrho_(const double *upperVapourPressure, const double *satPressure,
                          const int *index);
double patrhoold(const double *rho);
PFromRhoTables *InitGlobalPRhoTablesIfNecessary(void);
void resetrhotables(int status, void *slot);
int prhotable_(const int *index);
double pfromrho_(const double *rho, const int *position);
double calcrho(double *p);

// The two methods of a general fluid, on its record.
double PatrhoFromSpline(GeneralFluidProp *record, double rho);
double PatrhoFromUserDensity(GeneralFluidProp *record, double rho);

// A general fluid's temperature changed: its inverse is built again.
void PatrhoTemperatureChanged(int index);

#ifdef __cplusplus
}
#endif
