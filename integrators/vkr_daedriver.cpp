// Step-wise driver of implicit models: the solver workspace of a system,
// the start of a run with its consistent-start (or stabilizing) search and
// first record, and one communication interval per call with records at
// the print times and a new search after every located discontinuity.
#include "integrators/vkr_daedriver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "integrators/sparsekit/vkr_sparsekit.h"
#include "integrators/vkr_dae.h"
#include "integrators/vkr_daskr.h"
#include "integrators/vkr_daestep.h"
#include "integrators/vkr_lsoda.h"
#include "integrators/vkr_stabilize.h"
#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_cosim.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_nonfinite.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_perflog.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

namespace vkr_dae {

void SolverArrays::reserve(int n, int realLength, int intLength, const char *where)
{
    if (lrw < realLength) {
        regrow(rwork, static_cast<size_t>(realLength), where);
        lrw = realLength;
    }
    if (liw < intLength) {
        regrow(iwork, static_cast<size_t>(intLength), where);
        liw = intLength;
    }
    if (capacity < n) {
        regrow(yleft, static_cast<size_t>(n), where);
        regrow(ypleft, static_cast<size_t>(n), where);
        regrow(delta, static_cast<size_t>(n), where);
        capacity = n;
    }
    if (!matrix || matrix->ncols != n) {
        FreeSparseMatrix(matrix);
        matrix = GetSparseMatrixPtr(n, n, getusesparse_());
    }
}

void SolverArrays::release()
{
    delete[] rwork;
    delete[] iwork;
    delete[] yleft;
    delete[] ypleft;
    delete[] delta;
    FreeSparseMatrix(matrix);
    *this = SolverArrays{};
}

int search(VKRSystem *system, SolverArrays &a, int nexp, double t, double *y, double *yp, int n,
           double *rtol, double *atol, double *span, uint64_t *bdfSteps, int *failures,
           uint64_t *restarts, int stabOptions, int minDisHan, int *algebraicFlags, int firstCall)
{
    int result = 0;
    double eps = system->eps;
    // The search takes the flags of the implicit unknowns only.
    int *implicitFlags = algebraicFlags ? algebraicFlags + nexp : nullptr;
    myaini(system, a.matrix, &nexp, &t, y, yp, &n, a.rwork, a.iwork, &eps, rtol, atol, span,
           bdfSteps, implicitFlags, failures, restarts, &stabOptions, &result, minDisHan, firstCall);
    return result;
}

bool finiteStart(VKRSystem *system, SolverArrays &a, double t, double *y, double *yp, int n)
{
    if (!vkr::finiteStart(system, t, n, y, yp)) return false;
    int flag = 1;
    system->residual(system, t, y, yp, a.delta, &flag);
    return vkr::finiteResidual(system, t, n, a.delta);
}

void output(VKRSystem *system, double t, double *y, double *yp)
{
    int flag = 1;
    system->resOutput(system, t, y, yp, &flag);
}

void fallBackToDassl(int n)
{
    if (!UseDASKR_() || n > 2) return;
    setDAEsolver_(0);
    vkrfprintf(stderr, "Iterative methods can only be used with more than 2 state variables\n");
    vkrfprintf(stderr, "An automatic switch to direct algorithm has been processed.\n");
}

void prepareDaskr(SolverArrays &a, int *info, int n, int nexp, int *algebraicFlags)
{
    int lrw = 0, liw = 0;
    // The lengths first, into the arrays as they are (they hold at least
    // 40 reals and n + 21 ints), then the options into arrays that fit.
    a.reserve(n, 40, n + 40, "DIntegrateInit");
    FillWorkingArrays(a.ipar, a.rpar, info, a.iwork, a.rwork, &lrw, &liw, n);
    a.reserve(n, lrw, liw, "DIntegrateInit");
    std::fill(a.rwork, a.rwork + a.lrw, 0.0);
    std::fill(a.iwork, a.iwork + a.liw, 0);
    FillWorkingArrays(a.ipar, a.rpar, info, a.iwork, a.rwork, &lrw, &liw, n);
    ProcessExtraInitializations(a.iwork, a.rwork, info, algebraicFlags, n, nexp);
}

void callSolver(VKRSystem *system, SolverArrays &a, int n, double *t, double *y, double *yp,
                double *tout, int *info, double *rtol, double *atol, int *idid, double *minStep,
                double *maxStep, uint64_t *bdfSteps, int *algebraicFlags, double *tleft)
{
    if (!UseDASKR_()) {
        ddassl(system, a.matrix, &n, t, y, yp, tout, info, rtol, atol, idid, a.rwork, &a.lrw,
               a.iwork, &a.liw, minStep, maxStep, bdfSteps, algebraicFlags, tleft, a.yleft,
               a.ypleft);
        return;
    }
    // A start at the output time itself has nothing to integrate (DASKR
    // would refuse it).
    if (info[0] == 0 && *tout == *t) {
        *idid = 3;
        return;
    }
    int nrt = 0;
    ddaskr_(system, &n, t, y, yp, tout, info, rtol, atol, idid, a.rwork, &a.lrw, a.iwork, &a.liw,
            a.rpar, a.ipar, reinterpret_cast<DaskrRoutine>(djacilu),
            reinterpret_cast<DaskrRoutine>(dpsolilu),
            reinterpret_cast<DaskrRootFn>(reinterpret_cast<DaskrRoutine>(notneeded2)), &nrt,
            a.jroot, minStep, maxStep, bdfSteps, tleft, a.yleft, a.ypleft);
}

}  // namespace vkr_dae

namespace {

using vkr_dae::output;

// The workspace in the system's solver slot.
struct ImplicitSolverMember {
    double span = 0.0;
    double startTime = 0.0;
    double tout = 0.0;
    double *largestStep = nullptr;
    double *smallestStep = nullptr;
    int info[20] = {};
    int failures = 0;
    uint64_t *discontinuities = nullptr;
    uint64_t *bdf = nullptr;
    uint64_t *adams = nullptr;
    double finalTime = 0.0;
    vkr_dae::SolverArrays arrays;
    double *atol = nullptr;
    double *rtol = nullptr;
    int tolCapacity = 0;
    double tleft = 0.0;
    // A discontinuity located at the end of an interval whose restart is
    // still to be made.
    int restartPending = 0;
    // The last start was refused: no step goes on from it.
    int startRefused = 0;
};

ImplicitSolverMember *member(VKRSystem *system)
{
    return static_cast<ImplicitSolverMember *>(system->solver);
}

ImplicitSolverMember *createMember(VKRSystem *system)
{
    if (!system->solver) {
        auto *m = new (std::nothrow) ImplicitSolverMember;
        if (!m) MemoryError("DIntegrateInit");
        system->solver = m;
    }
    return member(system);
}

// Tolerance arrays for n unknowns; true when they had to be made.
bool reserveTolerances(ImplicitSolverMember *m, int n)
{
    if (m->tolCapacity >= n) return false;
    delete[] m->atol;
    delete[] m->rtol;
    m->atol = new (std::nothrow) double[n]();
    m->rtol = new (std::nothrow) double[n]();
    if (!m->atol || !m->rtol) MemoryError("DIntegrateStep");
    m->tolCapacity = n;
    return true;
}

int search(VKRSystem *system, ImplicitSolverMember *m, int nexp, double t, double *y, double *yp,
           int n, int stabOptions, int minDisHan, int *algebraicFlags, int firstCall)
{
    return vkr_dae::search(system, m->arrays, nexp, t, y, yp, n, m->rtol, m->atol, &m->span, m->bdf,
                           &m->failures, m->discontinuities, stabOptions, minDisHan,
                           algebraicFlags, firstCall);
}

// Whether the call that has reached the final time still owes its record:
// no print time at or within the margin before it was written.
bool finalRecordDue(const ImplicitSolverMember *m, double t, double tinc)
{
    return t >= m->finalTime && m->tout - tinc < vkr::lessMargin(m->finalTime);
}

// Restart after a located discontinuity at t: the consistent-start search,
// the output time moved to the print grid, a record at t when one is due.
void restartAt(VKRSystem *system, ImplicitSolverMember *m, int nexp, double t, double *y,
               double *yp, int n, double maxStep, int discPrintout, int stabOptions,
               int minDisHan, int *algebraicFlags, double *tinc)
{
    m->arrays.iwork[3] = 2;
    DisableMessages();
    search(system, m, nexp, t, y, yp, n, stabOptions, minDisHan, algebraicFlags, 0);
    UpgradeTout(system, t, tinc, &m->tout, system->eps);
    EnableMessages();
    if (m->tout - t < *tinc * 1e-6) {
        output(system, t, y, yp);
        m->tout += *tinc;
    }
    if (discPrintout || t == m->startTime) output(system, t, y, yp);
    m->arrays.rwork[1] = maxStep;
    m->info[0] = 0;
    m->restartPending = 0;
}

}  // namespace

const int *vkr_dae::solverIwork(VKRSystem *system)
{
    ImplicitSolverMember *m = member(system);
    return m ? m->arrays.iwork : nullptr;
}

extern "C" {

int DIntegrateInit(VKRSystem *system, int nexp, double t0, double tFinal, double tinc, double *y,
                   double *yp, double maxStep, int n, int *, double, double *, double *, int, int,
                   int liw, int lrw, int, int stabOptions, int, int minimalDiscHandling,
                   int *algebraicFlags)
{
    (void)liw;
    (void)lrw;
    double eps = system->eps;
    ALA_HibernateStart();

    ImplicitSolverMember *m = createMember(system);
    m->arrays.reserve(n, 40, n + 40, "DIntegrateInit");
    reserveTolerances(m, n);
    AssignTolerances(system, m->atol, m->rtol, n);
    recordtinc_(&tinc);

    m->tout = t0;
    m->startTime = t0;
    m->restartPending = 0;
    m->startRefused = 0;

    SetStatsVars(system, &m->discontinuities, &m->adams, &m->bdf, &m->largestStep,
                 &m->smallestStep);
    ClearStatsVars(system);
    m->adams[0] = ~uint64_t(0);
    std::fill(m->bdf, m->bdf + 5, uint64_t(0));
    *m->discontinuities = 0;
    *m->smallestStep = 1e30;
    *m->largestStep = -1e30;
    vkr_dae::resetRestartCount();

    std::fill(m->info, m->info + 15, 0);
    m->finalTime = getfinaltime_();
    m->span = tFinal - t0;

    vkr_dae::fallBackToDassl(n);
    if (UseDASKR_())
        vkr_dae::prepareDaskr(m->arrays, m->info, n, nexp, algebraicFlags);
    else
        m->info[6] = 1;
    m->arrays.iwork[3] = 2;
    DisableMessages();
    ProcessTime(0);
    SetIsInit_();
    // The search clears the run flags it ends; what kind of run this is
    // must be known before.
    const bool stabilizing = isstabrun_() != 0;
    (void)eps;
    const int result = search(system, m, nexp, t0, y, yp, n, stabOptions, minimalDiscHandling,
                              algebraicFlags, 1);

    const double tinc2 = gettinc_();
    EnableMessages();
    const bool finite = vkr_dae::finiteStart(system, m->arrays, t0, y, yp, n);
    if (finite) output(system, t0, y, yp);
    ClearIsInit_();
    if (!finite) {
        m->startRefused = 1;
        ALA_HibernateStop();
        return 0;
    }

    if (stabilizing) {
        if (result != 0) {
            vkrfprintf(stderr, "Warning stabilizing run may have been unsuccessful.\n");
            vkrfprintf(stderr, "Examine results carefully!\n\n");
        }
        if (ThereIsLA() && CheckForLATime(t0) == t0) DDoLinearAnalysis(system, n, t0, y, yp);
        m->arrays.iwork[13] = 0;
        m->arrays.iwork[14] = 0;
    }
    m->arrays.rwork[1] = maxStep;
    m->tout += tinc2;
    ALA_HibernateStop();
    return 1;
}

int DIntegrateStep(VKRSystem *system, int nexp, double t, double tEnd, double tinc, double *y,
                   double *yp, double maxStep, int n, int *, double, double *, double *, int,
                   int discPrintout, int, int, int, int stabOptions, int monitorMode,
                   int minimalDiscHandling, int consistentStart, int *algebraicFlags, int *stop)
{
    const double eps = system->eps;
    ImplicitSolverMember *m = createMember(system);
    if (m->startRefused) return 0;
    m->arrays.reserve(n, 40, n + 21, "DIntegrateStep");
    if (reserveTolerances(m, n)) {
        vkrfprintf(stderr, "DIntegrateStep> solver->atol=NULL\n");
        AssignTolerances(system, m->atol, m->rtol, n);
        m->finalTime = getfinaltime_();
        SetStatsVars(system, &m->discontinuities, &m->adams, &m->bdf, &m->largestStep,
                     &m->smallestStep);
        m->info[6] = 1;
    }

    // Nothing is integrated after the final time: a call from it or past it
    // adds nothing, not even the restart of an event located on it.
    if (t >= m->finalTime) return 1;

    UpgradeTout(system, t, &tinc, &m->tout, eps);
    m->arrays.rwork[1] = maxStep;
    int idid = 1;

    if (m->restartPending) {
        // The discontinuity that ended the last interval.
        restartAt(system, m, nexp, t, y, yp, n, maxStep, discPrintout, stabOptions,
                  minimalDiscHandling, algebraicFlags, &tinc);
    } else if (consistentStart != 0) {
        m->arrays.iwork[3] = 2;
        DisableMessages();
        idid = search(system, m, nexp, t, y, yp, n, stabOptions, minimalDiscHandling,
                      algebraicFlags, 0);
        EnableMessages();
        if (idid != 0) {
            vkrfprintf(stderr, "Warning consistent starting values run may have been unsuccessful.\n");
            vkrfprintf(stderr, "Examine results carefully!\n\n");
        }
        m->info[0] = 0;
        m->arrays.rwork[1] = maxStep;
        idid = 1;
    }

    for (;;) {
        if (!isdynrun_() || tEnd <= t || *stop != 0 || system->interruptRequest) return 1;
        if (IsZrnDpSlaveModel() && isStateBackupRequired()) {
            system->slaveFlush(system);
            DDoBackupOfStatesValues(system, t);
            resetBackupRequest();
        }
        tEnd = std::min(tEnd, m->finalTime);
        // The final time takes the place of a later output time once: when
        // the output time before was not before it, its record is written.
        if (m->tout > m->finalTime && m->tout - tinc < vkr::lessMargin(m->finalTime)) m->tout = m->finalTime;
        m->tout = std::max(m->tout, t);
        m->info[3] = 1;
        m->arrays.rwork[0] = tEnd;

        // DASKR takes no output time past its stop time (the print interval
        // may end a few roundoffs behind the interval end); reaching the
        // stop time short of the output time writes no record. Otherwise
        // the solver works on the output time itself, which the samples
        // inside its steps advance past the records they write.
        const bool clamped = UseDASKR_() && m->tout > tEnd;
        double toutCall = clamped ? tEnd : m->tout;
        vkr_dae::callSolver(system, m->arrays, n, &t, y, yp, &toutCall, m->info, m->rtol,
                            m->atol, &idid, m->smallestStep, m->largestStep, m->bdf,
                            algebraicFlags, &m->tleft);
        if (!clamped) m->tout = toutCall;
        if (clamped && idid == 3) idid = 2;
        // DASKR reports the stop time first when the output time is the
        // stop time too: that is still an output time.
        if (UseDASKR_() && idid == 2 && t == m->tout) idid = 3;
        // Continue the solver's run, unless it returned before taking its
        // start (tout at t).
        if (m->info[0] != 0) m->info[0] = 1;
        if (ALA_IsActive()) ALA_PostProcessList();
        // An interrupt ends the interval at the last accepted point.
        if (system->interruptRequest) return 1;

        if (idid == 4) {
            m->info[0] = 0;
            ++*m->discontinuities;
            if (discPrintout) {
                output(system, m->tleft, m->arrays.yleft, m->arrays.ypleft);
                if (monitorMode != 2) PrintLastMessage(stdout);
            }
            DISCLOG_SaveLastDiscontinuities();
            if (t >= tEnd) {
                m->restartPending = 1;
                // The run ends on this event: the final time's record holds
                // the values before it; with records at discontinuities the
                // left one just written is that record.
                if (finalRecordDue(m, t, tinc)) {
                    if (!discPrintout) output(system, m->tleft, m->arrays.yleft, m->arrays.ypleft);
                    m->tout += tinc;
                }
                continue;
            }
            restartAt(system, m, nexp, t, y, yp, n, maxStep, discPrintout, stabOptions,
                      minimalDiscHandling, algebraicFlags, &tinc);
            if (isIntegrationStopRequired()) return 1;
        } else if (idid == 3) {
            output(system, t, y, yp);
            m->tout += tinc;
        } else if (idid == 2) {
            // The solver may reach the final time past a print time within
            // its round-off: no later call integrates to write it.
            const bool last = finalRecordDue(m, t, tinc);
            if (discPrintout || last) output(system, t, y, yp);
            if (last) m->tout += tinc;
        } else if (idid != 1 && idid != -1) {
            vkrfprintf(stderr, "Did not complete the solution\n");
            PerfAnalyzer_SaveStateCount(system);
            PerfAnalyzer_SaveDiscontinuities(system);
            PerfAnalyzer_Close(system);
            return 0;
        }
    }
}

int DIntegrateEnd(void) { return 1; }

double DGetTout(VKRSystem *system)
{
    ImplicitSolverMember *m = system ? member(system) : nullptr;
    return m ? m->tout : 1e-30;
}

void DSetTout(VKRSystem *system, double t)
{
    if (ImplicitSolverMember *m = system ? member(system) : nullptr) m->tout = t;
}

void SetFinalTimeInImplSolver(VKRSystem *system, double t)
{
    if (ImplicitSolverMember *m = system ? member(system) : nullptr) m->finalTime = t;
}

void FreeImplicitSolverMember(VKRSystem *system)
{
    if (!system || !system->solver) return;
    ImplicitSolverMember *m = member(system);
    m->arrays.release();
    delete[] m->atol;
    delete[] m->rtol;
    delete m;
    system->solver = nullptr;
}

int notneeded2(void) { return 0; }

}  // extern "C"
