// DASKR's direct method: the iteration matrix dG/dy + cj dG/dy' by finite
// differences (dense columns from the residual-column hook) or from the
// caller, its LU factorisation and solve, and the modified Newton corrector
// of a step.
#include <algorithm>
#include <cmath>

#include "integrators/vkr_daskr.h"
#include "integrators/vkr_daestep.h"
#include "integrators/vkr_daskrwork.h"
#include "linalg/vkr_linpack.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_system.h"

using namespace vkr_daskr;

namespace {

// Whole evaluations for dense columns, once chosen for the process.
int UseLongFEs = 0;

// The finite-difference increment: max(sqrt(uround) max(|y|, |h y'|), 1/ewt) with the sign of h
// y', then (y + del) - y so that it is exactly what the addition added; y 2, h y' -0.5, squr 1e-8
// and ewt 1e4 give max(2e-8, 1e-4), that is -1e-4.
double increment(double y, double yp, double ewt, double h, double squr)
{
    double del = std::max(squr * std::max(std::fabs(y), std::fabs(h * yp)), 1.0 / ewt);
    double sign = h * yp;
    del = vkr_d_sign(&del, &sign);
    return (y + del) - y;
}

}  // namespace

namespace vkr_daskr {

// Reports whether dense difference columns use whole residual evaluations, as dmatd_ decides.
int usesLongEvaluations() { return UseLongFEs; }

}  // namespace vkr_daskr

extern "C" {

// Forms and factors the iteration matrix in wm by matrix type: 1 the caller's dense matrix, 2
// dense differences, 3 nothing, 4 the caller's band matrix, 5 band differences; pivots go at
// IWM[LLCIWP], and ier is the factorisation's report.
int dmatd_(VKRSystem *system, int *neq, double *x, double *y, double *yprime, double *delta,
           double *cj, double *h, int *ier, double *ewt, double *e, double *wm, int *iwm,
           int *ires, double *uround, DaskrRoutine jacd, double *rpar, int *ipar)
{
    // 1-based aliases, so IWM[LMTYPE] and the others read the documented positions.
    int *IWM = iwm - 1;
    double *WM = wm - 1;
    const int n = *neq;
    int *pivots = &IWM[IWM[LLCIWP]];
    *ier = 0;
    // Once set, UseLongFEs stays 1 for the process: nothing here clears it.
    if (n < 4 || IsIntOptDisabled()) UseLongFEs = 1;
    const double squr = std::sqrt(*uround);
    switch (IWM[LMTYPE]) {
    case 1:
        // Entries the caller's routine leaves unset count as zero.
        std::fill(wm, wm + IWM[LNPD], 0.0);
        reinterpret_cast<DaskrJacFn>(jacd)(x, y, yprime, wm, cj, rpar, ipar);
        dgefa(wm, neq, pivots, ier);
        return 0;
    case 2:
        *ires = 0;
        for (int i = 0; i < n; ++i) {
            // Column i is (G(y + del e_i, y' + cj del e_i) - G(y, y'))/del, approximating dG/dy +
            // cj dG/dy'; y and y' are restored after each column.
            const double del = increment(y[i], yprime[i], ewt[i], *h, squr);
            const double ysave = y[i];
            const double ypsave = yprime[i];
            y[i] += del;
            yprime[i] += *cj * del;
            ++IWM[LNRE];
            ipar[19] = 1;
            // e starts as the unperturbed residual, so any row the evaluation does not write gives
            // a zero difference.
            std::copy(delta, delta + n, e);
            if (UseLongFEs)
                system->residual(system, *x, y, yprime, e, &ipar[19]);
            else
                system->residualColumn(system, *x, y, yprime, e, i);
            if (*ires < 0) return 0;
            const double delinv = 1.0 / del;
            double *column = wm + static_cast<size_t>(i) * n;
            for (int l = 0; l < n; ++l) column[l] = (e[l] - delta[l]) * delinv;
            y[i] = ysave;
            yprime[i] = ypsave;
        }
        dgefa(wm, neq, pivots, ier);
        return 0;
    case 3:
        return 0;
    case 4: {
        std::fill(wm, wm + IWM[LNPD], 0.0);
        reinterpret_cast<DaskrJacFn>(jacd)(x, y, yprime, wm, cj, rpar, ipar);
        // Band storage has 2ml + mu + 1 rows, ml more than the band itself, for the fill-in of the
        // factorisation.
        int meband = 2 * IWM[LML] + IWM[LMU] + 1;
        dgbfa_(wm, &meband, neq, &IWM[LML], &IWM[LMU], pivots, ier);
        return 0;
    }
    case 5: {
        const int ml = IWM[LML];
        const int mu = IWM[LMU];
        // Columns j, j + mband, j + 2 mband, ... share no rows inside the band, so each group
        // costs one evaluation: n 10, ml 1, mu 1 give mband 3 and three evaluations instead of
        // ten, group 1 perturbing columns 1, 4, 7 and 10.
        const int mband = ml + mu + 1;
        const int mba = std::min(mband, n);
        int meband = mband + ml;
        const int meb1 = meband - 1;
        const int msave = n / mband + 1;
        // The saved y and y' of a group sit in WM after the matrix, msave = n/mband + 1 slots
        // each.
        const int isave = IWM[LNPD];
        const int ipsave = isave + msave;
        *ires = 0;
        for (int j = 1; j <= mba; ++j) {
            for (int nn = j; nn <= n; nn += mband) {
                const int k = (nn - j) / mband + 1;
                WM[isave + k] = y[nn - 1];
                WM[ipsave + k] = yprime[nn - 1];
                const double del = increment(y[nn - 1], yprime[nn - 1], ewt[nn - 1], *h, squr);
                y[nn - 1] += del;
                yprime[nn - 1] += *cj * del;
            }
            ++IWM[LNRE];
            EvalRes(system, x, y, yprime, cj, e, ires, rpar, ipar);
            if (*ires < 0) return 0;
            for (int nn = j; nn <= n; nn += mband) {
                const int k = (nn - j) / mband + 1;
                y[nn - 1] = WM[isave + k];
                yprime[nn - 1] = WM[ipsave + k];
                // With y and y' restored, this yields the same increment that was added to them.
                const double del = increment(y[nn - 1], yprime[nn - 1], ewt[nn - 1], *h, squr);
                const double delinv = 1.0 / del;
                const int i1 = std::max(1, nn - mu);
                const int i2 = std::min(n, nn + ml);
                // ii + i is the entry of row i in column nn, stored at band row i - nn + ml + mu +
                // 1 of meband rows per column.
                const int ii = nn * meb1 - ml;
                for (int i = i1; i <= i2; ++i) WM[ii + i] = (e[i - 1] - delta[i - 1]) * delinv;
            }
        }
        dgbfa_(wm, &meband, neq, &IWM[LML], &IWM[LMU], pivots, ier);
        return 0;
    }
    default:
        return 0;
    }
}

// Solves in place with the factors that dmatd_ left, choosing the band or the dense solve by the
// same matrix type.
int dslvd_(int *neq, double *delta, double *wm, int *iwm)
{
    int *IWM = iwm - 1;
    int *pivots = &IWM[IWM[LLCIWP]];
    switch (IWM[LMTYPE]) {
    case 3:
        return 0;
    case 4:
    case 5: {
        int meband = 2 * IWM[LML] + IWM[LMU] + 1;
        int job = 0;
        dgbsl_(wm, &meband, neq, &IWM[LML], &IWM[LMU], pivots, delta, &job);
        return 0;
    }
    default:
        dgesl(wm, neq, pivots, delta);
        return 0;
    }
}

// Predicts, evaluates the residual, forms and factors a new matrix when jcalc is -1, then runs
// dnsd_; a recoverable failure with an old matrix is retried once with a new one, and a failed
// non-negativity projection also counts as a failure.
int dnedd_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, DaskrRoutine jacd,
           DaskrRoutine pdum, double *h, double *wt, int *jstart, int *idid, double *rpar,
           int *ipar, double *phi, double *gamma, double *dumsvr, double *delta, double *e,
           double *wm, int *iwm, double *cj, double *cjold, double *cjlast, double *s,
           double *uround, double *dume, double *dums, double *dumr, double *epcon, int *jcalc,
           int *, int *kp1, int *nonneg, int *ntype, int *iernls)
{
    int *IWM = iwm - 1;
    const int n = *neq;
    int muldel = 1;
    int maxit = 4;

    *iernls = 0;
    if (*ntype != 0) {
        *iernls = -1;
        *idid = -15;
        return 0;
    }
    // The first step always forms a new matrix.
    if (*jstart == 0) {
        *cjold = *cj;
        *jcalc = -1;
    }
    vkr_dae::checkMatrixAge(*cj, *cjold, *cjlast, *jcalc, *s);

    int ierj = 0;
    int ires = 0;
    int iernew = 0;
    for (;;) {
        ierj = 0;
        ires = 0;
        iernew = 0;
        vkr_dae::predict(n, *kp1, phi, gamma - 1, y, yprime);
        const double pnorm = ddwnrm_(neq, y, wt, rpar, ipar);
        // Corrections below 100 uround times the norm of the prediction count as converged.
        double tolnew = 100.0 * *uround * pnorm;
        ++IWM[LNRE];
        ipar[19] = 1;
        EvalRes(system, x, y, yprime, cj, delta, &ires, rpar, ipar);
        if (ires < 0) break;
        if (*jcalc == -1) {
            ++IWM[LNJE];
            *jcalc = 0;
            dmatd_(system, neq, x, y, yprime, delta, cj, h, &ierj, wt, e, wm, iwm, &ires, uround,
                   jacd, rpar, ipar);
            *cjold = *cj;
            *s = 100.0;
            if (ires < 0 || ierj != 0) break;
        }
        // Scales the corrections for a cj that differs from the matrix's: cj = 1.5 cjold gives
        // 2/2.5 = 0.8, and an unchanged cj gives 1.
        double confac = 2.0 / (1.0 + *cj / *cjold);
        int idum = 0;
        dnsd_(system, x, y, yprime, neq, pdum, wt, rpar, ipar, dumsvr, delta, e, wm, iwm, cj, dums,
              dumr, dume, epcon, s, &confac, &tolnew, &muldel, &maxit, &ires, &idum, &iernew);
        // jcalc is 0 only right after a new matrix, so this retry happens at most once per call.
        if (iernew > 0 && *jcalc != 0) {
            // A recoverable failure with an old matrix: once more with a new one.
            *jcalc = -1;
            continue;
        }
        if (iernew != 0) break;
        auto errorNorm = [neq, wt, rpar, ipar](double *v) { return ddwnrm_(neq, v, wt, rpar, ipar); };
        if (*nonneg != 0 &&
            !vkr_dae::projectNonNegative(n, y, delta, e, vkr_dae::Norm(errorNorm), *epcon))
            break;
        *jcalc = 1;
        return 0;
    }
    // No convergence, a failed residual or a singular matrix.
    if (ires <= -2 || iernew < 0) {
        *iernls = -1;
        if (ires <= -2) *idid = -11;
    } else {
        *iernls = 1;
        if (ires == -1) *idid = -10;
        if (ierj != 0) *idid = -8;
    }
    *jcalc = 1;
    return 0;
}

// Runs the Newton iterations on the factored matrix, with the convergence test of
// vkr_dae::newtonTest.
int dnsd_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, DaskrRoutine,
          double *wt, double *rpar, int *ipar, double *, double *delta, double *e, double *wm,
          int *iwm, double *cj, double *, double *, double *, double *epcon, double *s,
          double *confac, double *tolnew, int *muldel, int *maxit, int *ires, int *,
          int *iernew)
{
    int *IWM = iwm - 1;
    const int n = *neq;
    int m = 0;
    double oldnrm = 0.0;
    // e sums every correction taken since the prediction.
    std::fill(e, e + n, 0.0);
    for (;;) {
        ++IWM[LNNI];
        if (*muldel == 1)
            for (int i = 0; i < n; ++i) delta[i] *= *confac;
        dslvd_(neq, delta, wm, iwm);
        // A non-finite solution or cj ends the iteration as a failure.
        if (ContainsBadNum(n, delta) || BadNum(*cj)) break;
        vkr_dae::applyCorrection(n, delta, *cj, y, e, yprime);
        // With tolEachIteration false, tolnew is tested only at the first iteration.
        const int test = vkr_dae::newtonTest(m, ddwnrm_(neq, delta, wt, rpar, ipar), *tolnew,
                                             false, *epcon, oldnrm, *s);
        if (test == vkr_dae::kConverged) return 0;
        if (test == vkr_dae::kTooSlow) break;
        ++m;
        if (m >= *maxit) break;
        ++IWM[LNRE];
        ipar[19] = 1;
        EvalRes(system, x, y, yprime, cj, delta, ires, rpar, ipar);
        if (*ires < 0) break;
    }
    *iernew = *ires <= -2 ? -1 : 1;
    return 0;
}

}  // extern "C"
