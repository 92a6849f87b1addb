// The per-system fluid registry: creation, index checks, the current fluid,
// lookups by index, the volume and mass totals and the end-of-run reset.
#include "hydraulics/vkr_fluidregistry.h"

#include <cstdlib>

#include "hydraulics/vkr_fluidcache.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"

// Starts at -1 so every accessor treats the registry as absent until a creation looks up the
// "HYD_Index" slot position.
int HIndexPropsIdx = -1;

namespace {

// Shared by CheckIndex, checkhdind_ and sethdind_ for the case where the current system has no
// registry.
const char kNotInitialised[] =
    "\nFluid index system not initialized, have you put a fluid on the sketch?\n";

// The registry of the last selection by sethdind_. Compared, never read.
const HydIndexList *formerhydIndexList = nullptr;

// -1 means "no record of this family" for an index; every entry of all three slot tables is set,
// indexes 0 to HYD_MAX_INDEX.
void setSlotsUndefined(HydIndexList *list)
{
    for (int i = 0; i < HYD_INDEX_COUNT; ++i) {
        list->generalSlot[i] = -1;
        list->fuelSlot[i] = -1;
        list->simpleSlot[i] = -1;
    }
}

// Valid indexes run from 0 to HYD_MAX_INDEX inclusive, matching the HYD_INDEX_COUNT entries of
// each per-index array.
bool inRange(int index) { return index >= 0 && index <= HYD_MAX_INDEX; }

// Defined means any of the three families holds a record for the index; the caller must pass an
// in-range index, since it indexes the slot tables directly.
bool definedAnywhere(const HydIndexList *list, int index)
{
    return (list->generalCount > 0 && list->generalSlot[index] != -1) ||
           (list->fuelCount > 0 && list->fuelSlot[index] != -1) ||
           (list->simpleCount > 0 && list->simpleSlot[index] != -1);
}

// Nulls the caller's pointer after freeing, so a later free or null test of the same field sees
// nothing left.
template <typename T>
void freeArray(T *&p)
{
    std::free(p);
    p = nullptr;
}

}  // namespace

extern "C" {

// Never creates anything: null while no slot position was looked up, or when there is no current
// system or props array.
HydIndexList *CurrentHydIndexList(void)
{
    if (HIndexPropsIdx <= 0) return nullptr;
    VKRSystem *s = GetGlobalSystem();
    if (!s || !s->props) return nullptr;
    return static_cast<HydIndexList *>(s->props[HIndexPropsIdx]);
}

// calloc zeroes the counts, record pointers, table data and total pointers; only currentIndex and
// the slots need non-zero starting values.
HydIndexList *InitGlobalHydSystem(void)
{
    HydIndexList *list = static_cast<HydIndexList *>(std::calloc(1, sizeof(HydIndexList)));
    if (!list) MemoryError("InitGlobalHydSystem");
    list->currentIndex = -1;
    // Zeroed slots would name record 0 for every index.
    setSlotsUndefined(list);
    HIndexPropsIdx = VkrGetPropertyIndex("HYD_Index");
    return list;
}

// Creates the registry lazily on first use and registers the end-of-run reset once per creation,
// so a registry created again after a reset gets its own reset.
HydIndexList *GetOrCreateHydIndexList(void)
{
    if (HIndexPropsIdx <= 0) HIndexPropsIdx = VkrGetPropertyIndex("HYD_Index");
    VKRSystem *s = GetGlobalSystem();
    void *&slot = s->props[HIndexPropsIdx];
    if (!slot) {
        slot = InitGlobalHydSystem();
        // Every registry that exists is freed at the end of the run, also
        // one that no definition initialised.
        VkrInstallAtEnd(ReInitHydProps, 0);
    }
    return static_cast<HydIndexList *>(slot);
}

// The flag is cleared only by ReInitHydProps, which also frees the registry, so a fresh registry
// is the only way back to an uninitialised state.
HydIndexList *inifprop_(void)
{
    HydIndexList *list = GetOrCreateHydIndexList();
    // Once per registry: a second pass would forget the records.
    if (list->initialised) return list;
    setSlotsUndefined(list);
    list->initialised = 1;
    list->transferWritten = 0;
    return list;
}

// -1 is outside every valid index, so hydradd_volmass_ adds nothing and the next sethdind_ never
// takes its early return.
void SetHydAtFuncEval(void)
{
    HydIndexList *list = CurrentHydIndexList();
    if (list) list->currentIndex = -1;
}

// Exits the process rather than returning; lookups pass define 0, and only a nonzero define also
// refuses an index some family already holds.
void CheckIndex(int index, int define)
{
    HydIndexList *list = CurrentHydIndexList();
    if (!list) {
        vkrfprintf(stderr, kNotInitialised);
        VkrExit(1);
    }
    if (!inRange(index)) {
        vkrfprintf(stderr, "Invalid fluid index: maximum is %d and minimum is 0.\n",
                   HYD_MAX_INDEX);
        VkrExit(1);
    }
    if (define && definedAnywhere(list, index)) {
        vkrfprintf(stderr, "Hydraulic property index %d\nis already defined.\n", index);
        VkrExit(1);
    }
}

void IndexNotDefined(int index)
{
    vkrfprintf(stderr, "\nA hydraulic fluid having the index %d\nhas not been defined.\n", index);
    VkrExit(1);
}

// Non-fatal counterpart of CheckIndex with define set: 0 when no registry was ever created or the
// index is free, -1 after a message otherwise.
int checkhdind_(const int *index)
{
    if (HIndexPropsIdx <= 0) return 0;
    HydIndexList *list = CurrentHydIndexList();
    if (!list) {
        vkrfprintf(stderr, kNotInitialised);
        return -1;
    }
    if (!inRange(*index)) {
        vkrfprintf(stderr, "\nInvalid fluid index: maximum is %d and minimum is 0.\n",
                   HYD_MAX_INDEX);
        return -1;
    }
    if (definedAnywhere(list, *index)) {
        vkrfprintf(stderr, "\nHydraulic property index %d\nis already defined.\n", *index);
        return -1;
    }
    return 0;
}

// Silent: 1 only for an in-range index that is defined, 0 for a missing registry, a bad index or
// an undefined one.
int checkhdind2_(const int *index)
{
    HydIndexList *list = CurrentHydIndexList();
    if (!list || !inRange(*index)) return 0;
    return definedAnywhere(list, *index) ? 1 : 0;
}

// errorLevel is written only on failure; a caller's value is left as it was when the index is
// defined.
int hyd_valid_liquid_(const int *index, int *errorLevel)
{
    if (checkhdind2_(index) == 1) return 1;
    vkrfprintf(stderr, "\nHydraulic fluid with index %d is not set.", *index);
    vkrfprintf(stderr,
               "\nA Hydraulic fluid definition submodel with index %d should be available in "
               "your circuit.\n",
               *index);
    *errorLevel = 2;
    return 0;
}

// The early return skips initprops only when the same registry, the same index and a still-valid
// selection all match; otherwise the selection is recorded first and getftype_ exits if the index
// has no record.
void sethdind_(const int *index)
{
    if (HIndexPropsIdx <= 0) {
        vkrfprintf(stderr, kNotInitialised);
        VkrExit(1);
    }
    HydIndexList *list = CurrentHydIndexList();
    if (!list) {
        vkrfprintf(stderr, "\nFluid index system not initialized, \nis there a fluid on the sketch?\n");
        VkrExit(1);
    }
    if (list == formerhydIndexList && list->currentIndex == *index && list->currentValid) return;
    list->currentValid = 1;
    list->currentIndex = *index;
    formerhydIndexList = list;
    initprops(*index, getftype_(index));
}

int gethdind_(void)
{
    HydIndexList *list = CurrentHydIndexList();
    return list ? list->currentIndex : -1;
}

// The families are tried in the order general, fuel, simple. A general record gives 4 when its two
// vapour pressures are equal, otherwise 1; e.g. high 2000 and low 2000 gives 4. Fuel gives 2,
// simple gives 3.
int getftype_(const int *index)
{
    CheckIndex(*index, 0);
    HydIndexList *list = CurrentHydIndexList();
    if (!list->initialised) inifprop_();
    int i = *index;
    if (list->generalSlot[i] != -1) {
        const GeneralFluidProp &r = list->generalProps[list->generalSlot[i]];
        return r.vapourPressureHigh == r.vapourPressureLow ? 4 : 1;
    }
    if (list->fuelSlot[i] != -1) return 2;
    if (list->simpleSlot[i] != -1) return 3;
    IndexNotDefined(i);
}

// The pointer goes into the registry's record array, which ReInitHydProps frees; it must not be
// kept past the end of the run.
GeneralFluidProp *retfprop_(const int *index)
{
    CheckIndex(*index, 0);
    HydIndexList *list = CurrentHydIndexList();
    int slot = list->generalSlot[*index];
    if (slot == -1) IndexNotDefined(*index);
    return &list->generalProps[slot];
}

FuelFluidProp *retkqprop_(const int *index)
{
    CheckIndex(*index, 0);
    HydIndexList *list = CurrentHydIndexList();
    int slot = list->fuelSlot[*index];
    if (slot == -1) IndexNotDefined(*index);
    return &list->fuelProps[slot];
}

SimpleFluidProp *getspind_(const int *index)
{
    CheckIndex(*index, 0);
    HydIndexList *list = CurrentHydIndexList();
    int slot = list->simpleSlot[*index];
    if (slot == -1) IndexNotDefined(*index);
    return &list->simpleProps[slot];
}

// The outputs are zeroed on every call, but their addresses are stored only when firstc_ is
// nonzero; the registry keeps the caller's pointers and writes through them later.
void hydrinit_volmass_(double *volumeTotal, double *massTotal, const int *index)
{
    *volumeTotal = 0.0;
    *massTotal = 0.0;
    if (!firstc_()) return;
    HydIndexList *list = CurrentHydIndexList();
    // Registered only where there is a place for it.
    if (!list || !inRange(*index)) return;
    list->volumeTotal[*index] = volumeTotal;
    list->massTotal[*index] = massTotal;
}

// Adds to the totals registered for the current index only; the volume is scaled by 1000, so a
// volume of 0.002 adds 2.0.
void hydradd_volmass_(const double *volume, const double *mass)
{
    HydIndexList *list = CurrentHydIndexList();
    if (!list || !inRange(list->currentIndex)) return;
    int i = list->currentIndex;
    if (list->volumeTotal[i]) *list->volumeTotal[i] += *volume * 1000.0;
    if (list->massTotal[i]) *list->massTotal[i] += *mass;
}

// The inner per-temperature arrays go first, while the outer arrays and the counts that bound the
// loops still exist; the final zeroing also resets the modes and counts.
void FreeFluidTableData(FluidTableData *d)
{
    if (d->bmPressures)
        for (int t = 0; t < d->bmTempCount; ++t) std::free(d->bmPressures[t]);
    if (d->bmValues)
        for (int t = 0; t < d->bmTempCount; ++t) std::free(d->bmValues[t]);
    if (d->viscPressures)
        for (int t = 0; t < d->viscTempCount; ++t) std::free(d->viscPressures[t]);
    if (d->viscValues)
        for (int t = 0; t < d->viscTempCount; ++t) std::free(d->viscValues[t]);
    freeArray(d->bmPressures);
    freeArray(d->bmValues);
    freeArray(d->viscPressures);
    freeArray(d->viscValues);
    freeArray(d->bmPairCounts);
    freeArray(d->viscPairCounts);
    freeArray(d->bmTemperatures);
    freeArray(d->viscTemperatures);
    freeArray(d->refDensities);
    freeArray(d->refPressures);
    freeArray(d->bmSplines);
    freeArray(d->viscSplines);
    freeArray(d->refIntegrals);
    *d = FluidTableData{};
}

// Only a table-kind record with an in-range index owns table data for that index.
void freehydprops(GeneralFluidProp *prop, FluidTableData *tableData)
{
    freeArray(prop->tableFileName);
    // The splines belong to the spline registry, which frees them itself.
    if (prop->kind == 1 && inRange(prop->index)) FreeFluidTableData(&tableData[prop->index]);
}

// Frees the table data through the general records before the record arrays themselves, then
// clears the props slot so the next GetOrCreateHydIndexList builds a new registry.
void ReInitHydProps(int, int)
{
    HydIndexList *list = CurrentHydIndexList();
    if (!list) return;
    list->currentIndex = -1;
    list->initialised = 0;
    list->transferWritten = 0;
    list->currentValid = 0;
    for (int i = 0; i < list->generalCount; ++i)
        freehydprops(&list->generalProps[i], list->tableData);
    freeArray(list->generalProps);
    freeArray(list->fuelProps);
    freeArray(list->simpleProps);
    list->generalCount = list->fuelCount = list->simpleCount = 0;
    reset_rhoatp0_();
    // The cache and the last selection refer to what is freed here.
    FluidPropsInvalidate();
    formerhydIndexList = nullptr;
    std::free(list);
    GetGlobalSystem()->props[HIndexPropsIdx] = nullptr;
}

}  // extern "C"
