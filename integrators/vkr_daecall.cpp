// What the drivers of DASSL and DASKR decide alike: the step limits, where
// a call returns around tout and tstop, the report of a discontinuity kept
// for a later call, and the messages both print.
#include <cmath>

#include "integrators/vkr_daestep.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_messages.h"

namespace vkr_dae {

// Scales h down so that |h| <= hmax, keeping its sign; for example, h = -0.5 and hmax = 0.1 give
// -0.1.
double limitStep(double h, double hmax)
{
    const double rh = std::fabs(h) / hmax;
    return rh > 1.0 ? h / rh : h;
}

// Starts at a thousandth of the distance and shrinks so that |h| times the derivative norm stays
// at most 0.5; for example, tdist 10 and ypnorm 100 give 0.005 instead of 0.01.
double firstStep(double tdist, double ypnorm, double direction)
{
    double h = 0.001 * tdist;
    if (ypnorm > 0.5 / h) h = 0.5 / ypnorm;
    return std::copysign(h, direction);
}

// tn counts as at tstop when within 100 rounding units of |tn| + |h|.
bool atStop(double tn, double tstop, double h, double uround)
{
    return std::fabs(tn - tstop) <= 100.0 * uround * (std::fabs(tn) + std::fabs(h));
}

// Multiplying differences by h makes each comparison hold in either direction of integration. With
// a tstop, a tn beyond it gives kStopBehind, a tstop before tout gives kStopBeforeTout when
// stopNotBeforeTout is set, and a tn at tstop gives kAtStop. Otherwise h is cut so the next step
// ends exactly on tstop. In intermediate mode, a call returns at a step once tn has moved past the
// caller's t.
int dueBeforeStep(const Interval &iv, double tn, double t, double &h)
{
    // Past tout on a call after a step return: strictly past it for DASSL,
    // reached for DASKR.
    auto pastTout = [&] {
        const double d = (tn - *iv.tout) * h;
        return iv.toutReached ? d >= 0.0 : d > 0.0;
    };
    if (!iv.tstop) {
        if (!iv.intermediate) return (tn - *iv.tout) * h >= 0.0 ? kAtTout : kStepOn;
        if ((tn - t) * h > 0.0) return pastTout() ? kAtTout : kAtStep;
        return kStepOn;
    }
    const double tstop = *iv.tstop;
    if ((tn - tstop) * h > 0.0) return kStopBehind;
    if (iv.stopNotBeforeTout && (tstop - *iv.tout) * h < 0.0) return kStopBeforeTout;
    if (!iv.intermediate) {
        if ((tn - *iv.tout) * h >= 0.0) return kAtTout;
    } else if ((tn - t) * h > 0.0) {
        return pastTout() ? kAtTout : kAtStep;
    }
    if (atStop(tn, tstop, h, iv.uround)) return kAtStop;
    if ((tn + h - tstop) * h > 0.0) h = tstop - tn;
    return kStepOn;
}

// When tout and tstop fall due together, stopFirst chooses kAtStop over kAtTout. If nothing is
// due, h is clipped to land on tstop, as in dueBeforeStep.
int dueAfterStep(const Interval &iv, double tn, double &h)
{
    const bool toutDue = (tn - *iv.tout) * h >= 0.0;
    if (!iv.tstop) {
        if (toutDue) return kAtTout;
        return iv.intermediate ? kAtStep : kStepOn;
    }
    const bool stopDue = atStop(tn, *iv.tstop, h, iv.uround);
    if (stopDue && (iv.stopFirst || !toutDue)) return kAtStop;
    if (toutDue) return kAtTout;
    if (iv.intermediate) return kAtStep;
    if ((tn + h - *iv.tstop) * h > 0.0) h = *iv.tstop - tn;
    return kStepOn;
}

// A return at tout or tstop reports that time exactly rather than the step end tn.
double returnTime(const Interval &iv, int due, double tn)
{
    if (due == kAtTout) return *iv.tout;
    if (due == kAtStop) return *iv.tstop;
    return tn;
}

// Interpolates from the history of the step ending at tn: the state at tdisc into y and yp, and
// the left limit at tleft into yleft and ypleft. n and the times are copied to locals because
// ddatrp takes non-const addresses.
void reportPending(const Pending &p, double tn, int kold, double *phi, double *psi, double *y,
                   double *yp, double *yleft, double *ypleft)
{
    int n = p.n;
    double at = p.tdisc;
    ddatrp(&tn, &at, y, yp, &n, &kold, phi, psi);
    at = p.tleft;
    ddatrp(&tn, &at, yleft, ypleft, &n, &kold, phi, psi);
}

// Prints which bandwidth is out of range and returns true; the accepted values are 0 to n - 1.
bool bandIllegal(int ml, int mu, int n)
{
    if (ml < 0 || ml >= n) {
        vkrfprintf(stderr, "\n\nThe value of ml=%d should be between 0 and %d inclusive\n\n", ml,
                   n);
        return true;
    }
    if (mu < 0 || mu >= n) {
        vkrfprintf(stderr, "\n\nThe value of mj=%d should be between 0 and %d inclusive\n\n", mu,
                   n);
        return true;
    }
    return false;
}

void panicMessage(double tn, double h)
{
    PrintLastMessage(stderr);
    vkrfprintf(stderr, "at t=%g.\nThe integrator indicates that there is a ", tn);
    vkrfprintf(stderr, "problem with panic step reductions.\n\n");
    vkrfprintf(stderr, "With Vekora submodels, this normally means that ");
    vkrfprintf(stderr, "a value (such as a pressure or temperature) has ");
    vkrfprintf(stderr, "reached a physically impossible value.\n\n");
    vkrfprintf(stderr, "Try the Cautious option and/or a severe reduction ");
    vkrfprintf(stderr, "in the maximum step size. Currently the step size ");
    vkrfprintf(stderr, "used is %g.\n\n", h);
}

// Prints the message for codes -1, -2, -3, -6, -7 and -8 and returns true; any other code prints
// nothing and returns false.
bool failureMessage(int idid, double tn, double h, double tout)
{
    switch (idid) {
    case -1:
        vkrfprintf(stderr, "At t=%g 500000 steps taken without reaching %g.\n\n", tn, tout);
        return true;
    case -2:
        vkrfprintf(stderr, "Too much accuracy requested for precision of machine.\n\n");
        vkrfprintf(stderr, "Try again with a increased tolerance.\n\n");
        return true;
    case -3:
        vkrfprintf(stderr, "At t=%g an invalid number has been generated.\n", tn);
        vkrfprintf(stderr,
                   "This is usually the result of an invalid operation like a division by "
                   "zero.\n\n");
        return true;
    case -6:
        vkrfprintf(stderr, "At t=%g and step size h=%g the error test has failed repeatedly.\n",
                   tn, h);
        vkrfprintf(stderr, "You could try a continuation run with a increased tolerance.\n\n");
        return true;
    case -7:
        vkrfprintf(stderr,
                   "At t=%g and step size h=%g the corrector has failed to converge "
                   "repeatedly.\n\n",
                   tn, h);
        return true;
    case -8:
        vkrfprintf(stderr,
                   "At t=%g and step size h=%g the Jacobian matrix is repeatedly singular\n", tn,
                   h);
        vkrfprintf(stderr, "This means the equations being solved are badly conditioned.\n");
        vkrfprintf(stderr, "A system of differential algebraic equations is being solved\n");
        vkrfprintf(stderr, "and such systems do not always have a solution.\n");
        vkrfprintf(stderr, "Check the parameters of the submodels.\n");
        vkrfprintf(stderr, "If you have just added a new submodel, check the code.\n\n");
        return true;
    default:
        return false;
    }
}

}  // namespace vkr_dae
