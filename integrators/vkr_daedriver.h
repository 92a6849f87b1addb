// The drivers of implicit models, shared by DASSL and DASKR inside
// integrators/: the solver workspace of a system and the steps a run and
// a restart are made of.
#pragma once

#include <stdint.h>

#include "linalg/vkr_sparse.h"

struct VKRSystem;

namespace vkr_dae {

// The arrays a driver hands the solver, grown with the number of unknowns.
struct SolverArrays {
    int capacity = 0;           // unknowns the per-unknown arrays hold
    double *rwork = nullptr;
    int lrw = 0;                // length of rwork
    int *iwork = nullptr;
    int liw = 0;                // length of iwork
    double rpar[4] = {0, 0, 0, 0};
    int ipar[30] = {};
    int jroot[1] = {0};
    double *yleft = nullptr;    // left limit of the last located discontinuity
    double *ypleft = nullptr;
    double *delta = nullptr;    // the residual at the start of a run
    SparseMatrix *matrix = nullptr;

    // Room for n unknowns: rwork of at least realLength, iwork of at least
    // intLength, the per-unknown vectors and an n x n iteration matrix.
    void reserve(int n, int realLength, int intLength, const char *where);
    void release();
};

// DASKR's Krylov method needs more than two unknowns, as its message says:
// with fewer, DASSL is selected instead, with the two lines.
void fallBackToDassl(int n);

// DASKR's option and work arrays as the runtime fills them, grown to fit.
void prepareDaskr(SolverArrays &a, int *info, int n, int nexp, int *algebraicFlags);

// One call of the solver the run flags choose, without root functions.
void callSolver(VKRSystem *system, SolverArrays &a, int n, double *t, double *y, double *yp,
                double *tout, int *info, double *rtol, double *atol, int *idid, double *minStep,
                double *maxStep, uint64_t *bdfSteps, int *algebraicFlags, double *tleft);

// The consistent-start (or stabilizing) search at t; its result, 0 when it
// converged.
int search(VKRSystem *system, SolverArrays &a, int nexp, double t, double *y, double *yp, int n,
           double *rtol, double *atol, double *span, uint64_t *bdfSteps, int *failures,
           uint64_t *restarts, int stabOptions, int minDisHan, int *algebraicFlags,
           int firstCall);

// True when a run can start at t from the n unknowns y and derivatives
// yp: they and the residual there (evaluated only from finite ones) are
// finite numbers. Otherwise the first that is not is named.
bool finiteStart(VKRSystem *system, SolverArrays &a, double t, double *y, double *yp, int n);

// The integer work array of a system's solver (its counters), or NULL
// without a workspace.
const int *solverIwork(VKRSystem *system);

// A record at t through the system's output hook.
void output(VKRSystem *system, double t, double *y, double *yp);

}  // namespace vkr_dae
