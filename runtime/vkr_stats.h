// Run statistics (evaluation, Jacobian and step counts, step sizes) and the
// process-wide CPU and elapsed time measure.
#pragma once

#include <stdint.h>

struct VKRSystem;

struct RunStats {
    uint64_t functionEvals;
    uint64_t jacobianEvals;
    uint64_t adamsSteps[12];   // adamsSteps[0] all ones: the run has no Adams steps
    uint64_t bdfSteps[5];
    uint64_t discontinuities;
    double minStepUsed;
    double maxStepUsed;
    double currentStep;
    double largestStep;        // 0 = none reported yet
    double smallestStep;       // 0 = none reported yet
    uint64_t fixedSteps;       // steps of a fixed-step run
};

#ifdef __cplusplus
extern "C" {
#endif

struct RunStats *CreateRunStatsStruct(void);
void DeleteRunStatsStruct(struct RunStats *stats);
struct RunStats *ClearStatsVars(struct VKRSystem *system);
void UpFECount(struct VKRSystem *system);
void UpJacCount(struct VKRSystem *system);
void SetStatsVars(struct VKRSystem *system, uint64_t **discontinuities, uint64_t **adams,
                  uint64_t **bdf, double **maxStepUsed, double **minStepUsed);
void SetStep(struct VKRSystem *system, double h);
uint64_t GetNumFE(struct VKRSystem *system);
uint64_t GetNumJacs(struct VKRSystem *system);
uint64_t GetNumDisc(struct VKRSystem *system);
uint64_t GetNumSteps(struct VKRSystem *system);
void GetAdams(struct VKRSystem *system, double out[12]);
void GetBDF(struct VKRSystem *system, double out[5]);
double GetLog10Step(struct VKRSystem *system);
double GetLog10MinStep(struct VKRSystem *system);
double GetLog10MaxStep(struct VKRSystem *system);
void WriteRunStats(struct VKRSystem *system);

// 0 starts the run's clocks, 1 reads them, 2 reads and prints the CPU time.
double ProcessTime(int mode);
// Stops the clocks at zero: a run that never starts has used no time,
// whatever an earlier run of the process used.
void ClearProcessTime(void);
void printTime(double seconds);
double GetCPUTime(void);
double GetWallTime(void);
double VKRGetTime(void);

#ifdef __cplusplus
}
#endif
