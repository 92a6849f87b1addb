// Blocks with a continuous state: the integrator with limits, the lag and
// the continuous delay with its optional lag.
#include "components/signal/vkr_delay_internal.h"
#include "tests/components/signal/signal_support.h"

namespace {

using namespace sigtest;
using comptest::stopStatus;

class Dynamic : public SignalTest {};

// real[1] and real[2] are the upper and lower limits, and ints[0] selects 1 for none or 2 for
// limits. An initial value beyond a limit is clamped to it with a warning; equal limits and an
// out-of-range selection stop the run.
TEST_F(Dynamic, IntegratorInitialValuesAgainstItsLimits)
{
    struct Case {
        int limit;
        double maximum, minimum, initial;
        int status;
        double initialAfter;
        std::string message;
    } cases[] = {
        {2, 1.0, -1.0, 1.0, -1, 1.0, ""},  // a value on a limit is fine
        {1, 1.0, -1.0, 5.0, -1, 5.0, ""},  // no limits: not read
        {2, 1.0, -1.0, 3.0, -1, 1.0,
         "\nThe initial value (3.000000) is greater than the upper limit (1.000000)."
         "\nReset initial value to 1.000000.\nWarning in INT0 instance 1.\n"},
        {2, 1.0, -1.0, -2.0, -1, -1.0,
         "\nThe initial value (-2.000000) is lower than the lower limit (-1.000000)."
         "\nReset initial value to -1.000000.\nWarning in INT0 instance 1.\n"},
        {2, 1.0, 1.0, 3.0, 1, 3.0,
         "\nThe minimum permitted output value 1.000000 must be less than the maximum permitted "
         "output value 1.000000\n\nFatal error in INT0 instance 1.\nTerminating the program.\n"},
        {3, 1.0, 2.0, 0.0, 1, 0.0,
         "\nlimit output must be in range [1..2].\n\nFatal error in INT0 instance 1.\nTerminating the program.\n"},
    };
    for (const Case &c : cases) {
        int n = 1, ints[1] = {c.limit}, is = 0;
        double real[3] = {2.0, c.maximum, c.minimum}, initial = c.initial;
        EXPECT_EQ(stopStatus([&] { int0in_(&n, real, ints, &is, &initial); }), c.status);
        EXPECT_EQ(initial, c.initialAfter);
        EXPECT_EQ(TakeErr(), c.message);
    }
}

TEST_F(Dynamic, IntegratorHoldsAtItsLimitsWhileTheInputPushesOutward)
{
    struct Case {
        int limit, mode;
        double output, input;
        int latched;
        double derivative, outputAfter;
        int latchedAfter, newFlag;
    } cases[] = {
        {2, 0, 0.5, 1.0, 0, 2.0, 0.5, 0, 0},
        {2, 0, 1.2, 1.0, 0, 0.0, 1.0, 1, 0},    // overshoot pulled back, held
        {2, 0, 1.0, 0.0, 1, 0.0, 1.0, 0, 0},    // no push: released
        {2, 0, -1.0, -1.0, 0, 0.0, -1.0, -1, 0},
        {2, 2, 1.0, 0.0, 1, 0.0, 1.0, 1, 3},    // a zero input is a release
        {2, 2, 1.0, 1.0, 1, 0.0, 1.0, 1, 2},
        {2, 2, 1.1, 1.0, 0, 2.0, 1.1, 0, 3},    // reached while free
        {2, 2, -1.0, 1.0, -1, 0.0, -1.0, -1, 3},
        {2, 1, 2.0, 1.0, 0, 2.0, 2.0, 0, 1},    // output: no pull-back
        {1, 0, 5.0, 1.0, 0, 2.0, 5.0, 0, 0},    // no limits
    };
    for (const Case &c : cases) {
        Eval(c.mode, 0.0);
        int n = 1, ints[1] = {c.limit}, is = c.latched;
        double real[3] = {2.0, 1.0, -1.0}, out = c.output, in = c.input, der = -9.0;
        int0_(&n, &out, &der, &in, real, ints, &is, &flag);
        EXPECT_EQ(der, c.derivative) << c.mode << " " << c.output << " " << c.input;
        EXPECT_EQ(out, c.outputAfter) << c.mode << " " << c.output << " " << c.input;
        EXPECT_EQ(is, c.latchedAfter) << c.mode << " " << c.output << " " << c.input;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.output << " " << c.input;
    }
}

TEST_F(Dynamic, LagStartsFromItsInputOnlyWhenAskedAndInAFreshRun)
{
    struct Init {
        double tau;
        int option, status;
        std::string message;
    } inits[] = {
        {0.5, 2, -1, ""},
        {0.0, 1, 1, "Time constant must be strictly positive.\n\nFatal error in LAG1 instance 2.\nTerminating the program.\n"},
        {0.5, 3, 1, "\ninitial value must be in range [1..2].\n\nFatal error in LAG1 instance 2.\nTerminating the program.\n"},
    };
    for (const Init &c : inits) {
        int n = 2, ints[1] = {c.option};
        // real[0] is the time constant and real[1] the gain. A non-positive time constant or an
        // option outside 1..2 stops the run.
        double real[2] = {c.tau, 2.0}, state = 0.0;
        EXPECT_EQ(stopStatus([&] { lag1in_(&n, real, ints, &state); }), c.status);
        EXPECT_EQ(TakeErr(), c.message);
    }
    struct Case {
        int option;
        bool first, continuation;
        // The derivative is (gain * input - state) / tau: (6 - 1) / 0.5 = 10. Option 2 in the
        // first evaluation of a fresh run first sets the state to the input, 3, giving (6 - 3) /
        // 0.5 = 6.
        double state, derivative;
    } cases[] = {
        {2, true, false, 3.0, 6.0},   // starts at u = 3, heads for 2u
        {2, false, false, 1.0, 10.0},
        {2, true, true, 1.0, 10.0},   // a continuation keeps its state
        {1, true, false, 1.0, 10.0},
    };
    for (const Case &c : cases) {
        c.continuation ? SetConRun() : ClearConRun();
        FirstEvaluation(c.first);
        int n = 1, ints[1] = {c.option};
        double real[2] = {0.5, 2.0}, out = 1.0, der = 0.0, in = 3.0;
        lag1_(&n, &out, &der, &in, real, ints);
        EXPECT_EQ(out, c.state);
        EXPECT_EQ(der, c.derivative);
    }
}

TEST_F(Dynamic, ContinuousDelayChecksAndMakesItsBuffer)
{
    const std::string fatal = "\nFatal error in CD001 instance 1.\nTerminating the program.\n";
    struct Case {
        double delay, tau;
        int pairs, lag;
        std::string message;
    } cases[] = {
        {0.5, 0.0, 4, 1, ""},  // no lag: the time constant is not read
        {0.5, 0.1, 10000000, 2, ""},
        {0.0, 0.1, 100, 1, "The delay time (0) must be strictly positive." + fatal},
        {0.5, -1.0, 100, 2, "The time constant (-1) must be strictly positive." + fatal},
        {0.5, 0.1, 3, 1,
         "\nnumber of data pairs stored in interpolation table must be in range [4..10000000].\n" + fatal},
        {0.5, 0.1, 10000001, 1,
         "\nnumber of data pairs stored in interpolation table must be in range [4..10000000].\n" + fatal},
        {0.5, 0.1, 100, 0, "\nuse first order lag must be in range [1..2].\n" + fatal},
    };
    int made = 0;
    for (const Case &c : cases) {
        // ints holds the number of stored pairs (4 to 10000000) and the lag option (1 none, 2
        // lag). real[0] is the delay and real[2] the lag time constant.
        int n = 1, ints[2] = {c.pairs, c.lag}, is = -1;
        double real[3] = {c.delay, 0.0, c.tau};
        EXPECT_EQ(stopStatus([&] { cd001in_(&n, real, ints, &is, nullptr); }),
                  c.message.empty() ? -1 : 1);
        EXPECT_EQ(TakeErr(), c.message);
        if (!c.message.empty()) continue;
        // made counts the accepted cases, so each new buffer is expected to get the next handle,
        // and refused cases create none.
        ASSERT_EQ(is, made++);
        const vkrcomp::DelayBuffer *d = vkrcomp::delayBuffer(is);
        // The ring is made with exactly the requested number of pairs, even at the upper bound of
        // 10000000.
        EXPECT_EQ(d->capacity, c.pairs);
        EXPECT_STREQ(d->owner, "CD001");
        EXPECT_EQ(d->delay, c.delay);
    }
}

TEST_F(Dynamic, ContinuousDelayOutputsTheDelayedInputBesideItsLag)
{
    SetIsUsingFixedSolver(101);
    struct Case {
        int lag;
        bool derivativeGiven, first, continuation;
        double lagAfter, derivative;
    } cases[] = {
        {2, true, true, false, 2.0, 0.0},      // a fresh run starts at the input
        {2, true, false, false, 1.0, 10.0},
        {2, true, true, true, 1.0, 10.0},
        {1, true, true, false, 1.0, -9.0},     // no lag: never touched
        {2, false, true, false, 1.0, -9.0},    // no derivative: nothing integrated
    };
    for (const Case &c : cases) {
        c.continuation ? SetConRun() : ClearConRun();
        FirstEvaluation(c.first);
        int n = 1, ints[2] = {100, c.lag}, is = 0;
        double real[3] = {1.0, 0.0, 0.1};
        cd001in_(&n, real, ints, &is, nullptr);
        double out = 0.0, lag = 1.0, der = -9.0;
        // With a delay of 1 s and input t + 2, the first call has no history and passes the input,
        // 2. Later calls read the input one second back, which is in - 1.
        for (double t : {0.0, 1.0, 2.0}) {
            double in = t + 2.0, time = t;
            cd001_(&n, &out, &in, &lag, c.derivativeGiven ? &der : nullptr, real, ints, &is, &time);
            EXPECT_EQ(out, t == 0.0 ? 2.0 : in - 1.0);
            if (t == 0.0) {
                // A fresh run's first evaluation sets the lag state to 2 with a derivative of 0.
                // Otherwise the lag at 1 moves toward 2 at (2 - 1) / 0.1 = 10.
                EXPECT_EQ(lag, c.lagAfter);
                EXPECT_EQ(der, c.derivative);
            }
            FirstEvaluation(false);
        }
    }
    // Without the lag the generated model passes no state at all.
    int n = 1, ints[2] = {100, 1}, is = 0;
    double real[3] = {1.0, 0.0, 0.0}, out = 0.0, in = 5.0, time = 3.0;
    cd001in_(&n, real, ints, &is, nullptr);
    // Null state pointers are accepted, and the first call on the new buffer returns the input
    // unchanged.
    cd001_(&n, &out, &in, nullptr, nullptr, real, ints, &is, &time);
    EXPECT_EQ(out, 5.0);
}

}  // namespace
