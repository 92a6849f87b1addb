// DASKR's consistent initial values: the driver of the calculation, the
// damped Newton iterations with their line searches for the direct and the
// Krylov method, and the constraint checks of initial and trial values.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "integrators/sparsekit/vkr_sparsekit.h"
#include "integrators/vkr_daskr.h"
#include "integrators/vkr_daskrwork.h"
#include "runtime/vkr_messages.h"

using namespace vkr_daskr;

namespace {

// Sufficient-decrease constant of the line search: a trial point is accepted when f1nrmp <= f1nrm
// + kAlpha * slpi * rl. slpi is negative, so the norm must fall by at least a small share of the
// decrease that the slope predicts for that lambda.
const double kAlpha = 1e-4;
const char kHeader[] = "\n\nIn Linesearch algorithm for IC calculation\n\n";

// The constraint part of both line searches: shrink the step p until the
// trial point violates no constraint. false when it became too short.
bool shrinkForConstraints(int *neq, double *y, double *yprime, double *cj, double *p,
                          double *pnrm, int *icopt, int *id, double *ynew, double *ypnew,
                          int *icnstr, double *rlx, double stptol, int kprin, double *ratio)
{
    // tau starts as the current step norm. dcnstr_ lowers it in one of two ways: to 0.6 * tau when
    // a constraint is violated, or to 0.9 * tau * rlx / rdymx when a strict-sign variable changes
    // by a relative amount of rlx or more.
    double tau = *pnrm;
    double rl = 1.0;
    for (;;) {
        // The trial always uses the full step (rl = 1). The shrinking is done on p itself, so the
        // later halving in searchLine starts from the already shortened step.
        dyypnw_(neq, y, yprime, cj, &rl, p, icopt, id, ynew, ypnew);
        int iret = 0, ivar = 0;
        dcnstr_(neq, y, ynew, icnstr, &tau, rlx, &iret, &ivar);
        if (iret != 1) return true;
        // Example: pnrm = 2 and a violation leaves tau = 1.2. Then ratio1 = 0.6, p is scaled by
        // 0.6 and pnrm becomes 1.2. ratio collects the product of all such factors so that the
        // caller can scale its slope to match.
        const double ratio1 = tau / *pnrm;
        *ratio *= ratio1;
        for (int i = 0; i < *neq; ++i) p[i] *= ratio1;
        *pnrm = tau;
        if (kprin >= 2) {
            vkrfprintf(stderr, "\n\nConstraint violation In Linesearch algorithm for IC calculation\n\n");
            vkrfprintf(stderr, "PNRM= %g, Index=%d.\n\n", *pnrm, ivar);
        }
        // Once the shortened step is no longer than stptol the search gives up. searchLine then
        // returns 1 and leaves y and yprime as they were.
        if (*pnrm <= stptol) return false;
    }
}

// The search along the Newton step p that both methods make: the step first
// shrunk for the constraints, then halved from lambda = 1 until the trial
// point lowers the norm enough (or at once with the search off). slope0 is
// the slope before the constraint factor; trial(lambda, norm) evaluates the
// norm at the trial point in ynew, ypnew and says whether it could.
// Returns IRET.
template <class Trial>
int searchLine(int *neq, double *y, double *yprime, double *cj, double *p, double *pnrm,
               int *icopt, int *id, double *ynew, double *ypnew, int icnflg, int *icnstr,
               double *rlx, double stptol, int lsoff, int kprin, double f1nrm, double slope0,
               double *fnrm, Trial trial)
{
    // ratio stays 1 when constraints are off or none is violated, and in that case slpi equals
    // slope0.
    double ratio = 1.0;
    if (kprin >= 2) {
        vkrfprintf(stderr, kHeader);
        vkrfprintf(stderr, "PNRM= %g.\n\n", *pnrm);
    }
    // With icnflg == 0, no constraint is checked at any point in the search.
    if (icnflg != 0 && !shrinkForConstraints(neq, y, yprime, cj, p, pnrm, icopt, id, ynew, ypnew,
                                             icnstr, rlx, stptol, kprin, &ratio))
        return 1;
    // The slope along p scales linearly with the length of p. Because p was multiplied by ratio,
    // the slope is multiplied by ratio as well.
    const double slpi = slope0 * ratio;
    // rlmin is the lambda at which the step rl * pnrm reaches stptol. Example: stptol = 1e-6 and
    // pnrm = 1e-3 give rlmin = 1e-3. Lambdas 1, 1/2, ... 1/1024 are tried, and after the trial at
    // 1/1024 (below 1e-3) the search returns 1.
    const double rlmin = stptol / *pnrm;
    if (lsoff == 0 && kprin >= 2) {
        vkrfprintf(stderr, kHeader);
        vkrfprintf(stderr, "Min. Lambda= %g.\n\n", rlmin);
    }
    double rl = 1.0;
    for (;;) {
        dyypnw_(neq, y, yprime, cj, &rl, p, icopt, id, ynew, ypnew);
        double fnrmp = 0.0;
        // A failed trial evaluation returns 2 right away, with y and yprime unchanged.
        if (!trial(fnrmp)) return 2;
        // With lsoff == 1 the first trial is accepted without the decrease test, so the full step
        // is taken (or the constraint-shortened one).
        bool accept = lsoff == 1;
        if (!accept) {
            // The trial norm is turned into the same half-squared measure as f1nrm before the two
            // are compared.
            const double f1nrmp = fnrmp * fnrmp / 2.0;
            if (kprin >= 2) {
                vkrfprintf(stderr, kHeader);
                vkrfprintf(stderr, "Lambda= %g.\n\n", rl);
                vkrfprintf(stderr, kHeader);
                vkrfprintf(stderr, "||F1||= %g,\t ||F1new||=%g.\n\n", f1nrm, f1nrmp);
            }
            accept = f1nrmp <= f1nrm + kAlpha * slpi * rl;
        }
        if (accept) {
            // The only path that writes to y, yprime and fnrm. A return of 1 or 2 leaves all three
            // untouched.
            std::copy(ynew, ynew + *neq, y);
            std::copy(ypnew, ypnew + *neq, yprime);
            *fnrm = fnrmp;
            if (kprin >= 1) {
                vkrfprintf(stderr, "\n\nLeaving Linesearch algorithm \n\n");
                vkrfprintf(stderr, "with FNRM=%g.\n\n", *fnrm);
            }
            return 0;
        }
        // The check comes after a rejected trial and before halving, so the last lambda tried is
        // the first one below rlmin.
        if (rl < rlmin) return 1;
        rl /= 2.0;
    }
}

}  // namespace

extern "C" {

// Evaluates the residual at (y, yprime) into r, passes r through dslvd_ with wm and iwm, and
// returns the weighted norm of the result. dnsid_ and dlinsd_ then use that result as the Newton
// step.
int dfnrmd_(VKRSystem *system, int *neq, double *y, double *t, double *yprime, double *r,
            double *cj, double *tscale, double *wt, int *ires, double *fnorm, double *wm,
            int *iwm, double *rpar, int *ipar)
{
    *ires = 0;
    EvalRes(system, t, y, yprime, cj, r, ires, rpar, ipar);
    // When ires is negative, fnorm is not set; callers must check ires first.
    if (*ires < 0) return 0;
    dslvd_(neq, r, wm, iwm);
    *fnorm = ddwnrm_(neq, r, wt, rpar, ipar);
    // A positive tscale scales the norm by tscale * |cj|. dnsid_ applies the same factor to its
    // first norm so that every comparison with epcon uses one scale.
    if (*tscale > 0.0) *fnorm *= *tscale * std::fabs(*cj);
    return 0;
}

int dlinsd_(VKRSystem *system, int *neq, double *y, double *t, double *yprime, double *cj,
            double *tscale, double *p, double *pnrm, double *wt, int *lsoff, double *stptol,
            int *iret, int *ires, double *wm, int *iwm, double *fnrm, int *icopt, int *id,
            double *r, double *ynew, double *ypnew, int *icnflg, int *icnstr, double *rlx,
            double *rpar, int *ipar)
{
    // One-based view of iwm, so the L* offsets index it directly.
    int *IWM = iwm - 1;
    // f1 = ||F||^2 / 2, and its slope along the Newton step is -||F||^2 = -2 * f1nrm. Example:
    // fnrm = 0.5 gives f1nrm = 0.125 and slope -0.25.
    const double f1nrm = *fnrm * *fnrm / 2.0;
    *iret = searchLine(neq, y, yprime, cj, p, pnrm, icopt, id, ynew, ypnew, *icnflg, icnstr, rlx,
                       *stptol, *lsoff, IWM[LKPRIN], f1nrm, -2.0 * f1nrm, fnrm,
                       [&](double &fnrmp) {
                           // The trial leaves its processed residual in r. After an accepted step,
                           // dnsid_ copies r into delta as the next Newton step.
                           dfnrmd_(system, neq, ynew, t, ypnew, r, cj, tscale, wt, ires, &fnrmp,
                                   wm, iwm, rpar, ipar);
                           // Each trial counts as one residual evaluation, whether or not it
                           // fails.
                           ++IWM[LNRE];
                           return *ires == 0;
                       });
    return 0;
}

// Damped Newton iteration of the direct method. On entry delta holds the residual at (y, yprime).
// iernew is written only on failure: -1 for a fatal residual error, 1 or 2 for too many
// iterations, 3 for a failed search.
int dnsid_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, int *icopt,
           int *id, double *wt, double *rpar, int *ipar, double *delta, double *r, double *yic,
           double *ypic, double *wm, int *iwm, double *cj, double *tscale, double *epcon,
           double *ratemx, int *maxit, double *stptol, int *icnflg, int *icnstr, int *iernew)
{
    int *IWM = iwm - 1;
    int lsoff = IWM[LLSOFF];
    int m = 0;
    double rate = 1.0;
    double rlx = 0.4;
    int ires = 0;
    // Turns the residual in delta into the first Newton step in place.
    dslvd_(neq, delta, wm, iwm);
    double delnrm = ddwnrm_(neq, delta, wt, rpar, ipar);
    double fnrm = delnrm;
    if (*tscale > 0.0) fnrm *= *tscale * std::fabs(*cj);
    // Already within epcon: return without a step, with iernew left as the caller set it.
    if (fnrm <= *epcon) return 0;
    for (;;) {
        ++IWM[LNNI];
        const double oldfnm = fnrm;
        int iret = 0;
        // On success dlinsd_ has moved y and yprime to the accepted point, set fnrm, and left the
        // next step in r.
        dlinsd_(system, neq, y, x, yprime, cj, tscale, delta, &delnrm, wt, &lsoff, stptol, &iret,
                &ires, wm, iwm, &fnrm, icopt, id, r, yic, ypic, icnflg, icnstr, &rlx, rpar, ipar);
        // rate is the ratio of successive norms. It only matters when maxit is reached.
        rate = fnrm / oldfnm;
        // ires <= -2 is fatal (-1). Any other search failure, including ires == -1, gives 3.
        if (iret != 0) {
            *iernew = ires <= -2 ? -1 : 3;
            return 0;
        }
        if (fnrm <= *epcon) return 0;
        ++m;
        // iernew 1 means the last rate was at most ratemx (still converging), and ddasid_ answers
        // it with a new matrix. iernew 2 means too slow.
        if (m >= *maxit) {
            *iernew = rate <= *ratemx ? 1 : 2;
            return 0;
        }
        // The step computed at the accepted point becomes the next p, and its norm becomes the
        // next delnrm.
        std::copy(r, r + *neq, delta);
        delnrm = fnrm;
    }
}

// Consistent initial values with the direct method. It evaluates the residual, builds a matrix,
// runs dnsid_, and rebuilds the matrix at the reached point while dnsid_ reports slow convergence
// and fewer than mxnj matrices have been built.
int ddasid_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, int *icopt,
            int *id, DaskrRoutine jacd, DaskrRoutine, double *h, double *tscale, double *wt,
            int *, double *rpar, int *ipar, double *, double *delta, double *r, double *yic,
            double *ypic, double *, double *wm, int *iwm, double *cj, double *uround, double *,
            double *, double *, double *epcon, double *ratemx, double *stptol, int *,
            int *icnflg, int *icnstr, int *iernls)
{
    int *IWM = iwm - 1;
    // A local copy, because dnsid_ takes maxit by pointer.
    int mxnit = IWM[LMXNIT];
    const int mxnj = IWM[LMXNJ];
    *iernls = 0;
    int nj = 0;
    int ires = 0;
    ++IWM[LNRE];
    // The residual at the starting point goes into delta, which is the input dnsid_ expects.
    EvalRes(system, x, y, yprime, cj, delta, &ires, rpar, ipar);
    if (ires >= 0) {
        for (;;) {
            int ierj = 0;
            ires = 0;
            int iernew = 0;
            ++nj;
            ++IWM[LNJE];
            // Each build is counted both in nj (limited by mxnj) and in the LNJE counter.
            dmatd_(system, neq, x, y, yprime, delta, cj, h, &ierj, wt, r, wm, iwm, &ires, uround,
                   jacd, rpar, ipar);
            // A residual or matrix failure leads to the tail: iernls is -1 for ires <= -2,
            // otherwise 2.
            if (ires < 0 || ierj != 0) break;
            dnsid_(system, x, y, yprime, neq, icopt, id, wt, rpar, ipar, delta, r, yic, ypic, wm,
                   iwm, cj, tscale, epcon, ratemx, &mxnit, stptol, icnflg, icnstr, &iernew);
            // dnsid_ left a Newton step in delta, so the residual must be evaluated again at the
            // new point before the next matrix and iteration.
            if (iernew == 1 && nj < mxnj) {
                // Converging but slowly: a new matrix at the new point.
                ++IWM[LNRE];
                EvalRes(system, x, y, yprime, cj, delta, &ires, rpar, ipar);
                if (ires < 0) break;
                continue;
            }
            // iernew 3 is reported as 2, 1 and 2 stay as they are, and -1 stays fatal.
            if (iernew != 0) {
                *iernls = std::min(iernew, 2);
                return 0;
            }
            return 0;
        }
    }
    *iernls = ires <= -2 ? -1 : 2;
    return 0;
}

// Computes the residual (or reuses it in savr when irin != 0), applies the preconditioner solve to
// a copy in r, and returns the weighted norm of r. savr keeps the unpreconditioned residual.
int dfnrmk_(VKRSystem *system, int *neq, double *y, double *t, double *yprime, double *savr,
            double *r, double *cj, double *tscale, double *wt, double *sqrtn, double *rsqrtn,
            int *ires, DaskrRoutine psol, int irin, int *ier, double *fnorm, double *eplin,
            double *wp, int *iwp, double *pwk, double *rpar, int *ipar)
{
    const int n = *neq;
    if (irin == 0) {
        *ires = 0;
        EvalRes(system, t, y, yprime, cj, savr, ires, rpar, ipar);
        if (*ires < 0) return 0;
    }
    // The copy lets psol overwrite r while savr stays the raw residual for the Krylov solve.
    std::copy(savr, savr + n, r);
    // The weights are multiplied by rsqrtn for the preconditioner call and by sqrtn afterwards.
    // This restores them when the two values are reciprocals.
    for (int i = 0; i < n; ++i) wt[i] *= *rsqrtn;
    *ier = 0;
    // With no psol, r stays the plain residual.
    if (psol)
        reinterpret_cast<DaskrPsolFn>(psol)(neq, t, y, yprime, savr, pwk, cj, wt, wp, iwp, r, eplin,
                                            ier, rpar, ipar);
    for (int i = 0; i < n; ++i) wt[i] *= *sqrtn;
    // A preconditioner error returns with fnorm not set. The weights have already been restored.
    if (*ier != 0) return 0;
    *fnorm = ddwnrm_(neq, r, wt, rpar, ipar);
    if (*tscale > 0.0) *fnorm *= *tscale * std::fabs(*cj);
    return 0;
}

int dlinsk_(VKRSystem *system, int *neq, double *y, double *t, double *yprime, double *savr,
            double *cj, double *tscale, double *p, double *pnrm, double *wt, double *sqrtn,
            double *rsqrtn, int *lsoff, double *stptol, int *iret, int *ires, DaskrRoutine psol,
            double *wm, int *iwm, double *rhok, double *fnrm, int *icopt, int *id, double *wp,
            int *iwp, double *r, double *eplin, double *ynew, double *ypnew, double *pwk,
            int *icnflg, int *icnstr, double *rlx, double *rpar, int *ipar)
{
    (void)wm;
    int *IWM = iwm - 1;
    // For the Krylov step, the slope is rhok^2/2 - f1nrm, where rhok is the residual norm left by
    // the linear solve. Example: fnrm = 1 and rhok = 0.1 give f1nrm = 0.5 and slope -0.495.
    const double f1nrm = *fnrm * *fnrm / 2.0;
    *iret = searchLine(neq, y, yprime, cj, p, pnrm, icopt, id, ynew, ypnew, *icnflg, icnstr, rlx,
                       *stptol, *lsoff, IWM[LKPRIN], f1nrm, *rhok * *rhok / 2.0 - f1nrm, fnrm,
                       [&](double &fnrmp) {
                           // The trial recomputes the residual at (ynew, ypnew) into savr and its
                           // preconditioned form into r. Both stay there when the trial is
                           // accepted.
                           int ier = 0;
                           dfnrmk_(system, neq, ynew, t, ypnew, savr, r, cj, tscale, wt, sqrtn,
                                   rsqrtn, ires, psol, 0, &ier, &fnrmp, eplin, wp, iwp, pwk, rpar,
                                   ipar);
                           ++IWM[LNRE];
                           // A preconditioner solve is counted only when the residual evaluation
                           // did not fail.
                           if (*ires >= 0) ++IWM[LNPS];
                           return *ires == 0 && ier == 0;
                       });
    return 0;
}

// Damped Newton iteration of the Krylov method. savr holds the residual, dslvk_ turns it into a
// step in delta, and dlinsk_ searches along that step. iernew follows dnsid_, plus 1 for a stalled
// linear solve that was still making progress.
int dnsik_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, int *icopt,
           int *id, DaskrRoutine psol, double *wt, double *rpar, int *ipar, double *savr,
           double *delta, double *r, double *yic, double *ypic, double *pwk, double *wm,
           int *iwm, double *cj, double *tscale, double *sqrtn, double *rsqrtn, double *eplin,
           double *epcon, double *ratemx, int *maxit, double *stptol, int *icnflg, int *icnstr,
           int *iernew)
{
    int *IWM = iwm - 1;
    int lsoff = IWM[LLSOFF];
    int m = 0;
    double rate = 1.0;
    // wp and iwp lie inside wm and iwm at offsets stored in iwm. ddasik_ and dslvk_ find them the
    // same way.
    double *wp = wm + IWM[LNPD] - IWM[LLNWP];
    int *iwp = &IWM[IWM[LLCIWP]];
    double rlx = 0.4;
    int ires = 0, ier = 0, iersl = 0;
    double fnrm = 0.0, rhok = 0.0;
    // savr keeps the residual because dslvk_ overwrites delta with the step.
    std::copy(delta, delta + *neq, savr);
    // irin = 1: the residual already in savr is reused instead of being evaluated again.
    dfnrmk_(system, neq, y, x, yprime, savr, r, cj, tscale, wt, sqrtn, rsqrtn, &ires, psol, 1,
            &ier, &fnrm, eplin, wp, iwp, pwk, rpar, ipar);
    ++IWM[LNPS];
    if (ier != 0) {
        *iernew = 3;
        return 0;
    }
    if (fnrm <= *epcon) return 0;
    // The starting norm is kept for the second slow-convergence test at maxit.
    const double fnrm0 = fnrm;
    for (;;) {
        ++IWM[LNNI];
        dslvk_(system, neq, y, x, yprime, savr, delta, wt, wm, iwm, &ires, psol, &iersl, cj, eplin,
               sqrtn, rsqrtn, &rhok, rpar, ipar);
        if (ires != 0 || iersl != 0) break;
        double delnrm = ddwnrm_(neq, delta, wt, rpar, ipar);
        // A zero step means nothing is left to do, and it is treated as converged.
        if (delnrm == 0.0) return 0;
        const double oldfnm = fnrm;
        int iret = 0;
        dlinsk_(system, neq, y, x, yprime, savr, cj, tscale, delta, &delnrm, wt, sqrtn, rsqrtn,
                &lsoff, stptol, &iret, &ires, psol, wm, iwm, &rhok, &fnrm, icopt, id, wp, iwp, r,
                eplin, yic, ypic, pwk, icnflg, icnstr, &rlx, rpar, ipar);
        rate = fnrm / oldfnm;
        if (iret != 0) break;
        if (fnrm <= *epcon) return 0;
        ++m;
        // iernew 1 when the last rate is at most ratemx or the norm has fallen below a tenth of
        // its start. Example: fnrm0 = 1, fnrm = 0.08 and rate 0.9 with ratemx 0.8 still give 1.
        if (m >= *maxit) {
            *iernew = (rate <= *ratemx || fnrm <= 0.1 * fnrm0) ? 1 : 2;
            return 0;
        }
        // The residual at the accepted point, left in savr by the search, becomes the right-hand
        // side for the next dslvk_.
        std::copy(savr, savr + *neq, delta);
    }
    // Reached by a break: ires <= -2 or a negative iersl is fatal; anything else is a failure that
    // may be retried.
    if (ires <= -2 || iersl < 0) {
        *iernew = -1;
    } else {
        *iernew = 3;
        // GMRES stopping short (iersl 1) after at least two iterations whose last rate was below 1
        // counts as slow convergence. ddasik_ can then rebuild the preconditioner.
        if (ires == 0 && iersl == 1 && m >= 2 && rate < 1.0) *iernew = 1;
    }
    return 0;
}

// Consistent initial values with the Krylov method. It builds the incomplete-LU preconditioner
// when jflg == 1 and runs dnsik_. It rebuilds the preconditioner and repeats while dnsik_ reports
// slow convergence and fewer than mxnj have been built.
int ddasik_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, int *icopt,
            int *id, DaskrRoutine, DaskrRoutine psol, double *h, double *tscale, double *wt,
            int *jskip, double *rpar, int *ipar, double *savr, double *delta, double *r,
            double *yic, double *ypic, double *pwk, double *wm, int *iwm, double *cj,
            double *uround, double *epli, double *sqrtn, double *rsqrtn, double *epcon,
            double *ratemx, double *stptol, int *jflg, int *icnflg, int *icnstr, int *iernls)
{
    (void)uround;
    int *IWM = iwm - 1;
    double *wp = wm + IWM[LNPD] - IWM[LLNWP];
    int *iwp = &IWM[IWM[LLCIWP]];
    int mxnit = IWM[LMXNIT];
    const int mxnj = IWM[LMXNJ];
    *iernls = 0;
    int nj = 0;
    // The linear solver's tolerance is the fraction epli of the Newton tolerance.
    double eplin = *epli * *epcon;
    // Sets the flag that precondition() checks to choose the incomplete-LU solve over the
    // identity.
    state(*neq, "ddasik").preconditioned = *jflg != 0;
    int ires = 0;
    ++IWM[LNRE];
    EvalRes(system, x, y, yprime, cj, delta, &ires, rpar, ipar);
    if (ires >= 0) {
        for (;;) {
            int ierpj = 0;
            ires = 0;
            int iernew = 0;
            // jskip only suppresses the build on the first pass. It is cleared afterwards, so
            // every retry builds a fresh preconditioner.
            if (*jflg == 1 && *jskip == 0) {
                ++nj;
                ++IWM[LNJE];
                djacilu(system, &ires, neq, x, y, yprime, wt, delta, r, h, cj, wp, iwp, &ierpj,
                        rpar, ipar);
                if (ires < 0 || ierpj != 0) break;
            }
            *jskip = 0;
            dnsik_(system, x, y, yprime, neq, icopt, id, psol, wt, rpar, ipar, savr, delta, r, yic,
                   ypic, pwk, wm, iwm, cj, tscale, sqrtn, rsqrtn, &eplin, epcon, ratemx, &mxnit,
                   stptol, icnflg, icnstr, &iernew);
            if (iernew == 1 && nj < mxnj && *jflg == 1) {
                // dnsik_ returns with a step in delta, but its next call needs the residual there.
                // savr holds the residual at the current point.
                std::copy(savr, savr + *neq, delta);
                continue;
            }
            if (iernew != 0) *iernls = std::min(iernew, 2);
            return 0;
        }
    }
    *iernls = ires <= -2 ? -1 : 2;
    return 0;
}

// Driver of the initial-value calculation. It saves y and yprime in phi and calls the chosen
// nonlinear solver. After a recoverable failure it retries with h cut by rhcut, up to mxnh tries
// in all, restoring the saved values unless the failure was slow convergence. It stops with idid
// -12 when no try succeeds.
int ddasic_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, int *icopt,
            int *id, DaskrRoutine jac, DaskrRoutine psol, double *h, double *tscale, double *wt,
            int *nic, int *idid, double *rpar, int *ipar, double *phi, double *savr,
            double *delta, double *e, double *yic, double *ypic, double *pwk, double *wm,
            int *iwm, double *uround, double *epli, double *sqrtn, double *rsqrtn,
            double *epconi, double *stptol, int *jflg, int *icnflg, int *icnstr,
            DaskrNlsIcFn nlsic)
{
    int *IWM = iwm - 1;
    const int n = *neq;
    const int mxnh = IWM[LMXNH];
    double rhcut = 0.1;
    double ratemx = 0.8;
    *idid = 1;
    int nh = 1;
    // nic == 2 skips the first preconditioner build in ddasik_ (jskip is read only there).
    int jskip = *nic == 2 ? 1 : 0;
    // The starting values, restored after a failure that moved them badly.
    std::copy(y, y + n, phi);
    std::copy(yprime, yprime + n, phi + n);
    // With icopt == 2, cj is 0 and there is no retry with a smaller h.
    double cj = *icopt == 2 ? 0.0 : 1.0 / *h;
    for (;;) {
        int iernls = 0;
        nlsic(system, x, y, yprime, neq, icopt, id, jac, psol, h, tscale, wt, &jskip, rpar, ipar,
              savr, delta, e, yic, ypic, pwk, wm, iwm, &cj, uround, epli, sqrtn, rsqrtn, epconi,
              &ratemx, stptol, jflg, icnflg, icnstr, &iernls);
        if (iernls == 0) return 0;
        ++IWM[LNCFN];
        jskip = 0;
        // Stop on a fatal failure, on icopt 2, or once mxnh tries have been used.
        if (iernls == -1 || *icopt == 2 || nh == mxnh) break;
        // Example: h = 0.01 becomes 0.001 and cj becomes 1000.
        ++nh;
        *h *= rhcut;
        cj = 1.0 / *h;
        // Slow convergence keeps the values already reached as the new start. Other failures
        // restore the saved ones.
        if (iernls == 1) continue;
        std::copy(phi, phi + n, y);
        std::copy(phi + n, phi + 2 * n, yprime);
    }
    *idid = -12;
    return 0;
}

// Forms the trial point y - rl*p. Where icopt == 1 and id[i] >= 0, only the derivative moves, by
// -rl*cj*p. Example: rl = 0.5, cj = 100, p = 0.01 lower ypnew by 0.5 while ynew stays y.
int dyypnw_(int *neq, double *y, double *yprime, double *cj, double *rl, double *p, int *icopt,
            int *id, double *ynew, double *ypnew)
{
    for (int i = 0; i < *neq; ++i) {
        if (*icopt == 1 && id[i] >= 0) {
            ynew[i] = y[i];
            ypnew[i] = yprime[i] - *rl * *cj * p[i];
        } else {
            ynew[i] = y[i] - *rl * p[i];
            ypnew[i] = yprime[i];
        }
    }
    return 0;
}

namespace {

// Whether v breaks constraint code c.
bool violates(int c, double v)
{
    // 2 requires v > 0, 1 requires v >= 0, -1 requires v <= 0, -2 requires v < 0. Any other code
    // imposes nothing.
    switch (c) {
    case 2: return v <= 0.0;
    case 1: return v < 0.0;
    case -1: return v > 0.0;
    case -2: return v >= 0.0;
    default: return false;
    }
}

}  // namespace

// iret is the one-based index of the first violating entry, or 0 when there is none.
int dcnst0_(int *neq, double *y, int *icnstr, int *iret)
{
    *iret = 0;
    for (int i = 0; i < *neq; ++i) {
        if (violates(icnstr[i], y[i])) {
            *iret = i + 1;
            return 0;
        }
    }
    return 0;
}

int dcnstr_(int *neq, double *y, double *ynew, int *icnstr, double *tau, double *rlx, int *iret,
            int *ivar)
{
    const double fac = 0.6;
    const double fac2 = 0.9;
    *iret = 0;
    double rdymx = 0.0;
    *ivar = 0;
    for (int i = 0; i < *neq; ++i) {
        const int c = icnstr[i];
        // Only strict-sign components take part in the relative-change limit rlx.
        if (c == 2 || c == -2) {
            const double rdy = std::fabs((ynew[i] - y[i]) / y[i]);
            if (rdy > rdymx) {
                rdymx = rdy;
                *ivar = i + 1;
            }
        }
        // The first violation shortens tau by fac and returns at once, so the rlx test is skipped.
        if (violates(c, ynew[i])) {
            *tau *= fac;
            *ivar = i + 1;
            *iret = 1;
            return 0;
        }
    }
    // Example: rlx = 0.4, rdymx = 0.8 and tau = 1 give tau = 0.9 * 0.4 / 0.8 = 0.45, so the
    // largest relative change falls just under rlx.
    if (rdymx >= *rlx) {
        *tau = fac2 * *tau * *rlx / rdymx;
        *iret = 1;
    }
    return 0;
}

}  // extern "C"
