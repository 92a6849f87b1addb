// CV000: check valve with cracking pressure, linear flow characteristic and
// pressure hysteresis; open or closed is latched in IntStore[0].
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// Models a check valve with a latched open or closed state. cv000in_ validates the parameters,
// converts them to SI and marks the state undecided. cv000_ takes the excess e of the pressure
// drop over the cracking pressure and updates the latch only on free steps, using the hysteresis
// band. It passes a flow proportional to e when open and none when closed, and signals through
// reportChange when the latch should flip.
enum { kUndecided = -1, kClosed = 0, kOpen = 1 };

}  // namespace

extern "C" {

void cv000in_(int *n, double *real, int *integer, int *is, int, int)
{
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    // The negated comparison also rejects a NaN.
    if (!(real[0] >= 0)) {
        vkrfprintf(stderr, "Cracking pressure value unsuitable (value is %le), should be positive\n",
                   real[0]);
        raiseLevel(level, kLevelFatal);
    }
    if (!(real[1] > 0)) {
        vkrfprintf(stderr,
                   "Flow rate pressure gradient value unsuitable (value is %le), should be positive\n",
                   real[1]);
        raiseLevel(level, kLevelFatal);
    }
    if (!(real[2] >= 0)) {
        vkrfprintf(stderr, "Pressure hysteresis unsuitable (value is %le)\n", real[2]);
        raiseLevel(level, kLevelFatal);
    }
    checkOption(integer[0], 0, 100, "index of hydraulic fluid", level);
    initEpilogue(level, "CV000", *n);

    real[0] *= kBar;
    real[1] *= 1.66666666666667e-10;  // (L/min)/bar -> (m3/s)/Pa
    real[2] *= kBar;
    // Undecided makes the first free step choose from the sign of e alone, without hysteresis.
    is[0] = kUndecided;
}

void cv000_(int *n, double *qout, double *pout, double *pin, int absFlag, double *absDest,
            double *powerRvalve, int signedFlag, double *signedDest, double *real, int *integer,
            int *is, int *flag)
{
    toSI(pout, kBar);
    toSI(pin, kBar);
    const double crack = real[0], gradient = real[1], hyst = real[2];
    const double e = (*pin - *pout) - crack;
    int &state = is[0];
    if (isFree(flag)) {
        // With hyst = 0.5 bar, an excess from -0.5 up to just below 0.5 bar keeps the previous
        // state.
        if (state == kUndecided)
            state = e >= 0 ? kOpen : kClosed;
        else if (e >= hyst)
            state = kOpen;
        else if (e < -hyst)
            state = kClosed;
    }
    double q;
    if (state == kOpen) {
        // While open, the flow turns negative for e between -hyst and 0.
        q = e * gradient;
        reportChange(e < -hyst);
    } else {
        q = 0.0;
        reportChange(e >= hyst);
    }
    *qout = q;

    if (powerWanted(absFlag, signedFlag)) {
        const double patm = getatp_();
        // Only on the first call does an undefined fluid index end the program.
        if (firstc_() == 1 && checkhdind2_(&integer[0]) == 0) {
            vkrfprintf(stderr, "\nHydraulic fluid with index %d has not been defined.\n",
                       integer[0]);
            vkrfprintf(stderr, "\nFatal error in %s instance %d.\n", "CV000", *n);
            vkrfprintf(stderr, "Terminating the program.\n");
            VkrExit(1);
        }
        sethdind_(&integer[0]);
        const double power = *qout * ((*pin + patm) * q0top_(pin) - (*pout + patm) * q0top_(pout));
        writePower(power, powerRvalve, signedFlag, signedDest, absFlag, absDest);
    }

    fromSI(qout, kLpm);
    fromSI(pout, kBar);
    fromSI(pin, kBar);
}

}  // extern "C"
