// Simplification, constant folding and symbolic derivatives.
#include <cmath>
#include <string>

#include "expr_support.h"
#include "runtime/vkr_globalparams.h"

namespace {

using exprtest::ExprTest;
using exprtest::TreeText;

// Three tokens; most texts use only x and y, and z gets the value 0 at the test points.
const char *const kXyz[] = {"x", "y", "z"};

class ExprSimplify : public ExprTest {
protected:
    // Stores text against x, y and z and prints the stored, simplified tree, or "refused" when the
    // handle is negative; the slot is freed, so the next call can reuse it.
    std::string Stored(const char *text)
    {
        int h = CheckExpression(text, 3, kXyz);
        if (h < 0) return "refused";
        std::string s = TreeText(SlotOf(h)->tree, kXyz);
        expfree_(&h);
        return s;
    }
};

// Folding happens when an expression is stored. Identities with 0 and 1 vanish, and a difference
// or quotient of trees that CompareTree finds equal becomes 0 or 1. Constant subtrees are
// evaluated. ((x*2)*3) has no constant subtree and stays, while 2*3*x groups 2*3 first and folds
// to (6*x). 1^x, 0-x and x/0 are kept as written.
TEST_F(ExprSimplify, TrivialOperationsDisappear)
{
    struct Case {
        const char *text;
        const char *tree;
    } cases[] = {
        {"0/x", "0"},
        {"x*0", "0"},
        {"0*x", "0"},
        {"x/x", "1"},
        {"x-x", "0"},
        {"x^1", "x"},
        {"x*1", "x"},
        {"1*x", "x"},
        {"x/1", "x"},
        {"x+0", "x"},
        {"0+x", "x"},
        {"x-0", "x"},
        {"1^x", "(1^x)"},
        {"0-x", "(0-x)"},
        {"x*y/(y*x)", "1"},
        {"(x+y)-(y+x)", "0"},
        {"max(x,y)/max(y,x)", "1"},
        {"x*y*z/(z*y*x)", "(((x*y)*z)/((z*y)*x))"},
        {"x*2*3", "((x*2)*3)"},
        {"2*3*x", "(6*x)"},
        {"x/0", "(x/0)"},
        {"max(1,5,3)", "5"},
        {"min(4,x,2)", "min(4,min(x,2))"},
        {"max(x,y)", "max(x,y)"},
        {"smin(1,2)", "smin(1,2)"},
        {"sabs(1,2)", "sabs(1,2)"},
        {"2^10", "1024"},
        {"3>2", "1"},
        {"2>=3", "0"},
        {"(1==1)+(1!=1)", "1"},
        {"2&&0", "0"},
        {"0||3", "1"},
        {"!0", "1"},
        {"sign(3,-1)", "-3"},
        {"lsqrta(4,1)", "2"},
        {"lsqrta(-4,1)", "-2"},
        {"lsqrta(0.25,1)", "0.25"},
        {"mod(7.5,2)", "1.5"},
        {"mod(-1,3)", "2"},
        {"mod(5,-1)", "5"},
        {"round(2.5)+round(-2.5)", "1"},
        {"floor(1e20)", "1e+20"},
        {"atan2(0,-1)", "3.1415926535897931"},
    };
    // TreeText prints folded constants with up to 17 significant digits, as 3.1415926535897931
    // shows. round(2.5)+round(-2.5) = 3 + (-2) = 1, so halves round upward.
    for (const auto &c : cases) EXPECT_EQ(Stored(c.text), c.tree) << c.text;
    // None of these folds meets a domain edge, so nothing is printed.
    EXPECT_EQ(TakeErr(), "");
}

// At quiet level 0 a fold that meets a domain edge refuses the expression. At levels 1 and 2 the
// expression is stored with the constant given in the table, and only level 2 silences the
// message.
TEST_F(ExprSimplify, FoldingAtADomainEdgeDependsOnTheQuietLevel)
{
    struct Case {
        const char *text;
        double value;  // the constant stored at quiet levels 1 and 2
        // The exact message printed below level 2, or null where the test only requires that some
        // message appears.
        const char *message;
    } cases[] = {
        {"1/0", 1e30, "Attempt to divide by zero.\n"},
        {"0/0", -1e30, "Attempt to divide by zero.\n"},
        {"-1/0", -1e30, "Attempt to divide by zero.\n"},
        {"sqrt(-4)", 0, "Attempt to compute sqrt(-4.000000).\n"},
        {"asin(2)", std::asin(1.0), "Attempt to compute asin(2.000000).\n"},
        {"acos(-3)", std::acos(-1.0), "Attempt to compute acos(-3.000000).\n"},
        {"log(0)", -1e30, "Attempt to compute log(0.000000).\n"},
        {"log10(-1)", -1e30, "Attempt to compute log10(-1.000000).\n"},
        {"atanh(1)", 1e30, "Attempt to compute atanh(1.000000).\n"},
        {"atanh(-2)", -1e30, "Attempt to compute atanh(-2.000000).\n"},
        {"acosh(0.5)", 0, "Attempt to compute acosh(0.500000).\n"},
        // Folded results that are not finite numbers are refused like the
        // domain edges.
        {"0^-1", 1e30, "\n\nExpression evaluation error : unable to raise 0.000000 to power -1.000000\n"},
        {"(-8)^0.5", 0, "\n\nExpression evaluation error : unable to raise -8.000000 to power 0.500000\n"},
        {"exp(1000)", INFINITY, "Attempt to compute exp(1000.000000).\n"},
        {"1e200*1e200", INFINITY, nullptr},
        {"1e300*1e300-1e300*1e300", NAN, nullptr},
    };
    for (int level = 0; level <= 2; ++level) {
        SetQuiet(level);
        for (const auto &c : cases) {
            int h = CheckExpression(c.text, 0, nullptr);
            std::string err = TakeErr();
            // With no fixed message, something must be printed below level 2 and nothing at level
            // 2.
            if (c.message) EXPECT_EQ(err, level < 2 ? c.message : "") << c.text;
            else EXPECT_EQ(err.empty(), level == 2) << c.text << ": " << err;
            if (level == 0) {
                EXPECT_EQ(h, -1) << c.text;
                continue;
            }
            ASSERT_GE(h, 0) << c.text;
            const BinaryTreeNode *t = SlotOf(h)->tree;
            // A NaN in the table skips the value check, since NaN never compares equal; the handle
            // must still exist.
            if (!std::isnan(c.value)) {
                ASSERT_EQ(t->kind, EXP_CONSTANT) << c.text;
                EXPECT_DOUBLE_EQ(t->value, c.value) << c.text;
            }
            expfree_(&h);
        }
    }
    // A failed fold stops the folding above it.
    SetQuiet(1);
    // The 0 left for sqrt(-1) sits in an unfolded product, and its message is printed once at
    // level 1.
    EXPECT_EQ(Stored("sqrt(-1)*2"), "(0*2)");
    EXPECT_EQ(TakeErr(), "Attempt to compute sqrt(-1.000000).\n");
}

// A huge finite argument folds to exactly std::fmod(1e300, 7) without any message. At level 0 an
// infinite argument refuses the expression.
TEST_F(ExprSimplify, ModuloFoldsHugeAndNonFiniteArgumentsAtOnce)
{
    SetQuiet(1);
    int h = CheckExpression("mod(1e300,7)", 0, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_DOUBLE_EQ(SlotOf(h)->tree->value, std::fmod(1e300, 7.0));
    EXPECT_EQ(TakeErr(), "");
    SetQuiet(0);
    // A literal too large for a double is no number; an infinite value
    // reaches the fold through a global parameter.
    EXPECT_EQ(CheckExpression("mod(1e999,7)", 0, nullptr), -1);
    EXPECT_NE(TakeErr().find("Cannot extract a valid token from the string"), std::string::npos);
    // HUGE_VAL is infinity for double, so the parameter carries an infinite value that no literal
    // can give.
    ASSERT_EQ(ChangeOrAddRealGlobalParamValue("huge", HUGE_VAL, 1), 0);
    EXPECT_EQ(CheckExpression("mod(huge,7)", 0, nullptr), -1);
    EXPECT_EQ(TakeErr(), "Attempt to compute mod(inf).\n");
}

// Central difference of one token of a stored expression.
double Central(int h, double *v, int k, double step)
{
    // v[k] is restored afterwards so callers can reuse v. The result is (f(v+step) - f(v-step)) /
    // (2*step); expeval_'s return codes are not checked here, and callers test the point first.
    double keep = v[k], up = 0, down = 0;
    v[k] = keep + step;
    expeval_(&h, v, &up);
    v[k] = keep - step;
    expeval_(&h, v, &down);
    v[k] = keep;
    return (up - down) / (2 * step);
}

// At each point where the function evaluates to a finite value, both partials must match a central
// difference with step 1e-6 within a relative 1e-5. Nothing may be printed for a point that is
// kept.
TEST_F(ExprSimplify, FirstDerivativesMatchCentralDifferences)
{
    const char *const texts[] = {
        "x^3", "2^x", "x^y", "x^2*y^3", "-x^2", "x/y", "(x+y)*(x-y)", "sin(x)*cos(y)",
        "tan(x)", "asin(x/4)", "acos(x/4)", "atan(x*y)", "atanh(x/4)", "asinh(x)",
        "acosh(x+1)", "atan2(y,x)", "atan2(x*y,x-y)", "abs(x-y)", "fabs(y-x)", "sqrt(x*y)",
        "exp(x/y)", "log(x+y)", "log10(x*y)", "max(x,y)", "min(x,y)", "max(x,y,x*y)",
        "sinh(x)", "cosh(y)", "tanh(x*y)", "sign(x,y)", "sign(x-3,y)", "sign(y,x-3)",
        "lsqrta(x,0.01)", "lsqrta(-x,0.01)", "lsqrta(x/100,0.5)", "lsqrta(x-y,0.01)",
        "mod(x*3,1)", "floor(x)*y", "round(y)+x", "(x>1)*y^2", "(x<y)+x",
        "sqrt(x)*(x>y)", "x^0.5+y^-2",
    };
    const double points[][2] = {{1.3, 0.7}, {0.4, 2.1}, {2.6, -0.9}};
    for (const char *text : texts) {
        int h = CheckExpression(text, 3, kXyz);
        ASSERT_GE(h, 0) << text;
        for (const auto &p : points) {
            double v[3] = {p[0], p[1], 0};
            double f = 0;
            int inside = expeval_(&h, v, &f);
            // Messages from evaluating f are dropped; those from differentiating are checked at
            // the end of the point.
            TakeErr();
            if (!inside || !std::isfinite(f)) continue;
            for (int i = 1; i <= 2; ++i) {
                double d = NAN;
                EXPECT_EQ(expevald_(&h, &i, v, &d), 1) << text;
                // i - 1 because derivative indexes start at 1 while v starts at 0.
                double fd = Central(h, v, i - 1, 1e-6);
                EXPECT_NEAR(d, fd, 1e-5 * (1 + std::fabs(fd)))
                    << text << " d/d" << kXyz[i - 1] << " at (" << p[0] << ", " << p[1] << ")";
            }
            EXPECT_EQ(TakeErr(), "") << text;
        }
        expfree_(&h);
    }
}

// Each second partial (i, j) is compared with the central difference of first partial i along
// token j at (1.3, 0.7), so both orders of the mixed partial are checked.
TEST_F(ExprSimplify, SecondDerivativesMatchDifferencesOfFirstOnes)
{
    const char *const texts[] = {"x^2*y^3", "sin(x*y)", "exp(x)*y", "x/y", "log(x*y+1)",
                                 "sqrt(x*x+y*y)", "atan2(y,x)", "lsqrta(x,0.01)*y"};
    double v[3] = {1.3, 0.7, 0};
    for (const char *text : texts) {
        int h = CheckExpression(text, 3, kXyz);
        ASSERT_GE(h, 0) << text;
        for (int i = 1; i <= 2; ++i) {
            for (int j = 1; j <= 2; ++j) {
                int ij[2] = {i, j};
                double d2 = NAN;
                EXPECT_EQ(expevald2_(&h, ij, v, &d2), 1) << text;
                // The same probe as Central, but applied to expevald_, so the difference is taken
                // of the first derivative.
                double keep = v[j - 1], up = 0, down = 0, step = 1e-6;
                v[j - 1] = keep + step;
                expevald_(&h, &i, v, &up);
                v[j - 1] = keep - step;
                expevald_(&h, &i, v, &down);
                v[j - 1] = keep;
                double fd = (up - down) / (2 * step);
                EXPECT_NEAR(d2, fd, 1e-4 * (1 + std::fabs(fd))) << text << " " << i << j;
            }
        }
        expfree_(&h);
    }
    EXPECT_EQ(TakeErr(), "");
}

// First partials are built on first request and kept in firstPartials, one per token; index 4 lies
// outside the three tokens and fails with 0. Worked: d/dx x^3 at x = 2 is 3*2^2 = 12.
TEST_F(ExprSimplify, DerivativeTreesAndCaches)
{
    int h = CheckExpression("x^3", 3, kXyz);
    int one = 1, two = 2, four = 4;
    double v[3] = {2, 0, 0}, d = 0;
    EXPECT_EQ(expevald_(&h, &one, v, &d), 1);
    EXPECT_DOUBLE_EQ(d, 12);
    EXPECT_EQ(TreeText(SlotOf(h)->firstPartials[0], kXyz), "(3*(x^2))");
    EXPECT_EQ(expevald_(&h, &two, v, &d), 1);
    // The partial along y is kept as well, folded to the constant 0.
    EXPECT_EQ(TreeText(SlotOf(h)->firstPartials[1], kXyz), "0");
    EXPECT_EQ(expevald_(&h, &four, v, &d), 0);
    EXPECT_EQ(TakeErr(), "Call to expevald with invalid derivation index 4\n");

    // (1, 2) and (2, 1) share one entry of the packed triangle.
    const char *const xy[] = {"x", "y"};
    int g = CheckExpression("x*y", 2, xy);
    double w[2] = {3, 4};
    EXPECT_EQ(expevald_(&g, &two, w, &d), 1);
    // Worked for x*y at (3, 4): d/dy = x = 3, and the mixed partial is 1.
    EXPECT_DOUBLE_EQ(d, 3);
    int a[2] = {1, 2}, b[2] = {2, 1}, bad[2] = {0, 3};
    EXPECT_EQ(expevald2_(&g, a, w, &d), 1);
    EXPECT_DOUBLE_EQ(d, 1);
    // Only the requested entry is built; entry 0, the (1,1) partial, stays null.
    BinaryTreeNode *entry = SlotOf(g)->secondPartials[1];
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(SlotOf(g)->secondPartials[0], nullptr);
    EXPECT_EQ(expevald2_(&g, b, w, &d), 1);
    // The reverse order finds the very same tree instead of building a new one.
    EXPECT_EQ(SlotOf(g)->secondPartials[1], entry);
    // Both 0 and 3 lie outside 1..2, and the message names the pair.
    EXPECT_EQ(expevald2_(&g, bad, w, &d), 0);
    EXPECT_EQ(TakeErr(), "Call to expevald2 with invalid derivation indexes (0 and 3)\n");

    // The derivative of abs and of sabs: the sign of the argument.
    int s = CheckExpression("abs(x)+sabs(y,0.1)", 3, kXyz);
    // y = -0.05 and 0.05 lie within sabs's width 0.1, yet the derivative is still -1 and 1, the
    // sign of y; at exactly 0 both abs and sabs give 1.
    double at[][3] = {{-2, -0.05, 0}, {0, 0.05, 0}, {3, 0, 0}};
    double dx[] = {-1, 1, 1}, dy[] = {-1, 1, 1};
    for (int k = 0; k < 3; ++k) {
        Mode(0);
        EXPECT_EQ(expevald_(&s, &one, at[k], &d), 1);
        EXPECT_DOUBLE_EQ(d, dx[k]);
        EXPECT_EQ(expevald_(&s, &two, at[k], &d), 1);
        EXPECT_DOUBLE_EQ(d, dy[k]);
    }
}

TEST_F(ExprSimplify, SignDerivativeCarriesBothSigns)
{
    // d/dx sign(x-3, y) = sgn(x-3) sgn(y).
    int h = CheckExpression("sign(x-3,y)", 3, kXyz);
    int one = 1;
    // The points cover all four sign pairs of x-3 and y. At (1, 1), x-3 < 0 and y > 0 give -1; at
    // (1, -1) both are negative and give 1.
    const double at[][3] = {{1, 1, 0}, {5, 1, 0}, {1, -1, 0}, {5, -1, 0}};
    const double expected[] = {-1, 1, 1, -1};
    for (int k = 0; k < 4; ++k) {
        double d = 0;
        EXPECT_EQ(expevald_(&h, &one, at[k], &d), 1);
        EXPECT_DOUBLE_EQ(d, expected[k]) << k;
    }
}

TEST_F(ExprSimplify, SignedSquareRootDerivativeTakesOnlyItsBranch)
{
    // The derivative tree holds sqrt(x) and sqrt(-x); only one is evaluated.
    int h = CheckExpression("lsqrta(x,0.01)", 3, kXyz);
    int one = 1, both[2] = {1, 1};
    // Worked: at x = 1, d1 = 1/(2*sqrt 1) = 0.5 and d2 = -1/(4*1^1.5) = -0.25. At x = -4 the
    // sqrt(-x) branch gives 1/(2*2) = 0.25 and 1/(4*8) = 1/32. At 0.005, below 0.01, the slope is
    // the constant 1/sqrt(0.01) = 10 with no curvature.
    struct Case {
        double x, d1, d2;
    } cases[] = {
        {1, 0.5, -0.25},
        {-4, 0.25, 1.0 / 32},
        {0.005, 10, 0},
    };
    for (const auto &c : cases) {
        double v[3] = {c.x, 0, 0}, d = 0;
        Mode(0);
        // With printing evaluations, a sqrt of a negative number would print a message, so the
        // empty TakeErr below confirms that the other branch was never evaluated.
        Printing(true);
        EXPECT_EQ(expevald_(&h, &one, v, &d), 1) << c.x;
        EXPECT_DOUBLE_EQ(d, c.d1) << c.x;
        EXPECT_EQ(expevald2_(&h, both, v, &d), 1) << c.x;
        EXPECT_DOUBLE_EQ(d, c.d2) << c.x;
    }
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(ExprSimplify, MessagesOfFailedPartialsAndUnknownNodes)
{
    // A partial whose simplification meets a domain edge says so and shows
    // the token values, though its evaluation succeeds.
    for (int level = 0; level <= 2; ++level) {
        SetQuiet(level);
        // The derivative folds 0/0^2.
        int h = CheckExpression("x/0", 3, kXyz);
        ASSERT_GE(h, 0);
        int one = 1;
        double v[3] = {2, 0, 0}, d = 0;
        EXPECT_EQ(expevald_(&h, &one, v, &d), 1);
        // -1e30 is the constant the 0/0 fold gives, as in the domain-edge table.
        EXPECT_DOUBLE_EQ(d, -1e30);
        // The message lists every token with its value at the point, including z, which the
        // expression does not use.
        EXPECT_EQ(TakeErr(), level == 2 ? ""
                                        : "Attempt to divide by zero.\n"
                                          "expevald: erorr during expression simplification.\n"
                                          "Expression variables values :\nx = 2.000000\n"
                                          "y = 0.000000\nz = 0.000000\n");
        // Built once: the next request only evaluates.
        EXPECT_EQ(expevald_(&h, &one, v, &d), 1);
        EXPECT_EQ(TakeErr(), "");
        expfree_(&h);
    }

    // Nodes outside the tables: the two "not handled" messages are printed
    // at every quiet level, the others below level 2.
    BinaryTreeNode *f = GetFunction(nullptr, 42);
    f->right = GetBinaryTreePtr(f);
    f->right->kind = EXP_TOKEN;
    f->right->index = 0;
    BinaryTreeNode *sine = BuildTree(1, "sin(x)", 3, kXyz);
    // A lone left-bracket node, reported as tree type 4 below, reaches the differentiator's
    // fallback.
    BinaryTreeNode *bracket = GetBinaryTreePtr(nullptr);
    bracket->kind = EXP_LBRACKET;
    for (int level = 0; level <= 2; ++level) {
        // Each unhandled case still returns a tree, the constant 0.
        BinaryTreeNode *d = DifferentiateBinaryTree(f, 0, nullptr, level);
        EXPECT_EQ(TreeText(d, kXyz), "0");
        EXPECT_EQ(TakeErr(),
                  level < 2 ? "GetFunctionDerivative : Function type not implemented yet (index=42).\n"
                            : "");
        DestroyTree(d);
        // sine is sin(x), not an asin node, so GetAsinDerivative reports wrong arguments; whatever
        // it returns is destroyed.
        d = GetAsinDerivative(nullptr, sine, 0, level);
        EXPECT_EQ(TakeErr(), level < 2 ? "Call to GetAsinDerivative with wrong args.\n" : "");
        DestroyTree(d);
        d = DifferentiateBinaryTree(bracket, 0, nullptr, level);
        EXPECT_EQ(TreeText(d, kXyz), "0");
        // This message is printed even at quiet level 2.
        EXPECT_EQ(TakeErr(), "DifferentiateBinaryTree : tree type (4) not handled yet.\n");
        DestroyTree(d);

        BinaryTreeNode *folded = GetFunction(nullptr, 42);
        folded->right = GetConstant(folded, 1);
        int ok = 1;
        // Folding leaves the unknown function in place and leaves ok at 1.
        LocalSimplifyTree(folded, &ok, level);
        EXPECT_EQ(TakeErr(), "LocalSimplifyTree : function not handled (index=42).\n");
        EXPECT_EQ(folded->kind, EXP_FUNCTION);
        EXPECT_EQ(ok, 1);
        DestroyTree(folded);
    }
    DestroyTree(f);
    DestroyTree(sine);
    DestroyTree(bracket);
    // BeQuiet only prints that it is obsolete.
    BeQuiet();
    EXPECT_EQ(TakeErr(), "BeQuiet is now obsolete\n");
}

TEST_F(ExprSimplify, DifferExpressionReplacesTheTree)
{
    int m = 2;
    int twice[2] = {1, 1};
    // The two indexes (1, 1) replace the stored tree with d²/dx² of x^3+y, which is 6x, so the
    // value at x = 2 is 12.
    int h = DifferExpression("x^3+y", 3, kXyz, &m, twice);
    ASSERT_GE(h, 0);
    double v[3] = {2, 5, 0};
    EXPECT_DOUBLE_EQ(EvaluateExpression(h, v), 12);

    int wrong[2] = {1, 4};
    // An index outside 1..3 fails with -1 after a slot has been taken: the store grows by one,
    // that slot holds a null tree, and the next expression is stored in it.
    int before = GetForest()->count;
    EXPECT_EQ(DifferExpression("x*y", 3, kXyz, &m, wrong), -1);
    EXPECT_EQ(TakeErr(), "The derivation index 2 is 4 and is out of range [1,3]");
    EXPECT_EQ(GetForest()->count, before + 1);
    EXPECT_EQ(GetForest()->slots[before].tree, nullptr);
    EXPECT_EQ(CheckExpression("x", 3, kXyz), before);
}

// CompareTree returns 0 for equal trees and treats the operands of * and + as interchangeable, but
// not those of -, / or ^. Worked: a*b*2 is (a*b)*2, which swaps to 2*(a*b), and a*b then swaps to
// b*a.
TEST_F(ExprSimplify, TreeComparisonAndCopies)
{
    const char *const ab[] = {"a", "b"};
    struct Case {
        const char *a, *b;
        bool equal;
    } cases[] = {
        {"a*b", "b*a", true},     {"a+b", "b+a", true},
        {"a-b", "b-a", false},    {"a/b", "b/a", false},  {"a^b", "b^a", false},
        {"sin(a)", "cos(a)", false}, {"2*a", "2*a", true}, {"a*b*2", "2*(b*a)", true},
    };
    for (const auto &c : cases) {
        BinaryTreeNode *x = BuildTree(1, c.a, 2, ab);
        BinaryTreeNode *y = BuildTree(1, c.b, 2, ab);
        EXPECT_EQ(CompareTree(x, y) == 0, c.equal) << c.a << " vs " << c.b;
        // The copy must consist of new nodes that compare equal and are freed separately from the
        // original.
        BinaryTreeNode *copy = CopyTree(x, nullptr);
        EXPECT_EQ(CompareTree(x, copy), 0);
        EXPECT_NE(copy, x);
        DestroyTree(copy);
        DestroyTree(x);
        DestroyTree(y);
    }
    // A NaN constant is unequal even to itself, as its value never compares equal.
    BinaryTreeNode *nan = GetConstant(nullptr, NAN);
    EXPECT_NE(CompareTree(nan, nan), 0);
    DestroyTree(nan);
}

}  // namespace
