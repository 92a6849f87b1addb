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

// g_state is one shared workspace for every call. Its buffers only grow.
State g_state;
int g_neq = 0;  // unknowns of the integration in progress

// stepEvaluate is the residual finishStep uses when it evaluates inside the step.
void stepEvaluate(VKRSystem *system, int n, double t, double *y, double *yp, double *delta,
                  int *flag)
{
    vkr_stab::evaluateMinimal(system, t, y, yp, delta, flag, n, isMinDisHan(system), "EvalRes");
}

}  // namespace

namespace vkr_daskr {

// The buffers are reallocated only when n exceeds the capacity. A nonpositive n leaves g_neq as it
// was.
State &state(int n, const char *where)
{
    if (n > g_state.capacity) {
        vkr_dae::regrow(g_state.ywork, static_cast<size_t>(n), where);
        vkr_dae::regrow(g_state.ypwork, static_cast<size_t>(n), where);
        g_state.capacity = n;
    }
    if (n > 0) g_neq = n;
    return g_state;
}

}  // namespace vkr_daskr

extern "C" {

// ipar[19] carries the evaluation flag. With minimal discontinuity handling off, or with a flag of
// 0 or 5, the plain residual is used and ires is cleared. Otherwise the evaluation uses g_neq and
// leaves ires untouched.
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

// Attempts one step until it is accepted or abandoned, and always returns 0. *idid is 1 or 4 on
// acceptance and negative when giving up, and *tdisc is set when a discontinuity is reported.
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
    const int n = *neq;
    State &st = state(n, "ddstp");
    // The coefficient arrays are passed shifted by one so that Formulas indexes them from 1.
    const vkr_dae::Formulas f{n,  phi, alpha - 1, beta - 1, gamma - 1, psi - 1, sigma - 1,
                              *k, *kold, *ns, *iphase, *hold, IWM[LMXORD]};
    auto errorNorm = [neq, vt, rpar, ipar](double *v) { return ddwnrm_(neq, v, vt, rpar, ipar); };
    const vkr_dae::Norm norm(errorNorm);

    *tdisc = 1e30;
    double xold = *x;
    SetTimeAtLastStep(xold);
    int ncf = 0;
    int nef = 0;
    if (*jstart == 0) {
        *k = 1;
        *kold = 0;
        *hold = 0.0;
        psi[0] = *h;
        *cj = 1.0 / *h;
        *iphase = 0;
        *ns = 0;
    }

    for (;;) {
        // cjlast holds cj from before prepareStep; the nonlinear solver receives it to judge the
        // age of its matrix.
        double cjlast = *cj;
        int nsp1 = 0;
        const double ck = vkr_dae::prepareStep(f, *h, *cj, nsp1);
        *x += *h;
        *idid = 1;

        // Predictor and corrector.
        int iernls = 0;
        int kp1 = *k + 1;
        // iernls is 0 on convergence. A positive value allows a retry with a smaller step; a
        // negative value ends the call.
        nls(system, x, y, yprime, neq, jac, psol, h, wt, jstart, idid, rpar, ipar, phi, gamma,
            savr, delta, e, wm, iwm, cj, cjold, &cjlast, s, uround, epli, sqrtn, rsqrtn, epcon,
            jcalc, jflg, &kp1, nonneg, ntype, &iernls);

        vkr_dae::Estimate est{};
        if (iernls == 0) {
            est = vkr_dae::estimateErrors(f, e, delta, norm);
            // Which unknown limits this attempt.
            int biggest = 1;
            // Unlike ddastp, findbiggest here receives wt itself.
            findbiggest(n, delta, wt, &biggest);
            upcount(system, biggest);

            if (ck * est.enorm <= 1.0) {
                *idid = 1;
                ++IWM[LNST];
                vkr_dae::acceptStep(f, *h, est, e, delta, norm);
                *jstart = 1;
                vkr_dae::recordStep(system, *kold, *hold, orderCounts, minStep, maxStep);

                const vkr_dae::History hist{n, *kold, phi, psi, xold, *x, stepEvaluate, false};
                vkr_dae::Location loc{y,   yprime, delta,  st.ywork, st.ypwork, tout,
                                      0.0, yleft,  ypleft, 0.0};
                // ipar[19] doubles as the check flag for the locked end-of-step evaluation.
                if (vkr_dae::finishStep(system, hist, &ipar[19], loc) == 4) {
                    *tleft = loc.tleft;
                    st.tleft = loc.tleft;
                    *tdisc = loc.hi;
                    *idid = 4;
                }
                return 0;
            }
        }

        vkr_dae::restoreStep(f, *x, xold, *h, nsp1);
        double r = 0.0;
        bool retry = false;
        if (iernls != 0) {
            ++IWM[LNCFN];
            if (iernls > 0) {
                ++ncf;
                r = 0.25;
                *h *= r;
                // A convergence failure quarters h, with at most 10 such failures per call. The
                // code is -7 unless the solver already set another, and -9 once 3 or more
                // error-test failures have also occurred.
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
            r = vkr_dae::errorTestFactor(f, nef, est);
            *h *= r;
            if (std::fabs(*h) >= *hmin)
                retry = true;
            else
                *idid = -6;
        }
        if (retry) {
            // Before any step has been accepted, psi[0] and phi's second column are rescaled by
            // the same factor r as h.
            if (*kold == 0) {
                psi[0] = *h;
                for (int i = 0; i < n; ++i) phi[n + i] *= r;
            }
            continue;
        }
        // Give up: y and y' back at the last accepted point.
        double xx = *x;
        // Giving up, the code restores y and y' by interpolation. Any nonnegative idid, including
        // one left by a negative iernls, becomes -7.
        ddatrp_(x, &xx, y, yprime, neq, k, phi, psi);
        *jstart = 1;
        if (*idid >= 0) *idid = -7;
        return 0;
    }
}

}  // extern "C"
