// Flow against pressure drop (and opening) from expressions and tables
// supplied in memory: the repairs, the refusals and the evaluation.
#include <string>
#include <vector>

#include "flow_support.h"
#include "tables/vkr_tablefiles.h"
#include "tests/runtime/temp_dir.h"

namespace {

using namespace flowtest;
using Doubles = std::vector<double>;

// Spline type codes, passed through splineType.
const int kCubic = 1, kLinear = 2;

// These fields are passed by pointer to every set-up and evaluation; tests change them between
// calls, and each test starts again from these values.
class FlowTables : public FlowTest {
protected:
    // In the cases below, status receives 0 for a table taken as is, 1 when a zero point was added
    // and 2 for a non-zero flow at zero drop.
    int unitMode = 0, sign = 1, splineType = kLinear, disc = 0, status = -1;
    double factor = 1;

    // orificeMode 1 is symmetric, 2 plain and 3 two tables, as the cases name them.
    int pressureDrop(const char *text, int orificeMode, std::vector<const char *> tokens = {"dp"})
    {
        const int n = int(tokens.size());
        return SetUpFlowdPTable(text, &unitMode, &orificeMode, &sign, &factor, tokens.data(), &n,
                                nullptr, &splineType, &disc, &status);
    }
    int opening(const char *text, int orificeMode, std::vector<const char *> tokens = {"x", "dp"})
    {
        const int n = int(tokens.size());
        // Four end conditions, extrapolation flags and end values, one per slot.
        const int bc[4] = {1, 1, 1, 1}, ext[4] = {1, 1, 1, 1};
        const double ends[4] = {0, 0, 0, 0};
        return SetUpFlowXdPTable(text, &unitMode, &orificeMode, &factor, tokens.data(), &n,
                                 &splineType, bc, ext, ends, &disc, nullptr, &status);
    }
    // Inputs follow the order of the tokens; q starts at -99 so an unwritten flow shows.
    double flow(int h, Doubles inputs)
    {
        double q = -99;
        get_flow_from_table_(&h, &unitMode, &factor, inputs.data(), &q);
        return q;
    }
    static void table1d(const char *name, Doubles x, Doubles y)
    {
        int n = int(x.size());
        // An ASSERT in a helper returns only from the helper, and the test goes on.
        ASSERT_GT(rtablend_add(name, 1, &n, x.data(), y.data(), nullptr), 0);
    }
};

// The message for table t, which has no point at zero drop.
const std::string kMissing =
    "\nThe input table t does not contain a point at zero pressure drop.\n"
    "\nIt is added so that the flow rate is zero for a zero pressure drop.\n";

TEST_F(FlowTables, OneDimensionalTablesInEachOrificeMode)
{
    table1d("t", {1, 2, 3}, {10, 20, 30});
    table1d("z", {0, 1, 2, 3}, {0, 10, 20, 30});
    table1d("neg", {-3, -2, -1}, {-30, -20, -10});
    table1d("mixed", {-1, 1, 2}, {-10, 10, 20});
    struct Case {
        const char *what, *table;
        int mode, sign;
        Doubles at, flows;
        int status;
        std::string err;
    } cases[] = {
        {"holding its zero, plain", "z", 2, 1, {0, 1.5, 3}, {0, 15, 30}, 0, ""},
        {"symmetric", "t", 1, 1, {-3, -2.5, -1, 0, 0.5, 3}, {-30, -25, -10, 0, 5, 30}, 1, kMissing},
        {"reverse of two", "t", 3, -1, {-3, -1.5, 0}, {-30, -15, 0}, 1, kMissing},
        {"forward of two", "t", 3, 1, {0, 0.5, 3}, {0, 5, 30}, 1, kMissing},
        {"all negative, plain", "neg", 2, 1, {-1, -0.5, 0}, {-10, -5, 0},  1,
         "\nThe input table neg does not contain a point at zero pressure drop.\n"
         "\nIt is added so that the flow rate is zero for a zero pressure drop.\n"},
        {"both signs, plain", "mixed", 2, 1, {-1, -0.5, 0.5}, {-10, -5, 5}, 1,
         "\nThe input table mixed does not contain a point at zero pressure drop.\n"
         "\nIt is added so that the flow rate is zero for a zero pressure drop.\n"},
    };
    // Symmetric mode mirrors t, so -2.5 gives -25; mode 3 with sign -1 makes t serve negative
    // drops, so -1.5 gives -15; plain mode adds zero after the last point of neg or between -1 and
    // 1 in mixed, so -0.5 gives -5 and 0.5 gives 5. Table z already holds zero: status 0 and no
    // message.
    for (const Case &c : cases) {
        TakeErr();
        sign = c.sign;
        int h = pressureDrop(c.table, c.mode);
        ASSERT_GE(h, 0) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(TakeErr(), c.err) << c.what;
        for (size_t i = 0; i < c.at.size(); ++i)
            EXPECT_NEAR(flow(h, {c.at[i]}), c.flows[i], 1e-12) << c.what << " at " << c.at[i];
    }
}

TEST_F(FlowTables, RefusedPressureDropTables)
{
    // The point (0, 0.1) gives flow at zero drop, which is refused with status 2.
    table1d("flowAtZero", {0, 1}, {0.1, 1});
    table1d("mixed", {-1, 1, 2}, {-10, 10, 20});
    int two = 2;
    double x2[] = {1, 2, 10, 20}, v2[] = {1, 2, 3, 4};
    int counts[] = {2, 2};
    rtablend_add("plane", two, counts, x2, v2, nullptr);
    // These messages follow the zero-point message: the zero point is added, status 1, before the
    // negative drops are refused.
    const std::string negatives1 =
        "\n When using a symmetric orifice, only                         positive values are "
        "expected for pressure drop.                         \n Please, rearrange table in mixed.";
    const std::string negatives3 =
        "\n When using two tables, only                         positive values are expected "
        "for pressure drops.                         \n Please, rearrange table in mixed.";
    struct Case {
        const char *what, *text;
        int mode, disc;
        std::vector<const char *> tokens;
        int status;
        std::string err;
    } cases[] = {
        {"flow at zero", "flowAtZero", 2, 0, {"dp"}, 2,
         "\nThe input table flowAtZero contains a point which leads to a non-zero              "
         "                       flow rate at zero pressure drop.\n"
         "\nPlease check the point (0.000000, 0.100000).\n"},
        {"negative drop, symmetric", "mixed", 1, 0, {"dp"}, 1,
         "\nThe input table mixed does not contain a point at zero pressure drop.\n"
         "\nIt is added so that the flow rate is zero for a zero pressure drop.\n" + negatives1},
        {"negative drop, two tables", "mixed", 3, 0, {"dp"}, 1,
         "\nThe input table mixed does not contain a point at zero pressure drop.\n"
         "\nIt is added so that the flow rate is zero for a zero pressure drop.\n" + negatives3},
        {"two axes for one token", "plane", 2, 0, {"dp"}, 0, "\nTable format is expected to be 1D.\n"},
        {"expression, symmetric", "2*dp", 1, 0, {"dp"}, 0,
         "\nError in SetUpFlowdPTable: expression'2*dp' is not valid in this case.\n"},
        {"expression, two tables", "2*dp", 3, 0, {"dp"}, 0,
         "\nError in SetUpFlowdPTable: expression'2*dp' is not valid in this case.\n"},
        {"no such file", "nowhere.tab", 2, 0, {"dp"}, 0,
         "\nImpossible to open file 'nowhere.tab'.\n"
         "\nError in SetUpFlowdPTable: unable to open the file nowhere.tab"},
        {"discontinuity flag", "mixed", 2, 2, {"dp"}, 0,
         "\nError in SetUpFlowdPTable utility: discontinuity flag must be in range [0,1].\n"},
    };
    // Each case must return -1; its status and message show where the set-up stopped.
    for (const Case &c : cases) {
        TakeErr();
        disc = c.disc;
        EXPECT_EQ(pressureDrop(c.text, c.mode, c.tokens), -1) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(TakeErr(), c.err) << c.what;
    }
    // A table of no layout this set-up reads registers nothing either.
    disc = 0;
    // A table with three axes and three tokens.
    int three = 3, c3[] = {1, 1, 1};
    double x3[] = {1, 2, 3}, v3[] = {4};
    rtablend_add("cube", three, c3, x3, v3, nullptr);
    TakeErr();
    EXPECT_EQ(pressureDrop("cube", 2, {"a", "b", "c"}), -1);
    EXPECT_EQ(TakeErr(), "\nError in SetUpFlowdPTable: the table is not of the correct dimension for cube.\n");
    int h = pressureDrop("mixed", 2);
    EXPECT_EQ(h, 0);  // the first record: no failure above left one
    // A file without a format line.
    vkrtest::TempDir dir;
    // Two number columns with no format line.
    std::string plain = dir.write("plain.tab", "1 10\n2 20\n");
    TakeErr();
    EXPECT_EQ(pressureDrop(plain.c_str(), 2), -1);
    EXPECT_EQ(TakeErr(), "\nError in SetUpFlowdPTable: unable to determine table format.\n");
}

TEST_F(FlowTables, ExpressionsAndUnits)
{
    int h = pressureDrop("2*dp", 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(flow(h, {3}), 6);
    // L/min times the factor.
    table1d("lpm", {0, 1e5}, {0, 60});
    // Unit mode 1 reads flows in L/min: 60 L/min is 0.001 m3/s, and factor 2 doubles it.
    unitMode = 1;
    int t = pressureDrop("lpm", 2);
    EXPECT_DOUBLE_EQ(flow(t, {1e5}), 0.001);
    factor = 2;
    int t2 = pressureDrop("lpm", 2);
    EXPECT_DOUBLE_EQ(flow(t2, {1e5}), 0.002);
    // A constant expression of 60, under the same unit mode and factor, also gives 0.002.
    int e = pressureDrop("60", 2);
    EXPECT_DOUBLE_EQ(flow(e, {1}), 0.002);
    // A bad handle is reported and gives no flow.
    for (int bad : {-1, 99}) {
        TakeErr();
        double q = 5;
        // A bad handle returns 0 and writes 0 into q.
        EXPECT_EQ(get_flow_from_table_(&bad, &unitMode, &factor, Doubles{1}.data(), &q), 0);
        EXPECT_EQ(q, 0);
        EXPECT_EQ(TakeErr(), "Call to get_flow_from_table_ with an invalid index " + std::to_string(bad) +
                                 "\nNo expression structure or spline has been created with this index\n");
    }
}

TEST_F(FlowTables, CurveFamiliesOfPressureDrop)
{
    // Two curves, at 20 and 40 degrees, of pressure drops 1 and 2.
    const int points[] = {2, 2};
    // Two curves of two points: at 20 degrees flows 10 and 20 at drops 1 and 2, at 40 degrees 12
    // and 24.
    const double x[] = {1, 2, 1, 2}, y[] = {20, 40}, z[] = {10, 20, 12, 24};
    ASSERT_GT(rtablemd_add("curves", 2, points, x, y, z, nullptr), 0);
    struct Case {
        int mode, sign;
        Doubles at;
        double flow;
    } cases[] = {
        {2, 1, {0.5, 20}, 5}, {2, 1, {1.5, 30}, (15 + 18) / 2.0},
        {1, 1, {-1.5, 40}, -18}, {1, 1, {0, 40}, 0},
        {3, -1, {-2, 20}, -20}, {3, -1, {-0.5, 40}, -6},
    };
    for (const Case &c : cases) {
        sign = c.sign;
        TakeErr();
        int h = pressureDrop("curves", c.mode, {"dp", "T"});
        ASSERT_GE(h, 0) << c.mode;
        EXPECT_EQ(status, 1);
        // 0.5 at 20 lies halfway from the added zero to 10, giving 5; 1.5 at 30 averages 15 and
        // 18; mode 1 mirrors -1.5 at 40 to -18; mode 3 with sign -1 takes -0.5 at 40 to -6.
        EXPECT_NEAR(flow(h, c.at), c.flow, 1e-12) << c.mode << " " << c.at[0];
    }
    // Negative drops refused in two-table mode, with the point named.
    const double xn[] = {-1, 2, 1, 2};
    ASSERT_GT(rtablemd_add("negcurves", 2, points, xn, y, z, nullptr), 0);
    TakeErr();
    // The first drop of negcurves is -1, which two-table mode refuses and names as x[0].
    EXPECT_EQ(pressureDrop("negcurves", 3, {"dp", "T"}), -1);
    std::string err = TakeErr();
    EXPECT_NE(err.find("\nx[0] = -1.000000\n When using 2 tables, only"), std::string::npos) << err;
}

TEST_F(FlowTables, OpeningAndPressureDropTables)
{
    // Openings 0.1, 0.2 by pressure drops 1, 2: a zero row is added.
    int counts[] = {2, 2};
    // Values vary fastest along the first axis: 1 and 2 at drop 1, 3 and 4 at drop 2, as (0.2, 2)
    // giving 4 shows; (0.15, 0.5) takes 1.5 at drop 1 halfway toward the zero row, 0.75.
    double axes[] = {0.1, 0.2, 1, 2}, values[] = {1, 2, 3, 4};
    ASSERT_GT(rtablend_add("plane", 2, counts, axes, values, nullptr), 0);
    int h = opening("plane", 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(status, 1);
    EXPECT_NEAR(flow(h, {0.1, 0}), 0, 1e-12);
    EXPECT_NEAR(flow(h, {0.15, 0.5}), 0.75, 1e-12);
    EXPECT_NEAR(flow(h, {0.2, 2}), 4, 1e-12);
    // With a third axis each slice gets its row.
    int c3[] = {2, 2, 2};
    // The slice at 20 degrees holds 1 to 4 and the slice at 40 holds 5 to 8: (0.2, 0.5, 40) halves
    // 6 to 3, and (0.1, 2, 30) averages 3 and 7 to 5.
    double a3[] = {0.1, 0.2, 1, 2, 20, 40}, v3[] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_GT(rtablend_add("box", 3, c3, a3, v3, nullptr), 0);
    int h3 = opening("box", 2, {"x", "dp", "T"});
    ASSERT_GE(h3, 0);
    EXPECT_NEAR(flow(h3, {0.2, 0.5, 40}), 3, 1e-12);
    EXPECT_NEAR(flow(h3, {0.1, 2, 30}), 5, 1e-12);
    // Curves of opening at pressure drops 1e5 and 2e5 get a zero curve.
    const int points[] = {2, 2};
    // (0.5, 0.5e5) halves the 5 at 1e5 toward the added zero curve, 2.5; (1, 1.5e5) averages 10
    // and 20.
    const double x[] = {0, 1, 0, 1}, y[] = {1e5, 2e5}, z[] = {0, 10, 0, 20};
    ASSERT_GT(rtablemd_add("family", 2, points, x, y, z, nullptr), 0);
    int hf = opening("family", 1);
    ASSERT_GE(hf, 0);
    EXPECT_NEAR(flow(hf, {0.5, 0}), 0, 1e-12);
    EXPECT_NEAR(flow(hf, {0.5, 0.5e5}), 2.5, 1e-12);
    EXPECT_NEAR(flow(hf, {1, 1.5e5}), 15, 1e-12);
    // Sets of such curves at two temperatures.
    const int cps[] = {2, 2}, p4[] = {2, 2, 2, 2};
    // The set at 20 degrees reaches 10 and 20 at opening 1, the set at 40 reaches 30 and 40: (1,
    // 0.5e5, 40) halves 30 to 15, and (1, 1e5, 30) averages 10 and 30.
    const double x4[] = {0, 1, 0, 1, 0, 1, 0, 1}, y4[] = {1e5, 2e5, 1e5, 2e5}, w4[] = {20, 40};
    const double z4[] = {0, 10, 0, 20, 0, 30, 0, 40};
    ASSERT_GT(rtablem3d_add("sets", 2, 4, p4, cps, x4, y4, w4, z4, nullptr), 0);
    int hs = opening("sets", 3, {"x", "dp", "T"});
    ASSERT_GE(hs, 0);
    EXPECT_NEAR(flow(hs, {1, 0.5e5, 40}), 15, 1e-12);
    EXPECT_NEAR(flow(hs, {1, 1e5, 30}), 20, 1e-12);
    // A negative pressure drop is refused in modes 1 and 3; three axes for two tokens.
    double an[] = {0.1, 0.2, -1, 2};
    ASSERT_GT(rtablend_add("negplane", 2, counts, an, values, nullptr), 0);
    TakeErr();
    EXPECT_EQ(opening("negplane", 3), -1);
    EXPECT_EQ(TakeErr(), "\n When using a symmetric orifice or two tables, only                      "
                         "positive values are expected for pressure drops.                      \n "
                         "Please, rearrange table in negplane.");
    EXPECT_GE(opening("negplane", 2), 0);
    TakeErr();
    // box has three axes but only two tokens are given.
    EXPECT_EQ(opening("box", 2), -1);
    EXPECT_EQ(TakeErr(), "\nTable format is expected to be 2D.\n");
    // An expression is refused by this set-up.
    EXPECT_EQ(opening("2*x", 1), -1);
    EXPECT_EQ(TakeErr(), "\nError in SetUpFlowXdPTable: expression'2*x' is not valid in this case.\n");
}

TEST_F(FlowTables, CubicSplinesWithTheCallersEndConditions)
{
    table1d("t", {1, 2, 3}, {10, 20, 30});
    splineType = kCubic;
    // In symmetric mode the added zero and the mirrored points all lie on flow = 10 dp, and the
    // cubic through them must stay on that line within 1e-9.
    int h = pressureDrop("t", 1);
    ASSERT_GE(h, 0);
    // A straight line through the origin stays one.
    for (double dp : {-2.5, -1.0, 0.0, 0.5, 2.75}) EXPECT_NEAR(flow(h, {dp}), 10 * dp, 1e-9) << dp;
}

}  // namespace
