// LSODA's location of a discontinuity reported at the end of a step, the
// consecutive-restart guard, and the samples that fall inside a step.
#pragma once

#include "integrators/vkr_lsoda.h"

#ifdef __cplusplus
extern "C" {
#endif

// Runs the sampling evaluations of the sample times in the last step up to
// t, with the outputs and requested analyses due before each.
void TakeSample(VKRSystem *system, int *n, double *nordsieck, double *scratch, double t,
                double *derivScratch, double *tout, double tinc, double tcrit,
                LsodaState *state);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
namespace vkr {

// After an accepted step whose locked evaluation reported a discontinuity:
// locates it, writes what is due before it and ends the call with flag 4.
void locateDiscontinuity(LsodaCall &call);

// The requested analyses due up to t, at the interpolated solution; each
// also feeds the automatic study when alsoAutomatic and the study is on.
void runRequestedAnalyses(LsodaCall &call, double t, bool alsoAutomatic);

// The automatic study's sampled analyses before upTo, while it samples.
void runSampledAnalyses(LsodaCall &call, double upTo);

}  // namespace vkr
#endif
