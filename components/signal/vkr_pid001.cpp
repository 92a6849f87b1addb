// PID controller with output limits and four anti-windup methods: clamping,
// conditional integration, back-calculation and clamping with hysteresis.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "expressions/vkr_limiters.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// The saturation latch before the first free evaluation has decided it.
constexpr int kUndecided = -2;

}  // namespace

extern "C" {

// Types 1 and 3 need a positive time constant. The limits are checked only when limit is 2, and
// the hysteresis only for types 1 and 2 with method 4. The function returns the raised level
// without ending anything.
int sigPIDParamChecks_(int *type, int *limit, int *method, double *minimum, double *maximum,
                       double *timeConstant, double *hysteresis)
{
    int level = kLevelOk;
    if ((*type == 1 || *type == 3) && *timeConstant <= 0.0) {
        vkrfprintf(stderr, "Time constant value (%le) must be positive.\n", *timeConstant);
        raiseLevel(level, kLevelFatal);
    }
    if (*limit != 2) return level;
    if (*minimum >= *maximum) {
        vkrfprintf(stderr,
                   "Minimum permitted output value (%le) must be lower than maximum permitted output value (%le).\n",
                   *minimum, *maximum);
        raiseLevel(level, kLevelFatal);
    }
    if ((*type == 1 || *type == 2) && *method == 4 && *hysteresis <= 0.0) {
        vkrfprintf(stderr, "Hysteresis must be strictly positive.\n");
        raiseLevel(level, kLevelFatal);
    }
    return level;
}

void sigPIDSaturate_(int *type, int *method, double *minimum, double *maximum, double *gain,
                     double *hysteresis, double *error, double *output,
                     double *integralDerivative, int *latch)
{
    // hi and lo compare the unlimited output with the limits, before this call changes *output.
    const double mn = *minimum, mx = *maximum, e = *error, v = *output;
    const bool hi = v >= mx, lo = v <= mn;
    // Latches are re-decided only in free evaluations. Otherwise the stored latch is applied, and
    // a change is reported when it no longer matches the output and error.
    const bool freeEval = isFree(nullptr);
    int &L = latch[0];
    auto stopIntegral = [&] {
        if (integralDerivative) *integralDerivative = 0.0;
    };

    // Types 3 and 4 are only clamped; their integral derivative is left as it is.
    if (*type == 3 || *type == 4) {
        *output = dlimit_(output, minimum, maximum, &L);
        return;
    }
    switch (*method) {
    // Clamping: the integral stops whenever dlimit_ holds the output at a limit.
    case 1: {
        *output = dlimit_(output, minimum, maximum, &L);
        // Undecided means nothing is held yet, as in a free state.
        if (L != 0 && L != kUndecided) stopIntegral();
        return;
    }
    case 2: {
        // Conditional integration: the latch goes high on reaching the maximum, or stays high
        // while the error is positive. For example, with maximum 10, output 9, latch 1 and error
        // 0.5, it stays high, the output is forced to 10 and the integral is frozen.
        if (freeEval) L = (hi || (L == 1 && e > 0.0)) ? 1 : (lo || (L == -1 && e < 0.0)) ? -1 : 0;
        bool change;
        if (L == 1) {
            stopIntegral();
            *output = mx;
            change = !(hi || e > 0.0);
        } else if (L == -1) {
            stopIntegral();
            *output = mn;
            change = !(lo || e < 0.0);
        } else {
            change = hi || lo;
        }
        if (change) reportChange(true);
        return;
    }
    case 3: {
        if (freeEval) L = hi ? 1 : lo ? -1 : 0;
        bool change;
        if (L == 1) {
            // Back-calculation removes gain times the overshoot from the integral derivative: gain
            // 2, output 12 and maximum 10 take away 4.
            if (integralDerivative) *integralDerivative -= *gain * (v - mx);
            *output = mx;
            change = !hi;
        } else if (L == -1) {
            if (integralDerivative) *integralDerivative -= *gain * (v - mn);
            *output = mn;
            change = !lo;
        } else {
            change = hi || lo;
        }
        if (change) reportChange(true);
        return;
    }
    default: {
        // The first decision uses no band. After that, entering the high latch needs the output at
        // or above max + h, while staying needs it only at or above max - h, and both need a
        // positive error. With maximum 10 and h 0.5, the latch engages at 10.5 and releases below
        // 9.5.
        const double h = *hysteresis;
        if (freeEval) {
            if (L == kUndecided) {
                L = (v >= mx && e > 0.0) ? 1 : (v <= mn && e < 0.0) ? -1 : 0;
            } else {
                const bool up = ((L == 1 && v >= mx - h) || (L != 1 && v >= mx + h)) && e > 0.0;
                const bool down = ((L == -1 && v <= mn + h) || (L != -1 && v <= mn - h)) && e < 0.0;
                L = up ? 1 : down ? -1 : 0;
            }
        }
        bool change = false;
        if (L == 0) {
            change = (v >= mx + h && e > 0.0) || (v <= mn - h && e < 0.0);
        } else if (L == 1) {
            stopIntegral();
            change = v < mx - h || e < 0.0;
        } else if (L == -1) {
            stopIntegral();
            change = v > mn + h || e > 0.0;
        }
        if (change) reportChange(true);
        *output = dlimit_(output, minimum, maximum, &latch[1]);
        return;
    }
    }
}

void pid001in_(int *n, double *real, int *ints, int *is, double *, double *)
{
    int level = sigPIDParamChecks_(&ints[0], &ints[1], &ints[2], &real[4], &real[5], &real[3],
                                   &real[7]);
    checkOption(ints[0], 1, 4, "controller type", level);
    checkOption(ints[1], 1, 2, "limit output", level);
    checkOption(ints[2], 1, 4, "anti windup method", level);
    initEpilogue(level, "PID001", *n);
    // The latch is set after the checks and starts undecided: method 4 then takes its first
    // decision without a band, and method 1 counts nothing as held.
    is[0] = kUndecided;
}

void pid001_(int *, double *v, double *error, double *w, double *wDerivative, double *ipart,
             double *ipartDerivative, double *ppart, double *dpart, double *real, int *ints,
             int *is, int *)
{
    // real holds kp, ki, kd, the time constant, minimum, maximum, the back-calculation gain and
    // the hysteresis, in that order.
    const double kp = real[0], ki = real[1], kd = real[2], tau = real[3];
    const double e = *error;
    double out = kp * e;
    if (ppart) *ppart = out;
    // The integral and derivative terms are added only where their states are given. The
    // proportional part is always present.
    if (ipart && ipartDerivative) {
        *ipartDerivative = ki * e;
        out += *ipart;
    }
    if (w && wDerivative) {
        *wDerivative = (e - *w) / tau;
        double d = kd * *wDerivative;
        if (dpart) *dpart = d;
        out += d;
    }
    *v = out;
    // Saturation applies only with limit option 2, and the integral derivative is passed only when
    // an integral state exists.
    if (ints[1] == 2)
        sigPIDSaturate_(&ints[0], &ints[2], &real[4], &real[5], &real[6], &real[7], error, v,
                        ipart ? ipartDerivative : nullptr, is);
}

}  // extern "C"
