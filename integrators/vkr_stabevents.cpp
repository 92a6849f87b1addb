// Residual evaluations of the stabilizing search and the location of a
// switch between the last accepted point and the new iterate.

#include <string.h>

#include "integrators/vkr_stabilize_internal.h"

using vkr_stab::S;

void vkr_stab::evaluateMinimal(VKRSystem *system, double t, double *y, double *yprime,
                               double *delta, int *flag, int n, int minDisHan, const char *where)
{
    if (!minDisHan || *flag == 0 || *flag == 5) {
        system->residual(system, t, y, yprime, delta, flag);
        return;
    }
    // Free evaluation on a copy: latches follow, the caller's states stay.
    double *copy = S.evalCopy.atLeast(n, where);
    memcpy(copy, y, sizeof(double) * n);
    ClearStatesChanged(system);
    int own = 0;
    system->residual(system, t, copy, yprime, delta, &own);
    if (AreStatesChanged(system) && *flag == 2) *flag = 3;
}

extern "C" {

void evalfunc(VKRSystem *system, double t, double *y, double *yprime, double *delta, int *flag)
{
    vkr_stab::evaluateMinimal(system, t, y, yprime, delta, flag, S.NEQ, S.MINDISHAN, "evalfunc");
}

void LocateDiscontinuity(VKRSystem *system, int n, double t, double *y, double *yprime,
                         double *phi, double *delta, int *flag)
{
    double *py = S.locY.atLeast(n, "LocateDiscontinuity");
    double *pyp = S.locYp.atLeast(n, "LocateDiscontinuity");
    memcpy(py, y, sizeof(double) * n);
    memcpy(pyp, yprime, sizeof(double) * n);
    if (S.MINDISHAN) {
        for (int i = 0; i < n; ++i) vkr_stab::unknown(i, py, pyp) = phi[i];
        int free = 0;
        system->residual(system, t, py, pyp, delta, &free);
        // The free evaluation may refresh the states of the point it saw.
        memcpy(py, y, sizeof(double) * n);
        memcpy(pyp, yprime, sizeof(double) * n);
    }
    for (;;) {
        bool halvable = false;
        for (int i = 0; i < n; ++i) {
            const double u = vkr_stab::unknown(i, y, yprime);
            const double c = (phi[i] + u) / 2.0;
            if (c != phi[i] && c != u) halvable = true;
            vkr_stab::unknown(i, py, pyp) = c;
        }
        *flag = 2;
        evalfunc(system, t, py, pyp, delta, flag);
        const bool beyond = vkr_stab::noSwitch(*flag);
        for (int i = 0; i < n; ++i) {
            const double c = vkr_stab::unknown(i, py, pyp);
            if (beyond)
                phi[i] = c;
            else
                vkr_stab::unknown(i, y, yprime) = c;
        }
        if (!halvable || *flag == 4) break;
    }
}

}  // extern "C"
