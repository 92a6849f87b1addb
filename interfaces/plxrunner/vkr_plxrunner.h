// The library's exports to a simulation host: one process-wide system made
// on demand, the host's flat argument lists mapped onto the lifecycle
// operations, their results turned into the host's conventions, and the two
// host objects (results dispatcher, channels redirector).
//
// No C++ exception ever leaves one of these functions. A model library
// exports the functions declared here down to the internal ones, and nothing
// else but the model tables a host reads (vkr_exports.map).
#pragma once

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Host objects; the library keeps only their addresses.
typedef struct ResultsDispatcher ResultsDispatcher;
struct ResultsDispatcher {
    // Receives the time followed by every model variable (count = variables + 1).
    void (*dispatch)(ResultsDispatcher *self, double *values, int count);
};

typedef struct ChannelsRedirector ChannelsRedirector;
struct ChannelsRedirector {
    // channel 1 standard output, 2 standard error.
    void (*write)(ChannelsRedirector *self, int channel, const char *text);
    void *unused;
    // Starts reading a child model's output pipe (a file descriptor here).
    int (*startPipeReader)(ChannelsRedirector *self, intptr_t handle, int channel);
};

// Run exports: 0 success, 1 failure.
int PLXRUNInitModel(double start, double printInterval, double maxStep, double tolerance,
                    int errorType, int monitor, int discPrintout, int statistics,
                    unsigned runBits, int maxStepLimited, double notRead, double *inputs,
                    double *outputs);
int PLXRUNdoAStep2(double endTime, double notRead, double *inputs, double *outputs);
int PLXRUNTerminate(void);
int VKRSetUpFixedStepSolver2(double start, double notRead, unsigned runBits, int method,
                             int order, double step, double printInterval);
int VKRSetUpFixedStepSolver(double start, double notRead, int method, int order, double step,
                            double printInterval);
int VKRRequestSimulationInterupt(void);
int VKRSignalModelUnload(void);

// Parameter exports: 1 success, 0 failure.
int VKRSetParam_int(int index, int value);
int VKRSetParam_double(int index, double value);
int VKRSetParam_string(int index, const char *value);
int VKRGetParam_int(int index, int *value);
int VKRGetParam_double(int index, double *value);
int VKRGetParam_string(int index, char **value);
int VKRGetParam_type(int index, int *type);
int VKRFindParamFromVariable(int var, int *index, int *category);
int VKRChangeOrAddRealGlobalParamValue(const char *name, double value);
int VKRChangeOrAddIntGlobalParamValue(const char *name, int value);
int VKRChangeOrAddTextGlobalParamValue(const char *name, const char *value);

// Option and name exports.
int VKRSetFinalTime(double t);
int VKRDisableOptimizedSolver(int flag);
int VKRSetStabilizingOptions(unsigned bits);
int VKRSetMinDisHanOption(int flag);
int VKRWorkingDir(const char *directory);
void _constructFileNames(const char *modelPath, const char *extension);
void _changeResultFileName(const char *resultsPath);

// Information and hook exports.
int VKRGetTemplateVersion(void);
int VKRInitSizes(int *inputs, int *outputs, int *states, int *reserved);
int VKRGetSizes(int *inputs, int *outputs, int *states, int *reserved);
int VKRGetErrorMsg(int code, char *buffer, int size);
int VKRInstallfprintf(void);
int _setProviderHookC(ResultsDispatcher *dispatcher);
int _setChannelsRedirector(ChannelsRedirector *redirector);

// Entry points of an older host interface: they only report the call.
int VKRInputs(void);
int VKROutputs(void);
int VKRdoAStep(void);
int VKRdoAStep2(void);
int VKRInitializeConditions(void);
int VKRLoadParameters(void);
int VKRGetDisplayVariableValues(void);
int VKRModelGetInputVariables(void);
int VKRModelGetOutputVariables(void);
int VKRTerminate(void);
int VKRDerivatives(void);
int VKRModelFreeVariableLablesAndUnits(void);

// Internal functions of the layer.
void PXRsetupsystem(VKRSystem *system);
void OutputResultsPlxRunner(VKRSystem *system, double t);
int vkrredirectfprintf(FILE *stream, const char *format, va_list args);
int activatePipeReadingThread(intptr_t handle, int channel);
int localOutputResults(VKRSystem *system, double t, int value);

#ifdef __cplusplus
}
#endif
