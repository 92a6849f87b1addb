// DASKR's driver: input checks, the start with its initial step, consistent
// initial values and root check, continuation and its stop tests, the step
// loop with the Krylov performance warnings, the returns at tout, tstop,
// roots and located discontinuities, and its messages.
#include <algorithm>
#include <cmath>

#include "integrators/vkr_daestep.h"
#include "integrators/vkr_daskr.h"
#include "integrators/vkr_daskrwork.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"

// Wall-clock pacing belongs to the explicit integrator's part of the
// library; without it there is nothing to pace.
extern "C" void SyncVarStepSolverWithWallClock(double t) __attribute__((weak));

using namespace vkr_daskr;

namespace {

// Banner printed before each error report from this driver, both in failureMessage and in the stop
// taken when info[0] is -1.
const char kHeader[] = "\n\nError detected in DASKR\n\n";

// Marks the call as failed by its input. Setting info[0] to -1 makes the next call with this info
// end the run, and idid becomes -33. It returns 0 so callers can write return illegal(...).
int illegal(int *INFO, int *idid)
{
    INFO[1] = -1;
    *idid = -33;
    return 0;
}

// For idid -4 nothing is printed. For -7 with getredstep() == 1 the panic text is printed without
// the banner. Otherwise the banner goes out and the shared vkr_dae::failureMessage gets the first
// chance. Only when that returns false do codes -5 and -9 to -14 get their own text here; any
// other code falls back to the text for -1.
void failureMessage(int idid, double tn, double h, double tout)
{
    if (idid == -4) return;
    if (idid == -7 && getredstep() == 1) {
        vkr_dae::panicMessage(tn, h);
        return;
    }
    vkrfprintf(stderr, kHeader);
    if (vkr_dae::failureMessage(idid, tn, h, tout)) return;
    switch (idid) {
    case -5:
        vkrfprintf(stderr, "At t=%g and step size h=%g the preconditioner had repeated failures.\n",
                   tn, h);
        vkrfprintf(stderr, "This means the equations being solved are badly conditioned.\n");
        break;
    case -9:
        vkrfprintf(stderr, "At t=%g and step size h=%g the corrector has", tn, h);
        vkrfprintf(stderr, " failed to converge and the error test has failed repeatedly.\n\n");
        break;
    case -10:
        vkrfprintf(stderr, "At t=%g and step size h=%g the non linear system solver has", tn, h);
        vkrfprintf(stderr, " failed to converge because of illegal value of state variable.\n\n");
        break;
    case -11:
        vkrfprintf(stderr, "At t=%g and step size h=%g the non linear system solver has", tn, h);
        vkrfprintf(stderr, " failed to converge due to an unrecoverable error.\n\n");
        break;
    case -12:
        vkrfprintf(stderr, "Failed to get initial derivative vector\n");
        vkrfprintf(stderr, "and hence could not get started.\n\n");
        break;
    case -13:
        vkrfprintf(stderr, "Failed to solve linear system \n");
        vkrfprintf(stderr, "arising from preconditioning.\n\n");
        break;
    case -14:
        vkrfprintf(stderr, "The iterative linear system solver \n");
        vkrfprintf(stderr, "failed to converge.\n\n");
        break;
    default:
        // A mismatch of solver and method reads like the step limit.
        vkr_dae::failureMessage(-1, tn, h, tout);
        break;
    }
}

}  // namespace

extern "C" {

int ddaskr_(VKRSystem *system, int *neq, double *t, double *y, double *yprime, double *tout,
            int *info, double *rtol, double *atol, int *idid, double *rwork, int *lrw,
            int *iwork, int *liw, double *rpar, int *ipar, DaskrRoutine jac, DaskrRoutine psol,
            DaskrRootFn rt, int *nrt, int *jroot, double *minStep, double *maxStep,
            uint64_t *orderCounts, double *tleft, double *yleft, double *ypleft)
{
    // INFO, IWORK and RWORK are views shifted by one, so INFO[k] is info[k-1] and the L-prefixed
    // offsets index the work arrays from 1. The messages print the 0-based info index, so INFO[4]
    // shows up as info[3]. Every path returns 0 and reports its outcome through idid. RWORK[LTN],
    // RWORK[LH] and RWORK[LTLAST] carry the state a later call resumes from.
    int *INFO = info - 1;
    int *IWORK = iwork - 1;
    double *RWORK = rwork - 1;
    const int n = *neq;

    // INFO[1] is -1 after a failure or an interrupt, so calling again without resetting it ends
    // the run.
    if (INFO[1] == -1) {
        vkrfprintf(stderr, kHeader);
        vkrfprintf(stderr, "The last step terminated with idid = %d\n", *idid);
        vkrfprintf(stderr, "\nRun terminating.\n\n");
        VkrExit(1);
    }
    // Apart from -1, only 0 (a new problem) and 1 (a continuation) are accepted.
    if (INFO[1] != 0 && INFO[1] != 1) {
        vkrfprintf(stderr, "\n\nSome element of the info vector is 0\n\n");
        return illegal(INFO, idid);
    }

    // With INFO[10] equal to 1 or 3, the constraint codes take IWORK[LICNS..LICNS+n-1], so the ID
    // array moves n further on. With 2 or 3, nonneg is passed to the step. ID exists only when
    // INFO[11] or INFO[16] is 1.
    int icnflg = 0, nonneg = 0;
    int lid = LICNS;
    int index = 1;
    if (INFO[10] == 1 || INFO[10] == 3) {
        icnflg = 1;
        lid = LICNS + n;
    }
    if (INFO[10] == 2 || INFO[10] == 3) nonneg = 1;
    const int lenid = (INFO[11] == 1 || INFO[16] == 1) ? n : 0;

    if (INFO[1] == 0) {
        bool bad = false;
        // INFO[2..9] and INFO[12..17] must be 0/1 flags. INFO[10] may range over 0..3, and
        // INFO[11] and INFO[18] over 0..2.
        for (int i = 2; i <= 9; ++i)
            if (INFO[i] != 0 && INFO[i] != 1) bad = true;
        if (INFO[10] < 0 || INFO[10] > 3) bad = true;
        if (INFO[11] < 0 || INFO[11] > 2) bad = true;
        for (int i = 12; i <= 17; ++i)
            if (INFO[i] != 0 && INFO[i] != 1) bad = true;
        if (INFO[18] < 0 || INFO[18] > 2) bad = true;
        if (bad) {
            vkrfprintf(stderr, "\n\nSome element of the info vector is 0\n\n");
            return illegal(INFO, idid);
        }
        if (n <= 0) {
            vkrfprintf(stderr, "\n\nIllegal value of neq %d\n\n", n);
            return illegal(INFO, idid);
        }
        // The maximum order defaults to 5. With INFO[9] set it is read from IWORK[LMXORD], must
        // lie in 1..5, and is written back.
        int mxord = 5;
        if (INFO[9] != 0) {
            mxord = IWORK[LMXORD];
            if (mxord < 1 || mxord > 5) {
                vkrfprintf(stderr, "\n\nIllegal value of maximum order %d\n\n", mxord);
                return illegal(INFO, idid);
            }
        }
        IWORK[LMXORD] = mxord;

        // Nonzero INFO[12] selects the Krylov iteration. If INFO[13] is 0, defaults apply: maxl is
        // min(5, n), so n = 3 gives 3; kmp equals maxl, there are 5 restarts, and the constant is
        // 0.05. Otherwise the user's values are range-checked: kmp must not exceed maxl, and the
        // constant must lie strictly between 0 and 1.
        if (INFO[12] != 0) {
            IWORK[LMITER] = INFO[12];
            if (INFO[13] == 0) {
                IWORK[LMAXL] = std::min(5, n);
                IWORK[LKMP] = IWORK[LMAXL];
                IWORK[LNRMAX] = 5;
                RWORK[LEPLI] = 0.05;
            } else {
                if (IWORK[LMAXL] < 1 || IWORK[LMAXL] > n) {
                    vkrfprintf(stderr, "\n\nIllegal max. number (=%d) of iteration in the Krylov "
                                       "subspace iteration method.\n\n",
                               IWORK[LMAXL]);
                    vkrfprintf(stderr, "\n\nThis value should be between 1 and %d inclusive\n\n", n);
                    return illegal(INFO, idid);
                }
                if (IWORK[LKMP] < 1 || IWORK[LKMP] > IWORK[LMAXL]) {
                    vkrfprintf(stderr, "\n\nIllegal number of vectors for orthogonalization (=%d) "
                                       "in the Krylov subspace iteration method.\n\n",
                               IWORK[LKMP]);
                    vkrfprintf(stderr, "\n\nThis value should be between 1 and %d inclusive\n\n",
                               IWORK[LMAXL]);
                    return illegal(INFO, idid);
                }
                if (IWORK[LNRMAX] < 0) {
                    vkrfprintf(stderr, "\n\nIllegal maximum number of restarts for the Krylov "
                                       "subspace iteration method.\n\n");
                    vkrfprintf(stderr, "\n\nThis value should be nonnegative.\n\n");
                    return illegal(INFO, idid);
                }
                if (RWORK[LEPLI] <= 0.0 || RWORK[LEPLI] >= 1.0) {
                    vkrfprintf(stderr, "\n\nIllegal convergence test constant (=%g) for the "
                                       "Krylov subspace iteration method.\n\n",
                               RWORK[LEPLI]);
                    vkrfprintf(stderr, "\n\nThis value should be between 0 and 1 inclusive.\n\n");
                    return illegal(INFO, idid);
                }
            }
        }

        // INFO[11] asks for initial values to be computed. If INFO[17] is 0, the iteration limits
        // default by method: 15 and 2 for Krylov, 5 and 6 for direct. Otherwise every count must
        // be positive, LLSOFF must be 0 or 1, and LEPIN must be positive.
        if (INFO[11] != 0) {
            if (INFO[17] == 0) {
                IWORK[LMXNIT] = INFO[12] > 0 ? 15 : 5;
                IWORK[LMXNJ] = INFO[12] > 0 ? 2 : 6;
                IWORK[LMXNH] = 5;
                IWORK[LLSOFF] = 0;
                RWORK[LEPIN] = 0.01;
            } else if (IWORK[LMXNIT] <= 0 || IWORK[LMXNJ] <= 0 || IWORK[LMXNH] <= 0 ||
                       IWORK[LLSOFF] < 0 || IWORK[LLSOFF] > 1 || RWORK[LEPIN] <= 0.0) {
                vkrfprintf(stderr, "\n\nOne of the input for info[17]=1 is illegal.\n\n");
                return illegal(INFO, idid);
            }
        }

        // Lengths of the work arrays.
        const int lenic = icnflg ? n : 0;
        // For the direct method PHI has ncphi = max(mxord+1, 4) columns. As a dense example, n =
        // 10 and mxord = 5 give ncphi = 6, lenpd = 100 and lenrw = 60 + 9*10 + 100 = 250. A band
        // matrix needs (2ml+mu+1)*n. With INFO[5] == 0 it also needs 2*msave: for n = 10 and ml =
        // mu = 1 that is lenpd 40 plus 2*(10/3+1) = 8.
        int lenpd = 0, lenrw = 0, leniw = 0, lenwp = 0;
        if (INFO[12] == 0) {
            const int ncphi = std::max(mxord + 1, 4);
            if (INFO[6] == 0) {
                lenpd = n * n;
                lenrw = 60 + (ncphi + 3) * n + lenpd;
                IWORK[LMTYPE] = INFO[5] == 0 ? 2 : 1;
            } else {
                if (vkr_dae::bandIllegal(IWORK[LML], IWORK[LMU], n)) return illegal(INFO, idid);
                lenpd = (2 * IWORK[LML] + IWORK[LMU] + 1) * n;
                if (INFO[5] == 0) {
                    IWORK[LMTYPE] = 5;
                    const int msave = n / (IWORK[LML] + IWORK[LMU] + 1) + 1;
                    lenrw = 60 + (ncphi + 3) * n + lenpd + 2 * msave;
                } else {
                    IWORK[LMTYPE] = 4;
                    lenrw = 60 + (ncphi + 3) * n + lenpd;
                }
            }
            leniw = 40 + lenic + lenid + n;
        } else {
            // For Krylov, lenpd holds maxl+3 vectors of length n, one more when kmp < maxl, a
            // (maxl+3)*maxl+1 block, and then lenwp for the preconditioner. For n = 10, maxl = kmp
            // = 5 and lenwp = 0 this gives 80 + 41 = 121.
            const int maxl = IWORK[LMAXL];
            lenwp = IWORK[LLNWP];
            const int leniwp = IWORK[LLNIWP];
            lenpd = (maxl + 3 + std::min(1, maxl - IWORK[LKMP])) * n + (maxl + 3) * maxl + 1 +
                    lenwp;
            lenrw = 60 + (mxord + 5) * n + lenpd;
            leniw = 40 + lenic + lenid + leniwp;
        }
        // VT adds n when INFO[16] is set. Each root function takes three reals for R0, R1 and RX.
        // LLOCWP points at the last lenwp entries of the matrix area.
        if (INFO[16] != 0) lenrw += n;
        lenrw += 3 * std::max(*nrt, 0);
        IWORK[LNIW] = leniw;
        IWORK[LNRW] = lenrw;
        IWORK[LNPD] = lenpd;
        IWORK[LLOCWP] = lenpd - lenwp + 1;
        if (*lrw < lenrw) {
            vkrfprintf(stderr, "\n\nNot enough real storage space\n\n");
            return illegal(INFO, idid);
        }
        if (*liw < leniw) {
            vkrfprintf(stderr, "\n\nNot enough integer storage space\n\n");
            return illegal(INFO, idid);
        }

        // Constraint codes must lie in -2..2. dcnst0_ then checks y against them, and a nonzero
        // iret is printed as the component at fault.
        if (lenic > 0) {
            for (int i = 1; i <= n; ++i) {
                const int ici = IWORK[LICNS - 1 + i];
                if (ici < -2 || ici > 2) {
                    vkrfprintf(stderr, "\n\nIllegal iwork value with info[10] different from 0.\n\n");
                    return illegal(INFO, idid);
                }
            }
            int iret = 0;
            dcnst0_(neq, y, &IWORK[LICNS], &iret);
            if (iret != 0) {
                vkrfprintf(stderr, "\n\nY[%d] and iwork[%d] are inconsistent.\n\n", iret, 40 + iret);
                return illegal(INFO, idid);
            }
        }
        // ID entries must be +1 or -1. index becomes 0 when no entry is -1, and that choice sets
        // tscale for the initial-value computation.
        if (lenid > 0) {
            index = 0;
            for (int i = 1; i <= n; ++i) {
                const int idi = IWORK[lid - 1 + i];
                if (idi != 1 && idi != -1) {
                    vkrfprintf(stderr, "\n\nIllegal iwork value with info[11] different from 0.\n\n");
                    return illegal(INFO, idid);
                }
                if (idi == -1) index = 1;
            }
        }
        // A first call with tout equal to t is refused as input.
        if (*tout == *t) {
            vkrfprintf(stderr, "\n\nThe values of tout and t are equal (%g)\n\n", *t);
            return illegal(INFO, idid);
        }
        if (*nrt < 0) {
            vkrfprintf(stderr, "\n\nIllegal number of constraints functions (=%d).\n\n", *nrt);
            vkrfprintf(stderr, "\n\nThis value should be positive.\n\n");
            return illegal(INFO, idid);
        }
        // With INFO[7] set, the maximum step in RWORK[LHMAX] must be positive.
        if (INFO[7] != 0 && RWORK[LHMAX] <= 0.0) {
            vkrfprintf(stderr, "\n\nThe value of hmax (%g) is -ve\n\n", RWORK[LHMAX]);
            return illegal(INFO, idid);
        }
        // The statistics counters start from zero on a new problem. IWORK[LKPRIN] takes the print
        // level from INFO[18].
        IWORK[LNST] = 0;
        IWORK[LNRE] = 0;
        IWORK[LNJE] = 0;
        IWORK[LETF] = 0;
        IWORK[LNCFN] = 0;
        IWORK[LNNI] = 0;
        IWORK[LNLI] = 0;
        IWORK[LNPS] = 0;
        IWORK[LNCFL] = 0;
        IWORK[LNRTE] = 0;
        IWORK[LKPRIN] = INFO[18];
        *idid = 1;
    } else if (lenid > 0) {
        for (int i = 1; i <= n; ++i)
            if (IWORK[lid - 1 + i] == -1) index = 1;
    }

    // Every call: counters for the performance checks, the tolerances,
    // the pointers into the work arrays.
    State &st = state(n, "ddaskr");
    // st is kept per n between calls. A tdisc of 1e30 means no located discontinuity, and pending
    // says one is waiting to be reported.
    if (INFO[1] == 0) {
        st.tdisc = 1e30;
        st.pending = 0;
    }
    // LNSTL marks the step count at entry, so the 500000-step limit and the Krylov ratios count
    // only this call. The *0 snapshots serve the same ratios.
    IWORK[LNSTL] = IWORK[LNST];
    const int nli0 = IWORK[LNLI];
    const int nni0 = IWORK[LNNI];
    const int ncfn0 = IWORK[LNCFN];
    const int ncfl0 = IWORK[LNCFL];
    int nwarn = 0;
    {
        bool nonzero = false;
        // Tolerances are checked on every call. With INFO[2] == 1 each component has its own pair;
        // otherwise rtol[0] and atol[0] serve all components. Negative values are refused, and at
        // least one component needs a positive rtol or atol.
        double rtoli = rtol[0], atoli = atol[0];
        for (int i = 0; i < n; ++i) {
            if (INFO[2] == 1) {
                rtoli = rtol[i];
                atoli = atol[i];
            }
            if (rtoli > 0.0 || atoli > 0.0) nonzero = true;
            if (rtoli < 0.0) {
                vkrfprintf(stderr, "Value of some rtol component -ve\n\n");
                return illegal(INFO, idid);
            }
            if (atoli < 0.0) {
                vkrfprintf(stderr, "Value of some atol component -ve\n\n");
                return illegal(INFO, idid);
            }
        }
        if (!nonzero) {
            vkrfprintf(stderr, "Values of all rtol and atol components are zero\n\n");
            return illegal(INFO, idid);
        }
    }
    // RWORK is laid out from LDELTA onward. SAVR coincides with DELTA for the direct method, while
    // Krylov gives it its own n; then come E, WT, optional VT, PHI, R0, R1, RX and WM. For n = 10,
    // direct, ncphi 6, no VT and nrt = 2, le sits at LDELTA+10, lphi at +30, lr0 at +90 and lwm at
    // +96.
    const int ncphi = INFO[12] == 0 ? std::max(IWORK[LMXORD] + 1, 4) : IWORK[LMXORD] + 1;
    // The user's integer preconditioner work starts right after the ID array.
    IWORK[LLCIWP] = lid + lenid;
    const int lsavr = INFO[12] != 0 ? LDELTA + n : LDELTA;
    const int le = lsavr + n;
    const int lwt = le + n;
    const int lvt = INFO[16] != 0 ? lwt + n : lwt;
    const int lphi = lvt + n;
    const int lr0 = lphi + ncphi * n;
    const int m = std::max(*nrt, 0);
    const int lr1 = lr0 + m;
    const int lrx = lr1 + m;
    const int lwm = lrx + m;
    double *WT = &RWORK[lwt];
    double *VT = &RWORK[lvt];
    double *PHI = &RWORK[lphi];
    double *PSI = &RWORK[LPSI];
    int *ID = &IWORK[lid];
    // Reciprocal weights from v, and those of the error test.
    auto weightsFrom = [&](double *v) -> bool {
        ddawts_(neq, &INFO[2], rtol, atol, v, WT, rpar, ipar);
        int ier = 0;
        dinvwt_(neq, WT, &ier);
        if (ier != 0) return false;
        if (INFO[16] != 0)
            for (int i = 0; i < n; ++i) VT[i] = std::max(ID[i], 0) * WT[i];
        return true;
    };
    // Writes y and yprime at time at, interpolated from PHI and PSI with order IWORK[LKOLD] around
    // tn.
    auto interpolate = [&](double tn, double at) {
        ddatrp_(&tn, &at, y, yprime, neq, &IWORK[LKOLD], PHI, PSI);
    };
    // job is 1 at the start, 2 on continuation before any step, and 3 after each step. irt below
    // zero is refused as ill-defined; irt == 1 means a root, whose time the callers take from
    // RWORK[LT0].
    auto rootCheck = [&](int job, double *tn, int *irt) {
        drchek_(&job, rt, nrt, neq, tn, tout, y, yprime, PHI, PSI, &IWORK[LKOLD], &RWORK[lr0],
                &RWORK[lr1], &RWORK[lrx], jroot, irt, &RWORK[LROUND], &INFO[3], rwork, iwork,
                rpar, ipar);
    };
    auto rootsIllDefined = [&]() {
        vkrfprintf(stderr, "\n\nConstraint problem is ill defined!\n\n");
        vkrfprintf(stderr, "\n\nTwo zero values were found at very close times around t=%g!\n\n",
                   RWORK[LT0]);
        return illegal(INFO, idid);
    };

    double tn = *t;
    double h = 0.0;
    double uround = 0.0;
    double tstop = RWORK[LTSTOP];
    bool done = false;
    // vkr_dae's stop tests read this record. The tstop pointer is given only when INFO[4] is set,
    // and uround is filled in once it is known.
    vkr_dae::Interval interval{tout, 0.0, INFO[3] != 0, INFO[4] != 0 ? &tstop : nullptr,
                               true, true, true};

    if (INFO[1] == 0) {
        // The start: weights, initial step, initial values, root check.
        tn = *t;
        *idid = 1;
        if (!weightsFrom(y)) {
            vkrfprintf(stderr, "\n\nSome element of the wt array is zero\n\n");
            return illegal(INFO, idid);
        }
        // The minimum step is 4*uround*max(|t|, |tout|). With t = 0, tout = 1 and a uround near
        // 2.2e-16, that is about 8.9e-16.
        uround = d1mach1_(nullptr);
        RWORK[LROUND] = uround;
        interval.uround = uround;
        double hmin = 4.0 * uround * std::max(std::fabs(*t), std::fabs(*tout));
        if (INFO[11] != 0) {
            if (INFO[17] == 0) {
                // The default step tolerance is uround^0.6667, about 3.7e-11 for a uround near
                // 2.2e-16. A user value must be positive.
                RWORK[LSTOL] = std::pow(uround, 0.6667);
            } else if (RWORK[LSTOL] <= 0.0) {
                vkrfprintf(stderr, "\n\nOne of the input for info[17]=1 is illegal.\n\n");
                return illegal(INFO, idid);
            }
        }
        // The corrector constant and sqrt(n) with its reciprocal are stored for the step and the
        // initial-value solvers.
        RWORK[LEPCON] = 0.33;
        RWORK[LSQRN] = std::sqrt(static_cast<double>(n));
        RWORK[LRSQRN] = 1.0 / RWORK[LSQRN];
        const double tdist = std::fabs(*tout - *t);
        // A tout closer than hmin to t leaves no room for a first step.
        if (tdist < hmin) {
            vkrfprintf(stderr,
                       "\n\nThe value of tout=%g is too close to t=%g to start the integration\n\n",
                       *tout, *t);
            return illegal(INFO, idid);
        }
        double h0;
        // The step is derived from the distance to tout, the VT-weighted norm of yprime, and the
        // signed span that gives the direction.
        auto firstStep = [&]() {
            return vkr_dae::firstStep(tdist, ddwnrm_(neq, yprime, VT, rpar, ipar), *tout - *t);
        };
        // With INFO[8], the user's step comes from RWORK[LH]; it must be nonzero and point toward
        // tout.
        if (INFO[8] != 0) {
            h0 = RWORK[LH];
            if ((*tout - *t) * h0 < 0.0) {
                vkrfprintf(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
                return illegal(INFO, idid);
            }
            if (h0 == 0.0) {
                vkrfprintf(stderr, "\n\nThe value of info[7]=1 and ho=0\n\n");
                return illegal(INFO, idid);
            }
        } else {
            h0 = firstStep();
        }
        if (INFO[7] != 0) h0 = vkr_dae::limitStep(h0, RWORK[LHMAX]);
        // tstop must not lie behind t or before tout. A first step that would pass tstop is cut to
        // land on it: t = 0, tstop = 0.5 and h0 = 0.8 give h0 = 0.5.
        if (INFO[4] != 0) {
            if ((tstop - *t) * h0 < 0.0) {
                vkrfprintf(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n",
                           tstop, *t);
                return illegal(INFO, idid);
            }
            if ((*t + h0 - tstop) * h0 > 0.0) h0 = tstop - *t;
            if ((tstop - *tout) * h0 < 0.0) {
                vkrfprintf(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than tout=%g\n\n",
                           tstop, *tout);
                return illegal(INFO, idid);
            }
        }

        if (INFO[11] != 0) {
            // Consistent initial values, twice: the second time with
            // weights from the values the first found.
            int nwt = 1;
            // With default values epconi is 0.01*0.33 = 0.0033. tscale is the full distance only
            // when no ID entry is -1.
            double epconi = RWORK[LEPIN] * RWORK[LEPCON];
            double tscale = index == 0 ? tdist : 0.0;
            for (;;) {
                // The direct solver keeps the trial values in PHI columns 2 and 3 and passes that
                // column again where Krylov passes pwk. Krylov places them after lwm, with pwk
                // following, and uses ddasik_.
                if (INFO[12] == 0) {
                    const int lyic = lphi + 2 * n;
                    const int lypic = lyic + n;
                    ddasic_(system, &tn, y, yprime, neq, &INFO[11], ID, jac, psol, &h0, &tscale,
                            WT, &nwt, idid, rpar, ipar, PHI, &RWORK[lsavr], &RWORK[LDELTA],
                            &RWORK[le], &RWORK[lyic], &RWORK[lypic], &RWORK[lypic], &RWORK[lwm],
                            iwork, &RWORK[LROUND], &RWORK[LEPLI], &RWORK[LSQRN], &RWORK[LRSQRN],
                            &epconi, &RWORK[LSTOL], &INFO[15], &icnflg, &IWORK[LICNS], ddasid_);
                } else {
                    const int lyic = lwm;
                    const int lypic = lyic + n;
                    const int lpwk = lypic + n;
                    ddasic_(system, &tn, y, yprime, neq, &INFO[11], ID, jac, psol, &h0, &tscale,
                            WT, &nwt, idid, rpar, ipar, PHI, &RWORK[lsavr], &RWORK[LDELTA],
                            &RWORK[le], &RWORK[lyic], &RWORK[lypic], &RWORK[lpwk], &RWORK[lwm],
                            iwork, &RWORK[LROUND], &RWORK[LEPLI], &RWORK[LSQRN], &RWORK[LRSQRN],
                            &epconi, &RWORK[LSTOL], &INFO[15], &icnflg, &IWORK[LICNS], ddasik_);
                }
                // On failure the message is printed and INFO[1] is set to -1 so a repeat call
                // stops. tn and h0 are saved as if a step had ended there.
                if (*idid < 0) {
                    failureMessage(*idid, tn, h0, *tout);
                    INFO[1] = -1;
                    *t = tn;
                    RWORK[LTN] = tn;
                    RWORK[LH] = h0;
                    return 0;
                }
                // The first pass uses weights from the entry values. The second pass rebuilds them
                // from the corrected y and then ends the loop.
                if (nwt == 2) break;
                nwt = 2;
                if (!weightsFrom(y)) {
                    vkrfprintf(stderr, "\n\nSome element of the wt array is zero\n\n");
                    return illegal(INFO, idid);
                }
            }
            // INFO[14] == 1 asks for the initial values only: idid 4 returns at t with h0 saved.
            // LHOLD is set only when INFO[11] is 1.
            if (INFO[14] == 1) {
                *idid = 4;
                h = h0;
                if (INFO[11] == 1) RWORK[LHOLD] = h0;
                RWORK[LTN] = tn;
                RWORK[LH] = h;
                RWORK[LTLAST] = *t;
                return 0;
            }
            // Weights and the first step are recomputed from the corrected values, under the same
            // hmax and tstop limits as before.
            if (!weightsFrom(y)) {
                vkrfprintf(stderr, "\n\nSome element of the wt array is zero\n\n");
                return illegal(INFO, idid);
            }
            h0 = INFO[8] != 0 ? RWORK[LH] : firstStep();
            if (INFO[7] != 0) h0 = vkr_dae::limitStep(h0, RWORK[LHMAX]);
            if (INFO[4] != 0 && (*t + h0 - tstop) * h0 > 0.0) h0 = tstop - *t;
        }

        // PHI column 0 takes y and column 1 takes h*yprime, PSI starts at h and 2h, and the order
        // is 1. LT0 marks t as the start for the root search.
        h = h0;
        RWORK[LH] = h;
        for (int i = 0; i < n; ++i) {
            PHI[i] = y[i];
            PHI[n + i] = h * yprime[i];
        }
        RWORK[LT0] = *t;
        IWORK[LIRFND] = 0;
        PSI[0] = h;
        PSI[1] = 2.0 * h;
        IWORK[LKOLD] = 1;
        if (*nrt > 0) {
            int irt = 0;
            rootCheck(1, t, &irt);
            if (irt < 0) return rootsIllDefined();
        }
    } else {
        // Continuation: stop tests before any step.
        uround = RWORK[LROUND];
        interval.uround = uround;
        tn = RWORK[LTN];
        h = RWORK[LH];
        // A root found before stepping returns idid 5 at RWORK[LT0] without taking a step;
        // otherwise LIRFND is cleared.
        if (*nrt > 0) {
            int irt = 0;
            rootCheck(2, &tn, &irt);
            if (irt < 0) return rootsIllDefined();
            if (irt == 1) {
                IWORK[LIRFND] = 1;
                *idid = 5;
                *t = RWORK[LT0];
                done = true;
            } else {
                IWORK[LIRFND] = 0;
            }
        }
        if (!done) {
            // h is first held to hmax. A discontinuity held back by an earlier call is reported
            // once tout reaches it: y and yprime are set there, tleft is filled, and idid 4
            // returns at tdisc.
            if (INFO[7] != 0) h = vkr_dae::limitStep(h, RWORK[LHMAX]);
            if (st.pending && *tout >= st.tdisc) {
                // The discontinuity located beyond an earlier tout.
                vkr_dae::reportPending({n, st.tdisc, st.tleft}, tn, IWORK[LKOLD], PHI, PSI, y,
                                       yprime, yleft, ypleft);
                *tleft = st.tleft;
                *t = st.tdisc;
                st.pending = 0;
                *idid = 4;
                RWORK[LTN] = tn;
                RWORK[LH] = h;
                RWORK[LTLAST] = *t;
                return 0;
            }
            // When t already equals tout there is nothing to do, and idid 3 is returned.
            if (*t == *tout) {
                *idid = 3;
                return 0;
            }
            // tout behind t, taken in the direction of h, is refused.
            if ((*t - *tout) * h > 0.0) {
                vkrfprintf(stderr, "\n\nThe value of tout=%g is less than t=%g\n\n", *tout, *t);
                return illegal(INFO, idid);
            }
            // dueBeforeStep may shorten h, for example to reach tstop. A return code leads to
            // interpolation at returnTime and becomes idid. With kStepOn, only a changed h is
            // stored back.
            const double hBefore = h;
            const int due = vkr_dae::dueBeforeStep(interval, tn, *t, h);
            if (due == vkr_dae::kStopBehind) {
                vkrfprintf(stderr, "\n\nThe value of info[3]=1 and tstop=%g is less than t=%g\n\n",
                           tstop, *t);
                return illegal(INFO, idid);
            }
            if (due == vkr_dae::kStopBeforeTout) {
                vkrfprintf(stderr,
                           "\n\nThe value of info[3]=1 and tstop=%g is less than tout=%g\n\n",
                           tstop, *tout);
                return illegal(INFO, idid);
            }
            if (due != vkr_dae::kStepOn) {
                *t = vkr_dae::returnTime(interval, due, tn);
                interpolate(tn, *t);
                *idid = due;
                done = true;
            } else if (h != hBefore) {
                RWORK[LH] = h;
            }
        }
    }

    // The step loop.
    DaskrNlsFn nls = INFO[12] == 0 ? dnedd_ : dnedk_;
    while (!done) {
        // 500000 steps within this call end it with idid -1.
        if (IWORK[LNST] - IWORK[LNSTL] >= 500000) {
            *idid = -1;
            break;
        }
        if (INFO[12] != 0) {
            // Poor performance of the Krylov method on this call.
            const int nstd = IWORK[LNST] - IWORK[LNSTL];
            const int nnid = IWORK[LNNI] - nni0;
            if (nstd >= 10 && nnid != 0) {
                const float avlin = static_cast<float>(IWORK[LNLI] - nli0) / static_cast<float>(nnid);
                const float rcfn = static_cast<float>(IWORK[LNCFN] - ncfn0) / static_cast<float>(nstd);
                const float rcfl = static_cast<float>(IWORK[LNCFL] - ncfl0) / static_cast<float>(nnid);
                const bool lavl = avlin > static_cast<float>(IWORK[LMAXL]);
                const bool lcfn = rcfn > 0.9f;
                const bool lcfl = rcfl > 0.9f;
                if (lavl || lcfn || lcfl) {
                    ++nwarn;
                    if (nwarn <= 10) {
                        auto warn = [&](const char *line, double v) {
                            vkrfprintf(stderr, "\n\nWarning in DASKR\n\n");
                            vkrfprintf(stderr, "poor iterative algorithm performance At t=%g\n", tn);
                            vkrfprintf(stderr, line, v);
                        };
                        if (lavl) warn("Average number of line iteration = %g.\n", avlin);
                        if (lcfn) warn("Nonlinear convergence failure rate = %g.\n", rcfn);
                        if (lcfl) warn("Linear convergence failure rate = %g.\n", rcfl);
                    }
                }
            }
        }
        // Weights are rebuilt from the current values in PHI before every step. A failure gives
        // idid -3.
        if (!weightsFrom(PHI)) {
            *idid = -3;
            break;
        }
        // r is the weighted norm of y times 100*uround. Above 1 the tolerances are too small for
        // the precision: they are multiplied by r (all components, or only the first pair) and
        // idid -2 is returned. For example, a norm of 1e15 with uround 2.2e-16 gives r = 22.
        const double r = ddwnrm_(neq, PHI, WT, rpar, ipar) * 100.0 * uround;
        if (r > 1.0) {
            if (INFO[2] == 1) {
                for (int i = 0; i < n; ++i) {
                    rtol[i] *= r;
                    atol[i] *= r;
                }
            } else {
                rtol[0] *= r;
                atol[0] *= r;
            }
            *idid = -2;
            break;
        }
        // hmin follows tn, so it grows as |tn| grows.
        double hmin = 4.0 * uround * std::max(std::fabs(tn), std::fabs(*tout));
        if (INFO[7] != 0) h = vkr_dae::limitStep(h, RWORK[LHMAX]);
        ddstp_(system, &tn, y, yprime, neq, jac, psol, &h, WT, VT, &INFO[1], idid, rpar, ipar,
               PHI, &RWORK[lsavr], &RWORK[LDELTA], &RWORK[le], &RWORK[lwm], iwork, &RWORK[LALPHA],
               &RWORK[LBETA], &RWORK[LGAMMA], PSI, &RWORK[LSIGMA], &RWORK[LCJ], &RWORK[LCJOLD],
               &RWORK[LHOLD], &RWORK[LS], &hmin, &RWORK[LROUND], &RWORK[LEPLI], &RWORK[LSQRN],
               &RWORK[LRSQRN], &RWORK[LEPCON], &IWORK[LPHASE], &IWORK[LJCALC], &INFO[15],
               &IWORK[LK], &IWORK[LKOLD], &IWORK[LNS], &nonneg, &INFO[12], nls, &st.tdisc,
               minStep, maxStep, orderCounts, tout, tleft, yleft, ypleft);
        if (*idid < 0) break;
        // The weak symbol is null unless the wall-clock pacing is linked in.
        if (SyncVarStepSolverWithWallClock) SyncVarStepSolverWithWallClock(tn);
        // An interrupt leaves INFO[1] at -1, so a later call stops; tn and h are saved first.
        if (system->interruptRequest) {
            INFO[1] = -1;
            *t = tn;
            RWORK[LTN] = tn;
            RWORK[LH] = h;
            return 0;
        }
        // idid 4 from ddstp_ means a discontinuity was located at st.tdisc. It is returned at once
        // if tout reaches it; otherwise it is marked pending and stepping goes on with idid 1.
        if (*idid == 4) {
            if (*tout >= st.tdisc) {
                tn = st.tdisc;
                *t = tn;
                RWORK[LTN] = tn;
                RWORK[LH] = h;
                return 0;
            }
            // Reported by a later call whose tout reaches it.
            st.pending = 1;
            *idid = 1;
        }
        // Roots are checked after every accepted step. A root returns idid 5 at RWORK[LT0].
        if (*nrt > 0) {
            int irt = 0;
            rootCheck(3, &tn, &irt);
            if (irt == 1) {
                IWORK[LIRFND] = 1;
                *idid = 5;
                *t = RWORK[LT0];
                break;
            }
        }
        // kAtStep returns at tn itself without interpolation; any other return code interpolates y
        // at the return time.
        const int due = vkr_dae::dueAfterStep(interval, tn, h);
        if (due == vkr_dae::kStepOn) continue;
        *t = vkr_dae::returnTime(interval, due, tn);
        if (due != vkr_dae::kAtStep) interpolate(tn, *t);
        *idid = due;
        break;
    }

    // A negative idid gets its message and sets INFO[1] to -1, with the reached tn saved as the
    // result.
    if (*idid < 0) {
        failureMessage(*idid, tn, h, *tout);
        INFO[1] = -1;
        *t = tn;
        RWORK[LTN] = tn;
        RWORK[LH] = h;
        return 0;
    }
    // LIRFND stays set only when this call returns at a root.
    if (*idid != 5) IWORK[LIRFND] = 0;
    RWORK[LTN] = tn;
    RWORK[LH] = h;
    RWORK[LTLAST] = *t;
    return 0;
}

}  // extern "C"
