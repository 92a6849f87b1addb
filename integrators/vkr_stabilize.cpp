// The steady-state and consistent-start search: pseudo-time stepping with
// damped Newton iterations, pseudo-step control, restarts at switches and
// the end of a search.

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "integrators/vkr_stabilize_internal.h"
#include "integrators/vkr_stabmatrix.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_perflog.h"
#include "runtime/vkr_results.h"
#include "runtime/vkr_runflags.h"

namespace vkr_stab {
// The one module state of the search, shared through the internal header by its files; its vectors
// only grow and its switches carry over between calls unless startRun resets them.
Module S;
}

using vkr_stab::S;
using vkr_stab::unknown;

namespace {

// Pseudo-time past which an accepted point, after the first go, ends the search as solved; h grows
// tenfold per increase, so this is reached only after many increases.
const double kNoPseudoTime = 1e30;

// Per search the switches start from the caller's options again, so that a
// run does not inherit the lock pattern or the cautious mode of the last.
void startRun(int n, int options, int minDisHan)
{
    S.LOCKNONPROP = (options & 1) != 0;
    S.DIAGNOSTICS = (options & 2) != 0;
    S.CAUTIOUS = (options & 4) != 0;
    // The working cautious switch starts from the option, but a run can turn it on itself after
    // five consecutive failures.
    S.CAUTIOUSBIS = S.CAUTIOUS;
    S.MINDISHAN = minDisHan;
    S.NEQ = n;
    S.firstModeAssignment = 1;
    S.there_are_imp_states = 0;
    S.created = true;
}

void growWorkspace(int n)
{
    // The name passed on is the routine that MemoryError reports; FIXED entries that are new start
    // at 1.
    S.wt.atLeast(n, "myaini");
    S.phi.atLeast(n, "myaini");
    S.delta.atLeast(n, "myaini");
    S.ytest.atLeast(n, "myaini");
    S.yptest.atLeast(n, "myaini");
    S.factor.atLeast(n, "myaini");
    S.MODE.atLeast(n, "myaini");
    S.FIXED.atLeast(n, "myaini", 1);
}

void referenceAndWeights(int n, double *y, double *yprime, double *rtol, double *atol)
{
    // Must follow the mode assignment, since unknown() picks y or y' from S.MODE; phi becomes the
    // reference point to fall back to. Example: rtol 1e-3, u = -200, atol 1e-6 gives wt 0.200001.
    for (int i = 0; i < n; ++i) {
        const double u = unknown(i, y, yprime);
        S.phi[i] = u;
        S.wt[i] = rtol[i] * fabs(u) + atol[i];
    }
}

void explicitDerivativesFromResidual(int nexp, double *yprime, double *delta)
{
    // Only the first nexp states in mode 2 take their residual into the derivative; their residual
    // is then cleared.
    for (int i = 0; i < nexp; ++i) {
        if (S.MODE[i] != 2) continue;
        yprime[i] += delta[i];
        delta[i] = 0.0;
    }
}

// Result 2 when a state is beyond 1e10 in magnitude, with one line each.
void reportExtremeValues(int n, const double *y, int *result)
{
    for (int i = 0; i < n; ++i) {
        // Written as a negation, so a NaN state is not reported; the warning heading is printed
        // once and each state beyond 1e10 gets its own line.
        if (!(fabs(y[i]) > 1e10)) continue;
        if (*result != 2) {
            *result = 2;
            vkrfprintf(stderr, "\n\tExtreme value(s) detected in state variables vector.\n");
            vkrfprintf(stderr, "\tConfidence in the results is low.\n");
        }
        vkrfprintf(stderr, "The following state variable has reached: %e \n", y[i]);
        PrintStateTitle(stderr, i + 1);
    }
}

}  // namespace

extern "C" {

void FinishMyaini(VKRSystem *system, double t, double *y, double *yprime, double *delta)
{
    // The run flags are cleared before the interrupt test, so an interrupted search still clears
    // them.
    ClearStabilizingRun();
    ClearConsistSVrun();
    if (system->interruptRequest) return;
    // A free evaluation, so that the latches follow the final point.
    int flag = 0;
    system->residual(system, t, y, yprime, delta, &flag);
}

int myaini(VKRSystem *system, SparseMatrix *matrix, int *nexpArg, double *tArg, double *y,
           double *yprime, int *neq, double *rwork, int *iwork, double *urounds, double *rtol,
           double *atol, double *span, uint64_t *bdfSteps, int *implicitFlags, int *failures,
           uint64_t *restarts, int *options, int *result, int minDisHan, int firstCall)
{
    const int n = *neq;
    const int nexp = *nexpArg;
    const double t = *tArg;
    const double uround = *urounds;
    // The consistent-run flag is set only outside a stabilizing run and is cleared by FinishMyaini
    // on every exit.
    const bool stabilizing = isstabrun_() != 0;
    if (!stabilizing) SetConsistSVrun();

    growWorkspace(n);
    // Without firstCall == 1 on a module already created, the switches of the previous search,
    // LOCKNONPROP and CAUTIOUSBIS included, stay in force.
    if (firstCall == 1 || !S.created) startRun(n, *options, minDisHan);
    // Taken after the growth, since atLeast may move the storage.
    double *delta = S.delta.p;
    double *phi = S.phi.p;
    double *wt = S.wt.p;

    for (int i = 0; i < n; ++i) S.FIXED[i] = 1;
    int jcalc = -1;
    // iwork(4), the matrix type in the DAE solvers' 1-based positions.
    iwork[3] = 2;
    int converged = 1;
    double x = 0.0;
    double xAccepted = 0.0;
    double lastNorm = 0.0;
    if (firstCall == 1) S.first_call = 1;
    const bool callOutput = S.first_call && !isconrun_();

    // The value always lies strictly before t: t = 5 gives -10.1, t = -3 gives -6.1.
    SetTimeAtLastStep(t >= 0.0 ? -2.0 * t - 0.1 : 2.0 * t - 0.1);
    SetTimeAtThisStep(t);
    ClearStatesChanged(system);

    int flag;
    if (S.first_call) {
        for (int i = 0; i < n; ++i) yprime[i] = 0.0;
        flag = 0;
        system->residual(system, t, y, yprime, delta, &flag);
    } else {
        CopyVars(system);
        // Evaluations with flags 1, 0, 1; if no variable changed from the copy, only the explicit
        // derivatives take their residual and the call returns 0.
        for (int f : {1, 0, 1}) {
            flag = f;
            system->residual(system, t, y, yprime, delta, &flag);
        }
        if (!AreVarsChanged(system)) {
            // Already consistent: only the explicit derivatives follow.
            for (int i = 0; i < nexp; ++i) yprime[i] += delta[i];
            FinishMyaini(system, t, y, yprime, delta);
            *result = 0;
            return *result;
        }
    }

    // The sign given to ComputeMode depends on cautious mode; if no matrix was computed (jcalc
    // still -1) or h is not positive, the search starts with h = 1.
    double h = S.CAUTIOUSBIS ? 1.0 : -1.0;
    int implicitStates = ComputeMode(system, matrix, n, nexp, t, y, yprime, delta, S.ytest.p,
                                     S.MODE.p, S.factor.p, implicitFlags, &h, &jcalc);
    for (int i = 0; i < n; ++i)
        if (S.MODE[i] == 0) yprime[i] = 0.0;
    if (jcalc == -1 || h <= 0.0) h = 1.0;
    explicitDerivativesFromResidual(nexp, yprime, delta);
    referenceAndWeights(n, y, yprime, rtol, atol);

    int divergeCount = 0, consecEasy = 0, consecRestarts = 0, stepsSameH = 0;
    int stepsSinceRestart = 0, consecFailures = 0;
    bool solved = false;
    bool interrupted = false;
    for (int goes = 1; goes <= 10000; ++goes) {
        if (system->interruptRequest) {
            interrupted = true;
            break;
        }
        x = xAccepted + h;
        // Taken at most once, since LOCKNONPROP stays set; the matrix is rebuilt for the locked
        // pattern.
        if (!S.LOCKNONPROP && S.ZEROCOLUMN && goes > 1000 && stepsSinceRestart > 100 &&
            h < 1e6) {
            vkrfprintf(stderr, "\n\tConvergence is very slow. The run will continue\n");
            vkrfprintf(stderr, "\twith non-propagating states locked.\n");
            S.LOCKNONPROP = 1;
            jcalc = -1;
        }

        int m = 0;
        int done = 0;
        NewtonSearch(system, matrix, &m, n, y, yprime, phi, delta, wt, S.factor.p, iwork, t, h,
                     &jcalc, goes, result, &done, &converged, uround, rtol, atol);
        if (done) {
            ++bdfSteps[0];
            solved = true;
            break;
        }

        // The unknowns go back to the reference point. After an accepted step at this h, h is
        // halved when more than three easy steps preceded, else divided by 10; otherwise h = 1
        // gives 0.1, then 1e-4, 1e-7, and the 51st failure in a row gives up.
        if (!converged) {
            ++*failures;
            x = xAccepted;
            jcalc = -1;
            consecRestarts = 0;
            if (stepsSameH >= 1) {
                h = consecEasy > 3 ? h / 2.0 : h / 10.0;
                consecFailures = 0;
            } else {
                if (++consecFailures > 50) break;
                if (consecFailures == 5 && !S.CAUTIOUSBIS) S.CAUTIOUSBIS = 1;
                if (goes == 1 && h > 1.0) {
                    h = 1.0;
                    consecFailures = 0;
                } else {
                    h = consecFailures == 1 ? h / 10.0 : h / 1000.0;
                }
            }
            stepsSinceRestart = divergeCount = consecEasy = stepsSameH = 0;
            for (int i = 0; i < n; ++i) {
                unknown(i, y, yprime) = phi[i];
                wt[i] = rtol[i] * fabs(phi[i]) + atol[i];
            }
            continue;
        }

        // Output at goes 1, 101, 201, and so on.
        if (callOutput && (goes - 1) % 100 == 0) {
            if (!stabilizing) {
                int out = 1;
                system->resOutput(system, t, y, delta, &out);
            }
            PerfAnalyzer_SaveStateCount(system);
        }
        ++bdfSteps[0];
        ++stepsSinceRestart;
        ++stepsSameH;
        consecFailures = 0;
        flag = 2;
        // A locked evaluation at the new point; a switch report leads to the restart below.
        evalfunc(system, t, y, yprime, delta, &flag);

        if (vkr_stab::noSwitch(flag)) {
            consecRestarts = 0;
            for (int i = 0; i < n; ++i) phi[i] = unknown(i, y, yprime);
            // In the first nine goes a non-cautious search reassigns the modes from a free
            // evaluation at the accepted point.
            if (!S.CAUTIOUSBIS && goes < 10) {
                flag = 0;
                system->residual(system, t, y, yprime, delta, &flag);
                implicitStates = ComputeMode(system, matrix, n, nexp, t, y, yprime, delta,
                                             S.ytest.p, S.MODE.p, S.factor.p, implicitFlags, &h,
                                             &jcalc);
            }
            if (goes > 1 && x > kNoPseudoTime) {
                solved = true;
                break;
            }
            const double norm = ddanrm(neq, phi, wt);
            // With lastNorm 0 at the start, the first accepted step always counts as diverging;
            // ten in a row rebuild the matrix, 200 end the search unsolved.
            if (norm >= 1.01 * lastNorm) {
                ++divergeCount;
                if (divergeCount == 10) jcalc = -1;
                if (divergeCount >= 200) break;
            } else {
                divergeCount = 0;
            }
            xAccepted = x;
            lastNorm = norm;

            const int quarter = S.MAXIT / 4;
            const int half = S.MAXIT / 2;
            // With MAXIT 20, quarter is 5 and half 10. Every step that is not grown and has m at
            // most half raises consecEasy, easy or not; the matrix is renewed after growth only
            // while h < 1e10.
            const bool easy = m <= quarter || m <= 4;
            if ((easy && consecEasy > 10) || stepsSameH > 25) {
                h *= 10.0;
                divergeCount = consecEasy = stepsSameH = 0;
                if (h < 1e10) jcalc = -1;
            } else if (m > half) {
                jcalc = -1;
                consecEasy = 0;
            } else {
                ++consecEasy;
            }
            continue;
        }

        // A switch between the last accepted point and this one.
        ++*restarts;
        // A restart on the first step after the previous one counts as consecutive; from the
        // second such restart the states are forced at the free evaluation.
        consecRestarts = stepsSinceRestart == 1 ? consecRestarts + 1 : 0;
        stepsSinceRestart = 0;
        // Bisects between phi and the new iterate; afterwards the modes, weights and reference
        // point are rebuilt at the located point.
        LocateDiscontinuity(system, n, t, y, yprime, phi, delta, &flag);
        x = xAccepted;
        jcalc = -1;
        stepsSameH = divergeCount = consecEasy = 0;
        for (int i = 0; i < nexp; ++i) yprime[i] = 0.0;
        for (int i = 0; i < n; ++i) S.FIXED[i] = 1;
        const bool force = consecRestarts > 1;
        if (force) EnableForce(system);
        flag = 0;
        system->residual(system, t, y, yprime, delta, &flag);
        if (force) DisableForce(system);
        explicitDerivativesFromResidual(nexp, yprime, delta);
        referenceAndWeights(n, y, yprime, rtol, atol);
        implicitStates = ComputeMode(system, matrix, n, nexp, t, y, yprime, delta, S.ytest.p,
                                     S.MODE.p, S.factor.p, implicitFlags, &h, &jcalc);
    }

    if (!solved || interrupted) {
        if (!interrupted) {
            vkrfprintf(stderr, "No good solution obtained for stabilizing/consistent");
            vkrfprintf(stderr, " starting values run.\n");
        }
        *result = 1;
    } else {
        *result = 0;
        // May turn result 0 into 2.
        reportExtremeValues(n, y, result);
        if (!stabilizing && S.first_call && implicitStates) {
            // Example: span 100 gives h0 0.1 and hmin 1e-8; only implicit states in mode 1 or 2
            // take ddaini's derivatives, and only when it reports start 1.
            double h0 = 0.001 * *span;
            double hmin = 1e-10 * *span;
            int start = 0;
            int nonNegative = 0;
            int ntemp = 0;
            ddaini(system, matrix, tArg, y, yprime, S.ytest.p, S.yptest.p, neq, &h0, wt, &start,
                   delta, rwork, iwork, &hmin, urounds, &nonNegative, &ntemp, rtol, atol);
            if (start == 1)
                for (int i = nexp; i < n; ++i)
                    if (S.MODE[i] == 1 || S.MODE[i] == 2) yprime[i] = S.yptest[i];
        }
    }
    // Later calls without firstCall == 1 then take the consistency check path instead of zeroing
    // y'.
    S.first_call = 0;
    FinishMyaini(system, t, y, yprime, delta);
    return *result;
}

}  // extern "C"
