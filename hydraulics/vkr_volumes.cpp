// Pressure dynamics of a volume of fluid with compliant walls, and the wall
// compliances of tubes, annular passages and rectangular ducts.
#include <cmath>

#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "linalg/vkr_linearise.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"

namespace {

const double zero = 0.0;
const double kPoisson = 0.3;
// Pa/s per m3/s while a stabilizing or consistent-start run looks for a
// steady state: any stiff positive gain serves.
const double kSteadyGain = 6e9;
const double kLeastVolumeFactor = 1e-10;

}  // namespace

extern "C" {

double pcdyn02_(const double *p, const double *V0, const double *k, const double *Q,
                double *Bw, double *V, double *Beff)
{
    if (staborcs_()) return kSteadyGain * *Q;
    // A wall compressed to nothing keeps a sliver of volume, so that neither
    // the modulus nor the derivative turns infinite or changes sign.
    double s = *k * *p + 1.0;
    if (s <= 0.0) s = kLeastVolumeFactor;
    double vol = *V0 * s;
    *V = vol;
    double qc = *Q * q0top_(p);
    double B = bmatp_(p);
    double beff = 1.0 / (1.0 / B + *k / s);
    *Beff = beff;
    *Bw = s / *k;
    if (isvisible_()) {
        double mass = vol * rhoatp_(p);
        hydradd_volmass_(&vol, &mass);
    }
    return beff * qc / vol;
}

double pcdyn2_(const double *p, const double *k, const double *V0, const double *Q)
{
    double bw, v, beff;
    return pcdyn02_(p, V0, k, Q, &bw, &v, &beff);
}

double pcdynm_(const double *p, const double *Beq, const double *V0, const double *Q)
{
    double bl0 = bmliqonly_(&zero);
    double k = 1.0 / *Beq + (-1.0) / bl0;
    if (firstc_() && k <= 0.0) {
        vkrfprintf(stderr, "Equivalent wall compliance must be positive.\n");
        VkrExit(1);
    }
    return pcdyn2_(p, &k, V0, Q);
}

double compwr_(const double *D, const double *e, const double *E)
{
    if (*e == 0.0) return 0.0;
    double r = *D / 2.0, ro = r + *e;
    return ((ro * ro + r * r) / (ro * ro - r * r) + kPoisson) / *E;
}

double compwa_(const double *D, const double *e, const double *E)
{
    return 2.0 * compwr_(D, e, E);
}

double compwl_(const double *D, const double *e, const double *E)
{
    if (*e == 0.0) return 0.0;
    double r = *D / 2.0, ro = r + *e;
    return (-0.6 / *E) * r * r / (ro * ro - r * r);
}

double compwc_(const double *D, const double *e, const double *E)
{
    return 2.0 * compwr_(D, e, E) + compwl_(D, e, E);
}

double compwa_annu_(const double *d1, const double *d2, const double *e, const double *E)
{
    if (*e == 0.0) return 0.0;
    double kout = compwr_(d2, e, E);
    // The inner tube is pressed from outside.
    double R = *d1 / 2.0, Ri = R - *e;
    double kin = -(((R * R + Ri * Ri) / (R * R - Ri * Ri)) - kPoisson) / *E;
    double r2 = *d2 / 2.0, r1 = *d1 / 2.0;
    return 2.0 * (r2 * r2 * kout - r1 * r1 * kin) / (r2 * r2 - r1 * r1);
}

double compwa_rect_(const double *s1, const double *s2, const double *e, const double *E)
{
    if (*e == 0.0) return 0.0;
    double b = *s1 > *s2 ? *s1 : *s2;
    double a = *s1 > *s2 ? *s2 : *s1;
    double r = a / b;
    double f = (r * r * r + 1.0) / (r + 1.0);
    double S = 0.5 * (6.0 - 5.0 * f) + (std::pow(r, 5) * 0.5) * ((5.0 * f * (1.0 / r)) * (-1.0 / r) + 6.0);
    return b * b * b * b * S / (15.0 * *e * *e * *e * *E * a);
}

}  // extern "C"
