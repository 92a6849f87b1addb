// What DASSL and DASKR share inside integrators/: the BDF formulas in
// divided-difference form (coefficients, predictor, error estimates, order
// and step selection), the residual evaluation, the links to the linear
// analysis, the end-of-step restart count, the location of a discontinuity
// found at the end of an accepted step, and what their drivers decide
// alike (returns around tout and tstop, messages).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <new>

#include "integrators/vkr_dae.h"
#include "runtime/vkr_messages.h"

struct VKRSystem;

namespace vkr_dae {

// p replaced by count zeroed elements (the old contents are dropped);
// MemoryError(where) when there is no room.
template <class T>
void regrow(T *&p, size_t count, const char *where)
{
    T *q = new (std::nothrow) T[count]();
    if (!q) MemoryError(where);
    delete[] p;
    p = q;
}

// The residual of the DAE step routines in the discontinuity mode *flag.
void evaluate(VKRSystem *system, double t, double *y, double *yp, double *delta, int *flag);

// A residual evaluation of one solver's step routine for n unknowns.
using Evaluator = void (*)(VKRSystem *system, int n, double t, double *y, double *yp,
                           double *delta, int *flag);

// Whether the report of an end-of-step check asks for a restart: a switch
// (3, 4), a hard time event (6) or a step-reduction request (5). A smooth
// time event (8) is the end of the interval the step already stopped at.
inline bool needsRestart(int flag) { return flag > 2 && flag != 8; }

// The divided differences and coefficients of one integration. The
// coefficient arrays are 1-based (alpha[1] is alpha(1)); phi holds n rows
// by columns.
struct Formulas {
    int n;
    double *phi;
    double *alpha;
    double *beta;
    double *gamma;
    double *psi;
    double *sigma;
    int &k;       // order of the step being taken
    int &kold;    // order of the last accepted step
    int &ns;      // steps taken at constant size and order
    int &iphase;  // 0 while the order and step still grow at the start
    double &hold; // last accepted step
    int maxord;

    double &at(int i, int j) const { return phi[(i - 1) + static_cast<long>(j - 1) * n]; }
};

// A weighted norm of one solver, handed without copying its state.
class Norm {
public:
    template <class F>
    explicit Norm(const F &f)
        : context_(&f), call_([](const void *c, double *v) { return (*static_cast<const F *>(c))(v); })
    {
    }
    double operator()(double *v) const { return call_(context_, v); }

private:
    const void *context_;
    double (*call_)(const void *, double *);
};

// Coefficients of the formulas for a step of size h at order k, the
// differences rescaled to them; cj becomes the leading coefficient. Returns
// ck, the factor of the error estimate; nsp1 is the first difference that
// was rescaled.
double prepareStep(const Formulas &f, double h, double &cj, int &nsp1);

// The predictor: y = sum phi(., j) and y' = sum gamma(j) phi(., j) over
// j = 1..kp1, gamma 1-based.
void predict(int n, int kp1, const double *phi, const double *gamma, double *y, double *yp);

// Error estimates of the corrected step at orders k, k-1 and k-2, as if the
// step size had been constant, and the order they suggest. delta is left
// holding phi(., k+1) + e, plus phi(., k) from order 3.
struct Estimate {
    double enorm;   // norm of the correction e
    double erk, terk;
    double erkm1, terkm1;
    double est;     // estimate of the order knew
    int knew;
};
Estimate estimateErrors(const Formulas &f, const double *e, double *delta, Norm norm);

// An accepted step of size h: the order and step size of the next one, then
// the differences updated with the correction e.
void acceptStep(const Formulas &f, double &h, Estimate est, const double *e, double *delta,
                Norm norm);

// A failed attempt: x, the differences and psi back at the step's start xold.
void restoreStep(const Formulas &f, double &x, double xold, double h, int nsp1);

// The order of the retry after error-test failure nef and the factor of its
// step.
double errorTestFactor(const Formulas &f, int nef, const Estimate &est);

// The corrector. The iteration matrix is stale once cj has left [0.6,
// 1.67] times the cj it was formed with (jcalc = -1); a new cj resets the
// rate estimate s.
void checkMatrixAge(double cj, double cjold, double cjlast, int &jcalc, double &s);
// y -= delta, e -= delta, y' -= cj delta.
void applyCorrection(int n, const double *delta, double cj, double *y, double *e, double *yp);
// The test after Newton iteration m (from 0) with a correction of norm
// delnrm: converged below tolnew (tested at the first iteration, or at each
// with tolEachIteration) or once s delnrm <= epcon; too slow above a rate
// of 0.9.
enum { kIterate = 0, kConverged = 1, kTooSlow = 2 };
int newtonTest(int m, double delnrm, double tolnew, bool tolEachIteration, double epcon,
               double &oldnrm, double &s);
// Non-negative solution: the part of y below zero, in delta, taken out of
// e; false when its norm exceeds epcon.
bool projectNonNegative(int n, const double *y, double *delta, double *e, Norm norm, double epcon);

// Run statistics of an accepted step of size hold at order kold.
void recordStep(VKRSystem *system, int kold, double hold, uint64_t *orderCounts,
                double *minStep, double *maxStep);

// Linear analysis, when that part of the library is present.
bool alaActive();
bool listedAnalysesRemain();

// The end-of-step check runs from the second accepted step after the last
// switch it reported: counts the step and says whether the check is due.
bool endOfStepCheckDue();
// A switch (3 or 4) reported by the end-of-step check: counts consecutive
// restarts, forces state refreshes from the second and stops the run at
// the twentieth.
void switchReported(VKRSystem *system);
// A new run: the counts start again.
void resetRestartCount();

// The divided-difference history of the step just accepted, for the
// interpolations of samples, analyses and the location.
struct History {
    int n;
    int kold;
    double *phi;
    double *psi;
    double xold;   // start of the step
    double x;      // its end
    Evaluator eval = nullptr;  // the step routine's residual; the stabilizing one when null
    bool automatic = true;     // serves the samples of the automatic linear analysis
};

// Scratch and results of a location.
struct Location {
    double *y;       // in: the step end; out: the values at hi
    double *yp;
    double *delta;   // residual scratch
    double *ywork;   // n scratch
    double *ypwork;  // n scratch
    double *tout;    // next output time, advanced past the outputs written
    double tleft;    // out: lo
    double *yleft;   // out: values at lo
    double *ypleft;
    double hi;       // out: where the run restarts
};

// Brackets the discontinuity that the end-of-step evaluation reported with
// flag (needsRestart), serves the samples and analyses due before it and
// leaves the right side in loc. A step-reduction request (5) restarts at
// the step end like a switch there (4); just below a hard time event,
// reports that are no switch (up to 2, 5, 8) make the event itself the
// switch.
void locate(VKRSystem *system, const History &h, int flag, Location &loc);

// After an accepted step: the locked check at its end, every due check
// from the second step after a reported switch, merged into *flag (which
// otherwise keeps the corrector's last report). Then either the samples and
// analyses due in the step (returns 1) or the location of the reported
// discontinuity, loc holding both sides (returns 4).
int finishStep(VKRSystem *system, const History &h, int *flag, Location &loc);

// Samples, listed analyses and automatic-analysis samples due in an
// accepted step without switch, up to its end; 0 when a due automatic
// analysis lies beyond the study's final time.
int serveStepEnd(VKRSystem *system, const History &h, double *ywork, double *ypwork,
                 double *delta, double *tout);

// ---------------------------------------------------------------- drivers

// h no longer than hmax.
double limitStep(double h, double hmax);
// The first step: a thousandth of the distance to tout, less when the
// norm of y' asks for it, with the sign of direction.
double firstStep(double tdist, double ypnorm, double direction);
// tn is tstop but for round-off.
bool atStop(double tn, double tstop, double h, double uround);

// Where a call returns with what it has; kStepOn: take a step.
enum {
    kStopBeforeTout = -2,  // illegal: tstop lies before tout
    kStopBehind = -1,      // illegal: tstop lies behind tn
    kStepOn = 0,
    kAtStep = 1,  // at tn, after a step (info(3))
    kAtStop = 2,  // at tstop
    kAtTout = 3   // at tout
};
struct Interval {
    const double *tout;      // samples in a step move it on
    double uround;
    bool intermediate;       // info(3): return after every step
    const double *tstop;     // info(4): never step beyond it; null without
    bool toutReached;        // a step return that reached tout returns there (else: passed it)
    bool stopNotBeforeTout;  // a tstop before tout is illegal input
    bool stopFirst;          // a step ending at both tstop and past tout returns at tstop
};
// A continuation call before its first step (t the last return, tn the
// integration's time); h is cut to end at tstop.
int dueBeforeStep(const Interval &iv, double tn, double t, double &h);
// After an accepted step ending at tn; h is cut to end at tstop.
int dueAfterStep(const Interval &iv, double tn, double &h);
// The time a call returns at (tout, tstop or tn).
double returnTime(const Interval &iv, int due, double tn);

// A discontinuity located beyond an earlier tout, reported by a later
// call: y, y' at its right side tdisc, the left side at tleft, all
// interpolated in the history of the step that ended at tn.
struct Pending {
    int n;
    double tdisc;
    double tleft;
};
void reportPending(const Pending &p, double tn, int kold, double *phi, double *psi, double *y,
                   double *yp, double *yleft, double *ypleft);

// Band widths out of 0..n-1: prints which and returns true.
bool bandIllegal(int ml, int mu, int n);
// The text of a failed call that both solvers word alike (false for the
// others); the header is the caller's.
bool failureMessage(int idid, double tn, double h, double tout);
// Corrector failures under a component's step-reduction request.
void panicMessage(double tn, double h);

}  // namespace vkr_dae
