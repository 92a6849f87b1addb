// Model driver: the runtime's side of one model run. Copies the options into
// the system, initialises the model in its fixed order, evaluates it at the
// start time, advances it one communication interval per host step and ends
// the run. Called only from the armed lifecycle operations, so a fatal stop
// inside unwinds to them.
#pragma once

typedef struct VKRSystem VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// Options into the system. Both return 1.
int vkrSetOptions(VKRSystem *system, double tinc, double hmax, double tol, int errType,
                  int monitor, int discPrint, int stats, int runType, int maxStepLimited);
int vkrSetOptionsFixed(VKRSystem *system, double tinc, int method, int order, double h,
                       int runType);

// Initialisation: 1 on success, 0 when the parameters could not be loaded, the
// run would start after its final time, or (variable step) the maximum step,
// tolerance or error type cannot be used.
int vkrInitializeConditions(VKRSystem *system);
int vkrInitializeConditionsFixed(VKRSystem *system);

// Start-time evaluation: 1 on success, 0 when the integrator did not start.
int vkrEvalTstart(VKRSystem *system, double *inputs, double *outputs);
int vkrEvalTstartFixed(VKRSystem *system, double *inputs, double *outputs);

void doAssembly(VKRSystem *system);

int vkrInputs(VKRSystem *system, int count, double *inputs);
int vkrOutputs(VKRSystem *system, double t, int count);
void doAFixedStep(VKRSystem *system, double t);

// One communication step to t: 1 on success, 0 on failure.
int vkrdoAStep(VKRSystem *system, double t, int nIn, int nOut, double *inputs, double *outputs);
int vkrDoAStep2(VKRSystem *system, double t, int nIn, int nOut, double *inputs, double *outputs);

void vkrTerminate(VKRSystem *system);

// Parameter loading: 0, or a failure code.
int loadModelParameters(VKRSystem *system);
int Input(VKRSystem *system);
int loadModelParamFromDisk(VKRSystem *system, int *gpError, int *dataError, char *buffer);

int vkrSetUpLockedStatus(void);

// Hooks of the generated model that this model leaves empty.
void load_subdata_tables(void);
void EndOfSimulation(VKRSystem *system);

#ifdef __cplusplus
}
#endif
