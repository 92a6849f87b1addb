// Numbers a run cannot go on from: states, derivatives or residuals that
// are not finite at the start, and how messages about such numbers name a
// model variable.
#pragma once

#include <string>

struct VKRSystem;

namespace vkr {

// " (TYPE instance N name)" of model variable var, or "" when the model
// does not describe it.
std::string variableLabel(const VKRSystem *system, int var);

// The same for continuous state i (from 0).
std::string stateLabel(const VKRSystem *system, int i);

// True when the n states y and their derivatives yp at the start time t
// are finite; otherwise the first that is not is named and false returned.
bool finiteStart(const VKRSystem *system, double t, int n, const double *y, const double *yp);

// The same for the n residuals F(t, y, y') of an implicit model at the
// start, row i named after unknown i.
bool finiteResidual(const VKRSystem *system, double t, int n, const double *delta);

}  // namespace vkr
