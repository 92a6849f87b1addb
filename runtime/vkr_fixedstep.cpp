// Fixed-step integration. The evaluations at the step points are free ones
// (flag 0): components latch their branches at once and nothing is located.
// The inner stages of a Runge-Kutta step keep the branches of the step's
// start (flag 1).
#include "runtime/vkr_fixedstep.h"

#include <cmath>
#include <cstdlib>

#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_nonfinite.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_results.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_slave.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

namespace {

constexpr int kStepCountWrap = 9999999;
constexpr int kFree = 0;
// Stage states are not on the solution: a branch latched or a state moved
// there (a body stopped, a switch counted) would outlive the step.
constexpr int kKeepBranches = 1;

FixedStepState *stateOf(VKRSystem *system)
{
    return system->fixedStep ? system->fixedStep : InitFixedStepIntegrate(system);
}

// Whether the model asked for a smaller step. The request is drained on
// every evaluation so that one raised in a stage is not carried on.
bool evaluate(VKRSystem *system, double t, double *y, double *yp, int mode = kFree)
{
    int flag = mode;
    system->eval(system, t, y, yp, 0, &flag);
    return getredstep() != 0;
}

// A free evaluation in which the model moved a state (a body stopped at its
// stop, a discrete state switched) ends the derivative history: it belongs
// to the branch before the move. The next step starts afresh, and the run
// counts a processed discontinuity.
template <typename Evaluation>
void watchStates(VKRSystem *system, Evaluation &&evaluation)
{
    ClearStatesChanged(system);
    evaluation();
    if (AreStatesChanged(system)) {
        stateOf(system)->restart = 1;
        ++system->stats->discontinuities;
    }
}

// The evaluation at a point the run keeps; true if the model asked for a
// smaller step there. A stage may pass an impossible value on the way; the
// point the run keeps may not.
bool stepPoint(VKRSystem *system, double t, double *y, double *yp)
{
    bool panic = false;
    watchStates(system, [&] { panic = evaluate(system, t, y, yp); });
    return panic;
}

[[noreturn]] void stopOnNonFiniteState(const VKRSystem *system, int i, double t, double h)
{
    vkrfprintf(stderr, "\n\nFixed step integration stopped at time %g:\n", t);
    vkrfprintf(stderr, "   state %d%s is not a finite number.\n", i + 1, vkr::stateLabel(system, i).c_str());
    vkrfprintf(stderr, "   The model diverges, or the step size (%g) is too large for it.\n\n", h);
    VkrExit(1);
}

// A fixed step cannot be reduced: a value the model cannot take (a pressure
// below absolute zero) ends the run instead of being carried on.
[[noreturn]] void stopOnPanic(const VKRSystem *system, double t, double h)
{
    vkrfprintf(stderr, "\n\nFixed step integration stopped at time %g:\n", t);
    const DiscontinuityHandling *dh = system->discHandling;
    char text[VKR_DISC_TEXT_LEN], name[VKR_DISC_NAME_LEN];
    int type = -1, instance = 0;
    if (dh && dh->msgCount > 0) vkrDiscInfoFrom(dh, dh->msgCount - 1, text, &type, name, &instance);
    if (type == 1)
        vkrfprintf(stderr, "   %s instance %d met a physically impossible value\n", name, instance);
    else
        vkrfprintf(stderr, "   A submodel met a physically impossible value\n");
    vkrfprintf(stderr, "   (such as a pressure below absolute zero).\n");
    vkrfprintf(stderr, "   Try a step size smaller than %g.\n\n", h);
    VkrExit(1);
}

// The record at the start of a call.
void writeStart(VKRSystem *system, double t, double *y, double *yp)
{
    watchStates(system, [&] {
        int flag = 0;
        system->resOutput(system, t, y, yp, &flag);
    });
    stateOf(system)->startWritten = 1;
}

int countStep(FixedStepState *state)
{
    // Wrap to 10, not 0, so the start-up orders are not taken again.
    if (++state->stepCount >= kStepCountWrap) state->stepCount = 10;
    return state->stepCount;
}

int clampOrder(int order)
{
    return order < 1 ? 1 : (order > 4 ? 4 : order);
}

double fractionalPart(double r)
{
    return r - std::floor(r);
}

// The print interval for this call; without a recorded one the interval
// given stays, so print points always move forward.
double nextTinc(double h, double tinc)
{
    double next = FindNewTinc(h, tinc);
    return next > 0.0 ? next : tinc;
}

// Integration-step driven print points may fall just short of P through
// rounding; 1e-10 of an interval counts as reached.
bool reached(double t, double p, double tinc)
{
    return t >= p || (p - t) / tinc < 1e-10;
}

}  // namespace

extern "C" {

FixedStepState *InitFixedStepIntegrate(VKRSystem *system)
{
    if (!system->fixedStep) {
        system->fixedStep = static_cast<FixedStepState *>(std::calloc(1, sizeof(FixedStepState)));
        if (!system->fixedStep) MemoryError("InitFixedStepIntegrate");
    }
    FixedStepState *state = system->fixedStep;
    state->rkMode = 0;
    state->intermediate = 0;
    state->stepCount = 0;
    state->restart = 0;
    state->stepWarned = 0;
    state->startWritten = 0;
    return state;
}

void FreeFixedStepState(FixedStepState *state)
{
    std::free(state);
}

int setRKMode(int mode)
{
    VKRSystem *system = GetGlobalSystem();
    if (system && system->fixedStep) system->fixedStep->rkMode = mode;
    return mode;
}

int getRKMode(void)
{
    VKRSystem *system = GetGlobalSystem();
    return system && system->fixedStep ? system->fixedStep->rkMode : 0;
}

int setintermstep(VKRSystem *system, int value)
{
    if (!system || !system->fixedStep) return 0;
    system->fixedStep->intermediate = value;
    return 1;
}

int isintermstep_(void)
{
    VKRSystem *system = GetGlobalSystem();
    return system && system->fixedStep ? system->fixedStep->intermediate : 0;
}

double FindNewTinc(double h, double tinc)
{
    double g = gettinc_();
    if (g == tinc) return g;
    double r = g / h;
    double f = fractionalPart(r);
    if (f > 0.999999) return h * r * 0.99999999;
    if (f > 1e-6) {
        double k = std::floor(r);
        while (h * k < g) k += 1.0;
        return h * k;
    }
    return g;
}

double GetNextPrintTime(double *tincOut, double t, double tend, double tinc, double h)
{
    *tincOut = FindNewTinc(h, tinc);
    double p = t + *tincOut;
    return p > tend ? tend : p;
}

void PrintStepSizeMessage(double h, double tinc)
{
    vkrfprintf(stdout, "\n\nFixed step integration:\n");
    vkrfprintf(stdout, "   The step size (%g) is not an integer submultiple\n", h);
    vkrfprintf(stdout, "   of the communication interval (%g).\n", tinc);
    vkrfprintf(stdout, "   Output will occur at the next integration step after\n");
    vkrfprintf(stdout, "   the communication time.\n\n");
}

void DoAnABStep(VKRSystem *system, int n, int order, double *t, double h, double *y, double *yp)
{
    static const double kCoef[4][4] = {
        {1.0, 0.0, 0.0, 0.0},
        {3.0 / 2.0, -1.0 / 2.0, 0.0, 0.0},
        {23.0 / 12.0, -16.0 / 12.0, 5.0 / 12.0, 0.0},
        {55.0 / 24.0, -59.0 / 24.0, 37.0 / 24.0, -9.0 / 24.0},
    };
    FixedStepState *state = stateOf(system);
    order = clampOrder(order);
    // Derivatives of the history: the steps since the start, or since the
    // model last moved its states.
    int held = countStep(state);
    if (state->restart) {
        held = state->restart;
        state->restart = held < 4 ? held + 1 : 0;
    }
    int used = held < order ? held : order;
    if (held == 1) evaluate(system, *t, y, yp);

    const double *c = kCoef[used - 1];
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int k = 0; k < used; ++k) sum += c[k] * yp[k * n + i];
        y[i] += h * sum;
    }
    // Shift the history so that the next evaluation lands in vector 0.
    for (int k = order - 1; k >= 1; --k)
        for (int i = 0; i < n; ++i) yp[k * n + i] = yp[(k - 1) * n + i];
    *t += h;
}

void DoAnRKStep(VKRSystem *system, int n, int order, double *t, double h, double *y, double *yp)
{
    FixedStepState *state = stateOf(system);
    order = clampOrder(order);
    const double t0 = *t;
    double *k1 = yp;
    double *k2 = yp + n;
    double *k3 = yp + 2 * n;
    double *k4 = yp + 3 * n;
    double *s = yp + order * n;

    if (state->stepCount == 0 || state->restart) evaluate(system, t0, y, k1);
    state->restart = 0;
    countStep(state);
    state->intermediate = 1;
    const int mode = state->rkMode;

    switch (order) {
    case 1:
        for (int i = 0; i < n; ++i) y[i] += h * k1[i];
        break;
    case 2: {
        const double c = mode == 1 ? 1.0 : 0.5;
        for (int i = 0; i < n; ++i) s[i] = y[i] + c * h * k1[i];
        evaluate(system, t0 + c * h, s, k2, kKeepBranches);
        if (mode == 1)
            for (int i = 0; i < n; ++i) y[i] += h / 2.0 * (k1[i] + k2[i]);
        else
            for (int i = 0; i < n; ++i) y[i] += h * k2[i];
        break;
    }
    case 3:
        if (mode == 1) {
            for (int i = 0; i < n; ++i) s[i] = y[i] + h / 2.0 * k1[i];
            evaluate(system, t0 + h / 2.0, s, k2, kKeepBranches);
            for (int i = 0; i < n; ++i) s[i] = y[i] + 3.0 * h / 4.0 * k2[i];
            evaluate(system, t0 + 3.0 * h / 4.0, s, k3, kKeepBranches);
            for (int i = 0; i < n; ++i) y[i] += h * (2.0 * k1[i] + 3.0 * k2[i] + 4.0 * k3[i]) / 9.0;
        } else {
            for (int i = 0; i < n; ++i) s[i] = y[i] + h / 3.0 * k1[i];
            evaluate(system, t0 + h / 3.0, s, k2, kKeepBranches);
            for (int i = 0; i < n; ++i) s[i] = y[i] + 2.0 * h / 3.0 * k2[i];
            evaluate(system, t0 + 2.0 * h / 3.0, s, k3, kKeepBranches);
            for (int i = 0; i < n; ++i) y[i] += h * (k1[i] / 4.0 + 3.0 * k3[i] / 4.0);
        }
        break;
    default:
        if (mode == 1) {
            for (int i = 0; i < n; ++i) s[i] = y[i] + h / 2.0 * k1[i];
            evaluate(system, t0 + h / 2.0, s, k2, kKeepBranches);
            for (int i = 0; i < n; ++i) s[i] = y[i] + h / 2.0 * k2[i];
            evaluate(system, t0 + h / 2.0, s, k3, kKeepBranches);
            for (int i = 0; i < n; ++i) s[i] = y[i] + h * k3[i];
            evaluate(system, t0 + h, s, k4, kKeepBranches);
            for (int i = 0; i < n; ++i)
                y[i] += h * (k1[i] + 2.0 * k2[i] + 2.0 * k3[i] + k4[i]) / 6.0;
        } else {
            // Kutta's three-eighths rule.
            for (int i = 0; i < n; ++i) s[i] = y[i] + h / 3.0 * k1[i];
            evaluate(system, t0 + h / 3.0, s, k2, kKeepBranches);
            for (int i = 0; i < n; ++i) s[i] = y[i] + h * (k2[i] - k1[i] / 3.0);
            evaluate(system, t0 + 2.0 * h / 3.0, s, k3, kKeepBranches);
            for (int i = 0; i < n; ++i) s[i] = y[i] + h * (k1[i] - k2[i] + k3[i]);
            evaluate(system, t0 + h, s, k4, kKeepBranches);
            for (int i = 0; i < n; ++i)
                y[i] += h * (k1[i] + 3.0 * k2[i] + 3.0 * k3[i] + k4[i]) / 8.0;
        }
        break;
    }
    state->intermediate = 0;
    *t = t0 + h;
}

int FixedStepIntegrate(VKRSystem *system, int n, double t, double tend, double tinc, double *y,
                       double *yp, int method, int order, double h)
{
    // The clocks are started once by the start-time evaluation, so the CPU
    // time reported at terminate covers the whole run.
    FixedStepState *state = stateOf(system);
    // The run's first record is written once, also by a call that reaches
    // no further than the start (a run that ends where it starts). The last
    // print time cannot tell: before the run it is a placeholder or an
    // earlier run's, either of which may equal the start.
    const bool started = state->stepCount > 0;
    const bool firstDue = !started && !state->startWritten;
    if (!(tend > t)) {
        if (firstDue) writeStart(system, t, y, yp);
        return 1;
    }
    if (!(h > 0.0)) h = tend - t;
    // Without a print interval only the end of the interval is a print point.
    if (!(tinc > 0.0)) tinc = tend - t;

    double r = tinc / h;
    double f = fractionalPart(r);
    if (h > tinc || (f > 1e-6 && f <= 0.999999)) {
        // Every interval of a run meets the same step: once is enough.
        if (!state->stepWarned) PrintStepSizeMessage(h, tinc);
        state->stepWarned = 1;
    } else if (f > 0.999999) {
        tinc = r * h * 0.99999999;
    }

    // After the first step the previous call has recorded its end point,
    // which is this start.
    if (started ? !(std::fabs(t - system->lastPrintTime) <= 1e-10 * tinc) : firstDue)
        writeStart(system, t, y, yp);

    tinc = nextTinc(h, tinc);
    double p = t + tinc > tend ? tend : t + tinc;
    const double start = t;
    double steps = 0.0;
    while (t <= tend) {
        if ((tend - t) / tinc <= 1e-10 || system->interruptRequest) return 1;
        // h is the driver's step, adjusted to a whole number per interval;
        // the run's nominal step would overshoot tend.
        const double before = t;
        if (method == 1)
            DoAnABStep(system, n, order, &t, h, y, yp);
        else
            DoAnRKStep(system, n, order, &t, h, y, yp);
        ++system->stats->fixedSteps;
        // Counted rather than summed, and the end of the interval taken as
        // it is: a switch due there (a pulse edge) is met at the last step
        // of the interval, not one step into the next.
        steps += 1.0;
        t = start + steps * h;
        if (std::fabs(tend - t) <= 1e-3 * h) t = tend;
        if (!(t > before)) return 1;  // the step is lost in the time's precision
        if (const int bad = ContainsBadNum(n, y)) stopOnNonFiniteState(system, bad - 1, t, h);
        if (reached(t, p, tinc)) {
            ProcessTime(1);
            bool panic;
            {
                vkr::PrintingMark printing(system);
                panic = stepPoint(system, t, y, yp);
            }
            if (panic) stopOnPanic(system, t, h);
            // A child keeps these records with the one of the start time,
            // in order, until they are flushed.
            vkr::writeRecord(system, t);
            system->lastPrintTime = t;
            tinc = nextTinc(h, tinc);
            // The print points passed are skipped in one computation; the
            // loop after it only mends the rounding of that product.
            if (reached(t, p, tinc)) {
                double skipped = std::floor((t - p) / tinc) + 1.0;
                if (skipped > 1.0 && std::isfinite(skipped)) p += (skipped - 1.0) * tinc;
            }
            for (int k = 0; k < 4 && reached(t, p, tinc) && p + tinc > p; ++k) p += tinc;
            // An interval lost in the precision of the time: the next step
            // is the next print point.
            if (reached(t, p, tinc)) p = std::nextafter(t, HUGE_VAL);
            if (p > tend) p = tend;
        } else if (stepPoint(system, t, y, yp)) {
            stopOnPanic(system, t, h);
        }
    }
    return 1;
}

}  // extern "C"
