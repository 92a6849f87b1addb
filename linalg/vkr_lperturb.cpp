// The perturbation hook that the generated evaluation calls in perturbation
// mode. Alone in its file so that a program with a stand-in hook of its own
// gets the rest of the linearisation without this one.
#include "linalg/vkr_linanalysis_internal.h"
#include "runtime/vkr_system.h"

extern "C" void LPerturbIfNecessary(VKRSystem *system, int *flag)
{
    vkr_la::Perturbation &p = vkr_la::pendingPerturbation;
    if (p.index == -1) return;
    double v = GetVar(system, p.index);
    if (v == vkr_la::kNotComputed) return;
    SetVar(system, p.index, v + p.sign * p.step);
    p.sign = -p.sign;
    *flag = 1;
}
