// Model driver. The services it sequences (system record, options, run
// flags, parameter loading, results, statistics) are being brought in; until
// one is there the operation that needs it fails loudly instead of claiming
// success.
#include "runtime/vkr_driver.h"

#include <cstdio>

namespace {

int missing(const char *operation)
{
    std::fprintf(stderr, "%s: runtime services are not available in this build\n", operation);
    return 0;
}

}  // namespace

extern "C" {

int vkrSetOptions(VKRSystem *, double, double, double, int, int, int, int, int, int)
{
    return missing("vkrSetOptions");
}

int vkrSetOptionsFixed(VKRSystem *, double, int, int, double, int)
{
    return missing("vkrSetOptionsFixed");
}

int vkrInitializeConditions(VKRSystem *) { return missing("vkrInitializeConditions"); }
int vkrInitializeConditionsFixed(VKRSystem *) { return missing("vkrInitializeConditionsFixed"); }
int vkrEvalTstart(VKRSystem *, double *, double *) { return missing("vkrEvalTstart"); }
int vkrEvalTstartFixed(VKRSystem *, double *, double *) { return missing("vkrEvalTstartFixed"); }
void doAssembly(VKRSystem *) { missing("doAssembly"); }
int vkrInputs(VKRSystem *, int, double *) { return missing("vkrInputs"); }
int vkrOutputs(VKRSystem *, double, int) { return missing("vkrOutputs"); }
void doAFixedStep(VKRSystem *, double) { missing("doAFixedStep"); }

int vkrdoAStep(VKRSystem *, double, int, int, double *, double *)
{
    return missing("vkrdoAStep");
}

int vkrDoAStep2(VKRSystem *, double, int, int, double *, double *)
{
    return missing("vkrDoAStep2");
}

void vkrTerminate(VKRSystem *) { missing("vkrTerminate"); }

int loadModelParameters(VKRSystem *)
{
    missing("loadModelParameters");
    return -200;
}

int Input(VKRSystem *system)
{
    load_subdata_tables();
    return loadModelParameters(system);
}

int loadModelParamFromDisk(VKRSystem *, int *gpError, int *dataError, char *)
{
    if (gpError) *gpError = 0;
    if (dataError) *dataError = 0;
    missing("loadModelParamFromDisk");
    return -1;
}

int vkrSetUpLockedStatus(void)
{
    missing("vkrSetUpLockedStatus");
    return 0;
}

void load_subdata_tables(void) {}
void EndOfSimulation(VKRSystem *) {}

}  // extern "C"
