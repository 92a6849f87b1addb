// DASSL's module workspace, shared by its driver, step and iteration
// matrix. One integration at a time per process; grown, never shrunk, freed
// when the library is unloaded.
#pragma once

namespace vkr_dassl {

struct Work {
    int capacity = 0;
    double *wt = nullptr;      // error weights
    double *rwt = nullptr;     // their reciprocals
    double *wt2 = nullptr;     // corrector weights
    double *phi = nullptr;     // divided differences, n x 6
    double *delta = nullptr;   // residual, then correction
    double *e = nullptr;       // accumulated correction
    double *ywork = nullptr;   // interpolation scratch
    double *ypwork = nullptr;
    double *column = nullptr;  // iteration-matrix column
    int *fixed = nullptr;      // 1 while the unknown's residual has stayed exactly 0
    double tdisc = 1e30;       // right side of a discontinuity still to report
    double tleft = 0.0;        // its left side
    int reductionFailure = 0;  // the last corrector failed on a step-reduction request
    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work()
    {
        for (double *p : {wt, rwt, wt2, phi, delta, e, ywork, ypwork, column}) delete[] p;
        delete[] fixed;
    }
};

// The workspace for n unknowns, grown when n exceeds it (new fixed marks
// are 1); MemoryError(where) when it cannot grow.
Work &work(int n, const char *where);

// Corrector weights: at least a relative-absolute tolerance of 1e-5.
void correctorWeights(int n, const double *rtol, const double *atol, const double *y, Work &w);

}  // namespace vkr_dassl

namespace vkr_dassl {

// 1-based positions in iwork and rwork, as in the published solver.
enum {
    LML = 1, LMU = 2, LMXORD = 3, LMTYPE = 4, LJCALC = 5, LPHASE = 6, LK = 7, LKOLD = 8,
    LNS = 9, LNSTL = 10, LNST = 11, LNRE = 12, LNJE = 13, LETF = 14, LCTF = 15, LNPD = 16,
    LIPVT = 21
};
enum {
    LTSTOP = 1, LHMAX = 2, LH = 3, LTN = 4, LCJ = 5, LCJOLD = 6, LHOLD = 7, LS = 8, LROUND = 9,
    LALPHA = 11, LBETA = 17, LGAMMA = 23, LPSI = 29, LSIGMA = 35, LBAND = 41
};

}  // namespace vkr_dassl
