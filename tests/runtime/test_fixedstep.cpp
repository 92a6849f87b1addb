// Fixed-step integration: convergence order of every scheme, stage times,
// print points, the print-interval adjustment and the step bookkeeping.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_fixedstep.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace {

// y' = 5 t^4 - (y - 1 - t^5), exact solution 1 + t^5 from y(0) = 1. The
// solution is flat at t = 0, so the low-order start-up steps of
// Adams-Bashforth stay below the scheme's own error and the observed rate
// is the scheme's order.
std::vector<double> gEvalTimes;

void evalPoly(VKRSystem *, double t, double *y, double *ydot, int, int *)
{
    gEvalTimes.push_back(t);
    ydot[0] = 5.0 * std::pow(t, 4) - (y[0] - 1.0 - std::pow(t, 5));
}

std::vector<double> gRecords;
int gOutputCalls = 0;

void recordWriter(VKRSystem *, double t) { gRecords.push_back(t); }

void countOutput(VKRSystem *s, double t, double *, double *, int *)
{
    ++gOutputCalls;
    s->lastPrintTime = t;
}

class FixedStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(s, nullptr);
        s->eval = evalPoly;
        s->resOutput = countOutput;
        s->resWriter = recordWriter;
        InitFixedStepIntegrate(s);
        gEvalTimes.clear();
        gRecords.clear();
        gOutputCalls = 0;
        cap.clear();
    }

    void recordInterval(double tinc) { recordtinc_(&tinc); }

    // Error at t = 1 after integrating from 0 with step h.
    double errorAtOne(int method, int mode, int order, double h)
    {
        InitFixedStepIntegrate(s);
        setRKMode(mode);
        for (int i = 0; i < 13; ++i) s->explicitWork[i] = 0.0;
        s->y[0] = 1.0;
        s->lastPrintTime = 1e-30;
        recordInterval(1.0);
        FixedStepIntegrate(s, 1, 0.0, 1.0, 1.0, s->y, s->explicitWork, method, order, h);
        return std::fabs(s->y[0] - 2.0);
    }

    // Stop status of a run of one state from y0 over [0, 1] in steps of 0.1,
    // which the model is expected to stop.
    int stopStatusOfRun(double y0, int method, int order)
    {
        InitFixedStepIntegrate(s);
        gRecords.clear();
        cap.clear();
        std::vector<double> y = {y0}, work(5, 0.0);
        return vkrtest::stopStatus([&] {
            FixedStepIntegrate(s, 1, 0.0, 1.0, 0.1, y.data(), work.data(), method, order, 0.1);
        });
    }

    vkrtest::MessageCapture cap;
    vkrtest::CurrentSystem current{1, 1, 1, 0};
    VKRSystem *s = current.get();
};

struct Scheme {
    const char *name;
    int method;  // 1 Adams-Bashforth, 2 Runge-Kutta
    int mode;
    int order;
};

TEST_F(FixedStep, EverySchemeConvergesAtItsOrder)
{
    const Scheme schemes[] = {
        {"AB1", 1, 0, 1},      {"AB2", 1, 0, 2},      {"AB3", 1, 0, 3},      {"AB4", 1, 0, 4},
        {"RK1", 2, 0, 1},      {"RK2 mode 0", 2, 0, 2}, {"RK3 mode 0", 2, 0, 3},
        {"RK4 mode 0", 2, 0, 4}, {"RK2 mode 1", 2, 1, 2}, {"RK3 mode 1", 2, 1, 3},
        {"RK4 mode 1", 2, 1, 4},
    };
    for (const Scheme &sc : schemes) {
        double coarse = errorAtOne(sc.method, sc.mode, sc.order, 1.0 / 16);
        double fine = errorAtOne(sc.method, sc.mode, sc.order, 1.0 / 32);
        double rate = std::log2(coarse / fine);
        EXPECT_NEAR(rate, sc.order, 0.3) << sc.name << ": errors " << coarse << " and " << fine;
    }
}

TEST_F(FixedStep, RungeKuttaStageTimes)
{
    struct Case {
        int mode, order;
        std::vector<double> stages;  // fractions of h after the start-up evaluation
    };
    const Case cases[] = {
        {0, 2, {0.5}},
        {1, 2, {1.0}},
        {0, 3, {1.0 / 3, 2.0 / 3}},
        {1, 3, {0.5, 0.75}},
        {0, 4, {1.0 / 3, 2.0 / 3, 1.0}},
        {1, 4, {0.5, 0.5, 1.0}},
    };
    for (const Case &c : cases) {
        InitFixedStepIntegrate(s);
        setRKMode(c.mode);
        s->y[0] = 1.0;
        double t = 0.0;
        gEvalTimes.clear();
        DoAnRKStep(s, 1, c.order, &t, 0.3, s->y, s->explicitWork);
        ASSERT_EQ(gEvalTimes.size(), c.stages.size() + 1) << c.mode << "/" << c.order;
        EXPECT_EQ(gEvalTimes[0], 0.0);
        for (size_t i = 0; i < c.stages.size(); ++i)
            EXPECT_NEAR(gEvalTimes[i + 1], 0.3 * c.stages[i], 1e-15) << c.mode << "/" << c.order;
        EXPECT_NEAR(t, 0.3, 1e-15);
        EXPECT_EQ(isintermstep_(), 0);
    }
}

TEST_F(FixedStep, AdamsBashforthStartsWithTrueDerivatives)
{
    // y' = t: the first step is Euler from the derivative at 0, the second
    // uses the derivatives at h and 0, and so on; with exact derivatives
    // every step of order >= 2 integrates the linear slope exactly.
    s->eval = [](VKRSystem *, double t, double *, double *ydot, int, int *) { ydot[0] = t; };
    s->y[0] = 0.0;
    double t = 0.0;
    const double h = 0.5;
    double *yp = s->explicitWork;
    DoAnABStep(s, 1, 4, &t, h, s->y, yp);
    EXPECT_DOUBLE_EQ(s->y[0], 0.0);  // Euler with y'(0) = 0
    for (int k = 1; k < 4; ++k) {
        s->eval(s, t, s->y, yp, 0, nullptr);
        double before = s->y[0];
        DoAnABStep(s, 1, 4, &t, h, s->y, yp);
        // Exact increment of integral of t over [t - h, t].
        EXPECT_NEAR(s->y[0] - before, (t * t - (t - h) * (t - h)) / 2, 1e-14) << "step " << k + 1;
    }
    EXPECT_EQ(s->fixedStep->stepCount, 4);
}

TEST_F(FixedStep, StepCountWrapsToTen)
{
    s->fixedStep->stepCount = 9999998;
    double t = 0.0;
    gEvalTimes.clear();
    DoAnABStep(s, 1, 4, &t, 0.1, s->y, s->explicitWork);
    EXPECT_EQ(s->fixedStep->stepCount, 10);
    EXPECT_TRUE(gEvalTimes.empty());  // no start-up evaluation after the wrap
}

TEST_F(FixedStep, PrintPointsAndNoSecondRecordAtTheStart)
{
    recordInterval(0.25);
    s->y[0] = 1.0;
    FixedStepIntegrate(s, 1, 0.0, 1.0, 0.25, s->y, s->explicitWork, 2, 4, 0.125);
    EXPECT_EQ(gOutputCalls, 1);
    ASSERT_EQ(gRecords.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(gRecords[i], 0.25 * (i + 1), 1e-12);
    // The next interval starts where the last record was written.
    FixedStepIntegrate(s, 1, 1.0, 2.0, 0.25, s->y, s->explicitWork, 2, 4, 0.125);
    EXPECT_EQ(gOutputCalls, 1);
    EXPECT_EQ(gRecords.size(), 8u);
    EXPECT_NEAR(s->y[0], 1.0 + std::pow(2.0, 5), 1e-3);
    EXPECT_TRUE(cap.out().empty());
}

TEST_F(FixedStep, EachRunWritesItsStartRecordOnce)
{
    // Whatever time the system last recorded before the run (the
    // placeholder of a new system, an earlier run's last record), the run's
    // first call records its start, and a call that reaches no further
    // before it does not record it again.
    struct Case {
        const char *name;
        double lastRecorded, start;
    };
    const Case cases[] = {
        {"a new system, start at its placeholder", 1e-30, 1e-30},
        {"an earlier run ended at this start", 0.5, 0.5},
        {"an earlier run ended elsewhere", 2.0, 0.5},
    };
    recordInterval(0.25);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InitFixedStepIntegrate(s);
        s->lastPrintTime = c.lastRecorded;
        gOutputCalls = 0;
        gRecords.clear();
        FixedStepIntegrate(s, 1, c.start, c.start, 0.25, s->y, s->explicitWork, 1, 2, 0.125);
        EXPECT_EQ(gOutputCalls, 1);
        FixedStepIntegrate(s, 1, c.start, c.start + 0.5, 0.25, s->y, s->explicitWork, 1, 2, 0.125);
        EXPECT_EQ(gOutputCalls, 1);
        EXPECT_EQ(gRecords.size(), 2u);
    }
}

TEST_F(FixedStep, OneRecordPerPrintTimeWhenTheStepsDoNotAddUpExactly)
{
    // Ten steps of 0.01 end just short of 0.1; the host's next interval
    // starts at 0.1 exactly and must not record it again.
    recordInterval(0.01);
    for (int k = 0; k < 10; ++k)
        FixedStepIntegrate(s, 1, 0.1 * k, 0.1 * (k + 1), 0.01, s->y, s->explicitWork, 1, 2, 0.01);
    EXPECT_EQ(gOutputCalls, 1);
    ASSERT_EQ(gRecords.size(), 100u);
    for (size_t i = 1; i < gRecords.size(); ++i)
        EXPECT_NEAR(gRecords[i] - gRecords[i - 1], 0.01, 1e-12) << i;
}

// Print points are moved past the new time in one computation, however many
// of them a step passes; a record is written after every step.
TEST_F(FixedStep, PrintIntervalsFarBelowTheStep)
{
    for (double tinc : {1e-9, 1e-300}) {
        gRecords.clear();
        InitFixedStepIntegrate(s);
        recordInterval(tinc);
        FixedStepIntegrate(s, 1, 0.0, 0.01, tinc, s->y, s->explicitWork, 1, 2, 0.001);
        ASSERT_EQ(gRecords.size(), 10u) << tinc;
        for (size_t i = 0; i < gRecords.size(); ++i) EXPECT_NEAR(gRecords[i], 0.001 * double(i + 1), 1e-12);
    }
}

TEST_F(FixedStep, InterruptEndsTheLoopBeforeTheNextStep)
{
    recordInterval(1.0);
    s->interruptRequest = 1;
    FixedStepIntegrate(s, 1, 0.0, 1.0, 1.0, s->y, s->explicitWork, 1, 2, 0.1);
    EXPECT_EQ(s->fixedStep->stepCount, 0);
    EXPECT_TRUE(gRecords.empty());
}

TEST_F(FixedStep, ZeroPrintIntervalRecordsOnlyTheEnd)
{
    double zero = 0.0;
    recordtinc_(&zero);
    FixedStepIntegrate(s, 1, 0.0, 0.5, 0.0, s->y, s->explicitWork, 1, 1, 0.1);
    ASSERT_EQ(gRecords.size(), 1u);
    EXPECT_NEAR(gRecords[0], 0.5, 1e-12);
}

TEST_F(FixedStep, StepThatDoesNotDivideTheIntervalPrintsTheMessage)
{
    recordInterval(1.0);
    FixedStepIntegrate(s, 1, 0.0, 2.0, 1.0, s->y, s->explicitWork, 1, 1, 0.3);
    EXPECT_EQ(cap.out(),
              "\n\nFixed step integration:\n"
              "   The step size (0.3) is not an integer submultiple\n"
              "   of the communication interval (1).\n"
              "   Output will occur at the next integration step after\n"
              "   the communication time.\n\n");
    // Records at the first step on or after each print point: 1.2, then 2.0 (capped).
    ASSERT_GE(gRecords.size(), 1u);
    EXPECT_NEAR(gRecords[0], 1.2, 1e-12);
}

TEST_F(FixedStep, FindNewTinc)
{
    struct Case {
        double h, recorded, tinc, expected;
    };
    const double slightly = 1.0 + 10 * DBL_EPSILON;
    const Case cases[] = {
        {0.3, 1.0, 1.0 / slightly, 1.2},                 // not a submultiple: four steps
        {0.1, 1.0, 1.0 / slightly, 1.0 * slightly},      // a submultiple: the recorded one
        {0.1, 0.99999999, 1.0, 0.99999999 * 0.99999999},  // just below ten steps
    };
    for (const Case &c : cases) {
        recordInterval(c.recorded);
        EXPECT_NEAR(FindNewTinc(c.h, c.tinc), c.expected, 1e-12) << c.h << " " << c.recorded;
    }
    recordInterval(0.5);
    EXPECT_EQ(FindNewTinc(0.3, gettinc_()), gettinc_());
    double next;
    EXPECT_NEAR(GetNextPrintTime(&next, 0.0, 10.0, 1.0, 0.3), 0.6, 1e-12);
    EXPECT_NEAR(GetNextPrintTime(&next, 0.0, 0.2, 1.0, 0.3), 0.2, 1e-12);
}

TEST_F(FixedStep, StateAccessorsWithoutState)
{
    setRKMode(1);
    EXPECT_EQ(getRKMode(), 1);
    EXPECT_EQ(setintermstep(s, 1), 1);
    EXPECT_EQ(isintermstep_(), 1);
    FreeFixedStepState(s->fixedStep);
    s->fixedStep = nullptr;
    EXPECT_EQ(getRKMode(), 0);
    EXPECT_EQ(setintermstep(s, 1), 0);
    EXPECT_EQ(isintermstep_(), 0);
}

// A body sliding against dry friction: v' = -1 until it stops at t = 1,
// x' = v. As in a generated evaluation, the stop is latched only in a free
// evaluation, which also puts the velocity state to 0. From t = 1 on the
// body is at rest at x = 0.5.
int gStopped = 0;

void evalSlider(VKRSystem *s, double, double *y, double *ydot, int, int *flag)
{
    if (*flag == 0 && !gStopped && y[1] <= 0.0) {
        gStopped = 1;
        ChangeState(s, &y[1], 0.0);
    }
    ydot[0] = y[1];
    ydot[1] = gStopped ? 0.0 : -1.0;
}

TEST_F(FixedStep, BodyThatStopsStaysAtRest)
{
    // Adams-Bashforth must not carry the sliding derivatives past the stop,
    // and Runge-Kutta must not stop the body at a stage state, which would
    // leave the real velocity at a residue that nothing zeroes.
    const Scheme schemes[] = {
        {"AB2", 1, 0, 2},        {"AB3", 1, 0, 3},        {"AB4", 1, 0, 4},
        {"RK2 mode 0", 2, 0, 2}, {"RK3 mode 0", 2, 0, 3}, {"RK4 mode 0", 2, 0, 4},
        {"RK2 mode 1", 2, 1, 2}, {"RK3 mode 1", 2, 1, 3}, {"RK4 mode 1", 2, 1, 4},
    };
    s->eval = evalSlider;
    recordInterval(3.0);
    const double h = 0.03;  // the stop falls inside a step
    for (const Scheme &sc : schemes) {
        InitFixedStepIntegrate(s);
        setRKMode(sc.mode);
        gStopped = 0;
        std::vector<double> y = {0.0, 1.0}, work(10, 0.0);
        FixedStepIntegrate(s, 2, 0.0, 3.0, 3.0, y.data(), work.data(), sc.method, sc.order, h);
        EXPECT_EQ(y[1], 0.0) << sc.name;
        EXPECT_NEAR(y[0], 0.5, h) << sc.name;
    }
}

// y' = 1 from t = 1 on, latched in free evaluations. Ten steps of 0.1 add
// up to just below 1.
void evalSwitchAtOne(VKRSystem *, double t, double *, double *ydot, int, int *flag)
{
    if (*flag == 0) gStopped = t >= 1.0;
    ydot[0] = gStopped ? 1.0 : 0.0;
}

TEST_F(FixedStep, SwitchAtTheEndOfAnIntervalIsTakenThere)
{
    s->eval = evalSwitchAtOne;
    recordInterval(1.0);
    const Scheme schemes[] = {{"AB1", 1, 0, 1}, {"RK4", 2, 0, 4}};
    for (const Scheme &sc : schemes) {
        InitFixedStepIntegrate(s);
        gStopped = 0;
        gRecords.clear();
        std::vector<double> y = {0.0}, work(5, 0.0);
        FixedStepIntegrate(s, 1, 0.0, 1.0, 1.0, y.data(), work.data(), sc.method, sc.order, 0.1);
        FixedStepIntegrate(s, 1, 1.0, 2.0, 1.0, y.data(), work.data(), sc.method, sc.order, 0.1);
        EXPECT_NEAR(y[0], 1.0, 1e-12) << sc.name;
        ASSERT_EQ(gRecords.size(), 2u) << sc.name;
        EXPECT_EQ(gRecords[0], 1.0) << sc.name;
        EXPECT_EQ(gRecords[1], 2.0) << sc.name;
    }
}

// y' = -1 from 0.25: the level falls below 0 between 0.2 and 0.3, a value
// the model cannot take; it asks for a smaller step and names itself as a
// generated evaluation does.
int gNamed = 0;

void evalDraining(VKRSystem *s, double, double *y, double *ydot, int, int *flag)
{
    ydot[0] = -1.0;
    if (y[0] >= 0.0) return;
    stepdn_();
    int working = *flag, entry = *flag, seen = 0;
    if (gNamed) resdis(s, flag, &working, &entry, "TANK", 2, &seen);
}

TEST_F(FixedStep, ImpossibleValueStopsTheRun)
{
    s->eval = evalDraining;
    recordInterval(0.1);
    struct Case {
        const char *name;
        int method, order, named;
        const char *who;
    };
    const Case cases[] = {
        {"AB1", 1, 1, 0, "   A submodel met a physically impossible value\n"},
        {"AB1 named", 1, 1, 1, "   TANK instance 2 met a physically impossible value\n"},
        {"RK4", 2, 4, 1, "   TANK instance 2 met a physically impossible value\n"},
    };
    for (const Case &c : cases) {
        InitDiscontinuityHandling(s);
        gNamed = c.named;
        EXPECT_EQ(stopStatusOfRun(0.25, c.method, c.order), 1) << c.name;
        EXPECT_EQ(cap.err(), std::string("\n\nFixed step integration stopped at time 0.3:\n") + c.who +
                                 "   (such as a pressure below absolute zero).\n"
                                 "   Try a step size smaller than 0.1.\n\n")
            << c.name;
        // The records before it stay; none is written with the impossible value.
        ASSERT_EQ(gRecords.size(), 2u) << c.name;
        EXPECT_NEAR(gRecords[1], 0.2, 1e-12) << c.name;
    }
}

// The same level, with the message naming the tank recorded in the system
// the integrator is handed, while another system is the current one.
void evalDrainingInItsOwnSystem(VKRSystem *s, double, double *y, double *ydot, int, int *)
{
    ydot[0] = -1.0;
    if (y[0] >= 0.0) return;
    stepdn_();
    vkrFlushMessageTo(s->discHandling, 1, "TANK", 2);
}

TEST_F(FixedStep, ImpossibleValueIsNamedFromTheSystemHanded)
{
    s->eval = evalDrainingInItsOwnSystem;
    vkrtest::CurrentSystem other{1, 1, 1, 0};
    vkrFlushMessageTo(other->discHandling, 1, "PIPE", 7);
    recordInterval(0.1);
    EXPECT_EQ(stopStatusOfRun(0.25, 2, 4), 1);
    EXPECT_EQ(cap.err(), "\n\nFixed step integration stopped at time 0.3:\n"
                         "   TANK instance 2 met a physically impossible value\n"
                         "   (such as a pressure below absolute zero).\n"
                         "   Try a step size smaller than 0.1.\n\n");
}

// y' = -20 y with steps of 0.1: the last stage of Kutta's three-eighths
// rule lands at -2.33 y, the step itself at y / 3.
void evalDecaying(VKRSystem *, double, double *y, double *ydot, int, int *)
{
    ydot[0] = -20.0 * y[0];
    if (y[0] < 0.0) stepdn_();
}

TEST_F(FixedStep, ImpossibleValueInAStageOnlyKeepsTheRun)
{
    s->eval = evalDecaying;
    recordInterval(0.1);
    std::vector<double> y = {1.0}, work(5, 0.0);
    EXPECT_EQ(vkrtest::stopStatus([&] {
                  FixedStepIntegrate(s, 1, 0.0, 1.0, 0.1, y.data(), work.data(), 2, 4, 0.1);
              }),
              -1);
    EXPECT_NEAR(y[0], std::pow(1.0 / 3.0, 10), 1e-12);
    EXPECT_EQ(gRecords.size(), 10u);
}

// y' = 1e300 y overflows in the second step.
void evalExploding(VKRSystem *, double, double *y, double *ydot, int, int *)
{
    ydot[0] = 1e300 * y[0];
}

TEST_F(FixedStep, NonFiniteStateStopsTheRun)
{
    s->eval = evalExploding;
    recordInterval(0.1);
    struct Case {
        const char *name;
        int method, order;
        const char *time;
        size_t records;
    };
    const Case cases[] = {{"AB1", 1, 1, "0.2", 1}, {"RK4", 2, 4, "0.1", 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(stopStatusOfRun(1.0, c.method, c.order), 1) << c.name;
        EXPECT_EQ(cap.err(), std::string("\n\nFixed step integration stopped at time ") + c.time +
                                 ":\n   state 1 is not a finite number.\n"
                                 "   The model diverges, or the step size (0.1) is too large for "
                                 "it.\n\n")
            << c.name;
        EXPECT_EQ(gRecords.size(), c.records) << c.name;
    }
}

TEST_F(FixedStep, StepSizeMessageOncePerRun)
{
    recordInterval(1.0);
    const std::string once =
        "\n\nFixed step integration:\n"
        "   The step size (0.3) is not an integer submultiple\n"
        "   of the communication interval (1).\n"
        "   Output will occur at the next integration step after\n"
        "   the communication time.\n\n";
    for (int run = 0; run < 2; ++run) {
        InitFixedStepIntegrate(s);
        cap.clear();
        for (int k = 0; k < 5; ++k)
            FixedStepIntegrate(s, 1, 2.0 * k, 2.0 * (k + 1), 1.0, s->y, s->explicitWork, 1, 1, 0.3);
        EXPECT_EQ(cap.out(), once) << "run " << run;
    }
}

}  // namespace
