// Fluid definitions: the shared steps that append a definition record to
// its family in the registry.
#pragma once

#include "hydraulics/vkr_fluidregistry.h"

#ifdef __cplusplus
extern "C" {
#endif

// The registry, initialised, after the index was checked as free; stops the
// run when it is not.
HydIndexList *StartFluidDefinition(int index);
// The next free general record, zeroed; `who` names the operation in an
// allocation failure. It counts only once entered.
GeneralFluidProp *NextGeneralFluidRecord(HydIndexList *list, const char *who);
void EnterGeneralFluidRecord(HydIndexList *list, int index);
// Whether a bulk modulus in Pa is finite and at least HYD_MIN_BULK_MODULUS.
int BulkModulusIsSound(double bulkModulus);

#ifdef __cplusplus
}
#endif
