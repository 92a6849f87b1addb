// What DASKR's files share: the positions in its work arrays and the
// module state kept between calls (one integration at a time per process).
#pragma once

namespace vkr_daskr {

// 1-based positions in iwork.
enum {
    LML = 1, LMU = 2, LMXORD = 3, LMTYPE = 4, LJCALC = 5, LPHASE = 6, LK = 7, LKOLD = 8,
    LNS = 9, LNSTL = 10, LNST = 11, LNRE = 12, LNJE = 13, LETF = 14, LNCFN = 15, LNCFL = 16,
    LNIW = 17, LNRW = 18, LNNI = 19, LNLI = 20, LNPS = 21, LNPD = 22, LMITER = 23, LMAXL = 24,
    LKMP = 25, LNRMAX = 26, LLNWP = 27, LLNIWP = 28, LLOCWP = 29, LLCIWP = 30, LKPRIN = 31,
    LMXNIT = 32, LMXNJ = 33, LMXNH = 34, LLSOFF = 35, LNRTE = 36, LIRFND = 37, LICNS = 41
};
// 1-based positions in rwork.
enum {
    LTSTOP = 1, LHMAX = 2, LH = 3, LTN = 4, LCJ = 5, LCJOLD = 6, LHOLD = 7, LS = 8, LROUND = 9,
    LEPLI = 10, LSQRN = 11, LRSQRN = 12, LEPCON = 13, LSTOL = 14, LEPIN = 15, LALPHA = 21,
    LBETA = 27, LGAMMA = 33, LPSI = 39, LSIGMA = 45, LT0 = 51, LTLAST = 52, LDELTA = 61
};

// State between calls.
struct State {
    double tdisc = 1e30;   // right side of the discontinuity located by the last step
    double tleft = 0.0;    // its left side
    int pending = 0;       // located beyond tout, still to be reported
    int preconditioned = 1; // the Krylov solves apply the preconditioner
    int capacity = 0;
    double *ywork = nullptr;  // scratch of samples and analyses
    double *ypwork = nullptr;
    State() = default;
    State(const State &) = delete;
    State &operator=(const State &) = delete;
    ~State()
    {
        delete[] ywork;
        delete[] ypwork;
    }
};

// The state, its scratch grown to n unknowns (MemoryError(where) on failure).
State &state(int n, const char *where);

// 1 once dense columns come from whole evaluations.
int usesLongEvaluations();

}  // namespace vkr_daskr
