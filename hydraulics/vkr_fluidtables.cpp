// Fluids defined by a fluid table file: definition, preparation of the
// per-temperature splines, evaluation with temperature blending, range
// warnings, and the change of a general fluid's temperature.
#include "hydraulics/vkr_fluidtables.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluiddefs.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_patrho.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_strings.h"

#include "tables/vkr_interval.h"
#include "tables/vkr_splines.h"
#include "tables/vkr_textfiles.h"

namespace {

// Added to the degC temperature given to fptables_ and changeT_ to store it in kelvin in the
// record; the table brackets themselves are found with the degC value.
const double kCelsiusZero = 273.15;
// Caps the integral of 1/B before it is exponentiated, so a density can grow by at most a factor
// of exp(100) over the reference density and never overflows to inf.
const double kMaxExponent = 100.0;

// Pointers into the current HydIndexList, so writes through them, such as the warning flags, reach
// the registry's own data.
struct TableFluid {
    int index;
    GeneralFluidProp *record;
    FluidTableData *data;
};

// The table fluid the evaluations answer for: the registry's current index,
// or the index of the cached constants between selections.
TableFluid currentTableFluid()
{
    // currentIndex is non-negative only while fptables_ defines a fluid, so the preparation
    // evaluates the fluid being defined and later calls fall back to gFluidProps.ghindex.
    HydIndexList *list = CurrentHydIndexList();
    int i = list->currentIndex >= 0 ? list->currentIndex : gFluidProps.ghindex;
    return {i, &list->generalProps[list->generalSlot[i]], &list->tableData[i]};
}

// Splines hold their end values outside the table and never lock.
double splineValue(int handle, double x)
{
    int off = 0;
    return getlspl_(&handle, &x, &off);
}

double splineIntegral(int handle, double x)
{
    int off = 0;
    return getlspi_(&handle, &x, &off);
}

int makeSpline(int n, const double *x, const double *y)
{
    int hold = 2;
    return lsplinit_(&n, x, y, &hold, &hold);
}

// Densities are referred to the reference point, or in mode 2 to the first
// tabulated pressure, whose density is the first value.
double referenceDensity(const FluidTableData &d, int t)
{
    return d.bmMode == 2 ? d.bmValues[t][0] : d.refDensities[t];
}

double referencePressure(const FluidTableData &d, int t)
{
    return d.bmMode == 2 ? d.bmPressures[t][0] : d.refPressures[t];
}

// Density at one table temperature: the reference density times the
// exponential of the integral of 1/B from the reference pressure.
double densityAt(const FluidTableData &d, int t, double p)
{
    // The integral is of the compressibility spline made by membmrhotble, taken from its lower
    // end, so subtracting refIntegrals[t] turns it into an integral from the reference pressure.
    double integral = splineIntegral(d.bmSplines[t], p);
    // Only the upper side is capped; a large negative integral just drives the density towards
    // zero. The capped case also calls stepdn_.
    if (integral > kMaxExponent) {
        integral = kMaxExponent;
        stepdn_();
    }
    // At the reference pressure the exponent is 0 and the result is exactly the reference density;
    // with 1/B = 1e-9 per Pa and p 1e5 Pa above it, the factor is exp(1e-4).
    return referenceDensity(d, t) * std::exp(integral - d.refIntegrals[t]);
}

// The bracket of a temperature among table temperatures: with `atOrAbove`
// the first position whose temperature is at or above T, otherwise above.
// Outside the table the nearest end with both weights 0. Returns the position.
int bracket(const double *temps, int n, double t, bool atOrAbove, int32_t *row, double *upper,
            double *lower)
{
    // With temps {10, 20, 40} and T = 25, i stops at 2, row 1, upper (25-20)/20 = 0.25, lower
    // 0.75. At T = 20, `atOrAbove` false gives row 1 with lower 1; true gives row 0 with upper 1;
    // both evaluate block 1 alone.
    int i = 0;
    while (i < n && (atOrAbove ? temps[i] < t : temps[i] <= t)) ++i;
    // T below the first temperature gives i = 0; above the last, or equal to it without
    // `atOrAbove`, gives i = n. The evaluations read zero weights as "use `row` alone", so the end
    // block is used unblended.
    if (i == 0 || i == n) {
        *row = i == 0 ? 0 : n - 1;
        *upper = *lower = 0.0;
    } else {
        double span = temps[i] - temps[i - 1];
        *row = i - 1;
        *upper = (t - temps[i - 1]) / span;
        *lower = (temps[i] - t) / span;
    }
    // The position is what warningIfTempOutsideTableLimits tests: 0 for below the table, n for at
    // or past its end.
    return i;
}

// `what` is a format that takes the temperature. VkrExit ends the run, so callers need not handle
// a return.
[[noreturn]] void preparationFailed(const char *what, double temperature, int index)
{
    vkrfprintf(stderr, what, temperature);
    vkrfprintf(stderr, "\nError in Hydraulic fluid index %d.", index);
    vkrfprintf(stderr, "\nTerminating program.\n");
    VkrExit(1);
}

// DBL_MIN is the smallest normal double, so zero and subnormal compressibilities both count as
// vanishing.
bool vanishes(double c) { return std::fabs(c) <= DBL_MIN; }

bool anyVanishes(const double *c, int n)
{
    for (int j = 0; j < n; ++j)
        if (vanishes(c[j])) return true;
    return false;
}

template <typename T>
T *allocate(int n, const char *who)
{
    // An empty request still allocates one zeroed element, so a null pointer only ever means the
    // allocation failed.
    T *p = static_cast<T *>(std::calloc(n > 0 ? size_t(n) : 1, sizeof(T)));
    if (!p) MemoryError(who);
    return p;
}

// A compressibility of zero among the nodes: the check asked for, with the
// table temperature, between the index and the consequence.
void warnInfiniteBulkModulus(int index, const char *check, double temperature)
{
    vkrfprintf(stderr, "\nWarning in Hydraulic fluid index %d.", index);
    vkrfprintf(stderr, check, temperature);
    vkrfprintf(stderr,
               "\nBulk modulus may become infinite in your simulation, leading to infinite "
               "values or numerical problems.\n");
}

// Compressibilities of mode 2 from n >= 2 densities: their relative slopes,
// the abscissae moved to the midpoints of the end intervals when there are
// inner points.
void densityCompressibilities(int n, const double *p, const double *rho, double *x, double *c)
{
    // The inner abscissae stay at the tabulated pressures; only the ends move, when n > 2.
    std::memcpy(x, p, sizeof(double) * size_t(n));
    if (n == 2) {
        double slope = (rho[1] - rho[0]) / (p[1] - p[0]);
        c[0] = slope / rho[0];
        c[1] = slope / rho[1];
    } else {
        // The end slopes are divided by the mean density of their interval. With p {0, 1e5, 2e5}
        // and rho {1000, 1001, 1002}, c[0] = 2/(1e5*2001), about 9.995e-9, placed at x[0] = 5e4.
        c[0] = 2.0 * (rho[1] - rho[0]) / ((p[1] - p[0]) * (rho[1] + rho[0]));
        c[n - 1] = 2.0 * (rho[n - 1] - rho[n - 2]) / ((p[n - 1] - p[n - 2]) * (rho[n - 1] + rho[n - 2]));
        // An inner node takes the central difference over its two neighbours, divided by its own
        // density: in the example, (2/2e5)/1001, about 9.99e-9 at 1e5.
        for (int j = 1; j < n - 1; ++j) c[j] = (rho[j + 1] - rho[j - 1]) / (p[j + 1] - p[j - 1]) / rho[j];
        x[0] = (p[0] + p[1]) / 2.0;
        x[n - 1] = (p[n - 2] + p[n - 1]) / 2.0;
    }
}

// Compressibilities of mode 3 from s = 1/a^2 (c may be s): the densities
// integrated from the reference point, then 1/B = s/rho. False when the
// spline of s cannot be made.
bool soundCompressibilities(int n, const double *p, const double *s, double rhoRef, double pRef,
                            double *c)
{
    // Since drho/dp = s, the integral of the spline of s is the density up to a constant; base
    // fixes that constant so the density equals rhoRef at pRef.
    int s1 = makeSpline(n, p, s);
    if (s1 < 0) return false;
    double base = rhoRef - splineIntegral(s1, pRef);
    // Each c[j] is computed from s[j] of the same j. The result s/rho is 1/(rho a^2), the
    // compressibility 1/B.
    for (int j = 0; j < n; ++j) c[j] = s[j] / (base + splineIntegral(s1, p[j]));
    freelsp_(&s1);
    return true;
}

// Density spline of mode 2.
int densityModeSpline(const FluidTableData &d, int t, int index)
{
    int n = d.bmPairCounts[t];
    // A single density gives no slope, so the preparation stops here; derivedFrom, by contrast,
    // accepts one density as incompressible.
    if (n < 2)
        preparationFailed(
            "\nUnable to initialize density tables at %g degC. Two values of density are needed "
            "at least.",
            d.bmTemperatures[t], index);
    double *c = allocate<double>(n, "membmrhotble");
    double *x = allocate<double>(n, "membmrhotble");
    densityCompressibilities(n, d.bmPressures[t], d.bmValues[t], x, c);
    // This only warns and the spline is still built; a failed spline surfaces as a negative handle
    // in membmrhotble.
    if (anyVanishes(c, n))
        warnInfiniteBulkModulus(index,
                                "\nPlease check your data file defining the density in function of "
                                "pressure at %g degC.\n"
                                "\nIn your data file, you have indicated two identical densities for "
                                "successive values of pressure.\n",
                                d.bmTemperatures[t]);
    int handle = makeSpline(n, x, c);
    std::free(c);
    std::free(x);
    return handle;
}

// Speed-of-sound spline of mode 3. Returns the handle, or -1.
int soundModeSpline(FluidTableData &d, int t, int index)
{
    int n = d.bmPairCounts[t];
    double *v = d.bmValues[t];
    // The block's speeds of sound are replaced in place by 1/a^2, so this must run once per block;
    // afterwards bmValues[t] no longer holds the file's values.
    for (int j = 0; j < n; ++j) v[j] = 1.0 / v[j] / v[j];
    double *c = allocate<double>(n, "membmrhotble");
    if (!soundCompressibilities(n, d.bmPressures[t], v, d.refDensities[t], d.refPressures[t], c)) {
        std::free(c);
        return -1;
    }
    if (anyVanishes(c, n))
        warnInfiniteBulkModulus(index,
                                "\nPlease check the values in your data file defining the speed of "
                                "sound in function of pressure at %g degC.",
                                d.bmTemperatures[t]);
    int handle = makeSpline(n, d.bmPressures[t], c);
    std::free(c);
    return handle;
}

// Finite: every compressibility and every density checked is finite and non-vanishing. NotFinite:
// one is not. Unmade: the pressures or abscissae are not monotonic, or a spline could not be made.
enum class Derived { Finite, NotFinite, Unmade };

// What the first n pairs of block t derive; one density alone is held, as
// incompressible. Tables whose splines cannot be made are the
// preparation's to refuse.
Derived derivedFrom(const FluidTableData &d, int t, int n)
{
    // bmValues are read as file values (bulk modulus, density or speed of sound), so this check is
    // only meaningful before membmrhotble rewrites modes 1 and 3 in place.
    const double *p = d.bmPressures[t], *v = d.bmValues[t];
    int increasing = 0, where = 0;
    if (!CheckMonotonicity(p, n, &increasing, &where)) return Derived::Unmade;
    std::unique_ptr<double, decltype(&std::free)> xs(allocate<double>(n, "ReadData"), &std::free);
    std::unique_ptr<double, decltype(&std::free)> cs(allocate<double>(n, "ReadData"), &std::free);
    double *x = xs.get(), *c = cs.get();
    // With one density in mode 2 the compressibility is 0, so the density evaluated below stays
    // the reference density at every pressure.
    if (d.bmMode == 2 && n == 1) {
        x[0] = p[0];
        c[0] = 0.0;
    } else if (d.bmMode == 2) {
        densityCompressibilities(n, p, v, x, c);
    } else {
        for (int j = 0; j < n; ++j) {
            x[j] = p[j];
            // Mode 1 gives 1/B directly. Mode 3 gives s = 1/a^2 here, and soundCompressibilities
            // then overwrites c with s/rho.
            c[j] = d.bmMode == 1 ? 1.0 / v[j] : 1.0 / v[j] / v[j];
        }
        if (d.bmMode == 3 &&
            !soundCompressibilities(n, p, c, d.refDensities[t], d.refPressures[t], c))
            return Derived::Unmade;
    }
    // The mode 2 midpoint shift moves the end abscissae, so monotonicity is checked again on the
    // values the spline will be built over.
    if (!CheckMonotonicity(x, n, &increasing, &where)) return Derived::Unmade;
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(c[j])) return Derived::NotFinite;
    int handle = makeSpline(n, x, c);
    if (handle < 0) return Derived::Unmade;

    // The density as evaluated, at the pressures where it is least and
    // most: absolute zero, the top of the table or of the pressure-from-
    // density tables, every node, every sign change of 1/B between nodes,
    // and the cap that a compressibility held positive above the table
    // reaches.
    const double rho0 = referenceDensity(d, t);
    const double from = referencePressure(d, t);
    const double refIntegral = splineIntegral(handle, from);
    // This mirrors densityAt, including the cap, but without the stepdn_ call.
    auto finite = [&](double integral) {
        if (integral > kMaxExponent) integral = kMaxExponent;
        double rho = rho0 * std::exp(integral - refIntegral);
        // The laws divide by it.
        return !vanishes(rho) && std::isfinite(rho);
    };
    auto finiteAt = [&](double pressure) { return finite(splineIntegral(handle, pressure)); };
    // `top` is the index of the largest abscissa, n-1 for increasing pressures and 0 for
    // decreasing ones.
    const int top = x[n - 1] > x[0] ? n - 1 : 0;
    const double high =
        std::fmax(kPFromRhoPressures[PFROMRHO_POINTS - 1], std::fmax(x[top], from));
    // If 1/B is positive at the top, the integral keeps rising above the table until the cap, so
    // the capped density is checked as well.
    bool ok = finiteAt(kPFromRhoPressures[0]) && finiteAt(high) &&
              (!(c[top] > 0.0) || finite(kMaxExponent));
    for (int j = 0; ok && j < n; ++j) {
        ok = finiteAt(x[j]);
        bool turns =
            j + 1 < n && ((c[j] < 0.0 && c[j + 1] > 0.0) || (c[j] > 0.0 && c[j + 1] < 0.0));
        // The zero of 1/B is estimated linearly between the nodes, where the density has a turning
        // point. With c -1 and 3 at x 0 and 4, it lies at 0 + 4*(-1)/(-4) = 1.
        if (ok && turns) ok = finiteAt(x[j] + (x[j + 1] - x[j]) * c[j] / (c[j] - c[j + 1]));
    }
    // The spline was only needed for the checks; every path after it was made reaches this free.
    freelsp_(&handle);
    return ok ? Derived::Finite : Derived::NotFinite;
}

// Same fatal report as preparationFailed, without a temperature.
[[noreturn]] void viscosityFailed(int index)
{
    vkrfprintf(stderr, "\nUnable to initialize viscosity tables.");
    vkrfprintf(stderr, "\nError in Hydraulic fluid index %d.", index);
    vkrfprintf(stderr, "\nTerminating program.\n");
    VkrExit(1);
}

}  // namespace

extern "C" {

int FluidTableBlockFault(const FluidTableData *d, int t)
{
    const int n = d->bmPairCounts[t];
    // A table of one density is the preparation's to refuse.
    if (n < (d->bmMode == 2 ? 2 : 1) || derivedFrom(*d, t, n) != Derived::NotFinite) return 0;
    // If the first pair alone fails, the bisection below could not start with finite = 1.
    if (derivedFrom(*d, t, 1) == Derived::NotFinite) return 1;
    // The first `finite` pairs derive finite values, the first `fault` do not.
    int finite = 1, fault = n;
    // Invariant: the first `finite` pairs are not NotFinite and the first `fault` pairs are. For 8
    // pairs, probes run at 4, then 2 or 6, and so on; that takes about log2(n) probes, each
    // building and freeing one spline.
    while (fault - finite > 1) {
        int mid = finite + (fault - finite) / 2;
        (derivedFrom(*d, t, mid) == Derived::NotFinite ? fault : finite) = mid;
    }
    // `fault` is a prefix length, which is also the 1-based number of the pair that first makes
    // the block NotFinite.
    return fault;
}

void warningIfTempOutsideTableLimits(int index, const char *file, const char *name,
                                     double temperature, int position, int count,
                                     const double *temperatures)
{
    const char *relation, *limitName;
    double limit;
    if (position == 0) {
        relation = "lower";
        limitName = "minimum";
        limit = temperatures[0];
    } else if (position == count && temperature > temperatures[count - 1]) {
        relation = "greater";
        limitName = "maximum";
        limit = temperatures[count - 1];
    } else {
        return;
    }
    vkrfprintf(stderr,
               "\nWarning in hydraulic fluid index %d: current temperature (%g degC) is %s than "
               "%s temperature (%g degC) for\n%s in file '%s'. The %s will be saturated to "
               "extreme values\noccurring in the file.\n",
               index, temperature, relation, limitName, limit, name, file, name);
}

int warningIfPressOutsideTableLimits(int index, const char *file, const char *name,
                                     double pressure, int reference, double temperature,
                                     int row, int count, const double *temperatures,
                                     const int32_t *pairCounts, double *const *pressures)
{
    // The highest tabulated pressure of block t, taken as the last pair, so the pressures are
    // assumed to be ascending.
    auto highest = [&](int t) { return pressures[t][pairCounts[t] - 1]; };
    double limit, at;
    const char *word;
    // This is tested first, so row+1 below never passes the last block.
    if (row == count - 1) {
        limit = highest(count - 1);
        word = "maximum";
        at = temperatures[count - 1];
    } else if (temperatures[0] > temperature) {
        limit = highest(0);
        word = "minimum";
        at = temperatures[0];
    } else {
        // Between two table temperatures the larger of the two tops is used; at a table
        // temperature exactly, only that block's top is used.
        if (temperature == temperatures[row])
            limit = highest(row);
        else if (temperature == temperatures[row + 1])
            limit = highest(row + 1);
        else
            limit = std::fmax(highest(row), highest(row + 1));
        word = "current";
        at = temperature;
    }
    // Written as a negation so a NaN pressure never warns.
    if (!(pressure > limit)) return 0;
    if (reference) {
        vkrfprintf(stderr,
                   "\nWarning in hydraulic fluid index %d: in file '%s' for %s,\npressure for "
                   "reference density at %g degC (%g bar) is greater than maximum pressure at "
                   "this temperature (%g bar).\n",
                   index, file, name, temperature, pressure / 1e5, limit / 1e5);
    } else {
        // These three names are the bulk-modulus family; any other name is reported as viscosity.
        bool bulk = std::strcmp(name, "bulk modulus") == 0 || std::strcmp(name, "density") == 0 ||
                    std::strcmp(name, "speed of sound") == 0;
        vkrfprintf(stderr,
                   "\nWarning in hydraulic fluid index %d concerning %s defined in file '%s': "
                   "current\npressure (%g bar) is greater than maximum pressure (%g bar) at %s "
                   "temperature (%g degC). %s\nwill be saturated to its value at %g degC and %g "
                   "bar.\n",
                   index, name, file, pressure / 1e5, limit / 1e5, word, at,
                   bulk ? "Bulk modulus" : "Absolute viscosity", at, limit / 1e5);
    }
    // The 1 lets the evaluators set their once-only warning flags.
    return 1;
}

double rhofromtble(double temperature, double p)
{
    TableFluid f = currentTableFluid();
    const GeneralFluidProp &r = *f.record;
    FluidTableData &d = *f.data;
    // bmWarnFlag is shared by rhofromtble and bmfromtble, so at most one pressure warning per
    // table data comes from the two of them.
    if (!d.bmWarnFlag && isprint_() &&
        warningIfPressOutsideTableLimits(f.index, r.tableFileName, "density", p, 0, temperature,
                                         r.tempBracket, d.bmTempCount, d.bmTemperatures,
                                         d.bmPairCounts, d.bmPressures))
        d.bmWarnFlag = 1;
    int row = r.tempBracket;
    double wl = r.tempWeightLower, wu = r.tempWeightUpper;
    // Both weights zero means the temperature lies outside the table: the end block saturates it.
    if (wl == 0.0 && wu == 0.0) return densityAt(d, row, p);
    double rho = 0.0;
    // Weights are linear in temperature and sum to 1 inside the table: with wl 0.75 and wu 0.25
    // the density is 0.75*rho(row) + 0.25*rho(row+1). A zero weight skips its block entirely.
    if (wl != 0.0) rho += wl * densityAt(d, row, p);
    if (wu != 0.0) rho += wu * densityAt(d, row + 1, p);
    return rho;
}

double bmfromtble(double temperature, double p)
{
    TableFluid f = currentTableFluid();
    const GeneralFluidProp &r = *f.record;
    FluidTableData &d = *f.data;
    if (!d.bmWarnFlag && isprint_() &&
        warningIfPressOutsideTableLimits(f.index, r.tableFileName, "bulk modulus", p, 0,
                                         temperature, r.tempBracket, d.bmTempCount,
                                         d.bmTemperatures, d.bmPairCounts, d.bmPressures))
        d.bmWarnFlag = 1;
    int row = r.tempBracket;
    double wl = r.tempWeightLower, wu = r.tempWeightUpper;
    // The spline holds 1/B, so the bulk modulus is its reciprocal.
    if (wl == 0.0 && wu == 0.0) return 1.0 / splineValue(d.bmSplines[row], p);
    double lo = wl != 0.0 ? 1.0 / splineValue(d.bmSplines[row], p) : 0.0;
    double hi = wu != 0.0 ? 1.0 / splineValue(d.bmSplines[row + 1], p) : 0.0;
    // A zero here comes from a zero weight, and the other block is then the whole answer.
    if (hi == 0.0) return lo;
    if (lo == 0.0) return hi;
    // Compressibilities mixed by mass.
    double massLo = wl * densityAt(d, row, p);
    double massHi = wu * densityAt(d, row + 1, p);
    // Each weight is scaled by its block's density, and the result is a weighted harmonic mean.
    // With wl = wu = 0.5, equal densities 1000, and B of 1e9 and 2e9: 1000/(500/1e9 + 500/2e9),
    // about 1.333e9.
    return (massLo + massHi) / (massLo / lo + massHi / hi);
}

double mufromtble(double temperature, double p)
{
    TableFluid f = currentTableFluid();
    const GeneralFluidProp &r = *f.record;
    FluidTableData &d = *f.data;
    // Viscosity has its own once-only flag, temperatures and bracket, separate from the
    // bulk-modulus tables.
    if (!d.viscWarnFlag && isprint_() &&
        warningIfPressOutsideTableLimits(f.index, r.tableFileName, FluidViscModeName(d.viscMode),
                                         p, 0, temperature, r.viscTempBracket, d.viscTempCount,
                                         d.viscTemperatures, d.viscPairCounts, d.viscPressures))
        d.viscWarnFlag = 1;
    int row = r.viscTempBracket;
    double wl = r.viscWeightLower, wu = r.viscWeightUpper;
    // Viscosity is blended linearly with the viscosity bracket's weights, in the same way as the
    // density.
    if (wl == 0.0 && wu == 0.0) return splineValue(d.viscSplines[row], p);
    double mu = 0.0;
    if (wl != 0.0) mu += wl * splineValue(d.viscSplines[row], p);
    if (wu != 0.0) mu += wu * splineValue(d.viscSplines[row + 1], p);
    return mu;
}

// Needs currentIndex set and the tables read, as fptables_ arranges. It fills one spline handle
// and one reference integral per bulk-modulus temperature.
void membmrhotble(void)
{
    HydIndexList *list = CurrentHydIndexList();
    int index = list->currentIndex;
    FluidTableData &d = list->tableData[index];
    d.bmSplines = allocate<int32_t>(d.bmTempCount, "membmrhotble");
    d.refIntegrals = allocate<double>(d.bmTempCount, "membmrhotble");
    for (int t = 0; t < d.bmTempCount; ++t) {
        int n = d.bmPairCounts[t];
        int handle;
        const char *failure;
        if (d.bmMode == 1) {
            // Mode 1 values are inverted in place, so the block afterwards holds 1/B, the same
            // quantity the other modes' splines hold.
            for (int j = 0; j < n; ++j) d.bmValues[t][j] = 1.0 / d.bmValues[t][j];
            handle = makeSpline(n, d.bmPressures[t], d.bmValues[t]);
            failure = "\nUnable to initialize bulk modulus tables at %g degC.";
        } else if (d.bmMode == 2) {
            handle = densityModeSpline(d, t, index);
            failure = "\nUnable to initialize density tables at %g degC.";
        } else {
            handle = soundModeSpline(d, t, index);
            failure = "\nUnable to initialize speed of sound tables at %g degC.";
        }
        if (handle < 0) preparationFailed(failure, d.bmTemperatures[t], index);
        d.bmSplines[t] = handle;
        // Stored so that densityAt's exponent is zero at the reference pressure.
        d.refIntegrals[t] = splineIntegral(handle, referencePressure(d, t));
    }
}

void memmutble(void)
{
    HydIndexList *list = CurrentHydIndexList();
    int index = list->currentIndex;
    FluidTableData &d = list->tableData[index];
    // Runs after membmrhotble, because rhofromtble needs bmSplines and refIntegrals. rhofromtble
    // uses the record's own temperature bracket, so viscTemperatures[t] here only reaches its
    // range warning.
    if (d.viscMode == 2) {
        // A density capped far above the table's can make the product inf.
        bool finite = true;
        for (int t = 0; t < d.viscTempCount; ++t)
            for (int j = 0; j < d.viscPairCounts[t]; ++j) {
                double &mu = d.viscValues[t][j];
                // The values are scaled in place, so this must run once per definition.
                mu *= rhofromtble(d.viscTemperatures[t], d.viscPressures[t][j]);
                finite = finite && std::isfinite(mu);
            }
        // Every node is scaled before the check, and then a single fatal report follows.
        if (!finite) viscosityFailed(index);
    }
    d.viscSplines = allocate<int32_t>(d.viscTempCount, "memmutble");
    for (int t = 0; t < d.viscTempCount; ++t) {
        int handle = makeSpline(d.viscPairCounts[t], d.viscPressures[t], d.viscValues[t]);
        if (handle < 0) viscosityFailed(index);
        d.viscSplines[t] = handle;
    }
}

int OpenPropertiesFile(const char *name)
{
    int count = 0, skipComments = 1;
    // Called with comment lines skipped. A null list means the file could not be read, and
    // ReadDataFromList is then never called.
    char **lines = rtableml_(name, &count, &skipComments);
    if (!lines) return 0;
    // ReadDataFromList fills the data of the registry's current index, so that index must already
    // be set.
    int ok = ReadDataFromList(name, lines, count);
    FreeStringList(lines, count);
    return ok;
}

// Every argument is passed by pointer. satPressure, polytropicIndex and the vapour and air values
// are stored unchanged.
int fptables_(const int *index, const double *satPressure, const double *airContent,
              const double *temperature, const double *polytropicIndex, const char *name,
              const double *airViscosity, const double *vapourPressureHigh,
              const double *vapourPressureLow, const double *vapourViscosity,
              const double *vapourMolarMass, const double *airDensity)
{
    HydIndexList *list = StartFluidDefinition(*index);
    GeneralFluidProp *r = NextGeneralFluidRecord(list, "fptables_");
    r->index = *index;
    // kind 1 marks a table fluid; changeT_ re-brackets only this kind.
    r->kind = 1;
    r->satPressure = *satPressure;
    // airContent is given in percent: 5 becomes 0.05.
    r->airFraction = *airContent / 100.0;
    r->temperature = *temperature + kCelsiusZero;
    r->polytropicIndex = *polytropicIndex;
    if (!CopyString(&r->tableFileName, name ? name : "")) MemoryError("fptables_");
    r->airViscosity = *airViscosity;
    r->vapourPressureHigh = *vapourPressureHigh;
    r->vapourPressureLow = *vapourPressureLow;
    r->vapourViscosity = *vapourViscosity;
    r->vapourMolarMass = *vapourMolarMass;
    // -1 means no pressure-from-density spline has been made yet.
    r->pFromRhoHandle = -1;

    // Set before the file is read, because ReadDataFromList and the preparation work on the
    // current index.
    list->currentIndex = *index;
    FluidTableData &d = list->tableData[*index];
    if (!OpenPropertiesFile(r->tableFileName)) {
        vkrfprintf(stderr, "Check file format for '%s'", r->tableFileName);
        // Nothing of the failed definition stays behind.
        FreeFluidTableData(&d);
        std::free(r->tableFileName);
        *r = GeneralFluidProp{};
        // With -1, later evaluations fall back to gFluidProps.ghindex.
        list->currentIndex = -1;
        return 0;
    }

    double t = *temperature;
    const char *bmName = FluidBmModeName(d.bmMode);
    // Brackets use the degC temperature, as the table temperatures do. `atOrAbove` false puts an
    // exact table temperature in the lower row with weight 1.
    int position = bracket(d.bmTemperatures, d.bmTempCount, t, false, &r->tempBracket,
                           &r->tempWeightUpper, &r->tempWeightLower);
    warningIfTempOutsideTableLimits(*index, r->tableFileName, bmName, t, position, d.bmTempCount,
                                    d.bmTemperatures);
    // In mode 2 the reference is the first tabulated pressure, so it cannot lie above the table;
    // every other mode checks each block's reference pressure against that block's top.
    if (d.bmMode != 2) {
        for (int j = 0; j < d.bmTempCount; ++j)
            warningIfPressOutsideTableLimits(*index, r->tableFileName, bmName, d.refPressures[j], 1,
                                             d.bmTemperatures[j], j, d.bmTempCount,
                                             d.bmTemperatures, d.bmPairCounts, d.bmPressures);
    }
    position = bracket(d.viscTemperatures, d.viscTempCount, t, false, &r->viscTempBracket,
                       &r->viscWeightUpper, &r->viscWeightLower);
    warningIfTempOutsideTableLimits(*index, r->tableFileName, FluidViscModeName(d.viscMode), t,
                                    position, d.viscTempCount, d.viscTemperatures);
    r->airDensity = *airDensity;

    // Entered before the preparation, which evaluates it; a fatal stop
    // there leaves a whole record for the end-of-run reset to free.
    EnterGeneralFluidRecord(list, *index);
    // The bulk-modulus preparation must come first: memmutble evaluates densities from it.
    membmrhotble();
    memmutble();
    // Restored only on success; on a fatal stop the process ends.
    list->currentIndex = -1;
    return 1;
}

void changeT_(const int *index, const double *temperature)
{
    // The 0 passed here is part of CheckIndex's call, not a temperature.
    CheckIndex(*index, 0);
    HydIndexList *list = CurrentHydIndexList();
    if (list->generalSlot[*index] == -1) IndexNotDefined(*index);
    GeneralFluidProp &r = list->generalProps[list->generalSlot[*index]];
    const FluidTableData &d = list->tableData[*index];
    double t = *temperature;
    // The record keeps kelvin, while brackets use the degC value t.
    r.temperature = t + kCelsiusZero;
    if (r.kind == 1) {
        // `atOrAbove` true puts an exact table temperature in the upper row with weight 1, which
        // evaluates the same block as fptables_'s choice. No temperature-range warning is given
        // here.
        bracket(d.bmTemperatures, d.bmTempCount, t, true, &r.tempBracket, &r.tempWeightUpper,
                &r.tempWeightLower);
        bracket(d.viscTemperatures, d.viscTempCount, t, true, &r.viscTempBracket,
                &r.viscWeightUpper, &r.viscWeightLower);
    } else {
        // Fluids that are not table fluids get zero brackets and weights, so stale table blending
        // cannot remain.
        r.tempBracket = r.viscTempBracket = 0;
        r.tempWeightUpper = r.tempWeightLower = 0.0;
        r.viscWeightUpper = r.viscWeightLower = 0.0;
    }
    // Called only after the record holds the new temperature and brackets.
    reset_rhoatp0_();
    FluidTemperatureChanged(*index);
}

}  // extern "C"
