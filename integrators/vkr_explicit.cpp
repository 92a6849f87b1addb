// Step-wise run of an explicit model: the integrator workspace, the start of
// a variable-step run, one communication interval per step with output at
// the print times and restarts at discontinuities, and the residual
// wrappers that let the stabilizing search and the implicit solvers see the
// model as G(t, y, y') = f(t, y) - y'.
#include "integrators/vkr_explicit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "linalg/vkr_linanalysis.h"
#include "integrators/vkr_integrators.h"
#include "integrators/vkr_stabilize.h"
#include "runtime/vkr_cosim.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_nonfinite.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_slave.h"
#include "runtime/vkr_stats.h"

namespace {

ExplicitSolverMember *workspace(VKRSystem *system)
{
    return system ? static_cast<ExplicitSolverMember *>(system->solver) : nullptr;
}

template <typename T>
T *zeroed(size_t count)
{
    T *p = static_cast<T *>(std::calloc(count > 0 ? count : 1, sizeof(T)));
    if (!p) MemoryError("IntegrateInit");
    return p;
}

ExplicitSolverMember *createWorkspace(VKRSystem *system)
{
    const size_t n = size_t(system->nExplicit);
    auto *w = zeroed<ExplicitSolverMember>(1);
    system->solver = w;
    w->correction = zeroed<double>(n);
    w->derivWork = zeroed<double>(n);
    w->errorWeights = zeroed<double>(n);
    w->frozen = zeroed<int>(n);
    w->atol = zeroed<double>(n);
    w->rtol = zeroed<double>(n);
    w->derivCopy = zeroed<double>(n);
    w->matrix = GetSparseMatrixPtr(int(n), int(n), getusesparse_());
    w->eps = d1mach();
    w->state = zeroed<LsodaState>(1);
    system->residual = res;
    system->residualColumn = Jres;
    return w;
}

// Restart of the integrator at t: a free evaluation, the output times, the
// output record or the log of the discontinuity, and frozen states again.
// The start (with output) is refused when its states or derivatives are
// not finite: false, and nothing written.
bool restart(VKRSystem *system, ExplicitSolverMember *w, double t, bool withOutput,
             bool counted, double *tinc)
{
    w->itol = 4;
    if (firstc_()) w->tout = t;
    if (counted) ++*w->discontinuities;
    int flag = 0;
    system->eval(system, t, system->y, w->derivCopy, 0, &flag);
    if (withOutput && !vkr::finiteStart(system, t, system->nExplicit, system->y, w->derivCopy)) return false;
    UpgradeTout(system, t, tinc, &w->tout, w->eps);
    if (!isstabrun_()) {
        const SimOptions *o = system->options;
        if (withOutput || o->discPrintout) {
            if (o->monitor != 2) PrintLastMessage(stdout);
            int out = 1;
            system->resOutput(system, t, system->y, w->derivCopy, &out);
        }
        if (!withOutput) DISCLOG_SaveLastDiscontinuities();
    }
    if (w->tout <= vkr::lessMargin(t)) w->tout += *tinc;
    const int n = system->nExplicit;
    std::fill(w->frozen, w->frozen + n, 1);
    std::fill(w->derivCopy, w->derivCopy + n, 0.0);
    return true;
}

// The last step already reaches past tEnd and no print time is due before
// it: the interval ends on the step's interpolant, and the next one resumes
// from the same step.
void endOnTheLastStep(VKRSystem *system, ExplicitSolverMember *w, double tEnd, double *tinc)
{
    int n = system->nExplicit;
    int k = 0;
    int iflag = 0;
    intdy(&n, &tEnd, &k, system->explicitWork, system->y, &iflag, w->state);
    int local = 1;
    system->eval(system, tEnd, system->y, w->derivCopy, 0, &local);
    std::copy(w->derivCopy, w->derivCopy + n, system->ydot);
    restart(system, w, tEnd, false, false, tinc);
    w->resume = 1;
}

void stabilizingRun(VKRSystem *system, ExplicitSolverMember *w, double t0)
{
    DisableMessages();
    *w->discontinuities = 0;
    int n = system->nExplicit;
    double *rwork = static_cast<double *>(std::calloc(40, sizeof(double)));
    int *iwork = static_cast<int *>(std::calloc(size_t(n) + 20, sizeof(int)));
    if (!rwork || !iwork) {
        std::free(rwork);
        std::free(iwork);
        MemoryError("Integrate");
    }
    SimOptions *o = system->options;
    int failures = 0;
    int result = 0;
    double span = o->finalTime - t0;
    double t = t0;
    myaini(system, w->matrix, &n, &t, system->y, system->explicitWork, &n, rwork, iwork, &w->eps,
           w->rtol, w->atol, &span, w->bdfSteps, nullptr, &failures, w->discontinuities,
           &o->stabOptions, &result, o->minDisHan, 1);
    EnableMessages();
    std::free(rwork);
    std::free(iwork);
    int out = 1;
    system->resOutput(system, t0, system->y, w->derivCopy, &out);
    if (ThereIsLA() && CheckForLATime(t0) == t0)
        LDoLinearAnalysis(system, n, t0, system->y);
}

}  // namespace

extern "C" {

int IntegrateInit(VKRSystem *system, double t0, double)
{
    ExplicitSolverMember *w = workspace(system);
    if (!w) w = createWorkspace(system);
    const int n = system->nExplicit;
    AssignTolerances(system, w->atol, w->rtol, n);
    w->tout = t0;
    w->stepCalls = 0;
    SetStatsVars(system, &w->discontinuities, &w->adamsSteps, &w->bdfSteps, &w->largestStep,
                 &w->smallestStep);
    ClearStatsVars(system);
    *w->smallestStep = 1e30;
    *w->largestStep = -1e30;
    *w->discontinuities = ~uint64_t(0);
    std::fill(w->adamsSteps, w->adamsSteps + 12, 0);
    std::fill(w->bdfSteps, w->bdfSteps + 5, 0);
    recordtinc_(&system->options->printInterval);

    LsodaState *s = w->state;
    s->stepsSinceReductionRequest = 100;
    // Less advance than a millionth of the run is no progress.
    s->minProgress = std::max(0.0, 1e-6 * (getfinaltime_() - t0));
    s->progressTime = t0;
    s->progressSteps = w->stepCalls;
    std::free(s->columnScratch);
    std::free(s->evalScratch);
    s->columnScratch = zeroed<double>(size_t(system->nUnknowns));
    s->evalScratch = zeroed<double>(size_t(system->nUnknowns));
    w->resume = 0;

    ProcessTime(0);
    if (!restart(system, w, t0, true, true, &system->options->printInterval)) return 0;
    // The record at t0 is written: the first output time is the next one.
    if (w->tout <= t0) w->tout += system->options->printInterval;
    w->finalTime = getfinaltime_();
    if (isstabrun_()) stabilizingRun(system, w, t0);
    return 1;
}

int IntegrateStep(VKRSystem *system, double t, double tEnd)
{
    ExplicitSolverMember *w = workspace(system);
    SimOptions *o = system->options;
    int n = system->nExplicit;
    // Nothing is integrated after the final time: the output times stop
    // there, and an interval reaching past it ends there. A call from it,
    // which the model driver makes of every call past it, restarts nothing
    // and counts nothing.
    if (t >= w->finalTime) return 1;
    tEnd = std::min(tEnd, w->finalTime);
    if (IsHydrDPMaster() || tEnd >= o->finalTime) system->coldStart = 1;
    SetDistimFlag(&system->coldStart);

    double tinc = gettinc_();
    int flag = 1;
    // No output record after the final time.
    double tcrit = w->finalTime;
    int istate = 2;
    // LSODA's step limit counts from this mark, which only progress moves
    // on: it holds across the restarts of this interval (a run whose
    // discontinuities come every few steps would otherwise never meet it).
    w->state->progressTime = t;
    w->state->progressSteps = w->stepCalls;
    const double tStart = t;
    if (w->resume == 0) {
        restart(system, w, t, false, true, &tinc);
        istate = 1;
    }
    const uint64_t restartsBefore = *w->discontinuities;
    for (;;) {
        if (tEnd <= t || system->interruptRequest) return 1;
        if (IsSlaveSystem() && isStateBackupRequired()) {
            if (system->slaveFlush) system->slaveFlush(system);
            DoBackupOfStatesValues(system, t);
            resetBackupRequest();
        }
        flag = 1;
        // The final time takes the place of a later print time once: when the
        // print time before was not before it, its record is written already.
        if (w->tout > w->finalTime && w->tout - tinc < vkr::lessMargin(w->finalTime)) w->tout = w->finalTime;
        if ((w->resume == 1 || istate == 2) && w->state->tn >= tEnd &&
            vkr::lessMargin(w->tout) > tEnd) {
            endOnTheLastStep(system, w, tEnd, &tinc);
            return 1;
        }
        if (w->resume == 1) {
            istate = 2;
            t = w->resumeTime;
        }
        w->resume = 0;
        ResetInputSignal();
        lsoda(system, w->matrix, &n, system->y, &t, &w->tout, &tcrit, &tEnd, &w->itol, w->rtol,
              w->atol, &istate, system->explicitWork, w->derivCopy, w->correction,
              w->errorWeights, w->derivWork, w->adamsSteps, w->bdfSteps, &w->stepCalls,
              w->smallestStep, w->largestStep, &flag, &tinc, &o->discPrintout,
              &o->maxStep, w->frozen, o->minDisHan, &w->resume, &w->resumeTime, w->state);
        if (ALA_IsActive()) ALA_PostProcessList();
        if (istate == -1)
            vkrfprintf(stderr,
                       "The communication interval from %g to %g is given up at t=%g: the %d steps since "
                       "t=%g advanced the time by %g, not more than a millionth of the run (%g); %llu "
                       "restarts at discontinuities in this interval.\n",
                       tStart, tEnd, t, w->stepCalls - w->state->progressSteps, w->state->progressTime,
                       t - w->state->progressTime, w->state->minProgress,
                       static_cast<unsigned long long>(*w->discontinuities - restartsBefore));
        if (istate < 0) return 0;
        if (flag == 1 && w->tout <= t) {
            system->resOutput(system, t, system->y, w->derivCopy, &flag);
            w->tout += tinc;
            continue;
        }
        if (flag == 4) {
            const double keptTout = w->tout;
            const double keptTinc = tinc;
            if (t >= tEnd) {
                if (!o->discPrintout) {
                    int local = 1;
                    system->eval(system, t, system->y, w->derivCopy, 0, &local);
                }
                std::copy(w->derivCopy, w->derivCopy + n, system->ydot);
                if (w->resume == 0) return 1;
            }
            restart(system, w, t, false, w->resume != 1, &tinc);
            istate = 1;
            if (t < keptTout && tinc == keptTinc) w->tout = keptTout;
            if (isIntegrationStopRequired()) return 1;
            continue;
        }
        if (!system->interruptRequest) {
            vkrfprintf(stderr, "Illegal return from lsoda\n");
            VkrExit(1);
        }
    }
}

int IntegrateEnd(VKRSystem *) { return 1; }

double GetTout(VKRSystem *system)
{
    ExplicitSolverMember *w = workspace(system);
    return w ? w->tout : 1e-30;
}

void SetTout(VKRSystem *system, double t)
{
    if (ExplicitSolverMember *w = workspace(system)) w->tout = t;
}

void SetFinalTimeInExplSolver(VKRSystem *system, double t)
{
    if (ExplicitSolverMember *w = workspace(system)) w->finalTime = t;
}

void SetAbsFinalTime_(VKRSystem *system, double t)
{
    if (ExplicitSolverMember *w = workspace(system)) w->absFinalTime = t;
}

void FreeExplicitSolverMember(VKRSystem *system)
{
    ExplicitSolverMember *w = workspace(system);
    if (!w) return;
    std::free(w->correction);
    std::free(w->derivWork);
    std::free(w->errorWeights);
    std::free(w->frozen);
    std::free(w->atol);
    std::free(w->rtol);
    std::free(w->derivCopy);
    if (w->state) {
        std::free(w->state->columnScratch);
        std::free(w->state->evalScratch);
        std::free(w->state);
    }
    if (w->matrix) FreeSparseMatrix(w->matrix);
    std::free(w);
    system->solver = nullptr;
}

int res(VKRSystem *system, double t, double *y, double *yp, double *delta, int *ires)
{
    system->eval(system, t, y, delta, 0, ires);
    const int n = system->nExplicit;
    for (int i = 0; i < n; ++i) delta[i] -= yp[i];
    return n;
}

int Jres(VKRSystem *system, double t, double *y, double *yp, double *delta, int column)
{
    system->columnEval(system, t, y, delta, 0, column);
    const int n = system->nExplicit;
    for (int i = 0; i < n; ++i) delta[i] -= yp[i];
    return n;
}

}  // extern "C"
