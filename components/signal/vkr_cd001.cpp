// Continuous delay through a delay buffer, with an optional first-order lag
// of the same input kept as a separate state.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"

using namespace vkrcomp;

extern "C" {

void cd001in_(int *n, double *real, int *ints, int *is, double *)
{
    // real[1] is not checked; it goes to delinit3_ as the minimum spacing of stored samples.
    const double delayTime = real[0], timeConstant = real[2];
    int level = kLevelOk;
    if (delayTime <= 0.0) {
        vkrfprintf(stderr, "The delay time (%g) must be strictly positive.", delayTime);
        raiseLevel(level, kLevelFatal);
    }
    // The time constant is checked only when the lag is chosen (ints[1] == 2).
    if (ints[1] == 2 && timeConstant <= 0.0) {
        vkrfprintf(stderr, "The time constant (%g) must be strictly positive.", timeConstant);
        raiseLevel(level, kLevelFatal);
    }
    checkOption(ints[0], 4, 10000000, "number of data pairs stored in interpolation table", level);
    checkOption(ints[1], 1, 2, "use first order lag", level);
    initEpilogue(level, "CD001", *n);
    // The buffer handle is kept in is[0]. delinit3_ also clamps ints[0] to 4..100000000 with a
    // message.
    is[0] = delinit3_(&real[0], &ints[0], &real[1], "CD001", n);
}

void cd001_(int *, double *output, double *input, double *lag, double *lagDerivative,
            double *real, int *ints, int *is, double *time)
{
    // The lag is updated only when it is chosen and both of its pointers are given.
    if (ints[1] == 2 && lag && lagDerivative) {
        // When firstc_ and initnec_ both report true, the lag starts at the input, so its
        // derivative starts at zero.
        if (firstc_() && initnec_()) *lag = *input;
        *lagDerivative = (*input - *lag) / real[2];
    }
    *output = delay_(&is[0], time, input);
}

}  // extern "C"
