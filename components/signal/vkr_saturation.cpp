// Dead band, saturation (latched, smoothed or plain) and saturation between
// two limit signals.
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "expressions/vkr_limiters.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

extern "C" {

void dead0in_(int *n, double *real, int *)
{
    // checkvalue requires maximum minus minimum to be between 1e-30 and 1e30, so real[1] must lie
    // above real[0].
    checkvalue(real[1] - real[0], 1e-30, 1e30, "DEAD", *n,
               "Maximum value - Minimum value must be +ve", 1);
}

void dead0_(int *, double *output, double *input, double *real, int *is)
{
    // Copies, so the limiter cannot touch the parameters.
    double lower = real[0], upper = real[1];
    *output = dead_(input, &lower, &upper, is);
}

void sat0in_(int *n, double *real, int *ints, int *)
{
    const double minimum = real[0], maximum = real[1], halfRange = real[2];
    int level = kLevelOk;
    if (minimum >= maximum) {
        vkrfprintf(stderr,
                   "Minimum permitted value (%f) must be lower than maximum permitted value (%f).\n",
                   minimum, maximum);
        raiseLevel(level, kLevelFatal);
    }
    // The half range matters only for the smoothed mode, where handling is 1 and interpolation is
    // 1.
    if (ints[0] == 1 && ints[1] == 1 && halfRange < 1e-30) {
        vkrfprintf(stderr,
                   "Half range of interval where polynomial interpolation is used (%f) must be positive.\n",
                   halfRange);
        raiseLevel(level, kLevelFatal);
    }
    checkOption(ints[0], 1, 2, "discontinuity handling", level);
    checkOption(ints[1], 1, 2, "polynomial interpolation", level);
    initEpilogue(level, "SAT0", *n);
}

void sat0_(int *, double *output, double *input, double *real, int *ints, int *is, int *)
{
    const double minimum = real[0], maximum = real[1];
    // Handling 2 uses the latched limiter, interpolation 1 smooths the corners over real[2] either
    // side, and otherwise the input is plainly clamped: minimum 0, maximum 5 and input 7 give 5.
    if (ints[0] == 2)
        *output = dlimit_(input, &minimum, &maximum, is);
    else if (ints[1] == 1)
        *output = slimit_(input, &minimum, &maximum, &real[2]);
    else
        *output = minimum > *input ? minimum : *input > maximum ? maximum : *input;
}

// Nothing needs setting up: the latch is left to the limiter.
void sigvsat0in_(int *, int *) {}

void sigvsat0_(int *n, double *output, double *upper, double *input, double *lower, int *is,
               int *flag)
{
    const bool crossed = *lower > *upper;
    // Crossed limits end the run only in a flag-0 evaluation; other evaluations still limit and
    // report the change.
    if (*flag == 0 && crossed) {
        vkrfprintf(stderr, "\nUpper limit (%g) must be greater or equal to lower limit (%g).\n",
                   *upper, *lower);
        vkrfprintf(stderr, "\nFatal error in SIGVSAT0 instance %d.\n", *n);
        vkrfprintf(stderr, "Terminating the program.\n");
        VkrExit(1);
    }
    *output = dlimit_(input, lower, upper, is);
    // Located, so that the next free evaluation stops the run where the
    // limits cross.
    if (crossed) reportChange(true);
}

}  // extern "C"
