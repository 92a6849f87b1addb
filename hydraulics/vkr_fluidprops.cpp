// Properties of the current fluid: the constants derived when a fluid becomes
// current, and the dispatch of every property to the law of the fluid's
// formulation (simple, fuel, general with or without user functions, old
// general).
#include <cmath>

#include "hydraulics/vkr_constants.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_fluidtables.h"
#include "hydraulics/vkr_fuels.h"
#include "hydraulics/vkr_generallaws.h"
#include "hydraulics/vkr_patrho.h"
#include "hydraulics/vkr_simplelaws.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"

// The cache starts with gmustinit set, so the first property call derives index 0 as type 4. With
// rhoat0 below zero and previous_fluid at -10, q0top2_ computes the zero-pressure density on its
// first call.
FluidPropCache gFluidProps = [] {
    FluidPropCache c{};
    c.gmustinit = 1;
    c.rhoat0 = -1.0;
    c.previous_fluid = -10;
    c.gr = 8.314;
    c.gtref = 273.15;
    c.gRu = 8.3145107;
    c.gMolesperkg = 5.0;
    c.gair = -1.0;
    c.gvstp = 50000.0;
    c.goffset = 10000.0;
    return c;
}();

namespace {

// Every function below reads and writes the one global cache through this alias.
FluidPropCache &c = gFluidProps;

// Which law answers for the current fluid.
enum class Law { Simple, Fuel, General, Old };

// The process-wide flags apply only to type 4, and the per-index flags only to type 3 (simple) and
// type 2 (fuel). Type 1 is general, and anything else falls to the old law. For example, a type-3
// index whose simple flag is clear goes to Old.
Law lawOf(int idx, int code)
{
    if ((c.gSimplestProperties && code == 4) || (c.gSimplestProp[idx] && code == 3))
        return Law::Simple;
    if (c.gKestmarProperties && code == 4) return Law::Fuel;
    if (c.gKestmarProp[idx] && code == 2) {
        // Reaching the fuel law through the per-index flag also reloads gambtemp from the fuel
        // record. The process-wide path above does not.
        c.gambtemp = c.gptrkqprop->temperature;
        return Law::Fuel;
    }
    if (code == 1) return Law::General;
    return Law::Old;
}

Law currentLaw() { return lawOf(c.ghindex, c.ghftype); }

// A user function of the current general record, called with a copy of
// the temperature so that it cannot change the cache.
double callUser(FluidUserFn f, const double *argument)
{
    // The first argument is the temperature in degrees Celsius (record kelvin minus gtref), and
    // the second is the caller's pressure or density.
    double t = c.gtcelsius, a = *argument;
    return f(&t, &a);
}

double generalBulkModulus(const double *p)
{
    return bmatpidx_(p, p, &c.ghindex);
}

double generalMassTransfer(const double *p)
{
    // A user bulk modulus turns off mass transfer, because bmatp_ then returns the user value
    // unchanged.
    return c.gptrfprop->userBulkModulus ? 0.0 : GeneralMassTransfer(*p);
}

// Types 1 and 4 both read a general record, and type 4 is the old general formulation.
bool isGeneral(int code) { return code == 1 || code == 4; }

}  // namespace

extern "C" {

void FluidPropsDerive(void)
{
    // Before any derivation, index 0 is derived as type 4. After that, the current index is
    // derived again with the type registered for it.
    if (c.gmustinit) {
        initprops(0, 4);
        return;
    }
    int index = c.ghindex;
    initprops(index, getftype_(&index));
}

void FluidPropsInvalidate(void)
{
    // The pointers into the registry's record arrays are dropped, and the stale flag makes the
    // next FluidPropsCheck fetch them again through initprops.
    c.gptrfprop = nullptr;
    c.gptrkqprop = nullptr;
    c.gptrsprop = nullptr;
    c.stale = 1;
}

void FluidTemperatureChanged(int index)
{
    // A fluid is marked stale only when it is current and general, because only the general branch
    // of initprops reads the record's temperature. The p-from-rho data of the index is told in
    // every case.
    if (!c.gmustinit && c.ghindex == index && isGeneral(c.ghftype)) c.stale = 1;
    PatrhoTemperatureChanged(index);
}

void initprops(int index, int code)
{
    // Each branch below rewrites only the fields its family uses. The other fields keep the values
    // of the previous fluid.
    c.ghftype = code;
    c.ghindex = index;
    c.gmustinit = 0;
    c.stale = 0;
    c.grhogas = 2937.7 / c.gtref / c.gr;
    if (isGeneral(code)) {
        const GeneralFluidProp *r = retfprop_(&index);
        c.gptrfprop = const_cast<GeneralFluidProp *>(r);
        // A type-4 request for an index whose registered type is not 4 stops the run.
        if (code == 4 && getftype_(&index) != 4) {
            vkrfprintf(stderr, "No FPDROP icon is in the circuit.\n");
            VkrExit(1);
        }
        c.gair = r->airFraction;
        c.gairden = r->airDensity != 0.0 ? r->airDensity : c.grhogas;
        c.gnpoly = r->polytropicIndex;
        // A polytropic index of 1.4 gives gtmp2 ≈ 0.714 and gtmp1 ≈ 1.714.
        c.gtmp1 = 1.0 / c.gnpoly + 1.0;
        c.gtmp2 = 1.0 / c.gnpoly;
        // Vapour and saturation pressures in the records are relative to HYD_PATM, the same way
        // fvoid_ treats p. Adding HYD_PATM makes them absolute.
        c.gvstp = r->vapourPressureHigh + HYD_PATM;
        c.gambtemp = r->temperature;
        // A molar mass in g/mol becomes moles per kg: 200 gives 5. A zero molar mass leaves
        // gMolesperkg at its previous value.
        if (r->vapourMolarMass != 0.0) c.gMolesperkg = 1000.0 / r->vapourMolarMass;
        // This is the ideal-gas density of vapour at gtref: p / (moles per kg × gRu × gtref).
        c.grhovap = c.gvstp / (c.gMolesperkg * c.gRu * c.gtref);
        c.gK1 = 1.0 - c.gair;
        c.gtcelsius = r->temperature - c.gtref;
        c.gusetables = r->kind;
        if (c.gusetables) {
            // With tables, gC uses the table density at the fluid's temperature and zero pressure,
            // and gC1 uses the table density at 0 °C. gbmnom, grho and gmuliq are not set on this
            // path.
            c.gC = 1.0 + (c.gair / c.gK1) * c.gairden / rhofromtble(c.gtcelsius, 0.0);
            c.grholiqref = rhofromtble(0.0, 0.0);
            c.gC1 = c.gK1 * c.grholiqref;
        } else {
            c.gbmnom = r->bulkModulus;
            c.grho = r->density;
            c.gmuliq = r->viscosity;
            c.gC1 = c.gK1 * c.grho;
            c.gC5 = r->bulkModulusSlope != 0.0 ? 1.0 / r->bulkModulusSlope : 0.0;
            // With gair 0.001, gairden 1.2 and grho 850, the mixture density is 850 + 0.0012/0.999
            // ≈ 850.0012.
            c.grhomix = c.gair * c.gairden / c.gK1 + c.grho;
        }
        double t = r->temperature;
        c.gN = c.gair * c.gairden + c.gC1;
        c.gC2 = (t / c.gtref) * std::pow(HYD_PATM, c.gtmp2);
        c.grhoforvap = (t / c.gtref) * std::pow(c.gvstp, c.gtmp2);
        c.gC3 = c.gair * c.gC2;
        c.gC4 = c.gC1 * c.grhoforvap / c.grhovap;
        c.gK2 = c.gC2;
        c.gK3 = c.gC3;
        c.gK4 = c.gC4;
        c.gstp = r->satPressure + HYD_PATM;
        c.gmuair = r->airViscosity;
        c.gmuvap = r->vapourViscosity;
        c.goffset = r->vapourPressureHigh - r->vapourPressureLow;
        // For the old general formulation, the vapour constants derived above are zeroed again.
        if (code == 4) {
            c.gvstp = 0.0;
            c.goffset = 0.0;
            c.gK4 = 0.0;
            if (c.gSimplestProperties) InitSimpProps();
        }
    } else {
        // Fuel and simple fluids start with no tables and a saturation pressure of 1e30. The
        // branches below overwrite what their family defines.
        c.gusetables = 0;
        c.gairden = 1.293;
        c.gstp = 1e30;
        c.gvstp = 0.0;
        c.goffset = 0.0;
        c.gK4 = 0.0;
        if (code == 2) {
            inkqprop_();
            const FuelFluidProp *r = retkqprop_(&index);
            c.gptrkqprop = const_cast<FuelFluidProp *>(r);
            c.gair = r->airFraction;
            c.gambtemp = r->temperature;
            c.gvstp = r->vapourPressureHigh + HYD_PATM;
            c.goffset = r->vapourPressureHigh - r->vapourPressureLow;
            c.gnpoly = r->polytropicIndex;
            c.gtmp2 = 1.0 / c.gnpoly;
            if (r->vapourMolarMass != 0.0) c.gMolesperkg = 1000.0 / r->vapourMolarMass;
            const double zero = 0.0;
            // grho is the fuel liquid density at zero pressure and at gtref, not at the record's
            // temperature.
            c.grho = kqrholiq_(&zero, &c.gtref);
            c.gC1 = (1.0 - c.gair) * c.grho;
            c.grhovap = c.gvstp / (c.gMolesperkg * c.gRu * c.gtref);
            c.grhoforvap = (c.gambtemp / c.gtref) * std::pow(c.gvstp, c.gtmp2);
            c.gK4 = (1.0 - c.gair) * c.grho * c.grhoforvap / c.grhovap;
        }
        // Only a type-3 index flagged by simprop_ loads its simple record. gptrsprop and the
        // simple constants are otherwise left as they were.
        if (code == 3 && c.gSimplestProp[index]) {
            InitSimpProps();
            const SimpleFluidProp *r = getspind_(&index);
            c.gptrsprop = const_cast<SimpleFluidProp *>(r);
            c.gair = r->airFraction;
            c.gnpoly = r->polytropicIndex;
            c.gtmp2 = 1.0 / c.gnpoly;
            c.gbmnom = r->bulkModulus;
            c.gambtemp = r->temperature;
            c.gstp = r->satPressure + HYD_PATM;
        }
        // gambtemp and gtmp2 come from the branch above, or from the previous fluid when neither
        // branch ran.
        c.gC2 = (c.gambtemp / c.gtref) * std::pow(HYD_PATM, c.gtmp2);
        c.gK1 = 1.0 - c.gair;
    }
    // A new current fluid invalidates the zero-pressure density cached by q0top2_.
    reset_rhoatp0_();
}

void simprop_(const int *index)
{
    // Each of the two setters clears the other flag of the index, so an index set only through
    // them never carries both flags.
    c.gSimplestProp[*index] = 1;
    c.gKestmarProp[*index] = 0;
}

void setbflag_(const int *index)
{
    c.gSimplestProp[*index] = 0;
    c.gKestmarProp[*index] = 1;
}

void SetSimplestProperties(void)
{
    c.gSimplestProperties = 1;
    c.gKestmarProperties = 0;
}

void SetKestmarProperties(void)
{
    // The process-wide fuel switch turns on only while index 0 is current with a non-fuel type.
    // Otherwise only the current index is flagged, and lawOf uses that flag only for type 2.
    if (c.ghftype != 2 && c.ghindex == 0) {
        c.gSimplestProperties = 0;
        c.gKestmarProperties = 1;
    } else {
        c.gSimplestProp[c.ghindex] = 0;
        c.gKestmarProp[c.ghindex] = 1;
    }
}

// ---------------------------------------------------------------- dispatch

double rhoatp_(const double *p)
{
    FluidPropsCheck();
    switch (currentLaw()) {
    case Law::Simple: return rhosimp_(p);
    case Law::Fuel: return kqrho_(p, &c.gambtemp);
    case Law::General:
        // A user density replaces the record's law. It receives p relative to HYD_PATM.
        if (c.gptrfprop->userDensity) return callUser(c.gptrfprop->userDensity, p);
        return rhoatpidx_(p, p, &c.ghindex);
    case Law::Old: break;
    }
    return rhoatpold(p);
}

double bm2atp_(const double *p)
{
    FluidPropsCheck();
    switch (currentLaw()) {
    case Law::Simple: return bmsimp_(p);
    case Law::Fuel: return kqbm2_(p, &c.gambtemp);
    case Law::General:
        if (c.gptrfprop->userBulkModulus) return callUser(c.gptrfprop->userBulkModulus, p);
        return generalBulkModulus(p);
    case Law::Old: break;
    }
    return bmatpold(p);
}

double gasmtransferatp_(const double *p)
{
    FluidPropsCheck();
    switch (currentLaw()) {
    case Law::Simple: return 0.0;
    case Law::Fuel: return kqgasmtransferatp_(p, &c.gambtemp);
    case Law::General: return generalMassTransfer(p);
    case Law::Old: break;
    }
    // The old law has no mass transfer.
    return 0.0;
}

double bmatp_(const double *p)
{
    FluidPropsCheck();
    switch (currentLaw()) {
    case Law::Simple: return bmsimp_(p);
    case Law::Fuel: return kqbm_(p, &c.gambtemp);
    case Law::General:
        if (c.gptrfprop->userBulkModulus) return callUser(c.gptrfprop->userBulkModulus, p);
        // The compliances add: 1/K plus the mass-transfer term. With K = 1.5e9 Pa and a term of
        // 1e-10, the result is 1/(6.67e-10 + 1e-10) ≈ 1.3e9 Pa.
        return 1.0 / (1.0 / generalBulkModulus(p) + GeneralMassTransfer(*p));
    case Law::Old: break;
    }
    return bmatpold(p);
}

double muatp_(const double *p)
{
    FluidPropsCheck();
    switch (currentLaw()) {
    case Law::Simple: return musimp_(p);
    case Law::Fuel: return kqmu_(p, &c.gambtemp);
    case Law::General:
        if (c.gptrfprop->userViscosity) return callUser(c.gptrfprop->userViscosity, p);
        return muatpidx_(p);
    case Law::Old: break;
    }
    return muatpold(p);
}

double bmliqonly_(const double *p)
{
    FluidPropsCheck();
    // Table fluids read the table at the current temperature and fuels use their liquid law. Every
    // other fluid returns gbmnom, whatever value was last set.
    if (isGeneral(c.ghftype) && c.gusetables) return bmfromtble(c.gtcelsius, *p);
    if (c.ghftype == 2) return kqbmliq_(p, &c.gambtemp);
    return c.gbmnom;
}

double q0top2_(const double *rho)
{
    // The zero-pressure density is cached per index and recomputed after the current index changes
    // or after reset_rhoatp0_. With 850 at zero and rho = 860, the result is 850/860 ≈ 0.988.
    if (c.rhoat0 < 0.0 || c.previous_fluid != c.ghindex) {
        const double zero = 0.0;
        c.rhoat0 = rhoatp_(&zero);
        c.previous_fluid = c.ghindex;
    }
    return c.rhoat0 / *rho;
}

double q0top_(const double *p)
{
    double rho = rhoatp_(p);
    return q0top2_(&rho);
}

void reset_rhoatp0_(void) { c.rhoat0 = -1.0; }

double valatp_(const double *p, const double *k, const double *v0)
{
    // The result is linear in p: v0 = 2, k = 1e-9 and p = 1e7 give 2 × 1.01 = 2.02.
    return *v0 * (1.0 + *k * *p);
}

double volatp_(const double *p, const double *k, const double *v0)
{
    return valatp_(p, k, v0);
}

double fvoid_(const double *p)
{
    FluidPropsCheck();
    // gpabs is absolute. At or below 1e-10 Pa, stepdn_ is called and the pressure is clamped to
    // 1e-10, so the laws below receive a positive pressure.
    c.gpabs = *p + HYD_PATM;
    if (c.gpabs <= 1e-10) {
        stepdn_();
        c.gpabs = 1e-10;
    }
    // For a fuel, gair, gvstp and gphi are written into the cache for the vapour law. Below the
    // absolute low vapour pressure, the fraction is 1.
    if (c.ghftype == 2 && c.gKestmarProp[c.ghindex]) {
        const FuelFluidProp *r = c.gptrkqprop;
        c.gair = r->airFraction;
        c.gvstp = r->vapourPressureHigh + HYD_PATM;
        c.gphi = KQThetaVap(c.gpabs, c.gvstp);
        if (r->vapourPressureLow + HYD_PATM > c.gpabs) return 1.0;
        return kqvoidcontent_(p, &r->temperature);
    }
    if (isGeneral(c.ghftype) && c.gptrfprop->userVoidFraction)
        return callUser(c.gptrfprop->userVoidFraction, p);
    // The volumes come from the unit-volume helpers. With air 0.01, vapour 0 and liquid 0.99, the
    // fraction is 0.01.
    double air = getvolair();
    double vapour = getvolvap();
    double liquid = getvolliq();
    return (air + vapour) / (air + vapour + liquid);
}

double tatp_(const double *p)
{
    FluidPropsCheck();
    if (c.ghftype == 2 && c.gKestmarProp[c.ghindex]) {
        c.gambtemp = c.gptrkqprop->temperature;
        // The fuel temperature law takes bar: 2e6 Pa becomes 20.
        double bar = *p * 1e-5;
        return kqt_(&bar, &c.gambtemp);
    }
    // Only type 1 reads the general record here. Type 4, like every unmatched type, reaches the
    // warning and returns 0.
    if (c.ghftype == 1) {
        if (c.gptrfprop->userTemperature) return callUser(c.gptrfprop->userTemperature, p);
        return c.gptrfprop->temperature;
    }
    if (c.ghftype == 3) return c.gptrsprop->temperature;
    // warning_displayed limits the warning to one print per run.
    if (!c.warning_displayed) {
        c.warning_displayed = 1;
        vkrfprintf(stderr, "\nWarning in function tatp : entering in undefined fluid case.\n");
    }
    return 0.0;
}

double patrho_(const double *rho)
{
    FluidPropsCheck();
    int code = c.ghftype;
    // A user pressure-from-density function of a type-1 fluid is used before any law is chosen.
    if (code == 1 && c.gptrfprop->userPressureFromDensity)
        return callUser(c.gptrfprop->userPressureFromDensity, rho);
    switch (currentLaw()) {
    case Law::Simple: return patrhosimp_(rho);
    case Law::Fuel: return kqpatrho_(&c.ghindex, rho, &c.gambtemp);
    case Law::General:
        // Without that function, a user density is inverted; otherwise the record's spline is
        // used.
        if (c.gptrfprop->userDensity) return PatrhoFromUserDensity(c.gptrfprop, *rho);
        return PatrhoFromSpline(c.gptrfprop, *rho);
    case Law::Old: break;
    }
    return patrhoold(rho);
}

double hydgetpvapl_(const int *index)
{
    FluidPropsCheck();
    switch (currentLaw()) {
    case Law::Simple: return -1e5;
    // This reads the fuel record of the index passed in, not necessarily the current one.
    case Law::Fuel: return retkqprop_(index)->vapourPressureLow;
    case Law::General: {
        const GeneralFluidProp *r = c.gptrfprop;
        // The record's low vapour pressure is returned unless only a user density defines the
        // fluid. Table records always return theirs.
        if (!r->userDensity || r->kind == 1) return r->vapourPressureLow;
        return -1e5;
    }
    case Law::Old: break;
    }
    return -1e5;
}

double getnewsap_(void)
{
    FluidPropsCheck();
    if (isGeneral(c.ghftype)) return c.gptrfprop->satPressure;
    if (c.ghftype == 3) return c.gptrsprop->satPressure;
    // Fuel fluids and old laws fall back to getsap_.
    return getsap_();
}

double getnewebm_(void)
{
    FluidPropsCheck();
    // These getters return the cached constants after any needed derivation. A constant that the
    // current family does not set holds the previous fluid's value.
    return c.gbmnom;
}

double getnewair_(void)
{
    FluidPropsCheck();
    return c.gair;
}

double getnewtemp_(void)
{
    FluidPropsCheck();
    return c.gambtemp;
}

double getnewpol_(void)
{
    FluidPropsCheck();
    return c.gnpoly;
}

}  // extern "C"
