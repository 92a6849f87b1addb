// Loss and flow-coefficient tables of the Reynolds number: set-ups with
// their refusals, the laminar continuations, the orifice flow from a loss
// table, and the handle checks of the evaluators.
#include <cmath>
#include <string>
#include <vector>

#include "flow_support.h"
#include "hydraulics/vkr_flowcoef.h"
#include "tables/vkr_tablefiles.h"

namespace {

using namespace flowtest;
using hydtest::near;

// FlowTest gives each test a fresh current system, captured messages and the hand fluid selected.
class FlowCoefficients : public FlowTest {};

// Spline type codes as the set-up calls take them, by pointer.
const int kCubic = 1, kLinear = 2;

TEST_F(FlowCoefficients, LossTableContinuesTheLaminarLawBelowItsFirstPoint)
{
    const double D = 1e-3;
    // X is the scaled pressure drop Re^2 zeta / (2 D^2): with D = 1e-3, Re = 10 and zeta = 6.4
    // give 100 * 6.4 / 2e-6 = 3.2e8; Re = 1000 and zeta = 0.2 give 1e11; Re = 10000 and zeta = 0.1
    // give 5e12.
    const double re[] = {10, 100, 1000, 10000}, zeta[] = {6.4, 0.7, 0.2, 0.1};
    const int n = 4;
    // The same cases hold for both spline types, so both must be exact at the points and share the
    // continuations.
    for (int type : {kCubic, kLinear}) {
        // A set-up returns a handle of 0 or more, or -1 when it refuses the table.
        int h = SetUpZetaTable_(&D, zeta, re, &type, &n);
        ASSERT_GE(h, 0);
        struct Case {
            double X, zeta;
        } cases[] = {
            {3.2e8, 6.4},        // the first point: Re^2 zeta / (2 D^2)
            {1.6e8, 12.8},       // zeta X constant below it
            {1e11, 0.2},
            {5e12, 0.1},
            {1e20, 0.1},         // flat beyond the last point
            {0.0, 0.0},          // no finite loss without a pressure drop
        };
        for (const Case &c : cases) {
            // Starting from -1 makes a call that never writes z fail the check.
            double z = -1;
            // Below the first point zeta X stays at 6.4 * 3.2e8 = 2.048e9, so halving X to 1.6e8
            // doubles zeta to 12.8.
            get_zeta_from_table_(&c.X, &z, &h);
            EXPECT_TRUE(near(z, c.zeta, 1e-12)) << type << " X " << c.X;
        }
    }
    // A valid table must produce no message from either the set-up or the evaluations.
    EXPECT_EQ(TakeErr(), "");
}

TEST_F(FlowCoefficients, OrificeFlowFromALossTable)
{
    // nu matches the hand fluid's 5e-5 m2/s, and A is the area over which the flow Q = v A is
    // taken.
    const double D = 1e-3, A = 2e-6, rho = 850, nu = 5e-5;
    const double re[] = {10, 100, 1000, 10000}, zeta[] = {6.4, 0.7, 0.2, 0.1};
    const int n = 4;
    int h = SetUpZetaTable_(&D, zeta, re, &kLinear, &n);
    ASSERT_GE(h, 0);
    // 212500 Pa gives X = 1e11, the point Re = 1000, zeta = 0.2: v = 50 m/s.
    struct Case {
        double dp, Re, v, Q, zeta;
    } cases[] = {
        {212500, 1000, 50, 1e-4, 0.2},
        {-212500, 1000, -50, -1e-4, 0.2},
        {0, 0, 0, 0, 0},
    };
    // X = dp / (rho nu^2) = 212500 / (850 * 2.5e-9) = 1e11; Re = 1000 gives v = Re nu / D = 50 and
    // Q = 50 * 2e-6 = 1e-4, and zeta rho v^2 / 2 = 0.2 * 850 * 2500 / 2 returns the 212500. A
    // negative drop keeps Re and zeta positive and turns only v and Q negative; a zero drop gives
    // zeros.
    for (const Case &c : cases) {
        double Re = -1, v = -1, Q = -1, z = -1;
        orif_zeta_(&c.dp, &D, &A, &Re, &v, &Q, &z, &rho, &nu, &h);
        EXPECT_TRUE(near(Re, c.Re, 1e-12)) << c.dp;
        EXPECT_TRUE(near(v, c.v, 1e-12)) << c.dp;
        EXPECT_TRUE(near(Q, c.Q, 1e-12)) << c.dp;
        EXPECT_TRUE(near(z, c.zeta, 1e-12)) << c.dp;
    }
}

TEST_F(FlowCoefficients, CoefficientTablesOnTheScaledPressureDrop)
{
    const double D = 1e-3;
    // Cq rises steeply from a small first value: a start that fell would
    // make it negative right after the first point.
    const double re[] = {1, 100, 1000}, cq[] = {0.05, 0.6, 0.7};
    const int n = 3;
    // The first point's X = Re^2 / (Cq^2 * 2 D^2) = 1 / (0.0025 * 2e-6) = 2e8.
    const double X0 = 1.0 / (0.05 * 0.05 * 2 * D * D);
    // The last point's X = 1e6 / (0.49 * 2e-6), about 1.02e12; beyond it Cq stays 0.7, as X2 * 100
    // checks.
    const double X2 = 1e6 / (0.49 * 2 * D * D);
    for (int type : {kCubic, kLinear}) {
        int h = SetUpCqTable_(&D, cq, re, &type, &n);
        ASSERT_GE(h, 0);
        struct Case {
            double X, cq;
        } cases[] = {{X0, 0.05}, {X0 / 2, 0.025}, {0.0, 0.0}, {X2, 0.7}, {X2 * 100, 0.7}};
        for (const Case &c : cases) {
            // The evaluator that returns its value and the one that writes through a pointer must
            // agree on every case.
            EXPECT_TRUE(near(getCqFromDpScaled_(&c.X, &h), c.cq, 1e-12)) << type << " " << c.X;
            double out = -1;
            get_cq_from_table_(&c.X, &out, &h);
            EXPECT_TRUE(near(out, c.cq, 1e-12)) << type << " " << c.X;
        }
        // About 175 steps of 5 percent cover X0 to X2, checking that the spline never dips below
        // zero between the points.
        for (double X = X0; X < X2; X *= 1.05) {
            double out = -1;
            get_cq_from_table_(&X, &out, &h);
            EXPECT_GE(out, 0.0) << type << " X " << X;
        }
        // The same table given as losses.
        const double zeta[] = {1 / (0.05 * 0.05), 1 / 0.36, 1 / 0.49};
        // SetUpZetaTable2_ continues below the first point through Cq rather than with zeta X
        // constant: at X0 / 2 Cq is 0.025 and zeta is 1600, where holding zeta X constant would
        // give 800.
        int hz = SetUpZetaTable2_(&D, zeta, re, &type, &n);
        ASSERT_GE(hz, 0);
        double z = -1;
        get_zeta_from_table_(&X2, &z, &hz);
        EXPECT_TRUE(near(z, 1 / 0.49, 1e-12));
        const double half = X0 / 2;
        get_zeta_from_table_(&half, &z, &hz);
        EXPECT_TRUE(near(z, 1 / (0.025 * 0.025), 1e-12));
    }
}

TEST_F(FlowCoefficients, CoefficientAgainstReynoldsStartsAtTheOrigin)
{
    const double re[] = {50, 500, 5000}, cq[] = {0.2, 0.6, 0.7};
    const int n = 3;
    for (int type : {kCubic, kLinear}) {
        // SetUpCqReTable_ takes no diameter: its abscissa is the Reynolds number itself.
        int h = SetUpCqReTable_(cq, re, &type, &n);
        ASSERT_GE(h, 0);
        struct Case {
            double Re, cq;
        } cases[] = {{0, 0}, {50, 0.2}, {500, 0.6}, {5000, 0.7}};
        for (const Case &c : cases) {
            double out = -1;
            get_cq_from_table_(&c.Re, &out, &h);
            EXPECT_NEAR(out, c.cq, 1e-12) << type << " Re " << c.Re;
        }
        // Every half step below the first point must give a coefficient of zero or more, for both
        // spline types.
        for (double Re = 0.5; Re < 50; Re += 0.5) {
            double out = -1;
            get_cq_from_table_(&Re, &out, &h);
            EXPECT_GE(out, 0.0) << type << " Re " << Re;
        }
    }
    // Linear: the chord from the origin.
    const double mid = 25;
    // The linear continuation is the chord from (0, 0) to (50, 0.2), so Re = 25 gives 0.2 * 25 /
    // 50 = 0.1.
    int h = SetUpCqReTable_(cq, re, &kLinear, &n);
    double out;
    get_cq_from_table_(&mid, &out, &h);
    EXPECT_DOUBLE_EQ(out, 0.1);
}

TEST_F(FlowCoefficients, RefusedTablesSayWhyAndLeaveNoRecord)
{
    const double D = 1e-3;
    const int n = 3;
    struct Case {
        const char *what;
        // Each setUp is a captureless lambda so that it converts to this plain function pointer,
        // which is why each builds its own d and n instead of using the outer D and n.
        int (*setUp)(const double *, const double *, int);
        double a[3], re[3];
        const char *err;
    } cases[] = {
        {"negative zeta",
         [](const double *a, const double *re, int type) {
             double d = 1e-3;
             int n = 3;
             return SetUpZetaTable_(&d, a, re, &type, &n);
         },
         {1, -2, 0.5}, {10, 100, 1000},
         "\nThe input table contains a point with negative pressure drop coefficient (-2.000000)."
         "\nCheck point # 2\nError detected in SetUpZetaTable utility."},
        {"Reynolds number at zero",
         [](const double *a, const double *re, int type) {
             // A Reynolds number of exactly 0 is refused with the negative-Reynolds message; point
             // numbers in these messages count from 1.
             double d = 1e-3;
             int n = 3;
             return SetUpZetaTable2_(&d, a, re, &type, &n);
         },
         {1, 2, 0.5}, {10, 0, 1000},
         "\nThe input table contains a point with a negative Reynolds (0.000000). All Reynolds "
         "should be positive.\nCheck point # 2\nError detected in SetUpZetaTable2 utility."},
        {"zeta times Re not rising",
         [](const double *a, const double *re, int type) {
             // Re sqrt(zeta) is 10 * 2 = 20 at point 0 and 100 * 0.2 = 20 at point 1: equal rather
             // than rising, so points 0 and 1 are named.
             double d = 1e-3;
             int n = 3;
             return SetUpZetaTable_(&d, a, re, &type, &n);
         },
         {4, 0.04, 0.01}, {10, 100, 1000},
         "\nThe input table contains a point with invalid Reynolds / zeta evolution."
         "\nYou must ensure that (Re[i]*sqrt(zeta[i])) < ( Re[i+1]*sqrt(zeta[i+1]))."
         "\nPlease check points 0 and 1:"
         "\nwhere Re[0]= 10.000000, zeta[0]= 4.000000, Re[0]/Cq[0]= 20.000000"
         "\nand Re[1]= 100.000000, zeta[1]= 0.040000, Re[1]/Cq[1]= 20.000000"
         "\nError detected in SetUpZetaTable utility."},
        {"negative Cq",
         [](const double *a, const double *re, int type) {
             double d = 1e-3;
             int n = 3;
             return SetUpCqTable_(&d, a, re, &type, &n);
         },
         {0.5, 0.6, -0.7}, {10, 100, 1000},
         "\nError detected in SetUpCqTable utility:"
         "\nThe input table contains a point with negative flow coefficient (-0.700000)."
         "\nCheck point # 3"},
        {"Re over Cq not rising",
         [](const double *a, const double *re, int type) {
             // Re / Cq is 20 at point 0, then falls from 100 / 0.6, about 166.67, to 100 / 0.7,
             // about 142.86, so points 1 and 2 are named.
             double d = 1e-3;
             int n = 3;
             return SetUpCqTable_(&d, a, re, &type, &n);
         },
         {0.5, 0.6, 0.7}, {10, 100, 100},
         "\nError detected in SetUpCqTable utility:"
         "\nThe input table contains a point with invalid Reynolds / Cq evolution."
         "\nYou must ensure that (Re[i]/Cq[i]) < ( Re[i+1]/Cq[i+1])."
         "\nPlease check points 1 and 2:"
         "\nwhere Re[1]= 100.000000, cq[1]= 0.600000, Re[1]/Cq[1]= 166.666667"
         "\nand Re[2]= 100.000000, cq[2]= 0.700000, Re[2]/Cq[2]= 142.857143"},
        {"Reynolds number below zero against Re",
         [](const double *a, const double *re, int type) {
             int n = 3;
             return SetUpCqReTable_(a, re, &type, &n);
         },
         {0.5, 0.6, 0.7}, {-10, 100, 1000},
         "\nError detected in SetUpCqReTable utility:"
         "\nThe input table contains a point with a negative Reynolds (-10.000000). All points "
         "must have Re>0.\nCheck point # 1"},
        {"cubic spline of two points",
         [](const double *a, const double *re, int type) {
             // Two points with the cubic type are refused when the spline is built; only the start
             // of that message is checked below, so err is nullptr.
             double d = 1e-3;
             int n = 2;
             return SetUpCqTable_(&d, a, re, &type, &n);
         },
         {0.5, 0.6, 0.7}, {10, 100, 1000}, nullptr},
    };
    (void)D;
    (void)n;
    // NUMSTRUCTS counts the records; each refusal must leave it where it was.
    const int before = NUMSTRUCTS;
    for (const Case &c : cases) {
        TakeErr();
        EXPECT_EQ(c.setUp(c.a, c.re, kCubic), -1) << c.what;
        std::string err = TakeErr();
        if (c.err)
            EXPECT_EQ(err, c.err) << c.what;
        else
            EXPECT_NE(err.find("\nError detected in SetUpCqTable utility:\nUnable to set up spline for Cq(Re)."),
                      std::string::npos)
                << err;
        EXPECT_EQ(NUMSTRUCTS, before) << c.what;
    }
    // The slot a failure left is the next table's.
    const double cq[] = {0.5, 0.6, 0.7}, re[] = {10, 100, 1000};
    // The next accepted table takes an index equal to the count before the refusals, so the
    // refusals left no record in between.
    EXPECT_EQ(SetUpCqReTable_(cq, re, &kLinear, &n), before);
}

TEST_F(FlowCoefficients, EvaluatorsStopOnAHandleNoSetUpReturned)
{
    const double cq[] = {0.5, 0.6, 0.7}, re[] = {10, 100, 1000};
    const int n = 3;
    int h = SetUpCqReTable_(cq, re, &kLinear, &n);
    ASSERT_GE(h, 0);
    const double x = 1, D = 1e-3, A = 1e-6, dp = 1e5, rho = 850, nu = 5e-5;
    // -1 and one past the only handle are both out of range.
    for (int bad : {-1, h + 1}) {
        // The closures below capture these by reference and write into them.
        double out, Re, v, Q;
        struct Case {
            std::function<void()> call;
            const char *err;
        } cases[] = {
            {[&] { get_cq_from_table_(&x, &out, &bad); },
             "\nCall to get_cq_from_table_ with invalid index\n"},
            {[&] { get_zeta_from_table_(&x, &out, &bad); },
             "\nCall to get_zeta_from_table_ with invalid index.\n"},
            {[&] { orif_zeta_(&dp, &D, &A, &Re, &v, &Q, &out, &rho, &nu, &bad); },
             "\nCall to orif_zeta_ with invalid index.\n"},
            {[&] { out = getCqFromDpScaled_(&x, &bad); },
             "\nCall to getCqFromDpScaled_ with invalid index\n"},
            {[&] { out = OrifSplineEval_(&x, &bad); }, "\nCall to OrifSplineEval_ with invalid index\n"},
        };
        for (const Case &c : cases) {
            TakeErr();
            // Each evaluator must stop the run, status 1, with its own message; the messages
            // differ in their final period, and each is compared exactly.
            EXPECT_EQ(hydtest::stopStatus(c.call), 1) << c.err << bad;
            EXPECT_EQ(TakeErr(), c.err) << bad;
        }
    }
    // A table of Cq against Re has no loss on the scaled pressure drop.
    double out;
    TakeErr();
    // h holds a Cq-against-Re spline, so the loss evaluator stops on its spline type rather than
    // on its index.
    EXPECT_EQ(hydtest::stopStatus([&] { get_zeta_from_table_(&x, &out, &h); }), 1);
    EXPECT_EQ(TakeErr(), "\nCall to get_zeta_from_table_ with invalid spline type.\n");
}

// setUp passes a law as text, the coefficient kind (1 Cq, 2 zeta, as the cases show), the abscissa
// kind (1 the flow number lambda), the symmetry mode, the sign, the diameter and the token names;
// status receives 0, 1 or 2.
class FlowNumberLaws : public FlowCoefficients {
protected:
    int status = -1;
    int setUp(const char *text, int coefKind, int abscKind, int symMode, int sign, double D,
              std::vector<const char *> tokens = {"lambda"}, int type = 2, int disc = 0)
    {
        const int n = int(tokens.size());
        return SetUpCqTable_disc2_(text, &coefKind, &abscKind, &symMode, &sign, &D, tokens.data(),
                                   &n, &type, &disc, &status);
    }
    // out starts at -99 so an evaluator that writes nothing shows in the comparison.
    static double cq(int h, double X, double D, int coefKind = 1)
    {
        double out = -99;
        get_cq_from_table_disc2(&X, &D, &coefKind, &h, &out);
        return out;
    }
};

TEST_F(FlowNumberLaws, ExpressionsOfTheFlowNumber)
{
    const double D = 1e-3;
    // The expression is set up with D = 0; the diameter comes with each evaluation instead.
    int h = setUp("0.7*tanh(2*lambda/1000)", 1, 1, 1, 1, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(status, 0);
    // lambda = D sqrt(2 |X|): X = 1.25e11 gives lambda 500.
    EXPECT_DOUBLE_EQ(cq(h, 1.25e11, D), 0.7 * std::tanh(1.0));
    // Symmetry mode 1 makes the law odd in X.
    EXPECT_DOUBLE_EQ(cq(h, -1.25e11, D), -0.7 * std::tanh(1.0));
    EXPECT_EQ(cq(h, 0, D), 0);

    // A loss law: Cq = 1/sqrt(zeta), after a warning.
    TakeErr();
    // zeta = 4 gives Cq = 1 / sqrt(4) = 0.5 at any X; status 1 goes with the warning.
    int z = setUp("4+0*lambda", 2, 1, 1, 1, 0);
    ASSERT_GE(z, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TakeErr(),
              "\nWarning: you are using an expression zeta = f(lambda).                             "
              "You should check the value zeta(0) (should be infinite).\n"
              "\nOtherwise, it is strongly recommended to use an expression Cq = f(lambda) with Cq(0) = 0.");
    EXPECT_DOUBLE_EQ(cq(z, 1e9, D, 2), 0.5);
    EXPECT_DOUBLE_EQ(cq(z, -1e9, D, 2), -0.5);

    // Cq(0) must be 0: registered, but an error.
    int off = setUp("0.1+lambda/1000", 1, 1, 1, 1, 0);
    EXPECT_GE(off, 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(TakeErr(), "\nCq(0) must be equal to 0.\n");

    // A negative law is reported and gives no flow coefficient.
    int neg = setUp("-lambda/1000", 1, 1, 1, 1, 0);
    ASSERT_GE(neg, 0);
    TakeErr();
    // At lambda 500 the law gives -0.5, which is reported and replaced by 0.
    EXPECT_EQ(cq(neg, 1.25e11, D), 0);
    EXPECT_EQ(TakeErr(), "\nThe value of cq or zeta must be >= 0.\n");

    // Only laws of the flow number are expressions: the others register nothing.
    const int before = NUMSTRUCTS;
    // Abscissa kind 2 is refused, status is set to 2 and nothing is registered.
    EXPECT_EQ(setUp("lambda/1000", 1, 2, 1, 1, 0), -1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(TakeErr(), "\nError: expression other than zeta = f(lambda) or Cq = f(lambda) is not allowed.\n");
    EXPECT_EQ(NUMSTRUCTS, before);
    // The last argument is the discontinuity flag, and 2 is outside [0, 1].
    EXPECT_EQ(setUp("lambda/1000", 1, 1, 1, 1, 0, {"lambda"}, 2, 2), -1);
    EXPECT_EQ(TakeErr(), "\nError in SetUpCqTable_disc2_ utility: discontinuity flag must be in range [0,1].\n");
}

TEST_F(FlowNumberLaws, TablesOfTheFlowNumberAreOddInTheScaledPressureDrop)
{
    const double D = 1e-3;
    std::vector<double> lambda = {100, 1000, 10000}, c = {0.3, 0.6, 0.7};
    int n = 3;
    // rtablend_add returns a positive value on success.
    ASSERT_GT(rtablend_add("cq.tab", 1, &n, lambda.data(), c.data(), nullptr), 0);
    for (int type : {2, 1}) {
        for (int sym : {1, 2}) {
            int h = setUp("cq.tab", 1, 1, sym, 1, D, {"lambda"}, type);
            ASSERT_GE(h, 0) << type << " " << sym;
            EXPECT_EQ(status, 1);  // the zero point was added
            for (size_t i = 0; i < 3; ++i) {
                // X = lambda^2 / (2 D^2) inverts lambda = D sqrt(2 X): lambda 1000 with D = 1e-3
                // gives X = 5e11.
                const double X = lambda[i] * lambda[i] / 2 / (D * D);
                EXPECT_NEAR(cq(h, X, D), c[i], 1e-12) << type << " " << sym << " " << i;
                // Only symmetry mode 1 is checked on negative drops.
                if (sym == 1) {
                    EXPECT_NEAR(cq(h, -X, D), -c[i], 1e-12) << type << " " << i;
                }
            }
            EXPECT_EQ(cq(h, 0, D), 0);
            // A zero diameter gives lambda 0 and therefore Cq 0.
            EXPECT_EQ(cq(h, 1e9, 0), 0);  // no diameter, no coefficient
        }
    }
    // One-sided and reversed: the table serves negative pressure drops.
    int r = setUp("cq.tab", 1, 1, 2, -1, D);
    // Again lambda 1000; with mode 2 and sign -1 the table's 0.6 appears at -X with a negative
    // sign.
    const double X = 1e6 / 2 / (D * D);
    EXPECT_NEAR(cq(r, -X, D), -0.6, 1e-12);
    // The older form: X = (b - a)/(c d^2) on a unit diameter.
    double out, a = 0, b = 1000.0 * 1000.0 / 2, cc = 1, d = 1;
    get_cq_from_table_disc(&a, &b, &cc, &d, &r, &out);
    double direct = cq(r, 1000.0 * 1000.0 / 2, 1);
    EXPECT_EQ(out, direct);
}

TEST_F(FlowNumberLaws, LossTablesAndRefusedTables)
{
    const double D = 1e-3;
    int n = 3;
    // The zeta of 50 at lambda 0 is reprocessed so flow is zero there, with a warning; zeta 4 at
    // lambda 1000 gives Cq 0.5 and zeta 1 at 10000 gives 1.0.
    std::vector<double> lambda = {0, 1000, 10000}, zeta = {50, 4, 1};
    ASSERT_GT(rtablend_add("zeta.tab", 1, &n, lambda.data(), zeta.data(), nullptr), 0);
    TakeErr();
    int h = setUp("zeta.tab", 2, 1, 1, 1, D);
    ASSERT_GE(h, 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TakeErr(),
              "\nThe input table zeta.tab specified a value for zeta at zero lambda or Re.        "
              "             Data are processed so as to ensure zero flow rate at zero lambda.\n");
    EXPECT_NEAR(cq(h, 1e6 / 2 / (D * D), D), 0.5, 1e-12);
    EXPECT_NEAR(cq(h, 1e8 / 2 / (D * D), D), 1.0, 1e-12);

    // Each table breaks one rule: a negative abscissa, a negative coefficient, or a zero zeta, the
    // last set up as a loss law.
    std::vector<double> negx = {-1, 1, 2}, negy = {0.1, -0.2, 0.3}, zerozeta = {1, 0, 1};
    std::vector<double> pos = {1, 2, 3};
    rtablend_add("negx.tab", 1, &n, negx.data(), pos.data(), nullptr);
    rtablend_add("negy.tab", 1, &n, pos.data(), negy.data(), nullptr);
    rtablend_add("zz.tab", 1, &n, pos.data(), zerozeta.data(), nullptr);
    // plane.tab has two axes, a layout this set-up does not read.
    int two = 2, counts[] = {1, 1};
    double axes[] = {1, 2}, value[] = {3};
    rtablend_add("plane.tab", two, counts, axes, value, nullptr);
    struct Case {
        const char *text;
        int coefKind;
        std::string err;
    } cases[] = {
        {"negx.tab", 1,
         "\nError in SetUpCqTable_disc2_ utility:\nThe input table contains a point with negative "
         "Re or lambda (-1.000000).                  This coefficient must be >= 0."},
        {"negy.tab", 1,
         "\nError in SetUpCqTable_disc2_ utility:\nThe input table contains a point with negative "
         "Cq or lambda (-0.200000).                  This coefficient must be >= 0."},
        {"zz.tab", 2,
         "\nThe table zz.tab shows a zero value for pressure drop                        "
         "coefficient (zeta).\n"},
        {"plane.tab", 1,
         "\nError in SetUpCqTable_disc2_: table format not managed for filename 'plane.tab'.\n"},
    };
    const int before = NUMSTRUCTS;
    for (const Case &c : cases) {
        TakeErr();
        EXPECT_EQ(setUp(c.text, c.coefKind, 1, 1, 1, D), -1) << c.text;
        EXPECT_EQ(TakeErr(), c.err) << c.text;
        EXPECT_EQ(NUMSTRUCTS, before) << c.text;
    }
    TakeErr();
    // The text neither opens as a file nor parses as an expression, so both messages appear.
    EXPECT_EQ(setUp("nowhere(", 1, 1, 1, 1, D), -1);
    std::string err = TakeErr();
    EXPECT_NE(err.find("\nError in SetUpCqTable_disc2_: unable to open file 'nowhere('.\n"), std::string::npos) << err;
    EXPECT_NE(err.find("\nError in SetUpCqTable_disc2_: unable to interpret the string 'nowhere(' as "
                       "an expression or a filename.\n"),
              std::string::npos)
        << err;
}

TEST_F(FlowNumberLaws, EvaluationRefusesHandlesOfOtherTables)
{
    const double cqs[] = {0.5, 0.6, 0.7}, re[] = {10, 100, 1000};
    const int n = 3, linear = 2;
    int other = SetUpCqReTable_(cqs, re, &linear, &n);
    ASSERT_GE(other, 0);
    // other is the handle of a Reynolds table: this evaluator refuses it as well as -1 and other +
    // 1, returning 0 and naming the index.
    for (int bad : {-1, other, other + 1}) {
        TakeErr();
        EXPECT_EQ(cq(bad, 1e9, 1e-3), 0);
        EXPECT_EQ(TakeErr(), "Call to get_cq_from_table_disc2 with an invalid index " + std::to_string(bad) +
                                 "\nNo expression structure or spline has been created with this index.\n");
    }
    // And the tables of the Reynolds number refuse these records.
    int law = [&] {
        int s, coef = 1, absc = 1, sym = 1, sign = 1, type = 2, disc = 0, nt = 1;
        double D = 1e-3;
        const char *tokens[] = {"lambda"};
        return SetUpCqTable_disc2_("lambda/1000", &coef, &absc, &sym, &sign, &D, tokens, &nt, &type,
                                   &disc, &s);
    }();
    ASSERT_GE(law, 0);
    double x = 1, out;
    TakeErr();
    // In turn, the flow-number record is refused by the Reynolds-table evaluator, which stops the
    // run.
    EXPECT_EQ(hydtest::stopStatus([&] { get_cq_from_table_(&x, &out, &law); }), 1);
    EXPECT_EQ(TakeErr(), "\nCall to get_cq_from_table_ with invalid index\n");
}

}  // namespace
