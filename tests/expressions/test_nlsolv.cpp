// The bracketed scalar root finder.
#include <cmath>
#include <string>
#include <vector>

#include "expr_support.h"
#include "expressions/vkr_nlsolv.h"

namespace {

using exprtest::ExprTest;

// Tests the bracketed root finders nlsolv_ and nlsolvb_ and the convergence test converged. Each
// test function records every point it is evaluated at in gCalls. That lets the tests check how
// many evaluations a solve took and where each one fell. nlsolv_ takes the bracket ends, the root
// (a guess in, the answer out), the function, an iteration limit and a status. nlsolvb_ also takes
// the function values at the ends. Failures set status to 0 and leave a message that TakeErr reads
// back.
std::vector<double> gCalls;

double Square2(double *x)
{
    gCalls.push_back(*x);
    return *x * *x - 2;
}
double Cubic(double *x)
{
    gCalls.push_back(*x);
    return (*x - 1) * (*x + 2) * (*x - 4);
}
double Kepler(double *x)
{
    gCalls.push_back(*x);
    return *x - 0.9 * std::sin(*x) - 1;
}
double CosMinusX(double *x)
{
    gCalls.push_back(*x);
    return std::cos(*x) - *x;
}
double Steep(double *x)
{
    gCalls.push_back(*x);
    return std::exp(20 * *x) - 5;
}
// A step: no interpolation helps, only bisection.
double Step(double *x)
{
    gCalls.push_back(*x);
    return *x < 0.3 ? -1 : 1;
}
double Flat(double *x)
{
    gCalls.push_back(*x);
    // (x - 0.7)^9 is below 1e-18 anywhere within 0.01 of 0.7, so its values barely tell nearby
    // points apart.
    return std::pow(*x - 0.7, 9);
}
double Positive(double *x)
{
    gCalls.push_back(*x);
    return *x * *x + 1;
}

class ExprRoot : public ExprTest {
protected:
    void SetUp() override
    {
        ExprTest::SetUp();
        // Cleared after the base setup, so each test counts only its own evaluations.
        gCalls.clear();
    }
};

TEST_F(ExprRoot, FindsRootsWithinTheConvergedBracket)
{
    struct Case {
        const char *name;
        NlsolvFunc f;
        // root is the expected answer. guess is loaded into the solver's root argument as its
        // start.
        double xl, guess, xr, root;
    } cases[] = {
        {"x^2-2", Square2, 0, 1, 2, std::sqrt(2.0)},
        {"x^2-2 descending", Square2, 2, 1, 0, std::sqrt(2.0)},
        {"cubic", Cubic, 0, 0.5, 3, 1},
        {"cubic left", Cubic, -3, -1, 0, -2},
        {"kepler", Kepler, 0, 1, 3, 1.862086686874532},
        {"cos x = x", CosMinusX, 0, 0.5, 1, 0.7390851332151607},
        {"steep", Steep, -1, 0, 1, std::log(5.0) / 20},
        {"step", Step, 0, 0.9, 1, 0.3},
        {"flat", Flat, 0, 0.5, 1, 0.7},
    };
    for (const auto &c : cases) {
        gCalls.clear();
        // xl and xr are copies, because the solver receives them by pointer. root carries the
        // guess in and the answer out.
        double xl = c.xl, xr = c.xr, root = c.guess;
        // status starts at -1, so reading 1 afterwards shows the solver wrote success.
        int max = 200, status = -1;
        nlsolv_(&xl, &root, &xr, c.f, &max, &status);
        EXPECT_EQ(status, 1) << c.name;
        // Only the flat case gets 1e-2. The bound is scaled by 1 + |root|, so for sqrt(2) it is
        // about 2.4e-12.
        double tol = std::string(c.name) == "flat" ? 1e-2 : 1e-12;
        EXPECT_NEAR(root, c.root, tol * (1 + std::fabs(c.root))) << c.name;
        EXPECT_LT(gCalls.size(), 120u) << c.name;
    }
    EXPECT_EQ(TakeErr(), "");

    // A smooth, well-bracketed root must take fewer than 15 evaluations, far below the 120 the
    // table allows.
    gCalls.clear();
    double xl = 0, xr = 2, root = 1;
    int max = 50, status = 0;
    nlsolv_(&xl, &root, &xr, Square2, &max, &status);
    EXPECT_LT(gCalls.size(), 15u);
}

TEST_F(ExprRoot, GuessOutsideStartsAtTheMidpoint)
{
    double xl = 0, xr = 2, root = 7;
    int max = 50, status = 0;
    nlsolv_(&xl, &root, &xr, Square2, &max, &status);
    ASSERT_GE(gCalls.size(), 3u);
    // The guess 7 lies outside [0, 2], so the third evaluation is at the midpoint 1.
    EXPECT_EQ(gCalls[2], 1);
    EXPECT_EQ(status, 1);
}

TEST_F(ExprRoot, ExactZeroAtAnEnd)
{
    double xl = 1, xr = 3, root = 0;
    int max = 10, status = 0;
    // Cubic has roots at -2, 1 and 4, so f(xl) = 0 here and the root is xl after one evaluation.
    nlsolv_(&xl, &root, &xr, Cubic, &max, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(root, 1);
    EXPECT_EQ(gCalls.size(), 1u);
    gCalls.clear();
    xl = 0;
    xr = 4;
    // f(0) = (-1)(2)(-4) = 8 and f(4) = 0, so the right end is returned after evaluating both
    // ends.
    nlsolv_(&xl, &root, &xr, Cubic, &max, &status);
    EXPECT_EQ(root, 4);
    EXPECT_EQ(gCalls.size(), 2u);

    double fl = 0, fr = 3;
    gCalls.clear();
    // The supplied fl = 0 is taken as given: the result is xl = 0 without any call, even though
    // Cubic(0) is 8.
    nlsolvb_(&xl, &root, &xr, &fl, &fr, Cubic, &max, &status);
    EXPECT_EQ(root, 0);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(gCalls.empty());
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(ExprRoot, BadInputsReportAndLeaveTheRoot)
{
    double xl = -1, xr = 1, root = 0.25;
    int max = 10, status = 1;
    // Positive has no sign change on [-1, 1]. Status is cleared to 0 and the root keeps its 0.25.
    nlsolv_(&xl, &root, &xr, Positive, &max, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(root, 0.25);
    EXPECT_EQ(TakeErr(), "Error detected in nlsolv.\nfunc(xl) and func(xr) have the same sign.\n");

    int zero = 0;
    status = 1;
    nlsolv_(&xl, &root, &xr, Square2, &zero, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TakeErr(), "Error detected in nlsolv. max must be positive.\n");

    xr = xl;
    status = 1;
    nlsolv_(&xl, &root, &xr, Square2, &max, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TakeErr(), "Error detected in nlsolv. xl and xr must be distinct.\n");
    EXPECT_EQ(root, 0.25);
}

TEST_F(ExprRoot, IterationLimit)
{
    double xl = 0, xr = 1, root = 0.9;
    int one = 1, status = 1;
    // One iteration cannot isolate the step at 0.3, so the root is only known to lie strictly
    // inside (0, 1).
    nlsolv_(&xl, &root, &xr, Step, &one, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TakeErr(), "Convergence not obtained in nlsolv using 1 iterations\n");
    EXPECT_GT(root, 0);
    EXPECT_LT(root, 1);

    double fl = -1, fr = 1;
    root = 0.9;
    // root is reset, but xl and xr keep whatever the previous call left in them.
    nlsolvb_(&xl, &root, &xr, &fl, &fr, Step, &one, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(TakeErr(), "Convergence not obtained in nlsolvb using 1 iterations\n");
    int many = 100;
    // Continues from the state the failed call left and reaches the step at 0.3 to within 1e-12.
    nlsolvb_(&xl, &root, &xr, &fl, &fr, Step, &many, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NEAR(root, 0.3, 1e-12);
}

TEST_F(ExprRoot, ConvergenceTest)
{
    EXPECT_TRUE(converged(1, 1 + 1e-14));
    EXPECT_FALSE(converged(1, 1 + 1e-12));
    EXPECT_TRUE(converged(0, 0));
    // A gap of 2e-300 across zero is not accepted, so no absolute tolerance absorbs tiny values of
    // opposite sign.
    EXPECT_FALSE(converged(-1e-300, 1e-300));
}

}  // namespace
