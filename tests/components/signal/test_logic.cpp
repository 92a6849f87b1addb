// Sources, comparators, switch, divider, dead band and saturations.
#include "expressions/vkr_expr.h"
#include "tests/components/signal/signal_support.h"

namespace {

using namespace sigtest;
using comptest::stopStatus;

// The fixture adds nothing to SignalTest.
class Logic : public SignalTest {};

TEST_F(Logic, ParameterOnlyBlocksAcceptAnythingAndTheClockFollowsTime)
{
    int n = 1;
    double real[1] = {-3.0}, same = 4.0;
    // cons0in_ must leave the value it is given at 4. cons00in_ and ga00in_ are tried with a
    // negative and a zero parameter, and none of them may print an error.
    cons0in_(&n, &same);
    cons00in_(&n, real);
    ga00in_(&n, real);
    real[0] = 0.0;
    cons00in_(&n, real);
    ga00in_(&n, real);
    // Each of these initialisers takes only the instance number, so one pointer loop covers them
    // all.
    for (auto init : {clocin_, splt0in_, mul00in_, jun3pin_, jun3min_, ssinkin_}) init(&n);
    EXPECT_EQ(Err(), "");
    EXPECT_EQ(same, 4.0);
    // cloc_ must copy the time into its output, including a tiny time of 1e-9.
    for (double t : {0.0, 0.25, 1e-9, 7.5}) {
        double tout = -1.0, time = t;
        cloc_(&n, &tout, &time);
        EXPECT_EQ(tout, t);
    }
}

// The argument order is a, output, b, latch, flag. In a free evaluation (mode 0), LT00 gives 1
// when b < a and GT00 gives 1 when b > a; equal inputs give 0, and is takes the new output.
// Otherwise the latched is is the output. In mode 2 the flag reads 3 when a fresh comparison would
// disagree with the latch, else 2; mode 1 leaves it at 1.
TEST_F(Logic, ComparatorsLatchInFreeEvaluationsAndReportInLockedOnes)
{
    struct Case {
        bool greater;  // GT00, else LT00
        int mode;
        double a, b;
        int latched;
        double output;
        int latchedAfter, newFlag;
    } cases[] = {
        {false, 0, 1.0, 1.0, 1, 0.0, 0, 0},  // equal inputs give 0
        {true, 0, 1.0, 1.0, 1, 0.0, 0, 0},
        {false, 0, 2.0, 1.0, 0, 1.0, 1, 0},  // b below a
        {true, 0, 1.0, 2.0, 0, 1.0, 1, 0},   // b above a
        {false, 2, 1.0, 2.0, 1, 1.0, 1, 3},  // b crossed a: old output, located
        {true, 2, 2.0, 1.0, 1, 1.0, 1, 3},
        {false, 2, 2.0, 1.0, 1, 1.0, 1, 2},
        {true, 2, 2.0, 1.0, 0, 0.0, 0, 2},
        {false, 1, 1.0, 2.0, 1, 1.0, 1, 1},  // output: kept, nothing reported
    };
    for (const Case &c : cases) {
        Eval(c.mode, 1.0);
        // is carries the latched output in and out of the call.
        int n = 1, is = c.latched;
        double a = c.a, b = c.b, out = -1.0;
        (c.greater ? gt00_ : lt00_)(&n, &a, &out, &b, &is, &flag);
        EXPECT_EQ(out, c.output) << c.greater << c.mode << c.a << c.b;
        EXPECT_EQ(is, c.latchedAfter) << c.greater << c.mode << c.a << c.b;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.greater << c.mode << c.a << c.b;
    }
}

// real[0] = 0.5 is the threshold. A free evaluation picks the first input when control >= 0.5 and
// stores -1, or picks the second and stores 1. In other modes the stored choice holds, and a
// disagreeing control makes the flag 3. While is is still 0, the second input is given whatever
// the control is.
TEST_F(Logic, SwitchSelectsTheFirstInputFromTheThresholdUp)
{
    struct Case {
        int mode;
        double control;
        int latched;
        double output;
        int latchedAfter, newFlag;
    } cases[] = {
        {0, 0.5, 0, 10.0, -1, 0},  // at the threshold: the first input
        {0, 0.4, -1, 20.0, 1, 0},
        {2, 0.5, -1, 10.0, -1, 2},  // equal: no change
        {2, 0.49, -1, 10.0, -1, 3},
        {2, 0.5, 1, 20.0, 1, 3},
        {2, 0.1, 0, 20.0, 0, 2},   // before any free evaluation: the second
        {1, 0.9, 0, 20.0, 0, 1},
    };
    for (const Case &c : cases) {
        Eval(c.mode, 1.0);
        int n = 1, is = c.latched;
        double real[1] = {0.5}, control = c.control, first = 10.0, second = 20.0, out = 0.0;
        // The initialiser is given the case's is. The locked rows show that it leaves is as given.
        switch01in_(&n, real, &is);
        switch01_(&n, &out, &control, &first, &second, real, &is, &flag);
        EXPECT_EQ(out, c.output) << c.mode << " " << c.control;
        EXPECT_EQ(is, c.latchedAfter) << c.mode << " " << c.control;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.control;
    }
}

// div00in_ stores the quiet level in is. Division by zero then follows that stored level, not the
// global one. The result is +1e30 for a positive numerator and -1e30 otherwise, whatever the sign
// of the zero, so 0/0 and -5/-0.0 both give -1e30.
TEST_F(Logic, DividerAnswersZeroByTheQuietLevelTakenAtInitialisation)
{
    const std::string error = "\n\nEvaluation error : attempt to divide by zero.\n";
    struct Case {
        int quiet;
        double numerator, denominator, result;
        int status;
        std::string message;
    } cases[] = {
        {0, 6.0, 3.0, 2.0, -1, ""},
        {2, 5.0, 0.0, 1e30, -1, ""},
        {2, 0.0, 0.0, -1e30, -1, ""},
        {2, -5.0, -0.0, -1e30, -1, ""},
        {1, 5.0, 0.0, 1e30, -1, error + "\nWarning in DIV00 instance 3.\n"},
        {1, -5.0, 0.0, -1e30, -1, error + "\nWarning in DIV00 instance 3.\n"},
        {0, 5.0, 0.0, 0.0, 1, error + "\nFatal error in DIV00 instance 3.\nTerminating the program.\n"},
    };
    for (const Case &c : cases) {
        // Instance 3 appears in the messages. Note that the denominator is the first input
        // argument of div00_.
        int n = 3, is = -1, quiet = c.quiet;
        expsetquieteval_(&quiet);
        div00in_(&n, &is);
        EXPECT_EQ(is, c.quiet);
        quiet = 2;  // the level of the initialisation counts
        expsetquieteval_(&quiet);
        double num = c.numerator, den = c.denominator, out = 0.0;
        // The outcome and message must be the same in every evaluation mode. In the fatal case out
        // keeps its starting 0.
        for (int mode : {0, 1, 2}) {
            Eval(mode, 1.0);
            EXPECT_EQ(stopStatus([&] { div00_(&n, &den, &out, &num, &is); }), c.status);
            EXPECT_EQ(out, c.result) << c.quiet << " " << c.numerator << " " << c.denominator;
            EXPECT_EQ(TakeErr(), c.message) << c.quiet << " " << c.numerator;
        }
    }
}

// The width upper - lower must be positive: 1e-30 is accepted, while 0 and -1 stop the run. The
// message prints the width with %g, e.g. "0" and "-1".
TEST_F(Logic, DeadBandNeedsAPositiveWidthAndLeavesItsParameters)
{
    struct Case {
        double lower, upper;
        int status;
    } cases[] = {{0.0, 1e-30, -1}, {-1.0, 2.0, -1}, {1.0, 1.0, 1}, {2.0, 1.0, 1}};
    for (const Case &c : cases) {
        int n = 2, is = 0;
        double real[2] = {c.lower, c.upper};
        EXPECT_EQ(stopStatus([&] { dead0in_(&n, real, &is); }), c.status);
        if (c.status == 1) {
            char value[40];
            std::snprintf(value, sizeof value, "%g", c.upper - c.lower);
            EXPECT_EQ(TakeErr(), std::string("\nSubmodel DEAD instance 2\nMaximum value - Minimum value "
                                             "must be +ve\nValue is ") + value + "\n\nTerminating program\n\n");
        }
    }
    int n = 1, is = 0;
    double real[2] = {-1.0, 2.0}, out = 0.0;
    struct Step {
        int mode;
        double input, output;
        int side, newFlag;
    } steps[] = {{0, 3.0, 1.0, 1, 0}, {2, 1.5, -0.5, 1, 3}, {0, 1.5, 0.0, 0, 0}, {0, -3.0, -2.0, -1, 0}};
    for (const Step &s : steps) {
        Eval(s.mode, 0.0);
        double in = s.input;
        dead0_(&n, &out, &in, real, &is);
        EXPECT_EQ(out, s.output) << s.input;
        EXPECT_EQ(is, s.side) << s.input;
        EXPECT_EQ(NewFlag(), s.newFlag) << s.input;
    }
    // The evaluation must not write into its parameter array.
    EXPECT_EQ(real[0], -1.0);
    EXPECT_EQ(real[1], 2.0);
}

// All faults are printed before the single fatal line. The half range is checked only for the
// smooth form (handling 1, polynomial 1), and 1e-30 is enough there.
TEST_F(Logic, SaturationRefusesItsFaultsTogether)
{
    const std::string fatal = "\nFatal error in SAT0 instance 1.\nTerminating the program.\n";
    struct Case {
        double minimum, maximum, half;
        int handling, polynomial;
        std::string message;
    } cases[] = {
        {0.0, 1.0, 0.0, 2, 1, ""},  // latched: the half range is not read
        {0.0, 1.0, 0.0, 1, 2, ""},  // plain clamp: nor here
        {0.0, 1.0, 1e-30, 1, 1, ""},
        {1.0, 1.0, 0.1, 2, 1,
         "Minimum permitted value (1.000000) must be lower than maximum permitted value (1.000000).\n" + fatal},
        {0.0, 1.0, 0.0, 1, 1,
         "Half range of interval where polynomial interpolation is used (0.000000) must be positive.\n" + fatal},
        {2.0, 1.0, 0.1, 3, 0,
         "Minimum permitted value (2.000000) must be lower than maximum permitted value (1.000000).\n"
         "\ndiscontinuity handling must be in range [1..2].\n"
         "\npolynomial interpolation must be in range [1..2].\n" + fatal},
    };
    for (const Case &c : cases) {
        int n = 1, is = 0, ints[2] = {c.handling, c.polynomial};
        double real[3] = {c.minimum, c.maximum, c.half};
        // No message means the run continues (-1); any message means status 1.
        EXPECT_EQ(stopStatus([&] { sat0in_(&n, real, ints, &is); }), c.message.empty() ? -1 : 1);
        EXPECT_EQ(TakeErr(), c.message);
    }
}

// Limits are 0 and 1 with half range 0.1. The latched form holds its side while locked, and the
// flag then reads 3. The smooth form's expected values fit a parabola near each limit: at 1.0, 1 -
// (1 - 0.9)^2 / (4 * 0.1) = 0.975; at -0.05, (-0.05 + 0.1)^2 / 0.4 = 0.00625. Polynomial 2 is a
// plain clamp with no side kept.
TEST_F(Logic, SaturationLatchedSmoothOrPlain)
{
    struct Case {
        int handling, polynomial, mode;
        double input, output;
        int side, newFlag;
    } cases[] = {
        {2, 1, 0, 1.2, 1.0, 1, 0},
        {2, 1, 2, 0.5, 1.0, 1, 3},    // latched at the maximum, back inside
        {2, 1, 0, 0.5, 0.5, 0, 0},
        {1, 1, 0, 0.5, 0.5, 0, 0},     // more than the half range inside
        {1, 1, 0, 1.2, 1.0, 0, 0},     // more than the half range beyond
        {1, 1, 0, 1.0, 0.975, 0, 0},   // on the limit: the parabola
        {1, 1, 2, -0.05, 0.00625, 0, 2},
        {1, 2, 0, -3.0, 0.0, 0, 0},
        {1, 2, 2, 1.5, 1.0, 0, 2},
        {1, 2, 0, 0.25, 0.25, 0, 0},
    };
    for (const Case &c : cases) {
        Eval(c.mode, 0.0);
        // Only the latched form outside a free evaluation starts with the maximum side stored.
        int n = 1, is = c.handling == 2 && c.mode != 0 ? 1 : 0, ints[2] = {c.handling, c.polynomial};
        double real[3] = {0.0, 1.0, 0.1}, in = c.input, out = -9.0;
        sat0_(&n, &out, &in, real, ints, &is, &flag);
        // A tolerance is used because the parabola values are not exact in binary.
        EXPECT_NEAR(out, c.output, 1e-15) << c.handling << c.polynomial << " " << c.input;
        EXPECT_EQ(is, c.side) << c.handling << c.polynomial << " " << c.input;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.handling << c.polynomial << " " << c.input;
    }
}

// The argument order is output, upper, input, lower, side, flag. A free evaluation clamps and
// records the side: equal limits give that value on side -1. A locked evaluation with the limits
// crossed passes the input through with flag 3 (mode 2) or 1 (mode 1). Only a free evaluation
// stops the run for crossed limits.
TEST_F(Logic, VariableSaturationStopsWhenItsLimitsCross)
{
    struct Case {
        int mode;
        double upper, input, lower;
        int side;
        double output;
        int sideAfter, newFlag, status;
    } cases[] = {
        {0, 1.0, 2.0, 0.0, 0, 1.0, 1, 0, -1},
        {0, 1.0, 0.5, 1.0, 0, 1.0, -1, 0, -1},  // equal limits: that value
        {0, 1.0, 0.5, 0.0, 1, 0.5, 0, 0, -1},
        {2, 1.0, 0.5, 0.0, 0, 0.5, 0, 2, -1},
        {2, 0.0, 0.5, 1.0, 0, 0.5, 0, 3, -1},   // crossing located
        {1, 0.0, 0.5, 1.0, 0, 0.5, 0, 1, -1},
        {0, 0.0, 0.5, 1.0, 0, 0.0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        Eval(c.mode, 0.0);
        int n = 4, is = c.side;
        double upper = c.upper, in = c.input, lower = c.lower, out = 0.0;
        sigvsat0in_(&n, &is);
        EXPECT_EQ(stopStatus([&] { sigvsat0_(&n, &out, &upper, &in, &lower, &is, &flag); }), c.status);
        if (c.status == 1) {
            EXPECT_EQ(TakeErr(), "\nUpper limit (0) must be greater or equal to lower limit (1).\n"
                                 "\nFatal error in SIGVSAT0 instance 4.\nTerminating the program.\n");
            // After the stop the output and side are not checked.
            continue;
        }
        EXPECT_EQ(out, c.output) << c.mode << " " << c.input;
        EXPECT_EQ(is, c.sideAfter) << c.mode << " " << c.input;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.mode << " " << c.input;
    }
}

}  // namespace
