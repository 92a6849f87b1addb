/*
 * Keeps each system's discontinuity record: components report state-event changes, hard and smooth
 * time events and sample requests while an evaluation runs in mode 2, and the integrators then
 * query the earliest pending event, the next sample and any step-reduction request.
 * SetTimeAtLastStep and SetTimeAtThisStep open a step and an evaluation and clear the pending
 * events, so reports only count between them. resdis merges one component's report into the
 * evaluation flag, records a message for it and resets the component's working flag for the next
 * one. Entry points without a system argument use the current global system's record.
 */
#include "runtime/vkr_discontinuity.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

DiscontinuityHandling *current()
{
    return GetGlobalSystem()->discHandling;
}

// Two representable doubles below x, so that a message time sorts before
// the event it stands for.
double twoBelow(double x)
{
    for (int i = 0; i < 2; ++i)
        x = nextnum(x, x >= 0 ? -2 * x - 1 : 2 * x - 1);
    return x;
}

// Everything else starts at zero, so nextSampleTime is 0 rather than +inf until a step sets it;
// the identity msgOrder makes ring position i start in slot i.
void reset(DiscontinuityHandling *dh)
{
    *dh = DiscontinuityHandling{};
    dh->coldStart = 1;
    dh->smoothOn = 1;
    for (int i = 0; i < VKR_DISC_MESSAGES; ++i)
        dh->msgOrder[i] = i;
    dh->firstPanic = 1;
}

// Only events inside (lastStepTime, evalTime] become pending; later ones only lower futureTime. A
// hard and a smooth event at the same time go to the hard one: smooth pending at 1.5 and hard
// reported at 1.5 or 1.2 gives hard at that time with flag 6, while a hard one at 1.7 leaves the
// smooth one.
void hardEvent(DiscontinuityHandling *dh, double t)
{
    if (dh->oldFlag != 2)
        return;
    if (t > dh->evalTime) {
        if (t < dh->futureTime)
            dh->futureTime = t;
        return;
    }
    if (t <= dh->lastStepTime)
        return;
    if (dh->smoothPending) {
        if (dh->smoothTime >= t) {
            dh->hardTime = t;
            dh->hardPending = 1;
            dh->smoothPending = 0;
            dh->newFlag = 6;
        } else {
            dh->hardPending = 0;
        }
        return;
    }
    if (dh->hardPending) {
        if (t < dh->hardTime) {
            dh->hardTime = t;
            dh->newFlag = 6;
        }
        return;
    }
    dh->hardTime = t;
    dh->hardPending = 1;
    dh->newFlag = 6;
}

// Asking for an event that is not pending ends the run with status 1, so callers must check the
// pending state first.
double pendingTime(DiscontinuityHandling *dh, bool hard)
{
    if (hard ? !dh->hardPending : !dh->smoothPending) {
        vkrfprintf(stderr, hard ? "Utility GetTimeDiscon reports the following error:\n"
                                : "Utility GetTimeSmoothDiscon reports the following error:\n");
        vkrfprintf(stderr, hard ? "Request for time of discontinuity when none has been reported.\n"
                                : "Request for time of smooth discontinuity when none has been reported.\n");
        vkrfprintf(stderr, "This error is fatal.\n");
        VkrExit(1);
    }
    return hard ? dh->hardTime : dh->smoothTime;
}

}  // namespace

extern "C" {

void InitDiscontinuityHandling(VKRSystem *system)
{
    if (system->discHandling)
        reset(system->discHandling);
    else
        system->discHandling = CreateDiscontinuityHandling(system);
}

// Returns null when allocation fails; otherwise the record is reset again by the end-of-run hook
// registered with the system.
DiscontinuityHandling *CreateDiscontinuityHandling(VKRSystem *system)
{
    auto *dh = static_cast<DiscontinuityHandling *>(std::calloc(1, sizeof(DiscontinuityHandling)));
    if (!dh)
        return nullptr;
    reset(dh);
    VkrInstallAtEndPtrEx(system, ClearDiscontinuityHandling, dh);
    return dh;
}

void ClearDiscontinuityHandling(int, void *record)
{
    if (record)
        reset(static_cast<DiscontinuityHandling *>(record));
}

void DeleteDiscontinuityHandling(DiscontinuityHandling *record)
{
    std::free(record);
}

void GetFlagAddresses(int **oldFlag, int **newFlag)
{
    DiscontinuityHandling *dh = current();
    *oldFlag = &dh->oldFlag;
    *newFlag = &dh->newFlag;
}

void disini_(int *value)
{
    DiscontinuityHandling *dh = current();
    dh->newFlag = *value;
    dh->oldFlag = *value;
}

// Without a system every evaluation is a free one: a table made before the
// run evaluates and reports nothing.
int getofg_(void)
{
    VKRSystem *sys = GetGlobalSystem();
    return sys ? sys->discHandling->oldFlag : 0;
}
int getnfg_(void) { return current()->newFlag; }
double vkrtim_(void) { return current()->evalTime; }

// A sampling evaluation keeps its sample time; any other evaluation starts with no sample
// requested.
void SetTimeAtThisStep(double t)
{
    DiscontinuityHandling *dh = current();
    dh->evalTime = t;
    dh->hardPending = 0;
    dh->smoothPending = 0;
    if (!dh->sampleFlag)
        dh->nextSampleTime = kInf;
}

// futureTime starts at the end of the communication step, so time events reported later than it
// never raise it.
void SetTimeAtLastStep(double t)
{
    VKRSystem *sys = GetGlobalSystem();
    DiscontinuityHandling *dh = sys->discHandling;
    dh->lastStepTime = t;
    dh->hardPending = 0;
    dh->smoothPending = 0;
    dh->futureTime = sys->stepEndTime;
    dh->smoothOn = 1;
}

double GetTimeAtLastStep(void) { return current()->lastStepTime; }

void SetDistimFlag(int *coldStart) { current()->coldStart = *coldStart; }
int IsRealDistim(void) { return current()->coldStart; }
void DisableSmoothFlag(void) { current()->smoothOn = 0; }

void disloc_(int *changed)
{
    DiscontinuityHandling *dh = current();
    if (dh->oldFlag != 2 || !*changed)
        return;
    if (dh->newFlag == 2 || dh->newFlag == 4)
        dh->newFlag = 3;
}

void dishan_(int *changed, int *noLocate)
{
    DiscontinuityHandling *dh = current();
    if (dh->oldFlag != 2 || !*changed)
        return;
    // A change asked not to be located sets 4 and only lifts 2; a located change sets 3 and also
    // overrides 4.
    if (dh->newFlag == 2)
        dh->newFlag = *noLocate ? 4 : 3;
    else if (dh->newFlag == 4 && !*noLocate)
        dh->newFlag = 3;
}

// Works on the caller's own flag and ignores the mode of the record.
void discon_(int *flag, int *changed, int *noLocate)
{
    if (*flag == 2 && *changed)
        *flag = *noLocate ? 4 : 3;
}

// The latch follows the value only in mode 0; in mode 2 a differing value reports a change and the
// old latch is returned.
int disimp_(int *value, int *latch)
{
    DiscontinuityHandling *dh = current();
    if (dh->oldFlag == 0)
        *latch = *value;
    else if (dh->oldFlag == 2 && *latch != *value)
        dh->newFlag = 3;
    return *latch;
}

void distim_(double *t)
{
    hardEvent(current(), *t);
}

void sdistim_(double *t)
{
    VKRSystem *sys = GetGlobalSystem();
    DiscontinuityHandling *dh = sys->discHandling;
    // Read directly: the guarded query stops a run whose flags are not yet
    // validated.
    if (dh->inputsChanged && sys->runFlags && sys->runFlags->stabilizing)
        dh->inputsChanged = 0;
    if (dh->oldFlag != 2)
        return;
    if (dh->inputsChanged) {
        double s = dh->lastStepTime;
        // Target 2|s|+0.1 always lies above s, so the event falls just after the last step and is
        // always inside the evaluation window.
        hardEvent(dh, nextnum(s, 2 * std::fabs(s) + 0.1));
        return;
    }
    if (dh->coldStart) {
        hardEvent(dh, *t);
        return;
    }
    if (!dh->smoothOn)
        return;
    double tt = *t;
    if (tt > dh->evalTime) {
        if (tt < dh->futureTime)
            dh->futureTime = tt;
        return;
    }
    if (tt <= dh->lastStepTime)
        return;
    // Mirrors hardEvent, except that a pending smooth event sets flag 8 again even when the new
    // time is not earlier.
    if (dh->hardPending) {
        if (dh->hardTime > tt) {
            dh->smoothTime = tt;
            dh->smoothPending = 1;
            dh->hardPending = 0;
            dh->newFlag = 8;
        } else {
            dh->smoothPending = 0;
        }
        return;
    }
    if (dh->smoothPending) {
        if (tt < dh->smoothTime)
            dh->smoothTime = tt;
        dh->newFlag = 8;
        return;
    }
    dh->smoothTime = tt;
    dh->smoothPending = 1;
    dh->newFlag = 8;
}

void stepdn_(void)
{
    DiscontinuityHandling *dh = current();
    dh->reductionRequest = 1;
    // Counts at most one panic per evaluation time; firstPanic lets the first one count even when
    // evalTime is not above the initial panicTime of 0.
    if (dh->firstPanic || dh->evalTime > dh->panicTime) {
        dh->panicCount++;
        dh->panicTime = dh->evalTime;
        dh->firstPanic = 0;
    }
}

// Returns 1 on the first call or in a sampling evaluation at exactly the requested time; otherwise
// it only records the earliest request in mode 2.
int vkrsample_(double *t)
{
    if (firstc_())
        return 1;
    DiscontinuityHandling *dh = current();
    if (dh->sampleFlag && *t == dh->evalTime)
        return 1;
    if (dh->oldFlag == 2 && *t < dh->nextSampleTime)
        dh->nextSampleTime = *t;
    return 0;
}

double GetTimeDiscon(void) { return pendingTime(current(), true); }
double GetTimeSmoothDiscon(void) { return pendingTime(current(), false); }

double GetFutureTimeDiscon(void) { return current()->futureTime; }

double EstimateNumberOfSteps(double t, double h)
{
    double future = current()->futureTime;
    // For example futureTime 2, t 1 and h 0.25 give 4 steps.
    return t >= future ? 0.0 : (future - t) / h;
}

int has_smooth_discon_been_declared(double a, double b)
{
    DiscontinuityHandling *dh = current();
    return dh->smoothPending && a <= dh->smoothTime && dh->smoothTime <= b;
}

int is_sample_in_step(double a, double b)
{
    DiscontinuityHandling *dh = current();
    return a <= dh->nextSampleTime && dh->nextSampleTime <= b;
}

double get_sample_time(void) { return current()->nextSampleTime; }
void set_is_sample_time(void) { current()->sampleFlag = 1; }

void clear_is_sample_time(void)
{
    DiscontinuityHandling *dh = current();
    dh->sampleFlag = 0;
    dh->nextSampleTime = kInf;
}

int is_sample_time(void) { return current()->sampleFlag; }

// Read-and-clear: a request is reported once.
int getredstep(void)
{
    DiscontinuityHandling *dh = current();
    if (!dh->reductionRequest)
        return 0;
    dh->reductionRequest = 0;
    return 1;
}

int GetPanicStepDowns(void) { return current()->panicCount; }
void SignalInputChange(void) { current()->inputsChanged = 1; }
void ResetInputSignal(void) { current()->inputsChanged = 0; }
int HasModelInputsChanged(void) { return current()->inputsChanged; }

void CheckIfColdStartNeed(double *stored, double *given, int n, int stepCount, int *coldStart)
{
    if (stepCount < 2)
        return;
    *coldStart = 0;
    for (int i = 0; i < n; ++i) {
        double s = stored[i], g = given[i];
        // In exact arithmetic s + (s - g)/5 equals g only when s equals g, so any changed input or
        // a NaN forces a cold start: s 1 and g 2 give 0.8. Fewer than two steps leave the flag as
        // it is, and n of 0 clears it.
        if (std::isnan(s) || std::isnan(g) || s + (s - g) / 5 != g)
            *coldStart = 1;
    }
}

void resdis(VKRSystem *system, int *evalFlag, int *working, int *entry,
            const char *name, int instance, int *reductionSeen)
{
    DiscontinuityHandling *dh = system->discHandling;
    // The first component to see a reduction request only records a type 1 message; the request
    // then stops every later merge until reductionSeen is cleared by the caller.
    if (dh->reductionRequest && !*reductionSeen) {
        *reductionSeen = 1;
        if (!dh->recordingOff)
            vkrFlushMessageTo(dh, 1, name, instance);
        return;
    }
    if (*reductionSeen)
        return;
    int w = *working;
    // A report below the entry value or above 8 is fatal.
    if (w < *entry || w > 8) {
        vkrfprintf(stderr, "Submodel has set discontinuity flag to incorrect value %d\n", w);
        vkrfprintf(stderr, "Old value was %d\n", *evalFlag);
        vkrfprintf(stderr, "Terminating program\n\n");
        VkrExit(1);
    }
    // Reports of 2 or less add nothing, and the working flag is not reset for them.
    if (w <= 2)
        return;
    if (!dh->recordingOff) {
        if (w == 6 || w == 8) {
            if (dh->inputsChanged)
                vkrFlushMessageTo(dh, 2, "DYNAMIC_INPUT_CHANGE", 0);
            else
                vkrFlushMessageTo(dh, 0, name, instance);
            // The message is dated just before the pending event, which must exist, so it sorts
            // ahead of the event.
            double at = pendingTime(dh, w == 6);
            dh->msgTime[dh->msgCount - 1] = twoBelow(at);
        } else {
            vkrFlushMessageTo(dh, 0, name, instance);
        }
    }
    // Priorities: 6 and 8 always win; 3 yields only to them; 5 yields to 3; 4 yields to 3, 5, 6
    // and 8. So flag 5 with report 3 gives 3, flag 3 with report 5 stays 3, and 7 changes nothing.
    // The working flag then goes back to the entry value.
    int &f = *evalFlag;
    switch (w) {
    case 3:
        if (f != 6 && f != 8)
            f = 3;
        break;
    case 4:
        if (f != 3 && f != 5 && f != 6 && f != 8)
            f = 4;
        break;
    case 5:
        if (f != 3)
            f = 5;
        break;
    case 6:
    case 8:
        f = w;
        break;
    default:
        break;
    }
    *working = *entry;
}

}  // extern "C"
