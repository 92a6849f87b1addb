// BHC11: chamber with four ports whose volume the attached components give;
// a latched lower limit keeps the volume from collapsing.
#include <cstdio>
#include <initializer_list>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

extern "C" {

// Passes straight through to pcdyn2_.
double qmbpcdyn2_(double *p, double *k, double *volume, double *q)
{
    return pcdyn2_(p, k, volume, q);
}

void bhc11in_(int *n, double *real, int *integer, double *rs, int *is, double *p1, double *v1,
              double *v2, double *v3, double *v4, int, int)
{
    // Ports that are present start with zero volume; absent ones are skipped.
    for (double *v : {v1, v2, v3, v4})
        if (v) *v = 0.0;
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    // The bound is minus atmospheric pressure in bar, so the initial absolute pressure must be
    // positive.
    const double bound = getatp_() * -1e-05;
    if (!(*p1 > bound)) {
        vkrfprintf(stderr, "Initial pressure (%g bar) must be higher than %g bar.\n", *p1, bound);
        raiseLevel(level, kLevelFatal);
    }
    if (!(real[0] > 0)) {
        vkrfprintf(stderr, "\nDead volume must be > 0");
        raiseLevel(level, kLevelFatal);
    }
    checkOption(integer[0], 0, 100, "index of hydraulic fluid", level);
    initEpilogue(level, "BHC11", *n);

    real[0] *= kCm3;
    // The floor is a hundredth of the dead volume: 50 cm3 gives 5e-07 m3. is[1] records whether
    // the floor warning has been printed.
    rs[0] = real[0] / 100;
    is[1] = 0;
}

void bhc11_(int *n, double *p1, double *dp1, double *q1, double *v1, double *q2, double *v2,
            double *q3, double *v3, double *q4, double *v4, double *vol, int absFlag,
            double *absDest, double *powerCchamber, int signedFlag, double *signedDest,
            double *real, int *integer, double *rs, int *is, double *time)
{
    toSI(p1, kBar);
    for (double *q : {q1, q2, q3, q4}) toSI(q, kLpm);
    for (double *v : {v1, v2, v3, v4}) toSI(v, kCm3);
    // The volume is the dead volume plus the four port contributions, then held at rs[0] by
    // llimit_ with its side latched in is[0].
    sethdind_(&integer[0]);
    *vol = (((*v1 + real[0]) + *v2) + *v3) + *v4;
    *vol = llimit_(vol, &rs[0], &is[0]);
    // Warns only the first time the limit holds. is[1] is cleared only by bhc11in_.
    if (is[0] == -1 && is[1] == 0) {
        vkrfprintf(stderr,
                   "\nWarning in BHC11 instance %d\nChamber volume is limited by vol0 / 100 = %lf.\n",
                   *n, rs[0]);
        is[1] = 1;
    }
    // A non-free evaluation may keep the side free while the volume falls
    // below the limit: never below a tenth of it.
    if (*vol < rs[0] / 10) *vol = rs[0] / 10;
    // The pressure derivative comes from the net inflow of the four ports with a zero compliance
    // term.
    double net = ((*q1 + *q2) + *q3) + *q4;
    double compliance = 0.0;
    *dp1 = qmbpcdyn2_(p1, &compliance, vol, &net);
    if (powerWanted(absFlag, signedFlag)) {
        // The power is (p1 + patm) * net * q0top_(p1).
        const double power = (*p1 + getatp_()) * net * q0top_(p1);
        writePower(power, powerCchamber, signedFlag, signedDest, absFlag, absDest);
    }
    fromSI(p1, kBar);
    fromSI(dp1, kBar);
    for (double *q : {q1, q2, q3, q4}) fromSI(q, kLpm);
    for (double *v : {v1, v2, v3, v4}) fromSI(v, kCm3);
    fromSI(vol, kCm3);
}

}  // extern "C"
