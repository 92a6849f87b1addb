// VOR006: the flow-coefficient function and its checks, the opening that
// follows the latched command, the sizing by a characteristic flow, and a
// table of the coefficient against the flow number.
#include "orifice_reference.h"
#include "tests/runtime/temp_dir.h"

namespace {

using namespace comptest;
using namespace hydcomp;

const double kPi = 3.141592653589793;
const char kTanh[] = "0.7*tanh(2*x/1000)";

class Vor006 : public HydComp {
protected:
    // sigmin, sigmax, qchar, dpchar, diam, bcleft, bcright.
    double real[7] = {0, 1, 20, 5, 2, 0, 0};
    // method, fluid, spline type, linear out of range, discontinuity,
    // boundary conditions, cubic out of range.
    int integer[7] = {2, 0, 1, 1, 1, 1, 1};
    std::string function = kTanh;
    char *text[1] = {nullptr};
    double rs[1] = {-1};
    int is[3] = {-9, -9, 0};
    int n = 3;

    int Init()
    {
        text[0] = function.data();
        return stopStatus([&] { vor006in_(&n, real, integer, text, rs, is, 0, 0); });
    }

    struct Out {
        double qb, cq, lambda, flv, area;
    };
    Out Flow(double command, double pb, double pa, int mode = 0)
    {
        Mode(mode);
        Out o{};
        double c = command, b = pb, a = pa, power = 0;
        vor006_(&n, &c, &o.qb, &b, &a, &o.cq, &o.lambda, &o.flv, &o.area, 0, nullptr, &power, 0, nullptr, real,
                integer, text, rs, is);
        EXPECT_EQ(b, (pb * 1e5) / 1e5);
        EXPECT_EQ(a, (pa * 1e5) / 1e5);
        return o;
    }
};

TEST_F(Vor006, ParameterAndFunctionChecks)
{
    const std::string fatal = "\nFatal error in VOR006 instance 3.\nTerminating the program.\n";
    const std::string stop = "Terminating program\n\n";
    struct Case {
        const char *what;
        std::string function;
        std::function<void(double *, int *)> change;
        std::string errEnd;
        int status;
    } cases[] = {
        {"the law of the fixed orifices", kTanh, [](double *, int *) {}, "", -1},
        {"x alone", "x", [](double *, int *) {}, "", -1},
        {"a constant is not 0 at 0", "0.7", [](double *, int *) {}, "\nCq(0) must be equal to 0\n" + fatal, 1},
        {"no span", kTanh, [](double *r, int *) { r[1] = 0; },
         "\nSubmodel VOR006 instance 3\nMaximum signal - minimum signal must be greater than zero\nValue is 0\n\n" +
             stop,
         1},
        {"negative diameter", kTanh, [](double *r, int *) { r[4] = -1; },
         "\nSubmodel VOR006 instance 3\nEquivalent orifice diameter value unsuitable\nValue is -1\n\n" + stop, 1},
        {"pressure drop of a characteristic flow", kTanh, [](double *r, int *i) { i[0] = 1; r[3] = 0; },
         "\nSubmodel VOR006 instance 3\nCorresponding pressure drop value unsuitable\nValue is 0\n\n" + stop, 1},
        {"options", kTanh, [](double *, int *i) { i[2] = 3; i[6] = 0; },
         "\nspline type must be in range [1..2].\n\ncubic data out of range mode must be in range [1..2].\n" + fatal,
         1},
    };
    for (const Case &c : cases) {
        capture.clear();
        double r[7] = {0, 1, 20, 5, 2, 0, 0};
        int i[7] = {2, 0, 1, 1, 1, 1, 1};
        c.change(r, i);
        std::copy(r, r + 7, real);
        std::copy(i, i + 7, integer);
        function = c.function;
        EXPECT_EQ(Init(), c.status) << c.what;
        const std::string err = Err();
        EXPECT_TRUE(err.size() >= c.errEnd.size() && err.compare(err.size() - c.errEnd.size(), c.errEnd.size(), c.errEnd) == 0)
            << c.what << ": " << err;
        if (c.errEnd.empty()) {
            EXPECT_EQ(err, "") << c.what;
        }
    }
}

TEST_F(Vor006, OpeningFollowsTheLatchedCommandUnderTheUserLaw)
{
    ASSERT_EQ(Init(), -1);
    const double full = (0.002 * kPi) * 0.002 * 0.25;
    EXPECT_EQ(rs[0], full);
    struct Case {
        int mode, side;
        double command, fraction;
        int sideAfter, newFlag;
        double pb, pa;
    } cases[] = {
        {0, 0, -0.5, 0, -1, 0, 0, 50},   // closed below the minimum
        {0, 0, 0.5, 0.5, 0, 0, 0, 50},
        {0, 0, 1.5, 1, 1, 0, 0, 50},
        {0, 0, 0.25, 0.25, 0, 0, 80, 10},  // flowing back from b to a
        {0, 0, 0.5, 0.5, 0, 0, 20, 20},    // no pressure drop: Cq(0) and no flow
        {2, 1, 0.5, 1, 1, 3, 0, 50},       // latched open in a locked evaluation
    };
    for (const Case &c : cases) {
        is[2] = c.side;
        Out o = Flow(c.command, c.pb, c.pa, c.mode);
        const double area = c.fraction * full;
        EXPECT_TRUE(near(o.area, area / 1e-6)) << c.command;
        EXPECT_EQ(is[2], c.sideAfter) << c.command;
        EXPECT_EQ(NewFlag(), c.newFlag) << c.command;
        // The expression is the fixed orifices' law: the same flow.
        OrificeFlow e = tanhLaw(c.pa * 1e5, c.pb * 1e5, area, 2 * std::sqrt(area / kPi), 0.7, 1000);
        EXPECT_TRUE(near(o.qb, e.q / 1.66666666666667e-05)) << c.command;
        EXPECT_TRUE(near(o.cq, e.cq)) << c.command;
        EXPECT_TRUE(near(o.lambda, e.lambda)) << c.command;
        EXPECT_TRUE(near(o.flv, e.v)) << c.command;
    }
}

TEST_F(Vor006, CharacteristicFlowSizesTheFullOpeningWithTheUserLaw)
{
    for (const char *law : {kTanh, "0.6*x/(x+50)"}) {
        capture.clear();
        integer[0] = 1;
        double r[7] = {0, 1, 20, 5, 2, 0, 0};
        std::copy(r, r + 7, real);
        function = law;
        ASSERT_EQ(Init(), -1) << law << Err();
        EXPECT_EQ(real[2], 20 * 1.66666666666667e-05);
        // At the characteristic pressure drop, fully open, the flow is the
        // characteristic flow (at the density of 0 bar gauge).
        Out o = Flow(1, 0, 5);
        EXPECT_TRUE(near(o.qb * q0At(2.5e5) / q0At(0), 20, 1e-4)) << law << " " << o.qb;
    }
    // A characteristic flow of 0 gives a closed orifice, whatever area an
    // earlier run left in the store.
    integer[0] = 1;
    real[2] = 0;
    real[3] = 5;
    function = kTanh;
    ASSERT_GT(rs[0], 0);
    ASSERT_EQ(Init(), -1);
    EXPECT_EQ(rs[0], 0);
    EXPECT_EQ(Flow(1, 0, 5).qb, 0);
}

TEST_F(Vor006, TableOfTheCoefficientAgainstTheFlowNumber)
{
    vkrtest::TempDir dir;
    function = dir.write("cq.txt", "# Table format: 1D\n0 0\n100 0.5\n1000 0.7\n");
    ASSERT_EQ(Init(), -1) << Err();
    auto table = [](double l) { return l < 100 ? 0.005 * l : 0.5 + (l - 100) * 0.2 / 900; };
    for (double dp : {0.01, 0.5, 20.0}) {
        Out o = Flow(0.5, 0, dp);
        const double area = 0.5 * (0.002 * kPi) * 0.002 * 0.25;
        OrificeFlow e = orificeLaw(dp * 1e5, 0, area, 2 * std::sqrt(area / kPi), table);
        EXPECT_TRUE(near(o.qb, e.q / 1.66666666666667e-05)) << dp;
        EXPECT_TRUE(near(o.cq, e.cq)) << dp;
    }
}

TEST_F(Vor006, TableKeepsItsIntervalInLockedEvaluationsOnlyWhenAsked)
{
    vkrtest::TempDir dir;
    function = dir.write("cq.txt", "# Table format: 1D\n0 0\n100 0.4\n1000 0.7\n1e6 0.7\n");
    // Discontinuity handling 1: the table follows the flow number; 2: a
    // locked evaluation that leaves the interval reports it.
    struct Case {
        int discontinuity, newFlag;
    } cases[] = {{1, 2}, {2, 3}};
    for (const Case &c : cases) {
        integer[4] = c.discontinuity;
        real[4] = 2;
        ASSERT_EQ(Init(), -1) << Err();
        Out low = Flow(1, 0, 0.05, 0);
        ASSERT_GT(low.lambda, 100);
        ASSERT_LT(low.lambda, 1000);
        EXPECT_TRUE(near(low.cq, 0.4 + 0.3 * (low.lambda - 100) / 900, 1e-10));
        Out high = Flow(1, 0, 50, 2);
        ASSERT_GT(high.lambda, 1000);
        EXPECT_EQ(NewFlag(), c.newFlag) << c.discontinuity;
        EndRun();
        defineOil();
    }
}

}  // namespace
