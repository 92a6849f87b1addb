// Services of the DAE step routines after an accepted step: component
// samples and listed linear analyses at their times inside the step, the
// statistics of the limiting unknown, the end-of-step restart count and the
// location of a discontinuity reported at the end of a step.
#include "integrators/vkr_daestep.h"

#include <cmath>

#include "integrators/vkr_stabilize.h"
#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_system.h"

namespace {

// Accepted steps since the last switch the end-of-step check reported, and
// switches in a row found at the second step after the previous one.
int stepsSinceStart = 0;
int consecRestarts = 0;

// Late-discontinuity warnings, for the life of the process.
int lateWarnings = 0;

void interpolate(const vkr_dae::History &h, double t, double *y, double *yp)
{
    double x = h.x;
    int n = h.n;
    int kold = h.kold;
    ddatrp(&x, &t, y, yp, &n, &kold, h.phi, h.psi);
}

// Evaluation at t in mode flag by the step routine's residual.
int evaluateAt(VKRSystem *system, const vkr_dae::History &h, double t, double *y, double *yp,
               double *delta, int flag)
{
    if (h.eval)
        h.eval(system, h.n, t, y, yp, delta, &flag);
    else
        vkr_dae::evaluate(system, t, y, yp, delta, &flag);
    return flag;
}

// Locked evaluation at t: the flag it comes back with.
int lockedAt(VKRSystem *system, const vkr_dae::History &h, double t, double *y, double *yp,
             double *delta)
{
    SetTimeAtThisStep(t);
    return evaluateAt(system, h, t, y, yp, delta, 2);
}

int lockedAt(VKRSystem *system, double t, double *y, double *yp, double *delta)
{
    const vkr_dae::History none{0, 0, nullptr, nullptr, t, t};
    return lockedAt(system, none, t, y, yp, delta);
}

// Automatic analyses at the sampling times before tend. False when a due
// time lies beyond the study's final time.
bool serveAutomaticSamples(VKRSystem *system, const vkr_dae::History &h, double tend,
                           double *y, double *yp)
{
    if (!vkr_dae::alaActive() || !ALA_IsSamplingLinearization(tend)) return true;
    for (double ta = ALA_GetNextLATime(); ta < tend; ta = ALA_GetNextLATime()) {
        if (ta > ALA_GetFinalTime()) return false;
        interpolate(h, ta, y, yp);
        ALA_TriggerALinearAnalysis(1, system, h.n, ta, y, yp);
        ALA_SetNextLATime();
    }
    return true;
}

}  // namespace

namespace vkr_dae {

void evaluate(VKRSystem *system, double t, double *y, double *yp, double *delta, int *flag)
{
    evalfunc(system, t, y, yp, delta, flag);
}

bool alaActive() { return ALA_IsActive() != 0; }

bool listedAnalysesRemain() { return ThereIsLA() != 0; }

bool endOfStepCheckDue() { return ++stepsSinceStart >= 2; }

void switchReported(VKRSystem *system)
{
    if (stepsSinceStart == 2) {
        ++consecRestarts;
        if (consecRestarts == 2) EnableForce(system);
        if (consecRestarts == 20) {
            vkrfprintf(stderr, "\n\nThere have been %d consecutive restarts.\n", consecRestarts);
            PrintMessages(1);
            VkrExit(1);
        }
    } else {
        DisableForce(system);
        consecRestarts = 0;
    }
    stepsSinceStart = 0;
}

void resetRestartCount()
{
    stepsSinceStart = 0;
    consecRestarts = 0;
}

void locate(VKRSystem *system, const History &h, int flag, Location &loc)
{
    if (isMinDisHan(system)) {
        interpolate(h, h.xold, loc.y, loc.yp);
        SetTimeAtThisStep(h.xold);
        evaluateAt(system, h, h.xold, loc.y, loc.yp, loc.delta, 0);
    }

    double lo = h.x;
    double hi = h.x;
    bool bisect = false;
    for (bool resolved = false; !resolved;) {
        resolved = true;
        if (flag == 6) {
            const double td = GetTimeDiscon();
            interpolate(h, td, loc.y, loc.yp);
            const double below = nextnum(td, -HUGE_VAL);
            const int f = lockedAt(system, h, below, loc.y, loc.yp, loc.delta);
            if (f <= 2 || f == 5 || f == 8) {
                // The event itself is the switch: restart just after it.
                lo = td;
                hi = nextnum(td, HUGE_VAL);
            } else if (f == 4) {
                // A switch due at the point below the event: the left side
                // is that point, the run goes on past the event.
                lo = below;
                hi = nextnum(td, HUGE_VAL);
            } else if (f == 3 || f == 6) {
                lo = h.xold;
                hi = h.x;
                bisect = true;
            } else {
                flag = f;
                resolved = false;
            }
        } else if (flag == 3) {
            lo = h.xold;
            hi = h.x;
            bisect = true;
        } else {
            lo = hi = h.x;
        }
    }

    while (bisect) {
        const double mid = lo + (hi - lo) / 1.99999;
        if (mid <= lo || mid >= hi) break;
        interpolate(h, mid, loc.y, loc.yp);
        if (lockedAt(system, h, mid, loc.y, loc.yp, loc.delta) == 2) {
            lo = mid;
            CorrectMessageCount();
        } else {
            hi = mid;
        }
    }

    interpolate(h, lo, loc.yleft, loc.ypleft);
    loc.tleft = lo;
    if (is_sample_in_step(h.xold, lo))
        DTakeSample(system, h.x, lo, h.n, h.kold, loc.ywork, loc.ypwork, loc.delta, h.phi, h.psi,
                    loc.tout);
    if (listedAnalysesRemain())
        LACheckLoop(system, lo, loc.ywork, loc.ypwork, h.n, h.kold, h.phi, h.psi, h.x);
    if (h.automatic) serveAutomaticSamples(system, h, lo, loc.ywork, loc.ypwork);

    interpolate(h, hi, loc.y, loc.yp);
    loc.hi = hi;
    if (h.automatic && alaActive()) ALA_ClearJob_After_Time(hi);
}

int finishStep(VKRSystem *system, const History &h, int *flag, Location &loc)
{
    if (endOfStepCheckDue()) {
        SetTimeAtThisStep(h.x);
        *flag = evaluateAt(system, h, h.x, loc.y, loc.yp, loc.delta, 2);
        if (*flag == 3 || *flag == 4) switchReported(system);
    }
    if (!needsRestart(*flag)) {
        serveStepEnd(system, h, loc.ywork, loc.ypwork, loc.delta, loc.tout);
        return 1;
    }
    locate(system, h, *flag, loc);
    return 4;
}

int serveStepEnd(VKRSystem *system, const History &h, double *ywork, double *ypwork,
                 double *delta, double *tout)
{
    if (is_sample_in_step(h.xold, h.x))
        DTakeSample(system, h.x, h.x, h.n, h.kold, ywork, ypwork, delta, h.phi, h.psi, tout);
    if (listedAnalysesRemain())
        LACheckLoop(system, h.x, ywork, ypwork, h.n, h.kold, h.phi, h.psi, h.x);
    if (!h.automatic) return 1;
    return serveAutomaticSamples(system, h, h.x, ywork, ypwork) ? 1 : 0;
}

}  // namespace vkr_dae

extern "C" {

void DTakeSample(VKRSystem *system, double x, double tend, int n, int kold, double *y,
                 double *yp, double *delta, double *phi, double *psi, double *tout)
{
    const vkr_dae::History h{n, kold, phi, psi, x, x};
    double ts;
    do {
        set_is_sample_time();
        ts = get_sample_time();

        const double tinc = gettinc_();
        while (*tout < 0.999999999999 * ts) {
            interpolate(h, *tout, y, yp);
            int flag = 1;
            system->resOutput(system, *tout, y, yp, &flag);
            *tout += tinc;
        }
        if (vkr_dae::listedAnalysesRemain()) LACheckLoop(system, ts, y, yp, n, kold, phi, psi, x);
        serveAutomaticSamples(system, h, ts, y, yp);

        interpolate(h, ts, y, yp);
        SetTimeAtThisStep(ts);
        int flag = 1;
        vkr_dae::evaluate(system, ts, y, yp, delta, &flag);
        clear_is_sample_time();

        interpolate(h, tend, y, yp);
        const int check = lockedAt(system, tend, y, yp, delta);
        // A time event at the very end is no late switch; nor is the smooth
        // end of the interval.
        if (check != 2 && check != 8 && !(check == 6 && GetTimeDiscon() == tend)) {
            if (lateWarnings++ == 0) {
                vkrfprintf(stderr, "Be careful!\n");
                vkrfprintf(stderr, "A discontinuity has been registered too late.\n");
                vkrfprintf(stderr, "No discontinuities were registered in the step\n");
                vkrfprintf(stderr, "but one was registered after a sample was taken\n");
                vkrfprintf(stderr, "at time %g\n", ts);
                vkrfprintf(stderr, "This message will only be printed once.\n");
            }
        }
    } while (is_sample_in_step(ts, tend));
}

void LACheckLoop(VKRSystem *system, double tend, double *y, double *yp, int n, int kold,
                 double *phi, double *psi, double x)
{
    const vkr_dae::History h{n, kold, phi, psi, x, x};
    for (double tla = CheckForLATime(tend); !(tend < tla); tla = CheckForLATime(tend)) {
        interpolate(h, tla, y, yp);
        DDoLinearAnalysis(system, n, tla, y, yp);
        if (vkr_dae::alaActive()) ALA_TriggerALinearAnalysis(1, system, n, tla, y, yp);
    }
}

void findbiggest(int n, double *v, double *rw, int *index)
{
    int best = 0;
    double biggest = 0.0;
    for (int i = 0; i < n; ++i) {
        const double p = std::fabs(v[i] * rw[i]);
        if (p > biggest) {
            biggest = p;
            best = i;
        }
    }
    *index = best + 1;
}

}  // extern "C"
