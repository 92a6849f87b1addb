// Recording stand-in for the perturbation hook of the linearisation, weak
// so that the real one wins wherever it is linked in. Tests see whether it
// is in use through lperturbCalls().
#include "lperturb_standin.h"

#include "linalg/vkr_linearise.h"

namespace {
int gCalls = 0;
int gApplyAt = 0;
}  // namespace

int &lperturbCalls() { return gCalls; }
void lperturbApplyAt(int call) { gApplyAt = call; }

extern "C" __attribute__((weak)) void LPerturbIfNecessary(struct VKRSystem *, int *flag)
{
    gCalls++;
    if (gApplyAt > 0 && gCalls == gApplyAt) *flag = 1;
}
