// BAP12: piston with rod closing a chamber; the body's motion gives the
// chamber its flow and volume, the chamber pressure gives the body a force.
#include "components/common/vkr_compconv.h"
#include "components/mechanical/piston.h"
#include "components/mechanical/vkr_mechanical.h"
#include "hydraulics/vkr_hydraulics.h"

using namespace vkrcomp;

namespace {

enum { kPiston, kRod, kLength0 };

}  // namespace

extern "C" {

void bap12in_(int *n, double *real, int *integer, double *rs, int *, int, int)
{
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    checkPistonDiameters(real[kPiston], real[kRod], level);
    checkOption(integer[0], 0, 100, "index of hydraulic fluid", level);
    initEpilogue(level, "BAP12", *n);

    real[kPiston] *= kMm;
    real[kRod] *= kMm;
    real[kLength0] *= kMm;
    rs[0] = annularArea(real[kPiston], real[kRod]);
}

// The force on the body, needed before the piston's calculation runs.
double bap12_macro0_(int *, double *p1, double *f2, double *, int *, double *rs, int *)
{
    toSI(p1, kBar);
    const double force = *f2 + *p1 * rs[0];
    fromSI(p1, kBar);
    return force;
}

void bap12_(int *, double *q1, double *vol1, double *p1, double *, double *, double *v3,
            double *x3, double *length, double *powerSpatm, int signedFlag, double *signedDest,
            int absFlag, double *absDest, double *real, int *integer, double *rs, int *)
{
    const double area = rs[0];
    toSI(p1, kBar);
    sethdind_(&integer[0]);
    *q1 = (*v3 * area) / q0top_(p1);
    *length = real[kLength0] - *x3;
    *vol1 = *length * area;
    if (powerWanted(absFlag, signedFlag)) {
        // The atmosphere pushing on the piston's outer face.
        const double power = *v3 * (area * getatp_());
        writePower(power, powerSpatm, signedFlag, signedDest, absFlag, absDest);
    }
    fromSI(q1, kLpm);
    fromSI(vol1, kCm3);
    fromSI(p1, kBar);
    fromSI(length, kMm);
}

}  // extern "C"
