// Parsing: tree shapes, values, token rules, numbers, global parameters and
// every syntax error with its caret line.
#include <cmath>
#include <cstring>
#include <string>

#include "expr_support.h"
#include "runtime/vkr_globalparams.h"

namespace {

using exprtest::ExprTest;
using exprtest::TreeText;

const char *const kAbc[] = {"a", "b", "c", "d", "x"};

// Uses the ExprTest fixture unchanged; the tests below only share its name.
class ExprParse : public ExprTest {};

// Five token names for the shape cases: BuildTree reads the text against them and TreeText prints
// the tree back with the same array, so each token comes back under the name it was read with.
TEST_F(ExprParse, TreeShapesFollowPrecedenceAndAssociativity)
{
    struct Case {
        const char *text;
        const char *tree;
    } cases[] = {
        {"2*3+4", "((2*3)+4)"},
        {"2+3*4", "(2+(3*4))"},
        {"a-b-c", "((a-b)-c)"},
        {"a/b/c", "((a/b)/c)"},
        {"a^b^c", "(a^(b^c))"},
        {"a**b", "(a^b)"},
        {"2*3^2", "(2*(3^2))"},
        {"-a^b", "(-1*(a^b))"},
        {"-a*b", "((-1*a)*b)"},
        {"-a+b", "((-1*a)+b)"},
        {"a+b>c&&d", "(((a+b)>c)&&d)"},
        {"a||b&&c", "(a||(b&&c))"},
        {"a&&b||c", "((a&&b)||c)"},
        {"a<b<c", "((a<b)<c)"},
        {"a==b!=c", "((a==b)!=c)"},
        {"a>=b==c<=d", "((a>=b)==(c<=d))"},
        {"!a+b", "(0==(a+b))"},
        {"!a&&b", "((0==a)&&b)"},
        {"!a==b", "((0==a)==b)"},
        {"(a+b)*c", "((a+b)*c)"},
        {"a*(b+c)^2", "(a*((b+c)^2))"},
        // The implicit bracket after an operator.
        {"a*-b+c", "((a*(-1*b))+c)"},
        {"a^-b/c", "(a^((-1*b)/c))"},
        {"a^-b*c", "((a^(-1*b))*c)"},
        {"a*-b^c", "(a*(-1*(b^c)))"},
        {"a<-b", "(a<(-1*b))"},
        {"--x", "(-1*(-1*x))"},
        {"+x", "x"},
        {"+-x", "(-1*x)"},
        {"(-a)", "(-1*a)"},
        {"sin(a)+b", "(sin(a)+b)"},
        {"a+sin(b)*c", "(a+(sin(b)*c))"},
        {"sin(a+b)", "sin((a+b))"},
        {"atan2(a,b+c)", "atan2(a,(b+c))"},
        {"max(a,b,c)", "max(a,max(b,max(c)))"},
        // Failures: a comma in an inner group, a one-letter argument list.
        {"min(a,(b,c))", nullptr},
        {"max(a)", nullptr},
    };
    // A null expected tree means BuildTree must refuse the text; otherwise the printed tree must
    // match character for character.
    for (const Case &c : cases) {
        BinaryTreeNode *t = BuildTree(1, c.text, 5, kAbc);
        if (!c.tree) {
            EXPECT_EQ(t, nullptr) << c.text;
        } else {
            EXPECT_EQ(TreeText(t, kAbc), c.tree) << c.text;
        }
        // DestroyTree is reached on both branches, with a null pointer for the refused cases.
        DestroyTree(t);
    }
}

// Worked: x+y*z^2/x = 2 + 3*25/2 = 39.5. Among the names, a longer one wins over a shorter prefix
// (x1, sinx, pix), blanks inside are dropped ("x 1" is x1 = 7), letter case is ignored, and d or D
// marks an exponent like e.
TEST_F(ExprParse, ValuesOfExpressions)
{
    const char *const names[] = {"x", "y", "z", "x1", "sinx", "pix", "xyz"};
    // values[k] belongs to names[k]; xyz is 0, so max(xyz+x,y) = max(2,3) = 3 checks that the
    // three-letter name is read whole.
    const double values[] = {2, 3, 5, 7, 11, 13, 0};
    struct Case {
        const char *text;
        double value;
    } cases[] = {
        {"2^3^2", 512},
        {"-2^2", -4},
        {"2*-3", -6},
        {"--x", 2},
        {"+x", 2},
        {"10-4-3", 3},
        {"64/4/2", 8},
        {"2*3+4*5", 26},
        {"x+y*z^2/x", 39.5},
        {"x^-1", 0.5},
        {"x^-1*4", 2},
        {"x1+x", 9},
        {"X", 2},
        {"x 1", 7},
        {"sinx", 11},
        {"sin (x)", std::sin(2.0)},
        {"SIN(x)", std::sin(2.0)},
        {"pix", 13},
        {"pi", 3.141592653589793},
        {"PI*2", 2 * 3.141592653589793},
        {"1d3", 1000},
        {"1D-3", 1e-3},
        {"1.5e+12", 1.5e12},
        {"2.5E2", 250},
        {"5.", 5},
        {".5", 0.5},
        {".5e1", 5},
        {"x*-1e3", -2000},
        {"x*(-1e-3)", -0.002},
        {"max(x,z,y)", 5},
        {"min(z,y,x)", 2},
        {"max(xyz+x,y)", 3},
        {"!x", 0},
        {"!(x-2)", 1},
        {"x>y||z>y", 1},
        {"x>y&&z>y", 0},
        {"x<=y==1", 1},
        {"x!=2", 0},
        {"atan2(y,x)", std::atan2(3.0, 2.0)},
        {"log10(x1*z)", std::log10(35.0)},
    };
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so std::sin, std::atan2 and
    // std::log10 must agree with the evaluator almost exactly.
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(Value(c.text, 7, names, values), c.value) << c.text;
    // Every text in the table is valid, so nothing may be printed.
    EXPECT_EQ(TakeErr(), "");
}

// IsConstant returns 1 when the text starts with a number, with the index of its last character in
// last and its value in v. It returns 0 for a leading sign, a bare dot, an exponent without
// digits, text that starts with a letter, or a value past the double range. Worked: 2.5e-3*x stops
// at index 5, the 3. In 1e1234 only three exponent digits are read, giving 1e123 and last 4.
TEST_F(ExprParse, NumbersReadAsSpecified)
{
    struct Case {
        const char *text;
        int ok;
        int last;
        double value;
    } cases[] = {
        {"1d3", 1, 2, 1000},   {"1.5e+12", 1, 6, 1.5e12}, {"1e1234", 1, 4, 1e123},
        {"5.", 1, 1, 5},       {".5", 1, 1, 0.5},         {"12+x", 1, 1, 12},
        {"1e", 0, 0, 0},       {"1e+", 0, 0, 0},          {"1ex", 0, 0, 0},
        {".", 0, 0, 0},        {".x", 0, 0, 0},           {"x1", 0, 0, 0},
        {"-1", 0, 0, 0},       {"2.5e-3*x", 1, 5, 2.5e-3}, {"1e400", 0, 0, 0},
        {"1e308", 1, 4, 1e308}, {"1e-400", 1, 5, 0},
    };
    for (const Case &c : cases) {
        // Seeded with -7 so that an output left unwritten cannot pass by happening to match.
        int last = -7;
        double v = -7;
        EXPECT_EQ(IsConstant(c.text, &last, &v), c.ok) << c.text;
        // For refused text last and v are not checked.
        if (!c.ok) continue;
        EXPECT_EQ(last, c.last) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
}

TEST_F(ExprParse, GlobalParametersAreConstantsWhenValid)
{
    // Without the system's global-parameter record the test is skipped instead of failed.
    if (!sys->globalParams) GTEST_SKIP() << "no global-parameter record in this system";
    ASSERT_EQ(ChangeOrAddRealGlobalParamValue("G1", 4, 1), 0);
    // x is also a parameter, so that it collides with the caller's token below.
    ASSERT_EQ(ChangeOrAddRealGlobalParamValue("x", 100, 1), 0);
    char message[VKR_GP_MESSAGE_SIZE] = "";
    // H is added from the text "3"; a return of 0 means it was accepted, and message is filled
    // only on failure.
    ASSERT_EQ(VkrAddGlobalParam(sys, "H", "3", 1, message), 0);

    const char *const x[] = {"x"};
    const double two[] = {2};
    // Worked: G1*x with x = 2 is 4*2 = 8; the lower-case g1 on the next line still finds G1.
    EXPECT_DOUBLE_EQ(Value("G1*x", 1, x, two), 8);
    EXPECT_DOUBLE_EQ(Value("g1", 0, nullptr, nullptr), 4);
    // A caller's token shadows a global parameter of the same name.
    EXPECT_DOUBLE_EQ(Value("x", 1, x, two), 2);
    // With no caller names, x falls through to the parameter and its value 100.
    EXPECT_DOUBLE_EQ(Value("x", 0, nullptr, nullptr), 100);
    EXPECT_EQ(TakeErr(), "");

    // H was read but never evaluated.
    EXPECT_EQ(CheckExpression("H+1", 0, nullptr), -1);
    // The caret sits at the start of the text because the token reader stops at H itself.
    EXPECT_EQ(TakeErr(), "\n\nCannot extract a valid token from the string\nH+1\n^\n\n");

    // A valid parameter is stored in the tree as a constant node, not kept as a token.
    int h = CheckExpression("G1", 0, nullptr);
    ASSERT_GE(h, 0);
    EXPECT_EQ(SlotOf(h)->tree->kind, EXP_CONSTANT);
    EXPECT_EQ(SlotOf(h)->tree->index, 0);
}

// One expected failure: the exact text printed at quiet level 0, and whether it is still printed
// at level 1.
struct ErrorCase {
    const char *text;
    const char *message;  // printed when not quiet
    bool always;          // printed when quiet too
};

// Token and operator errors echo the rest of the text from where reading stopped, with the caret
// in column 0. Bracket and character errors echo the whole text and indent the caret under the
// offending character: in (a))+(b the extra ) at index 3. Three texts are refused without printing
// anything at all.
TEST_F(ExprParse, SyntaxErrorsPrintTheirCaretLine)
{
    const char *const names[] = {"a", "b", "c", "x", "ab", "abc", "y"};
    const ErrorCase cases[] = {
        {"x*-1e-3", "\n\nCannot extract a valid token from the string\n1e\n^\n\n", false},
        {"a*-sin(b)", "\n\nCannot extract a valid token from the string\nsin\n^\n\n", false},
        {"a*-(b)", "\n\nCannot add arithmetic operation\n-\n^\n\n", false},
        {"a&&!b", "\n\nCannot add arithmetic operation\n!b\n^\n\n", false},
        {"!", "\n\nCannot add arithmetic operation\n!\n^\n\n", false},
        {"a-", "\n\nCannot add arithmetic operation\n-\n^\n\n", false},
        {"a+", "\n\nCannot add arithmetic operation\n+\n^\n\n", false},
        {"a*", "\n\nCannot add arithmetic operation\n*\n^\n\n", false},
        {"*a", "\n\nCannot add arithmetic operation\n*a\n^\n\n", false},
        {"a*/b", "\n\nCannot add arithmetic operation\n/b\n^\n\n", false},
        {"a*+b", "\n\nCannot add arithmetic operation\n+b\n^\n\n", false},
        {"1e1234", "\n\nMissing operator or function\n4\n^\n\n", false},
        {"2x", "\n\nMissing operator or function\nx\n^\n\n", false},
        {"sin(x)y", "\n\nMissing operator or function\ny\n^\n\n", false},
        {"2sin(x)", "\n\nMissing operator\nsin(x)\n^\n\n", false},
        {"max(x)", "\n\nError in function arguments\nx\n^\n\n", false},
        {"atan2(a)", "\n\nError in function arguments\na\n^\n\n", false},
        {"atan2(a,b,c)", "\n\nToo many arguments for function.\na,b,c\n^\n\n", false},
        {"atan2(ab,)", "\nUnable to deal with function arguments.\n", true},
        {"atan2(abc)", "\nUnable to deal with function arguments.\n", true},
        {"a,b", "\n\nCharacter `,' not valid in this string\n,b\n^\n\n", false},
        {"(a)(b)", "\n\nUnable to add string\n(b)\n^\n\n", false},
        {"a=b", "\n\nCannot extract a valid token from the string\n=b\n^\n\n", false},
        {"a&b", "\n\nCannot extract a valid token from the string\n&b\n^\n\n", false},
        {"q", "\n\nCannot extract a valid token from the string\nq\n^\n\n", false},
        {"sinx", "\n\nCannot extract a valid token from the string\nsinx\n^\n\n", false},
        {"()", "", false},
        {"+", "", false},
        {"max(a,,b)", "", false},
        {"a\tb", "\n\nIllegal character in string\na\tb\n ^\n\n", false},
        {"a%b", "\n\nIllegal character in string\na%b\n ^\n\n", false},
        {"a)", "\n\nString contains an unmatched right bracket\na)\n ^\n\n", false},
        {"(a))+(b", "\n\nString contains an unmatched right bracket\n(a))+(b\n   ^\n\n", false},
        {"((a)", "\n\nString has missing right brackets\n((a)\n\n", true},
        {"   ", "\n\nString contains only blank characters\n   \n^\n\n", false},
        {"", "\n\nThere is no string.\n\n", true},
    };
    // Both quiet levels run the same table; at level 1 only entries marked always keep their
    // message, and every other entry must print nothing.
    for (int quiet = 0; quiet <= 1; ++quiet) {
        for (const ErrorCase &c : cases) {
            // Each text is refused with -1 at either level; TakeErr drains the output so one case
            // cannot leak into the next.
            EXPECT_EQ(CheckExpressionQuietly(sys, c.text, 7, names, quiet), -1) << c.text;
            std::string expected = (!quiet || c.always) ? c.message : "";
            EXPECT_EQ(TakeErr(), expected) << c.text << " quiet " << quiet;
        }
        // A null text gives the empty-string message even when quiet.
        EXPECT_EQ(CheckExpressionQuietly(sys, nullptr, 7, names, quiet), -1);
        EXPECT_EQ(TakeErr(), "\n\nThere is no string.\n\n");
    }
}

// The expression is always the valid x and only the second name changes, so each refusal comes
// from checking names, not from parsing. The messages for ab c.d show that blanks are removed
// before the check, with the caret under the dot at index 3 of abc.d.
TEST_F(ExprParse, TokenNamesAreCheckedWithoutBeingChanged)
{
    const ErrorCase cases[] = {
        {nullptr, "\n\nNull token detected.\n\n", true},
        {"", "\n\nNull token detected.\n\n", true},
        {"   ", "\n\nToken contains only blanks.\n\n", true},
        {"1x", "\n\nToken 1x does not start with a letter\n\n", true},
        {"_x", "\n\nToken _x does not start with a letter\n\n", true},
        {"a-b", "\n\nIllegal character in token\na-b\n ^\n\n", false},
        {"ab c.d", "\n\nIllegal character in token\nabc.d\n   ^\n\n", false},
    };
    for (int quiet = 0; quiet <= 1; ++quiet) {
        for (const ErrorCase &c : cases) {
            const char *const names[] = {"x", c.text};
            EXPECT_EQ(CheckExpressionQuietly(sys, "x", 2, names, quiet), -1);
            std::string expected = (!quiet || c.always) ? c.message : "";
            // A null name is printed as NULL, since streaming a null char pointer is undefined.
            EXPECT_EQ(TakeErr(), expected) << (c.text ? c.text : "NULL") << " quiet " << quiet;
        }
    }

    // Blanks inside a name are not part of it, and the caller's text stays.
    char name[] = " x_ 2 ";
    const char *const names[] = {name};
    const double v[] = {4};
    // The text x_2 matches the name " x_ 2 " once its blanks are dropped: 4*2 = 8.
    EXPECT_DOUBLE_EQ(Value("x_2*2", 1, names, v), 8);
    // The caller's array still holds its blanks, so dropping them did not write into it.
    EXPECT_STREQ(name, " x_ 2 ");
    EXPECT_EQ(TokenOK(0, name), 1);
    EXPECT_STREQ(name, " x_ 2 ");

    // Untested names are used as given; empty ones never match.
    const char *const odd[] = {"", nullptr, "y"};
    const double w[] = {1, 2, 3};
    // y is the third name and takes w[2] = 3, so y+.5 gives 3.5; the empty and null names in front
    // of it are accepted.
    int h = CheckExpressionAndTokens("y+.5", 3, odd, 0);
    ASSERT_GE(h, 0);
    double r = 0;
    // expeval_ returns 1 on success and writes the value through its last pointer.
    EXPECT_EQ(expeval_(&h, w, &r), 1);
    EXPECT_DOUBLE_EQ(r, 3.5);
}

// Handles are slot numbers in the expression store: the first two are 0 and 1, a freed slot is
// reused by the next expression, and the one after that takes slot 2.
TEST_F(ExprParse, StoredNamesAndHandles)
{
    const char *const names[] = {"x ", "y"};
    int h0 = CheckExpression("x+y", 2, names);
    int h1 = CheckExpression("x*y", 2, names);
    EXPECT_EQ(h0, 0);
    EXPECT_EQ(h1, 1);
    // The name "x " is stored without its trailing blank.
    EXPECT_STREQ(SlotOf(h0)->tokens[0], "x");
    EXPECT_EQ(SlotOf(h0)->ntokens, 2);
    EXPECT_EQ(SlotOf(h0)->handleDisc, 1);
    // expfree_ returns 1 when the handle named a stored expression.
    EXPECT_EQ(expfree_(&h0), 1);
    EXPECT_EQ(CheckExpression("y", 2, names), 0);
    EXPECT_EQ(CheckExpression("x-y", 2, names), 2);
}

}  // namespace

namespace {

// Concatenates n copies of s; an n of 0 or less gives an empty string.
std::string Repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

// Chains of any length are read, folded and evaluated without recursion;
// brackets and calls nest only to a fixed depth, refused with a message
// naming the owner of the expression.
TEST_F(ExprParse, LongChainsAndDeepNesting)
{
    const char *const xy[] = {"x", "y"};
    // With x = 1 and y = -1 each value can be counted: 100001 terms of x sum to 100001, a power
    // tower of x is 1, and x times 100001 factors of -x is (-1)^100001 = -1.
    const double one[] = {1.0, -1.0};
    struct Case {
        std::string text;
        double value;  // NAN: refused
        // Text that must occur in the printed error of a refused case; empty for accepted cases.
        const char *message;
    } cases[] = {
        {Repeat("x+", 100000) + "x", 100001, ""},
        {Repeat("1+", 100000) + "0.5", 100000.5, ""},
        {Repeat("x^", 100000) + "2", 1, ""},
        {"max(" + Repeat("y,", 50000) + "x)", 1, ""},
        {"x" + Repeat("*-x", 100001), -1, ""},
        {Repeat("(", 200) + "x" + Repeat(")", 200), 1, ""},
        {Repeat("(", 201) + "x" + Repeat(")", 201), NAN, "nested more than 200 levels deep"},
        {Repeat("abs(", 300) + "y" + Repeat(")", 300), NAN, "nested more than 200 levels deep"},
        {Repeat("(", 100000) + "x" + Repeat(")", 100000), NAN, "nested more than 200 levels deep"},
    };
    // 200 nested brackets pass and 201 are refused, so the limit is exactly 200; 300 nested abs
    // calls are refused with the same message.
    for (const Case &c : cases) {
        int h = CheckExpression(c.text.c_str(), 2, xy);
        std::string err = TakeErr();
        if (std::isnan(c.value)) {
            EXPECT_EQ(h, -1) << c.text.substr(0, 40);
            // Only a fragment is required, so text around it, such as an owner's name, may vary.
            EXPECT_NE(err.find(c.message), std::string::npos) << err.substr(0, 200);
            continue;
        }
        // Failure output is cut to 40 and 200 characters because the chains run to hundreds of
        // thousands of characters.
        ASSERT_GE(h, 0) << c.text.substr(0, 40) << err.substr(0, 200);
        double v = NAN;
        EXPECT_EQ(expeval_(&h, one, &v), 1);
        // Exact equality, because every one of these sums and products is exact in double.
        EXPECT_EQ(v, c.value) << c.text.substr(0, 40);
        expfree_(&h);
    }
    {
        // While owner exists, the refusal names it; the block ends before the message is checked.
        vkr::ExprOwner owner("global parameter 'G'");
        EXPECT_EQ(CheckExpression((Repeat("(", 300) + "1" + Repeat(")", 300)).c_str(), 0, nullptr), -1);
    }
    EXPECT_NE(TakeErr().find("Expression of global parameter 'G' nested more than 200 levels deep."),
              std::string::npos);
    // Once the block is left there is no owner, so later expressions are not reported as belonging
    // to G.
    EXPECT_EQ(ExpGetOwner(), nullptr);
}

// Derivatives recurse over the tree: a chain too long for that is refused
// with a message, a shorter one is differentiated.
TEST_F(ExprParse, DerivativesOfLongChains)
{
    const char *const xy[] = {"x", "y"};
    const double at[] = {2.0, 3.0};
    int one = 1;
    // 500 copies of x*y+ then x: d/dx = 500*y + 1 = 1501 at y = 3.
    int shortChain = CheckExpression((Repeat("x*y+", 500) + "x").c_str(), 2, xy);
    // The long chain parses and is stored, as the previous test showed for chains, but its
    // derivative is deeper than differentiation allows.
    int longChain = CheckExpression((Repeat("x*y+", 50000) + "x").c_str(), 2, xy);
    ASSERT_GE(shortChain, 0);
    ASSERT_GE(longChain, 0);
    double d = NAN;
    EXPECT_EQ(expevald_(&shortChain, &one, at, &d), 1);
    EXPECT_EQ(d, 500 * 3.0 + 1);
    // The refusal returns 0, and d is not checked afterwards.
    EXPECT_EQ(expevald_(&longChain, &one, at, &d), 0);
    std::string err = TakeErr();
    // Only the leading digits of the reported depth are matched, so its exact figure is left open.
    EXPECT_NE(err.find("expevald: the expression is 5000"), std::string::npos) << err;
    EXPECT_NE(err.find(" levels deep, more than the 2000 that can be handled."), std::string::npos) << err;
    expfree_(&shortChain);
    expfree_(&longChain);
}

}  // namespace
