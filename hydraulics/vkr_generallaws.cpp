// General and old general fluid laws. Per unit reference volume the fluid is
// liquid, air (dissolved above the saturation pressure, released below it)
// and vapour (formed between the upper and lower vapour pressures).
#include "hydraulics/vkr_generallaws.h"

#include <cmath>

#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_fluidtables.h"
#include "runtime/vkr_discontinuity.h"

namespace {

// Short alias for the shared property cache; the laws here read and write it, so results depend on
// the fluid set up in it and on the order of calls.
FluidPropCache &c = gFluidProps;

const double kFloor = 1e-10;       // lowest absolute pressure the laws accept
const double kMaxExponent = 100.0; // cap of the liquid compression exponent

// x^5 with three multiplications.
double pow5(double x)
{
    double x2 = x * x;
    return x2 * x2 * x;
}

double pow4(double x)
{
    double x2 = x * x;
    return x2 * x2;
}

// dApprox and dbApprox are the derivatives of ApproxFunct and bApprox.
double dApprox(double x) { return 5.0 + x * (30.0 + x * (105.0 + x * 280.0)); }
double bApprox(double x) { return 1.0 + x * (4.0 + x * (10.0 + x * (20.0 + x * 35.0))); }
double dbApprox(double x) { return 4.0 + x * (20.0 + x * (60.0 + x * 140.0)); }

// The absolute pressure of a gauge pressure, raised to the floor with a
// step-reduction request when it is not above it.
double absolutePressure(double p)
{
    // Also records gpabs for the getvol functions.
    double pabs = p + HYD_PATM;
    if (pabs <= kFloor) {
        stepdn_();
        pabs = kFloor;
    }
    c.gpabs = pabs;
    return pabs;
}

// Bulk-modulus pressure coefficient of the general record of an index.
double slopeOf(int index)
{
    // Uses the cached record of the current index instead of a lookup.
    if (index == c.ghindex && c.gptrfprop) return c.gptrfprop->bulkModulusSlope;
    return retfprop_(&index)->bulkModulusSlope;
}

// Liquid volume per unit reference volume at absolute P (gauge p).
double liquidVolume(double pabs, double p, double k)
{
    // Table mode also stores the table density in grho.
    if (c.gusetables) {
        c.grho = rhofromtble(c.gtcelsius, p);
        return c.gC1 / c.grho;
    }
    // With zero slope the liquid compresses exponentially; otherwise as (1 + k dp / K0)^(-gC5), a
    // Tait-type law.
    if (k == 0.0) return c.gK1 * std::exp(-(pabs - HYD_PATM) / c.gbmnom);
    return c.gK1 * std::pow(1.0 + k * (pabs - HYD_PATM) / c.gbmnom, -c.gC5);
}

// The liquid volume of the viscosity law, which ignores the slope.
double viscosityLiquidVolume(double pabs, double p)
{
    // Always exponential or from tables, whatever slope the record has.
    if (c.gusetables) return c.gC1 / rhofromtble(c.gtcelsius, p);
    return c.gK1 * std::exp(-(pabs - HYD_PATM) / c.gbmnom);
}

}  // namespace

extern "C" {

// ------------------------------------------------------------ smooth steps

double ApproxFunct(double x) { return 1.0 + x * (5.0 + x * (15.0 + x * (35.0 + x * 70.0))); }

// Smooth step from 1 at p = pu - w to 0 at p = pu; at the midpoint g = 0.5, ApproxFunct gives 16
// and (0.5)^5 = 1/32, so the result is 0.5.
double PhiVap(double p, double pu, double w)
{
    if (p >= pu) return 0.0;
    if (p <= pu - w) return 1.0;
    double g = (w + (p - pu)) / w;
    return ApproxFunct(g) * pow5(1.0 - g);
}

// Chain rule over g, hence the division by w; zero outside the band.
double DPhiVap(double p, double pu, double w)
{
    if (p >= pu || p <= pu - w) return 0.0;
    double g = (w + (p - pu)) / w;
    return (dApprox(g) * pow5(1.0 - g) - 5.0 * pow4(1.0 - g) * ApproxFunct(g)) / w;
}

// Free air: all of a at or below pv, none at or above ps, the same smooth step between.
double newffair(double p, double ps, double pv, double a)
{
    if (p >= ps) return 0.0;
    if (p <= pv) return a;
    double h = (p - pv) / (ps - pv);
    return a * ApproxFunct(h) * pow5(1.0 - h);
}

double dnewffair(double p, double ps, double pv, double a)
{
    if (p >= ps || p <= pv) return 0.0;
    double h = (p - pv) / (ps - pv);
    return a * (dApprox(h) * pow5(1.0 - h) - 5.0 * pow4(1.0 - h) * ApproxFunct(h)) / (ps - pv);
}

// Free-air step in p / ps: a at p = 0, zero at or above ps.
double ffair(double p, double ps, double a)
{
    if (p >= ps) return 0.0;
    double x = p / ps;
    return a * bApprox(x) * pow5(1.0 - x);
}

double dffair(double p, double ps, double a)
{
    if (p >= ps) return 0.0;
    double x = p / ps;
    return a / ps * (dbApprox(x) * pow5(1.0 - x) - 5.0 * pow4(1.0 - x) * bApprox(x));
}

// ------------------------------------------------------------- general law

double rhoatpidx_(const double *p, const double *, const int *index)
{
    double k = slopeOf(*index);
    double pabs = absolutePressure(*p);
    // At or above the saturation pressure only compressed liquid is present.
    if (pabs >= c.gstp) {
        if (c.gusetables) {
            c.grho = rhofromtble(c.gtcelsius, *p);
            return c.grho * c.gC;
        }
        double x = *p / c.gbmnom;
        // Exponent capped at 100, with stepdn_ called.
        if (x > kMaxExponent) {
            stepdn_();
            x = kMaxExponent;
        }
        if (k == 0.0) return c.grhomix * std::exp(x);
        return c.grhomix * std::pow(1.0 + k * *p / c.gbmnom, c.gC5);
    }
    // Gas volume per reference volume goes as 1 / tau, with tau = pabs^gtmp2.
    double tau = std::pow(pabs, c.gtmp2);
    c.gterm = tau;
    // Between the vapour and saturation pressures: liquid plus released air, no vapour.
    if (pabs >= c.gvstp) {
        c.gphi = 0.0;
        double a = newffair(pabs, c.gstp, c.gvstp, c.gair);
        return c.gN / (liquidVolume(pabs, *p, k) + a * c.gC2 / tau);
    }
    double phi = PhiVap(pabs, c.gvstp, c.goffset);
    c.gphi = phi;
    // Inside the vaporisation band liquid shrinks by 1 - phi while vapour grows by phi * gC4.
    if (pabs > c.gvstp - c.goffset)
        return c.gN / ((1.0 - phi) * liquidVolume(pabs, *p, k) + (c.gC3 + phi * c.gC4) / tau);
    // Below the band only gas remains, with all air and vapour terms.
    return c.gN * tau / (c.gC3 + c.gC4);
}

double bmatpidx_(const double *p, const double *, const int *index)
{
    double k = slopeOf(*index);
    // The table bulk modulus is refreshed only while some liquid remains.
    if (c.gusetables && *p + HYD_PATM > c.gvstp - c.goffset)
        c.gbmnom = bmfromtble(c.gtcelsius, *p);
    double pabs = absolutePressure(*p);
    // Liquid modulus linear in gauge pressure with slope k.
    double liquid = c.gbmnom + k * (pabs - HYD_PATM);
    if (pabs >= c.gstp) return liquid;
    // All gas: polytropic modulus n * pabs.
    if (pabs <= c.gvstp - c.goffset) return c.gnpoly * pabs;
    double tau = std::pow(pabs, c.gtmp2);
    c.gterm = tau;
    double vl = liquidVolume(pabs, *p, k);
    double vg;
    if (pabs > c.gvstp) {
        c.gphi = 0.0;
        vg = newffair(pabs, c.gstp, c.gvstp, c.gair) * c.gC2 / tau;
    } else {
        double phi = PhiVap(pabs, c.gvstp, c.goffset);
        c.gphi = phi;
        vl *= 1.0 - phi;
        vg = (c.gC3 + phi * c.gC4) / tau;
    }
    // Volume-weighted compressibility of liquid and polytropic gas.
    return (vl + vg) / (vl / liquid + vg / (c.gnpoly * pabs));
}

// Volume change per pressure from air release or vaporisation only; only the free-air fraction or
// phi is differentiated, and it is zero where neither varies.
double GeneralMassTransfer(double p)
{
    double pabs = p + HYD_PATM;
    if (pabs >= c.gstp || pabs <= c.gvstp - c.goffset) return 0.0;
    double tau = std::pow(pabs, c.gtmp2);
    double vl = liquidVolume(pabs, p, slopeOf(c.ghindex));
    if (pabs > c.gvstp) {
        double a = newffair(pabs, c.gstp, c.gvstp, c.gair);
        double da = dnewffair(pabs, c.gstp, c.gvstp, c.gair);
        return -da * c.gC2 / (tau * (vl + a * c.gC2 / tau));
    }
    double phi = PhiVap(pabs, c.gvstp, c.goffset);
    double dphi = DPhiVap(pabs, c.gvstp, c.goffset);
    // -dphi times vapour volume minus liquid volume, over the total volume.
    return -dphi * (c.gC4 / tau - vl) / ((1.0 - phi) * vl + (c.gC3 + phi * c.gC4) / tau);
}

// Volume-weighted mixing of liquid, air and vapour viscosities.
double muatpidx_(const double *p)
{
    double pabs = absolutePressure(*p);
    if (c.gusetables && pabs > c.gvstp - c.goffset) c.gmuliq = mufromtble(c.gtcelsius, *p);
    if (pabs >= c.gstp) return c.gmuliq;
    double tau = std::pow(pabs, c.gtmp2);
    c.gterm = tau;
    if (pabs > c.gvstp) {
        double g = newffair(pabs, c.gstp, c.gvstp, c.gair) * c.gC2 / tau;
        double vl = viscosityLiquidVolume(pabs, *p);
        return (c.gmuliq * vl + c.gmuair * g) / (vl + g);
    }
    // Below gvstp all air is free, so its term uses gair itself.
    double j = c.gair * c.gC2 / tau;
    if (pabs > c.gvstp - c.goffset) {
        double phi = PhiVap(pabs, c.gvstp, c.goffset);
        c.gphi = phi;
        double u = (1.0 - phi) * viscosityLiquidVolume(pabs, *p);
        double s = phi * c.gC4 / tau;
        return (c.gmuair * j + c.gmuliq * u + c.gmuvap * s) / (j + u + s);
    }
    double m = c.gC4 / tau;
    return (c.gmuair * j + c.gmuvap * m) / (j + m);
}

// ----------------------------------------------------------- phase volumes

double getvolair(void)
{
    // Uses gpabs from the last law evaluated, not a pressure argument.
    double pabs = c.gpabs;
    if (pabs >= c.gstp) return 0.0;
    return newffair(pabs, c.gstp, c.gvstp, c.gair) * c.gC2 / std::pow(pabs, c.gtmp2);
}

double getvolliq(void)
{
    double pabs = c.gpabs;
    // Returns 1 above saturation rather than the compressed volume.
    if (pabs >= c.gstp) return 1.0;
    if (pabs <= c.gvstp - c.goffset) return 0.0;
    double phi = PhiVap(pabs, c.gvstp, c.goffset);
    return (1.0 - phi) * viscosityLiquidVolume(pabs, pabs - HYD_PATM);
}

double getvolvap(void)
{
    double pabs = c.gpabs;
    if (pabs >= c.gvstp) return 0.0;
    return PhiVap(pabs, c.gvstp, c.goffset) * c.gC4 / std::pow(pabs, c.gtmp2);
}

}  // extern "C"

// --------------------------------------------------------- old general law

namespace {

// f is the free-air fraction, d the dissolved one, e the free-air expansion ratio and m the liquid
// compression factor.
struct OldState {
    double pabs, f, d, e, m;
};

// Free and dissolved air, expansion of free air and compression of the
// liquid below the saturation pressure.
OldState oldState(double p)
{
    OldState s;
    s.pabs = p + HYD_PATM;
    // The floor test is strict here, so exactly 1e-10 passes without stepdn_.
    if (s.pabs < kFloor) {
        stepdn_();
        s.pabs = kFloor;
    }
    c.gpabs = s.pabs;
    s.f = ffair(s.pabs, c.gstp, c.gair);
    s.d = c.gair - s.f;
    s.e = std::pow(HYD_PATM / s.pabs, c.gtmp2);
    s.m = std::exp(-(s.pabs - HYD_PATM) / c.gbmnom);
    return s;
}

double oldMass(const OldState &s)
{
    // Mass per reference volume: liquid with dissolved air on the non-free share, plus free air at
    // grhogas.
    return (s.d * c.grhogas / (1.0 - s.d) + c.grho) * (1.0 - s.f) + s.f * c.grhogas;
}

// Free air expands by e while the rest compresses by m.
double oldVolume(const OldState &s) { return s.f * s.e + (1.0 - s.f) * s.m; }

}  // namespace

extern "C" {

double rhoatpold(const double *p)
{
    // Above saturation, the exponential law of rhoatpidx_ without slope or tables.
    if (*p + HYD_PATM >= c.gstp) {
        double x = *p / c.gbmnom;
        if (x > kMaxExponent) {
            stepdn_();
            x = kMaxExponent;
        }
        return c.grhomix * std::exp(x);
    }
    OldState s = oldState(*p);
    return oldMass(s) / oldVolume(s);
}

double bmatpold(const double *p)
{
    if (*p + HYD_PATM >= c.gstp) return c.gbmnom;
    OldState s = oldState(*p);
    double f = s.f, d = s.d;
    double df = dffair(s.pabs, c.gstp, c.gair);
    double mass = oldMass(s);
    double volume = oldVolume(s);
    double dMass = c.grhogas * (((-c.gair - 1.0 + 2.0 * f) - d * (1.0 - f) / (1.0 - d)) / (1.0 - d) + 1.0) -
                   c.grho;
    double dVolume = df * (s.m - s.e) + s.m * (1.0 - f) / c.gbmnom +
                     (f / c.gnpoly / HYD_PATM) * std::pow(HYD_PATM / s.pabs, c.gtmp1);
    // dMass is multiplied by df, so it is a derivative with respect to the free-air fraction,
    // while dVolume is per pressure.
    return mass * volume / (volume * dMass * df + mass * dVolume);
}

double muatpold(const double *p)
{
    if (*p + HYD_PATM >= c.gstp) return c.gmuliq;
    OldState s = oldState(*p);
    double b = s.f;
    double air = b * s.e;
    // Liquid viscosity raised by 1000 times the free-air volume fraction: a fraction of 0.01
    // multiplies it by 11.
    return c.gmuliq * (1.0 + 1000.0 * air / (air + (1.0 - b) * s.m));
}

}  // extern "C"
