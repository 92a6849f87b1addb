// Integrator that holds its output between limits, and first-order lag.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"

using namespace vkrcomp;

extern "C" {

void int0in_(int *n, double *real, int *ints, int *, double *output)
{
    // real holds gain, maximum and minimum in that order; the limits are checked only when ints[0]
    // is 2.
    const double maximum = real[1], minimum = real[2];
    int level = kLevelOk;
    if (ints[0] == 2) {
        if (maximum <= minimum) {
            vkrfprintf(stderr,
                       "\nThe minimum permitted output value %f must be less than the maximum permitted output value %f\n",
                       minimum, maximum);
            raiseLevel(level, kLevelFatal);
        } else if (*output > maximum) {
            vkrfprintf(stderr, "\nThe initial value (%f) is greater than the upper limit (%f).",
                       *output, maximum);
            vkrfprintf(stderr, "\nReset initial value to %f.", maximum);
            *output = maximum;
            raiseLevel(level, kLevelWarning);
        } else if (*output < minimum) {
            vkrfprintf(stderr, "\nThe initial value (%f) is lower than the lower limit (%f).",
                       *output, minimum);
            vkrfprintf(stderr, "\nReset initial value to %f.", minimum);
            *output = minimum;
            raiseLevel(level, kLevelWarning);
        }
    }
    checkOption(ints[0], 1, 2, "limit output", level);
    initEpilogue(level, "INT0", *n);
}

void int0_(int *, double *output, double *derivative, double *input, double *real, int *ints,
           int *is, int *flag)
{
    const double gain = real[0], maximum = real[1], minimum = real[2];
    const double g = *input * gain;
    if (ints[0] != 2) {
        *derivative = g;
        return;
    }
    // A limit holds only while the input drives outward. At output 10 = maximum, g = -1 is not
    // atUpper, so the integrator leaves the limit.
    const bool atUpper = *output >= maximum && g > 0.0;
    const bool atLower = minimum >= *output && g < 0.0;
    // Only when *flag is 0 is the output pulled back and the latch in is[0] re-decided. Other
    // evaluations keep the latch and only report when it no longer fits.
    if (*flag == 0) {
        // An overshoot during the step is pulled back onto the limit.
        if (*output > maximum)
            *output = maximum;
        else if (*output < minimum)
            *output = minimum;
        is[0] = atUpper ? 1 : atLower ? -1 : 0;
    }
    bool change;
    // While latched, the derivative is zero, and a change is reported once the latching condition
    // fails. A free integrator reports as soon as it reaches a limit pushing outward.
    if (is[0] == 1) {
        *derivative = 0.0;
        change = !atUpper;
    } else if (is[0] == -1) {
        *derivative = 0.0;
        change = !atLower;
    } else {
        *derivative = g;
        change = atUpper || atLower;
    }
    if (change) reportChange(true);
}

void lag1in_(int *n, double *real, int *ints, double *)
{
    int level = kLevelOk;
    if (real[0] <= 0.0) {
        vkrfprintf(stderr, "Time constant must be strictly positive.\n");
        raiseLevel(level, kLevelFatal);
    }
    checkOption(ints[0], 1, 2, "initial value", level);
    initEpilogue(level, "LAG1", *n);
}

void lag1_(int *, double *output, double *derivative, double *input, double *real, int *ints)
{
    const double timeConstant = real[0], gain = real[1];
    // With option 2 the state is set to the input when firstc_() and initnec_() both hold. Gain 2,
    // input 1, output 0 and time constant 0.5 give a derivative of 4.
    if (ints[0] == 2 && firstc_() && initnec_()) *output = *input;
    *derivative = (gain * *input - *output) / timeConstant;
}

}  // extern "C"
