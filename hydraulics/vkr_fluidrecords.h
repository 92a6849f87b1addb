// The records of the fluid registry: the per-system registry of fluids by
// index, the per-index data of a tabulated fluid, and the three families of
// definition records (general, fuel, simple).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HYD_MAX_INDEX 100
#define HYD_INDEX_COUNT (HYD_MAX_INDEX + 1)

// Absolute pressure = gauge pressure + this, throughout the hydraulic code.
#define HYD_PATM 101300.0

// The smallest bulk modulus a fluid definition takes, Pa. The general and
// table laws cap the compression exponent p/B at 100; from this modulus up
// the expansion exponent from atmospheric pressure down to absolute zero
// stays within the same cap. Their densities first overflow or vanish
// several times lower (a table referred to absolute zero at 168 Pa). Far
// below any liquid's, or air's at 1 bar.
#define HYD_MIN_BULK_MODULUS (HYD_PATM / 100.0)

// A user property function: (temperature degC, gauge pressure Pa or density).
typedef double (*FluidUserFn)(double *temperature, double *argument);

typedef struct GeneralFluidProp {
    int32_t index;
    int32_t kind;              // 0 constant parameters, 1 fluid table file
    int32_t tempBracket;
    int32_t viscTempBracket;
    double density;            // kg/m3
    double bulkModulus;        // Pa
    double bulkModulusSlope;   // pressure coefficient of the bulk modulus
    double viscosity;          // Pa s
    double satPressure;        // gauge Pa
    double airFraction;        // 0..1
    double temperature;        // K
    double polytropicIndex;
    char *tableFileName;       // owned; kind 1 only
    double airViscosity;
    double vapourPressureHigh; // gauge Pa
    double vapourPressureLow;  // gauge Pa
    double vapourViscosity;
    double vapourMolarMass;    // g/mol
    double tempWeightUpper;
    double tempWeightLower;
    double viscWeightUpper;
    double viscWeightLower;
    double airDensity;         // 0: derived by the property module
    FluidUserFn userDensity;
    FluidUserFn userBulkModulus;
    FluidUserFn userViscosity;
    FluidUserFn userVoidFraction;
    FluidUserFn userTemperature;
    FluidUserFn userPressureFromDensity;
    int32_t pFromRhoHandle;    // spline handle or density-table position; -1 until made
} GeneralFluidProp;

typedef struct FuelFluidProp {
    int32_t fuel;              // 1..12
    int32_t index;
    double vapourPressureHigh;
    double vapourPressureLow;
    double vapourMolarMass;
    double airViscosity;
    double vapourViscosity;
    double airFraction;
    double temperature;        // K
    double polytropicIndex;
    int32_t pFromRhoHandle;
} FuelFluidProp;

typedef struct SimpleFluidProp {
    int32_t index;
    double density;
    double bulkModulus;
    double viscosity;
    double satPressure;        // gauge Pa
    double airFraction;
    double temperature;        // K
    double polytropicIndex;
    double spareValue;
} SimpleFluidProp;

// Tabulated data of one fluid index; all zero until a table definition.
typedef struct FluidTableData {
    double **bmPressures;      // per temperature, Pa
    double **bmValues;         // per temperature: 1/B, density or 1/c^2 once prepared
    double **viscPressures;
    double **viscValues;       // Pa s
    int32_t *bmPairCounts;
    int32_t *viscPairCounts;
    double *bmTemperatures;    // degC, file order
    double *viscTemperatures;
    double *refDensities;      // modes 1 and 3
    double *refPressures;      // modes 1 and 3
    int32_t bmMode;            // 1 bulk modulus, 2 density, 3 speed of sound
    int32_t bmTempCount;
    int32_t viscMode;          // 1 absolute, 2 kinematic
    int32_t viscTempCount;
    int32_t *bmSplines;        // linear splines of 1/B over gauge pressure
    int32_t *viscSplines;
    double *refIntegrals;      // integral of 1/B from 0 to the reference pressure
    int32_t bmWarnFlag;
    int32_t viscWarnFlag;
} FluidTableData;

typedef struct HydIndexList {
    int32_t currentIndex;      // -1 when none
    int32_t transferWritten;
    int32_t initialised;
    int32_t currentValid;
    GeneralFluidProp *generalProps;
    int32_t generalCount;
    int32_t generalSlot[HYD_INDEX_COUNT];
    FuelFluidProp *fuelProps;
    int32_t fuelCount;
    int32_t fuelSlot[HYD_INDEX_COUNT];
    SimpleFluidProp *simpleProps;
    int32_t simpleCount;
    int32_t simpleSlot[HYD_INDEX_COUNT];
    FluidTableData tableData[HYD_INDEX_COUNT];
    double *massTotal[HYD_INDEX_COUNT];   // not owned
    double *volumeTotal[HYD_INDEX_COUNT]; // not owned
} HydIndexList;

#ifdef __cplusplus
}
#endif
