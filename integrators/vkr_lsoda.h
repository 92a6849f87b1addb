// LSODA for explicit models: the state of one integrator, the driver that
// integrates to the next output time or to a located discontinuity, the
// error weights, the interpolation of the Nordsieck history and the model
// evaluation of a step.
#pragma once

#include <stdint.h>

#include "linalg/vkr_sparse.h"
#include "runtime/vkr_system.h"

// Method numbers and orders of the Livermore solver.
enum { LSODA_ADAMS = 1, LSODA_BDF = 2, LSODA_ADAMS_MAXORD = 12, LSODA_BDF_MAXORD = 5 };

typedef struct LsodaState {
    int order;                  // nq of the next step
    int maxOrder;               // 12 with Adams, 5 with BDF
    int lastOrder;              // nqu: order of the last successful step
    int method;                 // LSODA_ADAMS or LSODA_BDF
    int panicFlag;              // the step hit the panic limit
    int matrixUpdatePending;    // ipup
    int matrixError;            // the last LU met a zero pivot
    int stepResult;             // kflag: 0, -1 error test, -2 convergence, -4 interrupted
    int iterationKind;          // miter: 0 functional, 2 chord with a difference Jacobian
    int startIndicator;         // jstart: 0 first step, 1 continuing, -1 method changed, -2 h changed
    int stepsBetweenJacobians;  // msbp
    int convergenceFailureLimit;// mxncf
    double h;                   // step size
    double lastStepSize;        // hu
    double hmin;
    double initialStep;         // h0; 0 lets the integrator choose
    double tn;                  // time of the Nordsieck history
    double rc;
    double roundOff;            // unit round-off
    double crate;
    double el0;
    double hmxi;                // inverse maximum step; stays 0
    double ccmax;
    double elco[12][13];        // elco[q-1][i] = coefficient i of order q
    double el[13];
    double tesco[12][3];        // tesco[q-1][k]: test constants of orders q-1, q, q+1
    int stepsSinceRestart;
    int successfulSteps;        // nst, never reset
    int stepChangeDelay;        // ialth
    int jacobianStep;           // nslp
    double rmax;
    double previousStepSize;    // hold
    int wholeEvaluation;        // Jacobian columns by whole evaluations; once set it stays
    int neq;
    int minimalDiscHandling;
    int consecutiveRestarts;
    int lateDiscontinuityWarnings;
    int stepsSinceReductionRequest;
    int reduceNext;
    int panicCount;
    int illegalInputCount;
    int repeatedStartCount;
    double *columnScratch;      // unknown count
    double *evalScratch;        // unknown count
    double switchTime;          // tsw
    double pdnorm;
    int jacobianKind;           // jtyp
    int lastMethod;             // mused
    int adamsMaxOrder;          // mxordn
    int bdfMaxOrder;            // mxords
    double pdest;
    double pdlast;
    double ratio;
    double cm1[12];
    double cm2[5];
    int switchCountdown;        // icount
    int stabilityRestriction;   // irflag
    double minProgress;         // advance that counts as progress for the step limit
    double progressTime;        // time of the last such advance (or mark)
    int progressSteps;          // step count then
} LsodaState;

#ifdef __cplusplus
extern "C" {
#endif

// Steps a call may take without progress before it gives up with istate
// -1: counted from the progress mark (progressSteps), which every advance
// of more than minProgress moves on. The step-wise driver sets the mark once
// per communication interval, so the limit holds across its restarts, and a
// millionth of the run as progress: a run that moves on is never given up,
// however long its interval, and one that stalls (steps of 1e-16 s) stops
// after this many steps.
enum { LSODA_STEPS_WITHOUT_PROGRESS = 1000000 };

// Integrates to *tout (flag 1) or to a located discontinuity (flag 4),
// writing the records due on the way but none after *tcrit; istate 2 on
// success, negative on failure.
int lsoda(VKRSystem *system, SparseMatrix *matrix, int *n, double *y, double *t, double *tout,
          double *tcrit, double *tEnd, int *itol, double *rtol, double *atol, int *istate,
          double *nordsieck, double *derivCopy, double *correction, double *errorWeights,
          double *derivWork, uint64_t *adamsCounts, uint64_t *bdfCounts, int *stepCalls,
          double *smallestStep, double *largestStep, int *flag, double *tinc, int *discPrintout,
          double *maxStep, int *frozen, int minimalDiscHandling, int *resume, double *resumeTime,
          LsodaState *state);

// Reciprocal error weights; early caps both tolerances at 1e-10.
void ewset(int *n, int *itol, double *rtol, double *atol, double *ycur, double *ewt, int early,
           double t);

// The k-th derivative of the interpolating polynomial at t.
void intdy(int *n, double *t, int *k, double *nordsieck, double *dky, int *iflag,
           LsodaState *state);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cmath>

namespace vkr {

// x moved toward minus infinity by a relative margin of round-off, for
// times of either sign.
inline double lessMargin(double x) { return x - std::fabs(x) * 1e-12; }

// The arguments of one lsoda call that the discontinuity handling needs.
struct LsodaCall {
    VKRSystem *system;
    int *n;
    double *y;
    double *t;
    double *tout;
    double *tcrit;
    double *tEnd;
    double *nordsieck;
    double *derivCopy;
    double *correction;
    double *tinc;
    int *istate;
    int *flag;
    int *discPrintout;
    int *resume;
    double *resumeTime;
    LsodaState *state;
    double told;   // time at the start of the last step
};

// The solution interpolated at t into y.
void interpolate(LsodaCall &call, double t, double *y);

// One model evaluation of a step; flag in and out as the evaluation hook's.
// (The stabilizing search's residual evaluation holds the C name.)
void evalfunc(VKRSystem *system, double *f, double *y, double t, int *flag, int neq,
              int minimalDiscHandling, double *scratch);

}  // namespace vkr
#endif
