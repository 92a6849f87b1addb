// Simulation options of one run: the image of the option file (".sim"),
// changed by the host's option calls and the option records of the model
// API, and the services through which the solvers read times, tolerances
// and the print interval of the current system.
#pragma once

#include <stdio.h>

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Run-type word bits.
#define VKR_RUN_CONTINUATION 1
#define VKR_RUN_OLD_FINAL_VALUES 2
#define VKR_RUN_STABILIZING 4
#define VKR_RUN_DYNAMIC 8
#define VKR_RUN_HOLD_INPUTS 16
#define VKR_RUN_FIXED_STEP 32
#define VKR_RUN_RUNGE_KUTTA 64
#define VKR_RUN_NO_OPTIMISED_SOLVER 256

typedef struct SimOptions {
    double startTime;
    double finalTime;          // 1e30 at creation
    double printInterval;
    double maxStep;            // 1e30 at creation
    double tolerance;
    double fixedStep;
    int fixedOrder;
    int errorType;             // 0 mixed, 1 relative, 2 absolute
    int monitor;               // 2: silent
    int discPrintout;
    int statistics;
    int runType;
    double stabStartTime;
    int fixedStepFlag;
    int fixedMethod;           // 1 Adams-Bashforth, other values Runge-Kutta
    int maxStepLimited;
    int stabOptions;           // bit values 1 and 2
    int minDisHan;
    int activity;              // bits: 1 activity, 2 power, 4 energy
    double atol;               // derived
    double rtol;               // derived
    int resultsDisabled;
    int alaMode;
    double alaPeriod;
} SimOptions;

// Option records of the model API.
typedef struct VkrFixedStepParam {
    double step;
    int order;
    int method;
} VkrFixedStepParam;

typedef struct VkrVariableStepParam {
    double maxStep;
    double tolerance;
    int errorType;
} VkrVariableStepParam;

typedef struct VkrSolverParam {
    int fixedStep;
    union {
        VkrFixedStepParam fixed;
        VkrVariableStepParam variable;
    } u;
} VkrSolverParam;

// bits: 1 continuation, 2 old final values, 4 monitor on, 8 statistics.
typedef struct VkrSimParam {
    double startTime;
    double finalTime;
    double printInterval;
    unsigned bits;
} VkrSimParam;

// stabKind: 0 leave, 1 stabilizing only, 2 dynamic only, 3 both.
// bits: 1 discontinuity printout, 2 hold inputs, 4 and 8 stabilizing
// options, 16 maximum step limited, 32 minimal discontinuity handling,
// 64 optimised solver disabled, 128 activity, 256 energy, 512 power.
typedef struct VkrStdParam {
    int stabKind;
    unsigned bits;
} VkrStdParam;

typedef struct VkrAlaParam {
    double period;
    int bits;
} VkrAlaParam;

#define VKR_SIM_REALS 8
#define VKR_SIM_INTS 10
// Size of the message buffer handed to readsimfile.
#define VKR_SIM_MESSAGE_SIZE 1024

SimOptions *CreateSimOptions(void);
int readsimfile(SimOptions *options, const char *path, char *message);
int readsimfromchararrays(SimOptions *options, char *const *texts, int count);
void setSimOptionsFromSimFileData(SimOptions *options, const double *reals, int count,
                                  const int *integers);
int get_values(FILE *stream, double *reals, int nreals, int *integers, int nints);
void vkrSetupTolerance(SimOptions *options);

void simOptSetSolverParam(SimOptions *options, const VkrSolverParam *param);
void simOptGetSolverParam(const SimOptions *options, VkrSolverParam *param);
void simOptSetSimParam(SimOptions *options, const VkrSimParam *param);
void simOptGetSimParam(const SimOptions *options, VkrSimParam *param);
void simOptSetStdParam(SimOptions *options, const VkrStdParam *param);
void simOptGetStdParam(const SimOptions *options, VkrStdParam *param);
int simOptSetOneOfSimParam(SimOptions *options, int item, int value);
int simOptSetOneOfStdParam(SimOptions *options, int item, int value);
void simOptSetAlaParam(SimOptions *options, const VkrAlaParam *param);
int simOptSetOneOfAlaParam(SimOptions *options, int item, int value);

// Services of the current system.
double getstarttime_(void);
double getfinaltime_(void);
void setstarttime_(double *t);
void setfinaltime_(double *t);
int StartsAfterFinalTime(double t0);
void recordtinc_(double *h);
double gettinc_(void);
int setmaxstep_(double *h);
void setintol_(double *tolerance, int *type);
void MapToleranceWithError(VKRSystem *system, double *absolute, double *relative, int type);
void CheckSimParams(VKRSystem *system, double *absolute, double *relative, double *maxStep);
void EnforceErrorMode_(double *state, int mode);
int AssignTolerances(VKRSystem *system, double absolute[], double relative[], int n);
void EnforceVKRInitStep(double h);
double getVKRInitStep(VKRSystem *system);
void EnableMinDisHan(VKRSystem *system);
int isMinDisHan(VKRSystem *system);
void UpgradeTout(VKRSystem *system, double t, double *tinc, double *tout, double margin);
void setcosimrunparams(const int *settings, int results[8], const double inputs[3],
                       double outputs[3]);

#ifdef __cplusplus
}
#endif
