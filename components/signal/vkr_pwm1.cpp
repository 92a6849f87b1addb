// Pulse-width modulation source: the high time of each period is decided
// from the duty cycle at the period start, and every edge is a hard time
// event.
#include <cmath>
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "expressions/vkr_limiters.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"

using namespace vkrcomp;

extern "C" {

void pwm1in_(int *n, double *real, int *, double *, double *, double *, double *)
{
    // real holds frequency, minimum, maximum and delay; a delay equal to one period is still
    // accepted.
    const double frequency = real[0], minimum = real[1], maximum = real[2], delay = real[3];
    int level = kLevelOk;
    if (frequency <= 0.0) {
        vkrfprintf(stderr, "\nfrequency must be > 0");
        raiseLevel(level, kLevelFatal);
    }
    if (delay < 0.0) {
        vkrfprintf(stderr, "\ntime delay must be >= 0");
        raiseLevel(level, kLevelFatal);
    }
    if (delay > 1.0 / frequency) {
        vkrfprintf(stderr, "\ntime delay cannot be greater than the period");
        raiseLevel(level, kLevelFatal);
    }
    if (minimum >= maximum) {
        vkrfprintf(stderr, "\nminimum output should be lower than maximum output");
        raiseLevel(level, kLevelFatal);
    }
    initEpilogue(level, "PWM1", *n);
}

void pwm1_(int *, double *out, double *dutyInput, double *ton, double *toff, double *tnext,
           double *copy, double *real, int *is, int *flag, double *time)
{
    const double period = 1.0 / real[0], minimum = real[1], maximum = real[2], delay = real[3];
    const double t = *time;
    static const double zero = 0.0, one = 1.0;
    // The duty is clamped to 0..1, with the limiter's latch kept in is.
    const double duty = dlimit_(dutyInput, &zero, &one, is);
    // On the first call of a run that is not a continuation, the first period starts after the
    // delay, and the output stays low until then.
    if (firstc_() && !isconrun_()) {
        *ton = t + delay;
        *tnext = *ton;
        *copy = minimum;
    }
    // The states advance only in flag-0 evaluations that have reached the pending edge.
    if (*flag == 0 && t >= *tnext) {
        // A tolerance relative to the edge time decides whether the edge reached is a period
        // start. At tnext = 1 the tolerance is about 1e-8.
        const double tolerance = 1e-8 * std::fabs(*tnext) + 1e-12;
        if (std::fabs(*tnext - *ton) <= tolerance) {
            // A period starts: its high time follows the duty of this moment.
            *toff = *ton + duty * period;
            *ton = *ton + period;
            *tnext = *toff;
            // A zero duty, or a high time that would not end after t, skips the high phase, so the
            // output stays low until the next period. Otherwise, period 0.01, duty 0.3 and ton 1
            // give high until 1.003, with the next start at 1.01.
            if (duty > 0.0 && *tnext > t) {
                *copy = maximum;
            } else {
                *tnext = *ton;
                *copy = minimum;
            }
        } else {
            *tnext = *ton;
            *copy = minimum;
        }
    }
    *out = *copy;
    // The next edge is registered as a time event on every call, so the solver stops exactly
    // there.
    timeEvent(*tnext);
}

}  // extern "C"
