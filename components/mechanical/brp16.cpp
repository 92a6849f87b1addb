// BRP16: piston and linear spring between two moving bodies; the chamber
// and the spring follow the bodies' relative displacement, and each body
// gets its own force. Reports the spring's activity.
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/mechanical/piston.h"
#include "components/mechanical/vkr_mechanical.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// Indices in real[]: piston and rod diameters, spring stiffness, preload and initial chamber
// length.
enum { kPiston, kRod, kStiffness, kPreload, kLength0 };

}  // namespace

extern "C" {

// Checks the fluid, the preload, the diameters and the stiffness. It then converts the lengths to
// m and the stiffness to N/m, and keeps the annular area in rs[0].
void brp16in_(int *n, double *real, int *integer, double *rs, int *)
{
    int level = kLevelOk;
    // integer[0] picks the fluid, which brp16_ selects again before converting the flow.
    hyd_valid_liquid_(&integer[0], &level);
    if (real[kPreload] < 0.0) {
        vkrfprintf(stderr, "\nUsually the spring is use in compression: F0 >= 0");
        raiseLevel(level, kLevelWarning);
    }
    checkPistonDiameters(real[kPiston], real[kRod], level);
    if (!(real[kStiffness] > 0.0)) {
        vkrfprintf(stderr, "\nSpring stiffness must be > 0");
        raiseLevel(level, kLevelFatal);
    }
    initEpilogue(level, "BRP16", *n);

    real[kPiston] *= kMm;
    real[kRod] *= kMm;
    real[kLength0] *= kMm;
    real[kStiffness] *= kNPerMm;
    // The area the chamber pressure acts on, between the piston and rod diameters.
    rs[0] = annularArea(real[kPiston], real[kRod]);
}

void brp16_(int *n, double *q1, double *vol1, double *p1, double *f2, double *f3, double *f4,
            double *v4, double *x4, double *f5, double *v5, double *x5, double *length,
            double *actCspring, double *real, int *integer, double *rs, int *is)
{
    const double area = rs[0], k = real[kStiffness], F0 = real[kPreload];
    const double va = *v4, xa = *x4, vb = *v5, xb = *x5;
    // The pressure is converted to SI in place and back to bar at the end, so the caller sees bar
    // again.
    toSI(p1, kBar);
    // The fluid has to be selected before q0top_ uses it for the pressure-dependent flow
    // conversion.
    sethdind_(&integer[0]);
    *q1 = (area * (vb - va)) / q0top_(p1);
    *f4 = ((*f3 - *p1 * area) - (xb - xa) * k) - F0;
    *f5 = ((*f2 + *p1 * area) + (xb - xa) * k) + F0;
    *length = (xa + real[kLength0]) - xb;
    *vol1 = *length * area;
    if (isactivity_() == 1) {
        // Spring power, spring force times relative velocity, without the preload.
        double power = ((xb - xa) * k) * (vb - va);
        setactivity_(&is[0], actCspring, &power, "BRP16", n, "mechanical", "C");
    }
    // The outputs go back to l/min, cm3, bar and mm.
    fromSI(q1, kLpm);
    fromSI(vol1, kCm3);
    fromSI(p1, kBar);
    fromSI(length, kMm);
}

}  // extern "C"
