// Derivative start of a consistent-start search: the backward-Euler
// derivative at t + h by Newton iterations with the DAE solver's matrix.

#include <math.h>
#include <string.h>

#include "integrators/vkr_dae.h"
#include "integrators/vkr_stabilize_internal.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_numeric.h"

using vkr_stab::S;

namespace {

enum Attempt { kConverged, kSingular, kFailed };

// Predicts y at t + h by Euler, then runs Newton on the residual at t + h. yp is tied to y through
// cj = 1/h, so each y correction d moves yp by d/h. The matrix is rebuilt first and after every
// fifth iteration.
Attempt attempt(VKRSystem *system, SparseMatrix *matrix, double t, double *y, double *yprime,
                int n, double h, double *wt, double *delta, double *rwork, int *iwork,
                double uround, int nonNegative, int *ntemp, double *rtol, double *atol,
                int &singularFailures)
{
    double cj = 1.0 / h;
    double xnew = t + h;
    int jcalc = -1;
    int count = 0;
    double lastNorm = 1e60;
    for (int i = 0; i < n; ++i) y[i] += h * yprime[i];
    double *scratch = S.iniColumn.atLeast(n, "ddaini");
    for (;;) {
        int flag = 1;
        system->residual(system, xnew, y, yprime, delta, &flag);
        // A nonzero getredstep() after the residual ends the attempt as a failure.
        if (getredstep()) return kFailed;
        for (int i = 0; i < n; ++i) wt[i] = rtol[i] * fabs(y[i]) + atol[i];
        if (jcalc == -1) {
            ++iwork[12];
            jcalc = 0;
            int ier = 0;
            ddajac(system, matrix, &n, &xnew, y, yprime, delta, &cj, &h, &ier, wt, scratch, rwork,
                   iwork, &uround, ntemp);
            // A failed factorisation comes back as kSingular so the caller can halve h; a
            // successful one clears the count of singular retries.
            if (ier != 0) return kSingular;
            singularFailures = 0;
        }
        // Damped Newton: only three quarters of the correction is applied.
        for (int i = 0; i < n; ++i) delta[i] *= 0.75;
        ddaslv(&n, delta, matrix, rwork, iwork);
        if (ContainsBadNum(n, delta) || BadNum(cj)) return kFailed;
        for (int i = 0; i < n; ++i) {
            y[i] -= delta[i];
            yprime[i] -= cj * delta[i];
        }
        const double delnrm = ddanrm(&n, delta, wt);
        // Iteration goes on while the correction exceeds 100 roundoffs of y's norm or is still
        // shrinking. Since lastNorm starts at 1e60, at least two iterations run, and at most 100.
        const bool again = delnrm > 100.0 * uround * ddanrm(&n, y, wt) || delnrm < lastNorm;
        if (!again) break;
        lastNorm = delnrm;
        if (++count >= 100) return kFailed;
        if (count % 5 == 0) jcalc = -1;
    }
    // Negative components are clipped to zero, and yp is shifted by cj times the clip. The attempt
    // fails instead if the clip's weighted norm exceeds 0.33.
    if (nonNegative) {
        for (int i = 0; i < n; ++i) delta[i] = y[i] < 0.0 ? y[i] : 0.0;
        if (ddanrm(&n, delta, wt) > 0.33) return kFailed;
        for (int i = 0; i < n; ++i) {
            y[i] -= delta[i];
            yprime[i] -= cj * delta[i];
        }
    }
    return kConverged;
}

}  // namespace

// Each attempt restarts from y0 and yprime0, and they are restored again after a failure. A
// singular matrix halves h, retrying while fewer than three singular failures have occurred and
// |h| stays at least hmin. Any other failure, or running out of retries, sets result to -12;
// success leaves result 1.
extern "C" int ddaini(VKRSystem *system, SparseMatrix *matrix, double *t, double *y0,
                      double *yprime0, double *y, double *yprime, int *neq, double *h, double *wt,
                      int *result, double *delta, double *rwork, int *iwork, double *hmin,
                      double *uround, int *nonNegative, int *ntemp, double *rtol, double *atol)
{
    const int n = *neq;
    *result = 1;
    int singularFailures = 0;
    for (;;) {
        memcpy(y, y0, sizeof(double) * n);
        memcpy(yprime, yprime0, sizeof(double) * n);
        const Attempt a = attempt(system, matrix, *t, y, yprime, n, *h, wt, delta, rwork, iwork,
                                  *uround, *nonNegative, ntemp, rtol, atol, singularFailures);
        if (a == kConverged) return 0;
        memcpy(y, y0, sizeof(double) * n);
        memcpy(yprime, yprime0, sizeof(double) * n);
        if (a == kSingular) {
            ++singularFailures;
            *h /= 2.0;
            if (singularFailures < 3 && fabs(*h) >= *hmin) continue;
        }
        *result = -12;
        return 0;
    }
}
