// One DASSL step: the fixed-leading-coefficient BDF coefficients, the
// predictor, the Newton corrector with its rate test, the error estimates,
// order and step selection and the difference update; then the locked
// end-of-step evaluation, the samples and analyses due in the step and the
// location of a discontinuity it reports.
#include <algorithm>
#include <cmath>

#include "integrators/vkr_dae.h"
#include "integrators/vkr_daestep.h"
#include "integrators/vkr_dassl_work.h"
#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_perflog.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

using namespace vkr_dassl;

extern "C" {

int ddastp(VKRSystem *system, SparseMatrix *matrix, int *neq, double *x, double *y,
           double *yprime, double *h, double *hmin, int *jstart, int *idid, double *rwork,
           int *iwork, int *nonneg, double *tout, double *minStep, double *maxStep,
           uint64_t *bdfSteps, int *exclude, double *tleft, double *yleft, double *ypleft)
{
    const int n = *neq;
    Work &w = work(n, "ddastp");
    int *IWM = iwork - 1;
    double *ALPHA = rwork + LALPHA - 2;
    double *BETA = rwork + LBETA - 2;
    double *GAMMA = rwork + LGAMMA - 2;
    double *PSI = rwork + LPSI - 2;
    double *SIGMA = rwork + LSIGMA - 2;
    double &cj = rwork[LCJ - 1];
    double &cjold = rwork[LCJOLD - 1];
    double &hold = rwork[LHOLD - 1];
    double &s = rwork[LS - 1];
    const double uround = rwork[LROUND - 1];
    int &iphase = IWM[LPHASE];
    int &jcalc = IWM[LJCALC];
    int &k = IWM[LK];
    int &kold = IWM[LKOLD];
    int &ns = IWM[LNS];
    double *phi = w.phi;
    double *delta = w.delta;
    double *e = w.e;
    double *wt = w.wt;
    auto PHI = [phi, n](int i, int j) -> double & { return phi[(i - 1) + static_cast<size_t>(j - 1) * n]; };

    const int maxit = 4;
    const double xrate = 0.25;

    *idid = 1;
    double xold = *x;
    int nsf = 0;
    int nef = 0;
    w.reductionFailure = 0;
    SetTimeAtLastStep(xold);

    if (*jstart == 0) {
        IWM[LETF] = 0;
        IWM[LCTF] = 0;
        k = 1;
        kold = 0;
        hold = 0.0;
        *jstart = 1;
        PSI[1] = *h;
        cjold = 1.0 / *h;
        cj = cjold;
        s = 100.0;
        jcalc = -1;
        iphase = 0;
        ns = 0;
    }

    double erkm1 = 0.0, terkm1 = 0.0, est = 0.0;
    for (;;) {
        // Coefficients of the formulas for this step.
        const int kp1 = k + 1;
        const int kp2 = k + 2;
        const int km1 = k - 1;
        xold = *x;
        if (*h != hold || k != kold) ns = 0;
        ns = std::min(ns + 1, kold + 2);
        const int nsp1 = ns + 1;
        if (kp1 >= ns) {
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
        for (int i = 1; i <= k; ++i) {
            alphas -= 1.0 / i;
            alpha0 -= ALPHA[i];
        }
        const double cjlast = cj;
        cj = -alphas / *h;
        double ck = std::fabs(ALPHA[kp1] + alphas - alpha0);
        ck = std::max(ck, ALPHA[kp1]);
        {
            const double temp1 = (1.0 - xrate) / (1.0 + xrate);
            const double temp2 = 1.0 / temp1;
            if (cj / cjold < temp1 || cj / cjold > temp2) jcalc = -1;
            if (cj != cjlast) s = 100.0;
        }
        if (kp1 >= nsp1)
            for (int j = nsp1; j <= kp1; ++j)
                for (int i = 1; i <= n; ++i) PHI(i, j) = BETA[j] * PHI(i, j);
        *x = *x + *h;

        // Predict, then solve the corrector equation by modified Newton.
        bool convgd = true;
        int ier = 0;
        double pnorm = 0.0;
        for (;;) {
            for (int i = 1; i <= n; ++i) {
                y[i - 1] = PHI(i, 1);
                yprime[i - 1] = 0.0;
            }
            for (int j = 2; j <= kp1; ++j)
                for (int i = 1; i <= n; ++i) {
                    y[i - 1] += PHI(i, j);
                    yprime[i - 1] += GAMMA[j] * PHI(i, j);
                }
            pnorm = ddanrm2(neq, y, w.wt2, nullptr);

            convgd = true;
            int m = 0;
            ++IWM[LNRE];
            SetTimeAtThisStep(*x);
            SetFirstCallOfStep();
            int flag = 1;
            vkr_dae::evaluate(system, *x, y, yprime, delta, &flag);
            ClearFirstCallOfStep();

            if (jcalc == -1) {
                ++IWM[LNJE];
                jcalc = 0;
                int ntemp = LBAND + IWM[LNPD];
                ddajac(system, matrix, neq, x, y, yprime, delta, &cj, h, &ier, wt, e, rwork, iwork,
                       const_cast<double *>(&uround), &ntemp);
                cjold = cj;
                s = 100.0;
                if (ier != 0) {
                    convgd = false;
                    break;
                }
                nsf = 0;
                if (vkr_dae::alaActive() &&
                    (ALA_IsFullAnalysisMode() || ALA_IsJacTriggerALinearization(*x)))
                    ALA_TriggerALinearAnalysis(1, system, n, *x, y, yprime);
            }

            for (int i = 0; i < n; ++i) e[i] = 0.0;
            bool redo = false;
            double oldnrm = 0.0;
            for (;;) {
                const double temp1 = 2.0 / (1.0 + cj / cjold);
                for (int i = 0; i < n; ++i) {
                    delta[i] *= temp1;
                    if (delta[i] != 0.0) w.fixed[i] = 0;
                }
                ddaslv(neq, delta, matrix, rwork, iwork);
                if (ContainsBadNum(n, delta) || BadNum(cj)) {
                    convgd = false;
                    break;
                }
                for (int i = 0; i < n; ++i) {
                    if (w.fixed[i]) delta[i] = 0.0;
                    y[i] -= delta[i];
                    e[i] -= delta[i];
                    yprime[i] -= cj * delta[i];
                }
                const double delnrm = ddanrm2(neq, delta, w.wt2, nullptr);
                if (delnrm <= 100.0 * uround * pnorm) break;
                bool slow = false;
                if (m > 0) {
                    const double rate = std::pow(delnrm / oldnrm, 1.0 / m);
                    if (rate > 0.90)
                        slow = true;
                    else
                        s = rate / (1.0 - rate);
                } else {
                    oldnrm = delnrm;
                }
                if (!slow) {
                    if (s * delnrm <= 0.33) break;
                    ++m;
                    if (m < maxit) {
                        ++IWM[LNRE];
                        SetTimeAtThisStep(*x);
                        flag = 1;
                        vkr_dae::evaluate(system, *x, y, yprime, delta, &flag);
                        continue;
                    }
                }
                // No convergence: once more with a fresh matrix unless it
                // is fresh already.
                if (jcalc == 0) {
                    convgd = false;
                } else {
                    jcalc = -1;
                    redo = true;
                }
                break;
            }
            if (!redo) break;
        }

        if (convgd) {
            if (getredstep()) {
                convgd = false;
                w.reductionFailure = 1;
            } else if (*nonneg != 0) {
                for (int i = 0; i < n; ++i) delta[i] = std::min(y[i], 0.0);
                if (ddanrm2(neq, delta, w.wt2, nullptr) > 0.33)
                    convgd = false;
                else
                    for (int i = 0; i < n; ++i) e[i] -= delta[i];
            }
        }
        jcalc = 1;

        int knew = k;
        if (convgd) {
            // Which unknown limits this attempt.
            if (k > 1)
                for (int i = 1; i <= n; ++i) delta[i - 1] = PHI(i, kp1) + e[i - 1];
            for (int i = 0; i < n; ++i) w.rwt[i] = 1.0 / wt[i];
            int biggest = 1;
            findbiggest(n, delta, w.rwt, &biggest);
            upcount(system, biggest);

            // Errors at orders k, k-1 and k-2 as if the step had been constant.
            const double enorm = ddanrm2(neq, e, wt, exclude);
            const double erk = SIGMA[k + 1] * enorm;
            const double terk = (k + 1) * erk;
            est = erk;
            if (k != 1) {
                for (int i = 1; i <= n; ++i) delta[i - 1] = PHI(i, kp1) + e[i - 1];
                erkm1 = SIGMA[k] * ddanrm2(neq, delta, wt, exclude);
                terkm1 = k * erkm1;
                bool lower;
                if (k > 2) {
                    for (int i = 1; i <= n; ++i) delta[i - 1] = PHI(i, k) + delta[i - 1];
                    const double erkm2 = SIGMA[k - 1] * ddanrm2(neq, delta, wt, exclude);
                    const double terkm2 = (k - 1) * erkm2;
                    lower = std::max(terkm1, terkm2) <= terk;
                } else {
                    lower = terkm1 <= 0.5 * terk;
                }
                if (lower) {
                    knew = k - 1;
                    est = erkm1;
                }
            }

            const double err = ck * enorm;
            if (err <= 1.0) {
                // Accepted: the order and step for the next step.
                *idid = 1;
                ++IWM[LNST];
                const int kdiff = k - kold;
                kold = k;
                hold = *h;
                bool updateOnly = false;
                if (knew == km1 || k == IWM[LMXORD]) iphase = 1;
                if (iphase == 0) {
                    k = kp1;
                    *h = *h * 2.0;
                    updateOnly = true;
                } else if (knew == km1) {
                    k = km1;
                    est = erkm1;
                } else if (k != IWM[LMXORD] && !(kp1 >= ns || kdiff == 1)) {
                    for (int i = 1; i <= n; ++i) delta[i - 1] = e[i - 1] - PHI(i, kp2);
                    const double erkp1 = (1.0 / (k + 2)) * ddanrm2(neq, delta, wt, exclude);
                    const double terkp1 = (k + 2) * erkp1;
                    if (k > 1) {
                        if (terkm1 <= std::min(terk, terkp1)) {
                            k = km1;
                            est = erkm1;
                        } else if (!(terkp1 >= terk || k == IWM[LMXORD])) {
                            k = kp1;
                            est = erkp1;
                        }
                    } else if (!(terkp1 >= 0.5 * terk)) {
                        k = kp1;
                        est = erkp1;
                    }
                }
                if (!updateOnly) {
                    double hnew = *h;
                    const double r = std::pow(2.0 * est + 0.0001, -1.0 / (k + 1));
                    if (r >= 2.0) {
                        hnew = 2.0 * *h;
                    } else if (r <= 1.0) {
                        hnew = *h * std::max(0.5, std::min(0.9, r));
                    }
                    *h = hnew;
                }

                // Differences for the next step.
                if (kold != IWM[LMXORD])
                    for (int i = 1; i <= n; ++i) PHI(i, kp2) = e[i - 1];
                for (int i = 1; i <= n; ++i) PHI(i, kp1) += e[i - 1];
                for (int j1 = 2; j1 <= kp1; ++j1) {
                    const int j = kp1 - j1 + 1;
                    for (int i = 1; i <= n; ++i) PHI(i, j) += PHI(i, j + 1);
                }

                // Statistics of the step.
                ++bdfSteps[kold - 1];
                uint64_t total = 0;
                for (int i = 0; i < 5; ++i) total += bdfSteps[i];
                if ((total - 1) % 1000 == 0) PerfAnalyzer_SaveStateCount(system);
                if (total % 1000 == 0) PerfAnalyzer_SaveDiscontinuities(system);
                if (hold < *minStep) *minStep = hold;
                if (hold > *maxStep) *maxStep = hold;
                SetStep(system, hold);

                // The locked check at the end of the step.
                const vkr_dae::History hist{n, kold, phi, PSI + 1, xold, *x};
                int check = 1;
                if (vkr_dae::endOfStepCheckDue()) {
                    SetTimeAtThisStep(*x);
                    check = 2;
                    vkr_dae::evaluate(system, *x, y, yprime, delta, &check);
                    if (check == 3 || check == 4) vkr_dae::switchReported(system);
                }
                // A smooth time event leaves the solution as it is; the step
                // ended at the interval end anyway (tstop), so the run goes
                // on without a restart.
                if (!vkr_dae::needsRestart(check)) {
                    vkr_dae::serveStepEnd(system, hist, w.ywork, w.ypwork, delta, tout);
                    return 0;
                }
                vkr_dae::Location loc{y,      yprime, delta, w.ywork, w.ypwork, tout,
                                      0.0,    yleft,  ypleft, 0.0};
                vkr_dae::locate(system, hist, check, loc);
                *tleft = loc.tleft;
                w.tleft = loc.tleft;
                w.tdisc = loc.hi;
                *idid = 4;
                return 0;
            }
        }

        // The step failed: restore x, phi and psi.
        iphase = 1;
        *x = xold;
        if (kp1 >= nsp1)
            for (int j = nsp1; j <= kp1; ++j) {
                const double temp1 = 1.0 / BETA[j];
                for (int i = 1; i <= n; ++i) PHI(i, j) = temp1 * PHI(i, j);
            }
        for (int i = 2; i <= kp1; ++i) PSI[i - 1] = PSI[i] - *h;

        if (!convgd) {
            ++IWM[LCTF];
            if (ier != 0) {
                // Singular iteration matrix.
                ++nsf;
                *h *= 0.25;
                if (nsf < 3 && std::fabs(*h) >= *hmin) continue;
                *idid = -8;
            } else {
                // The driver tries again from here with a tenth of the step.
                if (vkr_dae::alaActive()) ALA_ClearJob_After_Time(xold);
                *h /= 10.0;
                if (*h <= 0.0) *idid = -7;
            }
        } else {
            ++nef;
            ++IWM[LETF];
            if (nef == 1) {
                k = knew;
                double r = 0.90 * std::pow(2.0 * est + 0.0001, -1.0 / (k + 1));
                r = std::max(0.25, std::min(0.9, r));
                *h *= r;
            } else if (nef == 2) {
                k = knew;
                *h *= 0.25;
            } else {
                k = 1;
                *h *= 0.25;
            }
            if (std::fabs(*h) >= *hmin) continue;
            *idid = -6;
        }
        double xx = *x;
        ddatrp(x, &xx, y, yprime, neq, &k, phi, PSI + 1);
        return 0;
    }
}

}  // extern "C"
