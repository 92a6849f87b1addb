// Discontinuity protocol: evaluation modes, component reports and their
// merge, time events, samples, panic step reductions and cold starts. One
// DiscontinuityHandling per system; every entry point without a system
// argument works on the current system's record.
#pragma once

#include <stdint.h>

struct VKRSystem;

enum { VKR_DISC_MESSAGES = 20, VKR_DISC_NAME_LEN = 63 };

struct DiscontinuityHandling {
    int sampleFlag;           // sampling evaluation in progress
    double nextSampleTime;    // earliest requested sample time, +inf when none
    int oldFlag;              // mode of the running evaluation
    int newFlag;              // report of the component being evaluated
    int hardPending;
    int smoothPending;
    int coldStart;            // smooth time events are handled as hard ones
    int inputsChanged;
    int smoothOn;
    double hardTime;
    double smoothTime;
    double futureTime;        // earliest time event beyond the evaluation
    double lastStepTime;
    double evalTime;
    double simTime;           // time of the last locked evaluation
    // Ring of the last messages; position i lives in slot msgOrder[i].
    int msgType[VKR_DISC_MESSAGES];
    char msgName[VKR_DISC_MESSAGES][VKR_DISC_NAME_LEN];
    int msgInstance[VKR_DISC_MESSAGES];
    int msgCount;
    double msgTime[VKR_DISC_MESSAGES];
    int msgOrder[VKR_DISC_MESSAGES];
    int recordingOff;
    int reductionRequest;
    int panicCount;
    double panicTime;
    int firstPanic;
};

#ifdef __cplusplus
extern "C" {
#endif

// Set-up and bookkeeping.
void InitDiscontinuityHandling(struct VKRSystem *system);
struct DiscontinuityHandling *CreateDiscontinuityHandling(struct VKRSystem *system);
void ClearDiscontinuityHandling(int status, void *record);
void DeleteDiscontinuityHandling(struct DiscontinuityHandling *record);
void GetFlagAddresses(int **oldFlag, int **newFlag);
void disini_(int *value);
int getofg_(void);
int getnfg_(void);
double vkrtim_(void);
void SetTimeAtThisStep(double t);
void SetTimeAtLastStep(double t);
double GetTimeAtLastStep(void);
void SetDistimFlag(int *coldStart);
int IsRealDistim(void);
void DisableSmoothFlag(void);

// Report calls of the components; effective only in a locked evaluation.
void disloc_(int *changed);
void dishan_(int *changed, int *noLocate);
void discon_(int *flag, int *changed, int *noLocate);
int disimp_(int *value, int *latch);
void distim_(double *t);
void sdistim_(double *t);
void stepdn_(void);
int vkrsample_(double *t);

// Queries of the integrators.
double GetTimeDiscon(void);
double GetTimeSmoothDiscon(void);
double GetFutureTimeDiscon(void);
double EstimateNumberOfSteps(double t, double h);
int has_smooth_discon_been_declared(double a, double b);
int is_sample_in_step(double a, double b);
double get_sample_time(void);
void set_is_sample_time(void);
void clear_is_sample_time(void);
int is_sample_time(void);
int getredstep(void);
int GetPanicStepDowns(void);
void SignalInputChange(void);
void ResetInputSignal(void);
int HasModelInputsChanged(void);
void CheckIfColdStartNeed(double *stored, double *given, int n, int stepCount, int *coldStart);

// Merge of one component's report into the evaluation flag.
void resdis(struct VKRSystem *system, int *evalFlag, int *working, int *entry,
            const char *name, int instance, int *reductionSeen);

#ifdef __cplusplus
}
#endif
