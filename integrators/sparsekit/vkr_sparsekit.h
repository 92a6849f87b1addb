// The sparse matrix kit (compressed sparse row matrices: conversions, sums,
// scalings, permutations, incomplete LU factorisations, level structures)
// and DASKR's incomplete-LU preconditioner built on it.
//
// Reference convention: every argument by address, every index 1-based,
// faults through an error argument; nothing is kept between calls.
#pragma once

// Declared only by name, so the preconditioner routines below can take a pointer to the system
// without this header needing its definition.
struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// Sums and scalings.
int aplb_(int *nrow, int *ncol, int *job, double *a, int *ja, int *ia, double *b, int *jb, int *ib,
          double *c, int *jc, int *ic, int *nzmax, int *iw, int *ierr);
int aplb1_(int *nrow, int *ncol, int *job, double *a, int *ja, int *ia, double *b, int *jb,
           int *ib, double *c, int *jc, int *ic, int *nzmax, int *ierr);
int aplsb_(int *nrow, int *ncol, double *a, int *ja, int *ia, double *s, double *b, int *jb,
           int *ib, double *c, int *jc, int *ic, int *nzmax, int *ierr);
int diamua_(int *nrow, int *job, double *a, int *ja, int *ia, double *diag, double *b, int *jb,
            int *ib);
int amudia_(int *nrow, int *job, double *a, int *ja, int *ia, double *diag, double *b, int *jb,
            int *ib);
int aplsca_(int *nrow, double *a, int *ja, int *ia, double *scal, int *iw);
// As in SPARSKIT, computes y := A x for the n-row matrix held in (a, ja, ia).
int amux_(int *n, double *x, double *y, double *a, int *ja, int *ia);
int rnrms_(int *nrow, int *nrm, double *a, int *ja, int *ia, double *diag);
int roscal_(int *nrow, int *job, int *nrm, double *a, int *ja, int *ia, double *diag, double *b,
            int *jb, int *ib, int *ierr);

// Formats.
int csrdns_(int *nrow, int *ncol, double *a, int *ja, int *ia, double *dns, int *ndns, int *ierr);
int coocsr_(int *nrow, int *nnz, double *a, int *ir, int *jc, double *ao, int *jao, int *iao);
int coicsr_(int *n, int *nnz, int *job, double *a, int *ja, int *ia, int *iwk);
int csrcoo_(int *nrow, int *job, int *nzmax, double *a, int *ja, int *ia, int *nnz, double *ao,
            int *ir, int *jc, int *ierr);
int csrcsc_(int *n, int *job, int *ipos, double *a, int *ja, int *ia, double *ao, int *jao,
            int *iao);
int csrcsc2_(int *n, int *n2, int *job, int *ipos, double *a, int *ja, int *ia, double *ao,
             int *jao, int *iao);
int csrdia_(int *n, int *idiag, int *job, double *a, int *ja, int *ia, int *ndiag, double *diag,
            int *ioff, double *ao, int *jao, int *iao, int *ind);
int csrbnd_(int *n, double *a, int *ja, int *ia, int *job, double *abd, int *nabd, int *lowd,
            int *ml, int *mu, int *ierr);
int atob_(int *n, double *a, int *ja, int *ia, double *b, int *jb, int *ib);
int diapos_(int *n, int *ja, int *ia, int *idiag);
int getbwd_(int *n, double *a, int *ja, int *ia, int *ml, int *mu);
int infdia_(int *n, int *ja, int *ia, int *ind, int *idiag);

// Permutations.
int rperm_(int *nrow, double *a, int *ja, int *ia, double *ao, int *jao, int *iao, int *perm,
           int *job);
// Column permutation: each column index j becomes perm(j), via jao(k) = perm(ja(k)) over the
// ia(nrow+1) - 1 entries, so indices within a row are no longer sorted. With job 1, ia and a are
// also copied to iao and ao; otherwise only jao is written, which lets a caller pass the same
// arrays as input and output, as dperm_ does.
int cperm_(int *nrow, double *a, int *ja, int *ia, double *ao, int *jao, int *iao, int *perm,
           int *job);
// Two-sided permutation. rperm_ first moves row i to row perm(i) into (ao, jao, iao), copying
// values only when job is odd. cperm_ then renumbers that result's columns in place, by qperm when
// job > 2, else by perm. So job 1 means values with perm on both sides, 2 pattern only, 3 values
// with qperm for columns, 4 pattern with qperm. For an even job, ao is never written. Example for
// rperm_: nrow 2, perm (2, 1) and row lengths 3 and 1 give iao (1, 2, 5), and the old row 1 fills
// positions 2 to 4.
int dperm_(int *nrow, double *a, int *ja, int *ia, double *ao, int *jao, int *iao, int *perm,
           int *qperm, int *job);
// Sets x(perm(j)) := x(j) in place, following each cycle of perm. Entries of perm are negated
// while visited and negated back before returning, so perm is altered during the call and must be
// a permutation of 1..n. n < 1 does nothing. Example: perm (2, 3, 1) turns x (a, b, c) into (c, a,
// b).
int dvperm_(int *n, double *x, int *perm);
// The same in-place cycle permutation, for an integer vector.
int ivperm_(int *n, int *ix, int *perm);

// Incomplete factorisations and their solve.
int ilut_(int *n, double *a, int *ja, int *ia, int *lfil, double *droptol, double *alu, int *jlu,
          int *ju, int *iwk, double *w, int *jw, int *ierr);
int ilutp_(int *n, double *a, int *ja, int *ia, int *lfil, double *droptol, double *permtol,
           int *mbloc, double *alu, int *jlu, int *ju, int *iwk, double *w, int *jw, int *iperm,
           int *ierr);
int qsplit_(double *a, int *ind, int *n, int *ncut);
// As in SPARSKIT, solves (LU) x = y with the factors ilut_ leaves in alu, jlu and ju, where ju
// points at each row's diagonal.
int lusol_(int *n, double *y, double *x, double *alu, int *jlu, int *ju);

// Level structures.
int bfs_(int *n, int *ja, int *ia, int *nfirst, int *iperm, int *mask, int *maskval, int *riord,
         int *levels, int *nlev);
int add_lvst__(int *istart, int *iend, int *nlev, int *riord, int *ja, int *ia, int *mask,
               int *maskval);
int rversp_(int *n, int *riord);
int maskdeg_(int *ja, int *ia, int *nod, int *mask, int *maskval);
int perphn_(int *n, int *ja, int *ia, int *init, int *mask, int *maskval, int *nlev, int *riord,
            int *levels);
int stripes_(int *nlev, int *riord, int *levels, int *ip, int *map, int *mapptr, int *ndom);
int dblstr_(int *n, int *ja, int *ia, int *ip1, int *ip2, int *nfirst, int *riord, int *ndom,
            int *map, int *mapptr, int *mask, int *levels, int *iwk);

// DASKR's incomplete-LU preconditioner. ipar and rpar are DASKR's integer
// and real parameter vectors (ipar(1..11) and rpar(1..2) the settings,
// ipar(20) the evaluation flag, ipar(21..26) the layout of the factors,
// ipar(30) the residual evaluations made).
int dspsetup(int *neq, int *lwp, int *liwp, double *rpar, int *ipar, int *ierr, int *lwpMin,
             int *liwpMin);
int djacilu(struct VKRSystem *system, int *ires, int *neq, double *t, double *y, double *yprime,
            double *rewt, double *savr, double *wk, double *h, double *cj, double *wp, int *iwp,
            int *ier, double *rpar, int *ipar);
int djcalc(struct VKRSystem *system, int *neq, double *t, double *y, double *yprime, double *r0,
           int *ml, int *mu, double *r1, double *rewt, void *res, double *h, double *cj,
           int *nnzmx, double *jac, int *ja, int *ia, double *rcoo, int *jcoo, int *icoo,
           int *ipar, double *rpar, int *ires, int *nre, int *ier);
int dpsolilu(int *neq, double *t, double *y, double *yprime, double *r0, double *wk, double *cj,
             double *wght, double *wp, int *iwp, double *b, double *eplin, int *ier, double *rpar,
             int *ipar);
int djilu_(int *neq, int *neqp1, int *nnzmx, double *jac, int *ja, int *ia, int *ju, double *plu,
           int *jlu, double *rwk1, int *iwk1, int *lenplumx, double *tolilut, int *lfililut,
           double *permtol, char *premeth, int *iperm, int *ier, int premethLength);
int djreord_(int *neq, int *neqp1, int *nnzmx, char *premeth, double *jac, int *ja, int *ia,
             double *awk, int *jwk, int *iwk, int *perm, int *qperm, int *levels, int *mask,
             int *ireorder, int premethLength);

#ifdef __cplusplus
}
#endif
