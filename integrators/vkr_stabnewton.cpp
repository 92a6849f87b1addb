// One pseudo step of the stabilizing search: a damped Newton iteration on
// the implicit-Euler residual, with its damping law and weighted norms.

#include <math.h>

#include "integrators/vkr_dae.h"
#include "integrators/vkr_stabilize_internal.h"
#include "integrators/vkr_stabmatrix.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_numeric.h"

using vkr_stab::S;
using vkr_stab::unknown;

namespace {

// Returns the weighted RMS of the unknowns u that the iteration updates, in the same weights as
// ddanrm.
double unknownsNorm(int n, double *y, double *yprime, const double *wt)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = unknown(i, y, yprime) / wt[i];
        sum += r * r;
    }
    return sqrt(sum / n);
}

}  // namespace

extern "C" {

// Weighted RMS norm over all n entries: sqrt(sum (v/wt)^2 / n).
double ddanrm(int *neq, double *v, double *wt)
{
    const int n = *neq;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = v[i] / wt[i];
        sum += r * r;
    }
    return sqrt(sum / n);
}

// RMS only over rows of value unknowns (MODE 0 or 1). It returns 0 when there are none.
double ddanrmbis(int *neq, double *v, double *wt)
{
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < *neq; ++i) {
        if (S.MODE[i] > 1) continue;
        const double r = v[i] / wt[i];
        sum += r * r;
        ++count;
    }
    return count ? sqrt(sum / count) : 0.0;
}

void SetDamping(void)
{
    if (S.RCOND < 1e-7)
        S.DAMP = 0.1;
    else if (S.RCOND > 1e-5)
        S.DAMP = 0.75;
    else
        S.DAMP = 0.1 + 0.325 * (log10(S.RCOND) + 7.0);
}

int NewtonSearch(VKRSystem *system, SparseMatrix *matrix, int *iterations, int n, double *y,
                 double *yprime, double *phi, double *delta, double *wt, double *factor,
                 int *iwork, double t, double h, int *jcalc, int goes, int *result, int *done,
                 int *converged, double uround, double *rtol, double *atol)
{
    *converged = 0;
    int m = 0;
    int jacobians = 0;
    // The iteration cap is set on the first go only: max(5n, 20), e.g. 20 for n = 3 and 50 for n =
    // 10.
    if (goes == 1) S.MAXIT = 5 * n > 20 ? 5 * n : 20;
    for (int i = 0; i < n; ++i) wt[i] = rtol[i] * fabs(unknown(i, y, yprime)) + atol[i];
    double ynorm = ddanrm(&n, phi, wt);
    double rate = 0.0;
    double oldnrm = 0.0;
    SetFirstCallOfStep();

    int k = 1;
    // At least MAXIT iterations are allowed. Beyond that, the loop continues while the rate stays
    // below 0.9, up to 25*MAXIT.
    for (; k <= S.MAXIT || (rate < 0.9 && k < 25 * S.MAXIT); ++k) {
        ++m;
        int flag = 1;
        evalfunc(system, t, y, yprime, delta, &flag);
        if (k == 1) ClearFirstCallOfStep();
        if (getredstep()) break;
        // On later goes, a first residual already tiny against the unknowns' norm ends the search
        // at once as done.
        if (goes > 1 && m == 1 && ddanrmbis(&n, delta, wt) <= 1e5 * uround * ynorm) {
            *result = 0;
            *done = 1;
            break;
        }
        // A FIXED unknown stays fixed only while its residual is exactly zero. Once cleared, it is
        // never set again here.
        for (int i = 0; i < n; ++i) S.FIXED[i] = S.FIXED[i] && delta[i] == 0.0;
        if (*jcalc == -1) {
            int ier = 0;
            // A rebuilt matrix restarts the rate estimate (m = 1). More than 5 rebuilds together
            // with a rate above 0.99 stops the search.
            myjac(system, matrix, n, t, y, yprime, delta, &ier, wt, iwork, uround, h, phi,
                  S.MODE.p, factor);
            m = 1;
            ++jacobians;
            if (ier != 0) break;
            *jcalc = 0;
            SetDamping();
        }
        // Right-hand side of the implicit-Euler step: (u - phi)/factor - F. An unknown with factor
        // 0 is frozen and gets 0.
        for (int i = 0; i < n; ++i)
            delta[i] = factor[i] != 0.0
                           ? (unknown(i, y, yprime) - phi[i]) / factor[i] - delta[i]
                           : 0.0;
        ddaslv(&n, delta, matrix, nullptr, iwork);
        if (ContainsBadNum(n, delta)) break;
        // Only a DAMP fraction of the Newton step is applied, and FIXED unknowns are not moved.
        for (int i = 0; i < n; ++i)
            if (!S.FIXED[i]) unknown(i, y, yprime) -= S.DAMP * delta[i];
        // Dividing by DAMP turns the norm into that of the full undamped step.
        const double delnrm = ddanrm(&n, delta, wt) / S.DAMP;
        if (delnrm <= 100.0 * uround * ynorm) {
            *converged = 1;
            break;
        }
        if (m == 1) {
            // The first iteration has no rate; the reference norm is 1.5 times this step.
            oldnrm = 1.5 * delnrm;
        } else {
            // Mean contraction per iteration since the reference. Example: oldnrm 1, delnrm 0.01
            // and m = 3 give rate = 0.01^(1/2) = 0.1.
            rate = pow(delnrm / oldnrm, 1.0 / (m - 1));
            if (jacobians > 5 && rate > 0.99) break;
            // A slow rate asks for a new matrix. So does a middling rate when the iterations still
            // needed to reach 100*uround*ynorm exceed about n + m.
            if (rate > 0.9)
                *jcalc = -1;
            else if (m > 5 && rate > 0.8 &&
                     n + m < 0.8 * log(100.0 * uround * ynorm / oldnrm) / log(rate))
                *jcalc = -1;
        }
        ynorm = unknownsNorm(n, y, yprime, wt);
        // The rate is known from the second iteration on.
        if (m > 1 && rate < 1.0 && rate * delnrm <= 0.33 * (1.0 - rate)) {
            *converged = 1;
            break;
        }
    }
    *iterations = k;
    return 0;
}

}  // extern "C"
