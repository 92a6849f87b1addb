// What other folders may call in the integrators: the step-wise run of an
// explicit model, the residual wrappers through which the stabilizing search
// and the implicit solvers reach an explicit model, and wall-clock pacing.
#pragma once

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Variable-step run of an explicit model, one communication interval per
// IntegrateStep. Both return 1 on success; IntegrateStep 0 when the
// integrator failed.
int IntegrateInit(VKRSystem *system, double t0, double unused);
int IntegrateStep(VKRSystem *system, double t, double tEnd);
int IntegrateEnd(VKRSystem *system);

// The next output time; 1e-30 and no effect without a workspace.
double GetTout(VKRSystem *system);
void SetTout(VKRSystem *system, double t);
void SetFinalTimeInExplSolver(VKRSystem *system, double t);
void SetAbsFinalTime_(VKRSystem *system, double t);
void FreeExplicitSolverMember(VKRSystem *system);

// G(t, y, y') = f(t, y) - y' over the explicit states: res with a whole
// evaluation (*ires is the evaluation flag), Jres with the column
// evaluation of one state. Both return the explicit-state count.
int res(VKRSystem *system, double t, double *y, double *yp, double *delta, int *ires);
int Jres(VKRSystem *system, double t, double *y, double *yp, double *delta, int column);

// Wall-clock pacing: off until SignalSimulationNeedSync(1, ...) on the
// current system; the variable-step solvers call the hook after each step.
struct WallClockSyncHandling *InitWallClockSyncHandling(VKRSystem *system);
struct WallClockSyncHandling *CreateWallClockSyncHandling(VKRSystem *system);
void ClearWallClockSyncHandling(int status, void *record);
void SignalSimulationNeedSync(int mode, double factor);
void InitializeWallClock(void);
double GetTimeSinceStart(void);
void SleepSimulation(double *seconds);
void SyncVarStepSolverWithWallClock(double t);
void SyncFixedStepSolverWithWallClock(double *elapsed, double *sleep);
void UpdateVarStepValues(double *elapsed, double *sleep);

#ifdef __cplusplus
}
#endif
