// LSODA's handling of a discontinuity reported at the end of a step: the
// event located by its time or by bisection on the step's interpolant, what
// is due before it (samples, outputs, analyses), the resumption after the
// smooth event that ends a communication interval, the consecutive-restart
// guard; and the samples that fall inside a step.
#include "integrators/vkr_lsodadisc.h"

#include <algorithm>
#include <cmath>

#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"

namespace {

constexpr int kForceAbove = 5;
constexpr int kRestartLimit = 20;

double below(double t) { return nextnum(t, -HUGE_VAL); }
double above(double t) { return nextnum(t, HUGE_VAL); }

void lateDiscontinuityWarning(LsodaState &s, double ts)
{
    if (s.lateDiscontinuityWarnings++ > 0) return;
    vkrfprintf(stderr, "Be careful!\n");
    vkrfprintf(stderr, "A discontinuity has been registered too late.\n");
    vkrfprintf(stderr, "No discontinuities were registered in the step\n");
    vkrfprintf(stderr, "but one was registered after a sample was taken\n");
    vkrfprintf(stderr, "at time %g\n", ts);
    vkrfprintf(stderr, "This message will only be printed once.\n");
}

// A state event on the first step after the previous restart counts as a
// consecutive restart: more than five force the states to be refreshed,
// twenty stop the run.
void countRestart(VKRSystem *system, LsodaState &s)
{
    if (s.stepsSinceRestart != 1) {
        DisableForce(system);
        s.consecutiveRestarts = 0;
        return;
    }
    if (++s.consecutiveRestarts > kForceAbove) EnableForce(system);
    if (s.consecutiveRestarts == kRestartLimit) {
        vkrfprintf(stderr, "\n\nThere have been %d consecutive restarts.\n", s.consecutiveRestarts);
        PrintMessages(1);
        VkrExit(1);
    }
}

}  // namespace

namespace vkr {

void runRequestedAnalyses(LsodaCall &c, double t, bool alsoAutomatic)
{
    const int n = *c.n;
    for (double tla = CheckForLATime(t); tla <= t; tla = CheckForLATime(t)) {
        interpolate(c, tla, c.derivCopy);
        LDoLinearAnalysis(c.system, n, tla, c.derivCopy);
        if (alsoAutomatic && ALA_IsActive())
            ALA_TriggerALinearAnalysis(2, c.system, n, tla, c.derivCopy, nullptr);
    }
}

void runSampledAnalyses(LsodaCall &c, double upTo)
{
    if (!ALA_IsActive() || !ALA_IsSamplingLinearization(c.state->tn)) return;
    for (double tla = ALA_GetNextLATime(); tla < upTo && !(tla > ALA_GetFinalTime());
         tla = ALA_GetNextLATime()) {
        interpolate(c, tla, c.derivCopy);
        ALA_TriggerALinearAnalysis(2, c.system, *c.n, tla, c.derivCopy, nullptr);
        ALA_SetNextLATime();
    }
}

void locateDiscontinuity(LsodaCall &c)
{
    VKRSystem *system = c.system;
    LsodaState &s = *c.state;
    const int n = *c.n;
    const double told = c.told;
    const double tn = s.tn;
    int *flag = c.flag;
    auto locked = [&](double at) { system->eval(system, at, c.y, c.derivCopy, 0, flag); };

    *c.resume = 0;
    double te = 0.0;
    bool teKnown = false;
    bool smooth = false;
    double lo = told;
    double hi = tn;
    bool bisect = false;
    for (;;) {
        if (s.minimalDiscHandling) {
            // The latches of the start of the step again.
            interpolate(c, told, c.y);
            int local = 0;
            system->eval(system, told, c.y, c.derivCopy, 0, &local);
        }
        if (*flag == 8) {
            *c.resume = 1;
            te = GetTimeSmoothDiscon();
            teKnown = true;
            DisableSmoothFlag();
            *flag = 2;
            std::copy(c.nordsieck, c.nordsieck + n, c.y);
            locked(tn);
            if (*flag >= 3) {
                // Something else happened in the step: handle the smooth
                // event as a hard one.
                *flag = 6;
                *c.resume = 0;
                continue;
            }
            smooth = true;
        } else if (*flag == 3 || *flag == 4) {
            te = tn;
            hi = tn;
            countRestart(system, s);
            s.stepsSinceRestart = 0;
            lo = told;
            bisect = true;
            break;
        }
        if (!smooth) {
            if (!teKnown) te = GetTimeDiscon();
            *c.resume = 0;
        }
        *flag = 2;
        interpolate(c, te, c.y);
        const double tb = below(te);
        SetTimeAtThisStep(tb);
        locked(tb);
        if (*flag < 3) {
            lo = te;
            hi = above(te);
        } else {
            hi = te;
            lo = told;
            bisect = true;
        }
        break;
    }

    if (bisect) {
        bool bracketed = false;
        while (*flag != 4) {
            const double mid = lo + (hi - lo) / 1.99999;
            if (mid == lo || mid == hi) {
                *flag = 4;
                bracketed = true;
                te = hi;
                interpolate(c, hi, c.y);
                break;
            }
            *flag = 2;
            interpolate(c, mid, c.y);
            locked(mid);
            if (*flag == 2) {
                CorrectMessageCount();
                lo = mid;
            } else {
                hi = mid;
            }
        }
        // A report of 4 puts the discontinuity where it was seen: the step
        // holds up to there, and what is due before it is still written.
        if (!bracketed) lo = hi;
    }

    double t = lo;
    if (is_sample_in_step(GetTimeAtLastStep(), t))
        TakeSample(system, c.n, c.nordsieck, c.derivCopy, t, c.correction, c.tout, *c.tinc,
                   *c.tcrit, c.state);
    // Due are the output times up to round-off after t, as in the loop.
    // With records at discontinuities the left one follows at t (or at
    // tcrit): one of these within round-off after it stands at its time, so
    // that no record goes back in time.
    const double leftAt = std::min(t, *c.tcrit);
    if (lessMargin(*c.tout) <= t) {
        double last = -HUGE_VAL;
        do {
            const double at = *c.discPrintout ? std::min(*c.tout, leftAt) : *c.tout;
            interpolate(c, at, c.derivCopy);
            *flag = 1;
            if (lessMargin(*c.tout) <= *c.tcrit) {
                system->resOutput(system, at, c.derivCopy, c.correction, flag);
                last = *c.tout;
            }
            *c.tout += *c.tinc;
            // As in the driver, the last output time takes the place of a
            // later print time, once.
            if (*c.tout > *c.tcrit && last < lessMargin(*c.tcrit)) *c.tout = *c.tcrit;
        } while (!(hi <= lessMargin(*c.tout)));
    }
    if (*c.discPrintout) {
        // The left limit of the discontinuity.
        int local = 1;
        if (*c.tcrit < t) {
            interpolate(c, *c.tcrit, c.derivCopy);
            system->resOutput(system, *c.tcrit, c.derivCopy, c.correction, &local);
        } else {
            interpolate(c, t, c.y);
            system->resOutput(system, t, c.y, c.correction, &local);
        }
    }
    runRequestedAnalyses(c, t, true);

    if (*c.resume == 0) {
        t = hi;
        *c.resumeTime = t;
        interpolate(c, t, c.y);
    } else {
        // The smooth events are the ends of the communication intervals: the
        // call ends exactly there and the next one resumes from tn.
        *c.resumeTime = tn;
        interpolate(c, *c.tEnd, c.y);
        system->eval(system, *c.tEnd, c.y, c.derivCopy, 0, flag);
        t = *c.tEnd;
    }
    *c.t = t;
    *flag = 4;
    *c.istate = 2;
    runSampledAnalyses(c, t);
}

}  // namespace vkr

extern "C" {

void TakeSample(VKRSystem *system, int *n, double *nordsieck, double *scratch, double t,
                double *derivScratch, double *tout, double tinc, double tcrit,
                LsodaState *state)
{
    vkr::LsodaCall c{};
    c.system = system;
    c.n = n;
    c.nordsieck = nordsieck;
    c.derivCopy = scratch;
    c.state = state;
    double from = GetTimeAtLastStep();
    while (is_sample_in_step(from, t)) {
        set_is_sample_time();
        const double ts = get_sample_time();
        vkr::runRequestedAnalyses(c, ts, false);
        double last = -HUGE_VAL;
        while (vkr::lessMargin(ts) > *tout && vkr::lessMargin(*tout) <= tcrit) {
            vkr::interpolate(c, *tout, scratch);
            int local = 1;
            system->resOutput(system, *tout, scratch, derivScratch, &local);
            last = *tout;
            *tout += tinc;
            // The last output time takes the place of a later print time, once.
            if (*tout > tcrit && last < vkr::lessMargin(tcrit)) *tout = tcrit;
        }
        vkr::interpolate(c, ts, scratch);
        int sampling = 1;
        vkr::evalfunc(system, derivScratch, scratch, ts, &sampling, *n, state->minimalDiscHandling,
                 state->evalScratch);
        clear_is_sample_time();

        vkr::interpolate(c, t, scratch);
        int check = 2;
        vkr::evalfunc(system, derivScratch, scratch, t, &check, *n, state->minimalDiscHandling,
                 state->evalScratch);
        if (check != 2 && !(check == 6 && GetTimeDiscon() == t))
            lateDiscontinuityWarning(*state, ts);
        from = ts;
    }
}

}  // extern "C"
