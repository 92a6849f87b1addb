// Pulse-width modulation and staged sources: their edges and stage ends,
// latched in free evaluations and announced as hard time events.
#include <vector>

#include "tests/components/signal/signal_support.h"

namespace {

using namespace sigtest;
using comptest::near;
using comptest::stopStatus;

// The fixture adds nothing to SignalTest.
class Sources : public SignalTest {};

// An edge is the time of a change and the output level after it.
struct Edge {
    double t;
    double level;
};

// Free evaluations on a 1 ms grid and at every announced switching time,
// from 0 to end; the edges of the output as they happen.
std::vector<Edge> runPwm(double *real, double duty, double end, int *flag)
{
    // ton, toff, tnext and copy are the block's states and persist across the whole loop. out
    // starts at -1, so the first evaluation always records an edge.
    int n = 1, is = 0;
    double ton = 0, toff = 0, tnext = 0, copy = 0, out = -1.0, previous = -1.0;
    std::vector<Edge> edges;
    double t = 0.0;
    bool first = true;
    while (t <= end) {
        // Only the first step is marked as the first call.
        GetGlobalSystem()->firstCall = first ? 1 : 0;
        first = false;
        *flag = 0;
        disini_(flag);
        SetTimeAtThisStep(t);
        double d = duty, time = t;
        pwm1_(&n, &out, &d, &ton, &toff, &tnext, &copy, real, &is, flag, &time);
        if (out != previous) edges.push_back({t, out});
        previous = out;
        // This gives the next millisecond after t. The 1e-6 stops a product just below an integer
        // from flooring one step back: t*1000 = 49.9999999 would otherwise yield 0.050 again
        // instead of 0.051.
        double grid = std::floor(t * 1000.0 + 1e-6) / 1000.0 + 0.001;
        // An announced switching time strictly between t and the next grid point is evaluated
        // exactly. This is how edges at 0.025 or 0.125 are hit.
        t = tnext > t && tnext < grid ? tnext : grid;
    }
    return edges;
}

TEST_F(Sources, PwmSwitchingTimes)
{
    struct Case {
        double frequency, delay, duty;
        std::vector<Edge> edges;
    } cases[] = {
        {10.0, 0.05, 0.3, {{0.0, 0}, {0.05, 5}, {0.08, 0}, {0.15, 5}, {0.18, 0}, {0.25, 5}, {0.28, 0}}},
        {10.0, 0.1, 0.5, {{0.0, 0}, {0.1, 5}, {0.15, 0}, {0.2, 5}, {0.25, 0}}},  // delay = period
        {10.0, 0.0, 0.25, {{0.0, 5}, {0.025, 0}, {0.1, 5}, {0.125, 0}, {0.2, 5}, {0.225, 0}}},
        {10.0, 0.0, 1.5, {{0.0, 5}}},     // acts as 1: high for good
        {10.0, 0.0, 1.0, {{0.0, 5}}},
        {10.0, 0.02, -0.2, {{0.0, 0}}},   // acts as 0: no high time
        {10.0, 0.0, 0.0, {{0.0, 0}}},
    };
    for (const Case &c : cases) {
        // The parameters are the frequency, minimum 0, maximum 5 and delay. At 10 Hz the period is
        // 0.1: with delay 0.05 and duty 0.3 the output rises at 0.05 and falls at 0.05 + 0.03 =
        // 0.08.
        double real[4] = {c.frequency, 0.0, 5.0, c.delay};
        std::vector<Edge> edges = runPwm(real, c.duty, 0.29, &flag);
        ASSERT_EQ(edges.size(), c.edges.size()) << c.duty;
        for (size_t k = 0; k < edges.size(); k++) {
            // Switching times are sums of doubles, so they are compared within 1e-9.
            EXPECT_TRUE(near(edges[k].t, c.edges[k].t, 1e-9)) << c.duty << " edge " << k;
            EXPECT_EQ(edges[k].level, c.edges[k].level) << c.duty << " edge " << k;
        }
    }
}

// With 10 Hz and duty 0.3, a rise at 0 ends at 0.03. Later duties and locked evaluations must not
// move that end.
TEST_F(Sources, PwmStatesChangeOnlyInFreeEvaluations)
{
    int n = 1, is = 0;
    double real[4] = {10.0, -1.0, 1.0, 0.0};
    double ton = 0, toff = 0, tnext = 0, copy = 0, out = 0, duty = 0.3, t = 0.0;
    // The first-evaluation mark is set only around the first call and cleared right after it.
    FirstEvaluation(true);
    Eval(0, t);
    pwm1_(&n, &out, &duty, &ton, &toff, &tnext, &copy, real, &is, &flag, &t);
    FirstEvaluation(false);
    EXPECT_EQ(out, 1.0);
    EXPECT_TRUE(near(tnext, 0.03));
    // Locked past the end of the high time: kept, and located at that end.
    duty = 0.9;
    t = 0.05;
    Eval(2, t);
    pwm1_(&n, &out, &duty, &ton, &toff, &tnext, &copy, real, &is, &flag, &t);
    EXPECT_EQ(out, 1.0);
    // The locked call is past 0.03, so the output holds and the hard event is the stored end.
    EXPECT_EQ(HardEvent(), tnext);
    EXPECT_TRUE(near(tnext, 0.03));
    // A new duty in the middle of a high time does not stretch it.
    t = 0.02;
    Eval(0, t);
    pwm1_(&n, &out, &duty, &ton, &toff, &tnext, &copy, real, &is, &flag, &t);
    EXPECT_EQ(out, 1.0);
    EXPECT_TRUE(near(tnext, 0.03));
    // A duty leaving [0, 1] in a locked evaluation is reported by the clamp.
    duty = 1.2;
    t = 0.025;
    Eval(2, t);
    pwm1_(&n, &out, &duty, &ton, &toff, &tnext, &copy, real, &is, &flag, &t);
    // Duty 1.2 is outside [0, 1]. In the locked evaluation this makes the flag read 3.
    EXPECT_EQ(NewFlag(), 3);
    // A continuation keeps its states at the first evaluation.
    SetConRun();
    // In a continuation run the first evaluation keeps tnext instead of restarting the pulse.
    FirstEvaluation(true);
    double saved = tnext;
    t = 0.026;
    Eval(0, t);
    pwm1_(&n, &out, &duty, &ton, &toff, &tnext, &copy, real, &is, &flag, &t);
    EXPECT_EQ(tnext, saved);
}

TEST_F(Sources, PwmInitialisationFaults)
{
    const std::string fatal = "\nFatal error in PWM1 instance 1.\nTerminating the program.\n";
    struct Case {
        double frequency, minimum, maximum, delay;
        std::string message;
    } cases[] = {
        {10.0, 0.0, 1.0, 0.1, ""},
        {10.0, 0.0, 1.0, 0.0, ""},
        {0.0, 0.0, 1.0, 0.0, "\nfrequency must be > 0" + fatal},
        {10.0, 0.0, 1.0, -0.01, "\ntime delay must be >= 0" + fatal},
        {10.0, 0.0, 1.0, 0.11, "\ntime delay cannot be greater than the period" + fatal},
        {10.0, 1.0, 1.0, 0.0, "\nminimum output should be lower than maximum output" + fatal},
    };
    for (const Case &c : cases) {
        int n = 1, is = 0;
        // s receives the four states the initialiser sets.
        double real[4] = {c.frequency, c.minimum, c.maximum, c.delay}, s[4] = {};
        // A delay equal to the period (0.1) is accepted, but 0.11 is not.
        EXPECT_EQ(stopStatus([&] { pwm1in_(&n, real, &is, &s[0], &s[1], &s[2], &s[3]); }),
                  c.message.empty() ? -1 : 1);
        EXPECT_EQ(TakeErr(), c.message);
    }
}

// real[0] is the start time, followed by a, b and duration for each of up to 8 stages. ints holds
// the stage count and 1 (once) or 2 (cyclic). rs[k] is the start plus the first k durations. is[0]
// is the current stage and is[1] the cycle.
class Staged : public SignalTest {
protected:
    double real[25] = {};
    int ints[2] = {1, 1};
    double rs[9] = {};
    int is[3] = {};

    // Stage k (1-based) from a to b over a duration.
    void Stage(int k, double a, double b, double duration)
    {
        // Stage k occupies real[3k-2], real[3k-1] and real[3k].
        real[1 + 3 * (k - 1)] = a;
        real[2 + 3 * (k - 1)] = b;
        real[3 + 3 * (k - 1)] = duration;
    }
    int Init()
    {
        int n = 1;
        return stopStatus([&] { ud00in_(&n, real, ints, rs, is); });
    }
    double Out(int mode, double t)
    {
        Eval(mode, t);
        int n = 1;
        double out = -99.0, time = t;
        // out starts at -99, so an output the call leaves unwritten is visible.
        ud00_(&n, &out, real, ints, rs, is, &flag, &time);
        return out;
    }
};

TEST_F(Staged, OnceThroughTheStagesThenTheLastValue)
{
    real[0] = 1.0;
    Stage(1, 0.0, 10.0, 2.0);
    ASSERT_EQ(Init(), -1);
    // Start 1 plus duration 2 gives the boundaries 1 and 3.
    EXPECT_EQ((std::vector<double>(rs, rs + 2)), (std::vector<double>{1.0, 3.0}));
    const double nan = std::nan("");
    struct Step {
        int mode;
        double t, output;
        int stage;
        double event;
        bool warns;
    } steps[] = {
        {0, 0.0, 0.0, 0, nan, false},
        {0, 1.0, 0.0, 1, nan, false},
        {0, 2.0, 5.0, 1, nan, false},
        {2, 3.5, 12.5, 1, 3.0, false},   // past the end: held and located there
        {0, 3.0, 10.0, 2, nan, true},
        {0, 4.0, 10.0, 2, nan, false},   // warned once
        {2, 5.0, 10.0, 2, nan, false},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(Out(s.mode, s.t), s.output) << s.t;
        EXPECT_EQ(is[0], s.stage) << s.t;
        // Steps without an expected event only require that the flag does not read 6.
        if (std::isnan(s.event))
            EXPECT_NE(NewFlag(), 6) << s.t;
        else
            EXPECT_EQ(HardEvent(), s.event) << s.t;
        EXPECT_EQ(TakeErr(), s.warns ? "\nEntering into stage 2 which has not been defined (t=3s)."
                                       "\nThe stages are set for time up to 3s."
                                       "\nOutput value will remain constant to 10."
                                       "\nWarning in UD00 instance 1\n"
                                     : "")
            << s.t;
    }
}

// Eight stages of 0.5 from time 0 end at rs[8] = 4. At 2.25 stage 5 runs halfway from 5 to 6,
// giving 5.5. Past the end, stage 9 holds the last b (9) with no warning.
TEST_F(Staged, AllEightStagesLeaveWithoutAWarning)
{
    ints[0] = 8;
    for (int k = 1; k <= 8; k++) Stage(k, k, k + 1.0, 0.5);
    ASSERT_EQ(Init(), -1);
    EXPECT_EQ(rs[8], 4.0);
    EXPECT_EQ(Out(0, 2.25), 5.5);
    EXPECT_EQ(Out(0, 10.0), 9.0);
    EXPECT_EQ(is[0], 9);
    EXPECT_EQ(Err(), "");
}

TEST_F(Staged, CyclicStagesRepeatAndTheirEndsAreLocated)
{
    const double nan = std::nan("");
    struct Step {
        int mode;
        double t, output;
        int stage, cycle;
        double event;
    };
    struct Case {
        const char *what;
        double start;
        std::vector<double> stages;  // a, b, duration per stage
        std::vector<Step> steps;
    } cases[] = {
        {"one ramp", 1.0, {0.0, 10.0, 2.0},
         {{0, 0.5, 0.0, 0, 0, nan},
          {0, 1.0, 0.0, 1, 0, nan},
          {0, 3.0, 0.0, 1, 1, nan},    // the ramp again
          {0, 4.0, 5.0, 1, 1, nan},
          {2, 5.5, 12.5, 1, 1, 5.0},   // into the next cycle: located at 5
          {0, 5.0, 0.0, 1, 2, nan},
          {0, 9.5, 2.5, 1, 4, nan}}},
        {"up and down", 0.0, {0.0, 1.0, 1.0, 1.0, 0.0, 1.0},
         {{0, 0.5, 0.5, 1, 0, nan},
          {0, 1.5, 0.5, 2, 0, nan},
          {0, 2.25, 0.25, 1, 1, nan},
          {2, 3.25, 1.25, 1, 1, 3.0},  // held in stage 1 past its end
          {0, 3.75, 0.25, 2, 1, nan},
          {0, 6.5, 0.5, 1, 3, nan}}},
    };
    for (const Case &c : cases) {
        // The arrays are reset because both cases share one fixture.
        std::fill(std::begin(real), std::end(real), 0.0);
        std::fill(std::begin(is), std::end(is), 0);
        real[0] = c.start;
        ints[0] = int(c.stages.size() / 3);
        ints[1] = 2;
        for (int k = 1; k <= ints[0]; k++)
            Stage(k, c.stages[3 * (k - 1)], c.stages[3 * k - 2], c.stages[3 * k - 1]);
        ASSERT_EQ(Init(), -1);
        for (const Step &s : c.steps) {
            // For the ramp the cycle length is 2, so at 9.5 the fourth cycle started at 9 and the
            // output is 0.5 / 2 * 10 = 2.5.
            EXPECT_EQ(Out(s.mode, s.t), s.output) << c.what << " " << s.t;
            EXPECT_EQ(is[0], s.stage) << c.what << " " << s.t;
            EXPECT_EQ(is[1], s.cycle) << c.what << " " << s.t;
            if (std::isnan(s.event))
                EXPECT_NE(NewFlag(), 6) << c.what << " " << s.t;
            else
                EXPECT_EQ(HardEvent(), s.event) << c.what << " " << s.t;
        }
        EXPECT_EQ(Err(), "");
    }
}

TEST_F(Staged, InitialisationFaults)
{
    const std::string fatal = "\nFatal error in UD00 instance 1.\nTerminating the program.\n";
    struct Case {
        int stages, cyclic;
        double secondDuration;
        std::string message;
        double b2;  // the second boundary after the initialisation
    } cases[] = {
        {3, 2, 1.0, "", 3.0},
        {3, 1, 0.0, "Stage 2 has duration 0\nThis is not possible" + fatal, 2.0},
        {3, 1, 1e-20, "Stage 2 has duration 1e-20\nThis is not possible" + fatal, 2.0},
        {9, 1, 1.0, "\nnumber of stages must be in range [1..8].\n" + fatal, -7.0},
        {0, 1, 1.0, "\nnumber of stages must be in range [1..8].\n" + fatal, -7.0},
        {2, 3, 1.0, "\ncyclic must be in range [1..2].\n" + fatal, 3.0},
    };
    for (const Case &c : cases) {
        // rs is filled with -7 so that the case shows which boundaries the initialiser wrote.
        std::fill(std::begin(rs), std::end(rs), -7.0);
        real[0] = 1.0;
        for (int k = 1; k <= 8; k++) Stage(k, 0.0, 1.0, 1.0);
        // real[6] is the duration of stage 2. Both 0 and 1e-20 are refused, yet rs[2] = 1 + 1 +
        // that duration is still stored.
        real[6] = c.secondDuration;
        ints[0] = c.stages;
        ints[1] = c.cyclic;
        EXPECT_EQ(Init(), c.message.empty() ? -1 : 1);
        EXPECT_EQ(TakeErr(), c.message);
        // A stage count out of range leaves rs untouched. A bad cyclic option does not.
        EXPECT_EQ(rs[2], c.b2);
    }
}

}  // namespace
