// One DASKR step: the BDF coefficients, the predictor and corrector through
// the method's nonlinear solver, the error estimates, order and step
// selection and the difference update; then the statistics, the locked
// end-of-step evaluation, the restart count, the location of a reported
// discontinuity and the samples and analyses due in the step. Also the
// residual of every DASKR routine.
#include <algorithm>
#include <cmath>
#include <new>

#include "integrators/vkr_daestep.h"
#include "integrators/vkr_daskr.h"
#include "integrators/vkr_daskrwork.h"
#include "integrators/vkr_stabilize.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

using namespace vkr_daskr;

namespace {

State g_state;
int g_neq = 0;  // unknowns of the integration in progress

template <class T>
void grow(T *&p, int n, const char *where)
{
    T *q = new (std::nothrow) T[static_cast<size_t>(n)]();
    if (!q) MemoryError(where);
    delete[] p;
    p = q;
}

void stepEvaluate(VKRSystem *system, int n, double t, double *y, double *yp, double *delta,
                  int *flag)
{
    vkr_stab::evaluateMinimal(system, t, y, yp, delta, flag, n, isMinDisHan(system), "EvalRes");
}

}  // namespace

namespace vkr_daskr {

State &state(int n, const char *where)
{
    if (n > g_state.capacity) {
        grow(g_state.ywork, n, where);
        grow(g_state.ypwork, n, where);
        g_state.capacity = n;
    }
    if (n > 0) g_neq = n;
    return g_state;
}

}  // namespace vkr_daskr

extern "C" {

int EvalRes(VKRSystem *system, double *t, double *y, double *yprime, double *, double *delta,
            int *ires, double *, int *ipar)
{
    const int minDisHan = isMinDisHan(system);
    if (!minDisHan || ipar[19] == 0 || ipar[19] == 5) {
        system->residual(system, *t, y, yprime, delta, &ipar[19]);
        *ires = 0;
        return 0;
    }
    vkr_stab::evaluateMinimal(system, *t, y, yprime, delta, &ipar[19], g_neq, minDisHan,
                              "EvalRes");
    return 0;
}

int ddstp_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, DaskrRoutine jac,
           DaskrRoutine psol, double *h, double *wt, double *vt, int *jstart, int *idid,
           double *rpar, int *ipar, double *phi, double *savr, double *delta, double *e,
           double *wm, int *iwm, double *alpha, double *beta, double *gamma, double *psi,
           double *sigma, double *cj, double *cjold, double *hold, double *s, double *hmin,
           double *uround, double *epli, double *sqrtn, double *rsqrtn, double *epcon,
           int *iphase, int *jcalc, int *jflg, int *k, int *kold, int *ns, int *nonneg,
           int *ntype, DaskrNlsFn nls, double *tdisc, double *minStep, double *maxStep,
           uint64_t *orderCounts, double *tout, double *tleft, double *yleft, double *ypleft)
{
    int *IWM = iwm - 1;
    double *ALPHA = alpha - 1;
    double *BETA = beta - 1;
    double *GAMMA = gamma - 1;
    double *PSI = psi - 1;
    double *SIGMA = sigma - 1;
    const int n = *neq;
    State &st = state(n, "ddstp");
    auto PHI = [phi, n](int i, int j) -> double & {
        return phi[(i - 1) + static_cast<size_t>(j - 1) * n];
    };

    *tdisc = 1e30;
    double xold = *x;
    SetTimeAtLastStep(xold);
    int ncf = 0;
    int nef = 0;
    if (*jstart == 0) {
        *k = 1;
        *kold = 0;
        *hold = 0.0;
        PSI[1] = *h;
        *cj = 1.0 / *h;
        *iphase = 0;
        *ns = 0;
    }

    for (;;) {
        // Coefficients of the formulas for this step.
        const int kp1 = *k + 1;
        const int kp2 = *k + 2;
        const int km1 = *k - 1;
        if (*h != *hold || *k != *kold) *ns = 0;
        *ns = std::min(*ns + 1, *kold + 2);
        const int nsp1 = *ns + 1;
        if (kp1 >= *ns) {
            BETA[1] = 1.0;
            ALPHA[1] = 1.0;
            double temp1 = *h;
            GAMMA[1] = 0.0;
            SIGMA[1] = 1.0;
            for (int i = 2; i <= kp1; ++i) {
                const double temp2 = PSI[i - 1];
                PSI[i - 1] = temp1;
                BETA[i] = BETA[i - 1] * PSI[i - 1] / temp2;
                temp1 = temp2 + *h;
                ALPHA[i] = *h / temp1;
                SIGMA[i] = (i - 1) * SIGMA[i - 1] * ALPHA[i];
                GAMMA[i] = GAMMA[i - 1] + ALPHA[i - 1] / *h;
            }
            PSI[kp1] = temp1;
        }
        double alphas = 0.0;
        double alpha0 = 0.0;
        for (int i = 1; i <= *k; ++i) {
            alphas -= 1.0 / i;
            alpha0 -= ALPHA[i];
        }
        double cjlast = *cj;
        *cj = -alphas / *h;
        double ck = std::fabs(ALPHA[kp1] + alphas - alpha0);
        ck = std::max(ck, ALPHA[kp1]);
        if (kp1 >= nsp1)
            for (int j = nsp1; j <= kp1; ++j)
                for (int i = 1; i <= n; ++i) PHI(i, j) *= BETA[j];
        *x += *h;
        *idid = 1;

        // Predictor and corrector.
        int iernls = 0;
        int kp1v = kp1;
        nls(system, x, y, yprime, neq, jac, psol, h, wt, jstart, idid, rpar, ipar, phi, gamma,
            savr, delta, e, wm, iwm, cj, cjold, &cjlast, s, uround, epli, sqrtn, rsqrtn, epcon,
            jcalc, jflg, &kp1v, nonneg, ntype, &iernls);

        int knew = *k;
        double est = 0.0, erkm1 = 0.0, terkm1 = 0.0;
        bool passed = false;
        if (iernls == 0) {
            // Errors at orders k, k-1, k-2 as if the step had been constant.
            const double enorm = ddwnrm_(neq, e, vt, rpar, ipar);
            const double erk = SIGMA[*k + 1] * enorm;
            const double terk = (*k + 1) * erk;
            est = erk;
            if (*k != 1) {
                for (int i = 1; i <= n; ++i) delta[i - 1] = PHI(i, kp1) + e[i - 1];
                erkm1 = SIGMA[*k] * ddwnrm_(neq, delta, vt, rpar, ipar);
                terkm1 = *k * erkm1;
                bool lower;
                if (*k > 2) {
                    for (int i = 1; i <= n; ++i) delta[i - 1] += PHI(i, *k);
                    const double erkm2 = SIGMA[*k - 1] * ddwnrm_(neq, delta, vt, rpar, ipar);
                    const double terkm2 = (*k - 1) * erkm2;
                    lower = std::max(terkm1, terkm2) <= terk;
                } else {
                    lower = terkm1 <= 0.5 * terk;
                }
                if (lower) {
                    knew = km1;
                    est = erkm1;
                }
            }
            // Which unknown limits this attempt.
            int biggest = 1;
            findbiggest(n, delta, wt, &biggest);
            upcount(system, biggest);

            const double err = ck * enorm;
            passed = err <= 1.0;
            if (passed) {
                *idid = 1;
                ++IWM[LNST];
                const int kdiff = *k - *kold;
                *kold = *k;
                *hold = *h;
                bool doubled = false;
                double erkp1 = 0.0;
                if (knew == km1 || *k == IWM[LMXORD]) *iphase = 1;
                if (*iphase == 0) {
                    *k = kp1;
                    *h *= 2.0;
                    doubled = true;
                } else if (knew == km1) {
                    *k = km1;
                    est = erkm1;
                } else if (*k != IWM[LMXORD] && !(kp1 >= *ns || kdiff == 1)) {
                    for (int i = 1; i <= n; ++i) delta[i - 1] = e[i - 1] - PHI(i, kp2);
                    erkp1 = (1.0 / (*k + 2)) * ddwnrm_(neq, delta, vt, rpar, ipar);
                    const double terkp1 = (*k + 2) * erkp1;
                    if (*k > 1) {
                        if (terkm1 <= std::min(terk, terkp1)) {
                            *k = km1;
                            est = erkm1;
                        } else if (!(terkp1 >= terk || *k == IWM[LMXORD])) {
                            *k = kp1;
                            est = erkp1;
                        }
                    } else if (!(terkp1 >= 0.5 * terk)) {
                        *k = kp1;
                        est = erkp1;
                    }
                }
                if (!doubled) {
                    double hnew = *h;
                    const double r = std::pow(2.0 * est + 0.0001, -1.0 / (*k + 1));
                    if (r >= 2.0)
                        hnew = 2.0 * *h;
                    else if (r <= 1.0)
                        hnew = *h * std::max(0.5, std::min(0.9, r));
                    *h = hnew;
                }
                // Differences for the next step.
                if (*kold != IWM[LMXORD])
                    for (int i = 1; i <= n; ++i) PHI(i, kp2) = e[i - 1];
                for (int i = 1; i <= n; ++i) PHI(i, kp1) += e[i - 1];
                for (int j1 = 2; j1 <= kp1; ++j1) {
                    const int j = kp1 - j1 + 1;
                    for (int i = 1; i <= n; ++i) PHI(i, j) += PHI(i, j + 1);
                }
                *jstart = 1;

                // Statistics of the step.
                ++orderCounts[*kold - 1];
                *minStep = std::min(*minStep, *hold);
                *maxStep = std::max(*maxStep, *hold);
                SetStep(system, *hold);

                // The locked check at the end of the step.
                if (vkr_dae::endOfStepCheckDue()) {
                    SetTimeAtThisStep(*x);
                    ipar[19] = 2;
                    int ires = 0;
                    EvalRes(system, x, y, yprime, cj, delta, &ires, rpar, ipar);
                    if (ipar[19] == 3 || ipar[19] == 4) vkr_dae::switchReported(system);
                }
                vkr_dae::History hist{n, *kold, phi, psi, xold, *x, stepEvaluate, false};
                if (!vkr_dae::needsRestart(ipar[19])) {
                    vkr_dae::serveStepEnd(system, hist, st.ywork, st.ypwork, delta, tout);
                    return 0;
                }
                vkr_dae::Location loc{y, yprime, delta, st.ywork, st.ypwork, tout,
                                      0.0, yleft, ypleft, 0.0};
                vkr_dae::locate(system, hist, ipar[19], loc);
                *tleft = loc.tleft;
                st.tleft = loc.tleft;
                *tdisc = loc.hi;
                *idid = 4;
                return 0;
            }
        }

        // The step failed: restore x, phi and psi.
        *iphase = 1;
        *x = xold;
        if (kp1 >= nsp1)
            for (int j = nsp1; j <= kp1; ++j) {
                const double temp1 = 1.0 / BETA[j];
                for (int i = 1; i <= n; ++i) PHI(i, j) *= temp1;
            }
        for (int i = 2; i <= kp1; ++i) PSI[i - 1] = PSI[i] - *h;

        double r = 0.0;
        bool retry = false;
        if (iernls != 0) {
            ++IWM[LNCFN];
            if (iernls > 0) {
                ++ncf;
                r = 0.25;
                *h *= r;
                if (ncf < 10 && std::fabs(*h) >= *hmin) {
                    retry = true;
                } else {
                    if (*idid == 1) *idid = -7;
                    if (nef >= 3) *idid = -9;
                }
            }
        } else {
            ++nef;
            ++IWM[LETF];
            if (nef == 1) {
                *k = knew;
                r = 0.90 * std::pow(2.0 * est + 0.0001, -1.0 / (*k + 1));
                r = std::max(0.25, std::min(0.9, r));
            } else {
                if (nef == 2)
                    *k = knew;
                else
                    *k = 1;
                r = 0.25;
            }
            *h *= r;
            if (std::fabs(*h) >= *hmin)
                retry = true;
            else
                *idid = -6;
        }
        if (retry) {
            if (*kold == 0) {
                PSI[1] = *h;
                for (int i = 1; i <= n; ++i) PHI(i, 2) *= r;
            }
            continue;
        }
        // Give up: y and y' back at the last accepted point.
        double xx = *x;
        ddatrp_(x, &xx, y, yprime, neq, k, phi, psi);
        *jstart = 1;
        if (*idid >= 0) *idid = -7;
        return 0;
    }
}

}  // extern "C"
