// DASKR: the implicit integrator with direct and Krylov linear solvers,
// consistent initial values, constraints and root finding, as other parts
// of integrators/ and the drivers call it.
//
// Reference convention: every argument by address, arrays 1-based in the
// positions documented (info(1) is info[0]). The residual is reached
// through the residual hooks of the system, the first argument of every
// routine that evaluates the model. ipar(20) carries the evaluation flag
// into every residual evaluation.
#pragma once

#include <stdint.h>

// Every routine that evaluates the model takes the system first, so the routines declared without
// it, such as dslvd_, dorth_, dheqr_, dhels_, dcnst0_ and droots_, work only on the arrays handed
// to them.
struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// A routine handed through DASKR (matrix, preconditioner, root functions,
// nonlinear solver), called by its own type.
typedef void (*DaskrRoutine)(void);

// Root functions: rval(1..nrt) at (t, y, y').
typedef int (*DaskrRootFn)(int *neq, double *t, double *y, double *yprime, int *nrt,
                           double *rval, double *rpar, int *ipar);
// A caller's iteration matrix dG/dy + cj dG/dy' into pd (matrix types 1 and 4).
typedef int (*DaskrJacFn)(double *t, double *y, double *yprime, double *pd, double *cj,
                          double *rpar, int *ipar);
// Preconditioner set-up and solve (the incomplete-LU ones have these types).
typedef int (*DaskrPsetFn)(struct VKRSystem *system, int *ires, int *neq, double *t, double *y,
                           double *yprime, double *rewt, double *savr, double *wk, double *h,
                           double *cj, double *wp, int *iwp, int *ier, double *rpar, int *ipar);
// The preconditioner solve gets the wp and iwp that the set-up routine filled, the right side b
// and the tolerance eplin, and reports through ier; unlike the set-up type it takes no system, so
// it cannot evaluate the residual.
typedef int (*DaskrPsolFn)(int *neq, double *t, double *y, double *yprime, double *savr,
                           double *wk, double *cj, double *wght, double *wp, int *iwp, double *b,
                           double *eplin, int *ier, double *rpar, int *ipar);
// The nonlinear solver of a step (dnedd_ or dnedk_).
typedef int (*DaskrNlsFn)(struct VKRSystem *system, double *x, double *y, double *yprime,
                          int *neq, DaskrRoutine jac, DaskrRoutine psol, double *h, double *wt,
                          int *jstart, int *idid, double *rpar, int *ipar, double *phi,
                          double *gamma, double *savr, double *delta, double *e, double *wm,
                          int *iwm, double *cj, double *cjold, double *cjlast, double *s,
                          double *uround, double *epli, double *sqrtn, double *rsqrtn,
                          double *epcon, int *jcalc, int *jflg, int *kp1, int *nonneg,
                          int *ntype, int *iernls);
// The nonlinear solver of the initial-value calculation (ddasid_ or ddasik_).
typedef int (*DaskrNlsIcFn)(struct VKRSystem *system, double *x, double *y, double *yprime,
                            int *neq, int *icopt, int *id, DaskrRoutine jac, DaskrRoutine psol,
                            double *h, double *tscale, double *wt, int *jskip, double *rpar,
                            int *ipar, double *savr, double *delta, double *r, double *yic,
                            double *ypic, double *pwk, double *wm, int *iwm, double *cj,
                            double *uround, double *epli, double *sqrtn, double *rsqrtn,
                            double *epcon, double *ratemx, double *stptol, int *jflg,
                            int *icnflg, int *icnstr, int *iernls);

// Integrates from t towards tout. idid: 1 a step (info(3) = 1), 2 tstop,
// 3 tout, 4 a located discontinuity (t is its right side; tleft, yleft,
// ypleft its left side) or initial values computed with info(14) = 1,
// 5 a root (jroot); negative on failure, -33 for illegal input.
int ddaskr_(struct VKRSystem *system, int *neq, double *t, double *y, double *yprime,
            double *tout, int *info, double *rtol, double *atol, int *idid, double *rwork,
            int *lrw, int *iwork, int *liw, double *rpar, int *ipar, DaskrRoutine jac,
            DaskrRoutine psol, DaskrRootFn rt, int *nrt, int *jroot, double *minStep,
            double *maxStep, uint64_t *orderCounts, double *tleft, double *yleft,
            double *ypleft);

// One step of the integration: it takes the corrector nls (dnedd_ or dnedk_), the 1-based
// coefficient arrays alpha to sigma with k, kold, ns and iphase, the step statistics minStep,
// maxStep and orderCounts, and reports a discontinuity through tdisc, tleft, yleft and ypleft.
int ddstp_(struct VKRSystem *system, double *x, double *y, double *yprime, int *neq,
           DaskrRoutine jac, DaskrRoutine psol, double *h, double *wt, double *vt, int *jstart,
           int *idid, double *rpar, int *ipar, double *phi, double *savr, double *delta,
           double *e, double *wm, int *iwm, double *alpha, double *beta, double *gamma,
           double *psi, double *sigma, double *cj, double *cjold, double *hold, double *s,
           double *hmin, double *uround, double *epli, double *sqrtn, double *rsqrtn,
           double *epcon, int *iphase, int *jcalc, int *jflg, int *k, int *kold, int *ns,
           int *nonneg, int *ntype, DaskrNlsFn nls, double *tdisc, double *minStep,
           double *maxStep, uint64_t *orderCounts, double *tout, double *tleft, double *yleft,
           double *ypleft);
// The residual of every DASKR routine, with the run's minimal discontinuity
// handling; the flag is ipar(20).
int EvalRes(struct VKRSystem *system, double *t, double *y, double *yprime, double *cj,
            double *delta, int *ires, double *rpar, int *ipar);
// The whole residual in output mode, for the preconditioner's columns.
int JEvalRes(struct VKRSystem *system, double *t, double *y, double *yprime, double *cj,
             double *delta, int *ires, double *rpar, int *ipar);

// Shared small routines.
int ddatrp_(double *x, double *xout, double *yout, double *ypout, int *neq, int *kold,
            double *phi, double *psi);
// In dnedd_ and dnsd_ it gives the norm of the predicted y, which scales tolnew, and the norm of
// each Newton correction, always with the weights wt handed in as rwt.
double ddwnrm_(int *neq, double *v, double *rwt, double *rpar, int *ipar);
// The step's weights from rtol, atol and y, with iwt, rpar and ipar beyond what ddawts in
// vkr_daeutil.cpp takes.
int ddawts_(int *neq, int *iwt, double *rtol, double *atol, double *y, double *wt, double *rpar,
            int *ipar);
// Works on the weights in place; ier reports when they cannot be used.
int dinvwt_(int *neq, double *wt, int *ier);
double d1mach1_(int *idum);
int dumsum_(double *a, double *b, double *c);
// ixsav_, xsetf_ and xsetun_ read or set saved message settings: the flag and the unit.
int ixsav_(int *ipar, int *ivalue, int *iset);
int xsetf_(int *mflag);
int xsetun_(int *lun);

// Direct method.
int dmatd_(struct VKRSystem *system, int *neq, double *x, double *y, double *yprime,
           double *delta, double *cj, double *h, int *ier, double *ewt, double *e, double *wm,
           int *iwm, int *ires, double *uround, DaskrRoutine jacd, double *rpar, int *ipar);
// Solves in place: delta is overwritten with the solution from the factors that dmatd_ left in wm;
// matrix type 3 leaves delta unchanged, types 4 and 5 use the band solve, every other type the
// dense one.
int dslvd_(int *neq, double *delta, double *wm, int *iwm);
// The direct corrector of a step, of type DaskrNlsFn; the dum arguments are never used, and any
// ntype other than 0 fails with idid -15 before anything is evaluated.
int dnedd_(struct VKRSystem *system, double *x, double *y, double *yprime, int *neq,
           DaskrRoutine jacd, DaskrRoutine pdum, double *h, double *wt, int *jstart, int *idid,
           double *rpar, int *ipar, double *phi, double *gamma, double *dumsvr, double *delta,
           double *e, double *wm, int *iwm, double *cj, double *cjold, double *cjlast,
           double *s, double *uround, double *dume, double *dums, double *dumr, double *epcon,
           int *jcalc, int *jfdum, int *kp1, int *nonneg, int *ntype, int *iernls);
// The Newton iteration with a matrix already factored: at most maxit corrections, each right side
// scaled by confac when muldel is 1; iernew is 1 on a recoverable failure and -1 when the residual
// reported ires <= -2.
int dnsd_(struct VKRSystem *system, double *x, double *y, double *yprime, int *neq,
          DaskrRoutine pdum, double *wt, double *rpar, int *ipar, double *dumsvr, double *delta,
          double *e, double *wm, int *iwm, double *cj, double *dums, double *dumr, double *dume,
          double *epcon, double *s, double *confac, double *tolnew, int *muldel, int *maxit,
          int *ires, int *idum, int *iernew);

// Krylov method.
int dnedk_(struct VKRSystem *system, double *x, double *y, double *yprime, int *neq,
           DaskrRoutine jack, DaskrRoutine psol, double *h, double *wt, int *jstart, int *idid,
           double *rpar, int *ipar, double *phi, double *gamma, double *savr, double *delta,
           double *e, double *wm, int *iwm, double *cj, double *cjold, double *cjlast,
           double *s, double *uround, double *epli, double *sqrtn, double *rsqrtn,
           double *epcon, int *jcalc, int *jflg, int *kp1, int *nonneg, int *ntype,
           int *iernls);
// The Krylov counterpart of dnsd_: the same confac, tolnew, muldel and maxit, plus psol, eplin,
// sqrtn and rsqrtn for the linear solves and iersl for their failures.
int dnsk_(struct VKRSystem *system, double *x, double *y, double *yprime, int *neq,
          DaskrRoutine psol, double *wt, double *rpar, int *ipar, double *savr, double *delta,
          double *e, double *wm, int *iwm, double *cj, double *sqrtn, double *rsqrtn,
          double *eplin, double *epcon, double *s, double *confac, double *tolnew, int *muldel,
          int *maxit, int *ires, int *iersl, int *iernew);
// The Krylov linear solve of one Newton correction, with psol and the tolerance eplin; failures
// come back through iersl and ires.
int dslvk_(struct VKRSystem *system, int *neq, double *y, double *tn, double *yprime,
           double *savr, double *x, double *ewt, double *wm, int *iwm, int *ires,
           DaskrRoutine psol, int *iersl, double *cj, double *eplin, double *sqrtn,
           double *rsqrtn, double *rhok, double *rpar, int *ipar);
// The iterative linear solver, with maxl, maxlp1 and kmp sizing the work arrays v, hes and q; nre
// and npsl are counters passed by address, and iflag reports the outcome.
int dspigm_(struct VKRSystem *system, int *neq, double *tn, double *y, double *yprime,
            double *savr, double *r, double *wght, int *maxl, int *maxlp1, int *kmp,
            double *eplin, double *cj, int *ires, int *nre, DaskrRoutine psol, int *npsl,
            double *z, double *v, double *hes, double *q, int *lgmr, double *wp, int *iwp,
            double *wk, double *dl, double *rhok, int *iflag, int *irst, int *nrsts,
            double *rpar, int *ipar);
// Matrix-vector products for the iterative solver: it may evaluate the residual (it takes the
// system and ires) and apply psol with wp and iwp.
int datv_(struct VKRSystem *system, int *neq, double *y, double *tn, double *yprime,
          double *savr, double *v, double *wght, double *yptem, int *ires, DaskrRoutine psol,
          double *z, double *vtem, double *wp, int *iwp, double *cj, double *eplin, int *ier,
          int *nre, int *npsl, double *rpar, int *ipar);
// dorth_, dheqr_ and dhels_ work only on the Hessenberg array hes and on q, with no model
// evaluation.
int dorth_(double *vnew, double *v, double *hes, int *n, int *ll, int *ldhes, int *kmp,
           double *snormw);
int dheqr_(double *a, int *lda, int *n, double *q, int *info, int *ijob);
int dhels_(double *a, int *lda, int *n, double *q, double *b);

// Initial values and constraints.
int ddasic_(struct VKRSystem *system, double *x, double *y, double *yprime, int *neq, int *icopt,
            int *id, DaskrRoutine jac, DaskrRoutine psol, double *h, double *tscale, double *wt,
            int *nic, int *idid, double *rpar, int *ipar, double *phi, double *savr,
            double *delta, double *e, double *yic, double *ypic, double *pwk, double *wm,
            int *iwm, double *uround, double *epli, double *sqrtn, double *rsqrtn,
            double *epconi, double *stptol, int *jflg, int *icnflg, int *icnstr,
            DaskrNlsIcFn nlsic);
// The direct nonlinear solver of the initial-value calculation, of type DaskrNlsIcFn; like dnedd_,
// it carries dum arguments for what only the Krylov form uses.
int ddasid_(struct VKRSystem *system, double *x, double *y, double *yprime, int *neq, int *icopt,
            int *id, DaskrRoutine jacd, DaskrRoutine pdum, double *h, double *tscale,
            double *wt, int *jsdum, double *rpar, int *ipar, double *dumsvr, double *delta,
            double *r, double *yic, double *ypic, double *dumpwk, double *wm, int *iwm,
            double *cj, double *uround, double *dume, double *dums, double *dumr,
            double *epcon, double *ratemx, double *stptol, int *jfdum, int *icnflg,
            int *icnstr, int *iernls);
// The Krylov nonlinear solver of the initial-value calculation, of type DaskrNlsIcFn, with savr,
// pwk, epli, sqrtn and rsqrtn for its linear solves.
int ddasik_(struct VKRSystem *system, double *x, double *y, double *yprime, int *neq, int *icopt,
            int *id, DaskrRoutine jack, DaskrRoutine psol, double *h, double *tscale,
            double *wt, int *jskip, double *rpar, int *ipar, double *savr, double *delta,
            double *r, double *yic, double *ypic, double *pwk, double *wm, int *iwm, double *cj,
            double *uround, double *epli, double *sqrtn, double *rsqrtn, double *epcon,
            double *ratemx, double *stptol, int *jflg, int *icnflg, int *icnstr, int *iernls);
// Checks y against the constraint codes icnstr and reports through iret.
int dcnst0_(int *neq, double *y, int *icnstr, int *iret);
// Checks a proposed ynew against y under icnstr; iret, tau and ivar carry what it finds back to
// the caller, with rlx as an input.
int dcnstr_(int *neq, double *y, double *ynew, int *icnstr, double *tau, double *rlx, int *iret,
            int *ivar);
// The new y and y' from y, yprime, cj, the step factor rl and the direction p, with icopt and id
// choosing which components move.
int dyypnw_(int *neq, double *y, double *yprime, double *cj, double *rl, double *p, int *icopt,
            int *id, double *ynew, double *ypnew);

// Roots.
int drchek_(int *job, DaskrRootFn rt, int *nrt, int *neq, double *tn, double *tout, double *y,
            double *yp, double *phi, double *psi, int *kold, double *r0, double *r1, double *rx,
            int *jroot, int *irt, double *uround, int *info3, double *rwork, int *iwork,
            double *rpar, int *ipar);
// Searches between x0 and x1 for sign changes of the nrt root functions from r0, r1 and rx, with
// hmin, reentry state in jflag and the roots found in jroot.
int droots_(int *nrt, double *hmin, int *jflag, double *x0, double *x1, double *r0, double *r1,
            double *rx, double *x, int *jroot);

#ifdef __cplusplus
}
#endif
