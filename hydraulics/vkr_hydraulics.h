// What other folders may call of the hydraulic fluid library: fluid
// definitions, the choice of the current fluid, the properties of the
// current fluid at a gauge pressure (Pa), and the physical constants.
//
// A fluid-definition component defines its index in its initialisation; a
// using component checks the index there (hyd_valid_liquid_) and calls
// sethdind_ at the start of every calculation, before any property function.
// Every argument is passed by address unless its type says otherwise.
#pragma once

#include "hydraulics/vkr_fluidrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

// Registry and current fluid.
int checkhdind_(const int *index);
int checkhdind2_(const int *index);
int hyd_valid_liquid_(const int *index, int *errorLevel);
void sethdind_(const int *index);
int gethdind_(void);
void SetHydAtFuncEval(void);
void hydrinit_volmass_(double *volumeTotal, double *massTotal, const int *index);
void hydradd_volmass_(const double *volume, const double *mass);

// Definitions. Air content in per cent, temperature in degC.
void fpconbmu2_(const int *index, const double *density, const double *bulkModulus,
                const double *bulkModulusSlope, const double *viscosity,
                const double *satPressure, const double *airContent, const double *temperature,
                const double *polytropicIndex, const double *airViscosity,
                const double *vapourPressureHigh, const double *vapourPressureLow,
                const double *vapourViscosity, const double *vapourMolarMass,
                const double *airDensity);
void fpconbmu_(const int *index, const double *density, const double *bulkModulus,
               const double *viscosity, const double *satPressure, const double *airContent,
               const double *temperature, const double *polytropicIndex,
               const double *airViscosity, const double *vapourPressureHigh,
               const double *vapourPressureLow, const double *vapourViscosity,
               const double *vapourMolarMass, const double *airDensity);
void fpuserd2_(const int *index, FluidUserFn density, FluidUserFn bulkModulus,
               FluidUserFn viscosity, FluidUserFn voidFraction, FluidUserFn temperature,
               FluidUserFn pressureFromDensity);
void fpuserd_(const int *index, FluidUserFn density, FluidUserFn bulkModulus,
              FluidUserFn viscosity);
int fpkqprop_(const int *fuel, const int *index, const double *vapourPressureHigh,
              const double *vapourPressureLow, const double *vapourMolarMass,
              const double *airViscosity, const double *vapourViscosity,
              const double *airContent, const double *temperature,
              const double *polytropicIndex);
int fpspind_(const int *index, const double *density, const double *bulkModulus,
             const double *viscosity, const double *satPressure, const double *airContent,
             const double *temperature, const double *polytropicIndex,
             const double *spareValue);
int fptables_(const int *index, const double *satPressure, const double *airContent,
              const double *temperature, const double *polytropicIndex, const char *name,
              const double *airViscosity, const double *vapourPressureHigh,
              const double *vapourPressureLow, const double *vapourViscosity,
              const double *vapourMolarMass, const double *airDensity);
void changeT_(const int *index, const double *temperature);

// The fluid transfer file between a master and its child models: the master
// writes its transferable fluids once per run, a child defines them before
// any fluid of its own.
void masterwritehydp(void);
void slavereadhydp(const char *name, int batch, const char *extension);

// Properties of the current fluid.
double rhoatp_(const double *p);
double bmatp_(const double *p);
double bm2atp_(const double *p);
double bmliqonly_(const double *p);
double muatp_(const double *p);
double q0top_(const double *p);
double q0top2_(const double *rho);
double valatp_(const double *p, const double *k, const double *v0);
double volatp_(const double *p, const double *k, const double *v0);
double tatp_(const double *p);
double fvoid_(const double *p);
double patrho_(const double *rho);
double hydgetpvapl_(const int *index);
double getnewsap_(void);
double getnewebm_(void);
double getnewair_(void);
double getnewtemp_(void);
double getnewpol_(void);
void reset_rhoatp0_(void);

// Fuel correlations: the legacy set-up on fluid 0 and the warning switch.
void setkqid2_(const int *fuel, const double *vapourPressureHigh,
               const double *vapourPressureLow, const double *vapourMolarMass,
               const double *airViscosity, const double *vapourViscosity);
void Set_kqprop_silent_(int flag);

// Constants and the parameters of an old-formulation fluid 0.
double getatp_(void);
void sagsatp_(const double *pressure);
double saggatp_(void);
double getgravity_(void);
void setgravity_(const double *g);
void get2Dgravity_(double g[2]);
void set2Dgravity_(const double g[2]);
void set2DgravityMode_(const int *mode);
void get3Dgravity_(double g[3]);
void set3Dgravity_(const double g[3]);
void set3DgravityMode_(const int *mode);
double getrho_(void);
double getsap_(void);
double getebm_(void);
double getnu_(void);
double getmu_(void);
double getair_(void);
double getemp_(void);
double getpol_(void);

#ifdef __cplusplus
}
#endif
