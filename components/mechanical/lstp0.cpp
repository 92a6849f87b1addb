// LSTP0: elastic contact between two ports across a gap that closes with
// their velocities; a negative gap is a penetration.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

extern "C" {

// Checks the stiffness, damping and ramp, and warns when the start is already in penetration. Only
// the ramp is converted from mm to m; the stiffness and damping are used as given.
void lstp0in_(int *n, double *real, int *, double *gap)
{
    const double k = real[0], c = real[1], x0 = real[2];
    int level = kLevelOk;
    if (*gap < 0.0) {
        vkrfprintf(stderr, "\nInitial value of gap is negative this may give rise to a very large "
                           "contact force.");
        raiseLevel(level, kLevelWarning);
    }
    if (!(k > 0.0)) {
        vkrfprintf(stderr, "\nEndstop stiffness must be > 0");
        raiseLevel(level, kLevelFatal);
    }
    if (!(c >= 0.0)) {
        vkrfprintf(stderr, "\nEndstop contact damping must be >= 0");
        raiseLevel(level, kLevelFatal);
    }
    if (!(x0 > 0.0)) {
        vkrfprintf(stderr, "\nValue of lower limit contact damping \n(see documentation) must be > 0");
        raiseLevel(level, kLevelFatal);
    }
    initEpilogue(level, "LSTP0", *n);
    real[2] *= kMm;
}

// The gap shrinks as v1 + v2 grows.
void lstp0_(int *, double *f1, double *v1, double *v2, double *gap, double *gapdot, double *real,
            int *is, int *)
{
    *gapdot = -(*v1 + *v2);
    // endst1b_ counts penetration as positive. For example, gap = -0.001 gives pen = 0.001 and
    // rate = v1 + v2.
    double pen = -*gap, rate = -*gapdot;
    // The contact force goes to port 1, and is[0] latches the contact.
    endst1b_(&pen, &rate, &real[0], &real[1], &real[2], f1, &is[0]);
}

}  // extern "C"
