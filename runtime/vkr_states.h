// Per-system switches on the continuous states: states locked for the
// steady-state search (the ".lock" file), states whose derivative a
// component switched off, and the request for assembly evaluations.
#pragma once

struct VKRSystem;

struct StateStatus {
    int disabledCount;
    int *enabled;   // one flag per continuous state, 1 enabled
};

#ifdef __cplusplus
extern "C" {
#endif

int SetUpLockedStates(const char *circuitName);
int IsStateLocked(int i);
int SetUpLockedStatesFromMemory(struct VKRSystem *system, int n, const int *flags);
struct StateStatus *InitializeEnableStatesIfNecessary(void);
int enableState_(double *stateVariable, int *enable);
int getStateStatus_(int *i);
void applyStateStatus(double *derivatives, int n);
void FreeStateStatus(void);
void SetAssemblyNecessary_(int *flag);
int IsAssemblyNecessary_(void);

#ifdef __cplusplus
}
#endif
