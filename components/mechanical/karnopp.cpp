// Dry friction after Karnopp for one mass on a fixed reference or two masses
// on each other, with an optional Stribeck curve; stuck or slipping is
// latched in the caller's slot.
#include <cmath>

#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"

using vkrcomp::reportChange;

namespace {

enum { kSlipping = 0, kStuck = 1 };

// One part in a thousand of tolerance on the friction level, for sticking
// and for breaking loose alike.
constexpr double kStickMargin = 1.001;

// The dynamic friction level, signed: along the relative velocity, or along
// the force to transmit when there is no relative velocity. Without the
// Stribeck curve the stick test at rest uses the stiction level.
double dynamicFriction(double vr, double Fr, double Fs, double Fc, double vs, int stribeck,
                       bool stickTest)
{
    double level;
    if (stribeck != 0 && vs != 0.0)
        level = Fc + (Fs - Fc) * std::exp(-3.0 * std::fabs(vr) / vs);
    else
        level = (stickTest && vr == 0.0) ? Fs : Fc;
    level = std::fabs(level);
    const double direction = vr == 0.0 ? Fr : vr;
    return direction >= 0.0 ? level : -level;
}

}  // namespace

extern "C" {

void karnstrib2i_(double *m1, double *m2, double *v1, double *v2, double *F1, double *F2,
                  double *Fs, double *Fc, double *dv, double *vs, int *stribeck, double *Ffric,
                  int *state, double *stick)
{
    if (*Fc == 0.0 && *Fs == 0.0) {
        *Ffric = 0.0;
        *stick = 0.0;
        if (getofg_() == 0)
            *state = kSlipping;
        else if (*state == kStuck)
            reportChange(true);
        return;
    }
    const bool two = m2 != nullptr;
    const double vr = two ? *v1 - *v2 : *v1;
    const double M = two ? *m1 + *m2 : *m1;
    // The force friction must transmit for the masses to move together.
    const double Fr = two ? (*m2 * *F1 - *m1 * *F2) / M : *F1;

    if (getofg_() == 0) {
        bool sticks = false;
        if (std::fabs(vr) <= *dv) {
            const double Fd = dynamicFriction(vr, Fr, *Fs, *Fc, *vs, *stribeck, true);
            sticks = std::fabs(Fr) <= kStickMargin * std::fabs(Fd) ||
                     ((Fr - Fd) * vr < 0.0 && *Fs != 0.0);
        }
        if (sticks) {
            if (two) {
                // The common velocity keeps the total momentum.
                const double common = (*v1 * *m1 + *v2 * *m2) / M;
                *v1 = common;
                *v2 = common;
            } else {
                *v1 = 0.0;
            }
            *state = kStuck;
        } else {
            *state = kSlipping;
        }
    }

    bool changed;
    if (*state == kStuck) {
        *Ffric = Fr;
        *stick = 1.0;
        changed = std::fabs(Fr) > kStickMargin * *Fs;
    } else {
        const double Fd = dynamicFriction(vr, Fr, *Fs, *Fc, *vs, *stribeck, false);
        *Ffric = Fd;
        const double ar = two ? (*F1 / *m1 - *F2 / *m2) - Fd * M / (*m1 * *m2) : (Fr - Fd) / *m1;
        changed = std::fabs(vr) <= *dv && vr * ar < 0.0 && *Fs != 0.0;
        *stick = 0.0;
    }
    reportChange(changed);
}

void karnstrib1i_(double *m, double *v, double *F, double *Fs, double *Fc, double *dv, double *vs,
                  double *Ffric, double *stick, int *stribeck, int *state)
{
    karnstrib2i_(m, nullptr, v, nullptr, F, nullptr, Fs, Fc, dv, vs, stribeck, Ffric, state,
                 stick);
}

void linert1c_(double *m, double *v, double *F, double *Fs, double *Fc, double *dv, double *vs,
               double *Ffric, double *stick, double *a, double *xdot, int *stribeck, int *state)
{
    karnstrib1i_(m, v, F, Fs, Fc, dv, vs, Ffric, stick, stribeck, state);
    *a = (*F - *Ffric) / *m;
    *xdot = *v;
}

void linert2c_(double *m1, double *m2, double *v1, double *v2, double *F1, double *F2, double *Fs,
               double *Fc, double *dv, double *vs, int *stribeck, double *Ffric, double *a1,
               double *a2, double *xdot1, double *xdot2, int *state, double *stick)
{
    karnstrib2i_(m1, m2, v1, v2, F1, F2, Fs, Fc, dv, vs, stribeck, Ffric, state, stick);
    *a1 = (*F1 - *Ffric) / *m1;
    *a2 = (*F2 + *Ffric) / *m2;
    *xdot1 = *v1;
    *xdot2 = *v2;
}

}  // extern "C"
