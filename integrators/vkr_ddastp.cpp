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

// Makes attempts at one step from *x until one is accepted or the step size can no longer be
// reduced, and always returns 0. The outcome is in *idid: 1 for an accepted step, 4 for an
// accepted step that reports a discontinuity, and -6, -7 or -8 when it gives up.
int ddastp(VKRSystem *system, SparseMatrix *matrix, int *neq, double *x, double *y,
           double *yprime, double *h, double *hmin, int *jstart, int *idid, double *rwork,
           int *iwork, int *nonneg, double *tout, double *minStep, double *maxStep,
           uint64_t *bdfSteps, int *exclude, double *tleft, double *yleft, double *ypleft)
{
    const int n = *neq;
    Work &w = work(n, "ddastp");
    // These offsets give 1-based Fortran-style indexing, so IWM[i] is iwork[i-1] and ALPHA[1] is
    // rwork[LALPHA-1].
    int *IWM = iwork - 1;
    double *ALPHA = rwork + LALPHA - 2;
    double *BETA = rwork + LBETA - 2;
    double *GAMMA = rwork + LGAMMA - 2;
    double *PSI = rwork + LPSI - 2;
    double *SIGMA = rwork + LSIGMA - 2;
    // These are references into rwork and iwork, so the method state written here persists to the
    // next call.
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
    // PHI(i, j) is a column-major, 1-based view of the difference table. For example, with n = 3,
    // PHI(2, 3) is phi[1 + 2*3] = phi[7].
    auto PHI = [phi, n](int i, int j) -> double & { return phi[(i - 1) + static_cast<size_t>(j - 1) * n]; };
    const vkr_dae::Formulas f{n,  phi, ALPHA, BETA, GAMMA, PSI, SIGMA, k, kold, ns, iphase, hold,
                              IWM[LMXORD]};
    // The error test weights with wt and skips excluded unknowns; the corrector norm below uses
    // w.wt2 and excludes nothing.
    auto errorNorm = [neq, wt, exclude](double *v) { return ddanrm2(neq, v, wt, exclude); };
    const vkr_dae::Norm norm(errorNorm);
    auto correctorNorm = [neq, &w](double *v) { return ddanrm2(neq, v, w.wt2, nullptr); };

    const int maxit = 4;

    *idid = 1;
    // nsf counts singular-matrix failures and nef counts error-test failures, both within this
    // call only.
    double xold = *x;
    int nsf = 0;
    int nef = 0;
    w.reductionFailure = 0;
    SetTimeAtLastStep(xold);

    // On the first step the order is 1 and cj is 1/h. jcalc = -1 forces a new iteration matrix on
    // the first corrector pass.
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

    for (;;) {
        const int kp1 = k + 1;
        xold = *x;
        // cjlast keeps cj from before prepareStep, so checkMatrixAge can judge whether the matrix
        // is still usable with the new cj.
        const double cjlast = cj;
        int nsp1 = 0;
        // ck scales the error estimate in the acceptance test. nsp1 must be handed to restoreStep
        // if the attempt fails.
        const double ck = vkr_dae::prepareStep(f, *h, cj, nsp1);
        vkr_dae::checkMatrixAge(cj, cjold, cjlast, jcalc, s);
        *x = *x + *h;

        // Predict, then solve the corrector equation by modified Newton.
        bool convgd = true;
        int ier = 0;
        double pnorm = 0.0;
        for (;;) {
            vkr_dae::predict(n, kp1, phi, GAMMA, y, yprime);
            pnorm = correctorNorm(y);
            convgd = true;
            int m = 0;
            ++IWM[LNRE];
            SetTimeAtThisStep(*x);
            SetFirstCallOfStep();
            int flag = 1;
            vkr_dae::evaluate(system, *x, y, yprime, delta, &flag);
            ClearFirstCallOfStep();

            // jcalc == -1 means the matrix must be rebuilt at the predicted point before
            // iterating.
            if (jcalc == -1) {
                ++IWM[LNJE];
                jcalc = 0;
                int ntemp = LBAND + IWM[LNPD];
                ddajac(system, matrix, neq, x, y, yprime, delta, &cj, h, &ier, wt, e, rwork, iwork,
                       const_cast<double *>(&uround), &ntemp);
                cjold = cj;
                s = 100.0;
                // A nonzero ier marks a singular matrix. It leaves the loop without convergence
                // and is handled below by quartering h.
                if (ier != 0) {
                    convgd = false;
                    break;
                }
                nsf = 0;
                if (vkr_dae::alaActive() &&
                    (ALA_IsFullAnalysisMode() || ALA_IsJacTriggerALinearization(*x)))
                    ALA_TriggerALinearAnalysis(1, system, n, *x, y, yprime);
            }

            // e accumulates the total correction over the Newton iterations.
            for (int i = 0; i < n; ++i) e[i] = 0.0;
            bool redo = false;
            double oldnrm = 0.0;
            for (;;) {
                // This rescales the residual when cj has changed since the matrix was formed. If
                // cj == cjold the factor is 1; if cj = 3*cjold it is 2/4 = 0.5.
                const double temp1 = 2.0 / (1.0 + cj / cjold);
                for (int i = 0; i < n; ++i) {
                    delta[i] *= temp1;
                    // An unknown with a nonzero residual is released from fixed. Those still fixed
                    // get a zero correction after the solve.
                    if (delta[i] != 0.0) w.fixed[i] = 0;
                }
                ddaslv(neq, delta, matrix, rwork, iwork);
                if (ContainsBadNum(n, delta) || BadNum(cj)) {
                    convgd = false;
                    break;
                }
                for (int i = 0; i < n; ++i)
                    if (w.fixed[i]) delta[i] = 0.0;
                vkr_dae::applyCorrection(n, delta, cj, y, e, yprime);
                // Convergence is judged against a floor of 100*uround*pnorm, with 0.33 passed as
                // the rate limit.
                const int test = vkr_dae::newtonTest(m, correctorNorm(delta), 100.0 * uround * pnorm,
                                                     true, 0.33, oldnrm, s);
                if (test == vkr_dae::kConverged) break;
                if (test == vkr_dae::kIterate) {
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
                    // The matrix was not fresh, so the loop repeats from the predictor with a
                    // rebuilt matrix; y has already been changed by the failed iterations.
                    jcalc = -1;
                    redo = true;
                }
                break;
            }
            if (!redo) break;
        }

        if (convgd) {
            // A pending step-reduction request makes a converged step count as a convergence
            // failure.
            if (getredstep()) {
                convgd = false;
                w.reductionFailure = 1;
            } else if (*nonneg != 0) {
                convgd = vkr_dae::projectNonNegative(n, y, delta, e, vkr_dae::Norm(correctorNorm),
                                                     0.33);
            }
        }
        // After any attempt, jcalc = 1 marks the matrix as no longer fresh, so a later failure
        // gets a rebuild before giving up.
        jcalc = 1;

        vkr_dae::Estimate est{};
        if (convgd) {
            // Which unknown limits this attempt.
            if (k > 1)
                for (int i = 1; i <= n; ++i) delta[i - 1] = PHI(i, kp1) + e[i - 1];
            // findbiggest receives reciprocal weights.
            for (int i = 0; i < n; ++i) w.rwt[i] = 1.0 / wt[i];
            int biggest = 1;
            findbiggest(n, delta, w.rwt, &biggest);
            upcount(system, biggest);

            est = vkr_dae::estimateErrors(f, e, delta, norm);
            // The attempt passes when ck*enorm <= 1.
            if (ck * est.enorm <= 1.0) {
                *idid = 1;
                ++IWM[LNST];
                vkr_dae::acceptStep(f, *h, est, e, delta, norm);

                // Statistics of the step.
                vkr_dae::recordStep(system, kold, hold, bdfSteps, minStep, maxStep);
                uint64_t total = 0;
                // The state count is saved at totals of 1, 1001, 2001, …, and the discontinuities
                // at 1000, 2000, ….
                for (int i = 0; i < 5; ++i) total += bdfSteps[i];
                if ((total - 1) % 1000 == 0) PerfAnalyzer_SaveStateCount(system);
                if (total % 1000 == 0) PerfAnalyzer_SaveDiscontinuities(system);

                const vkr_dae::History hist{n, kold, phi, PSI + 1, xold, *x};
                vkr_dae::Location loc{y,   yprime, delta,  w.ywork, w.ypwork, tout,
                                      0.0, yleft,  ypleft, 0.0};
                int check = 1;
                // A return of 4 from finishStep means a discontinuity was located in the step. Its
                // left time and upper bound are kept, and the step is reported with idid 4.
                if (vkr_dae::finishStep(system, hist, &check, loc) == 4) {
                    *tleft = loc.tleft;
                    w.tleft = loc.tleft;
                    w.tdisc = loc.hi;
                    *idid = 4;
                }
                return 0;
            }
        }

        // Puts x and the step coefficients back for a retry or for giving up.
        vkr_dae::restoreStep(f, *x, xold, *h, nsp1);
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
            // Each error-test failure scales h by errorTestFactor and retries for as long as |h|
            // stays at least hmin.
            ++nef;
            ++IWM[LETF];
            *h *= vkr_dae::errorTestFactor(f, nef, est);
            if (std::fabs(*h) >= *hmin) continue;
            *idid = -6;
        }
        double xx = *x;
        // Before returning without an accepted step, y and y' are interpolated at x from the
        // difference table.
        ddatrp(x, &xx, y, yprime, neq, &k, phi, PSI + 1);
        return 0;
    }
}

}  // extern "C"
