// Definition operations of constant, user-function, fuel and simple fluids.
#include "hydraulics/vkr_fluiddefs.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_simplelaws.h"
#include "runtime/vkr_messages.h"

namespace {

// Definitions take air content in per cent and every family stores a fraction: 0.1 per cent
// becomes 0.001.
const double kPercent = 100.0;    // air content per cent -> fraction
// Definition temperatures arrive in degrees Celsius and records store kelvin: 40 °C is stored as
// 313.15 K.
const double kCelsiusZero = 273.15;

// Every family holds at most one record per index, so room for all of them
// is taken at once: records never move, and pointers to them stay valid
// until the end-of-run reset.
template <typename T>
T *nextRecord(T *&array, int count, const char *who)
{
    // The first record of a family allocates HYD_INDEX_COUNT zeroed records at once; if that
    // allocation fails, MemoryError is called with `who`.
    if (!array) {
        array = static_cast<T *>(std::calloc(HYD_INDEX_COUNT, sizeof(T)));
        if (!array) MemoryError(who);
    }
    // The slot at `count` is zeroed again because it may still hold a record that was filled but
    // never entered. The count is taken by value, so only the caller advances it, when the record
    // is entered.
    array[count] = T{};
    return &array[count];
}

// A bulk modulus under the floor, or not finite, stops the run before
// anything is defined.
void checkBulkModulus(int index, double bulkModulus)
{
    // The run stops with status 1. Every caller checks before entering its record, so a refused
    // modulus never occupies the index.
    if (BulkModulusIsSound(bulkModulus)) return;
    vkrfprintf(stderr,
               "Invalid bulk modulus %g Pa for hydraulic fluid index %d: it must be finite and at "
               "least %g Pa.\n",
               bulkModulus, index, HYD_MIN_BULK_MODULUS);
    VkrExit(1);
}

// The simple laws have no cap and check nothing as they run: a fluid for
// which they would give inf or NaN is refused here, once.
void checkSimpleFluid(const SimpleFluidProp &candidate)
{
    // A null property name means the candidate passed. Otherwise the fault carries the failing
    // property, its unit, the pressure in Pa and the value found there.
    const SimpleFluidFault f = FindSimpleFluidFault(&candidate);
    if (!f.property) return;
    // A NaN of either sign reads as nan.
    const double value = std::isnan(f.value) ? std::fabs(f.value) : f.value;
    // The pressure is held in Pa and printed in bar: 2e7 Pa prints as 200.
    vkrfprintf(stderr, "Invalid simple fluid for hydraulic fluid index %d: its %s at %g bar is %g %s.\n",
               candidate.index, f.property, f.pressure / 1e5, value, f.unit);
    vkrfprintf(stderr,
               "From absolute zero up to 5000 bar its density and viscosity must be finite, and its "
               "density at least %g kg/m3.\n",
               DBL_MIN);
    VkrExit(1);
}

// Checks that the index is free, returns the registry through `out` so the caller can enter the
// record later, and hands out a zeroed record. The caller must fill it and call
// EnterGeneralFluidRecord, or the index stays free.
GeneralFluidProp *newGeneral(const int *index, const char *who, HydIndexList **out)
{
    HydIndexList *list = StartFluidDefinition(*index);
    *out = list;
    GeneralFluidProp *r = NextGeneralFluidRecord(list, who);
    r->index = *index;
    // pFromRhoHandle starts at -1, unlike every other field, which keeps the zero of the cleared
    // slot.
    r->pFromRhoHandle = -1;
    return r;
}

}  // namespace

extern "C" {

HydIndexList *StartFluidDefinition(int index)
{
    // The registry is initialised through inifprop_ on the first definition. CheckIndex runs only
    // after that, since it reads the registry.
    HydIndexList *list = GetOrCreateHydIndexList();
    if (!list->initialised) inifprop_();
    CheckIndex(index, 1);
    return list;
}

GeneralFluidProp *NextGeneralFluidRecord(HydIndexList *list, const char *who)
{
    // The general count is passed by value, so taking a record does not count it;
    // EnterGeneralFluidRecord does.
    return nextRecord(list->generalProps, list->generalCount, who);
}

void EnterGeneralFluidRecord(HydIndexList *list, int index)
{
    // The index is mapped to the record just filled, which sits at the current count, and only
    // then is the count advanced. With two records entered, index 7 gets slot 2 and the count
    // becomes 3.
    list->generalSlot[index] = list->generalCount++;
}

int BulkModulusIsSound(double bulkModulus)
{
    // Both tests are needed: NaN fails the floor test, but +infinity passes it and is caught only
    // by isfinite. The floor itself passes.
    return bulkModulus >= HYD_MIN_BULK_MODULUS && std::isfinite(bulkModulus);
}

void fpconbmu2_(const int *index, const double *density, const double *bulkModulus,
                const double *bulkModulusSlope, const double *viscosity,
                const double *satPressure, const double *airContent, const double *temperature,
                const double *polytropicIndex, const double *airViscosity,
                const double *vapourPressureHigh, const double *vapourPressureLow,
                const double *vapourViscosity, const double *vapourMolarMass,
                const double *airDensity)
{
    HydIndexList *list;
    GeneralFluidProp *r = newGeneral(index, "fpconbmu2_", &list);
    // The check runs after the slot is taken but before it is entered, so a refused modulus leaves
    // the index free.
    checkBulkModulus(*index, *bulkModulus);
    // Kind 0 marks a record without tables. initprops copies kind into gusetables, and kind 1
    // would make it read the tables instead of this record's density and bulk modulus.
    r->kind = 0;
    r->density = *density;
    r->bulkModulus = *bulkModulus;
    r->bulkModulusSlope = *bulkModulusSlope;
    r->viscosity = *viscosity;
    r->satPressure = *satPressure;
    r->airFraction = *airContent / kPercent;
    r->temperature = *temperature + kCelsiusZero;
    r->polytropicIndex = *polytropicIndex;
    r->airViscosity = *airViscosity;
    r->vapourPressureHigh = *vapourPressureHigh;
    r->vapourPressureLow = *vapourPressureLow;
    r->vapourViscosity = *vapourViscosity;
    r->vapourMolarMass = *vapourMolarMass;
    r->airDensity = *airDensity;
    // The record is entered last, once every field is set.
    EnterGeneralFluidRecord(list, *index);
}

void fpconbmu_(const int *index, const double *density, const double *bulkModulus,
               const double *viscosity, const double *satPressure, const double *airContent,
               const double *temperature, const double *polytropicIndex,
               const double *airViscosity, const double *vapourPressureHigh,
               const double *vapourPressureLow, const double *vapourViscosity,
               const double *vapourMolarMass, const double *airDensity)
{
    // A zero slope makes initprops set gC5 to 0 rather than divide by the slope.
    const double noSlope = 0.0;
    fpconbmu2_(index, density, bulkModulus, &noSlope, viscosity, satPressure, airContent,
               temperature, polytropicIndex, airViscosity, vapourPressureHigh,
               vapourPressureLow, vapourViscosity, vapourMolarMass, airDensity);
}

void fpuserd2_(const int *index, FluidUserFn density, FluidUserFn bulkModulus,
               FluidUserFn viscosity, FluidUserFn voidFraction, FluidUserFn temperature,
               FluidUserFn pressureFromDensity)
{
    GeneralFluidProp *r = nullptr;
    // The registry may not be initialised yet, so the table-fluid test checks `initialised` and
    // the index range before reading generalSlot.
    HydIndexList *list = GetOrCreateHydIndexList();
    // A table fluid takes user functions after its definition.
    if (list->initialised && *index >= 0 && *index <= HYD_MAX_INDEX &&
        list->generalSlot[*index] != -1 && list->generalProps[list->generalSlot[*index]].kind == 1) {
        // The user functions join the existing table record, which keeps its tables and every
        // other field.
        r = &list->generalProps[list->generalSlot[*index]];
    } else {
        // Otherwise a new constant record gets fixed defaults: density 850, bulk modulus 1.7e9 Pa,
        // 0.1 per cent air and 40 °C. Properties without a user function then come from these
        // defaults.
        r = newGeneral(index, "fpuserd_", &list);
        r->kind = 0;
        r->density = 850.0;
        r->bulkModulus = 1.7e9;
        r->viscosity = 0.051;
        r->satPressure = 0.0;
        r->airFraction = 0.1 / kPercent;
        r->temperature = 40.0 + kCelsiusZero;
        r->polytropicIndex = 1.4;
        r->airViscosity = 2e-5;
        r->vapourPressureHigh = -90000.0;
        r->vapourPressureLow = -95000.0;
        r->vapourViscosity = 2e-5;
        r->vapourMolarMass = 200.0;
        r->airDensity = 1.2;
        EnterGeneralFluidRecord(list, *index);
    }
    // Null pointers are stored as well. The dispatch in vkr_fluidprops.cpp uses the record's own
    // law wherever a pointer is null.
    r->userDensity = density;
    r->userBulkModulus = bulkModulus;
    r->userViscosity = viscosity;
    r->userVoidFraction = voidFraction;
    r->userTemperature = temperature;
    r->userPressureFromDensity = pressureFromDensity;
}

void fpuserd_(const int *index, FluidUserFn density, FluidUserFn bulkModulus,
              FluidUserFn viscosity)
{
    // Void fraction, temperature and pressure from density keep the record's own laws.
    fpuserd2_(index, density, bulkModulus, viscosity, nullptr, nullptr, nullptr);
}

int fpkqprop_(const int *fuel, const int *index, const double *vapourPressureHigh,
              const double *vapourPressureLow, const double *vapourMolarMass,
              const double *airViscosity, const double *vapourViscosity,
              const double *airContent, const double *temperature,
              const double *polytropicIndex)
{
    HydIndexList *list = StartFluidDefinition(*index);
    // A fuel record is entered at once below, with no validation between taking the slot and
    // entering it.
    FuelFluidProp *r = nextRecord(list->fuelProps, list->fuelCount, "fpkqprop_");
    r->fuel = *fuel;
    r->index = *index;
    r->vapourPressureHigh = *vapourPressureHigh;
    r->vapourPressureLow = *vapourPressureLow;
    r->vapourMolarMass = *vapourMolarMass;
    r->airViscosity = *airViscosity;
    r->vapourViscosity = *vapourViscosity;
    r->airFraction = *airContent / kPercent;
    r->temperature = *temperature + kCelsiusZero;
    r->polytropicIndex = *polytropicIndex;
    r->pFromRhoHandle = -1;
    // The record is entered first. setbflag_ then flags the index for the fuel law and clears its
    // simple-law flag.
    list->fuelSlot[*index] = list->fuelCount++;
    setbflag_(index);
    return *index;
}

int fpspind_(const int *index, const double *density, const double *bulkModulus,
             const double *viscosity, const double *satPressure, const double *airContent,
             const double *temperature, const double *polytropicIndex,
             const double *spareValue)
{
    HydIndexList *list = StartFluidDefinition(*index);
    checkBulkModulus(*index, *bulkModulus);
    // The bulk modulus was checked before a slot is taken. The law check needs the whole record,
    // so it comes after the record is filled.
    SimpleFluidProp *r = nextRecord(list->simpleProps, list->simpleCount, "fpspind_");
    r->index = *index;
    r->density = *density;
    r->bulkModulus = *bulkModulus;
    r->viscosity = *viscosity;
    r->satPressure = *satPressure;
    r->airFraction = *airContent / kPercent;
    r->temperature = *temperature + kCelsiusZero;
    r->polytropicIndex = *polytropicIndex;
    r->spareValue = *spareValue;
    // Not yet entered: a refused record leaves the index free.
    checkSimpleFluid(*r);
    list->simpleSlot[*index] = list->simpleCount++;
    // simprop_ flags the index for the simple law and clears its fuel flag. lawOf picks the simple
    // law for that index only when its type is 3.
    simprop_(index);
    return *index;
}

}  // extern "C"
