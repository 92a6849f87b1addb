// The process-wide constants of the current fluid, derived once when a fluid
// becomes current and read by every property law, and the entry points that
// derive them and mark the formulation of an index.
#pragma once

#include "hydraulics/vkr_fluidrecords.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FluidPropCache {
    int ghindex;
    int ghftype;               // 1 general, 2 fuel, 3 simple, 4 old general
    int gmustinit;             // constants never derived yet
    int stale;                 // constants of ghindex must be derived again
    int gusetables;
    int gSimplestProperties;
    int gKestmarProperties;
    int gSimplestProp[HYD_INDEX_COUNT];
    int gKestmarProp[HYD_INDEX_COUNT];
    GeneralFluidProp *gptrfprop;
    FuelFluidProp *gptrkqprop;
    SimpleFluidProp *gptrsprop;
    double rhoat0;
    int previous_fluid;
    int warning_displayed;

    double gr, gtref, gRu, gMolesperkg;
    double gair, gK1, gairden, grhogas;
    double gnpoly, gtmp1, gtmp2;
    double gstp, gvstp, goffset;
    double gambtemp, gtcelsius;
    double gbmnom, grho, gmuliq, gmuair, gmuvap;
    double grhomix, gC, grholiqref, grhovap, grhoforvap;
    double gN, gC1, gC2, gK2, gC3, gK3, gC4, gK4, gC5;

    // Working values of the last evaluation.
    double gpabs, gphi, gterm;
} FluidPropCache;

extern FluidPropCache gFluidProps;

void initprops(int index, int code);
void simprop_(const int *index);
void setbflag_(const int *index);
void SetSimplestProperties(void);
void SetKestmarProperties(void);
double gasmtransferatp_(const double *p);

// Derives the constants when they were never derived or went stale; every
// property entry point calls it first.
void FluidPropsDerive(void);
static inline void FluidPropsCheck(void)
{
    if (gFluidProps.gmustinit | gFluidProps.stale) FluidPropsDerive();
}

// Forgets everything derived from the records of the registry: the next
// property call derives the constants of the same index again.
void FluidPropsInvalidate(void);
// A general fluid's temperature changed: what was derived from it is stale.
void FluidTemperatureChanged(int index);

#ifdef __cplusplus
}
#endif
