// Fuel property correlations: the data of the twelve fuels, the set-up of the
// fuel of the current fluid, and density, bulk moduli, mass transfer,
// viscosity, void fraction and temperature rise.
#include "hydraulics/vkr_fuels.h"

#include <cmath>

#include "hydraulics/vkr_constants.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_generallaws.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"

namespace {

// Fuel indices run from 1 to this count and setkqid_ rejects any other, so the all-zero entry 0 of
// kFuel is never selected.
const int kFuels = 12;

// Per-fuel constants: a reference density with linear thermal expansion, the Tait coefficients of
// the liquid law, and four coefficients of the exponential viscosity law in kqmu_.
struct FuelData {
    double rhoRef;   // kg/m3
    double alpha;    // 1/K
    double tait[5];  // C, then the Tait pressure k1 + k2 T + k3 T^2 + k4 T^3 in bar
    double visc[4];
};

// Indexed directly by KQTYPE, hence one row more than kFuels; fuels 5, 6, 8 and 9 have zero cubic
// and quartic terms, so their Tait pressure is quadratic in temperature.
const FuelData kFuel[kFuels + 1] = {
    {0, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0}},
    {1035.108, 0.0006579697, {0.08481567, 2806.101, -1.978017, -0.02329587, 3.58349e-05},
     {0.293674, 0.422, 674.508, 0.00149217}},
    {1062.271, 0.0006584334, {0.0848069, 2843.279, -1.978511, -0.02329518, 3.58349e-05},
     {0.271122, 0.475, 709.923, 0.00144363}},
    {1022.569, 0.0006647206, {0.08482289, 2774.61, -1.982286, -0.02328948, 3.58349e-05},
     {0.106586, 1.094, 731.274, 0.00161056}},
    {1006.008, 0.0006847224, {0.08484366, 2713.23, -1.996511, -0.02326879, 3.58349e-05},
     {0.241184, 0.614, 578.107, 0.00255794}},
    {1088.579, 0.0006458006, {0.0879071, 2412.009, -3.908262, 0, 0},
     {0.380016, 0.665, 797.638, 0.00128682}},
    {1060.493, 0.0006585316, {0.08254468, 2206.858, -3.806216, 0, 0},
     {1.11841, 0.224, 793.381, 0.000854734}},
    {1040.67204, 0.000659726416,
     {0.0941315423, 1230.24675, 6.95471889, -0.0322785048, 3.13310487e-05},
     {1.23042, 0.187, 779.218, 0.000826673}},
    {1036.897, 0.000647385, {0.08212297, 2112.575, -3.583398, 0, 0},
     {0.04656, 1.463, 1026.743, 0.000310215}},
    {1052.303, 0.0006364883, {0.08113688, 2047.566, -3.27722, 0, 0},
     {0.0658555, 1.184, 998.794, 0.000337552}},
    {1017.12586135873, 0.000655986272916697,
     {0.109128400177309, 6041.3770581985, -24.6176866461354, 0.035833679978047,
      -1.87839241044339e-05},
     {0.0902447951443263, 0.9992670999823074, 919.2576031208006, 0.00047361440048080696}},
    {1009.65871593012, 0.000699955739879495,
     {0.110486697642569, 7123.58761530181, -33.6798894048877, 0.057287519447579,
      -3.41730057905469e-05},
     {0.06593166350747327, 1.3051069538396174, 943.3186801266258, 0.000587403842575559}},
    {1042.01620478575, 0.000656168749811464,
     {0.108064950058308, 6008.35764766439, -24.1552804573572, 0.0347487552837876,
      -1.7966945888523e-05},
     {0.12308122545866726, 0.8330143430054235, 927.9852911726209, 0.00043368363799852817}},
};

// Upper end in bar of the pressure range of the correlations; clampPressure cuts higher pressures
// to it.
const double kMaxBar = 5000.0;
// Limits of the temperature passed in, before the pressure-dependent rise is added, so DEGK itself
// can go above kTmax.
const double kTmin = 243.15, kTmax = 633.15;
// Cap on the temperature used by the viscosity law only.
const double kTviscMax = 453.15;
const double kAirRef = 1.293;
const double kCelsiusZero = 273.15;

// Set-up of the selected fuel.
int KQTYPE = 1;
// Upper vapour pressure, absolute Pa; setUp makes it the gauge upper vapour pressure plus
// HYD_PATM, and vapour forms below it.
double VSTP = 50000.0;
// Width in Pa of the vaporisation band; at or below VSTP - OFFSET the fluid is all vapour (THETA =
// 1).
double OFFSET = 10000.0;
double Molesperkg = 5.0;
const double Ru = 8.3145107;
// Air volume fraction at the reference state; a value not above zero means no air, and setUp holds
// it at -1 while computing the air-free reference density.
double AIR = -1.0;
// Reciprocal polytropic index, used as the exponent of gas compression and in the gas bulk modulus
// PABS / RGAMMA.
double RGAMMA = 1.0 / 1.4;
// Temperature rise at the gauge upper vapour pressure, added to DEGK in the vapour density.
double TEMPINC = 0.0;
double RHOLIQREF = 0.0;
// Air density at the reference state, used for the air mass and volume fractions of the set-up
// mixture.
double RHOAIRREF = kAirRef;
// The reference air density rescaled to the set-up temperature; kqrho_ compresses this one
// polytropically.
double RHOAIRREF2 = kAirRef;
double MUAIR = 0.0, MUVAP = 0.0;
// setUp clears it; while it is nonzero, kqrho_ runs inkqprop_ before evaluating.
int kqMustInit = 1;

// Legacy set-up values.
int gindex = 1;
// Values stored by setkqid2_ and reused by inkqprop_ when the current fluid has no fuel record.
double ghsvp = 0.0, glsvp = 0.0, gemm = 0.0, gmuair = 0.0, gmuvap = 0.0;

// Intermediate quantities of the last evaluation.
double PRESS, PABS, DEGK, THETA, RHOVT, HILF, RHOLIQ, RHOVAP, RHONOAIR, RHOAIR, PHI, VOL;

// One-entry density cache.
double kqrho_cache = 1000.0;
// Cache keys of kqrho_, chosen so a first call with ordinary arguments evaluates.
double p_cache = -1e30;
double temp_cache = -1e30;
int index_cache = -1;

// When nonzero, kqrho_ suppresses the out-of-range warnings; kqrholiq_ ignores it.
int kq_nocomment = 0;
// One flag per fluid index, set once that index has been warned about, so each index is reported
// at most once.
int gOutOfRange[HYD_INDEX_COUNT];

// Marks the density cache stale by changing its temperature key, so a later kqrho_ hit cannot
// leave intermediates overwritten by another state.
void forgetCache() { temp_cache = -kCelsiusZero; }

// Clamps into [kTmin, kTmax]; for example 200 K becomes 243.15 K.
double limitTemperature(double t) { return t < kTmin ? kTmin : (t > kTmax ? kTmax : t); }

// Sets the intermediate DEGK as well as returning it; the other laws read DEGK afterwards.
double temperatureAt(double pBar, double t)
{
    DEGK = limitTemperature(t);
    // At 100 bar and 300 K the rise is 100 * (0.0141 - 0.000198) = 1.3902, giving 301.3902 K.
    DEGK += pBar * (0.0141 - 1.98e-6 * pBar);
    return DEGK;
}

// Pressure clamped into the measured range, with the warning once per index.
void clampPressure(double p, int idx, bool quietAllowed)
{
    // From here PRESS holds gauge bar for the Tait law and temperature, while liquidState takes
    // the absolute pressure from the unclamped p.
    PRESS = p * 1e-5;
    // Warns only for an index not yet reported, and in silent mode only when the caller does not
    // allow quiet.
    bool report = !gOutOfRange[idx] && !(quietAllowed && kq_nocomment);
    if (PRESS > kMaxBar) {
        PRESS = kMaxBar;
        if (report) {
            gOutOfRange[idx] = 1;
            vkrfprintf(stderr,
                       "\nThe fluid properties are based on measurements in the pressure range 0 "
                       "to %6.2f bar.\n",
                       kMaxBar);
            vkrfprintf(stderr, "\nThe pressure value is beyond the recommended values: its value is %6.2f bar.\n",
                       p * 1e-5);
            vkrfprintf(stderr, "\nWarning: the properties of the fluid indexed %d may be wrong.\n", idx);
        }
        return;
    }
    // After setUp, VSTP - OFFSET - HYD_PATM equals the gauge lower vapour pressure, so this is
    // that pressure in bar.
    double lowest = (VSTP - OFFSET - HYD_PATM) / 1e5;
    if (PRESS < lowest) {
        PRESS = lowest;
        if (report) {
            gOutOfRange[idx] = 1;
            vkrfprintf(stderr, "\nLiquid does not exist below %1.3f bar !\n", lowest);
            vkrfprintf(stderr, "\nThe pressure value is %6.2f bar.\n", p * 1e-5);
            vkrfprintf(stderr, "\nWarning: the properties of the fluid indexed %d may be wrong.\n", idx);
        }
    }
}

// Absolute pressure, vapour fraction and liquid density at (PRESS, T).
void liquidState(double p, double t)
{
    // Requires PRESS from clampPressure; the temperature uses the clamped pressure.
    temperatureAt(PRESS, t);
    PABS = p + HYD_PATM;
    // Absolute pressure is floored at 1e-10 Pa, with stepdn_ called, so the power and log terms
    // below stay defined.
    if (PABS <= 1e-10) {
        stepdn_();
        PABS = 1e-10;
    }
    THETA = KQThetaVap(PABS, VSTP);
    RHOVAP = 0.0;
    RHOLIQ = 0.0;
    // Ideal-gas vapour density at VSTP with the temperature raised by TEMPINC, expanded
    // polytropically down to PABS; it stays zero without vapour.
    if (THETA > 0.0)
        RHOVAP = std::pow(PABS / VSTP, RGAMMA) * VSTP / (Molesperkg * Ru * (DEGK + TEMPINC));
    // Liquid density only while some liquid remains; at THETA = 1 RHOLIQ stays zero, which the
    // bulk-modulus code tests.
    if (THETA < 1.0) {
        const FuelData &f = kFuel[KQTYPE];
        RHOVT = f.rhoRef * (1.0 - f.alpha * DEGK);
        HILF = f.tait[1] + DEGK * (f.tait[2] + DEGK * (f.tait[3] + DEGK * f.tait[4]));
        // Tait law: at PRESS = 0 the log is zero and RHOLIQ equals the temperature-corrected
        // density RHOVT.
        RHOLIQ = RHOVT / (1.0 - f.tait[0] * std::log((HILF + PRESS) / HILF));
    }
}

// d(rho_liquid)/dp per Pa at the intermediate state.
double liquidSlope()
{
    // Reads PRESS, DEGK, HILF and RHOVT, so it holds only right after liquidState for the same
    // state.
    const FuelData &f = kFuel[KQTYPE];
    double p = PRESS, t = DEGK, h = HILF;
    double l = std::log((h + p) / h);
    double c = f.tait[0];
    // Pressure derivative, per bar, of the rise in temperatureAt.
    double dT = 0.0141 - 3.96e-6 * p;
    double dH = f.tait[2] + 2.0 * f.tait[3] * t + 3.0 * f.tait[4] * t * t;
    // Product and chain rule on RHOVT / (1 - C ln((H+P)/H)), where RHOVT and H both depend on p
    // through the temperature.
    double perBar =
        (-f.rhoRef * f.alpha * dT + RHOVT / (1.0 - c * l) * c * (h - p * dH * dT) / (h * (h + p))) /
        (1.0 - c * l);
    return perBar / 1e5;
}

// Bulk modulus as rho / (d rho / dp); with no liquid it returns 1.0 instead.
double liquidBulkModulus() { return RHOLIQ > 0.0 ? RHOLIQ / liquidSlope() : 1.0; }

// Air mass fraction from its reference volume fraction: with AIR = 0.01, RHOLIQREF = 1000 and
// RHOAIRREF = 1.293 it is 0.01293 / 990.01293, about 1.3e-5; a negative or NaN AIR gives zero.
double airMassFraction()
{
    if (!(AIR > 0.0)) return 0.0;
    return AIR * RHOAIRREF / ((1.0 - AIR) * RHOLIQREF + AIR * RHOAIRREF);
}

// Vapour share of the air-free mass per unit volume; zero when that mass is zero.
double vapourMassFraction()
{
    double v = THETA * RHOVAP;
    double m = v + (1.0 - THETA) * RHOLIQ;
    return m != 0.0 ? v / m : 0.0;
}

// Steps 2 to 4 of the set-up, from the values of a record or the legacy ones.
void setUp(int fuel, double high, double low, double molarMass, double muAir, double muVap,
           double air, double temperature, double n)
{
    // VSTP must be set before setkqid_, which derives TEMPINC from it.
    VSTP = high + HYD_PATM;
    OFFSET = high - low;
    Molesperkg = 1000.0 / molarMass;
    setkqid_(&fuel);
    // Cleared before the kqrho_ call below, so that call does not start inkqprop_ again.
    kqMustInit = 0;
    // The reference liquid density is taken air-free at 0 Pa gauge and 273.15 K.
    AIR = -1.0;
    const double zero = 0.0, freezing = kCelsiusZero;
    RHOLIQREF = kqrho_(&zero, &freezing);
    // The reference call left an air-free density in the cache, which would no longer match once
    // AIR is set.
    forgetCache();
    AIR = air;
    RHOAIRREF = kAirRef;
    // Air density rescaled by 273.15 / T: at 293.15 K it is about 1.205 kg/m3.
    RHOAIRREF2 = kCelsiusZero / temperature * kAirRef;
    MUAIR = muAir;
    MUVAP = muVap;
    RGAMMA = 1.0 / n;
}

}  // namespace

extern "C" {

double KqUpperVapourPressure(void) { return VSTP; }

void Set_kqprop_silent_(int flag) { kq_nocomment = flag; }

// An index outside 1 to 12 ends the program through VkrExit.
void setkqid_(const int *fuel)
{
    if (*fuel < 1 || *fuel > kFuels) {
        vkrfprintf(stderr, "Invalid fuel index for Kestmar data\n");
        vkrfprintf(stderr, "Index should be in range 1 to 12 inclusive;\n");
        vkrfprintf(stderr, "Value supplied is %d.\n", *fuel);
        vkrfprintf(stderr, "Terminating the program.\n\n");
        VkrExit(1);
    }
    KQTYPE = *fuel;
    // The temperatureAt rise at the gauge upper vapour pressure in bar, without the temperature
    // clamp.
    double x = (VSTP - HYD_PATM) / 1e5;
    TEMPINC = x * (0.0141 - 1.98e-6 * x);
    SetKestmarProperties();
}

void inkqprop_(void)
{
    int idx = gFluidProps.ghindex;
    // Legacy values from setkqid2_ apply when the fluid type is not 2 and the fluid index is 0;
    // otherwise the fuel record of the index is read.
    if (gFluidProps.ghftype != 2 && idx == 0) {
        setUp(gindex, ghsvp, glsvp, gemm, gmuair, gmuvap, getair_(), getemp_(), getpol_());
        return;
    }
    const FuelFluidProp *r = retkqprop_(&idx);
    setUp(r->fuel, r->vapourPressureHigh, r->vapourPressureLow, r->vapourMolarMass,
          r->airViscosity, r->vapourViscosity, r->airFraction, r->temperature,
          r->polytropicIndex);
}

void setkqid2_(const int *fuel, const double *vapourPressureHigh,
               const double *vapourPressureLow, const double *vapourMolarMass,
               const double *airViscosity, const double *vapourViscosity)
{
    gindex = *fuel;
    ghsvp = *vapourPressureHigh;
    glsvp = *vapourPressureLow;
    gemm = *vapourMolarMass;
    gmuair = *airViscosity;
    gmuvap = *vapourViscosity;
    setUp(gindex, ghsvp, glsvp, gemm, gmuair, gmuvap, getair_(), getemp_(), getpol_());
}

double kqt_(const double *pBar, const double *t)
{
    // Overwrites an intermediate quantity of the cached density.
    forgetCache();
    return temperatureAt(*pBar, *t);
}

// Vapour fraction: 0 at or above pu, 1 at or below pu - OFFSET, a smooth step between.
double KQThetaVap(double pabs, double pu) { return PhiVap(pabs, pu, OFFSET); }

// Derivative of that fraction with respect to pabs, zero outside the band.
double DThetaVap(double pabs, double pu) { return DPhiVap(pabs, pu, OFFSET); }

double kqrho_(const double *p, const double *t)
{
    if (kqMustInit) {
        VkrResetIntAtEnd(&kqMustInit, 1);
        inkqprop_();
    }
    int idx = gFluidProps.ghindex;
    // A hit returns without recomputing; the intermediates still hold this state because the
    // functions that overwrite them invalidate the cache first.
    if (*p == p_cache && *t == temp_cache && idx == index_cache) return kqrho_cache;
    // quietAllowed is true, so Set_kqprop_silent_ can silence the warnings here.
    clampPressure(*p, idx, true);
    liquidState(*p, *t);
    // Air-free mixture density weighted by the vapour fraction.
    RHONOAIR = (1.0 - THETA) * RHOLIQ + THETA * RHOVAP;
    double rho = RHONOAIR;
    if (AIR > 0.0) {
        // Air compressed polytropically from atmospheric pressure.
        RHOAIR = std::pow(PABS / HYD_PATM, RGAMMA) * RHOAIRREF2;
        // Volume per unit reference volume: the air-free part scales by its density ratio and air
        // by its own; PHI is the air share of it.
        VOL = (1.0 - AIR) * RHOLIQREF / RHONOAIR + AIR * RHOAIRREF / RHOAIR;
        PHI = (AIR * RHOAIRREF / RHOAIR) / VOL;
        rho = PHI * RHOAIR + (1.0 - PHI) * RHONOAIR;
    }
    // RHOAIR, PHI and VOL stay set for kqmu_, kqbm2_ and kqvoidcontent_.
    kqrho_cache = rho;
    p_cache = *p;
    temp_cache = *t;
    index_cache = idx;
    return rho;
}

double kqrholiq_(const double *p, const double *t)
{
    forgetCache();
    clampPressure(*p, gFluidProps.ghindex, false);
    liquidState(*p, *t);
    // Zero when all vapour; the warnings here ignore silent mode.
    return THETA >= 1.0 ? 0.0 : RHOLIQ;
}

double kqbmliq_(const double *p, const double *t)
{
    // Called for its intermediates; the bulk modulus reads the liquid state it leaves.
    kqrholiq_(p, t);
    return liquidBulkModulus();
}

double kqbm2_(const double *p, const double *t)
{
    // kqrho_ sets THETA, RHOLIQ, RHOVAP, PABS and RHOAIR used below.
    double rho = kqrho_(p, t);
    double xa = airMassFraction();
    double xv = vapourMassFraction();
    // Sum of mass-fraction-weighted compressibilities: 1/(K rho) for liquid and 1/(rho n PABS) for
    // vapour and air; vapour takes its share of the non-air mass.
    double s = 0.0;
    if (RHOLIQ > 0.0) s += (1.0 - xa) * (1.0 - xv) / (liquidBulkModulus() * RHOLIQ);
    if (THETA > 0.0) s += (1.0 - xa) * xv / (RHOVAP * PABS / RGAMMA);
    if (AIR > 0.0) s += xa / (RHOAIR * PABS / RGAMMA);
    return 1.0 / (rho * s);
}

double kqgasmtransferatp_(const double *p, const double *t)
{
    double rho = kqrho_(p, t);
    // Zero outside the vaporisation band, where THETA does not change.
    if (PABS >= VSTP || PABS <= VSTP - OFFSET) return 0.0;
    double bl = liquidBulkModulus();
    double dTheta = DThetaVap(PABS, VSTP);
    double m = THETA * RHOVAP + (1.0 - THETA) * RHOLIQ;
    // Extra compressibility from vapour formation, from dTheta and the change of each phase's
    // density, scaled by the air-free mass share.
    return (1.0 - airMassFraction()) * RHOVAP * RHOLIQ *
           ((1.0 - THETA) * THETA * (RGAMMA / PABS - 1.0 / bl) + dTheta) / (m * m) *
           (1.0 / RHOLIQ - 1.0 / RHOVAP) * rho;
}

double kqbm_(const double *p, const double *t)
{
    // Compressibilities add; the second call finds the state in the kqrho_ cache.
    return 1.0 / (1.0 / kqbm2_(p, t) + kqgasmtransferatp_(p, t));
}

double kqmu_(const double *p, const double *t)
{
    // Needs DEGK, PRESS, RHOVT, RHOLIQ, THETA and PHI of this state.
    kqrho_(p, t);
    const FuelData &f = kFuel[KQTYPE];
    double tm = DEGK > kTviscMax ? kTviscMax : DEGK;
    double liquid;
    // Fuels 1 to 9 use a density from a Tait law with a fixed C of 0.0844 and a Tait pressure
    // linear in the capped temperature; fuels 10 to 12 use RHOLIQ.
    if (KQTYPE <= 9) {
        double h = -5.628 * tm + (f.rhoRef * 0.0009233 / f.alpha + 1326.58);
        double rho = RHOVT / (1.0 - 0.0844 * std::log((h + PRESS) / h));
        // Viscosity grows exponentially as rho nears visc[2] * (1 + visc[3] T); the factor 0.001
        // scales visc[0].
        liquid = f.visc[0] * 0.001 * std::exp(f.visc[1] * rho / (f.visc[2] * (1.0 + f.visc[3] * tm) - rho));
    } else {
        liquid = f.visc[0] * 0.001 *
                 std::exp(f.visc[1] * RHOLIQ / ((1.0 + f.visc[3] * tm) * f.visc[2] - RHOLIQ));
    }
    // Blended linearly by vapour fraction, then by air volume fraction PHI.
    double mu = THETA > 0.0 ? THETA * MUVAP + (1.0 - THETA) * liquid : liquid;
    if (AIR > 0.0) mu = PHI * MUAIR + (1.0 - PHI) * mu;
    return mu;
}

double kqvoidcontent_(const double *p, const double *t)
{
    kqrho_(p, t);
    // Without air the void fraction is the vapour fraction.
    if (!(AIR > 0.0)) return THETA;
    // Volumes per reference volume of the air-free part and of air; the void is the vapour share
    // of the first plus all of the second.
    double liquid = (1.0 - AIR) * RHOLIQREF / RHONOAIR;
    double air = AIR * RHOAIRREF / RHOAIR;
    return (THETA * liquid + air) / (liquid + air);
}

}  // extern "C"
