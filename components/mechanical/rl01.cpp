// RL01: rotating inertia between two shafts with Coulomb, stiction and
// viscous friction; the speed state is in rev/min, the dynamics in SI.
#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"

using namespace vkrcomp;

namespace {

// Slots of the four real parameters in real[].
enum { kInertia, kVisc, kCoulomb, kStiction };

}  // namespace

extern "C" {

void rl01in_(int *n, double *real, int *, double *, int, int, int, int)
{
    const double J = real[kInertia], cv = real[kVisc], Tc = real[kCoulomb], Ts = real[kStiction];
    checkvalue(J, 1e-30, 1e+30, "RL01", *n, "Mass must be +ve", 1);
    checkvalue(Tc, 0.0, 1e+30, "RL01", *n, "Coulomb friction can't be -ve", 1);
    checkvalue(Ts, 0.0, 1e+30, "RL01", *n, "Stiction friction can't be -ve", 1);
    // Stiction must be at least the Coulomb level; when the two are equal the difference is
    // exactly 0 and passes.
    checkvalue(Ts - Tc, -1e-30, 1e+30, "RL01", *n, "Stiction - Coulomb friction can't be -ve", 1);
    checkvalue(cv, 0.0, 1e+30, "RL01", *n, "Viscous friction coefficient can't be -ve", 1);
    initEpilogue(kLevelOk, "RL01", *n);
    // The viscous coefficient is scaled by kRotVisc only after the checks, so the checks see the
    // entered value; rl01_ reads the scaled value.
    real[kVisc] *= kRotVisc;
}

void rl01_(int *, double *t1, double *w, double *wdot, double *t2, double *accel, double *Tvisc,
           int flagA, double *destA, double *powerRfrict, int flagB, double *destB, int,
           double *destC, double *powerIrmass, int, double *destD, double *real, int *is)
{
    double J = real[kInertia], cv = real[kVisc], Tc = real[kCoulomb], Ts = real[kStiction];
    double windage = 0.0;
    // The speed arrives in rev/min. The friction routine, accel, Tvisc and the powers all use SI,
    // and w and wdot go back to rev/min only at the end.
    toSI(w, kRpm);
    double T = *t1 - *t2;
    rinert_(&J, &T, &cv, &Tc, &Ts, &windage, w, wdot, &is[0]);
    *accel = *wdot;
    *Tvisc = *w * real[kVisc];

    if (powerWanted(flagA, flagB)) {
        // Power into the inertia is J·alpha·w. The friction power is the rest of the net torque's
        // power, w·(T − J·alpha).
        const double pInertia = (*accel * real[kInertia]) * *w;
        const double pFrict = *w * (T - *accel * real[kInertia]);
        writePower(pFrict, powerRfrict, flagB, destB, flagA, destA);
        writePower(pInertia, powerIrmass, flagB, destD, flagA, destC);
    }
    fromSI(w, kRpm);
    fromSI(wdot, kRpm);
}

}  // extern "C"
