// Test helpers for the DAE integrators: a system whose residual hooks call
// a problem given as functions, the discontinuity reports a generated model
// would make, and DASSL's arrays.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "integrators/sparsekit/vkr_sparsekit.h"
#include "integrators/vkr_dae.h"
#include "integrators/vkr_daskr.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/message_capture.h"

namespace daetest {

// F(t, y, y') into delta; flag is the evaluation's discontinuity mode.
using Residual = std::function<void(double t, const double *y, const double *yp, double *delta,
                                    int *flag)>;

inline Residual &currentResidual()
{
    static Residual r;
    return r;
}

inline int residualHook(VKRSystem *system, double t, double *y, double *yp, double *delta,
                        int *flag)
{
    SetGlobalSystem(system);
    currentResidual()(t, y, yp, delta, flag);
    UpFECount(system);
    return 0;
}

// Recomputes the whole residual: what depends on one unknown is among it.
inline int residualColumnHook(VKRSystem *system, double t, double *y, double *yp, double *delta,
                              int)
{
    int flag = 1;
    currentResidual()(t, y, yp, delta, &flag);
    UpFECount(system);
    return 0;
}

// What a component's report does to a locked evaluation (flag 2), merged
// as the generated evaluation merges it.
inline void report(VKRSystem *system, int *flag, const std::function<void()> &call)
{
    if (*flag != 2) return;
    int *oldFlag = nullptr;
    int *newFlag = nullptr;
    GetFlagAddresses(&oldFlag, &newFlag);
    int entry = *flag;
    *newFlag = entry;
    *oldFlag = entry;
    call();
    int working = getnfg_();
    int reduced = 0;
    resdis(system, flag, &working, &entry, "FIX0", 1, &reduced);
}

// A system with n unknowns, m of them differential, whose hooks run the
// current residual.
class DaeSystem {
public:
    DaeSystem(int n, int m, Residual r) : sys_(m, 4, n, 0)
    {
        currentResidual() = std::move(r);
        sys_->residual = residualHook;
        sys_->residualColumn = residualColumnHook;
        InitDiscontinuityHandling(sys_.get());
    }
    VKRSystem *get() const { return sys_.get(); }
    VKRSystem *operator->() const { return sys_.get(); }

private:
    vkrtest::CurrentSystem sys_;
};

// DASSL's arrays and the statistics it updates.
struct Dassl {
    int n;
    std::vector<int> info = std::vector<int>(20, 0);
    std::vector<double> rtol, atol;
    std::vector<double> rwork;
    std::vector<int> iwork;
    int lrw, liw;
    double minStep = 1e30, maxStep = -1e30;
    uint64_t bdf[5] = {0, 0, 0, 0, 0};
    std::vector<int> exclude;
    double tleft = 0.0;
    std::vector<double> yleft, ypleft;
    SparseMatrix *matrix;
    int idid = 0;

    Dassl(int n_, double rt, double at, bool sparse = false, int extraReal = 0)
        : n(n_), rtol(n_, rt), atol(n_, at), rwork(40 + extraReal, 0.0), iwork(n_ + 40, 0),
          lrw(40 + extraReal), liw(n_ + 40), exclude(n_, 0), yleft(n_), ypleft(n_),
          matrix(GetSparseMatrixPtr(n_, n_, sparse ? 1 : 0))
    {
    }
    ~Dassl() { FreeSparseMatrix(matrix); }
    Dassl(const Dassl &) = delete;
    Dassl &operator=(const Dassl &) = delete;

    int call(VKRSystem *system, double &t, std::vector<double> &y, std::vector<double> &yp,
             double &tout)
    {
        ddassl(system, matrix, &n, &t, y.data(), yp.data(), &tout, info.data(), rtol.data(),
               atol.data(), &idid, rwork.data(), &lrw, iwork.data(), &liw, &minStep, &maxStep,
               bdf, exclude.data(), &tleft, yleft.data(), ypleft.data());
        return idid;
    }
};

// DASKR's arrays as the runtime fills them (dense direct method, algebraic
// unknowns left out of the error test), optionally switched to the Krylov
// method with the incomplete-LU preconditioner, and the statistics.
struct Daskr {
    int n;
    std::vector<int> info = std::vector<int>(20, 0);
    std::vector<double> rtol, atol;
    std::vector<double> rwork;
    std::vector<int> iwork;
    int lrw = 0, liw = 0;
    std::vector<double> rpar = std::vector<double>(4, 0.0);
    std::vector<int> ipar = std::vector<int>(30, 0);
    double minStep = 1e30, maxStep = -1e30;
    uint64_t orders[5] = {0, 0, 0, 0, 0};
    double tleft = 0.0;
    std::vector<double> yleft, ypleft;
    int idid = 0;
    int nrt = 0;
    std::vector<int> jroot = std::vector<int>(4, 0);
    DaskrRootFn rt = nullptr;

    // algebraic: one flag per unknown (empty: all differential).
    Daskr(int n_, double rt_, double at_, bool krylov = false, std::vector<int> algebraic = {})
        : n(n_), rtol(n_, rt_), atol(n_, at_), yleft(n_), ypleft(n_)
    {
        if (algebraic.empty()) algebraic.assign(n, 0);
        rwork.assign(40, 0.0);
        iwork.assign(n + 40, 0);
        FillWorkingArrays(ipar.data(), rpar.data(), info.data(), iwork.data(), rwork.data(), &lrw,
                          &liw, n);
        if (krylov) {
            // The runtime's Krylov sizes: MAXL = KMP = n.
            const int lwp = iwork[26], liwp = iwork[27];
            lrw = 6 * n + n * (5 + n + 8) + (n + 3) * n + lwp + 61 + n;
            liw = liwp + 40 + n;
        }
        const int keep26 = iwork[26], keep27 = iwork[27];
        rwork.assign(lrw, 0.0);
        iwork.assign(liw, 0);
        iwork[26] = keep26;
        iwork[27] = keep27;
        ProcessExtraInitializations(iwork.data(), rwork.data(), info.data(), algebraic.data(), n,
                                    0);
        for (int i = 0; i < n; ++i) iwork[40 + i] = algebraic[i] ? -1 : 1;
        info[6] = 0;  // no largest step
        info[1] = 1;  // a tolerance per unknown
        if (krylov) info[11] = 1;
    }

    int call(VKRSystem *system, double &t, std::vector<double> &y, std::vector<double> &yp,
             double &tout)
    {
        ddaskr_(system, &n, &t, y.data(), yp.data(), &tout, info.data(), rtol.data(), atol.data(),
                &idid, rwork.data(), &lrw, iwork.data(), &liw, rpar.data(), ipar.data(),
                reinterpret_cast<DaskrRoutine>(djacilu), reinterpret_cast<DaskrRoutine>(dpsolilu),
                rt, &nrt, jroot.data(), &minStep, &maxStep, orders, &tleft, yleft.data(),
                ypleft.data());
        return idid;
    }
};

// A call that passes DASSL's checks, so that the next input error counts
// as the first in a row.
inline void clearBadInputMark(VKRSystem *system)
{
    Dassl d(1, 1e-6, 1e-6);
    double t = 0.0, tout = 0.0;
    std::vector<double> y(1, 0.0), yp(1, 0.0);
    d.call(system, t, y, yp, tout);
}

}  // namespace daetest
