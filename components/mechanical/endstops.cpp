// End stops of a body's travel: a rigid pair, a rigid pair with rebound and
// one elastic stop; the contact is latched in the caller's slot.
#include <cmath>

#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "runtime/vkr_system.h"

using vkrcomp::reportChange;

namespace {

enum { kLower = -1, kFree = 0, kUpper = 1 };
enum { kSeparated = -1, kContact = 0 };

}  // namespace

extern "C" {

void endst2_(double *x, double *xdot, double *v, double *vdot, double *xmin, double *xmax,
             int *state)
{
    const int mode = getofg_();
    // A run that starts beyond a stop starts at it.
    if (firstc_() == 1) {
        if (*x >= *xmax) {
            *x = *xmax;
            if (*v > 0.0) *v = 0.0;
        } else if (*x <= *xmin) {
            *x = *xmin;
            if (*v < 0.0) *v = 0.0;
        }
    }
    const bool U = *x >= *xmax && (*v > 0.0 || (*v == 0.0 && *vdot >= 0.0));
    const bool L = *x <= *xmin && (*v < 0.0 || (*v == 0.0 && *vdot <= 0.0));
    if (mode == 0) {
        if (U) {
            *state = kUpper;
            *x = *xmax;
        } else if (L) {
            *state = kLower;
            *x = *xmin;
        } else {
            *state = kFree;
        }
    }
    bool changed;
    if (*state == kUpper || *state == kLower) {
        *v = 0.0;
        *xdot = 0.0;
        *vdot = 0.0;
        changed = *state == kUpper ? !U : !L;
    } else {
        changed = U || L;
    }
    reportChange(changed);
}

void endstrc_(double *x, double *xdot, double *v, double *vdot, double *xmin, double *xmax,
              double *vmin, double *e, int *state)
{
    *xdot = *v;
    const bool U = *x >= *xmax && (*v > 0.0 || (*v == 0.0 && *vdot > 0.0));
    const bool L = *x <= *xmin && (*v < 0.0 || (*v == 0.0 && *vdot < 0.0));
    if (getofg_() == 0) {
        const double impact = std::fabs(*v);
        if (U) {
            *x = *xmax;
            if (*v > 0.0) {
                *v = -*e * *v;
                if (impact < *vmin) *v = 0.0;
            }
            *state = kUpper;
        } else if (L) {
            *x = *xmin;
            if (*v < 0.0) {
                *v = -*e * *v;
                if (impact < *vmin) *v = 0.0;
            }
            *state = kLower;
        } else {
            *state = kFree;
        }
    }
    bool changed;
    if (*state == kUpper || *state == kLower) {
        *vdot = 0.0;
        changed = *state == kUpper ? !U : !L;
    } else {
        *xdot = *v;
        changed = U || L;
    }
    if (changed) reportChange(true);
}

void endst1b_(double *pen, double *vpen, double *k, double *c, double *x0, double *force,
              int *state)
{
    if (getofg_() == 0) *state = *pen < 0.0 ? kSeparated : kContact;
    bool changed;
    if (*state == kSeparated) {
        *force = 0.0;
        changed = *pen >= 0.0;
    } else {
        // The damping builds up over the first x0 of penetration; the spring
        // term stays linear until the located instant separates the stop.
        double damping = 0.0;
        if (*pen >= 0.0)
            damping = *x0 == 0.0 ? *c * *vpen : *c * (1.0 - std::exp(-*pen / *x0)) * *vpen;
        *force = *k * *pen + damping;
        changed = *pen < 0.0;
    }
    reportChange(changed);
}

}  // extern "C"
