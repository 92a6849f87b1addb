// DASKR's incomplete-LU preconditioner: the parameter and length checks,
// the finite-difference Jacobian in compressed sparse row form, its column
// and row scalings, the reverse breadth-first reordering, the ILUT or
// ILUTP factorisation, and the solve with the factors.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "integrators/sparsekit/vkr_sparsekit.h"
#include "integrators/vkr_daskr.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

extern "C" {
// libf2c's blank-padded string copy and comparison.
void s_copy(char *a, const char *b, int32_t la, int32_t lb);
int32_t s_cmp(const char *a, const char *b, int32_t la, int32_t lb);
}

namespace {

// Indexed by ipremeth - 1, each name blank-padded to eight characters plus the terminator; check
// admits only ipremeth 1 or 2, so only ILUT and ILUTP are ever picked.
const char kMethods[4][9] = {"ILUT    ", "ILUTP   ", "ILU0    ", "MILU0   "};

// The settings of ipar(1..11) and rpar(1..2).
struct Settings {
    // Read in order from ipar[0] to ipar[10], then tolilut and permtol from rpar[0] and rpar[1].
    int lbw, ubw, lenpfac, lenplufac, ipremeth, lfililut, ireorder, isrnorm, normtype, jacout,
        jscalcol;
    double tolilut, permtol;

    Settings(const int *ipar, const double *rpar)
        : lbw(ipar[0]), ubw(ipar[1]), lenpfac(ipar[2]), lenplufac(ipar[3]), ipremeth(ipar[4]),
          lfililut(ipar[5]), ireorder(ipar[6]), isrnorm(ipar[7]), normtype(ipar[8]),
          jacout(ipar[9]), jscalcol(ipar[10]), tolilut(rpar[0]), permtol(rpar[1])
    {
    }

    // The first setting out of its range: 1 to 11 for ipar, 12 for the
    // output unit, 21 and 22 for rpar; 0 when all are accepted.
    int check(const int *ipar) const
    {
        // The tests run in field order and the first failure wins; for example lbw = 3 with
        // lenpfac = 1 returns 3.
        if (lbw <= 0) return 1;
        if (ubw <= 0) return 2;
        if (lenpfac < 2) return 3;
        if (lenplufac < 2) return 4;
        if (ipremeth != 1 && ipremeth != 2) return 5;
        if (lfililut < 0) return 6;
        if (ireorder != 0 && ireorder != 1) return 7;
        if (isrnorm != 0 && isrnorm != 1) return 8;
        if (normtype < 0 || normtype > 2) return 9;
        if (jacout != 0 && jacout != 1) return 10;
        if (jscalcol != 0 && jscalcol != 1) return 11;
        if (jacout == 1 && ipar[28] < 1) return 12;
        if (tolilut < 0.0) return 21;
        if (ipremeth == 2 && permtol < 0.0) return 22;
        return 0;
    }
};

// Positions in WP and IWP (1-based).
struct Layout {
    // Offsets are cumulative from 1; for example neq = 6, lenpfac = 5, lenplufac = 10 and isrnorm
    // = 0 give nnzmx = 30, lenplumx = 90, lrownrms = lplu = 31 and lrwk1 = 121.
    int nnzmx, lenplumx;
    int ljac, lrownrms, lplu, lrwk1;
    int ljaci, ljacj, lju, ljlu, lperm, lqperm, liwk1, liperm, llevels, lmask;

    Layout(int neq, const Settings &s, bool ilutp)
    {
        nnzmx = s.lenpfac * neq;
        lenplumx = nnzmx + s.lenplufac * neq;
        ljac = 1;
        lrownrms = nnzmx + ljac;
        lplu = s.isrnorm == 1 ? lrownrms + neq : lrownrms;
        lrwk1 = lplu + lenplumx;
        ljaci = 1;
        ljacj = ljaci + neq + 1;
        lju = ljacj + nnzmx;
        ljlu = lju + neq + 1;
        // Levels and mask sit inside the JLU region past its first nnzmx entries; they are scratch
        // for the reordering, which runs before the factorisation writes JLU, while perm and qperm
        // lie after JLU because the solve still needs them.
        if (s.ireorder != 0) {
            lperm = ljlu + lenplumx;
            lqperm = lperm + neq;
            liwk1 = lqperm + neq;
            llevels = ljlu + nnzmx;
            lmask = llevels + neq;
        } else {
            lperm = lqperm = llevels = lmask = 0;
            liwk1 = ljlu + lenplumx;
        }
        // ILUTP's column permutation follows the 2 neq integers of iwk1.
        liperm = ilutp ? liwk1 + 2 * neq : liwk1;
    }
};

}  // namespace

extern "C" {

// Repeats Layout's arithmetic to report the minimum lengths; a short lwp sets ierr 30 and returns
// before liwp is sized, a short liwp sets 31, so a caller can pass very large lengths just to
// learn both minima.
int dspsetup(int *neq, int *lwp, int *liwp, double *rpar, int *ipar, int *ierr, int *lwpMin,
             int *liwpMin)
{
    const Settings s(ipar, rpar);
    *ierr = s.check(ipar);
    if (*ierr != 0) return 0;
    const int n = *neq;
    const int nnzmx = s.lenpfac * n;
    const int lenplumx = nnzmx + s.lenplufac * n;
    const int lrownrms = nnzmx + 1;
    const int lplu = s.isrnorm == 1 ? lrownrms + n : lrownrms;
    const int lrwk1 = lplu + lenplumx;
    *lwpMin = lrwk1 + n - 1;
    if (*lwp < *lwpMin) {
        *ierr = 30;
        return 0;
    }
    const int lju = 1 + n + 1 + nnzmx;
    // The JLU area holds at least neq + 1 entries even when lenplumx is smaller.
    const int ljlu = lju + (lenplumx > n + 1 ? lenplumx : n + 1);
    const int liwk1 = s.ireorder != 0 ? ljlu + lenplumx + 2 * n : ljlu + lenplumx;
    *liwpMin = liwk1 + 2 * n - 1;
    // ILUTP needs 2 neq more integers for its permutation.
    if (s.ipremeth == 2) *liwpMin += 2 * n;
    if (*liwp < *liwpMin) *ierr = 31;
    return 0;
}

// Builds the iteration matrix dG/dy + cj dG/dy' by differences, perturbing columns one group at a
// time; the entries go to coordinate arrays with 1-based indices and coocsr turns them into
// compressed rows in jac, ja and ia.
int djcalc(VKRSystem *system, int *neq, double *t, double *y, double *yprime, double *r0,
           int *ml, int *mu, double *r1, double *rewt, void *, double *h, double *cj, int *nnzmx,
           double *jac, int *ja, int *ia, double *rcoo, int *jcoo, int *icoo, int *ipar,
           double *rpar, int *ires, int *nre, int *ier)
{
    const int n = *neq;
    UpJacCount(system);
    *nre = 0;
    int nnz = 1;
    const int mband = *ml + *mu + 1;
    const int mba = mband < n ? mband : n;
    const double squr = std::sqrt(d1mach1_(nullptr));
    *ier = 0;
    *ires = 0;
    // Scaled by the largest of |y|, |h y'| and 1/rewt and signed by h y'; returning (y + del) - y
    // makes the step exactly the change stored in y.
    auto increment = [&](int i) {
        double del = squr * std::fmax(std::fmax(std::fabs(y[i]), std::fabs(*h * yprime[i])),
                                      std::fabs(1.0 / rewt[i]));
        double sign = *h * yprime[i];
        del = vkr_d_sign(&del, &sign);
        return (y[i] + del) - y[i];
    };
    // Columns mband apart touch disjoint rows within the band, so one residual serves a whole
    // group; with ml = mu = 2 and n = 12, mband = 5 and group 1 perturbs columns 1, 6 and 11, five
    // evaluations in all instead of twelve.
    for (int j = 1; j <= mba; ++j) {
        for (int col = j; col <= n; col += mband) {
            const int i = col - 1;
            // The first 2 n entries of jac keep y and y' so they can be restored after the
            // residual call.
            jac[i] = y[i];
            jac[n + i] = yprime[i];
            const double del = increment(i);
            y[i] += del;
            // y' moves by cj times the step so the difference quotient holds the y' part scaled by
            // cj.
            yprime[i] += *cj * del;
        }
        ipar[19] = 1;
        ipar[20] = j;
        JEvalRes(system, t, y, yprime, cj, r1, ires, rpar, ipar);
        ipar[19] = 1;
        if (*ires < 0) return 0;
        ++*nre;
        for (int col = j; col <= n; col += mband) {
            const int i = col - 1;
            y[i] = jac[i];
            yprime[i] = jac[n + i];
            // Recomputed from the restored values, the increment is the same one used for the
            // perturbation.
            const double delinv = 1.0 / increment(i);
            // Only rows within the band around this column are taken.
            const int i1 = col - *mu > 1 ? col - *mu : 1;
            const int i2 = col + *ml < n ? col + *ml : n;
            for (int row = i1; row <= i2; ++row) {
                const double element = (r1[row - 1] - r0[row - 1]) * delinv;
                // Exact zeros are skipped so the sparse storage holds only nonzeros.
                if (element == 0.0) continue;
                // nnz is the next 1-based slot; running past nnzmx ends the set-up with ier = 1
                // and ires = -2.
                if (nnz > *nnzmx) {
                    vkrfprintf(stderr, "\nDJCAL -- More storage neeeded for Jacobian\n");
                    vkrfprintf(stderr, "\nIncrease LENPFAC\n");
                    vkrfprintf(stderr, "\nStorage exceeded at (i,j)=(%d,%d)\n\n", row, col);
                    *ier = 1;
                    *ires = -2;
                    return 0;
                }
                rcoo[nnz - 1] = element;
                jcoo[nnz - 1] = col;
                icoo[nnz - 1] = row;
                ++nnz;
            }
        }
    }
    // nnz was one past the last stored entry.
    --nnz;
    coocsr_(neq, &nnz, rcoo, icoo, jcoo, jac, ja, ia);
    return 0;
}

int djreord_(int *neq, int *, int *, char *, double *jac, int *ja, int *ia, double *awk, int *jwk,
             int *iwk, int *perm, int *qperm, int *levels, int *mask, int *ireorder, int)
{
    // A copy of the structure goes to awk, jwk and iwk; a breadth-first search from node 1 lists
    // the nodes in qperm, which is then reversed.
    if (*ireorder != 1) return 0;
    atob_(neq, jac, ja, ia, awk, jwk, iwk);
    int nfirst = 1;
    perm[0] = 0;
    for (int i = 0; i < *neq; ++i) mask[i] = 1;
    int maskval = 1;
    qperm[0] = 1;
    int nlev = 0;
    bfs_(neq, jwk, iwk, &nfirst, perm, mask, &maskval, qperm, levels, &nlev);
    rversp_(neq, qperm);
    // perm becomes the inverse of qperm: qperm = (3, 1, 2) gives perm(3) = 1, perm(1) = 2, perm(2)
    // = 3; dperm then permutes rows and columns by it and writes the result back into jac, ja and
    // ia.
    for (int i = 1; i <= *neq; ++i) perm[qperm[i - 1] - 1] = i;
    int job = 1;
    dperm_(neq, awk, jwk, iwk, jac, ja, ia, perm, perm, &job);
    return 0;
}

int djilu_(int *neq, int *, int *, double *jac, int *ja, int *ia, int *ju, double *plu, int *jlu,
           double *rwk1, int *iwk1, int *lenplumx, double *tolilut, int *lfililut,
           double *permtol, char *premeth, int *iperm, int *ier, int premethLength)
{
    const char *name;
    // s_cmp pads the shorter string with blanks, so "ILUT    " matches "ILUT" but "ILUTP   " does
    // not, its P meeting a blank.
    if (s_cmp(premeth, "ILUT", premethLength, 4) == 0) {
        ilut_(neq, jac, ja, ia, lfililut, tolilut, plu, jlu, ju, lenplumx, rwk1, iwk1, ier);
        name = "ILUT";
    } else if (s_cmp(premeth, "ILUTP", premethLength, 5) == 0) {
        // A block size of neq lets ILUTP permute across all columns.
        int mbloc = *neq;
        ilutp_(neq, jac, ja, ia, lfililut, tolilut, permtol, &mbloc, plu, jlu, ju, lenplumx, rwk1,
               iwk1, iperm, ier);
        name = "ILUTP";
    } else {
        // Any other name returns at once without touching ier.
        return 0;
    }
    if (*ier == 0) return 0;
    vkrfprintf(stderr, "\n\nDJILU -- Error return from %s:ierr=%d\n\n", name, *ier);
    switch (*ier) {
    case -1:
        vkrfprintf(stderr, "ierr=-1 --> Error. input matrix may be wrong.\n");
        vkrfprintf(stderr, "(The elimination process has generated a\n");
        vkrfprintf(stderr, "row in L or U with length > NEQ.\n");
        break;
    case -2:
        vkrfprintf(stderr, "ierr=-2 --> Matrix L overflows.\n");
        vkrfprintf(stderr, "Increase value of LENPLUFAC if possible.\n");
        vkrfprintf(stderr, "Otherwhise decrease the value of LFILILUT.\n");
        break;
    case -3:
        vkrfprintf(stderr, "ierr=-3 --> Matrix U overflows.\n");
        vkrfprintf(stderr, "Increase value of LENPLUFAC if possible.\n");
        vkrfprintf(stderr, "Otherwhise decrease the value of LFILILUT.\n");
        break;
    case -4:
        vkrfprintf(stderr, "ierr=-4 --> Illegal value for LFILILUT.\n");
        break;
    case -5:
        vkrfprintf(stderr, "ierr=-5 --> Zero row encountered.\n");
        break;
    default:
        if (*ier > 0) vkrfprintf(stderr, "ierr>0 --> Zero pivot encoutered at step number ierr\n\n");
        break;
    }
    return 0;
}

int djacilu(VKRSystem *system, int *ires, int *neq, double *t, double *y, double *yprime,
            double *rewt, double *savr, double *wk, double *h, double *cj, double *wp, int *iwp,
            int *ier, double *rpar, int *ipar)
{
    const int n = *neq;
    const Settings s(ipar, rpar);
    // Settings the solve cannot work with fail the set-up for good.
    *ier = s.check(ipar);
    if (*ier != 0) {
        *ires = -2;
        return 0;
    }
    char premeth[8];
    // The order is fixed: difference Jacobian, column scaling, row scaling, reordering,
    // factorisation; dpsolilu undoes the same steps in reverse.
    s_copy(premeth, kMethods[s.ipremeth - 1], 8, 8);
    const bool ilutp = s_cmp(premeth, "ILUTP", 8, 5) == 0;
    Layout L(n, s, ilutp);
    // Shifted pointers let the 1-based Layout offsets index directly.
    double *WP = wp - 1;
    int *IWP = iwp - 1;

    // The Jacobian, its coordinate form in the room of the factors.
    int lbw = s.lbw, ubw = s.ubw, nnzmx = L.nnzmx, nre = 0;
    const int ljluCoo = L.lju + L.lenplumx;
    djcalc(system, neq, t, y, yprime, savr, &lbw, &ubw, wk, rewt, nullptr, h, cj, &nnzmx,
           &WP[L.ljac], &IWP[L.ljacj], &IWP[L.ljaci], &WP[L.lplu], &IWP[ljluCoo], &IWP[L.lju], ipar,
           rpar, ires, &nre, ier);
    if (*ires < 0 || *ier != 0) return 0;
    // ipar[29] accumulates residual evaluations over all set-ups.
    ipar[29] += nre;

    if (s.jscalcol == 1) {
        // Columns scaled as the solve unscales them (weights times 1/sqrt(n)).
        const double sqrtn = std::sqrt(static_cast<double>(static_cast<float>(n)));
        for (int i = 0; i < n; ++i) wk[i] = sqrtn / rewt[i];
        int job = 0;
        amudia_(neq, &job, &WP[L.ljac], &IWP[L.ljacj], &IWP[L.ljaci], wk, &WP[L.ljac],
                &IWP[L.ljacj], &IWP[L.ljaci]);
    }
    if (s.isrnorm == 1) {
        int job = 0, normtype = s.normtype;
        // Rows are scaled in place and their norms kept at lrownrms, where the solve finds them to
        // scale the right-hand side the same way.
        roscal_(neq, &job, &normtype, &WP[L.ljac], &IWP[L.ljacj], &IWP[L.ljaci], &WP[L.lrownrms],
                &WP[L.ljac], &IWP[L.ljacj], &IWP[L.ljaci], ier);
        if (*ier != 0) return 0;
    }
    if (s.ireorder != 0) {
        int neqp1 = n + 1, ireorder = s.ireorder;
        djreord_(neq, &neqp1, &nnzmx, premeth, &WP[L.ljac], &IWP[L.ljacj], &IWP[L.ljaci],
                 &WP[L.lplu], &IWP[L.ljlu], &IWP[L.lju], &IWP[L.lperm], &IWP[L.lqperm],
                 &IWP[L.llevels], &IWP[L.lmask], &ireorder, 8);
    }
    if (s.jacout == 1) {
        // The output option writes nothing here; it ends the set-up.
        if (s.isrnorm == 1)
            for (int i = 0; i < n; ++i) savr[i] *= WP[L.lrownrms + i];
        // savr gets the same row scaling and ordering as the matrix.
        if (s.ireorder != 0) dvperm_(neq, savr, &IWP[L.lperm]);
        *ier = 1;
        *ires = -2;
        return 0;
    }
    int neqp1 = n + 1, lenplumx = L.lenplumx, lfil = s.lfililut;
    double tol = s.tolilut, permtol = s.permtol;
    djilu_(neq, &neqp1, &nnzmx, &WP[L.ljac], &IWP[L.ljacj], &IWP[L.ljaci], &IWP[L.lju],
           &WP[L.lplu], &IWP[L.ljlu], &WP[L.lrwk1], &IWP[L.liwk1], &lenplumx, &tol, &lfil,
           &permtol, premeth, &IWP[L.liperm], ier, 8);
    // Overflow of L or U makes the failure unrecoverable through ires = -2; any other nonzero ier
    // is left for the caller.
    if (*ier == -2 || *ier == -3) *ires = -2;
    // These 1-based positions tell dpsolilu where the factors and permutations are; a value of at
    // least 1 in ipar[20] marks that factors exist.
    ipar[20] = L.lplu;
    ipar[21] = L.lju;
    ipar[22] = L.ljlu;
    ipar[23] = L.lrownrms;
    ipar[24] = L.lperm;
    ipar[25] = L.lqperm;
    return 0;
}

int dpsolilu(int *neq, double *, double *, double *, double *, double *wk, double *, double *wght,
             double *wp, int *iwp, double *b, double *, int *ier, double *rpar, int *ipar)
{
    const int n = *neq;
    const Settings s(ipar, rpar);
    if (s.check(ipar) != 0 || ipar[20] < 1) {
        // No factors to solve with.
        *ier = -1;
        return 0;
    }
    double *WP = wp - 1;
    int *IWP = iwp - 1;
    const int lplu = ipar[20], lju = ipar[21], ljlu = ipar[22], lrownrms = ipar[23],
              lperm = ipar[24], lqperm = ipar[25];
    // The right-hand side gets the row scaling and row ordering the matrix got, then lusol solves
    // with L and U into wk.
    if (s.isrnorm == 1)
        for (int i = 0; i < n; ++i) b[i] *= WP[lrownrms + i];
    if (s.ireorder == 1) dvperm_(neq, b, &IWP[lperm]);
    lusol_(neq, b, wk, &WP[lplu], &IWP[ljlu], &IWP[lju]);
    if (s.ipremeth == 2) {
        // ILUTP factorised the matrix with its columns permuted: back to
        // the unknowns' order.
        const Layout L(n, s, true);
        dvperm_(neq, wk, &IWP[L.liperm]);
    }
    // Undoes the symmetric reordering so wk is back in the unknowns' order.
    if (s.ireorder == 1) dvperm_(neq, wk, &IWP[lqperm]);
    // The matrix was multiplied on the right by D = sqrt(n)/rewt, so the solution is D z; dividing
    // by wght gives that when wght holds rewt/sqrt(n).
    for (int i = 0; i < n; ++i) b[i] = s.jscalcol == 1 ? wk[i] / wght[i] : wk[i];
    *ier = 0;
    return 0;
}

}  // extern "C"
