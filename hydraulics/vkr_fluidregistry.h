// The per-system fluid registry ("HYD_Index" property slot): its creation
// and end-of-run reset, index checks, the current fluid and the lookups of
// definition records by index.
#pragma once

#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Position of "HYD_Index" among the property slots; 0 or less while no
// registry was ever created in this process.
extern int HIndexPropsIdx;

HydIndexList *GetOrCreateHydIndexList(void);
HydIndexList *InitGlobalHydSystem(void);
HydIndexList *inifprop_(void);
// The registry of the current system, or NULL.
HydIndexList *CurrentHydIndexList(void);

void CheckIndex(int index, int define);
VKR_NORETURN void IndexNotDefined(int index);

int getftype_(const int *index);
GeneralFluidProp *retfprop_(const int *index);
FuelFluidProp *retkqprop_(const int *index);
SimpleFluidProp *getspind_(const int *index);

void ReInitHydProps(int status, int arg);
void freehydprops(GeneralFluidProp *prop, FluidTableData *tableData);
// Frees every array of one index's table data and zeroes it.
void FreeFluidTableData(FluidTableData *data);

#ifdef __cplusplus
}
#endif
