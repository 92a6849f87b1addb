// Flow laws whose coefficient is a text-or-table function: the orifice
// with Cq of the flow number, its equivalent area, the selectable jet
// force and the loss tables from a Fanning friction factor.
#include <cmath>
#include <string>

#include "flow_support.h"
#include "expressions/vkr_expr.h"
#include "tables/vkr_textortable.h"

namespace {

using namespace flowtest;
using hydtest::near;

const double kPi = 3.141592653589793;

class TextOrTableLaws : public FlowTest {
protected:
    // Registers a text expression in the given variable names through strinit_ and returns its
    // handle; the tests treat a negative handle as failure.
    static int function(const char *text, std::vector<const char *> tokens)
    {
        int dim = -1, n = int(tokens.size()), type = 2, disc = 0;
        const int bc[4] = {1, 1, 1, 1}, ext[4] = {1, 1, 1, 1};
        const double ends[4] = {0, 0, 0, 0};
        return strinit_(text, &dim, tokens.data(), &n, &type, bc, ext, ends, &disc);
    }
};

TEST_F(TextOrTableLaws, OrificeWithTheCoefficientOfTheFlowNumber)
{
    handSlope = 1e-4;
    // 0.7*tanh(2*lambda/1000) matches orif3f_ with cqmax 0.7 and lambdac 1000. The loop requires
    // both laws to agree for p1 above, below and equal to p2.
    int tanhLaw = function("0.7*tanh(2*lambda/1000)", {"lambda"});
    ASSERT_GE(tanhLaw, 0);
    const double A = kPi / 4 * 1e-6, dh = 1e-3, cqmax = 0.7, lambdac = 1000;
    for (double p1 : {1.5e5, 0.5e5, 1e5}) {
        const double p2 = 1e5;
        double cq, lambda, v, cq3, lambda3, v3;
        double q = orif4f_(&p1, &p2, &A, &dh, &tanhLaw, &cq, &lambda, &v);
        double q3 = orif3f_(&p1, &p2, &A, &dh, &cqmax, &lambdac, &cq3, &lambda3, &v3);
        EXPECT_TRUE(near(q, q3, 1e-14)) << p1;
        EXPECT_TRUE(near(cq, cq3, 1e-14)) << p1;
        EXPECT_EQ(lambda, lambda3);
        EXPECT_TRUE(near(v, v3, 1e-14)) << p1;
    }
    // With zero area, the flow and all three outputs must be written as 0; they start at 9 to show
    // they are overwritten.
    const double p1 = 2e5, p2 = 1e5, closed = 0;
    double cq = 9, lambda = 9, v = 9;
    EXPECT_EQ(orif4f_(&p1, &p2, &closed, &dh, &tanhLaw, &cq, &lambda, &v), 0);
    EXPECT_EQ(cq + lambda + v, 0);
    // A negative coefficient passes nothing.
    int negative = function("-0.5+0*lambda", {"lambda"});
    EXPECT_EQ(orif4f_(&p1, &p2, &A, &dh, &negative, &cq, &lambda, &v), 0);
    EXPECT_EQ(cq, 0);
    EXPECT_GT(lambda, 0);
    // One that cannot be evaluated ends the run.
    int bad = function("sqrt(lambda-1e9)", {"lambda"});
    ASSERT_GE(bad, 0);
    TakeErr();
    EXPECT_EQ(hydtest::stopStatus([&] { orif4f_(&p1, &p2, &A, &dh, &bad, &cq, &lambda, &v); }), 1);
    EXPECT_NE(TakeErr().find("\nThe flow coefficient function " + std::to_string(bad) +
                             " cannot be evaluated at the flow number"),
              std::string::npos);
}

TEST_F(TextOrTableLaws, EquivalentAreaWithTheUsersCoefficient)
{
    int tanhLaw = function("0.7*tanh(2*lambda/1000)", {"lambda"});
    int constant = function("1.2+0*lambda", {"lambda"});
    const double rho = 850, nu = 5e-5;
    struct Case {
        double q, dp;
        int handle;
    } cases[] = {{1e-4, 1e5, tanhLaw}, {1e-6, 1e5, tanhLaw}, {1e-4, 1.0, tanhLaw},
                 {1e-5, 1e5, constant}};
    for (const Case &c : cases) {
        double A = -1, D = -1;
        // D is always the diameter of a circle of area A, that is 2*sqrt(A/pi).
        EqGeneralArea_(&rho, &c.q, &c.dp, &nu, &c.handle, &A, &D);
        ASSERT_GT(A, 0);
        EXPECT_DOUBLE_EQ(D, 2 * std::sqrt(A / kPi));
        // The tanh law of the same coefficients finds the same area.
        if (c.handle == tanhLaw) {
            const double cqmax = 0.7, lambdac = 1000;
            double A2, D2;
            eqarea(&rho, &c.q, &c.dp, &cqmax, &nu, &lambdac, &A2, &D2);
            EXPECT_TRUE(near(A, A2, 1e-9)) << c.q << " " << c.dp;
        } else {
            // For a constant cq the area inverts q = A*cq*sqrt(2*dp/rho) exactly.
            EXPECT_TRUE(near(A * 1.2 * std::sqrt(2 * c.dp / rho), c.q, 1e-12));
        }
    }
    double A = 3, D = 3;
    const double none = 0, dp = 1e5, q = 1e-4, zero = 0;
    // With zero flow, A is left as it was (3) and D is set to 0.
    EqGeneralArea_(&rho, &none, &dp, &nu, &tanhLaw, &A, &D);
    EXPECT_EQ(A, 3);
    EXPECT_EQ(D, 0);
    TakeErr();
    // A flow through a zero pressure drop has no area that fits, so the run stops with the flow
    // and pressure drop in the message.
    EXPECT_EQ(hydtest::stopStatus([&] { EqGeneralArea_(&rho, &q, &zero, &nu, &tanhLaw, &A, &D); }), 1);
    EXPECT_EQ(TakeErr(), "\n\nCannot find a orifice area for in EqGeneralArea\n"
                         "Values are flow rate 1.000000e-04 pressure drop 0.000000e+00\n"
                         "Aborting program.\n\n");
    // A coefficient that is 0 everywhere passes no flow through any area.
    int nothing = function("0*lambda", {"lambda"});
    EXPECT_EQ(hydtest::stopStatus([&] { EqGeneralArea_(&rho, &q, &dp, &nu, &nothing, &A, &D); }), 1);
    EXPECT_NE(TakeErr().find("Cannot find a orifice area for in EqGeneralArea"), std::string::npos);
}

TEST_F(TextOrTableLaws, SelectableJetForce)
{
    const double dp = 1e5, A = 1e-5, cq = 0.7, theta = kPi / 3, xr = 1e-3;
    int fn = function("x*1000+dp*1e-5", {"x", "dp"});
    const char *text = "x*1000+dp*1e-5";
    struct Case {
        int mode;
        double x, k, force;
    } cases[] = {
        {1, 1e-3, 1, 0},
        {2, 1e-3, 0, 0},
        {2, 1e-3, 2, 2 * 0.7 * 0.5 * 1e5 * 1e-5 * 2 / 2},  // at the reference lift: half
        {2, 1, 1, 0.7 * 1e-5 * 1e5 * 2 * 0.5 * (std::tanh(2 * (1 - 1e-3) / (1e-3 + 1e-9)) + 1) / 2},
        {3, 2e-3, 1, 2 + 1},
    };
    const int instance = 4;
    for (const Case &c : cases) {
        EXPECT_TRUE(near(jetfsp_(&c.mode, &dp, &c.x, &A, &cq, &theta, &c.k, &xr, text, &fn, "JET01",
                                 &instance),
                         c.force, 1e-12))
            << c.mode << " " << c.x;
    }
    // A failed function is reported by name at the quiet level: here a warning.
    int bad = function("sqrt(x-1)", {"x", "dp"});
    const int level = 1, mode = 3;
    // Level 1 turns a failed evaluation into a warning naming the component and instance. Level 0
    // is restored at the end of the test so the setting does not carry over.
    expsetquieteval_(&level);
    TakeErr();
    const double x = 0.5, k = 1;
    double f = jetfsp_(&mode, &dp, &x, &A, &cq, &theta, &k, &xr, "sqrt(x-1)", &bad, "JET01", &instance);
    EXPECT_TRUE(std::isfinite(f));
    std::string err = TakeErr();
    EXPECT_NE(err.find("Please check expression 'sqrt(x-1) for jet force'\n "), std::string::npos) << err;
    EXPECT_NE(err.find("\nWarning in JET01 instance 4.\n "), std::string::npos) << err;
    const int fatal = 0;
    expsetquieteval_(&fatal);
}

TEST_F(TextOrTableLaws, LossTablesFromAFanningFrictionFactor)
{
    // Laminar Fanning factor 16/Re: zeta = 64 L/(D Re) = 6400/Re here.
    int fanning = function("16/Re", {"Re"});
    const double D = 1e-3, L = 0.1, k = 1, a = 1, b = 400;
    const int linear = 2;
    int fromLength = SetUpZetaFromFanningFactor_(&D, &L, &linear, &fanning, &k);
    int fromRatio = SetUpZetaFanningFactor_(&D, &a, &b, &fanning);
    ASSERT_GE(fromLength, 0);
    ASSERT_GE(fromRatio, 0);
    // At Re = 1000 (a point of the grid) zeta = 6.4 and X = Re^2 zeta/(2 D^2).
    const double X = 1e6 * 6.4 / (2 * D * D);
    for (int h : {fromLength, fromRatio}) {
        double zeta;
        get_zeta_from_table_(&X, &zeta, &h);
        EXPECT_TRUE(near(zeta, 6.4, 1e-9)) << h;
    }
    double zeta, f;
    const double Re = 2000;
    // f = 16/2000 = 0.008, and zeta matches 6400/Re = 3.2.
    get_zeta_finarray_(&a, &b, &fanning, &Re, &zeta, &f);
    EXPECT_DOUBLE_EQ(f, 0.008);
    EXPECT_DOUBLE_EQ(zeta, 3.2);
    // A factor that cannot be evaluated makes no table.
    int bad = function("sqrt(Re-1e5)", {"Re"});
    for (int which = 0; which < 2; ++which) {
        TakeErr();
        int h = which == 0 ? SetUpZetaFromFanningFactor_(&D, &L, &linear, &bad, &k)
                           : SetUpZetaFanningFactor_(&D, &a, &b, &bad);
        EXPECT_EQ(h, -1);
        EXPECT_NE(TakeErr().find("\nUnable to generate properly a spline from this Fanning friction "
                                 "factor table or expression."),
                  std::string::npos);
    }
}

}  // namespace
