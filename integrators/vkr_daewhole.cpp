// Whole-run driver of implicit models: from the start to the final time in
// one call, with the consistent-start search at the start and after every
// located discontinuity and records at the print times; and the placeholder
// routines handed to DASKR.
#include <algorithm>
#include <cstdio>

#include "integrators/vkr_dae.h"
#include "integrators/vkr_daedriver.h"
#include "integrators/vkr_daestep.h"
#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

namespace {

// Kept for the process, grown when a run has more unknowns.
vkr_dae::SolverArrays g_arrays;

}  // namespace

extern "C" {

// Runs from t0 to tFinal in one call: a consistent-start search, the output at t0, then solver
// calls until tFinal, with a new search from the right side of every located discontinuity (idid
// 4) and a record at every tout reached (idid 3); returns 1 unless the last idid is negative.
int DIntegrate(VKRSystem *system, int nexp, double t0, double tFinal, double tinc, double *y,
               double *yp, double maxStep, int n, int *iworkDassl, double roundOff, double *rtol,
               double *atol, int discPrintout, int liw, int lrw, int, int stabOptions,
               int monitorMode, int minimalDiscHandling, int *algebraicFlags)
{
    (void)lrw;
    (void)roundOff;
    g_arrays.reserve(n, 40, n + 40, "DIntegrate");

    uint64_t *discontinuities, *adams, *bdf;
    double *largestStep, *smallestStep;
    SetStatsVars(system, &discontinuities, &adams, &bdf, &largestStep, &smallestStep);
    // Statistics start over only when firstc_ reports true: adams[0] gets every bit set, the five
    // BDF order counts go to zero, and the step extremes go to 1e30 and -1e30 so that the first
    // recorded step replaces both.
    if (firstc_()) {
        adams[0] = ~uint64_t(0);
        std::fill(bdf, bdf + 5, uint64_t(0));
        *discontinuities = 0;
        *smallestStep = 1e30;
        *largestStep = -1e30;
    }
    // The counts of restarts after reported switches start again with each call.
    vkr_dae::resetRestartCount();

    int info[20] = {};
    vkr_dae::fallBackToDassl(n);
    // DASSL works in the caller's integer array.
    vkr_dae::SolverArrays a = g_arrays;
    const bool daskr = UseDASKR_() != 0;
    if (daskr) {
        vkr_dae::prepareDaskr(g_arrays, info, n, nexp, algebraicFlags);
        // prepareDaskr works on g_arrays, so a copies them again after it.
        a = g_arrays;
    } else {
        a.iwork = iworkDassl;
        a.liw = liw;
        // info(7) = 1 makes DASSL read its largest step from rwork(2), which is set to maxStep
        // before the loop and again after each search.
        info[6] = 1;
    }
    // span goes to each search by address, so a search may change it for the ones that follow.
    double span = tFinal - t0;
    // The same iwork(4) value is set again before each search after a located discontinuity.
    a.iwork[3] = 2;

    DisableMessages();
    int result = 1;
    int failures = 0;
    ProcessTime(0);
    SetIsInit_();
    const bool ala = ALA_IsActive() != 0;
    if (ala) ALA_HibernateStart();
    // DASKR's own consistent-initial-value calculation replaces the search.
    if (!(daskr && info[10] > 0))
        result = vkr_dae::search(system, a, nexp, t0, y, yp, n, rtol, atol, &span, bdf,
                                 &failures, discontinuities, stabOptions, minimalDiscHandling,
                                 algebraicFlags, 1);
    if (ala) ALA_HibernateStop();

    tinc = gettinc_();
    double tout = t0 + tinc;
    EnableMessages();
    // Start values that are not finite end the run with 0, before anything is output.
    if (!vkr_dae::finiteStart(system, a, t0, y, yp, n)) {
        ClearIsInit_();
        return 0;
    }
    vkr_dae::output(system, t0, y, yp);
    ClearIsInit_();
    if (result != 0) {
        vkrfprintf(stderr, "Warning stabilizing/consistent starting values run may have");
        vkrfprintf(stderr, " been unsuccessful.\n");
        vkrfprintf(stderr, "Examine results carefully!\n\n");
    }
    // A linear analysis due exactly at t0 runs on the start values that the search produced.
    if (ThereIsLA() && CheckForLATime(t0) == t0) {
        DDoLinearAnalysis(system, n, t0, y, yp);
        if (ALA_IsActive()) ALA_TriggerALinearAnalysis(1, system, n, t0, y, yp);
    }
    a.iwork[13] = 0;
    a.iwork[14] = 0;
    a.rwork[1] = maxStep;

    double t = t0;
    double tleft = t0;
    int idid = 1;
    // The loop ends at tFinal, when the dynamic run stops, on an interrupt request, or after a
    // failed idid.
    while (isdynrun_() && t < tFinal && !system->interruptRequest) {
        vkr_dae::callSolver(system, a, n, &t, y, yp, &tout, info, rtol, atol, &idid, smallestStep,
                            largestStep, bdf, algebraicFlags, &tleft);
        if (ALA_IsActive()) ALA_PostProcessList();
        // Every later call continues the integration, whatever info(1) the previous call left.
        if (info[0] != 0) info[0] = 1;
        if (system->interruptRequest) break;
        // A located discontinuity: info(1) = 0 restarts the solver from the right side t and
        // info(11) = 0 suppresses DASKR's own initial calculation; the left side is written only
        // with discPrintout, and the search runs from t.
        if (idid == 4) {
            info[0] = 0;
            info[10] = 0;
            ++*discontinuities;
            if (discPrintout) {
                vkr_dae::output(system, tleft, a.yleft, a.ypleft);
                if (monitorMode != 2) PrintLastMessage(stdout);
            }
            DISCLOG_SaveLastDiscontinuities();
            a.iwork[3] = 2;
            result = 1;
            DisableMessages();
            result = vkr_dae::search(system, a, nexp, t, y, yp, n, rtol, atol, &span, bdf,
                                     &failures, discontinuities, stabOptions,
                                     minimalDiscHandling, algebraicFlags, 0);
            UpgradeTout(system, t, &tinc, &tout, system->eps);
            EnableMessages();
            // A tout that now lies within 1e-6 tinc of t is recorded at t and moved on, so no step
            // is taken just to reach it.
            if (tout - t < tinc * 1e-6) {
                vkr_dae::output(system, t, y, yp);
                tout += tinc;
            }
            if (t == t0 || discPrintout) vkr_dae::output(system, t, y, yp);
            a.rwork[1] = maxStep;
        } else if (idid == 3) {
            vkr_dae::output(system, t, y, yp);
            tout += tinc;
        } else if (idid != -1 && idid != 1) {
            vkrfprintf(stderr, "Did not complete the solution\n");
            break;
        }
        // tout never passes tFinal and snaps to it when closer than 1e-4 tinc: with tFinal 10 and
        // tinc 0.1, a tout of 9.99999 becomes 10.
        if (tout > tFinal || tFinal - tout < tinc * 1e-4) tout = tFinal;
    }
    return idid >= 0 ? 1 : 0;
}

// A routine handed to DASKR that does nothing and returns 0.
int notneeded(void) { return 0; }

// A residual placeholder that does nothing and returns 0.
int U_res(void) { return 0; }

}  // extern "C"
