// DASSL's iteration matrix dF/dy + cj dF/dy' by finite differences,
// column by column through the residual-column hook (or whole evaluations),
// dense, sparse or banded, and its factorisation.
#include <algorithm>
#include <cmath>

#include "integrators/vkr_dae.h"
#include "integrators/vkr_dassl_work.h"
#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_linpack.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

namespace {

// Takes sqrt(uround) times the largest of |y|, |h yp| and |wt|, signed like h yp. (y + del) - y
// makes del exactly the change stored. For example, y = 1, h yp = -0.2 and squr = 1e-8 give -1e-8.
double increment(double y, double yp, double wt, double h, double squr)
{
    double del = squr * std::max({std::fabs(y), std::fabs(h * yp), std::fabs(wt)});
    del = std::copysign(del, h * yp);
    return (y + del) - y;
}

void wholeResidual(VKRSystem *system, double x, double *y, double *yp, double *out)
{
    int flag = 1;
    system->residual(system, x, y, yp, out, &flag);
}

}  // namespace

extern "C" {

// Builds each column as the difference quotient of the residual after y_i moves by del and yp_i by
// cj del, which gives dF/dy + cj dF/dy'. mtype 3 returns untouched, 2 is dense or sparse, 5 is
// banded, and any other value exits.
int ddajac(VKRSystem *system, SparseMatrix *matrix, int *neq, double *x, double *y,
           double *yprime, double *delta, double *cj, double *h, int *ier, double *wt, double *e,
           double *rwork, int *iwork, double *uround, int *ntemp)
{
    const int n = *neq;
    int *IWM = iwork - 1;
    const int mtype = IWM[vkr_dassl::LMTYPE];
    if (mtype == 3) return 0;
    if (mtype != 2 && mtype != 5) {
        vkrfprintf(stderr, "\n\nDASSL cannot use a Jacobian supplied by the user.\n\n");
        VkrExit(1);
    }
    vkr_dassl::Work &w = vkr_dassl::work(n, "ddajac");
    ResetSparseMatrix(matrix);
    *ier = 0;
    UpJacCount(system);
    setisJacobianEvaluation_(1);
    const double squr = std::sqrt(*uround);

    if (mtype == 2) {
        // Whole evaluations are used when there are fewer than 4 unknowns or when
        // IsIntOptDisabled() is true.
        const bool whole = n < 4 || IsIntOptDisabled();
        double *column = w.column;
        for (int i = 0; i < n; ++i) {
            const double del = increment(y[i], yprime[i], wt[i], *h, squr);
            const double ysave = y[i];
            const double ypsave = yprime[i];
            y[i] += del;
            yprime[i] += *cj * del;
            // e starts as delta, so any entry the evaluation leaves unwritten yields a zero
            // difference.
            std::copy(delta, delta + n, e);
            if (whole)
                wholeResidual(system, *x, y, yprime, e);
            else
                system->residualColumn(system, *x, y, yprime, e, i);
            const double delinv = 1.0 / del;
            // Dense columns are stored column-major at offset i·n.
            double *target = matrix->sparse ? column : matrix->dense + static_cast<size_t>(i) * n;
            for (int l = 0; l < n; ++l) target[l] = (e[l] - delta[l]) * delinv;
            if (matrix->sparse) IncludeExpandedColumnToSparseMatrix(matrix, column, i);
            y[i] = ysave;
            yprime[i] = ypsave;
        }
        if (matrix->sparse)
            SparseLU(matrix, ier);
        else
            dgefa(matrix->dense, neq, matrix->pivots, ier);
        // A nonzero ier from the factorisation is passed on to ComputeAccurateJac.
        if (*ier != 0)
            ComputeAccurateJac(system, matrix, *x, n, *cj, y, yprime, ier);
    } else {
        // Grouped columns: every mband-th unknown is perturbed at once.
        int ml = IWM[vkr_dassl::LML];
        int mu = IWM[vkr_dassl::LMU];
        const int mband = ml + mu + 1;
        const int mba = std::min(mband, n);
        int meband = mband + ml;
        const int meb1 = meband - 1;
        // The perturbed y and yp of a group are saved in rwork at the ntemp offsets, msave slots
        // each.
        const int msave = n / mband + 1;
        double *WM = rwork - 1;
        const int isave = *ntemp - 1;
        const int ipsave = isave + msave;
        const int npdm1 = vkr_dassl::LBAND - 1;
        for (int j = 1; j <= mba; ++j) {
            for (int nn = j; nn <= n; nn += mband) {
                const int kk = (nn - j) / mband + 1;
                WM[isave + kk] = y[nn - 1];
                WM[ipsave + kk] = yprime[nn - 1];
                const double del = increment(y[nn - 1], yprime[nn - 1], wt[nn - 1], *h, squr);
                y[nn - 1] += del;
                yprime[nn - 1] += *cj * del;
            }
            wholeResidual(system, *x, y, yprime, e);
            for (int nn = j; nn <= n; nn += mband) {
                const int kk = (nn - j) / mband + 1;
                y[nn - 1] = WM[isave + kk];
                yprime[nn - 1] = WM[ipsave + kk];
                // Recomputed from the restored values, so del matches the first loop exactly.
                const double del = increment(y[nn - 1], yprime[nn - 1], wt[nn - 1], *h, squr);
                const double delinv = 1.0 / del;
                const int i1 = std::max(1, nn - mu);
                const int i2 = std::min(n, nn + ml);
                // Places entry (i, nn) at band row i - nn + ml + mu + 1 of column nn, with leading
                // dimension meband = 2ml + mu + 1, starting at WM[LBAND].
                const int ii = nn * meb1 - ml + npdm1;
                for (int i = i1; i <= i2; ++i) WM[ii + i] = (e[i - 1] - delta[i - 1]) * delinv;
            }
        }
        // The band factorisation keeps its pivots at LIPVT in iwork.
        dgbfa(rwork + npdm1, &meband, neq, &ml, &mu, iwork + vkr_dassl::LIPVT - 1, ier);
    }
    setisJacobianEvaluation_(0);
    return 0;
}

}  // extern "C"
