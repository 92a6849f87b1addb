// DASKR's Krylov method: the corrector and Newton iteration whose linear
// systems are solved by scaled preconditioned GMRES with restarts
// (difference-quotient products, modified Gram-Schmidt, Givens QR of the
// Hessenberg matrix), preconditioned by the incomplete LU.
#include <algorithm>
#include <cmath>

#include "integrators/sparsekit/vkr_sparsekit.h"
#include "integrators/vkr_daskr.h"
#include "integrators/vkr_daestep.h"
#include "integrators/vkr_daskrwork.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_system.h"

using namespace vkr_daskr;

extern "C" {
// BLAS level-1 routines called through their Fortran interfaces, with all arguments passed by
// pointer.
double dnrm2_(const int *n, const double *x, const int *incx);
double ddot_(const int *n, const double *x, const int *incx, const double *y, const int *incy);
void daxpy_(const int *n, const double *a, const double *x, const int *incx, double *y,
            const int *incy);
void dscal_(const int *n, const double *a, double *x, const int *incx);
void dcopy_(const int *n, const double *x, const int *incx, double *y, const int *incy);
}

namespace {

// Unit stride for every wrapper below.
const int kOne = 1;

double nrm2(int n, const double *x) { return dnrm2_(&n, x, &kOne); }
double dot(int n, const double *x, const double *y) { return ddot_(&n, x, &kOne, y, &kOne); }
void axpy(int n, double a, const double *x, double *y) { daxpy_(&n, &a, x, &kOne, y, &kOne); }
void scal(int n, double a, double *x) { dscal_(&n, &a, x, &kOne); }
void copy(int n, const double *x, double *y) { dcopy_(&n, x, &kOne, y, &kOne); }

// The preconditioner solve of the steps: the incomplete LU once it is in
// use, the identity for a run without preconditioner.
void precondition(int *neq, double *tn, double *y, double *yprime, double *savr, double *wk,
                  double *cj, double *wght, double *wp, int *iwp, double *b, double *eplin,
                  int *ier, double *rpar, int *ipar)
{
    *ier = 0;
    // When the flag is off, b is left unchanged, which is a solve with the identity.
    if (!state(0, "dpsolilu").preconditioned) return;
    dpsolilu(neq, tn, y, yprime, savr, wk, cj, wght, wp, iwp, b, eplin, ier, rpar, ipar);
}

// Givens rotation zeroing t2 below t1.
void givens(double t1, double t2, double &c, double &s)
{
    // Nothing to zero: identity rotation.
    if (t2 == 0.0) {
        c = 1.0;
        s = 0.0;
    } else if (std::fabs(t2) >= std::fabs(t1)) {
        const double t = t1 / t2;
        s = -1.0 / std::sqrt(1.0 + t * t);
        c = -s * t;
    } else {
        const double t = t2 / t1;
        c = 1.0 / std::sqrt(1.0 + t * t);
        s = -c * t;
    }
}

}  // namespace

extern "C" {

// Calls the system residual with flag 1 and always reports ires 0.
int JEvalRes(VKRSystem *system, double *t, double *y, double *yprime, double *, double *delta,
             int *ires, double *, int *)
{
    int flag = 1;
    system->residual(system, *t, y, yprime, delta, &flag);
    *ires = 0;
    return 0;
}

// Corrector of one step for the Krylov method. It predicts y and yprime, rebuilds the
// preconditioner when jcalc is -1, runs dnsk_, and on failure retries once with a fresh
// preconditioner. It maps the failure causes to idid.
int dnedk_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, DaskrRoutine,
           DaskrRoutine psol, double *h, double *wt, int *jstart, int *idid, double *rpar,
           int *ipar, double *phi, double *gamma, double *savr, double *delta, double *e,
           double *wm, int *iwm, double *cj, double *cjold, double *cjlast, double *s,
           double *uround, double *epli, double *sqrtn, double *rsqrtn, double *epcon,
           int *jcalc, int *jflg, int *kp1, int *nonneg, int *ntype, int *iernls)
{
    (void)uround;
    int *IWM = iwm - 1;
    const int n = *neq;
    int muldel = 0;
    int maxit = 4;

    *iernls = 0;
    // Only ntype 1 is handled; anything else fails with idid -15.
    if (*ntype != 1) {
        *iernls = -1;
        *idid = -15;
        return 0;
    }
    // On the first step a preconditioner build is forced, and s is reset to 100.
    if (*jstart == 0) {
        *cjold = *cj;
        *jcalc = -1;
        *s = 100.0;
    }
    double *wp = wm + IWM[LNPD] - IWM[LLNWP];
    int *iwp = &IWM[IWM[LLCIWP]];
    // Without a preconditioner, jcalc 0 means no build is ever requested.
    state(n, "dnedk").preconditioned = *jflg != 0;
    double confac = 1.0;
    if (*jflg != 0) {
        vkr_dae::checkMatrixAge(*cj, *cjold, *cjlast, *jcalc, *s);
    } else {
        *jcalc = 0;
    }

    int ierpj = 0, ires = 0, iersl = 0, iernew = 0;
    for (;;) {
        ierpj = 0;
        ires = 0;
        iersl = 0;
        iernew = 0;
        // Prediction from the kp1 columns of phi, with gamma shifted to one-based indexing.
        vkr_dae::predict(n, *kp1, phi, gamma - 1, y, yprime);
        double eplin = *epli * *epcon;
        double tolnew = eplin;
        ++IWM[LNRE];
        SetTimeAtThisStep(*x);
        SetFirstCallOfStep();
        ipar[19] = 1;
        EvalRes(system, x, y, yprime, cj, delta, &ires, rpar, ipar);
        ClearFirstCallOfStep();
        if (ires < 0) break;
        // Once built, the preconditioner belongs to the current cj (cjold), and s is reset for the
        // new iteration matrix.
        if (*jcalc == -1) {
            ++IWM[LNJE];
            *jcalc = 0;
            djacilu(system, &ires, neq, x, y, yprime, wt, delta, e, h, cj, wp, iwp, &ierpj, rpar,
                    ipar);
            *cjold = *cj;
            *s = 100.0;
            if (ires < 0 || ierpj != 0) break;
        }
        dnsk_(system, x, y, yprime, neq, psol, wt, rpar, ipar, savr, delta, e, wm, iwm, cj, sqrtn,
              rsqrtn, &eplin, epcon, s, &confac, &tolnew, &muldel, &maxit, &ires, &iersl, &iernew);
        // A failed iteration with a preconditioner that was not just built causes one rebuild and
        // a retry. After the rebuild jcalc is 0, so a second failure breaks.
        if (iernew > 0 && *jcalc != 0) {
            *jcalc = -1;
            continue;
        }
        if (iernew != 0) break;
        auto errorNorm = [neq, wt, rpar, ipar](double *v) { return ddwnrm_(neq, v, wt, rpar, ipar); };
        // With nonneg set, the solution is projected onto nonnegative values, and a failed
        // projection ends the step as a failure.
        if (*nonneg != 0 &&
            !vkr_dae::projectNonNegative(n, y, delta, e, vkr_dae::Norm(errorNorm), *epcon))
            break;
        *jcalc = 1;
        return 0;
    }
    // When more than one cause is present, the later assignment wins. For example, ires -1
    // together with iersl 1 gives idid -14.
    if (ires <= -2 || iersl < 0) {
        *iernls = -1;
        if (ires <= -2) *idid = -11;
        if (iersl < 0) *idid = -13;
    } else {
        *iernls = 1;
        if (ires == -1) *idid = -10;
        if (ierpj != 0) *idid = -5;
        if (iersl > 0) *idid = -14;
    }
    *jcalc = 1;
    return 0;
}

// Newton iteration inside the corrector. Each pass solves with GMRES for the correction, adds it
// to y, e and yprime, and tests for convergence. It stops after maxit passes, when convergence is
// too slow, or when the residual fails.
int dnsk_(VKRSystem *system, double *x, double *y, double *yprime, int *neq, DaskrRoutine psol,
          double *wt, double *rpar, int *ipar, double *savr, double *delta, double *e,
          double *wm, int *iwm, double *cj, double *sqrtn, double *rsqrtn, double *eplin,
          double *epcon, double *s, double *confac, double *tolnew, int *muldel, int *maxit,
          int *ires, int *iersl, int *iernew)
{
    int *IWM = iwm - 1;
    const int n = *neq;
    int m = 0;
    double oldnrm = 0.0;
    double rhok = 0.0;
    // e collects the total correction over the iterations.
    std::fill(e, e + n, 0.0);
    for (;;) {
        ++IWM[LNNI];
        // With muldel 1, each residual is scaled by confac before the solve.
        if (*muldel == 1)
            for (int i = 0; i < n; ++i) delta[i] *= *confac;
        // savr keeps the residual because dslvk_ replaces delta with the correction.
        copy(n, delta, savr);
        dslvk_(system, neq, y, x, yprime, savr, delta, wt, wm, iwm, ires, psol, iersl, cj, eplin,
               sqrtn, rsqrtn, &rhok, rpar, ipar);
        if (*ires != 0 || *iersl != 0) break;
        // A correction or cj that is not a usable number ends the iteration as a failure.
        if (ContainsBadNum(n, delta) || BadNum(*cj)) break;
        vkr_dae::applyCorrection(n, delta, *cj, y, e, yprime);
        const int test = vkr_dae::newtonTest(m, ddwnrm_(neq, delta, wt, rpar, ipar), *tolnew,
                                             false, *epcon, oldnrm, *s);
        if (test == vkr_dae::kConverged) return 0;
        if (test == vkr_dae::kTooSlow) break;
        ++m;
        // At maxit, or on any break, iernew is -1 for a fatal residual or solver error and 1
        // otherwise.
        if (m >= *maxit) break;
        ++IWM[LNRE];
        ipar[19] = 1;
        SetTimeAtThisStep(*x);
        EvalRes(system, x, y, yprime, cj, delta, ires, rpar, ipar);
        if (*ires < 0) break;
    }
    *iernew = (*ires <= -2 || *iersl < 0) ? -1 : 1;
    return 0;
}

// Solves the linear system with restarted GMRES. On entry x is the right-hand side; on return it
// is the sum of the corrections from all cycles. Counters are read from iwm, updated and written
// back.
int dslvk_(VKRSystem *system, int *neq, double *y, double *tn, double *yprime, double *savr,
           double *x, double *ewt, double *wm, int *iwm, int *ires, DaskrRoutine psol,
           int *iersl, double *cj, double *eplin, double *sqrtn, double *rsqrtn, double *rhok,
           double *rpar, int *ipar)
{
    (void)psol;
    int *IWM = iwm - 1;
    double *WM = wm - 1;
    const int n = *neq;
    int nli = IWM[LNLI];
    int nps = IWM[LNPS];
    int ncfl = IWM[LNCFL];
    int nre = IWM[LNRE];
    int maxl = IWM[LMAXL];
    int kmp = IWM[LKMP];
    const int nrmax = IWM[LNRMAX];
    double *wp = wm + IWM[LNPD] - IWM[LLNWP];
    int *iwp = &IWM[IWM[LLCIWP]];
    *iersl = 0;
    *ires = 0;

    // One-based offsets into WM: maxl basis vectors of n, the right-hand side of n+1, the (maxl+1)
    // x maxl Hessenberg matrix, 2*maxl rotation values, then wk, dl and z. Example: n = 10, maxl =
    // 5, kmp = 2 give lr 51, lhes 62, lq 92, lwk 102, ldl 112, lz 122.
    int maxlp1 = maxl + 1;
    const int lv = 1;
    const int lr = lv + n * maxl;
    const int lhes = lr + n + 1;
    const int lq = lhes + maxl * maxlp1;
    const int lwk = lq + 2 * maxl;
    const int ldl = lwk + std::min(1, maxl - kmp) * n;
    const int lz = ldl + n;
    // The weights are scaled by rsqrtn during the solve; the scaling is reversed with sqrtn before
    // return.
    scal(n, *rsqrtn, ewt);
    copy(n, x, &WM[lr]);
    std::fill(x, x + n, 0.0);

    int irst = 1;
    int iflag = 0;
    for (int nrsts = 0;; ++nrsts) {
        // On a restart, the residual that the previous cycle left in dl becomes the new right-hand
        // side.
        if (nrsts > 0) copy(n, &WM[ldl], &WM[lr]);
        int nres = 0, npsl = 0, lgmr = 0;
        dspigm_(system, neq, tn, y, yprime, savr, &WM[lr], ewt, &maxl, &maxlp1, &kmp, eplin, cj,
                ires, &nres, psol, &npsl, &WM[lz], &WM[lv], &WM[lhes], &WM[lq], &lgmr, wp, iwp,
                &WM[lwk], &WM[ldl], rhok, &iflag, &irst, &nrsts, rpar, ipar);
        nli += lgmr;
        nps += npsl;
        nre += nres;
        for (int i = 0; i < n; ++i) x[i] += WM[lz + i];
        // Restarts only when the cycle reduced the residual without converging (iflag 1), fewer
        // than nrmax restarts have run, and the residual evaluations succeeded.
        if (!(iflag == 1 && nrsts < nrmax && *ires == 0)) break;
    }
    // A residual failure or a nonzero iflag counts as one linear convergence failure. A positive
    // iflag is recoverable (iersl 1), a negative one is fatal (iersl -1).
    if (*ires < 0) {
        ++ncfl;
    } else if (iflag != 0) {
        ++ncfl;
        if (iflag > 0) *iersl = 1;
        if (iflag < 0) *iersl = -1;
    }
    IWM[LNLI] = nli;
    IWM[LNPS] = nps;
    IWM[LNCFL] = ncfl;
    IWM[LNRE] = nre;
    scal(n, *sqrtn, ewt);
    return 0;
}

// One GMRES cycle: Arnoldi with orthogonalization against the last kmp vectors, Givens QR of the
// Hessenberg matrix, and an estimate of the residual norm. It stops when rho <= eplin or after
// maxl vectors, then solves the small least-squares problem for the correction z.
int dspigm_(VKRSystem *system, int *neq, double *tn, double *y, double *yprime, double *savr,
            double *r, double *wght, int *maxl, int *maxlp1, int *kmp, double *eplin, double *cj,
            int *ires, int *nre, DaskrRoutine psol, int *npsl, double *z, double *v, double *hes,
            double *q, int *lgmr, double *wp, int *iwp, double *wk, double *dl, double *rhok,
            int *iflag, int *irst, int *nrsts, double *rpar, int *ipar)
{
    const int n = *neq;
    const int ld = *maxlp1;
    // V(j) is column j of the n-column basis. HES is column-major with leading dimension maxl+1.
    auto V = [v, n](int j) { return v + static_cast<long>(j - 1) * n; };
    auto HES = [hes, ld](int i, int j) -> double & { return hes[(i - 1) + static_cast<long>(j - 1) * ld]; };
    double *Q = q - 1;
    int ier = 0;
    *iflag = 0;
    *lgmr = 0;
    *npsl = 0;
    *nre = 0;
    std::fill(z, z + n, 0.0);

    // Only the first cycle preconditions and weights the right-hand side. On a restart, r is the
    // residual dl from the previous cycle, which is already in that form.
    if (*nrsts == 0) {
        precondition(neq, tn, y, yprime, savr, wk, cj, wght, wp, iwp, r, eplin, &ier, rpar, ipar);
        *npsl = 1;
        if (ier != 0) {
            if (ier < 0) *iflag = -1;
            if (ier > 0) *iflag = 3;
            return 0;
        }
        for (int i = 0; i < n; ++i) V(1)[i] = r[i] * wght[i];
    } else {
        for (int i = 0; i < n; ++i) V(1)[i] = r[i];
    }
    const double rnrm = nrm2(n, V(1));
    // The residual is already small enough, so the correction z stays zero.
    if (rnrm <= *eplin) {
        *rhok = rnrm;
        return 0;
    }
    scal(n, 1.0 / rnrm, V(1));
    for (int j = 1; j <= *maxl; ++j)
        for (int i = 1; i <= ld; ++i) HES(i, j) = 0.0;

    double prod = 1.0;
    double rho = rnrm;
    double snormw = 0.0;
    bool converged = false;
    bool singular = false;
    for (int ll = 1; ll <= *maxl; ++ll) {
        *lgmr = ll;
        datv_(system, neq, y, tn, yprime, savr, V(ll), wght, z, ires, psol, V(ll + 1), wk, wp, iwp,
              cj, eplin, &ier, nre, npsl, rpar, ipar);
        if (*ires < 0) return 0;
        if (ier != 0) {
            if (ier < 0) *iflag = -1;
            if (ier > 0) *iflag = 3;
            return 0;
        }
        int llv = ll;
        dorth_(V(ll + 1), v, hes, neq, &llv, maxlp1, kmp, &snormw);
        HES(ll + 1, ll) = snormw;
        int info = 0;
        // For ll = 1, dheqr_ factors the one-column matrix; for larger ll it updates only the
        // newest column. info == ll means a zero diagonal, and the matrix is singular.
        dheqr_(hes, maxlp1, &llv, q, &info, &llv);
        if (info == ll) {
            singular = true;
            break;
        }
        // The residual norm of the least-squares problem is |rnrm| times the product of the
        // rotation sines.
        prod *= Q[2 * ll];
        rho = std::fabs(prod * rnrm);
        // With incomplete orthogonalization, the product of sines is not the true residual norm.
        // dl accumulates the residual vector, and its norm corrects rho.
        if (ll > *kmp && *kmp < *maxl) {
            if (ll == *kmp + 1) {
                copy(n, V(1), dl);
                for (int i = 1; i <= *kmp; ++i) {
                    const double s = Q[2 * i];
                    const double c = Q[2 * i - 1];
                    const double *vi = V(i + 1);
                    for (int k = 0; k < n; ++k) dl[k] = s * dl[k] + c * vi[k];
                }
            }
            const double s = Q[2 * ll];
            const double c = Q[2 * ll - 1] / snormw;
            const double *vl = V(ll + 1);
            for (int k = 0; k < n; ++k) dl[k] = s * dl[k] + c * vl[k];
            rho *= nrm2(n, dl);
        }
        if (rho <= *eplin) {
            converged = true;
            break;
        }
        // The last basis vector is left unnormalized, which is why the rotation cosine for it is
        // divided by snormw in the restart residual below.
        if (ll == *maxl) break;
        scal(n, 1.0 / snormw, V(ll + 1));
    }

    if (!converged) {
        // A singular matrix or no reduction of the residual gives iflag 2 with a zero correction.
        if (singular || !(rho < rnrm)) {
            // No progress: no correction from this cycle.
            *iflag = 2;
            std::fill(z, z + n, 0.0);
            return 0;
        }
        *iflag = 1;
        // For a restart, dl becomes the residual of this cycle. With full orthogonalization it is
        // built here; otherwise it was accumulated during the loop.
        if (*irst > 0) {
            // The residual of this cycle, for the restart.
            if (*kmp == *maxl) {
                copy(n, V(1), dl);
                for (int i = 1; i <= *maxl - 1; ++i) {
                    const double s = Q[2 * i];
                    const double c = Q[2 * i - 1];
                    const double *vi = V(i + 1);
                    for (int k = 0; k < n; ++k) dl[k] = s * dl[k] + c * vi[k];
                }
                const double s = Q[2 * *maxl];
                const double c = Q[2 * *maxl - 1] / snormw;
                const double *vl = V(*maxl + 1);
                for (int k = 0; k < n; ++k) dl[k] = s * dl[k] + c * vl[k];
            }
            scal(n, rnrm * prod, dl);
        }
    }

    // r is reused as the right-hand side rnrm*e1 of the (ll+1) x ll least-squares problem.
    const int ll = *lgmr;
    for (int k = 0; k <= ll; ++k) r[k] = 0.0;
    r[0] = rnrm;
    int llv = ll;
    dhels_(hes, maxlp1, &llv, q, r);
    std::fill(z, z + n, 0.0);
    // z is the combination of basis vectors with the least-squares coefficients, with the weights
    // divided out.
    for (int i = 1; i <= ll; ++i) axpy(n, r[i - 1], V(i), z);
    for (int i = 0; i < n; ++i) z[i] /= wght[i];
    *rhok = rho;
    return 0;
}

// Product of the iteration matrix with v by differences: the residual at y + v/w and yprime +
// cj*v/w, minus the residual savr at the base point, with unit increment. The result is then
// preconditioned and weighted into z.
int datv_(VKRSystem *system, int *neq, double *y, double *tn, double *yprime, double *savr,
          double *v, double *wght, double *yptem, int *ires, DaskrRoutine, double *z,
          double *vtem, double *wp, int *iwp, double *cj, double *eplin, int *ier, int *nre,
          int *npsl, double *rpar, int *ipar)
{
    const int n = *neq;
    *ires = 0;
    for (int i = 0; i < n; ++i) vtem[i] = v[i] / wght[i];
    *ier = 0;
    for (int i = 0; i < n; ++i) {
        // z and yptem hold the perturbed point until the residual, written into vtem, has been
        // evaluated.
        z[i] = y[i] + vtem[i];
        yptem[i] = yprime[i] + vtem[i] * *cj;
    }
    EvalRes(system, tn, z, yptem, cj, vtem, ires, rpar, ipar);
    ++*nre;
    if (*ires < 0) return 0;
    for (int i = 0; i < n; ++i) z[i] = vtem[i] - savr[i];
    precondition(neq, tn, y, yprime, savr, yptem, cj, wght, wp, iwp, z, eplin, ier, rpar, ipar);
    ++*npsl;
    if (*ier != 0) return 0;
    for (int i = 0; i < n; ++i) z[i] *= wght[i];
    return 0;
}

// Modified Gram-Schmidt of vnew against V(i0..ll). Example: ll = 5 and kmp = 2 give i0 = 4, so
// vnew is orthogonalized against V(4) and V(5) only.
int dorth_(double *vnew, double *v, double *hes, int *n, int *ll, int *ldhes, int *kmp,
           double *snormw)
{
    const int nn = *n;
    const int ld = *ldhes;
    auto V = [v, nn](int j) { return v + static_cast<long>(j - 1) * nn; };
    auto HES = [hes, ld](int i, int j) -> double & { return hes[(i - 1) + static_cast<long>(j - 1) * ld]; };
    const double vnrm = nrm2(nn, vnew);
    const int i0 = std::max(1, *ll - *kmp + 1);
    for (int i = i0; i <= *ll; ++i) {
        HES(i, *ll) = dot(nn, V(i), vnew);
        axpy(nn, -HES(i, *ll), V(i), vnew);
    }
    *snormw = nrm2(nn, vnew);
    // If adding a thousandth of the new norm still changes vnrm, the vector kept enough length and
    // no second pass is made.
    if (vnrm + 0.001 * *snormw != vnrm) return 0;
    // Lost most of its length: orthogonalise once more.
    double sumdsq = 0.0;
    for (int i = i0; i <= *ll; ++i) {
        const double tem = -dot(nn, V(i), vnew);
        // Corrections too small to change the Hessenberg entry are skipped.
        if (HES(i, *ll) + 0.001 * tem == HES(i, *ll)) continue;
        HES(i, *ll) -= tem;
        axpy(nn, tem, V(i), vnew);
        sumdsq += tem * tem;
    }
    // The new norm follows from Pythagoras, clamped at zero against rounding.
    if (sumdsq == 0.0) return 0;
    *snormw = std::sqrt(std::max(0.0, *snormw * *snormw - sumdsq));
    return 0;
}

// QR factorization of the Hessenberg matrix by Givens rotations, whose cosines and sines are
// stored in pairs in q. ijob <= 1 factors all n columns; any other ijob updates only the last
// column.
int dheqr_(double *a, int *lda, int *n, double *q, int *info, int *ijob)
{
    const int ld = *lda;
    auto A = [a, ld](int i, int j) -> double & { return a[(i - 1) + static_cast<long>(j - 1) * ld]; };
    double *Q = q - 1;
    const int nn = *n;
    double c = 0.0, s = 0.0;
    if (*ijob <= 1) {
        *info = 0;
        for (int k = 1; k <= nn; ++k) {
            // Applies the earlier rotations to column k before computing its own rotation.
            for (int j = 1; j <= k - 1; ++j) {
                const int i = 2 * (j - 1) + 1;
                const double t1 = A(j, k);
                const double t2 = A(j + 1, k);
                c = Q[i];
                s = Q[i + 1];
                A(j, k) = c * t1 - s * t2;
                A(j + 1, k) = s * t1 + c * t2;
            }
            const int iq = 2 * (k - 1) + 1;
            const double t1 = A(k, k);
            const double t2 = A(k + 1, k);
            givens(t1, t2, c, s);
            Q[iq] = c;
            Q[iq + 1] = s;
            A(k, k) = c * t1 - s * t2;
            // info ends as the last column with a zero diagonal, or 0 when there is none.
            if (A(k, k) == 0.0) *info = k;
        }
        return 0;
    }
    // A row and a column were added: update the factorisation.
    for (int k = 1; k <= nn - 1; ++k) {
        const int i = 2 * (k - 1) + 1;
        const double t1 = A(k, nn);
        const double t2 = A(k + 1, nn);
        c = Q[i];
        s = Q[i + 1];
        A(k, nn) = c * t1 - s * t2;
        A(k + 1, nn) = s * t1 + c * t2;
    }
    *info = 0;
    const double t1 = A(nn, nn);
    const double t2 = A(nn + 1, nn);
    givens(t1, t2, c, s);
    const int iq = 2 * nn - 1;
    Q[iq] = c;
    Q[iq + 1] = s;
    A(nn, nn) = c * t1 - s * t2;
    if (A(nn, nn) == 0.0) *info = nn;
    return 0;
}

// Solves the least-squares problem from dheqr_'s factors: it applies the stored rotations to b
// (length n+1), then back-substitutes with the triangle. The solution is left in the first n
// entries of b.
int dhels_(double *a, int *lda, int *n, double *q, double *b)
{
    const int ld = *lda;
    auto A = [a, ld](int i, int j) -> double & { return a[(i - 1) + static_cast<long>(j - 1) * ld]; };
    double *Q = q - 1;
    double *B = b - 1;
    const int nn = *n;
    for (int k = 1; k <= nn; ++k) {
        const int iq = 2 * (k - 1) + 1;
        const double c = Q[iq];
        const double s = Q[iq + 1];
        const double t1 = B[k];
        const double t2 = B[k + 1];
        B[k] = c * t1 - s * t2;
        B[k + 1] = s * t1 + c * t2;
    }
    for (int kb = 1; kb <= nn; ++kb) {
        const int k = nn + 1 - kb;
        B[k] /= A(k, k);
        // Removes the solved component from the rows above before the next division.
        axpy(k - 1, -B[k], &A(1, k), &B[1]);
    }
    return 0;
}

}  // extern "C"
