// The integrators' road to the requested and automatic linear analyses.
// The analyses are built beside the integrators; until they are linked in,
// nothing is ever requested.
#include "integrators/vkr_analysis.h"

extern "C" {
// These are weak references: when no analysis object defines one of them, its address is null, so
// every wrapper below tests the pointer before calling and otherwise falls back to a neutral
// answer.
int ThereIsLA(void) __attribute__((weak));
double CheckForLATime(double t) __attribute__((weak));
void LDoLinearAnalysis(VKRSystem *system, int n, double t, double *y) __attribute__((weak));
int ALA_IsActive(void) __attribute__((weak));
int ALA_IsFullAnalysisMode(void) __attribute__((weak));
int ALA_IsJacTriggerALinearization(double t) __attribute__((weak));
void ALA_TriggerALinearAnalysis(int modelType, VKRSystem *system, int n, double t, double *y,
                                double *yp) __attribute__((weak));
int ALA_IsSamplingLinearization(double t) __attribute__((weak));
double ALA_GetNextLATime(void) __attribute__((weak));
void ALA_SetNextLATime(void) __attribute__((weak));
double ALA_GetFinalTime(void) __attribute__((weak));
void ALA_ClearJob_After_Time(double t) __attribute__((weak));
void ALA_PostProcessList(void) __attribute__((weak));
}

namespace vkr::analysis {

bool requested() { return ThereIsLA && ThereIsLA() != 0; }
// Without the hook, 1e30 is returned as the time of the next due analysis.
double nextRequestTime(double t) { return CheckForLATime ? CheckForLATime(t) : 1e30; }

void run(VKRSystem *system, int n, double t, double *y)
{
    if (LDoLinearAnalysis) LDoLinearAnalysis(system, n, t, y);
}

// Each boolean query is false when its hook is absent and otherwise converts the hook's int result
// with != 0.
bool automaticActive() { return ALA_IsActive && ALA_IsActive() != 0; }
bool automaticFullMode() { return ALA_IsFullAnalysisMode && ALA_IsFullAnalysisMode() != 0; }

bool automaticJacobianTrigger(double t)
{
    return ALA_IsJacTriggerALinearization && ALA_IsJacTriggerALinearization(t) != 0;
}

void automaticTrigger(VKRSystem *system, int n, double t, double *y)
{
    // The model type passed is always 2, and no derivative vector is handed on (yp is null).
    if (ALA_TriggerALinearAnalysis) ALA_TriggerALinearAnalysis(2, system, n, t, y, nullptr);
}

bool automaticSampling(double t)
{
    return ALA_IsSamplingLinearization && ALA_IsSamplingLinearization(t) != 0;
}

// As in nextRequestTime, 1e30 stands for an absent hook.
double automaticNextTime() { return ALA_GetNextLATime ? ALA_GetNextLATime() : 1e30; }

void automaticAdvance()
{
    if (ALA_SetNextLATime) ALA_SetNextLATime();
}

// The fallback here is -1e30, a time before any t, whereas the next-time queries fall back to
// +1e30.
double automaticFinalTime() { return ALA_GetFinalTime ? ALA_GetFinalTime() : -1e30; }

void automaticDropAfter(double t)
{
    if (ALA_ClearJob_After_Time) ALA_ClearJob_After_Time(t);
}

void automaticPostProcess()
{
    if (ALA_PostProcessList) ALA_PostProcessList();
}

}  // namespace vkr::analysis
