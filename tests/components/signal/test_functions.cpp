// Expression functions of one and two signals.
#include "expressions/vkr_expr.h"
#include "tests/components/signal/signal_support.h"

namespace {

using namespace sigtest;
using comptest::stopStatus;

// Make fills ints with the output selector and the discontinuity handling and texts with the
// expression, then runs the matching initialiser. It returns the handle the initialiser wrote into
// is, or -1 when stopStatus reports that the run was stopped.
class Functions : public SignalTest {
protected:
    // An initialised FX00 (one token) or FXY0 (two) over text; -1 when the
    // initialisation stopped the run.
    int Make(bool twoTokens, const char *text, int output, int handling)
    {
        // is starts at -7, so a handle that was never written would fail the tests' h >= 0 checks.
        int n = 1, is = -7;
        ints[0] = output;
        ints[1] = handling;
        texts[0] = const_cast<char *>(text);
        // stopStatus gives -1 when the callable returned normally. Any other value means the run
        // was stopped, and Make then hides the handle behind -1.
        int status = stopStatus([&] {
            twoTokens ? fxy0in_(&n, ints, texts, &is) : fx00in_(&n, ints, texts, &is);
        });
        return status == -1 ? is : -1;
    }
    double Value(bool twoTokens, int handle, double x, double y)
    {
        // The handle comes back in through is, so Value must be given what Make returned.
        int n = 1, is = handle;
        double out = 0.0;
        // The two-token form takes y before the output and x after it. The single-token form has
        // no y at all, so y is ignored there.
        if (twoTokens)
            fxy0_(&n, &y, &out, &x, ints, texts, &is);
        else
            fx00_(&n, &out, &x, ints, texts, &is);
        return out;
    }
    // The defaults select output 1 and handling 2 until Make overwrites them.
    int ints[2] = {1, 2};
    // The interface takes char *, so the literal is cast, not copied.
    char *texts[1] = {nullptr};
};

TEST_F(Functions, ValuesAndFirstPartialDerivatives)
{
    struct Case {
        bool twoTokens;
        const char *text;
        // 1 selects the value, 2 the partial derivative in x, and 3 (two tokens only) the one in
        // y. For example, x*x+1 at x = 3 gives 10 and 2*3 = 6; x*y at (5, 2) gives 2 in x and 5 in
        // y.
        int output;
        double x, y, expected;
    } cases[] = {
        {false, "x*x+1", 1, 3.0, 0.0, 10.0},
        {false, "x*x+1", 2, 3.0, 0.0, 6.0},
        {false, "4", 2, 3.0, 0.0, 0.0},            // a constant has derivative 0
        {true, "x - y", 1, 5.0, 2.0, 3.0},         // x is the port after the output
        {true, "x*y", 2, 5.0, 2.0, 2.0},
        {true, "x*y", 3, 5.0, 2.0, 5.0},
        {true, "3", 3, 5.0, 2.0, 0.0},
    };
    for (const Case &c : cases) {
        int h = Make(c.twoTokens, c.text, c.output, 2);
        ASSERT_GE(h, 0) << c.text;
        EXPECT_EQ(Value(c.twoTokens, h, c.x, c.y), c.expected) << c.text << " " << c.output;
    }
    // No case may print anything on the error stream.
    EXPECT_EQ(Err(), "");
}

// The free evaluation at x = 1 sets the branch of abs. With handling 2 the locked evaluation at x
// = -1 keeps that branch, so it gives -1 and the flag reads 3. With handling 1 it gives the true
// value 1 and the flag reads 2.
TEST_F(Functions, BranchLockingFollowsTheDiscontinuityOption)
{
    struct Case {
        int handling;
        double locked;
        int newFlag;
    } cases[] = {{2, -1.0, 3}, {1, 1.0, 2}};
    for (const Case &c : cases) {
        int h = Make(false, "abs(x)", 1, c.handling);
        Eval(0, 0.0);
        EXPECT_EQ(Value(false, h, 1.0, 0.0), 1.0);
        Eval(2, 0.1);
        EXPECT_EQ(Value(false, h, -1.0, 0.0), c.locked) << c.handling;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.handling;
    }
}

TEST_F(Functions, InitialisationFaults)
{
    const std::string fx = "\nFatal error in FX00 instance 1.\nTerminating the program.\n";
    const std::string fxy = "\nFatal error in FXY0 instance 1.\nTerminating the program.\n";
    struct Case {
        bool twoTokens;
        const char *text;
        int output, handling;
        std::string tail;  // the end of what is printed
    } cases[] = {
        {false, "x+", 1, 2, "Cannot interpret expression 'x+'\n" + fx},
        {false, "y", 1, 2, "Cannot interpret expression 'y'\n" + fx},  // not a token of FX00
        {false, "x", 3, 2, "\noutput value must be in range [1..2].\n" + fx},
        {true, "x", 4, 2, "\noutput value must be in range [1..3].\n" + fxy},
        {true, "x", 1, 0,
         "handle_disc flag must be 1 or 0 and is -1.\n\ndiscontinuity handling must be in range [1..2].\n" + fxy},
    };
    for (const Case &c : cases) {
        // Only the end of the printed text is compared, because earlier lines may carry more
        // detail.
        EXPECT_EQ(Make(c.twoTokens, c.text, c.output, c.handling), -1) << c.text;
        std::string err = TakeErr();
        // The size check comes first so that substr never starts before the beginning of the
        // string.
        ASSERT_GE(err.size(), c.tail.size()) << err;
        EXPECT_EQ(err.substr(err.size() - c.tail.size()), c.tail);
    }
}

// The quiet level is a global setting read through expsetquieteval_. At 2, sqrt(-4) passes
// silently; at 1 it warns and the run continues; at 0 the run stops with status 1.
TEST_F(Functions, EvaluationErrorsFollowTheQuietLevel)
{
    struct Case {
        int output, quiet, status;
        std::string tail;
    } cases[] = {
        {1, 2, -1, ""},
        {1, 1, -1, "Please check expression 'sqrt(x)'\n\nWarning in FX00 instance 1.\n"},
        {2, 1, -1, "Please check derivative of expression 'sqrt(x)'\n\nWarning in FX00 instance 1.\n"},
        {1, 0, 1,
         "Please check expression 'sqrt(x)'\n\nFatal error in FX00 instance 1.\nTerminating the program.\n"},
    };
    for (const Case &c : cases) {
        int quiet = c.quiet;
        expsetquieteval_(&quiet);
        int h = Make(false, "sqrt(x)", c.output, 2);
        ASSERT_GE(h, 0);
        // Two evaluations show that the warning is printed every time, not only once.
        for (int repeat = 0; repeat < 2; repeat++) {  // at every such evaluation
            EXPECT_EQ(stopStatus([&] { Value(false, h, -4.0, 0.0); }), c.status);
            std::string err = TakeErr();
            ASSERT_GE(err.size(), c.tail.size()) << err;
            EXPECT_EQ(err.substr(err.size() - c.tail.size()), c.tail) << c.output << c.quiet;
            // An empty tail matches any text, so quiet level 2 also needs the whole error text to
            // be empty.
            if (c.quiet == 2) {
                EXPECT_EQ(err, "");
            }
        }
    }
}

}  // namespace
