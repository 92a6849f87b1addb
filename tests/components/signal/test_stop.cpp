// Stop and message block: at once, after the next print time, message only,
// and its refusals.
#include "expressions/vkr_expr.h"
#include "tests/components/signal/signal_support.h"

namespace {

using namespace sigtest;
using comptest::stopStatus;

// ints holds the stop, message type, edit and when-to-stop options, in the order their range
// messages name them. texts[1] is the user's message. xref is the reference value the block reads
// and may overwrite.
class Stop : public SignalTest {
protected:
    int ints[4] = {1, 1, 1, 1};
    char *texts[2] = {nullptr, const_cast<char *>("Pressure too high")};
    double rs[2] = {};
    int is[3] = {};
    double xref = 0.0;

    int Init(const char *condition, int stop, int type, int edit, int when, double x0 = 0.0)
    {
        ints[0] = stop, ints[1] = type, ints[2] = edit, ints[3] = when;
        texts[0] = const_cast<char *>(condition);
        xref = x0;
        int n = 1;
        // Init returns the stop status, -1 when the run goes on.
        return stopStatus([&] { stop0in_(&n, ints, texts, rs, is, &xref); });
    }
    // One evaluation; the stop status, -1 when the run goes on.
    int Step(int mode, double t, double x, bool printing = false, bool first = false)
    {
        Eval(mode, t);
        // The printing flag on the system is set or cleared on every step, so earlier steps never
        // leak into it.
        printing ? SetIsPrinting(sys) : ClearIsPrinting(sys);
        FirstEvaluation(first);
        int n = 1;
        double in = x, time = t;
        return stopStatus([&] { stop0_(&n, &in, &xref, ints, texts, rs, is, &flag, &time); });
    }
};

// The free evaluation after the located instant ends the run with status 0. The message goes to
// the output stream and names the located time 2, not the later evaluation times.
TEST_F(Stop, StopsAtOnceAtTheFreeEvaluationAfterTheLocatedInstant)
{
    ASSERT_EQ(Init("t > 2", 1, 1, 1, 1), -1);
    struct Evaluation {
        int mode;
        double t;
        int status, newFlag;
    } evaluations[] = {
        {0, 0.0, -1, 0},
        {2, 2.5, -1, 3},       // located
        {2, 2.0, -1, 2},
        {0, 2.0, -1, 0},
        {1, 2.0000001, -1, 1},
        {0, 2.0000001, 0, 0},  // the orderly end
    };
    bool first = true;
    for (const Evaluation &e : evaluations) {
        EXPECT_EQ(Step(e.mode, e.t, 0.0, false, first), e.status) << e.t;
        first = false;
        if (e.status == -1) {
            EXPECT_EQ(NewFlag(), e.newFlag) << e.t;
        }
    }
    EXPECT_EQ(Out(), "Simulation stopped by STOP0 instance 1\nExpression 't > 2' is true at time 2 seconds\n");
    EXPECT_EQ(Err(), "");
}

TEST_F(Stop, StopsAfterTheRecordOfTheNextPrintTime)
{
    // When-to-stop 2 waits for the next print record. Type 2 and edit 2 send the user's message to
    // the error stream, with a trailing space. is[2] counts the steps: seen while locked,
    // confirmed in the next free evaluation, print record written, stop.
    ASSERT_EQ(Init("x > 1", 1, 2, 2, 2, 7.0), -1);
    struct Evaluation {
        int mode;
        double t, x;
        bool printing;
        int status, stopState;
    } evaluations[] = {
        {0, 0.0, 0.0, false, -1, 0},
        {2, 2.2, 3.0, false, -1, 0},   // the comparison holds its branch while locked
        {0, 2.1, 1.5, false, -1, 0},   // true from the located instant on
        {2, 2.2, 1.6, false, -1, 1},   // seen while locked
        {0, 2.2, 1.6, false, -1, 2},   // confirmed in the next free evaluation
        {2, 2.4, 1.7, false, -1, 2},
        {1, 2.5, 1.8, true, -1, 3},    // the record of the print time is written
        {0, 2.5, 1.8, false, 0, 3},
    };
    bool first = true;
    for (const Evaluation &e : evaluations) {
        EXPECT_EQ(Step(e.mode, e.t, e.x, e.printing, first), e.status) << e.t;
        first = false;
        EXPECT_EQ(is[2], e.stopState) << e.t;
    }
    // xref was 7 at initialisation and is replaced by the input at confirmation.
    EXPECT_EQ(xref, 1.6);  // the input when the stop was confirmed
    EXPECT_EQ(Err(), "Simulation stopped by STOP0 instance 1\nPressure too high \n");
    EXPECT_EQ(Out(), "");
}

TEST_F(Stop, AMessageOnlyBlockSpeaksOnceAndTheReferenceIsTheFirstValue)
{
    // Stop option 2 only prints. The reference is taken at the first evaluation, so xref is
    // overwritten after Init.
    ASSERT_EQ(Init("x > xref", 2, 1, 1, 1, 5.0), -1);
    xref = 1.0;  // the value at the first evaluation counts, not the initial one
    struct Evaluation {
        double t, x;
        bool speaks;
    } evaluations[] = {
        {0.0, 2.0, false},  // true at the first evaluation's time: nothing yet
        {0.5, 2.0, true},
        {0.6, 0.0, false},
        {0.7, 2.0, false},  // true again: never again
    };
    bool first = true;
    for (const Evaluation &e : evaluations) {
        EXPECT_EQ(Step(0, e.t, e.x, false, first), -1);
        first = false;
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "Message from STOP0 instance 1:\nExpression 'x > xref' is true at time %g seconds\n",
                      e.t);
        EXPECT_EQ(Out(), e.speaks ? expected : "") << e.t;
        // The captured output is cleared so that each Out() shows only its own step.
        capture.clear();
    }
    EXPECT_EQ(rs[1], 1.0);
    EXPECT_EQ(xref, 1.0);
    EXPECT_EQ(is[1], 0);
}

// In a stabilizing run the condition, though true at t = 5, neither stops the run nor prints.
TEST_F(Stop, NothingHappensInAStabilizingRun)
{
    ASSERT_EQ(Init("t > 1", 1, 1, 1, 1), -1);
    SetStabilizingRun();
    EXPECT_EQ(Step(0, 0.0, 0.0, false, true), -1);
    EXPECT_EQ(Step(2, 5.0, 0.0), -1);
    EXPECT_EQ(Step(0, 5.0, 0.0), -1);
    EXPECT_EQ(Out(), "");
}

TEST_F(Stop, ConditionsMustGiveABooleanAndParse)
{
    const std::string fatal = "\nFatal error in STOP0 instance 1.\nTerminating the program.\n";
    // "0.5" parses, so initialisation succeeds. The non-boolean result stops the run at the first
    // evaluation.
    ASSERT_EQ(Init("0.5", 1, 1, 1, 1), -1);
    EXPECT_EQ(Step(0, 1.0, 0.0), 1);
    EXPECT_EQ(TakeErr(), "Expression '0.5' must supply a boolean result (0 or 1).\n" + fatal);

    struct Case {
        const char *condition;
        int stop, type, edit, when;
        std::string tail;
    } cases[] = {
        {"x >", 1, 1, 1, 1, "Cannot interpret expression 'x >'\n" + fatal},
        {"x > 1", 3, 1, 1, 1, "\nstop the simulation must be in range [1..2].\n" + fatal},
        {"x > 1", 1, 0, 3, 1,
         "\ntype of message must be in range [1..2].\n\nedit the default message must be in range [1..2].\n" + fatal},
        {"x > 1", 1, 1, 1, 9, "\nwhen to stop after condition is satisfied must be in range [1..2].\n" + fatal},
    };
    for (const Case &c : cases) {
        // Several bad options are reported together before the fatal line.
        EXPECT_EQ(Init(c.condition, c.stop, c.type, c.edit, c.when), 1) << c.condition;
        std::string err = TakeErr();
        ASSERT_GE(err.size(), c.tail.size()) << err;
        EXPECT_EQ(err.substr(err.size() - c.tail.size()), c.tail);
    }
}

TEST_F(Stop, EvaluationErrorsFollowTheQuietLevel)
{
    struct Case {
        int quiet, status;
        std::string tail;
    } cases[] = {
        {2, -1, ""},
        {1, -1, "Please check expression 'sqrt(x) > 1'\n\nWarning in STOP0 instance 1.\n"},
        {0, 1, "Please check expression 'sqrt(x) > 1'\n\nFatal error in STOP0 instance 1.\nTerminating the program.\n"},
    };
    for (const Case &c : cases) {
        int quiet = c.quiet;
        // The quiet level is set before Init, as in the expression function tests.
        expsetquieteval_(&quiet);
        ASSERT_EQ(Init("sqrt(x) > 1", 1, 1, 1, 1), -1);
        EXPECT_EQ(Step(0, 1.0, -4.0), c.status);
        std::string err = TakeErr();
        ASSERT_GE(err.size(), c.tail.size()) << err;
        EXPECT_EQ(err.substr(err.size() - c.tail.size()), c.tail);
        // An empty tail matches any text, so quiet level 2 also needs the whole error text to be
        // empty.
        if (c.quiet == 2) {
            EXPECT_EQ(err, "");
        }
    }
}

}  // namespace
