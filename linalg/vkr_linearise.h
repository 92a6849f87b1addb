// Linearisation of explicit models: the perturbation hook that the
// generated evaluation calls while it runs in perturbation mode (flag 5).
#pragma once

struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// Applies a pending perturbation of a computed control as soon as the model
// has computed that control; sets *flag to 1 once it has been applied.
void LPerturbIfNecessary(struct VKRSystem *system, int *flag);

#ifdef __cplusplus
}
#endif
