// HL000: a short line as one volume without friction; the pressure is the
// same at both ports.
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

extern "C" {

// Models a frictionless line as a single volume. hl000in_ validates the inputs and stores the line
// volume in rs[0] and a compliance in rs[1]. The compliance comes from the wall through compwc_
// for option 1, or from the user bulk modulus for option 2. hl000_ sums both port inflows and gets
// the pressure derivative from pcdyn2_ with those two stored values.
void hl000in_(int *n, double *real, int *integer, double *rs, int *is, double *p, int, int)
{
    const char *code = "HL000";
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[1], &level);
    // An invalid fluid ends the program at once, since the later sethdind_ and bmliqonly_ calls
    // need it.
    if (level == kLevelFatal) {
        vkrfprintf(stderr, "\nFatal error in %s instance %d.\n", code, *n);
        vkrfprintf(stderr, "Terminating the program.\n");
        VkrExit(1);
    }
    checkvalue(*p, getatp_() * -0.00001, 1e+30, code, *n,
               "Pressure at port 1 must not be less than -1.013 bar.", 1);
    checkvalue(real[0], 1e-30, 1e+30, code, *n, "Diameter of pipe must be greater than zero.", 1);
    checkvalue(real[1], 1e-30, 1e+30, code, *n, "Length of pipe must be greater than zero.", 1);
    checkvalue(real[2], 0, 1e+30, code, *n,
               "Thickness of pipe/hose wall must be greater than (or equal to) zero.", 1);
    checkvalue(real[3], 1e-30, 1e+30, code, *n, "Young's modulus must be greater than 0.", 1);
    sethdind_(&integer[1]);
    const int option = integer[0];
    double liquidBulk = 0.0;
    if (option == 2) {
        checkvalue(real[4], 1e-30, 1e+30, code, *n,
                   "User supplied bulk modulus must be greater than zero.", 1);
        const double zero = 0.0;
        // Bulk modulus of the pure liquid at zero pressure, in Pa; the user value is still in bar
        // here, hence the factor 100000 in the test.
        liquidBulk = bmliqonly_(&zero);
        // Keeps 1/user - 1/liquid positive: a user value of 1e9 Pa against a liquid value of 1.6e9
        // Pa gives 1e-9 - 6.25e-10 = 3.75e-10 per Pa.
        if (liquidBulk <= real[4] * 100000) {
            vkrfprintf(stderr, "User supplied bulk modulus must be lower\n");
            vkrfprintf(stderr, "than the nominal bulk modulus of the fluid.\n");
            raiseLevel(level, kLevelFatal);
        }
    }
    checkOption(option, 1, 2, "1 for calculated bulk modulus value 2 for user specified value",
                level);
    checkOption(integer[1], 0, 100, "index of hydraulic fluid", level);
    initEpilogue(level, code, *n);

    real[0] *= kMm;
    real[2] *= kMm;
    real[3] *= kBar;
    real[4] *= kBar;
    const double d = real[0];
    // Cross-section times the length, which is used unscaled.
    rs[0] = ((d * (d * 3.141592653589793)) * 0.25) * real[1];
    if (option == 1)
        rs[1] = compwc_(&real[0], &real[2], &real[3]);
    else
        rs[1] = 1 / real[4] + (-1 / liquidBulk);
}

void hl000_(int *n, double *p, double *dp, double *q1, double *q2, int absFlag, double *absDest,
            double *powerCpipe, int signedFlag, double *signedDest, double *real, int *integer,
            double *rs, int *is, int *flag)
{
    toSI(p, kBar);
    toSI(q1, kLpm);
    toSI(q2, kLpm);
    sethdind_(&integer[1]);
    // Both port flows count as inflow to the volume.
    double net = *q1 + *q2;
    *dp = pcdyn2_(p, &rs[1], &rs[0], &net);
    if (powerWanted(absFlag, signedFlag)) {
        const double power = (*p + getatp_()) * net * q0top_(p);
        writePower(power, powerCpipe, signedFlag, signedDest, absFlag, absDest);
    }
    fromSI(p, kBar);
    fromSI(dp, kBar);
    fromSI(q1, kLpm);
    fromSI(q2, kLpm);
}

}  // extern "C"
