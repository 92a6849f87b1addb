// The lifecycle state machine and the component-style model API through
// which the host export layer drives the one system.
#pragma once

#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Lifecycle states.
#define VKR_STATE_NONE 0u
#define VKR_STATE_INSTANTIATED 1u
#define VKR_STATE_SETUP 2u
#define VKR_STATE_INITIALIZED 4u
#define VKR_STATE_RUNNING 8u
#define VKR_STATE_FINISHED 16u
#define VKR_STATE_TERMINATED 32u
#define VKR_STATE_STEP_MARK 64u
// FAILED and DEAD sit in the top two bits of a 32-bit unsigned value, well apart from the low
// lifecycle bits, so either can be tested alone with a mask.
#define VKR_STATE_FAILED 0x40000000u
#define VKR_STATE_DEAD 0x80000000u

// Operation codes of the state machine.
enum {
    // Every operation code has an explicit value, so adding or moving a name in this list shifts
    // none of the others.
    VKR_OP_INSTANTIATE = 0,
    VKR_OP_RELEASE = 1,
    VKR_OP_SETUP = 2,
    VKR_OP_INITIALIZE = 3,
    VKR_OP_TERMINATE = 4,
    VKR_OP_STEP = 5,
    VKR_OP_SET_SOLVER_OPTIONS = 7,
    VKR_OP_GET_SOLVER_OPTIONS = 8,
    VKR_OP_SET_OPTIONS = 9,
    VKR_OP_GET_OPTIONS = 10,
    VKR_OP_SET_PARAM = 11,
    VKR_OP_SET_TUNABLE_PARAM = 12,
    VKR_OP_GET_PARAM = 13,
    VKR_OP_ANY = 14,
    VKR_OP_INTERRUPT = 15,
    VKR_OP_SET_NAMES = 16,
    VKR_OP_EVAL_TSTART = 17,
    VKR_OP_STEP_LIKE = 18
};

// 17 * 10000 + 0 * 100 + 2 gives 170002, so this number and VKR_VERSION_TEXT state the same
// version and must be changed together.
#define VKR_TEMPLATE_VERSION 170002
#define VKR_VERSION_TEXT "17.0.2"

// The request takes only an operation code, while the update also takes that operation's int
// result; the state comes back unsigned, like the state bits above.
int TelvixControlRequest(VKRSystem *system, int code);
int TelvixUpdateState(VKRSystem *system, int code, int result);
unsigned TelvixGetState(VKRSystem *system);

// Lifecycle.
int TelvixInstantiate(VKRSystem **system);
int TelvixSetUp(VKRSystem *system, int loadParameters);
int TelvixInitialize(VKRSystem *system);
int TelvixComputeAtTstart(VKRSystem *system, double *inputs, double *outputs);
int TelvixStep(VKRSystem *system, int variant, double t, double *inputs, double *outputs);
int TelvixTerminate(VKRSystem *system);
// Instantiate and Release take the address of the caller's system pointer, unlike the other calls,
// which take the pointer itself.
int TelvixRelease(VKRSystem **system);
int TelvixRequestRunInterrupt(VKRSystem *system);
int TelvixGetVersion(void);

// Options and times.
int TelvixSetSolverParam(VKRSystem *system, const VkrSolverParam *param);
// The solver, simulation and standard options each form a Set/Get pair over one struct, plus a
// single-item setter that takes an int item code and an int value.
int TelvixGetSolverParam(VKRSystem *system, VkrSolverParam *param);
int TelvixSetSimParam(VKRSystem *system, const VkrSimParam *param);
int TelvixGetSimParam(VKRSystem *system, VkrSimParam *param);
int TelvixSetSimItem(VKRSystem *system, int item, int value);
int TelvixSetStdOptions(VKRSystem *system, const VkrStdParam *param);
int TelvixGetStdOptions(VKRSystem *system, VkrStdParam *param);
int TelvixSetStdItem(VKRSystem *system, int item, int value);
int TelvixEnableResult(VKRSystem *system, int enable);
int TelvixSetFinalTime(VKRSystem *system, double t);
int TelvixSetInitTime(VKRSystem *system, double t);
int TelvixSetPrintInterval(VKRSystem *system, double h);
// One call sets the start time, print interval, step limit, tolerance and output flags together,
// with runBits passed as unsigned bits.
int TelvixSetParamAsInitModel(VKRSystem *system, double start, double printInterval,
                              double maxStep, double tolerance, int errorType, int monitor,
                              int discPrintout, int statistics, unsigned runBits,
                              int maxStepLimited);
// The fixed-step form takes the integration method, its order and the step size in place of a
// tolerance.
int TelvixSetParamAsFixedStep(VKRSystem *system, double start, unsigned runBits, int method,
                              int order, double step, double printInterval);
// The logger is set for the process rather than for a system, since it takes no VKRSystem.
int TelvixSetLogger(PrintHook hook);

// Directories and names, only while instantiated.
int TelvixSetInputDir(VKRSystem *system, const char *directory);
int TelvixSetOutputDir(VKRSystem *system, const char *directory);
int TelvixSetBaseFilesName(VKRSystem *system, const char *name, const char *extension);
int TelvixSetResultFilesName(VKRSystem *system, const char *name);

// Model description, from the generated tables; no system needed.
int TelvixGetModelInfo(int *inputs, int *outputs, int *states, int *reserved);
// Titles come back through char***, giving one array of strings for the inputs and one for the
// outputs.
int TelvixGetModelPortName(char ***inputTitles, char ***outputTitles);
int TelvixGetModelNumParam(int *count);
// Each table call pairs entry k of its input array with entry k of its output arrays, for count
// entries.
int TelvixGetParamType(int count, const int indices[], int categories[]);
int TelvixFindParamFromVar(int count, const int variables[], int indices[], int kinds[]);

// Parameters.
int TelvixGetIntParamValue(VKRSystem *system, int count, const int indices[], int values[]);
int TelvixGetDoubleParamValue(VKRSystem *system, int count, const int indices[],
                              double values[]);
int TelvixGetStringParamValue(VKRSystem *system, int count, const int indices[],
                              char *values[]);
int TelvixSetIntParamValue(VKRSystem *system, int count, const int indices[],
                           const int values[]);
int TelvixSetDoubleParamValue(VKRSystem *system, int count, const int indices[],
                              const double values[]);
int TelvixSetStringParamValue(VKRSystem *system, int count, const int indices[],
                              const char *const values[]);

// Global parameters.
int TelvixGetDoubleGlobalParamValue(VKRSystem *system, int count, const char *const names[],
                                    double values[]);
int TelvixGetStringGlobalParamValue(VKRSystem *system, int count, const char *const names[],
                                    char *values[]);
int TelvixSetIntGlobalParamValue(VKRSystem *system, int count, const char *const names[],
                                 const int values[]);
int TelvixSetDoubleGlobalParamValue(VKRSystem *system, int count, const char *const names[],
                                    const double values[]);
int TelvixSetStringGlobalParamValue(VKRSystem *system, int count, const char *const names[],
                                    const char *const values[]);

#ifdef __cplusplus
}
#endif
