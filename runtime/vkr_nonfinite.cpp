#include "runtime/vkr_nonfinite.h"

#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_system.h"

namespace vkr {

std::string variableLabel(const VKRSystem *system, int var)
{
    const ModelInstance *m = system ? system->model : nullptr;
    if (!m || !m->def || !m->varInfo) return "";
    for (int k = 0; k < m->def->nVarInfo; ++k) {
        const VarInfo &v = m->varInfo[k];
        if (v.varNum == var && v.code && v.name)
            return std::string(" (") + v.code + " instance " + std::to_string(v.instance) + " " + v.name + ")";
    }
    return "";
}

std::string stateLabel(const VKRSystem *system, int i)
{
    const ModelInstance *m = system ? system->model : nullptr;
    if (!m || !m->contStateVarNum) return "";
    return variableLabel(system, m->contStateVarNum[i]);
}

// A record written from such a start would hold the number, and no step
// can be taken from it: the run stops before either.
bool finiteStart(const VKRSystem *system, double t, int n, const double *y, const double *yp)
{
    const int state = ContainsBadNum(n, y);
    const int derivative = state ? 0 : ContainsBadNum(n, yp);
    if (!state && !derivative) return true;
    const int i = (state ? state : derivative) - 1;
    vkrfprintf(stderr, "\nThe run cannot start at time %g: %sstate %d%s is not a finite number (%g).\n", t,
               state ? "" : "the derivative of ", i + 1, stateLabel(system, i).c_str(), state ? y[i] : yp[i]);
    return false;
}

}  // namespace vkr
