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

namespace {

// The line that refuses the start, naming what of state i is not finite.
bool refuse(const VKRSystem *system, double t, const char *what, int i, double value)
{
    vkrfprintf(stderr, "\nThe run cannot start at time %g: %sstate %d%s is not a finite number (%g).\n", t, what,
               i + 1, stateLabel(system, i).c_str(), value);
    return false;
}

}  // namespace

// A record written from such a start would hold the number, and no step
// can be taken from it: the run stops before either.
bool finiteStart(const VKRSystem *system, double t, int n, const double *y, const double *yp)
{
    if (const int i = ContainsBadNum(n, y)) return refuse(system, t, "", i - 1, y[i - 1]);
    if (const int i = ContainsBadNum(n, yp)) return refuse(system, t, "the derivative of ", i - 1, yp[i - 1]);
    return true;
}

bool finiteResidual(const VKRSystem *system, double t, int n, const double *delta)
{
    if (const int i = ContainsBadNum(n, delta)) return refuse(system, t, "the residual of ", i - 1, delta[i - 1]);
    return true;
}

}  // namespace vkr
