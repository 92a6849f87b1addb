// DASSL's driver: input checks, start and continuation, the step loop, the
// returns at tout, tstop and located discontinuities, and its messages;
// plus the module workspace it shares with the step and the matrix.
#include <algorithm>
#include <cmath>
#include <new>

#include "integrators/vkr_dae.h"
#include "integrators/vkr_daestep.h"
#include "integrators/vkr_dassl_work.h"
#include "integrators/vkr_integrators.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_system.h"

namespace vkr_dassl {

namespace {

// There is one workspace for every call, whatever the problem; its size follows the largest n seen
// so far.
Work g_work;

}  // namespace

// Arrays grow only when n exceeds capacity and never shrink, so an equal or smaller n gets the
// existing arrays back. phi gets 6n for its six columns, and fixed is reset to 1 after growth.
Work &work(int n, const char *where)
{
    Work &w = g_work;
    if (n > w.capacity) {
        const size_t m = static_cast<size_t>(n);
        vkr_dae::regrow(w.wt, m, where);
        vkr_dae::regrow(w.rwt, m, where);
        vkr_dae::regrow(w.wt2, m, where);
        vkr_dae::regrow(w.phi, 6 * m, where);
        vkr_dae::regrow(w.delta, m, where);
        vkr_dae::regrow(w.e, m, where);
        vkr_dae::regrow(w.ywork, m, where);
        vkr_dae::regrow(w.ypwork, m, where);
        vkr_dae::regrow(w.column, m, where);
        vkr_dae::regrow(w.fixed, m, where);
        std::fill(w.fixed, w.fixed + n, 1);
        w.capacity = n;
    }
    return w;
}

// A component whose rtol or atol exceeds 1e-5 gets the weight 1e-5*(|y|+1); others keep wt. For
// example, rtol 1e-3 with y = 2 gives 3e-5. rtol and atol are read per component, so both need n
// entries.
void correctorWeights(int n, const double *rtol, const double *atol, const double *y, Work &w)
{
    for (int i = 0; i < n; ++i)
        w.wt2[i] = (rtol[i] > 1e-5 || atol[i] > 1e-5) ? 1e-5 * (std::fabs(y[i]) + 1.0) : w.wt[i];
}

}  // namespace vkr_dassl

namespace {

using namespace vkr_dassl;

// Set by a call that ended in an input error, cleared by one that passed
// the checks: a second bad call in a row stops the run.
int g_lastCallBadInput = 0;

// A second input error in a row ends the run. Otherwise it sets info[0] to -1, which also stops
// the next call at its first check, and sets idid to -33.
int inputError(int *info, int *idid)
{
    if (g_lastCallBadInput) {
        vkrfprintf(stderr, "\n\nRepeated illegal input values.\n");
        VkrExit(1);
    }
    g_lastCallBadInput = 1;
    info[0] = -1;
    *idid = -33;
    return 0;
}

// -7 gets the panic text when getredstep() or the workspace's reductionFailure is set. -11 is set
// by the driver for a step lost in roundoff. All other codes get the shared text.
void failureMessage(int idid, double tn, double h, double tout)
{
    vkrfprintf(stderr, "\n\nError detected in DASSL\n\n");
    if (idid == -7 && (getredstep() || g_work.reductionFailure)) {
        vkr_dae::panicMessage(tn, h);
    } else if (idid == -11) {
        vkrfprintf(stderr, "At t=%g and step size h=%g the step is\n", tn, h);
        vkrfprintf(stderr, " unacceptably small.\n\n");
    } else {
        vkr_dae::failureMessage(idid, tn, h, tout);
    }
}

}  // namespace

extern "C" {

// info, iwork and rwork are seen 1-based through INFO, IWORK and RWORK. Dense and sparse matrices
// live in matrix, not rwork. Each path returns 0 and reports through idid, and tn and h go back to
// RWORK[LTN] and RWORK[LH].
int ddassl(VKRSystem *system, SparseMatrix *matrix, int *neq, double *t, double *y,
           double *yprime, double *tout, int *info, double *rtol, double *atol, int *idid,
           double *rwork, int *lrw, int *iwork, int *liw, double *minStep, double *maxStep,
           uint64_t *bdfSteps, int *exclude, double *tleft, double *yleft, double *ypleft)
{
    int *INFO = info - 1;
    int *IWORK = iwork - 1;
    double *RWORK = rwork - 1;
    const int n = *neq;

    // A call made after a failure or an interrupt, with info[0] still -1, ends the run.
    if (INFO[1] == -1) {
        vkrfprintf(stderr, "\n\nError detected in DASSL\n\n");
        vkrfprintf(stderr, "The last step terminated with idid = %d\n", *idid);
        vkrfprintf(stderr, "\nRun terminating\n\n");
        VkrExit(1);
    }
    if (INFO[1] != 0 && INFO[1] != 1) {
        vkrfprintf(stderr, "\n\nSome element of the info vector is 0\n\n");
        return inputError(info, idid);
    }
    if (n < 1) {
        vkrfprintf(stderr, "\n\nIllegal value of neq %d\n\n", n);
        return inputError(info, idid);
    }

    if (INFO[1] == 0) {
        // On a new problem INFO[2..11] must all be 0/1 flags.
        for (int i = 2; i <= 11; ++i) {
            if (INFO[i] != 0 && INFO[i] != 1) {
                vkrfprintf(stderr, "\n\nSome element of the info vector is 0\n\n");
                return inputError(info, idid);
            }
        }
        // The pending mark takes the last element, behind the band pivots.
        if (*liw < 21 + n) {
            vkrfprintf(stderr, "\n\nNot enough integer storage space\n\n");
            return inputError(info, idid);
        }
        int mxord = 5;
        if (INFO[9] != 0) {
            mxord = IWORK[LMXORD];
            if (mxord < 1 || mxord > 5) {
                vkrfprintf(stderr, "\n\nIllegal value of maximum order %d\n\n", mxord);
                return inputError(info, idid);
            }
        }
        // The dense or sparse matrix lives in the matrix record; only a
        // band takes room in rwork.
        int mtype = INFO[5] != 0 ? 1 : 2;
        // For a band with n = 10 and ml = mu = 1: lenpd 40, msave 10/3+1 = 4, so lenrw = 40 + 40 +
        // 8 = 88. Without a band, 40 reals suffice.
        int lenpd = 0;
        int lenrw = 40;
        if (INFO[6] != 0) {
            const int ml = IWORK[LML];
            const int mu = IWORK[LMU];
            if (vkr_dae::bandIllegal(ml, mu, n)) return inputError(info, idid);
            lenpd = (2 * ml + mu + 1) * n;
            if (INFO[5] == 0) {
                mtype = 5;
                const int msave = n / (ml + mu + 1) + 1;
                lenrw = 40 + lenpd + 2 * msave;
            } else {
                mtype = 4;
                lenrw = 40 + lenpd;
            }
        }
        if (*lrw < lenrw) {
            vkrfprintf(stderr, "\n\nNot enough real storage space\n\n");
            return inputError(info, idid);
        }
        IWORK[LMXORD] = mxord;
        IWORK[LMTYPE] = mtype;
        IWORK[LNPD] = lenpd;
        // The pending mark is cleared, and tdisc 1e30 means no located discontinuity.
        IWORK[*liw] = 0;
        work(n, "ddassl").tdisc = 1e30;
        // tout equal to t counts as success with idid 3, and it also clears the bad-input mark.
        if (*tout == *t) {
            g_lastCallBadInput = 0;
            *idid = 3;
            return 0;
        }
        if (INFO[7] != 0 && RWORK[LHMAX] <= 0.0) {
            vkrfprintf(stderr, "\n\nThe value of hmax (%g) is -ve\n\n", RWORK[LHMAX]);
            return inputError(info, idid);
        }
        IWORK[LNSTL] = 0;
        IWORK[LNST] = 0;
        IWORK[LNRE] = 0;
        IWORK[LNJE] = 0;
    } else {
        IWORK[LNSTL] = IWORK[LNST];
    }

    // Checked on every call, per component: both values must be non-negative and at least one
    // positive.
    for (int i = 0; i < n; ++i) {
        if (rtol[i] < 0.0) {
            vkrfprintf(stderr, "Value of rtol -ve\n\n");
            return inputError(info, idid);
        }
        if (atol[i] < 0.0) {
            vkrfprintf(stderr, "Value of atol -ve\n\n");
            return inputError(info, idid);
        }
        if (rtol[i] <= 0.0 && atol[i] <= 0.0) {
            vkrfprintf(stderr, "Values of rtol and atol zero\n\n");
            return inputError(info, idid);
        }
    }

    Work &w = work(n, "ddassl");
    double *phi = w.phi;
    double *psi = rwork + LPSI - 1;
    double tn;
    double h;
    double uround;
    bool done = false;
    vkr_dae::Interval interval{tout, 0.0, INFO[3] != 0,
                                     INFO[4] != 0 ? &RWORK[LTSTOP] : nullptr, false, false, false};

    if (INFO[1] == 0) {
        tn = *t;
        *idid = 1;
        // Every weight must be positive before the corrector weights are derived from them.
        ddawts(neq, rtol, atol, y, w.wt);
        for (int i = 0; i < n; ++i) {
            if (w.wt[i] <= 0.0) {
                vkrfprintf(stderr, "\n\nSome value of the wt array is zero\n\n");
                return inputError(info, idid);
            }
        }
        correctorWeights(n, rtol, atol, y, w);
        uround = d1mach();
        RWORK[LROUND] = uround;
        interval.uround = uround;
        const double hmin = 4.0 * uround * std::max(std::fabs(*t), std::fabs(*tout));
        const double tdist = std::fabs(*tout - *t);
        // Unlike an error, a tout within hmin of t returns idid 3 without stepping.
        if (tdist < hmin) {
            g_lastCallBadInput = 0;
            *idid = 3;
            return 0;
        }
        double ho;
        // The user's step must be positive, and tout must not lie before t.
        if (INFO[8] != 0) {
            ho = RWORK[LH];
            if (ho <= 0.0) {
                vkrfprintf(stderr, "\n\nThe value of info[7]=1 and ho=0\n\n");
                return inputError(info, idid);
            }
            if (*tout < *t) {
                vkrfprintf(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
                return inputError(info, idid);
            }
        } else {
            ho = vkr_dae::firstStep(tdist, ddanrm2(neq, yprime, w.wt, nullptr), *tout - *t);
        }
        if (INFO[7] != 0) ho = vkr_dae::limitStep(ho, RWORK[LHMAX]);
        // A first step that would pass tstop is cut to end on it.
        if (INFO[4] != 0) {
            const double tstop = RWORK[LTSTOP];
            if ((tstop - *t) * ho < 0.0) {
                vkrfprintf(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n",
                           tstop, *t);
                return inputError(info, idid);
            }
            if ((*t + ho - tstop) * ho > 0.0) ho = tstop - *t;
        }
        h = ho;
        RWORK[LH] = h;
        // PHI column 0 takes y and column 1 takes h*yprime. All fixed marks are set back to 1.
        for (int i = 0; i < n; ++i) {
            phi[i] = y[i];
            phi[n + i] = h * yprime[i];
        }
        std::fill(w.fixed, w.fixed + n, 1);
    } else {
        uround = RWORK[LROUND];
        interval.uround = uround;
        tn = RWORK[LTN];
        h = RWORK[LH];
        // On continuation, tn and h come from rwork, and h is held to hmax.
        if (INFO[7] != 0) h = vkr_dae::limitStep(h, RWORK[LHMAX]);
        int kold = IWORK[LKOLD];
        auto interpolateAt = [&](double at) { ddatrp(&tn, &at, y, yprime, neq, &kold, phi, psi); };
        // Interpolates y and yprime at tdisc, fills tleft, clears the pending mark, and returns
        // idid 4 at tdisc.
        auto reportPending = [&] {
            vkr_dae::reportPending({n, w.tdisc, w.tleft}, tn, kold, phi, psi, y, yprime, yleft,
                                   ypleft);
            *tleft = w.tleft;
            *t = w.tdisc;
            IWORK[*liw] = 0;
            *idid = 4;
        };
        // The pending mark is 1 and the located time lies within tout.
        if (IWORK[*liw] == 1 && w.tdisc <= *tout) {
            // A discontinuity located beyond the last tout: report it now.
            reportPending();
            g_lastCallBadInput = 0;
            return 0;
        }
        if (*t == *tout) {
            g_lastCallBadInput = 0;
            *idid = 3;
            return 0;
        }
        if ((*t - *tout) * h > 0.0) {
            vkrfprintf(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
            return inputError(info, idid);
        }
        // kStopBehind restores h and refuses the input. kStepOn stores a shortened h. Any other
        // code interpolates at the return time and ends the call with that code as idid.
        const double hBefore = h;
        const int due = vkr_dae::dueBeforeStep(interval, tn, *t, h);
        switch (due) {
        case vkr_dae::kStopBehind:
            vkrfprintf(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n",
                       RWORK[LTSTOP], *t);
            h = hBefore;
            return inputError(info, idid);
        case vkr_dae::kStepOn:
            if (h != hBefore) RWORK[LH] = h;
            break;
        default:
            *t = vkr_dae::returnTime(interval, due, tn);
            interpolateAt(*t);
            *idid = due;
            done = true;
            break;
        }
        if (!done && IWORK[*liw] == 1) {
            // Never step over a discontinuity that is still to be reported.
            reportPending();
            done = true;
        }
    }
    // Reached only once the checks pass, so the next bad call is treated as a first one.
    g_lastCallBadInput = 0;

    if (!done) {
        for (;;) {
            // 500000 steps within this call end it with idid -1.
            if (IWORK[LNST] - IWORK[LNSTL] >= 500000) {
                *idid = -1;
                break;
            }
            // The test !(wt > 0) also catches NaN weights.
            ddawts(neq, rtol, atol, phi, w.wt);
            bool badWeight = false;
            for (int i = 0; i < n; ++i)
                if (!(w.wt[i] > 0.0)) badWeight = true;
            if (badWeight) {
                *idid = -3;
                break;
            }
            correctorWeights(n, rtol, atol, y, w);
            // r above 1 means the tolerances are below what uround allows. They are multiplied by
            // r and idid -2 is returned.
            const double r = ddanrm2(neq, phi, w.wt, nullptr) * 100.0 * uround;
            if (r > 1.0) {
                for (int i = 0; i < n; ++i) {
                    rtol[i] *= r;
                    atol[i] *= r;
                }
                *idid = -2;
                break;
            }
            double hmin = 4.0 * uround * std::max(std::fabs(tn), std::fabs(*tout));
            if (INFO[7] != 0) h = vkr_dae::limitStep(h, RWORK[LHMAX]);

            ddastp(system, matrix, neq, &tn, y, yprime, &h, &hmin, &INFO[1], idid, rwork, iwork,
                   &INFO[10], tout, minStep, maxStep, bdfSteps, exclude, tleft, yleft, ypleft);

            SyncVarStepSolverWithWallClock(tn);
            if (system->interruptRequest) {
                INFO[1] = -1;
                *t = tn;
                RWORK[LTN] = tn;
                RWORK[LH] = h;
                return 0;
            }
            // A step too small to move tn gives -11. For example, tn = 1e10 and h = 1e-10 give
            // 1000h = 1e-7, which is below the spacing of doubles near 1e10.
            if (*idid >= 0 && tn + 1000.0 * h == tn) *idid = -11;
            if (*idid < 0) break;

            int kold = IWORK[LKOLD];
            auto interpolateAt = [&](double at) {
                ddatrp(&tn, &at, y, yprime, neq, &kold, phi, psi);
            };
            // After a located discontinuity the fixed marks are reset. If tdisc is within tout,
            // the call returns there. Otherwise the pending mark is set and idid becomes 1, so a
            // later call reports it.
            if (*idid == 4) {
                std::fill(w.fixed, w.fixed + n, 1);
                if (w.tdisc <= *tout) {
                    tn = w.tdisc;
                    *t = tn;
                    break;
                }
                IWORK[*liw] = 1;
                *idid = 1;
            }

            // kAtStep returns at tn itself; other return codes interpolate at the return time.
            const int due = vkr_dae::dueAfterStep(interval, tn, h);
            if (due == vkr_dae::kStepOn) continue;
            *t = vkr_dae::returnTime(interval, due, tn);
            if (due != vkr_dae::kAtStep) interpolateAt(*t);
            *idid = due;
            break;
        }
    }

    // A negative idid prints its message, sets INFO[1] to -1 and returns the reached tn.
    if (*idid < 0) {
        failureMessage(*idid, tn, h, *tout);
        INFO[1] = -1;
        *t = tn;
    }
    RWORK[LTN] = tn;
    RWORK[LH] = h;
    return 0;
}

}  // extern "C"
