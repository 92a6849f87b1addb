// One LSODA step: prediction from the Nordsieck history, functional or
// chord corrector, local error test, the locked end-of-step evaluation, and
// the choice of the next step size, order and method.
#pragma once

#include "integrators/vkr_lsoda.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results in state: stepResult, h, order, method, lastStepSize, lastOrder,
// tn and panicFlag; *flag is 1, or the report (3, 4, 6, 8) of the locked
// end-of-step evaluation. told receives tn at entry.
void stoda(VKRSystem *system, SparseMatrix *matrix, int *n, double *y, double *nordsieck,
           double *errorWeights, double *savf, double *acor, double *derivCopy, double *told,
           double *maxStep, int *methodRequest, int *frozen, int *flag, int *stepCalls,
           LsodaState *state);

// Coefficients of the Adams methods of orders 1 to 12 (method 1, and any
// method but 2) or of the BDF methods of orders 1 to 5 (method 2).
void cfode(int *method, double *elco, double *tesco);

void PredictStartingValues(int *n, double *nordsieck, int order);
void CorrectYHAfterStepFailure(int n, double *nordsieck, int order);
void CorrectYHForStepChange(int n, double rh, double *nordsieck, int order);
double DoANewtonIteration(int *n, double *y, double *nordsieck, double *savf,
                          double *errorWeights, double *acor, SparseMatrix *matrix, int *frozen,
                          double h, double el0);
double DoAFunctionalIteration(int *n, double *y, double *nordsieck, double *savf,
                              double *errorWeights, double *acor, int *frozen, double h,
                              double el0);
int DontSwitchToBDF(int n, double h, double t);

#ifdef __cplusplus
}
#endif
