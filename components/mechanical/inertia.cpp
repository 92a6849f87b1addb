// A rigid body under an applied force with stiction, Coulomb, viscous and
// windage friction; whether it slides forward, backward or sticks is latched
// in the caller's slot.
#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "runtime/vkr_system.h"

using vkrcomp::reportChange;

namespace {

enum { kBackward = -1, kStuck = 0, kForward = 1 };

// A massless body has no acceleration to speak of: the caller integrates
// the unbalanced force itself.
double accel(double R, double m)
{
    return m != 0.0 ? R / m : R;
}

// The windage force opposes the motion.
double freeForce(double F, double cv, double cw, double v)
{
    return v >= 0.0 ? (F - cv * v) - cw * (v * v) : (F - cv * v) + cw * (v * v);
}

// A body that slides one way has stopped once its velocity has crossed 0:
// the free evaluation at that instant puts it at rest. A massless body
// needs a stiction level that its force does not exceed to stay there.
void resetCrossedVelocity(int state, double m, double F, double *Fs, double *v)
{
    if (state == kForward && *v < 0.0) {
        *v = 0.0;
        if (m == 0.0 && F > *Fs) *Fs = F;
    } else if (state == kBackward && *v > 0.0) {
        *v = 0.0;
        if (m == 0.0 && -F > *Fs) *Fs = -F;
    }
}

}  // namespace

extern "C" {

void linertff_(double *m, double *F, double *cv, double *Fc, double *Fs, double *cw, double *xdot,
               double *v, double *a, double *Ffric, int *state)
{
    const int mode = getofg_();
    if (*Fc == 0.0 && *Fs == 0.0) {
        *Ffric = 0.0;
        *a = accel(freeForce(*F, *cv, *cw, *v), *m);
        *xdot = *v;
        return;
    }
    const bool first = firstc_() != 0;
    if (mode == 0 && !first) resetCrossedVelocity(*state, *m, *F, Fs, v);

    bool P, N;
    if (*state == kStuck && !first) {
        P = *F > *Fs;
        N = *F < -*Fs;
    } else {
        P = *v > 0.0 || (*v == 0.0 && *F > *Fs);
        N = *v < 0.0 || (*v == 0.0 && *F < -*Fs);
    }
    if (mode == 0) *state = P ? kForward : N ? kBackward : kStuck;

    bool changed;
    if (*state == kForward) {
        *Ffric = *Fc;
        *a = accel(*F - *Fc - *cv * *v - *cw * *v * *v, *m);
        changed = !P;
    } else if (*state == kBackward) {
        *Ffric = -*Fc;
        *a = accel(*F + *Fc - *cv * *v + *cw * *v * *v, *m);
        changed = !N;
    } else {
        *Ffric = *F;
        *a = 0.0;
        changed = P || N;
    }
    reportChange(changed);
    *xdot = *v;
}

void linert_(double *m, double *F, double *cv, double *Fc, double *Fs, double *cw, double *xdot,
             double *v, double *a, int *state)
{
    double friction;
    linertff_(m, F, cv, Fc, Fs, cw, xdot, v, a, &friction, state);
}

void rinert_(double *J, double *T, double *cv, double *Tc, double *Ts, double *cw, double *w,
             double *alpha, int *state)
{
    double angleRate;
    linert_(J, T, cv, Tc, Ts, cw, &angleRate, w, alpha, state);
}

void linert_varmass_(double *m, double *mdot, double *F, double *cv, double *Fc, double *Fs,
                     double *cw, double *v, double *a, int *state)
{
    const int mode = getofg_();
    if (*Fc == 0.0 && *Fs == 0.0) {
        *a = accel(freeForce(*F, *cv, *cw, *v) - *mdot * *v, *m);
        return;
    }
    if (mode == 0 && firstc_() == 0) resetCrossedVelocity(*state, *m, *F, Fs, v);

    const bool P = *v > 0.0 || (*v == 0.0 && *F > *Fs);
    const bool N = *v < 0.0 || (*v == 0.0 && *F < -*Fs);
    if (mode == 0) *state = P ? kForward : N ? kBackward : kStuck;

    bool changed;
    if (*state == kForward) {
        *a = accel(*F - *Fc - *cv * *v - *cw * *v * *v - *mdot * *v, *m);
        changed = !P;
    } else if (*state == kBackward) {
        *a = accel(*F + *Fc - *cv * *v + *cw * *v * *v - *mdot * *v, *m);
        changed = !N;
    } else {
        *a = 0.0;
        changed = P || N;
    }
    reportChange(changed);
}

}  // extern "C"
