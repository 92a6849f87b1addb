// One LSODA step after the Livermore solver: Nordsieck prediction, the
// corrector, the local error test, the choice of order and step size and the
// switch between the Adams and BDF methods; around it the locked evaluation
// that ends every accepted step, the model's step-reduction requests with
// their panic count, the minimum advance of the time, the maximum step on
// every change and the states frozen at a zero derivative.
#include "integrators/vkr_stoda.h"

#include <algorithm>
#include <cmath>

#include "linalg/vkr_linanalysis.h"
#include "integrators/vkr_jaclu.h"
#include "linalg/vkr_equilibrate.h"
#include "linalg/vkr_linpack.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_stats.h"

namespace {

// Stability limits of the Adams methods of orders 1 to 12 (sm1).
constexpr double kStabilityLimit[12] = {0.5,  0.575, 0.55, 0.45, 0.35,  0.25,
                                        0.2,  0.15,  0.1,  0.075, 0.05, 0.025};
// Corrector iterations allowed per matrix before the corrector counts as failed.
constexpr int kMaxCorrections = 3;
// stepResult counts error test failures down from 0; at -10 the step ends with -1.
constexpr int kErrorFailureLimit = 10;
// Reduction requests, each within kPanicWindow steps of the previous, that set panicFlag.
constexpr int kPanicLimit = 20;
constexpr int kPanicWindow = 4;

// order must be 1 to 12, the size of the table.
double sm1(int order) { return kStabilityLimit[order - 1]; }

// Retry runs attempt() again within the same stoda call; Done returns to the caller.
enum class Outcome { Retry, Done };
enum class Corrector { Converged, Failed, BadNumber };

// One call of stoda: the caller's arrays and the locals of the call.
struct Step {
    VKRSystem *system;
    SparseMatrix *matrix;
    // Points at the caller's count, for routines that take int *.
    int *np;
    int n;
    // yh is the Nordsieck history, row j holding n entries at yh + j*n.
    double *y, *yh, *ewt, *savf, *acor, *derivCopy;
    double maxStep;
    int *frozen, *flag, *stepCalls;
    LsodaState &s;
    // Time at the start of the call. Each retraction returns tn to it.
    double told;
    // Set once the matrix was refreshed within this call, so correct() will not refresh it a
    // second time.
    int jacobianCurrent = 0;
    int convergenceFailures = 0;
    double previousDel = 0.0;
    // Norm of the predicted values. It scales the round-off convergence tests.
    double pnorm = 0.0;
    int corrections = 0;   // iterations before the converged one
    double del = 0.0;      // norm of the converged correction
    // Error estimate relative to tolerance; above 1 the step fails.
    double dsm = 0.0;

    double *row(int j) const { return yh + size_t(j) * n; }
    double tesco(int k, int order) const { return s.tesco[order - 1][k - 1]; }

    // s.order must already hold the new order. rc is rescaled by the ratio of the new and old
    // el[0], so the matrix-update test in attempt sees the change.
    void resetCoefficients()
    {
        const double *e = s.elco[s.order - 1];
        std::copy(e, e + s.order + 1, s.el);
        s.rc = s.rc * s.el[0] / s.el0;
        s.el0 = s.el[0];
    }

    void evaluate(int *evalFlag)
    {
        vkr::evalfunc(system, savf, y, s.tn, evalFlag, n, s.minimalDiscHandling, s.evalScratch);
    }

    // Undoes the prediction exactly, so yh again holds the history at told.
    void retract()
    {
        s.tn = told;
        CorrectYHAfterStepFailure(n, yh, s.order);
    }

    // previousStepSize = h and startIndicator = 1 let the next call detect a step size changed by
    // the caller.
    void exitStep(int result)
    {
        s.stepResult = result;
        s.previousStepSize = s.h;
        s.startIndicator = 1;
        s.stepsSinceReductionRequest++;
    }

    // Scales acor by 1/tesco(2, order) of the accepted step before returning.
    void endAcceptedStep()
    {
        const double r = 1.0 / tesco(2, s.lastOrder);
        for (int i = 0; i < n; ++i) acor[i] *= r;
        exitStep(0);
    }

    // Rescales the history to h rh within rmax, the Adams stability region
    // and the maximum step.
    void scale(double rh)
    {
        // rmax bounds the growth; dividing by max(1, |h|*hmxi*rh) keeps |h*rh| at most 1/hmxi.
        rh = std::min(rh, s.rmax);
        rh = rh / std::max(1.0, std::fabs(s.h) * s.hmxi * rh);
        if (s.method == LSODA_ADAMS) {
            s.stabilityRestriction = 0;
            const double pdh = std::max(std::fabs(s.h) * s.pdlast, 1e-6);
            // Under Adams, rh*|h|*pdlast must stay below the stability limit of the order;
            // otherwise rh is cut to the limit and the restriction is noted.
            if (rh * pdh * 1.00001 >= sm1(s.order)) {
                rh = sm1(s.order) / pdh;
                s.stabilityRestriction = 1;
            }
        }
        // Example: h = 0.1, rh = 4 and maxStep 0.3 give rh = 3 and h = 0.3 exactly.
        if (std::fabs(s.h * rh) > maxStep) {
            rh = maxStep / std::fabs(s.h);
            s.h = std::copysign(maxStep, s.h);
        } else {
            s.h *= rh;
        }
        CorrectYHForStepChange(n, rh, yh, s.order);
        s.rc *= rh;
        // No further step change is considered for order + 1 accepted steps.
        s.stepChangeDelay = s.order + 1;
    }

    void scaleAccepted(double rh)
    {
        scale(std::max(rh, s.hmin / std::fabs(s.h)));
        // After a success the next change may grow the step tenfold again. Failures lowered this
        // limit to 2.
        s.rmax = 10.0;
        endAcceptedStep();
    }

    // A redo whose step size underflowed to 0 ends the step with result.
    Outcome stepVanished(int result)
    {
        if (s.h != 0.0) return Outcome::Retry;
        exitStep(result);
        return Outcome::Done;
    }

    void start();
    Outcome attempt();
    Corrector correct();
    Outcome convergenceFailure();
    Outcome errorTestFailure();
    void accept();
    bool switchMethod();
    Outcome chooseOrderAndStep(double rhup);
};

void Step::start()
{
    // First call: order 1 and a forced matrix update. Both coefficient tables are computed to fill
    // cm2 (BDF) and cm1 (Adams). The Adams tables, computed last, stay in elco and tesco.
    if (s.startIndicator == 0) {
        s.order = 1;
        s.matrixUpdatePending = s.iterationKind;
        s.rc = 0.0;
        s.el0 = 1.0;
        s.crate = 0.7;
        s.previousStepSize = s.h;
        s.stepChangeDelay = 2;
        s.jacobianStep = 0;
        s.rmax = 10000.0;
        s.switchCountdown = 20;
        s.stabilityRestriction = 0;
        s.pdest = 0.0;
        s.pdlast = 0.0;
        s.ratio = 5.0;
        int method = LSODA_BDF;
        cfode(&method, &s.elco[0][0], &s.tesco[0][0]);
        for (int q = 1; q <= LSODA_BDF_MAXORD; ++q) s.cm2[q - 1] = tesco(2, q) * s.elco[q - 1][q];
        method = LSODA_ADAMS;
        cfode(&method, &s.elco[0][0], &s.tesco[0][0]);
        for (int q = 1; q <= LSODA_ADAMS_MAXORD; ++q)
            s.cm1[q - 1] = tesco(2, q) * s.elco[q - 1][q];
        resetCoefficients();
        return;
    }
    // A positive indicator continues with the state exactly as left, without testing for a changed
    // h.
    if (s.startIndicator > 0) return;
    // -1 forces a matrix update and reloads the coefficient tables if the method changed since the
    // last accepted step.
    if (s.startIndicator == -1) {
        s.matrixUpdatePending = s.iterationKind;
        if (s.stepChangeDelay == 1) s.stepChangeDelay = 2;
        if (s.method != s.lastMethod) {
            cfode(&s.method, &s.elco[0][0], &s.tesco[0][0]);
            s.stepChangeDelay = s.order + 1;
            resetCoefficients();
        }
    }
    // The history still matches previousStepSize, so it is rescaled by the ratio to the requested
    // h.
    if (s.h != s.previousStepSize) {
        const double rh = s.h / s.previousStepSize;
        s.h = s.previousStepSize;
        scale(rh);
    }
}

Outcome Step::attempt()
{
    // The matrix is refreshed when rc has drifted by more than ccmax from 1, or when
    // stepsBetweenJacobians steps have passed since the last one.
    if (std::fabs(s.rc - 1.0) > s.ccmax || s.successfulSteps >= s.jacobianStep + s.stepsBetweenJacobians)
        s.matrixUpdatePending = s.iterationKind;
    s.tn += s.h;
    // A step below the resolution of the time still moves it on.
    if (s.tn == told) s.tn = nextnum(told, 2.0 * std::fabs(told) + 0.1);
    // Multiplies the history by the Pascal matrix. Example at order 2: row 0 becomes y0+y1+y2 and
    // row 1 becomes y1+2y2.
    PredictStartingValues(np, yh, s.order);
    pnorm = vmnorm(np, yh, ewt);

    const Corrector c = correct();
    if (c == Corrector::Failed) return convergenceFailure();
    if (c == Corrector::Converged) {
        int imax = 1;
        const double amax = myvmnorm(np, acor, ewt, &imax);
        // Converging on the first iteration uses that correction's norm; otherwise the max-norm of
        // the total correction is used. imax is the component with the largest weighted error.
        dsm = (corrections == 0 ? del : amax) / tesco(2, s.order);
        if (dsm > 1.0) return errorTestFailure();
        upcount(system, imax);
        *flag = 2;
        SetTimeAtThisStep(s.tn);
        evaluate(flag);
        SetStep(system, s.h);
    }

    const bool request = getredstep() != 0;
    if (request || c == Corrector::BadNumber) {
        *flag = 1;
        const int since = s.stepsSinceReductionRequest;
        // Example: a request 1 to 4 steps after the previous one raises panicCount; twenty such
        // requests retract and end the step. A later gap resets the count. A second request within
        // the same call, with since at 0, changes neither.
        if (since >= 1 && since <= kPanicWindow) {
            if (++s.panicCount >= kPanicLimit) {
                s.panicFlag = 1;
                retract();
                return Outcome::Done;
            }
        } else if (since > kPanicWindow) {
            s.panicCount = 0;
        }
        s.stepsSinceReductionRequest = 0;
        jacobianCurrent = 1;
        // The next convergence failure cuts h by 0.1 instead of 0.25.
        s.reduceNext = 1;
        return convergenceFailure();
    }
    accept();
    return Outcome::Done;
}

// The corrector from the predicted values.
Corrector Step::correct()
{
    // Runs at most twice: the second pass follows a matrix refresh after a failed corrector.
    for (;;) {
        int m = 0;
        double rate = 0.0;
        del = 0.0;
        std::copy(row(0), row(0) + n, y);
        SetFirstCallOfStep();
        evaluate(flag);
        ClearFirstCallOfStep();
        // A refresh resets rc to 1 and crate to 0.7 and records the step count used by the refresh
        // test in attempt.
        if (s.matrixUpdatePending) {
            s.crate = 0.7;
            s.matrixUpdatePending = 0;
            s.rc = 1.0;
            s.jacobianStep = s.successfulSteps;
            double sqrtRoundOff = std::sqrt(s.roundOff);
            jaclu(system, matrix, np, y, savf, ewt, &s.tn, &s.roundOff, &sqrtRoundOff, &s.el0,
                  &s.h, &s.pdnorm, &s.matrixError, &s.wholeEvaluation, s.columnScratch);
            if (s.matrixError) return Corrector::Failed;
            // The linear analysis is given the solution at tn from the history: intdy with k = 0.
            if (ALA_IsActive() &&
                (ALA_IsFullAnalysisMode() ||
                 ALA_IsJacTriggerALinearization(s.tn)) &&
                !(s.tn > ALA_GetFinalTime())) {
                int k = 0, iflag = 0;
                intdy(np, &s.tn, &k, yh, derivCopy, &iflag, &s);
                ALA_TriggerALinearAnalysis(2, system, n, s.tn, derivCopy, nullptr);
            }
        }
        std::fill(acor, acor + n, 0.0);
        for (;;) {
            del = s.iterationKind != 0
                      ? DoANewtonIteration(np, y, yh, savf, ewt, acor, matrix, frozen, s.h, s.el0)
                      : DoAFunctionalIteration(np, y, yh, savf, ewt, acor, frozen, s.h, s.el0);
            if (del == -1.0) return Corrector::BadNumber;
            // A correction lost in round-off against the predicted values counts as converged at
            // once.
            if (del <= 100.0 * pnorm * s.roundOff) {
                corrections = m;
                return Corrector::Converged;
            }
            // Adams has no rate on its first iteration and skips the test. BDF uses the rate kept
            // from earlier steps.
            if (m > 0 || s.method == LSODA_BDF) {
                if (m > 0) {
                    double rm = 1024.0;
                    // The ratio is capped at 1024 for a diverging iteration. Example: del 0.2
                    // after 0.4 gives rm = 0.5.
                    if (del <= 1024.0 * previousDel) rm = del / previousDel;
                    rate = std::max(rate, rm);
                    s.crate = std::max(0.2 * s.crate, rm);
                }
                // Example at order 1 with Adams tables (tesco 2) and crate 0.7: conit = 1/6, so
                // del = 0.01 gives dcon of about 0.03 and the corrector has converged.
                const double conit = 0.5 / (s.order + 2);
                const double dcon = del * std::min(1.0, 1.5 * s.crate) / (tesco(2, s.order) * conit);
                if (dcon <= 1.0) {
                    // pdest estimates the Lipschitz constant from the rate; Adams step limits use
                    // it through pdlast.
                    s.pdest = std::max(s.pdest, rate / std::fabs(s.h * s.el0));
                    if (s.pdest != 0.0) s.pdlast = s.pdest;
                    corrections = m;
                    return Corrector::Converged;
                }
            }
            ++m;
            // Iterates up to kMaxCorrections times, stopping early when a correction more than
            // doubles.
            if (m < kMaxCorrections && (m < 2 || del <= 2.0 * previousDel)) {
                previousDel = del;
                evaluate(flag);
                continue;
            }
            break;
        }
        // Functional iteration, or a matrix already refreshed in this call, makes the failure
        // final. Otherwise the matrix is refreshed and the corrector runs again.
        if (s.iterationKind == 0 || jacobianCurrent == 1) return Corrector::Failed;
        s.matrixUpdatePending = s.iterationKind;
        jacobianCurrent = 1;
    }
}

Outcome Step::convergenceFailure()
{
    ++convergenceFailures;
    // The next success may grow the step at most twofold.
    s.rmax = 2.0;
    retract();
    if (ALA_IsActive()) ALA_ClearJob_After_Time(told);
    if (system->interruptRequest) {
        exitStep(-4);
        return Outcome::Done;
    }
    // Ends with -2 at the minimum step or after convergenceFailureLimit failures in this call.
    if (std::fabs(s.h) <= s.hmin * 1.00001 || convergenceFailures >= s.convergenceFailureLimit) {
        exitStep(-2);
        return Outcome::Done;
    }
    double rh = 0.25;
    if (s.reduceNext) {
        rh = 0.1;
        s.reduceNext = 0;
    }
    s.matrixUpdatePending = s.iterationKind;
    scale(std::max(rh, s.hmin / std::fabs(s.h)));
    return stepVanished(-2);
}

Outcome Step::errorTestFailure()
{
    // stepResult becomes -1, -2, ... over repeated failures within the call.
    s.stepResult--;
    retract();
    s.rmax = 2.0;
    if (system->interruptRequest) {
        exitStep(-4);
        return Outcome::Done;
    }
    if (std::fabs(s.h) <= s.hmin * 1.00001) {
        exitStep(-1);
        return Outcome::Done;
    }
    // The first two failures choose a new order and a smaller step. rhup 0 rules out raising the
    // order.
    if (s.stepResult > -3) {
        chooseOrderAndStep(0.0);
        return stepVanished(-1);
    }
    // Counting down from -3, this is reached on the tenth failure.
    if (s.stepResult == -kErrorFailureLimit) {
        exitStep(-1);
        return Outcome::Done;
    }
    // Three or more failures: the higher history rows are presumed wrong;
    // start again at order 1 from the solution and its derivative.
    double rh = std::max(0.1, s.hmin / std::fabs(s.h));
    // The cut h is bounded by 0.1, hmin and maxStep.
    rh = std::min(rh, maxStep / std::fabs(s.h));
    s.h *= rh;
    if (stepVanished(-1) == Outcome::Done) return Outcome::Done;
    std::copy(row(0), row(0) + n, y);
    evaluate(flag);
    // Row 1 is rebuilt as h*f at the predicted point, which an order 1 restart needs.
    for (int i = 0; i < n; ++i) row(1)[i] = s.h * savf[i];
    s.matrixUpdatePending = s.iterationKind;
    // Holds the new step for five accepted steps before any change.
    s.stepChangeDelay = 5;
    if (s.order != 1) {
        s.order = 1;
        resetCoefficients();
    }
    return Outcome::Retry;
}

void Step::accept()
{
    jacobianCurrent = 0;
    s.stepResult = 0;
    s.successfulSteps++;
    s.lastStepSize = s.h;
    s.lastOrder = s.order;
    s.lastMethod = s.method;
    // Adds the correction to every history row through the method's coefficients.
    for (int j = 0; j <= s.order; ++j) {
        double *r = row(j);
        const double e = s.el[j];
        for (int i = 0; i < n; ++i) r[i] += e * acor[i];
    }
    // flag above 2 comes from the locked evaluation, which saw a discontinuity.
    if (*flag > 2) {
        // The driver locates the discontinuity and restarts: no selection.
        s.previousStepSize = s.h;
        s.stepsSinceReductionRequest++;
        return;
    }
    *flag = 1;
    // The method switch is tested only after 20 steps since the last switch.
    if (--s.switchCountdown < 0 && switchMethod()) return;

    if (--s.stepChangeDelay != 0) {
        // With one step left, the correction is kept in the spare top row so the next step can
        // estimate the next higher order.
        if (s.stepChangeDelay == 1 && s.order < s.maxOrder)
            std::copy(acor, acor + n, row(s.maxOrder));
        endAcceptedStep();
        return;
    }
    double rhup = 0.0;
    if (s.order < s.maxOrder) {
        const double *top = row(s.maxOrder);
        double dup = 0.0;
        // dup is the weighted change between the saved and current corrections; it gives the step
        // factor for order q+1.
        for (int i = 0; i < n; ++i) dup = std::max(dup, std::fabs(acor[i] - top[i]) * ewt[i]);
        dup /= tesco(3, s.order);
        rhup = 1.0 / (1.4 * std::pow(dup, 1.0 / (s.order + 2)) + 1.4e-6);
    }
    chooseOrderAndStep(rhup);
}

// The stiffness test after an accepted step; true when the method changed
// (the step is then ended).
bool Step::switchMethod()
{
    const int q = s.order;
    const double exsm = 1.0 / (q + 1);
    if (s.method == LSODA_ADAMS) {
        // No switch to BDF above order 5, at the maximum step, or when DontSwitchToBDF refuses.
        if (q > 5 || s.h == maxStep || DontSwitchToBDF(n, s.h, s.tn)) return false;
        pnorm = vmnorm(np, yh, ewt);
        double rh2;
        int newOrder;
        if (dsm <= 100.0 * pnorm * s.roundOff || s.pdest == 0.0) {
            // Estimates lost in round-off: switch only when the step was
            // held by the stability region, or now and then to find out.
            if (!s.stabilityRestriction && *stepCalls % 100 != 0) return false;
            rh2 = 2.0;
            newOrder = std::min(q, s.bdfMaxOrder);
        } else {
            double rh1 = 1.0 / (1.2 * std::pow(dsm, exsm) + 1.2e-6);
            double rh1it = 2.0 * rh1;
            const double pdh = s.pdlast * std::fabs(s.h);
            if (pdh * rh1 > 0.00001) rh1it = sm1(q) / pdh;
            rh1 = std::min(rh1, rh1it);
            const double dm2 = dsm * (s.cm1[q - 1] / s.cm2[q - 1]);
            rh2 = 1.0 / (1.2 * std::pow(dm2, exsm) + 1.2e-6);
            newOrder = q;
            // BDF must promise a step ratio times larger. Example: rh1 = 1.2 and ratio 5 need rh2
            // of at least 6.
            if (rh2 < s.ratio * rh1) return false;
        }
        s.switchCountdown = 20;
        s.method = LSODA_BDF;
        s.iterationKind = s.jacobianKind;
        s.pdlast = 0.0;
        s.order = newOrder;
        scaleAccepted(rh2);
        return true;
    }
    const int newOrder = std::min(q, s.adamsMaxOrder);
    double dm1 = dsm * (s.cm2[q - 1] / s.cm1[newOrder - 1]);
    double rh1 = 1.0 / (1.2 * std::pow(dm1, exsm) + 1.2e-6);
    double rh1it = 2.0 * rh1;
    const double pdh = s.pdnorm * std::fabs(s.h);
    if (pdh * rh1 > 0.00001) rh1it = sm1(newOrder) / pdh;
    rh1 = std::min(rh1, rh1it);
    const double rh2 = 1.0 / (1.2 * std::pow(dsm, exsm) + 1.2e-6);
    // With ratio 5 this needs rh1 >= rh2: Adams must allow at least the BDF step.
    if (rh1 * s.ratio < 5.0 * rh2) return false;
    const double alpha = std::max(0.001, rh1);
    dm1 = std::pow(alpha, exsm) * dm1;
    pnorm = vmnorm(np, yh, ewt);
    // The projected Adams error must stay above round-off.
    if (dm1 <= 1000.0 * s.roundOff * pnorm) return false;
    s.switchCountdown = 20;
    s.method = LSODA_ADAMS;
    s.iterationKind = 0;
    s.pdlast = 0.0;
    s.order = newOrder;
    scaleAccepted(rh1);
    return true;
}

// Factors by which h could change at one order lower, the same and one
// higher; the largest decides. After an error test failure (rhup 0) the
// step is redone, otherwise it is ended.
Outcome Step::chooseOrderAndStep(double rhup)
{
    const bool failed = s.stepResult < 0;
    const int q = s.order;
    double rhsm = 1.0 / (1.2 * std::pow(dsm, 1.0 / (q + 1)) + 1.2e-6);
    double rhdn = 0.0;
    if (q != 1) {
        const double ddn = vmnorm(np, row(q), ewt) / tesco(1, q);
        rhdn = 1.0 / (1.3 * std::pow(ddn, 1.0 / q) + 1.3e-6);
    }
    double pdh = 0.0;
    if (s.method == LSODA_ADAMS) {
        pdh = std::max(std::fabs(s.h) * s.pdlast, 1e-6);
        if (q < s.maxOrder) rhup = std::min(rhup, sm1(q + 1) / pdh);
        rhsm = std::min(rhsm, sm1(q) / pdh);
        if (q > 1) rhdn = std::min(rhdn, sm1(q - 1) / pdh);
        s.pdest = 0.0;
    }
    int newOrder;
    double rh;
    // The lower order wins when rhdn beats the larger of rhsm and rhup. Example: rhdn 2, rhsm 1.5
    // and rhup 1.8 choose q-1. A tie with rhup goes down; a tie with rhsm stays.
    if (rhsm >= rhup ? rhsm < rhdn : rhup <= rhdn) {
        newOrder = q - 1;
        rh = rhdn;
        if (failed && rh > 1.0) rh = 1.0;
    } else if (rhsm >= rhup) {
        newOrder = q;
        rh = rhsm;
    } else {
        newOrder = q + 1;
        rh = rhup;
        // A raise that would grow h by less than 10% keeps the step and waits three steps.
        if (rh < 1.1) {
            s.stepChangeDelay = 3;
            endAcceptedStep();
            return Outcome::Done;
        }
        // The new top row is built from the last correction scaled by el[q]/(q+1).
        const double r = s.el[q] / (q + 1);
        double *next = row(newOrder);
        for (int i = 0; i < n; ++i) next[i] = acor[i] * r;
    }
    if (newOrder != q + 1) {
        const bool heldByStability =
            s.method == LSODA_ADAMS && rh * pdh * 1.00001 >= sm1(newOrder);
        // A change below 10% is skipped after a success unless Adams stability is holding the
        // step.
        if (!heldByStability && !failed && rh < 1.1) {
            s.stepChangeDelay = 3;
            endAcceptedStep();
            return Outcome::Done;
        }
        // From the second error test failure on, the step is cut to at most a fifth.
        if (s.stepResult <= -2) rh = std::min(rh, 0.2);
    }
    if (newOrder != q) {
        s.order = newOrder;
        resetCoefficients();
    }
    if (failed) {
        scale(std::max(rh, s.hmin / std::fabs(s.h)));
        return Outcome::Retry;
    }
    scaleAccepted(rh);
    return Outcome::Done;
}

}  // namespace

extern "C" {

void cfode(int *method, double *elco, double *tesco)
{
    // elco holds 13 coefficients per order and tesco holds 3, both indexed from 1.
    auto EL = [elco](int i, int q) -> double & { return elco[(q - 1) * 13 + (i - 1)]; };
    auto TE = [tesco](int k, int q) -> double & { return tesco[(q - 1) * 3 + (k - 1)]; };
    double pc[13] = {};
    // Any method other than BDF gets the Adams tables for orders 1 to 12.
    if (*method != LSODA_BDF) {
        EL(1, 1) = 1.0;
        EL(2, 1) = 1.0;
        TE(1, 1) = 0.0;
        TE(2, 1) = 2.0;
        TE(1, 2) = 1.0;
        TE(3, 12) = 0.0;
        pc[1] = 1.0;
        double rqfac = 1.0;
        for (int nq = 2; nq <= 12; ++nq) {
            // pc holds the coefficients of p(x) = (x+1)(x+2)...(x+nq-1).
            const double rq1fac = rqfac;
            rqfac = rqfac / nq;
            const int nqm1 = nq - 1;
            const double fnqm1 = nqm1;
            const int nqp1 = nq + 1;
            pc[nq] = 0.0;
            for (int ib = 1; ib <= nqm1; ++ib) {
                const int i = nqp1 - ib;
                pc[i] = pc[i - 1] + fnqm1 * pc[i];
            }
            pc[1] = fnqm1 * pc[1];
            // Integrals of p(x) and x p(x) from -1 to 0.
            double pint = pc[1];
            double xpin = pc[1] / 2.0;
            double tsign = 1.0;
            for (int i = 2; i <= nq; ++i) {
                tsign = -tsign;
                pint += tsign * pc[i] / i;
                xpin += tsign * pc[i] / (i + 1);
            }
            // Example for nq = 2: p(x) = x+1, pint = 1/2 and xpin = 1/6. This gives EL(1..3, 2) =
            // 1/2, 1, 1/2 and TE(2,2) = 12, TE(1,3) = 2 and TE(3,1) = 12.
            EL(1, nq) = pint * rq1fac;
            EL(2, nq) = 1.0;
            for (int i = 2; i <= nq; ++i) EL(i + 1, nq) = rq1fac * pc[i] / i;
            const double agamq = rqfac * xpin;
            const double ragq = 1.0 / agamq;
            TE(2, nq) = ragq;
            if (nq < 12) TE(1, nqp1) = ragq * rqfac / nqp1;
            TE(3, nqm1) = ragq;
        }
        return;
    }
    // BDF tables for orders 1 to 5.
    pc[1] = 1.0;
    double rq1fac = 1.0;
    for (int nq = 1; nq <= 5; ++nq) {
        // pc holds the coefficients of p(x) = (x+1)(x+2)...(x+nq).
        const double fnq = nq;
        const int nqp1 = nq + 1;
        pc[nqp1] = 0.0;
        for (int ib = 1; ib <= nq; ++ib) {
            const int i = nq + 2 - ib;
            pc[i] = pc[i - 1] + fnq * pc[i];
        }
        pc[1] = fnq * pc[1];
        // Normalised so that EL(2, nq) is 1. Example at nq = 1: EL = 1, 1, and TE(1..3, 1) = 1, 2,
        // 3.
        for (int i = 1; i <= nqp1; ++i) EL(i, nq) = pc[i] / pc[2];
        EL(2, nq) = 1.0;
        TE(1, nq) = rq1fac;
        TE(2, nq) = nqp1 / EL(1, nq);
        TE(3, nq) = (nq + 2) / EL(1, nq);
        rq1fac = rq1fac / fnq;
    }
}

void PredictStartingValues(int *n, double *nordsieck, int order)
{
    const size_t m = size_t(*n);
    for (int j = order; j >= 1; --j)
        for (int r = j - 1; r < order; ++r) {
            double *a = nordsieck + r * m;
            const double *b = a + m;
            for (size_t i = 0; i < m; ++i) a[i] += b[i];
        }
}

// The same sweep as PredictStartingValues with subtraction inverts it. At order 2 it restores y0
// and y1 exactly, up to rounding.
void CorrectYHAfterStepFailure(int n, double *nordsieck, int order)
{
    const size_t m = size_t(n);
    for (int j = order; j >= 1; --j)
        for (int r = j - 1; r < order; ++r) {
            double *a = nordsieck + r * m;
            const double *b = a + m;
            for (size_t i = 0; i < m; ++i) a[i] -= b[i];
        }
}

// Row j is scaled by rh^j. Example: rh = 0.5 scales row 2 by 0.25.
void CorrectYHForStepChange(int n, double rh, double *nordsieck, int order)
{
    double r = 1.0;
    for (int j = 1; j <= order; ++j) {
        r *= rh;
        double *a = nordsieck + size_t(j) * size_t(n);
        for (int i = 0; i < n; ++i) a[i] *= r;
    }
}

double DoANewtonIteration(int *n, double *y, double *nordsieck, double *savf,
                          double *errorWeights, double *acor, SparseMatrix *matrix, int *frozen,
                          double h, double el0)
{
    const int m = *n;
    const double *row0 = nordsieck;
    const double *row1 = nordsieck + m;
    for (int i = 0; i < m; ++i) {
        // A frozen state with an exactly zero derivative gets no correction. Any nonzero
        // derivative unfreezes it for good.
        if (savf[i] == 0.0 && frozen[i]) {
            y[i] = 0.0;
        } else {
            frozen[i] = 0;
            y[i] = h * savf[i] - (row1[i] + acor[i]);
        }
    }
    // Row and column scalings from the factorisation are applied around the solve, so the solve
    // works on the equilibrated matrix.
    if (matrix->rowsScaled) VectorScaling(m, y, matrix->rowScale);
    if (matrix->sparse == 1)
        SparseSolve(matrix, y);
    else
        dgesl(matrix->dense, n, matrix->pivots, y);
    if (matrix->colsScaled) VectorScaling(m, y, matrix->colScale);
    // -1 marks a non-finite correction. correct() treats it as BadNumber.
    if (ContainsBadNum(m, y)) return -1.0;
    const double del = vmnorm(n, y, errorWeights);
    for (int i = 0; i < m; ++i) {
        if (frozen[i] && savf[i] == 0.0) y[i] = 0.0;
        acor[i] += y[i];
        // The next corrector point is the predicted value plus el0 times the total correction.
        y[i] = row0[i] + el0 * acor[i];
    }
    return del;
}

double DoAFunctionalIteration(int *n, double *y, double *nordsieck, double *savf,
                              double *errorWeights, double *acor, int *frozen, double h,
                              double el0)
{
    const int m = *n;
    const double *row0 = nordsieck;
    const double *row1 = nordsieck + m;
    for (int i = 0; i < m; ++i) {
        if (!(savf[i] == 0.0 && frozen[i])) {
            frozen[i] = 0;
            // savf becomes h*f - row 1, the total correction this iteration implies. Its change
            // from acor is the iteration's correction.
            savf[i] = h * savf[i] - row1[i];
        }
        y[i] = savf[i] - acor[i];
    }
    if (ContainsBadNum(m, y)) return -1.0;
    const double del = vmnorm(n, y, errorWeights);
    for (int i = 0; i < m; ++i) {
        y[i] = row0[i] + el0 * savf[i];
        acor[i] = savf[i];
    }
    return del;
}

int DontSwitchToBDF(int n, double h, double t)
{
    // Refuses BDF when n exceeds 5.25 times the estimated number of steps. Example: 10 steps give
    // a threshold of 52.5, so n = 60 refuses.
    return n > 3.5 * 1.5 * EstimateNumberOfSteps(t, h) ? 1 : 0;
}

void stoda(VKRSystem *system, SparseMatrix *matrix, int *n, double *y, double *nordsieck,
           double *errorWeights, double *savf, double *acor, double *derivCopy, double *told,
           double *maxStep, int *methodRequest, int *frozen, int *flag, int *stepCalls,
           LsodaState *state)
{
    *told = state->tn;
    *methodRequest = 0;
    // The per-call results are cleared, so the caller reads only this call's outcome.
    state->stepResult = 0;
    state->matrixError = 0;
    state->panicFlag = 0;
    Step step{system, matrix, n, *n, y, nordsieck, errorWeights, savf, acor, derivCopy,
              *maxStep, frozen, flag, stepCalls, *state, *told};
    step.start();
    // Every path that ends the step returns Done; Retry redoes the attempt from the current state.
    while (step.attempt() == Outcome::Retry) {
    }
}

}  // extern "C"
