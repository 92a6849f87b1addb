// The integrators of implicit models F(t, y, y') = 0 as other folders and
// the drivers call them: DASSL with its iteration matrix, solve and
// interpolation, the services the DAE step routines share, and the
// step-wise and whole-run drivers.
//
// The numerical routines keep the reference conventions: every argument by
// address, work-array positions 1-based as documented in the published
// solver (rwork(1) is rwork[0]).
#pragma once

#include <stdint.h>

#include "linalg/vkr_sparse.h"

struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// DASSL. The model is reached through the residual and residual-column
// hooks of the system; the per-state tolerances are arrays; exclude (n
// ints) keeps the states with a nonzero entry out of the error norms; the
// last three arguments receive the left limit of a located discontinuity.
// idid: 1 step taken, 2 tstop reached, 3 tout reached, 4 discontinuity
// located (t is its right side), negative on failure.
int ddassl(struct VKRSystem *system, SparseMatrix *matrix, int *neq, double *t, double *y,
           double *yprime, double *tout, int *info, double *rtol, double *atol, int *idid,
           double *rwork, int *lrw, int *iwork, int *liw, double *minStep, double *maxStep,
           uint64_t *bdfSteps, int *exclude, double *tleft, double *yleft, double *ypleft);

// One step of DASSL from x; rwork and iwork are ddassl's arrays, holding
// the step's coefficients and counters.
int ddastp(struct VKRSystem *system, SparseMatrix *matrix, int *neq, double *x, double *y,
           double *yprime, double *h, double *hmin, int *jstart, int *idid, double *rwork,
           int *iwork, int *nonneg, double *tout, double *minStep, double *maxStep,
           uint64_t *bdfSteps, int *exclude, double *tleft, double *yleft, double *ypleft);

// The iteration matrix dF/dy + cj dF/dy' by finite differences, factorised;
// ier 0, or nonzero for a singular matrix. delta is the residual at (x, y,
// y'), e scratch, ntemp the 1-based position in rwork behind the band.
int ddajac(struct VKRSystem *system, SparseMatrix *matrix, int *neq, double *x, double *y,
           double *yprime, double *delta, double *cj, double *h, int *ier, double *wt, double *e,
           double *rwork, int *iwork, double *uround, int *ntemp);

// Solves with the factorised iteration matrix by the matrix type iwork(4):
// dense or sparse (types 0 to 2) in the matrix record, nothing for 3,
// banded (4 and 5) in rwork(41..) with pivots in iwork(21..).
int ddaslv(int *neq, double *delta, SparseMatrix *matrix, double *rwork, int *iwork);

// Error weights rtol_i |y_i| + atol_i.
int ddawts(int *neq, double *rtol, double *atol, double *y, double *wt);
// y and y' at xout from the history phi (n x (kold + 1) used) and psi of
// the step that ended at x.
int ddatrp(double *x, double *xout, double *yout, double *ypout, int *neq, int *kold,
           double *phi, double *psi);
// Weighted root-mean-square norm over the entries whose exclude entry is 0
// (every entry when exclude is NULL); 0 when none takes part.
double ddanrm2(int *neq, double *v, double *wt, int *exclude);

// Services of the DAE step routines after an accepted step. DTakeSample
// serves the component samples that fall in the step up to tend, writing
// the output records due before each; LACheckLoop the listed linear
// analyses due up to tend. y, yp and delta are scratch.
void DTakeSample(struct VKRSystem *system, double x, double tend, int n, int kold, double *y,
                 double *yp, double *delta, double *phi, double *psi, double *tout);
void LACheckLoop(struct VKRSystem *system, double tend, double *y, double *yp, int n, int kold,
                 double *phi, double *psi, double x);
// 1-based index of the largest |v_i rw_i| (the first on ties; 1 when all are 0).
void findbiggest(int n, double *v, double *rw, int *index);

// Step-wise driver of implicit models. The first nexp of the n unknowns are
// explicit (differential); algebraicFlags holds one int per unknown, nonzero
// for an algebraic unknown whose value the consistent-start search solves
// for, and keeps those unknowns out of the error test. Positions marked
// unused are not read. DIntegrateInit starts a run (search, first record)
// and returns 1, or 0 without a record when the unknowns, derivatives or
// residual found are not all finite; DIntegrateStep advances it to tEnd
// with records at the print times and returns 1, or 0 when the solver
// failed or the start was refused.
int DIntegrateInit(struct VKRSystem *system, int nexp, double t0, double tFinal, double tinc,
                   double *y, double *yp, double maxStep, int n, int *unused1, double unused2,
                   double *unused3, double *unused4, int unused5, int unused6, int liw, int lrw,
                   int unused7, int stabOptions, int unused8, int minimalDiscHandling,
                   int *algebraicFlags);
int DIntegrateStep(struct VKRSystem *system, int nexp, double t, double tEnd, double tinc,
                   double *y, double *yp, double maxStep, int n, int *unused1, double unused2,
                   double *unused3, double *unused4, int unused5, int discPrintout, int unused6,
                   int unused7, int unused8, int stabOptions, int monitorMode,
                   int minimalDiscHandling, int consistentStart, int *algebraicFlags, int *stop);
int DIntegrateEnd(void);
// The next output time; 1e-30 and no effect without a workspace.
double DGetTout(struct VKRSystem *system);
void DSetTout(struct VKRSystem *system, double t);
void SetFinalTimeInImplSolver(struct VKRSystem *system, double t);
void FreeImplicitSolverMember(struct VKRSystem *system);
// The root function handed to DASKR, which runs without roots.
int notneeded2(void);

// Whole-run driver: from t0 to tFinal in one call, DASSL working in the
// caller's iworkDassl of liw ints. 1 when the last solver result was not
// negative, else 0 (also for a start refused as DIntegrateInit refuses it).
int DIntegrate(struct VKRSystem *system, int nexp, double t0, double tFinal, double tinc,
               double *y, double *yp, double maxStep, int n, int *iworkDassl, double roundOff,
               double *rtol, double *atol, int discPrintout, int liw, int lrw, int unused,
               int stabOptions, int monitorMode, int minimalDiscHandling, int *algebraicFlags);
int notneeded(void);
int U_res(void);

#ifdef __cplusplus
}
#endif
