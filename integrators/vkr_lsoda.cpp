// LSODA's driver: checks and start-up, the initial step, the loop of single
// steps to the next output time with the statistics, samples and linear
// analyses of each step, and its failure exits; the error weights, the
// interpolation of the Nordsieck history and the model evaluation of a step.
#include "integrators/vkr_lsoda.h"

#include <algorithm>
#include <cmath>

#include "linalg/vkr_linanalysis.h"
#include "integrators/vkr_integrators.h"
#include "integrators/vkr_jaclu.h"
#include "integrators/vkr_lsodadisc.h"
#include "integrators/vkr_stoda.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_perflog.h"

namespace {

// Bound on consecutive illegal-input calls and on consecutive start calls with tout equal to t.
constexpr int kRepeatLimit = 5;

// Only prints; the caller sets istate. With withTime, what is a format that takes t.
void abortLoop(const char *what, double t, bool withTime)
{
    if (withTime)
        vkrfprintf(stderr, what, t);
    else
        vkrfprintf(stderr, "%s", what);
    vkrfprintf(stderr, "\n\nApparent infinite loop. Aborting run.\n\n");
}

// Illegal input ends the call with istate -3; five in a row are taken for
// a caller that loops on it.
void illegalInput(LsodaState &s, int *istate)
{
    *istate = -3;
    // The count is cleared by finalExit and reachedTout, so only failures in a row count: the
    // first five only set -3, the sixth also prints the loop message.
    if (s.illegalInputCount < kRepeatLimit) {
        s.illegalInputCount++;
        return;
    }
    abortLoop("\n\nRepeated occurrences of illegal input\n\n", 0.0, false);
}

// itol 1 means scalar rtol and atol, 2 an array atol, 3 an array rtol, 4 both arrays.
double relTol(const double *rtol, int itol, int i) { return itol > 2 ? rtol[i] : rtol[0]; }
double absTol(const double *atol, int itol, int i) { return itol == 2 || itol == 4 ? atol[i] : atol[0]; }

void printPanic(const LsodaState &s)
{
    PrintLastMessage(stderr);
    vkrfprintf(stderr, "at t=%g.\nThe integrator indicates that there is a ", s.tn);
    vkrfprintf(stderr, "problem with panic step reductions.\n\n");
    vkrfprintf(stderr, "With Vekora submodels, this normally means that ");
    vkrfprintf(stderr, "a value (such as a pressure or temperature) has ");
    vkrfprintf(stderr, "reached a physically impossible value.\n\n");
    vkrfprintf(stderr, "Try the Cautious option and/or a severe reduction ");
    vkrfprintf(stderr, "in the maximum step size. Currently the step size ");
    vkrfprintf(stderr, "used is %g.\n\n", s.h);
}

}  // namespace

namespace vkr {

// k = 0 asks intdy for the solution value itself; its flag is not read.
void interpolate(LsodaCall &call, double t, double *y)
{
    int k = 0;
    int iflag = 0;
    intdy(call.n, &t, &k, call.nordsieck, y, &iflag, call.state);
}

void evalfunc(VKRSystem *system, double *f, double *y, double t, int *flag, int neq,
              int minimalDiscHandling, double *scratch)
{
    (void)neq;
    // Without minimal handling, or with flag 0 or 5, the model gets the caller's y and flag
    // directly.
    if (minimalDiscHandling && *flag != 0 && *flag != 5) {
        // A free evaluation on a copy: the latches follow at once, and a
        // state the model moved stands for a discontinuity.
        std::copy(y, y + system->nUnknowns, scratch);
        ClearStatesChanged(system);
        int local = 0;
        system->eval(system, t, scratch, f, 0, &local);
        // The model gets a local flag, so the caller's flag changes only from 2 to 3, and only
        // when a state moved.
        if (AreStatesChanged(system) && *flag == 2) {
            *flag = 3;
            FlushMessage(3, "none", 0);
        }
        return;
    }
    system->eval(system, t, y, f, 0, flag);
}

}  // namespace vkr

extern "C" {

// w = atol + rtol |y| per component; early replaces either tolerance above 1e-10 by 1e-10. For
// atol 1e-6, rtol 1e-4, y = 2: early gives w = 3e-10, otherwise w = 2.01e-4 and ewt is about 4975.
void ewset(int *n, int *itol, double *rtol, double *atol, double *ycur, double *ewt, int early,
           double t)
{
    for (int i = 0; i < *n; ++i) {
        const double a = absTol(atol, *itol, i);
        const double r = relTol(rtol, *itol, i);
        const double y = std::fabs(ycur[i]);
        double w = early && a > 1e-10 ? 1e-10 : a;
        w += early && r > 1e-10 ? 1e-10 * y : r * y;
        // The negated test catches zero, negative and NaN weights, which end the program through
        // VkrExit(1).
        if (!(w > 0.0)) {
            vkrfprintf(stderr, "\n\nError detected in ewset at time %g.\n", t);
            vkrfprintf(stderr, "Illegal value of ewt(%d)=%25.14e\n\n", i, w);
            VkrExit(1);
        }
        ewt[i] = 1.0 / w;
    }
}

void intdy(int *n, double *t, int *k, double *nordsieck, double *dky, int *iflag,
           LsodaState *state)
{
    const int m = *n;
    const int q = state->order;
    const int kk = *k;
    if (kk < 0 || kk > q) {
        vkrfprintf(stderr, "\n\nIllegal value of k (%d) in function intdy\n\n", kk);
        *iflag = -1;
        return;
    }
    *iflag = 0;
    // Horner's scheme in s = (t - tn)/h over rows k..q, row j weighted by j!/(j-k)!, then divided
    // by h^k; for q = 2, k = 1 it gives (z1 + 2 s z2)/h.
    const double s = (*t - state->tn) / state->h;
    // c(j) = j! / (j - k)!
    auto c = [kk](int j) {
        double v = 1.0;
        for (int i = j - kk + 1; i <= j; ++i) v *= i;
        return v;
    };
    const double *top = nordsieck + size_t(q) * m;
    const double cq = c(q);
    for (int i = 0; i < m; ++i) dky[i] = cq * top[i];
    for (int j = q - 1; j >= kk; --j) {
        const double cj = c(j);
        const double *r = nordsieck + size_t(j) * m;
        for (int i = 0; i < m; ++i) dky[i] = cj * r[i] + s * dky[i];
    }
    if (kk == 0) return;
    const double r = std::pow(state->h, -kk);
    for (int i = 0; i < m; ++i) dky[i] *= r;
}

int lsoda(VKRSystem *system, SparseMatrix *matrix, int *n, double *y, double *t, double *tout,
          double *tcrit, double *tEnd, int *itol, double *rtol, double *atol, int *istate,
          double *nordsieck, double *derivCopy, double *correction, double *errorWeights,
          double *derivWork, uint64_t *adamsCounts, uint64_t *bdfCounts, int *stepCalls,
          double *smallestStep, double *largestStep, int *flag, double *tinc, int *discPrintout,
          double *maxStep, int *frozen, int minimalDiscHandling, int *resume, double *resumeTime,
          LsodaState *state)
{
    LsodaState &s = *state;
    vkr::LsodaCall call{system, n,        y,      t,       tout,         tcrit,
                        tEnd,   nordsieck, derivCopy, correction, tinc, istate,
                        flag,   discPrintout, resume, resumeTime, state, s.tn};
    const int m = *n;
    double *row0 = nordsieck;
    double *row1 = nordsieck + m;

    // istate 1 starts afresh, 3 restarts keeping the history with startIndicator -1, and 2
    // continues.
    if (*istate < 1 || *istate > 3) {
        vkrfprintf(stderr, "\n\nIllegal value of istate %d\n\n", *istate);
        illegalInput(s, istate);
        return 0;
    }
    // The counter is reset when a call with istate 1 or 3 passes this test, so the fifth such call
    // in a row prints the loop message and sets -3.
    if (*istate == 1 && *tout == *t) {
        // Nothing to integrate: the caller writes its output and moves on.
        if (++s.repeatedStartCount < kRepeatLimit) return 0;
        abortLoop("\n\nRepeated calls with istate=1 and t=%g\n\n", *t, true);
        *istate = -3;
        return 0;
    }

    bool firstStep = false;
    if (*istate != 2) {
        s.repeatedStartCount = 0;
        s.minimalDiscHandling = minimalDiscHandling;
        s.neq = m;
        if (m < 1) {
            vkrfprintf(stderr, "\n\nIllegal number of equations %d\n\n\n", m);
            illegalInput(s, istate);
            return 0;
        }
        if (*itol < 1 || *itol > 4) {
            vkrfprintf(stderr, "\n\nIllegal itol=%d\n\n", *itol);
            illegalInput(s, istate);
            return 0;
        }
        // hmxi stays 0, so the later cut by rh never applies; maxStep bounds the estimated first
        // step and is passed to stoda.
        s.jacobianKind = 2;
        s.initialStep = getVKRInitStep(system);
        s.hmxi = 0.0;
        s.hmin = 0.0;
        // Only a fresh start resets the method to Adams and the maximum orders; istate 3 keeps
        // them.
        if (*istate == 1) {
            s.adamsMaxOrder = LSODA_ADAMS_MAXORD;
            s.bdfMaxOrder = LSODA_BDF_MAXORD;
            s.method = LSODA_ADAMS;
        }
        for (int i = 0; i < m; ++i) {
            const double r = relTol(rtol, *itol, i);
            const double a = absTol(atol, *itol, i);
            if (r < 0.0) {
                vkrfprintf(stderr, "\n\nIllegal rtol(%d)=%g\n\n", i, r);
                illegalInput(s, istate);
                return 0;
            }
            if (a < 0.0) {
                vkrfprintf(stderr, "\n\nIllegal atol(%d)=%g\n\n", i, a);
                illegalInput(s, istate);
                return 0;
            }
        }
        if (*istate == 3) {
            s.startIndicator = -1;
        } else {
            s.roundOff = d1mach();
            s.tn = *t;
            s.switchTime = *t;
            s.maxOrder = LSODA_ADAMS_MAXORD;
            s.startIndicator = 0;
            s.lastStepSize = 0.0;
            s.lastOrder = 1;
            s.lastMethod = 0;
            s.iterationKind = 0;
            s.ccmax = 0.3;
            s.stepsBetweenJacobians = 20;
            s.convergenceFailureLimit = 20;
            s.stepsSinceRestart = 0;
            // Row 1 holds f(t, y) until it is scaled by the first step below; row 0 holds the
            // start values.
            system->eval(system, *t, y, row1, 0, flag);
            std::copy(y, y + m, row0);
            s.order = 1;
            s.h = 1.0;
            // Weights with both tolerances capped at 1e-10, for the step estimate.
            ewset(n, itol, rtol, atol, row0, errorWeights, 1, *t);

            double h0 = s.initialStep;
            // A zero initial step from the options means the step is estimated here.
            if (h0 == 0.0) {
                // An output time the start has reached is written with the
                // start values.
                while (std::fabs(*tout - *t) <
                       2.0 * s.roundOff * std::max(std::fabs(*t), std::fabs(*tout))) {
                    int local = 1;
                    system->resOutput(system, *tout, y, correction, &local);
                    *tout += *tinc;
                }
                // tol is the largest rtol, or, when that is 0, the largest atol/|y| over nonzero
                // y, clamped to [100 round-off, 0.001].
                double tol = rtol[0];
                if (*itol > 2)
                    for (int i = 1; i < m; ++i) tol = std::max(tol, rtol[i]);
                if (tol <= 0.0)
                    for (int i = 0; i < m; ++i)
                        if (y[i] != 0.0) tol = std::max(tol, absTol(atol, *itol, i) / std::fabs(y[i]));
                tol = std::max(tol, 100.0 * s.roundOff);
                tol = std::min(tol, 0.001);
                const double w0 = std::max(std::fabs(*t), std::fabs(*tout));
                double sum = std::min(vmnorm(n, row1, errorWeights), 1e18);
                // h0 = 1/sqrt(1/(tol w0^2) + tol |f|^2): for tol = 1e-3, w0 = 1 and a weighted
                // derivative norm of 1000 it is 1/sqrt(2000), about 0.022, then bounded by the
                // interval and maxStep and given the interval's sign.
                sum = 1.0 / (tol * w0 * w0) + tol * sum * sum;
                h0 = 1.0 / std::sqrt(sum);
                h0 = std::min({h0, std::fabs(*tout - *t), *maxStep});
                h0 = std::copysign(h0, *tout - *t);
            }
            const double rh = std::fabs(h0) * s.hmxi;
            if (rh > 1.0) h0 /= rh;
            s.h = h0;
            // Row 1 becomes h0 f, the Nordsieck scaling for a step of h0.
            for (int i = 0; i < m; ++i) row1[i] *= h0;
            firstStep = true;
        }
    }

    // Returns y at tn, the end of the last step, without interpolation.
    auto finalExit = [&]() {
        std::copy(row0, row0 + m, y);
        *t = s.tn;
        s.illegalInputCount = 0;
        return 0;
    };
    // Interpolated at tout from the history; tn may lie beyond it.
    auto reachedTout = [&]() {
        vkr::interpolate(call, *tout, y);
        *t = *tout;
        *istate = 2;
        s.illegalInputCount = 0;
        return 0;
    };

    // The limit counts from the progress mark, which the caller sets (the
    // step-wise driver once per communication interval) and every advance
    // of more than minProgress moves on.
    if (!firstStep && (s.tn - *tout) * s.h >= 0.0) return reachedTout();
    // (tn - tout) h < 0 means tn still lies before tout in the direction of integration, for
    // either sign of h.
    while ((s.tn - *tout) * s.h < 0.0) {
        if (!firstStep) {
            if (std::fabs(s.tn - s.progressTime) > s.minProgress) {
                s.progressTime = s.tn;
                s.progressSteps = *stepCalls;
            }
            // With the mark at 500 calls, a call count of 1000500 ends the run with -1 unless tn
            // has moved more than minProgress since.
            if (*stepCalls - s.progressSteps >= LSODA_STEPS_WITHOUT_PROGRESS) {
                vkrfprintf(stderr, "At t=%g, %d steps taken before reaching tout\n\n", s.tn,
                           LSODA_STEPS_WITHOUT_PROGRESS);
                *istate = -1;
                return finalExit();
            }
            // Capped weights hold while stepsSinceRestart is below 6.
            ewset(n, itol, rtol, atol, row0, errorWeights, s.stepsSinceRestart < 6, s.tn);
        }
        firstStep = false;
        // tolsf above 0.01 means the tolerances are near round-off for the size of y: illegal
        // input before any step, istate -2 after.
        const double tolsf = s.roundOff * vmnorm(n, row0, errorWeights);
        if (tolsf > 0.01) {
            if (s.stepsSinceRestart == 0) {
                vkrfprintf(stderr, "\n\nAt start of problem too much accuracy is requested.\n\n");
                illegalInput(s, istate);
                return 0;
            }
            vkrfprintf(stderr, "\n\nAt t=%g, too much accuracy has been requested\n\n", s.tn);
            *istate = -2;
            return finalExit();
        }

        // Start time of the step, read back for the sample check after it.
        SetTimeAtLastStep(s.tn);
        int methodRequest = 0;
        stoda(system, matrix, n, y, nordsieck, errorWeights, derivWork, correction, derivCopy,
              &call.told, maxStep, &methodRequest, frozen, flag, stepCalls, state);
        SyncVarStepSolverWithWallClock(s.tn);

        // A failed step is no step: its statistics stay as they were.
        if (s.stepResult == 0 && !s.panicFlag) {
            *largestStep = std::max(*largestStep, s.lastStepSize);
            *smallestStep = std::min(*smallestStep, s.lastStepSize);
            // Counts are indexed by order - 1: 12 Adams entries and 5 BDF entries.
            if (s.lastMethod == LSODA_ADAMS)
                adamsCounts[s.lastOrder - 1]++;
            else
                bdfCounts[s.lastOrder - 1]++;
        }
        // The call count grows for failed steps too, and the progress limit counts them.
        ++*stepCalls;
        // Restarts stop counting as consecutive once stepsSinceRestart passes 1.
        if (++s.stepsSinceRestart > 1) s.consecutiveRestarts = 0;
        // State counts are saved at call counts 1, 1001, 2001 and so on, discontinuities at 1000,
        // 2000 and so on.
        if ((*stepCalls - 1) % 1000 == 0) PerfAnalyzer_SaveStateCount(system);
        if (*stepCalls % 1000 == 0) PerfAnalyzer_SaveDiscontinuities(system);

        if (s.panicFlag) {
            printPanic(s);
            *istate = -8;
            return finalExit();
        }
        // An interrupt request leaves with y at tn and istate unchanged.
        if (system->interruptRequest) return finalExit();
        // A flag above 2 reports a discontinuity; it is left to locateDiscontinuity, and the call
        // returns without finalExit.
        if (*flag > 2) {
            vkr::locateDiscontinuity(call);
            return 0;
        }
        if (s.stepResult == -1) {
            vkrfprintf(stderr,
                       "At t=%g and step size %g, the error test has failed repeatedly or with "
                       "h=hmin\n\n",
                       s.tn, s.h);
            *istate = -4;
            return finalExit();
        }
        if (s.stepResult == -2) {
            vkrfprintf(stderr,
                       "At t=%g and step size %g, the corrector repeatedly failed to converge or "
                       "with h=hmin\n\n",
                       s.tn, s.h);
            *istate = -5;
            return finalExit();
        }
        // -4, an interrupted step, leaves without a message.
        if (s.stepResult == -4) return finalExit();

        // Samples falling within the step are written from the history, then requested and sampled
        // linear analyses run at tn.
        if (is_sample_in_step(GetTimeAtLastStep(), s.tn))
            TakeSample(system, n, nordsieck, derivCopy, s.tn, correction, tout, *tinc, *tcrit,
                       state);
        if (ThereIsLA()) vkr::runRequestedAnalyses(call, s.tn, true);
        vkr::runSampledAnalyses(call, s.tn);
        // After a method switch, the next stoda call starts with startIndicator -1 at the new
        // maximum order.
        if (s.method != s.lastMethod) {
            s.switchTime = s.tn;
            s.maxOrder = s.method == LSODA_ADAMS ? LSODA_ADAMS_MAXORD : LSODA_BDF_MAXORD;
            s.startIndicator = -1;
        }
    }
    return reachedTout();
}

}  // extern "C"
