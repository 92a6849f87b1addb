// The linear analyses the explicit integrator runs at requested times, on
// Jacobian evaluations and at sampling times. Each call does nothing (or
// reports "nothing requested") when no analysis is linked in.
#pragma once

#include "runtime/vkr_system.h"

namespace vkr::analysis {

bool requested();                     // a requested analysis is pending
double nextRequestTime(double t);     // time of an analysis due by t, else 1e30
void run(VKRSystem *system, int n, double t, double *y);

bool automaticActive();
bool automaticFullMode();
bool automaticJacobianTrigger(double t);
void automaticTrigger(VKRSystem *system, int n, double t, double *y);
bool automaticSampling(double t);
double automaticNextTime();
void automaticAdvance();
double automaticFinalTime();
void automaticDropAfter(double t);
void automaticPostProcess();

}  // namespace vkr::analysis
