// The workspace of a step-wise run of an explicit model, held in the
// system's solver slot from the first IntegrateInit to the release.
#pragma once

#include <stdint.h>

#include "integrators/vkr_lsoda.h"

typedef struct ExplicitSolverMember {
    double *correction;       // n: the corrector's last correction; output scratch
    double *derivWork;        // n: derivatives of the latest evaluation in LSODA
    double *errorWeights;     // n: reciprocal error weights
    int *frozen;              // n: derivative exactly 0 since the last restart
    double *atol;             // n
    double *rtol;             // n
    double eps;               // machine epsilon
    double finalTime;
    SparseMatrix *matrix;     // n x n iteration matrix
    double *derivCopy;        // n: derivatives at the last restart and step end
    double resumeTime;        // where the next call continues without restart
    int resume;               // the last call ended at a smooth time event
    double absFinalTime;
    int itol;
    uint64_t *discontinuities; // counts of the run statistics
    uint64_t *adamsSteps;      // 12
    uint64_t *bdfSteps;        // 5
    int stepCalls;
    double tout;              // next print time
    double *smallestStep;
    double *largestStep;
    LsodaState *state;
} ExplicitSolverMember;
