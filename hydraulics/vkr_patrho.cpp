// Pressure from density through inverse splines built from the fluids' own
// density laws, and through per-system density tables for fluids with a
// user density function.
#include "hydraulics/vkr_patrho.h"

#include <cmath>
#include <cstdlib>
#include <memory>

#include "expressions/vkr_nlsolv.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_fuels.h"
#include "hydraulics/vkr_generallaws.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"

#include "tables/vkr_splines.h"

// Must increase, because pfromrho_ locates a density by bin between neighbouring entries.
// fillEntry never evaluates the density at the first pressure and stores 0 there instead.
const double kPFromRhoPressures[PFROMRHO_POINTS] = {
    -101300, -100000, -93000, -92000, -91500, -91000, -90800, -90700, -90500, -90300, -90200,
    -90000,  -80000,  -70000, -60000, -50000, -40000, -30000, -20000, -10000, 0,
    1e5,     2e5,     3e5,    4e5,    5e5,    6e5,    7e5,    8e5,    9e5,    1e6,
    2e6,     3e6,     4e6,    5e6,    6e6,    7e6,    8e6,    9e6,    1e7,
    2e7,     3e7,     4e7,    5e7,    6e7,    7e7,    8e7,    9e7,    1e8,
    2e8,     3e8,     4e8,    5e8};

namespace {

// Shorthand for the global fluid property cache, read for the saturation, vapour and bulk-modulus
// data.
FluidPropCache &c = gFluidProps;

// Point counts of the three geometric segments of a sweep: below the upper vapour pressure, from
// there to saturation, and above saturation; 5000 points in all.
const int kBelowVapour = 1500, kToSaturation = 2000, kAboveSaturation = 1500;
const int kSweepPoints = kBelowVapour + kToSaturation + kAboveSaturation;
const int kOldPoints = 2000;
const double kOldLowest = 1300.0;   // absolute, Pa
const double kFuelSaturation = 4.5e8;
// Caps the exponent of the exponential density law so exp stays finite.
const double kMaxExponent = 100.0;

// Slot of the tables in the system's property array; zero or negative means it has not been looked
// up yet.
int pRhoPropsIdx = -1;
// Set by pfromrho_ just before nlsolvb_ runs, then read by calcrho.
double targetDensity = 0.0;         // of the running root search

// Fuel range warnings off while a sweep evaluates far outside the range.
struct QuietFuel {
    // Warnings are silenced for the lifetime of the object and turned back on when it goes out of
    // scope, even on an early return.
    QuietFuel() { Set_kqprop_silent_(1); }
    ~QuietFuel() { Set_kqprop_silent_(0); }
};

// One allocation holds both arrays: pressures in the first n slots and densities in the next n.
// The nothrow allocation lets MemoryError report which caller ran short.
struct Points {
    std::unique_ptr<double[]> storage;
    double *pressure;
    double *density;
    explicit Points(int n, const char *who)
        : storage(new (std::nothrow) double[2 * size_t(n)])
    {
        if (!storage) MemoryError(who);
        pressure = storage.get();
        density = pressure + n;
    }
};

// A cubic spline p(rho) through the points, natural at both ends and
// continued linearly outside them; -1 when it cannot be made.
int inverseSpline(int n, double *density, double *pressure)
{
    int natural = 1, linear = 1;
    double noSlope = 0.0;
    return splinit_(&n, density, pressure, &natural, &noSlope, &natural, &noSlope, &linear, &linear);
}

double splineAt(int handle, double rho) { return getspl_(&handle, &rho); }

[[noreturn]] void belowAbsoluteZero(const char *what, double pabs, int index)
{
    vkrfprintf(stderr, "\nError while creating spline rho = f(p)");
    vkrfprintf(stderr, "\nThe %s (%g Pa gauge) is at or below absolute zero pressure.", what,
               pabs - HYD_PATM);
    vkrfprintf(stderr, "\nError in FP04 index %d.\n", index);
    VkrExit(1);
}

// Null until InitGlobalPRhoTablesIfNecessary has looked up the slot.
PFromRhoTables *currentTables()
{
    if (pRhoPropsIdx <= 0) return nullptr;
    return static_cast<PFromRhoTables *>(GetGlobalSystem()->props[pRhoPropsIdx]);
}

// Evaluates the density at every fixed pressure after the first and clears the stale flag.
void fillEntry(PFromRhoEntry &e)
{
    QuietFuel quiet;
    e.densities[0] = 0.0;
    for (int i = 1; i < PFROMRHO_POINTS; ++i) e.densities[i] = rhoatp_(&kPFromRhoPressures[i]);
    e.stale = 0;
}

// The spline case of a record's handle: everything but a density table.
bool holdsSpline(const GeneralFluidProp &r)
{
    // Equal high and low vapour pressures mark the old general formulation, which always keeps a
    // spline.
    bool oldGeneral = r.vapourPressureHigh == r.vapourPressureLow;
    return oldGeneral || !r.userDensity;
}

}  // namespace

extern "C" {

// Both input pressures are absolute, while the points are stored as gauge (minus HYD_PATM).
// Segment one runs from low up toward pv, segment two from pv up toward ps, and segment three from
// ps up toward high. The points are geometric, so they are dense near each lower end. Example: pv
// = 2000 Pa gives low = 100 and a ratio of 20^(1/1500) per step.
int create_spline_patrho_(const double *upperVapourPressure, const double *satPressure,
                          const int *index)
{
    double pv = *upperVapourPressure, ps = *satPressure;
    // The point spacing needs both pressures above absolute zero.
    if (!(pv > 0.0)) belowAbsoluteZero("upper vapour pressure", pv, *index);
    if (!(ps > 0.0)) belowAbsoluteZero("saturation pressure", ps, *index);
    double low = 100.0, high = 5e8;
    // Raising high above ps keeps the third segment increasing.
    if (ps >= 5e8) high = ps + 100.0;
    // For a vapour pressure at or below 100 Pa absolute, the sweep starts at half of it instead.
    if (low >= pv) low = pv / 2.0;

    Points pts(kSweepPoints, "create_spline_patrho_");
    double *x = pts.pressure;
    double r1 = std::pow(pv / low, 1.0 / kBelowVapour);
    for (int i = 0; i < kBelowVapour; ++i)
        x[kBelowVapour - 1 - i] = pv - (std::pow(r1, i + 1) - 1.0) * low - HYD_PATM;
    double r2 = std::pow(ps / pv, 1.0 / kToSaturation);
    for (int i = 0; i < kToSaturation; ++i) x[kBelowVapour + i] = pv * std::pow(r2, i) - HYD_PATM;
    double r3 = std::pow(high / ps, 1.0 / kAboveSaturation);
    for (int i = 0; i < kAboveSaturation; ++i)
        x[kBelowVapour + kToSaturation + i] = ps * std::pow(r3, i) - HYD_PATM;

    int n = kSweepPoints;
    {
        QuietFuel quiet;
        // The sweep stops at the first density that does not strictly increase, so the spline's
        // abscissae stay monotone. Only the first n points are used.
        for (int i = 0; i < kSweepPoints; ++i) {
            pts.density[i] = rhoatp_(&x[i]);
            if (i > 0 && !(pts.density[i] > pts.density[i - 1])) {
                n = i;
                break;
            }
        }
    }
    // Density is the spline's x and pressure its y, which makes the spline the inverse of the
    // density law.
    int handle = inverseSpline(n, pts.density, x);
    if (handle < 0) {
        vkrfprintf(stderr, "\nError while creating spline rho = f(p)");
        vkrfprintf(stderr, "\nError in FP04 index %d.\n", *index);
        VkrExit(1);
    }
    return handle;
}

// The spline is built on first use from the cache's vapour and saturation pressures. For kind 1 it
// answers every density. Otherwise, densities at or above the saturation density are inverted in
// closed form: p = B*ln(rho/rho_mix) when the slope k is 0, and p = ((rho/rho_mix)^k - 1)*B/k
// otherwise.
double PatrhoFromSpline(GeneralFluidProp *r, double rho)
{
    if (r->pFromRhoHandle == -1)
        r->pFromRhoHandle = create_spline_patrho_(&c.gvstp, &c.gstp, &r->index);
    if (r->kind == 1) return splineAt(r->pFromRhoHandle, rho);
    double k = r->bulkModulusSlope;
    double satGauge = c.gstp - HYD_PATM;
    double rhoSat;
    if (k == 0.0) {
        double x = satGauge / c.gbmnom;
        // The exponent is capped at kMaxExponent and stepdn_ is called.
        if (x > kMaxExponent) {
            x = kMaxExponent;
            stepdn_();
        }
        rhoSat = c.grhomix * std::exp(x);
    } else {
        rhoSat = c.grhomix * std::pow(1.0 + k * satGauge / c.gbmnom, c.gC5);
    }
    if (rho >= rhoSat) {
        if (k == 0.0) return c.gbmnom * std::log(rho / c.grhomix);
        return (std::pow(rho / c.grhomix, k) - 1.0) * c.gbmnom / k;
    }
    return splineAt(r->pFromRhoHandle, rho);
}

// The temperature t is used only when the spline is first built: kqrho_ at gauge zero supplies the
// upper vapour pressure, and kFuelSaturation stands in as the saturation pressure.
double kqpatrho_(const int *index, const double *rho, const double *t)
{
    FuelFluidProp *r = retkqprop_(index);
    if (r->pFromRhoHandle == -1) {
        const double zero = 0.0;
        kqrho_(&zero, t);
        double pv = KqUpperVapourPressure();
        r->pFromRhoHandle = create_spline_patrho_(&pv, &kFuelSaturation, index);
    }
    return splineAt(r->pFromRhoHandle, *rho);
}

// Builds its spline on first use from 2000 geometric points, starting at 1300 Pa absolute and
// rising to just below the saturation pressure. At or above the saturation density it uses the
// logarithmic bulk-modulus inverse.
double patrhoold(const double *rho)
{
    double satGauge = c.gstp - HYD_PATM;
    double rhoSat = rhoatpold(&satGauge);
    GeneralFluidProp *r = c.gptrfprop;
    if (r->pFromRhoHandle == -1) {
        Points pts(kOldPoints, "patrhoold");
        double ratio = std::pow(c.gstp / kOldLowest, 1.0 / kOldPoints);
        for (int i = 0; i < kOldPoints; ++i) {
            pts.pressure[i] = kOldLowest * std::pow(ratio, i) - HYD_PATM;
            pts.density[i] = rhoatpold(&pts.pressure[i]);
        }
        r->pFromRhoHandle = inverseSpline(kOldPoints, pts.density, pts.pressure);
    }
    if (*rho >= rhoSat) return c.gbmnom * std::log(*rho / c.grhomix);
    return splineAt(r->pFromRhoHandle, *rho);
}

// The tables are calloc'd, so count starts at 0 and entries at null. resetrhotables is registered
// once, with the slot's address, to run at the end.
PFromRhoTables *InitGlobalPRhoTablesIfNecessary(void)
{
    if (pRhoPropsIdx <= 0) pRhoPropsIdx = VkrGetPropertyIndex("PFROMRHO_TABLES");
    void *&slot = GetGlobalSystem()->props[pRhoPropsIdx];
    if (!slot) {
        slot = std::calloc(1, sizeof(PFromRhoTables));
        if (!slot) MemoryError("InitGlobalPRhoTablesIfNecessary");
        VkrInstallAtEndPtr(resetrhotables, &slot);
    }
    return static_cast<PFromRhoTables *>(slot);
}

// Nulls the slot after freeing it, so a later InitGlobalPRhoTablesIfNecessary allocates afresh.
void resetrhotables(int, void *slot)
{
    void **s = static_cast<void **>(slot);
    PFromRhoTables *t = static_cast<PFromRhoTables *>(*s);
    if (!t) return;
    if (t->count > 0) std::free(t->entries);
    std::free(t);
    *s = nullptr;
}

// A fluid index that is already present returns its existing position. Otherwise the array grows
// by one entry, the new entry's densities are evaluated, and its position is returned.
int prhotable_(const int *index)
{
    PFromRhoTables *t = InitGlobalPRhoTablesIfNecessary();
    for (int i = 0; i < t->count; ++i)
        if (t->entries[i].index == *index) return i;
    PFromRhoEntry *grown = static_cast<PFromRhoEntry *>(
        std::realloc(t->entries, sizeof(PFromRhoEntry) * size_t(t->count + 1)));
    if (!grown) MemoryError("prhotables");
    t->entries = grown;
    PFromRhoEntry &e = t->entries[t->count];
    e.index = *index;
    fillEntry(e);
    return t->count++;
}

// Root-search residual: the target density minus the density at pressure *p.
double calcrho(double *p) { return targetDensity - rhoatp_(p); }

// Needs tables already made by prhotable_. A stale entry is refilled first, and densities outside
// the table return the table's end pressures. Inside a bin, linear interpolation gives the
// starting guess, and nlsolvb_ refines it within [p0, p1]. Example: r0 = 850, r1 = 851 and rho =
// 850.25 start at p0 + 0.25*(p1 - p0).
double pfromrho_(const double *rho, const int *position)
{
    PFromRhoEntry &e = currentTables()->entries[*position];
    if (e.stale) fillEntry(e);
    double x = *rho;
    int n = PFROMRHO_POINTS;
    int b = getintbin_(&x, e.densities, &n);
    if (b == -1) return kPFromRhoPressures[0];
    if (b == PFROMRHO_POINTS - 1) return kPFromRhoPressures[PFROMRHO_POINTS - 1];
    double p0 = kPFromRhoPressures[b], p1 = kPFromRhoPressures[b + 1];
    double r0 = e.densities[b], r1 = e.densities[b + 1];
    double p = ((r1 - x) * p0 + (x - r0) * p1) / (r1 - r0);
    double f0 = x - r0, f1 = x - r1;
    const int maxIter = 10000;
    int status = 0;
    targetDensity = x;
    nlsolvb_(&p0, &p, &p1, &f0, &f1, calcrho, &maxIter, &status);
    return p;
}

// After the first call, pFromRhoHandle holds a position in the tables, not a spline handle.
double PatrhoFromUserDensity(GeneralFluidProp *r, double rho)
{
    if (r->pFromRhoHandle == -1) {
        vkrfprintf(stderr, "\nIterative method for patrho utility will be used.\n");
        vkrfprintf(stderr, "\nWarning in fluid submodel index %d.\n", r->index);
        r->pFromRhoHandle = prhotable_(&r->index);
    }
    int position = r->pFromRhoHandle;
    return pfromrho_(&rho, &position);
}

// For the spline case the spline is freed and the handle reset to -1, so the next query rebuilds
// it. For the table case the entry is only marked stale, and pfromrho_ refills it on its next use.
void PatrhoTemperatureChanged(int index)
{
    HydIndexList *list = CurrentHydIndexList();
    if (!list || list->generalSlot[index] == -1) return;
    GeneralFluidProp &r = list->generalProps[list->generalSlot[index]];
    if (r.pFromRhoHandle < 0) return;
    if (holdsSpline(r)) {
        int handle = r.pFromRhoHandle;
        freespl_(&handle);
        r.pFromRhoHandle = -1;
        return;
    }
    PFromRhoTables *t = currentTables();
    if (t && r.pFromRhoHandle < t->count) t->entries[r.pFromRhoHandle].stale = 1;
}

}  // extern "C"
