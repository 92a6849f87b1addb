// Linearisation of explicit models, as the generated evaluation and the
// components see it: the perturbation hook called while an evaluation runs
// in perturbation mode (flag 5), and the mark of linearisation evaluations.
#pragma once

struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// Applies a pending perturbation of a computed control as soon as the model
// has computed that control; sets *flag to 1 once it has been applied.
void LPerturbIfNecessary(struct VKRSystem *system, int *flag);

// Set while a linearisation evaluates the model.
void SetPerturbationCall(void);
void ClearPerturbationCall(void);
int PerturbationCall(void);

// 1 when side outputs that only the user sees are to be updated.
int isvisible_(void);

#ifdef __cplusplus
}
#endif
