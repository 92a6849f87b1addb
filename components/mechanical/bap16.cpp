// BAP16: piston closing a chamber, with a linear spring acting on the body
// it drives; reports the spring's activity.
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/mechanical/piston.h"
#include "components/mechanical/vkr_mechanical.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

enum { kPiston, kRod, kStiffness, kPreload, kLength0 };

}  // namespace

extern "C" {

void bap16in_(int *n, double *real, int *integer, double *rs, int *)
{
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    checkPistonDiameters(real[kPiston], real[kRod], level);
    if (!(real[kStiffness] > 0.0)) {
        vkrfprintf(stderr, "\nSpring stiffness must be > 0");
        raiseLevel(level, kLevelFatal);
    }
    // A note only: a spring in tension is unusual, not wrong.
    if (real[kPreload] < 0.0) vkrfprintf(stderr, "\nUsually the spring is use in compression F0 >= 0");
    initEpilogue(level, "BAP16", *n);

    real[kPiston] *= kMm;
    real[kRod] *= kMm;
    real[kLength0] *= kMm;
    real[kStiffness] *= kNPerMm;
    rs[0] = annularArea(real[kPiston], real[kRod]);
}

void bap16_(int *n, double *q1, double *vol1, double *p1, double *f2, double *f3, double *v3,
            double *x3, double *length, double *actCspring, double *real, int *integer,
            double *rs, int *is)
{
    const double area = rs[0], k = real[kStiffness];
    toSI(p1, kBar);
    sethdind_(&integer[0]);
    *q1 = (area * *v3) / q0top_(p1);
    *f3 = ((*f2 + *p1 * area) + *x3 * k) + real[kPreload];
    *length = real[kLength0] - *x3;
    *vol1 = *length * area;
    if (isactivity_() == 1) {
        // The deflection force times the deflection rate, without the preload.
        double power = *v3 * (*x3 * k);
        setactivity_(&is[0], actCspring, &power, "BAP16", n, "mechanical", "C");
    }
    fromSI(q1, kLpm);
    fromSI(vol1, kCm3);
    fromSI(p1, kBar);
    fromSI(length, kMm);
}

}  // extern "C"
