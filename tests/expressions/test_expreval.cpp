// Evaluation of stored expressions: branch locking, domain edges, errors of
// printing evaluations, the entry points and the expression table.
#include <cmath>
#include <string>

#include "expr_support.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_registry.h"

namespace {

using exprtest::ExprTest;

// Token names for the expressions here: values[0] is x and values[1] is y.
const char *const kX[] = {"x", "y"};

class ExprEval : public ExprTest {
protected:
    // Value of handle h at x (y = 0), with ok and the new flag after it.
    double At(int h, double x, int *ok = nullptr, double y = 0)
    {
        double v[2] = {x, y}, r = NAN;
        int status = expeval_(&h, v, &r);
        if (ok) *ok = status;
        return r;
    }
};

// A free evaluation at stored latches a branch. Evaluating at x in output (1) or locked (2) mode
// keeps that branch, giving held, and the new flag becomes 1 or 3. For example, mod(x,360) latched
// at 725 = 2*360+5 keeps its two turns: -10 - 720 = -730, where a free evaluation gives 350.
TEST_F(ExprEval, BranchesAreStoredFreeHeldLockedAndReportedOnlyWhenLocked)
{
    struct Case {
        const char *text;
        double stored;  // x of the free evaluation that latches
        double x;       // x evaluated next
        double held;    // value with the latched branch
        double free;    // value in a free evaluation at x
    } cases[] = {
        {"abs(x)", 1, -1, -1, 1},
        {"fabs(x)", -2, 3, -3, 3},
        {"x>1", 2, 0.5, 1, 0},
        {"x>=1", 1, 0.5, 1, 0},
        {"x<1", 0, 1, 1, 0},
        {"x<=1", 1, 1.5, 1, 0},
        {"x==1", 1, 2, 1, 0},
        {"x==1", 0, 1, 0, 1},
        {"x!=1", 1, 0, 0, 1},
        {"x&&1", 1, 0, 1, 0},
        {"x||0", 0, 2, 0, 1},
        {"!x", 0, 3, 1, 0},
        {"max(x,2)", 3, 1, 1, 2},
        {"max(x,2)", 1, 3, 2, 3},
        {"min(x,2)", 3, 1, 2, 1},
        {"sign(2,x)", 1, -1, 2, -2},
        {"sign(2,x)", -1, 0, -2, 2},
        {"floor(x)", 2.7, 3.1, 2, 3},
        {"ceil(x)", 2.2, 3.1, 3, 4},
        {"round(x)", 2.4, 2.6, 2, 3},
        {"lsqrta(x,0.01)", 1, -0.04, 0.2, -0.2},
        {"lsqrta(x,0.01)", 0.005, 1, 10, 1},
        {"mod(x,360)", 5, 365, 365, 5},
        {"mod(x,360)", 725, -10, -730, 350},
        // Domain edges: a held branch on the inside side reports the change.
        {"sqrt(x)", 4, -4, -2, -2},
        {"log(x)", 1, 0, -1e30, -1e30},
        {"log10(x)", 10, -1, -1e30, -1e30},
        {"asin(x)", 0.5, 2, std::asin(1.0), std::asin(1.0)},
        {"acos(x)", 0.5, -2, std::acos(-1.0), std::acos(-1.0)},
        {"acosh(x)", 2, 0.5, 0, 0},
        {"atanh(x)", 0, 1, 1e30, 1e30},
        {"atanh(x)", 0, -1, -1e30, -1e30},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        int h = CheckExpression(c.text, 2, kX);
        ASSERT_GE(h, 0);
        // Both modes must hold the branch and write no message; only the flag they leave differs.
        for (int mode : {1, 2}) {
            Mode(0);
            At(h, c.stored);
            Mode(mode);
            EXPECT_DOUBLE_EQ(At(h, c.x), c.held) << "mode " << mode;
            EXPECT_EQ(NewFlag(), mode == 2 ? 3 : mode) << "mode " << mode;
            EXPECT_EQ(TakeErr(), "");
        }
        // Without discontinuity handling a locked evaluation follows x.
        int off = 0;
        // exphandledisc_ returns 1 for a valid flag. Messages of the following locked evaluation
        // are discarded unchecked.
        ASSERT_EQ(exphandledisc_(&h, &off), 1);
        Mode(0);
        At(h, c.stored);
        Mode(2);
        int ok = 1;
        double value = At(h, c.x, &ok);
        EXPECT_DOUBLE_EQ(value, c.free);
        TakeErr();
        int on = 1;
        // Handling is switched back on before the free check, so that check runs with branch
        // latching active again.
        exphandledisc_(&h, &on);
        // A free evaluation takes the branch of x and reports nothing.
        Mode(0);
        EXPECT_DOUBLE_EQ(At(h, c.x), c.free);
        EXPECT_EQ(NewFlag(), 0);
        expfree_(&h);
        TakeErr();
    }
}

// At each quiet level, a free evaluation outside the domain returns the case's value with ok 0.
// Levels 0 and 1 write the message and the variable values; level 2 writes nothing.
TEST_F(ExprEval, DomainErrorsInFreeEvaluations)
{
    struct Case {
        const char *text;
        double x;
        double value;
        double inside;  // a point inside the domain
        const char *message;
    } cases[] = {
        {"sqrt(x)", -4, -2, 4, "\n\nExpression evaluation error : unable to compute sqrt(-4.000000)\n"},
        {"log(x)", 0, -1e30, 1, "\n\nExpression evaluation error : unable to compute log(0.000000)\n"},
        {"log10(x)", -1, -1e30, 1, "\n\nExpression evaluation error : unable to compute log10(-1.000000)\n"},
        {"asin(x)", -2, std::asin(-1.0), 0, "\n\nExpression evaluation error : unable to compute asin(-2.000000)\n"},
        {"acos(x)", 1.5, 0, 0, "\n\nExpression evaluation error : unable to compute acos(1.500000)\n"},
        {"acosh(x)", 0, 0, 2, "\n\nExpression evaluation error : unable to compute acosh(0.000000)\n"},
        {"atanh(x)", 2, 1e30, 0, "\n\nExpression evaluation error : unable to compute atanh(2.000000)\n"},
    };
    const std::string values = "Expression variables values :\nx = %s\ny = 0.000000\n";
    for (int level = 0; level <= 2; ++level) {
        SetQuiet(level);
        for (const auto &c : cases) {
            int h = CheckExpression(c.text, 2, kX);
            int ok = 1;
            EXPECT_DOUBLE_EQ(At(h, c.x, &ok), c.value) << c.text;
            EXPECT_EQ(ok, 0) << c.text;
            std::string err = TakeErr();
            if (level == 2) {
                EXPECT_EQ(err, "") << c.text;
            } else {
                char x[32];
                // %lf shows six decimals, e.g. -4 as -4.000000, matching the message text.
                std::snprintf(x, sizeof x, "%lf", c.x);
                std::string shown = values;
                shown.replace(shown.find("%s"), 2, x);
                EXPECT_EQ(err, std::string(c.message) + shown) << c.text;
            }
            // Locked evaluations do not repeat the error.
            Mode(2);
            EXPECT_DOUBLE_EQ(At(h, c.x, &ok), c.value) << c.text;
            EXPECT_EQ(ok, 1);
            EXPECT_EQ(NewFlag(), 2);
            EXPECT_EQ(TakeErr(), "");
            // Coming back inside reports nothing, even held; leaving again
            // is a change, but not at quiet level 2.
            At(h, c.inside, &ok);
            // Flag 2 follows a locked evaluation with no change reported; 3 follows one with a
            // change.
            EXPECT_EQ(NewFlag(), 2) << c.text;
            EXPECT_DOUBLE_EQ(At(h, c.x, &ok), c.value) << c.text;
            EXPECT_EQ(ok, 1);
            // Returning outside therefore counts as a change at levels 0 and 1 but not at 2, and
            // no message is written either way.
            EXPECT_EQ(NewFlag(), level < 2 ? 3 : 2) << c.text << " level " << level;
            EXPECT_EQ(TakeErr(), "");
            Mode(0);
            expfree_(&h);
        }
    }
}

// x/y with y = 0 gives ±1e30 by the sign of x. Outside printing evaluations, ok stays 1 and
// nothing is written.
TEST_F(ExprEval, DivisionAndPowerErrorsOnlyInPrintingEvaluations)
{
    int div = CheckExpression("x/y", 2, kX);
    int pow = CheckExpression("x^y", 2, kX);
    int ok = 1;
    EXPECT_DOUBLE_EQ(At(div, 2, &ok, 0), 1e30);
    EXPECT_EQ(ok, 1);
    EXPECT_DOUBLE_EQ(At(div, -2, &ok, 0), -1e30);
    EXPECT_EQ(TakeErr(), "");
    Printing(true);
    EXPECT_DOUBLE_EQ(At(div, 2, &ok, 0), 1e30);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(TakeErr(),
              "\n\nExpression evaluation error : attempt to divide by zero.\n"
              "Expression variables values :\nx = 2.000000\ny = 0.000000\n");

    // 0^-1 and (-8)^0.5 are errors giving 1e30 and 0, while 0^0 and 5^0 give 1 without error.
    // Printing is still on here, so each error writes its message.
    struct Case {
        double x, y, value;
        bool error;
    } powers[] = {{0, -1, 1e30, true}, {-8, 0.5, 0, true}, {0, 0, 1, false},
                  {5, 0, 1, false},   {2, 10, 1024, false}, {-2, 3, -8, false}};
    for (const auto &c : powers) {
        EXPECT_DOUBLE_EQ(At(pow, c.x, &ok, c.y), c.value);
        EXPECT_EQ(ok, c.error ? 0 : 1);
        std::string err = TakeErr();
        EXPECT_EQ(err.find("unable to raise") != std::string::npos, c.error) << err;
    }
    // Quiet level 2 drops the message but still clears ok.
    SetQuiet(2);
    EXPECT_DOUBLE_EQ(At(pow, -8, &ok, 0.5), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(TakeErr(), "");
    SetQuiet(0);

    // A change reported earlier in the same evaluation keeps the result valid.
    int h = CheckExpression("(x>1)+2/y", 2, kX);
    Printing(false);
    Mode(0);
    // Latches x>1 as true at x=2, y=1. At x=0, y=0 the held 1 plus 2/0 = 1e30 gives 1+1e30, and ok
    // stays 1 even though printing is on.
    At(h, 2, &ok, 1);
    Printing(true);
    Mode(1);
    EXPECT_DOUBLE_EQ(At(h, 0, &ok, 0), 1 + 1e30);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(ExprEval, ModuloRangeAndHugeArguments)
{
    int h = CheckExpression("mod(x,y)", 2, kX);
    int ok = 1;
    // A zero modulus returns x unchanged. ok is cleared and the message written only in printing
    // evaluations; a modulus of -1 is refused the same way.
    EXPECT_DOUBLE_EQ(At(h, 7, &ok, 0), 7);
    EXPECT_EQ(ok, 1);
    Printing(true);
    EXPECT_DOUBLE_EQ(At(h, 7, &ok, 0), 7);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(TakeErr().rfind("\n\nExpression evaluation error : too small or negative modulo 0.000000\n", 0),
              0u);
    EXPECT_DOUBLE_EQ(At(h, 7, &ok, -1), 7);
    EXPECT_EQ(ok, 0);
    TakeErr();
    Printing(false);

    // Huge arguments fold at once; non-finite ones are errors.
    EXPECT_DOUBLE_EQ(At(h, 1e300, &ok, 7), std::fmod(1e300, 7.0));
    EXPECT_EQ(ok, 1);
    // -1e300 folds to a result in [0,7], and the branch stored in the tree stays finite.
    double r = At(h, -1e300, &ok, 7);
    EXPECT_TRUE(r >= 0 && r <= 7) << r;
    EXPECT_TRUE(std::isfinite(SlotOf(h)->tree->branch));
    At(h, INFINITY, &ok, 7);
    EXPECT_EQ(ok, 0);
    EXPECT_NE(TakeErr().find("unable to compute mod(inf)"), std::string::npos);
    // NaN is also refused, while an infinite modulus returns x, here 5.
    At(h, NAN, &ok, 7);
    EXPECT_EQ(ok, 0);
    TakeErr();
    EXPECT_DOUBLE_EQ(At(h, 5, &ok, INFINITY), 5);

    // Rounding beyond the range of an int.
    int f = CheckExpression("floor(x)+ceil(-x)+round(x)", 2, kX);
    // Floor 3e15 plus ceil -3e15 plus round 3e15+1 gives 3e15+1. For 1e300 the sum is 1e300 -
    // 1e300 + 1e300.
    EXPECT_DOUBLE_EQ(At(f, 3e15 + 0.5, &ok), 3e15 + 1);
    EXPECT_DOUBLE_EQ(At(f, 1e300, &ok), 1e300);
}

TEST_F(ExprEval, SmoothFunctionsAndSignedRoot)
{
    int h = CheckExpression("smin(x,1)+smax(x,-1)+sabs(x,0.5)", 2, kX);
    // At 3: smin gives 1, smax 3 and sabs 3. At -3 they give -3, -1 and 3. At 0, sabs with 0.5
    // gives 0.25 rather than 0.
    EXPECT_DOUBLE_EQ(At(h, 3), 1 + 3 + 3);
    EXPECT_DOUBLE_EQ(At(h, -3), -3 - 1 + 3);
    EXPECT_DOUBLE_EQ(At(h, 0), 0 + 0 + 0.25);

    // A zero second argument is refused by stopping the run with status 1, not by a status code;
    // catching the signal lets the test check it.
    int bad = CheckExpression("lsqrta(x,y)", 2, kX);
    double v[2] = {1, 0}, r = 0;
    try {
        expeval_(&bad, v, &r);
        ADD_FAILURE() << "no stop";
    } catch (const vkr::StopSignal &stop) {
        EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(TakeErr(),
              "\nThe value of xcrit must be strictly positive\nxcrit = 0\nTerminating program.\n");
}

// The invalid handles are -1, a freed slot and 7, which was never handed out. Each entry point
// returns 0 and names itself in the message, and r keeps -5.
TEST_F(ExprEval, EntryPointsRejectInvalidHandles)
{
    int h = CheckExpression("x", 2, kX);
    int freed = CheckExpression("y", 2, kX);
    ASSERT_EQ(expfree_(&freed), 1);
    double v[2] = {1, 2}, r = -5;
    const int bad[] = {-1, freed, 7};
    for (int index : bad) {
        std::string no = "No binary tree created with this index\n";
        std::string n = std::to_string(index);
        EXPECT_EQ(expeval_(&index, v, &r), 0);
        EXPECT_EQ(r, -5);
        EXPECT_EQ(TakeErr(), "Call to expeval with invalid index " + n + "\n" + no);
        int one = 1, ij[2] = {1, 1};
        EXPECT_EQ(expevald_(&index, &one, v, &r), 0);
        EXPECT_EQ(TakeErr(), "Call to expevald with invalid index " + n + "\n" + no);
        EXPECT_EQ(expevald2_(&index, ij, v, &r), 0);
        EXPECT_EQ(TakeErr(), "Call to expevald2 with invalid index " + n + "\n" + no);
        EXPECT_EQ(exphandledisc_(&index, &one), 0);
        EXPECT_EQ(TakeErr(), "Call to exphandledisc with invalid index " + n + "\n" + no);
        EXPECT_EQ(expfree_(&index), 0);
        EXPECT_EQ(TakeErr(), "Call to expfree with invalid index " + n + "\n" + no);
        int powers[2] = {1, 1}, result = 0;
        EXPECT_EQ(EvaluateUnitPowers(index, powers, &result), 0);
        EXPECT_EQ(TakeErr(), "Call to EvaluateUnitPowers with invalid index " + n + "\n" + no);
        // Unlike the other entry points, EvaluateExpression stops the run with status 1 on an
        // invalid handle.
        try {
            EvaluateExpression(index, v);
            ADD_FAILURE() << "no stop";
        } catch (const vkr::StopSignal &stop) {
            EXPECT_EQ(stop.status, 1);
        }
        EXPECT_EQ(TakeErr(), "Call to EvaluateExpression with invalid index " + n + "\n" + no +
                                 "Terminating Program\n");
    }
    // Only 0 and 1 are accepted. The refused 2 leaves the slot's flag at 1, and the expression
    // still evaluates.
    int two = 2;
    EXPECT_EQ(exphandledisc_(&h, &two), 0);
    EXPECT_EQ(TakeErr(), "Call to exphandledisc with invalid argument\n"
                         "handle_disc flag must be 1 or 0 and is 2.\n");
    EXPECT_EQ(SlotOf(h)->handleDisc, 1);
    EXPECT_DOUBLE_EQ(EvaluateExpression(h, v), 1);
}

TEST_F(ExprEval, QuietLevel)
{
    // The default level is 0; 3 and -1 are refused with status 0 and leave the level unchanged.
    EXPECT_EQ(expgetquieteval_(), 0);
    int three = 3, one = 1, minus = -1;
    EXPECT_EQ(expsetquieteval_(&three), 0);
    EXPECT_EQ(expsetquieteval_(&minus), 0);
    EXPECT_EQ(TakeErr(), "Call to expsetquieteval requires flag value in range [0,2].\n"
                         "Call to expsetquieteval requires flag value in range [0,2].\n");
    EXPECT_EQ(expgetquieteval_(), 0);

    // At level 0, a constant outside the domain makes CheckExpression fail with -1. At level 1 the
    // same text is stored, still with the message, and evaluates to 0 with ok 1.
    EXPECT_EQ(CheckExpression("sqrt(-1)", 0, nullptr), -1);
    EXPECT_EQ(TakeErr(), "Attempt to compute sqrt(-1.000000).\n");
    EXPECT_EQ(expsetquieteval_(&one), 1);
    int h = CheckExpression("sqrt(-1)", 0, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_EQ(TakeErr(), "Attempt to compute sqrt(-1.000000).\n");
    double r = -1;
    EXPECT_EQ(expeval_(&h, nullptr, &r), 1);
    EXPECT_EQ(r, 0);

    // The level outlives the end of a run.
    VkrCallAtEnd(0);
    EXPECT_EQ(expgetquieteval_(), 1);
}

TEST_F(ExprEval, TableIsEmptiedAtTheEndOfEachRun)
{
    // Handles count from 0 within each run.
    EXPECT_EQ(CheckExpression("x", 2, kX), 0);
    EXPECT_EQ(CheckExpression("y", 2, kX), 1);
    VkrCallAtEnd(0);
    EXPECT_EQ(GetForest()->count, 0);
    EXPECT_EQ(GetForest()->slots, nullptr);
    // The next run registers the clean-up again.
    EXPECT_EQ(CheckExpression("x*y", 2, kX), 0);
    // After the table was emptied, handles start again at 0, so handle 1 is invalid and handle 0
    // is the new x*y.
    int one = 1;
    double v[2] = {2, 3}, d = 0;
    EXPECT_EQ(expevald_(&one, &one, v, &d), 0);
    TakeErr();
    int h = 0;
    EXPECT_EQ(expevald_(&h, &one, v, &d), 1);
    VkrCallAtEnd(0);
    EXPECT_EQ(GetForest()->count, 0);
    // What is left at release goes with the system (the leak check sees it).
    EXPECT_EQ(CheckExpression("x", 2, kX), 0);
}

TEST_F(ExprEval, TextsOverTheGlobalParameters)
{
    // How the runtime evaluates a value text once.
    int h = CheckExpressionAndTokens("2*pi", 0, nullptr, 0);
    double r = 0;
    EXPECT_EQ(expeval_(&h, nullptr, &r), 1);
    EXPECT_DOUBLE_EQ(r, 6.283185307179586);
    EXPECT_EQ(expfree_(&h), 1);
    if (!sys->globalParams) return;
    EXPECT_EQ(GetRealExpressionValue("2*pi", &r), 0);
    EXPECT_DOUBLE_EQ(r, 6.283185307179586);
    // GetRealExpressionValue returns 0 on success and -100 when the text cannot be interpreted.
    EXPECT_EQ(GetRealExpressionValue("2*", &r), -100);
    EXPECT_NE(TakeErr().find("Unable to interpret the value for expression '2*'"),
              std::string::npos);
}

TEST_F(ExprEval, UnitPowers)
{
    const char *const ms[] = {"m", "s"};
    int h = CheckExpression("m/s^2", 2, ms);
    int p1[2] = {0, 1}, p2[2] = {1, 0}, result = 0;
    // With powers m=0, s=1 the exponent is 0 - 2*1 = -2; with m=1, s=0 it is 1.
    EXPECT_EQ(EvaluateUnitPowers(h, p1, &result), 1);
    EXPECT_EQ(result, -2);
    EXPECT_EQ(EvaluateUnitPowers(h, p2, &result), 1);
    EXPECT_EQ(result, 1);
    int g = CheckExpression("m-s", 2, ms);
    // Subtraction, kind 7, has no unit-power rule and is refused with result 0.
    EXPECT_EQ(EvaluateUnitPowers(g, p1, &result), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(TakeErr(), "\nLocalEvaluateUnitPowers : tree type 7 not defined.");
    // Exponents too large for an int are refused: 1e20, or 100000 times a power of 100000.
    int big = CheckExpression("m^1e20", 2, ms);
    EXPECT_EQ(EvaluateUnitPowers(big, p2, &result), 0);
    int pw[2] = {100000, 0};
    int over = CheckExpression("m^100000", 2, ms);
    EXPECT_EQ(EvaluateUnitPowers(over, pw, &result), 0);
}

TEST_F(ExprEval, UndefinedNodesStopTheRun)
{
    // A fresh node from GetBinaryTreePtr has kind 0, which EvaluateTree does not handle, so the
    // run stops.
    BinaryTreeNode *bad = GetBinaryTreePtr(nullptr);
    int ok = 1, changed = 0;
    try {
        EvaluateTree(bad, nullptr, &ok, &changed, 0, 1);
        ADD_FAILURE();
    } catch (const vkr::StopSignal &stop) {
        EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(TakeErr(), "\nEvaluateTree : tree type 0 not defined.\nTerminating program.\n");
    // Function index 42 is unknown and stops the run as well; the node is destroyed afterwards.
    bad->kind = EXP_FUNCTION;
    bad->index = 42;
    bad->right = GetConstant(bad, 1);
    try {
        EvaluateTree(bad, nullptr, &ok, &changed, 0, 1);
        ADD_FAILURE();
    } catch (const vkr::StopSignal &) {
    }
    EXPECT_EQ(TakeErr(), "\nEvaluateTree : function index 42 not defined.\nTerminating program.\n");
    DestroyTree(bad);
}

}  // namespace
