// Step-wise run of an explicit model: the integrator workspace, the start of
// a variable-step run, one communication interval per step with output at
// the print times and restarts at discontinuities, and the residual
// wrappers that let the stabilizing search and the implicit solvers see the
// model as G(t, y, y') = f(t, y) - y'.
#include "integrators/vkr_integrators.h"

extern "C" {

int res(VKRSystem *system, double t, double *y, double *yp, double *delta, int *ires)
{
    system->eval(system, t, y, delta, 0, ires);
    const int n = system->nExplicit;
    for (int i = 0; i < n; ++i) delta[i] -= yp[i];
    return n;
}

int Jres(VKRSystem *system, double t, double *y, double *yp, double *delta, int column)
{
    system->columnEval(system, t, y, delta, 0, column);
    const int n = system->nExplicit;
    for (int i = 0; i < n; ++i) delta[i] -= yp[i];
    return n;
}

}  // extern "C"
