// What the request, the linearisation and the automatic analysis share
// inside linalg/ beyond their public header.
#pragma once

#include "linalg/vkr_linanalysis.h"

namespace vkr_la {

// The control whose perturbation the evaluation applies as soon as the
// model has computed it (index -1: none).
struct Perturbation {
    int index = -1;
    double step = 0.0;
    double sign = 1.0;
};
extern Perturbation pendingPerturbation;

// Value of a control that the evaluation has not computed yet.
constexpr double kNotComputed = -1e30;

// Whether this run's request file (or the host) gave a selection of states.
bool selectionHeld();

// Free states among the first n under the current selection.
int countFree(int n);

// The state matrix over the free states (every state when allFree).
int computeStateMatrix(VKRSystem *system, int n, int nfree, double t, double *y, SparseMatrix *a,
                       bool allFree);

}  // namespace vkr_la

namespace vkr_la {

// The current system's study, or nullptr without a system.
AlaStudy *currentStudy();

}  // namespace vkr_la
