// Zero points, mirroring and reversal of flow tables in each layout.
#include <cstdlib>
#include <string>
#include <vector>

#include "flow_support.h"
#include "hydraulics/vkr_tablerepairs.h"

namespace {

using namespace flowtest;
using Doubles = std::vector<double>;
using Ints = std::vector<int>;

class TableRepairs : public FlowTest {};

// Copies n values out of a buffer that a repair routine allocated, then frees it with std::free,
// so each assertion also releases that output. p must point to at least n values and must come
// from the C allocator.
Doubles take(double *p, size_t n)
{
    Doubles v(p, p + n);
    std::free(p);
    return v;
}

// Same as the double overload, for integer outputs such as per-curve point counts.
Ints take(int *p, size_t n)
{
    Ints v(p, p + n);
    std::free(p);
    return v;
}

// The expected warning when a zero point is inserted; it is compared byte for byte, leading and
// trailing newlines included.
const std::string kMissing =
    "\nThe input table t does not contain a point at zero pressure drop.\n"
    "\nIt is added so that the flow rate is zero for a zero pressure drop.\n";
// The spaces inside the literal are part of the expected text, so they must stay exactly as they
// are.
const std::string kNonZero =
    "\nThe input table t contains a point which leads to a non-zero                             "
    "        flow rate at zero pressure drop.\n";

TEST_F(TableRepairs, ZeroPointOfOneDimensionalTables)
{
    // result is the return value and status the severity, with 0 meaning held, 1 meaning added and
    // 2 meaning a flow at zero. insert is the index the zero goes to, for example 0 before a
    // rising positive table, 2 between -1 and 1, or the length after an all-negative or falling
    // table; it is -1 when the table holds its zero. zero is the index of the zero point, the
    // later one when two are present.
    struct Case {
        const char *what;
        Doubles x, y;
        int result, insert, zero, status;
        std::string err;
    } cases[] = {
        {"rising, positive", {1, 2, 3}, {10, 20, 30}, 0, 0, 0, 1, kMissing},
        {"rising, negative", {-3, -2, -1}, {-3, -2, -1}, 0, 3, 0, 1, kMissing},
        {"rising across", {-2, -1, 1, 2}, {-2, -1, 1, 2}, 0, 2, 0, 1, kMissing},
        {"falling", {3, 2, 1}, {3, 2, 1}, 0, 3, 0, 1, kMissing},
        {"one positive point", {5}, {1}, 0, 0, 0, 1, kMissing},
        {"one negative point", {-5}, {-1}, 0, 1, 0, 1, kMissing},
        {"holding it", {0, 1, 2}, {0, 10, 20}, 0, -1, 0, 0, ""},
        {"holding it twice", {-1, 0, 0, 1}, {-1, 0, 0, 1}, 0, -1, 2, 0, ""},
        {"flow at zero", {0, 1}, {0.1, 1}, -1, -1, 0, 2,
         kNonZero + "\nPlease check the point (0.000000, 0.100000).\n"},
    };
    // TakeErr is called once first to discard text left by the previous case, so only this case's
    // message is compared.
    for (const Case &c : cases) {
        TakeErr();
        // insert and zero start at 9 so a field the routine never writes shows up as a mismatch;
        // counts has one entry because the table is one-dimensional.
        int counts[1] = {int(c.x.size())}, insert = 9, zero = 9, status = 0;
        EXPECT_EQ(check_point_in_zero_1D_2D("t", counts, 1, c.x.data(), c.y.data(), &insert, &zero, &status),
                  c.result)
            << c.what;
        EXPECT_EQ(insert, c.insert) << c.what;
        EXPECT_EQ(zero, c.zero) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(TakeErr(), c.err) << c.what;
    }
    // The status never falls.
    const double x[] = {1, 2}, y[] = {1, 2};
    // status starts at 2; this table lacks its zero and would report 1 on its own, but the check
    // keeps the larger value.
    int counts[] = {2}, insert, zero, status = 2;
    check_point_in_zero_1D_2D("t", counts, 1, x, y, &insert, &zero, &status);
    EXPECT_EQ(status, 2);
}

TEST_F(TableRepairs, InsertedMirroredAndReversedTables)
{
    // A one-sided table becomes symmetric through its added zero.
    const double x[] = {1, 2, 3}, y[] = {10, 20, 30};
    int counts[] = {3};
    double *ax, *av;
    // Insert index 0 puts the zero in front, giving {0,1,2,3}; counts[0] is updated in place from
    // 3 to 4.
    add_point_in_zero_1D_2D(1, counts, 3, 1, 0, x, y, &ax, &av);
    EXPECT_EQ(counts[0], 4);
    double *mx, *mv;
    // Mirroring through the zero gives 2*4-1 = 7 points: each point p adds -p, and the zero is
    // shared, with values negated alongside their abscissae.
    symmetry_1D_2D_table(1, counts, ax, av, &mx, &mv);
    std::free(ax);
    std::free(av);
    EXPECT_EQ(counts[0], 7);
    EXPECT_EQ(take(mx, 7), (Doubles{-3, -2, -1, 0, 1, 2, 3}));
    EXPECT_EQ(take(mv, 7), (Doubles{-30, -20, -10, 0, 10, 20, 30}));

    // A falling one too: its zero goes last and the mirror rises.
    const double fx[] = {3, 2, 1}, fy[] = {30, 20, 10};
    int fcounts[] = {3};
    // Index 3 appends the zero after {3,2,1}; the mirrored result is still the rising {-3..3}.
    add_point_in_zero_1D_2D(1, fcounts, 3, 1, 3, fx, fy, &ax, &av);
    symmetry_1D_2D_table(1, fcounts, ax, av, &mx, &mv);
    std::free(ax);
    std::free(av);
    EXPECT_EQ(take(mx, 7), (Doubles{-3, -2, -1, 0, 1, 2, 3}));
    EXPECT_EQ(take(mv, 7), (Doubles{-30, -20, -10, 0, 10, 20, 30}));

    // The reverse direction: an ascending table of negative drops and flows.
    double rx[] = {0, 1, 2, 3}, ry[] = {0, 10, 20, 30};
    int rcounts[] = {4};
    // Works in place: each abscissa and value is negated and the order reversed, so {0,1,2,3}
    // becomes {-3,-2,-1,0}; the count does not change.
    change_sign_1D_2D(1, rcounts, rx, ry);
    EXPECT_EQ(Doubles(rx, rx + 4), (Doubles{-3, -2, -1, 0}));
    EXPECT_EQ(Doubles(ry, ry + 4), (Doubles{-30, -20, -10, 0}));

    // Two slices of a 2-D table; the second axis follows unchanged.
    const double x2[] = {1, 2, 10, 20}, v2[] = {1, 2, 3, 4};
    // The axes are concatenated, with {1,2} for the first axis and {10,20} for the second. The
    // four values run along the first axis fastest, one slice per second-axis value.
    int c2[] = {2, 2};
    add_point_in_zero_1D_2D(2, c2, 4, 2, 0, x2, v2, &ax, &av);
    EXPECT_EQ(c2[0], 3);
    // The first axis goes from 3 points to 5, so the axis array is 5+2 = 7 long. Each slice is
    // mirrored on its own: {3,4} becomes {-4,-3,0,3,4}.
    symmetry_1D_2D_table(2, c2, ax, av, &mx, &mv);
    std::free(ax);
    std::free(av);
    EXPECT_EQ(c2[0], 5);
    EXPECT_EQ(take(mx, 7), (Doubles{-2, -1, 0, 1, 2, 10, 20}));
    EXPECT_EQ(take(mv, 10), (Doubles{-2, -1, 0, 1, 2, -4, -3, 0, 3, 4}));

    // A table that holds its zero is copied; another negative index gives nothing.
    int hcounts[] = {2};
    const double hx[] = {0, 1}, hy[] = {0, 5};
    // -1 means the zero is already held, so the table is copied unchanged and the count stays 2.
    add_point_in_zero_1D_2D(1, hcounts, 2, 1, -1, hx, hy, &ax, &av);
    EXPECT_EQ(hcounts[0], 2);
    EXPECT_EQ(take(ax, 2), (Doubles{0, 1}));
    EXPECT_EQ(take(av, 2), (Doubles{0, 5}));
    // The outputs are cleared so the test can see that index -2 (the flow-at-zero code) writes no
    // buffers.
    ax = av = nullptr;
    add_point_in_zero_1D_2D(1, hcounts, 2, 1, -2, hx, hy, &ax, &av);
    EXPECT_EQ(ax, nullptr);
    EXPECT_EQ(av, nullptr);
}

TEST_F(TableRepairs, CurveFamiliesWithThePressureDropInEachCurve)
{
    // Four curves stored back to back: {1,2}, {0,1,2}, {-2,-1} and {4}; points gives each curve's
    // length.
    const Ints points = {2, 3, 2, 1};
    const Doubles x = {1, 2, 0, 1, 2, -2, -1, 4}, y = {5, 6, 0, 7, 8, -5, -6, 9};
    Ints codes(4, 9);
    int status = 0;
    // Codes follow the one-dimensional insert rule for each curve: 0 inserts in front, 2 appends
    // after {-2,-1}, and -1 marks the curve that holds its zero. Slices are numbered from 1 in the
    // messages.
    EXPECT_EQ(check_point_in_zero_M1D_table("t", 4, points.data(), x.data(), y.data(), codes.data(), &status), 0);
    EXPECT_EQ(codes, (Ints{0, -1, 2, 0}));
    EXPECT_EQ(status, 1);
    const std::string added =
        "\nIt is added so as to ensure zero flow rate at zero pressure drop.\n";
    auto missing = [&](int slice) {
        return "\nThe input table t \n             does not contain a point at zero abscissa for slice " +
               std::to_string(slice) + ".\n" + added;
    };
    EXPECT_EQ(TakeErr(), missing(1) + missing(3) + missing(4));

    const int n = 4;
    int *p;
    double *ox, *ov;
    // Each coded curve grows by one zero point, so there are 8+3 = 11 points, while curve 2 is
    // copied as it is.
    add_point_in_zero_M1D_table(&n, points.data(), codes.data(), x.data(), y.data(), &p, &ox, &ov);
    EXPECT_EQ(take(p, 4), (Ints{3, 3, 3, 2}));
    EXPECT_EQ(take(ox, 11), (Doubles{0, 1, 2, 0, 1, 2, -2, -1, 0, 0, 4}));
    EXPECT_EQ(take(ov, 11), (Doubles{0, 5, 6, 0, 7, 8, -5, -6, 0, 0, 9}));

    // Mirroring works from the table as read.
    const int two = 2;
    const Ints mp = {2, 3};
    const Doubles mx = {1, 2, 0, 1, 2}, my = {5, 6, 0, 7, 8};
    const Ints mc = {0, -1};
    // A code-0 curve gets its zero added while mirroring, so {1,2} becomes {-2,-1,0,1,2}. The
    // curve with code -1 mirrors to 2*3-1 = 5 points.
    symmetry_M1D_table(&two, mp.data(), mc.data(), mx.data(), my.data(), &p, &ox, &ov);
    EXPECT_EQ(take(p, 2), (Ints{5, 5}));
    EXPECT_EQ(take(ox, 10), (Doubles{-2, -1, 0, 1, 2, -2, -1, 0, 1, 2}));
    EXPECT_EQ(take(ov, 10), (Doubles{-6, -5, 0, 5, 6, -8, -7, 0, 7, 8}));

    Doubles rx = {0, 1, 2, 5, 6}, ry = {0, 10, 20, 50, 60};
    // Each curve is negated and reversed separately: {0,1,2} becomes {-2,-1,0} and {5,6} becomes
    // {-6,-5}.
    change_sign_M1D_table(&two, Ints{3, 2}.data(), rx.data(), ry.data());
    EXPECT_EQ(rx, (Doubles{-2, -1, 0, -6, -5}));
    EXPECT_EQ(ry, (Doubles{-20, -10, 0, -60, -50}));

    // A flow at zero stops the check at its curve.
    const Doubles bx = {1, 2, 0, 1}, by = {1, 2, 0.5, 1};
    status = 0;
    EXPECT_EQ(check_point_in_zero_M1D_table("t", 2, Ints{2, 2}.data(), bx.data(), by.data(), codes.data(), &status), -1);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(codes[1], -2);
    EXPECT_EQ(TakeErr(), missing(1) +
                             "\nThe input table t \n             contains a point at zero abscissa "
                             "which leads to a non-zero             flow rate at zero pressure "
                             "drop (see slice 2).\n");
}

TEST_F(TableRepairs, OpeningTablesGetAZeroRow)
{
    // Openings 0.1, 0.2; pressure drops 1, 2, 3; third axis 20, 40.
    const Doubles axes = {0.1, 0.2, 1, 2, 3, 20, 40};
    const Doubles values = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    int counts[] = {2, 3, 2}, slices = 2, insert = 9, zero = 9, status = 0;
    EXPECT_EQ(check_point_in_zero_2D_3D_table_x("t", counts, &slices, axes.data(), values.data(), &insert, &zero, &status), 0);
    // insert is an offset into the concatenated axes: 2 is where the pressure-drop axis starts,
    // just after the two openings.
    EXPECT_EQ(insert, 2);
    EXPECT_EQ(zero, -1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TakeErr(), "\nThe input table t does not contain points at zero pressure drop.\n"
                         "\nIt is added so that the flow rate is zero for a zero pressure drop.\n");
    const int dim = 3, nvalues = 12;
    double *ax, *av;
    // One zero row of two openings is put at the head of each third-axis slice, giving 12+2*2 = 16
    // values and 4 pressure drops.
    add_point_in_zero_2D_3D_table_x(&dim, counts, &nvalues, &slices, &insert, axes.data(), values.data(), &ax, &av);
    EXPECT_EQ(counts[1], 4);
    EXPECT_EQ(take(ax, 8), (Doubles{0.1, 0.2, 0, 1, 2, 3, 20, 40}));
    EXPECT_EQ(take(av, 16), (Doubles{0, 0, 1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12}));

    // A single pressure drop: no second one to read.
    const Doubles one = {0.1, 0.2, -1};
    int c1[] = {2, 1}, s1 = 1;
    // The single pressure drop -1 sits at offset 2, so the zero goes after it at offset 3.
    check_point_in_zero_2D_3D_table_x("t", c1, &s1, one.data(), values.data(), &insert, &zero, &status);
    EXPECT_EQ(insert, 3);

    // A zero row with a flow in the second slice names its third-axis value.
    const Doubles zaxes = {0.1, 0.2, 0, 1, 20, 40};
    // Slice 2's zero row is {0, 0.5}, so the flow at opening 0.2 and third-axis value 40 is
    // reported with insert -2.
    const Doubles zvalues = {0, 0, 1, 2, 0, 0.5, 3, 4};
    int zc[] = {2, 2, 2}, zs = 2;
    status = 0;
    TakeErr();
    EXPECT_EQ(check_point_in_zero_2D_3D_table_x("t", zc, &zs, zaxes.data(), zvalues.data(), &insert, &zero, &status), -1);
    EXPECT_EQ(insert, -2);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(TakeErr(), kNonZero + "\nPlease check the point (x=0.200000, dp=0.000000, T=40.000000).\n");
}

TEST_F(TableRepairs, OpeningCurveFamiliesGetAZeroCurve)
{
    // Two curves of openings at pressure drops 1e5 and 2e5.
    const Ints points = {2, 3};
    const Doubles x = {0.1, 0.3, 0.2, 0.25, 0.5}, params = {1e5, 2e5}, v = {1, 2, 3, 4, 5};
    const int n = 2;
    int code = 9, status = 0;
    EXPECT_EQ(check_point_in_zero_T1D_table_x("t", &n, points.data(), x.data(), params.data(), v.data(), &code, &status), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TakeErr(), "\nThe input table t \n          does not contain a slice at zero pressure drop.\n"
                         "\nIt is added so as to ensure zero flow rate at zero pressure drop.\n");
    int outN, *p;
    double *ox, *op, *ov;
    // The added curve is appended last with pressure drop 0, openings {0.1,0.3,0.5} and all flows
    // 0, giving 5+3 = 8 points.
    add_point_in_zero_T1D_table_x(&n, points.data(), code, x.data(), params.data(), v.data(), &outN, &p, &ox, &op, &ov);
    EXPECT_EQ(outN, 3);
    EXPECT_EQ(take(p, 3), (Ints{2, 3, 3}));
    EXPECT_EQ(take(ox, 8), (Doubles{0.1, 0.3, 0.2, 0.25, 0.5, 0.1, 0.3, 0.5}));
    EXPECT_EQ(take(op, 3), (Doubles{1e5, 2e5, 0}));
    EXPECT_EQ(take(ov, 8), (Doubles{1, 2, 3, 4, 5, 0, 0, 0}));

    // The first curve now sits at pressure drop 0 but carries a flow of 0.1, so it is rejected
    // with code -2.
    const Doubles zparams = {0, 2e5}, zv = {0, 0.1, 3, 4, 5};
    status = 0;
    EXPECT_EQ(check_point_in_zero_T1D_table_x("t", &n, points.data(), x.data(), zparams.data(), zv.data(), &code, &status), -1);
    EXPECT_EQ(code, -2);
    EXPECT_EQ(status, 2);
    // A zero-pressure curve whose flows are all 0 gives code -1, and status stays 0.
    const Doubles okv = {0, 0, 3, 4, 5};
    status = 0;
    EXPECT_EQ(check_point_in_zero_T1D_table_x("t", &n, points.data(), x.data(), zparams.data(), okv.data(), &code, &status), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(status, 0);
}

TEST_F(TableRepairs, ThreeVariableTablesGetAZeroCurvePerSet)
{
    // Set 1 holds a zero curve, set 2 does not.
    const int sets = 2;
    // perSet gives the curves in each set (2 and 1), and points gives each curve's length. Set 1's
    // first curve is at pressure 0 with values {0,0}.
    const Ints perSet = {2, 1}, points = {2, 2, 2};
    const Doubles x = {0.1, 0.2, 0.1, 0.2, 0.3, 0.6}, params = {0, 1e5, 1e5}, w = {20, 40};
    const Doubles v = {0, 0, 1, 2, 3, 4};
    Ints codes(2, 9);
    int summary = 9, status = 0;
    TakeErr();
    EXPECT_EQ(check_point_in_zero_T3D_table_x("t", &sets, perSet.data(), points.data(), params.data(), v.data(), codes.data(), &summary, &status), 0);
    EXPECT_EQ(codes, (Ints{-1, 1}));
    EXPECT_EQ(summary, 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(TakeErr(), "\nThe input table t \n             does not contain a slice at zero pressure drop for set 2.\n"
                         "\nIt is added so as to ensure zero flow rate at zero pressure drop.\n");
    int *p, *cps;
    double *ox, *op, *ov;
    // Set 2 gets a 3-point zero curve appended after its own. Its openings are the set's first
    // point, the midpoint and the last point, so (0.3+0.6)/2 = 0.45 is in the middle; the pressure
    // is 0 and the flows are 0.
    add_point_in_zero_T3D_table_x(&sets, perSet.data(), points.data(), codes.data(), x.data(), params.data(), w.data(), v.data(), &p, &cps, &ox, &op, &ov);
    EXPECT_EQ(take(cps, 2), (Ints{2, 2}));
    EXPECT_EQ(take(p, 4), (Ints{2, 2, 2, 3}));
    EXPECT_EQ(take(op, 4), (Doubles{0, 1e5, 1e5, 0}));
    EXPECT_EQ(take(ox, 9), (Doubles{0.1, 0.2, 0.1, 0.2, 0.3, 0.6, 0.3, (0.3 + 0.6) / 2, 0.6}));
    EXPECT_EQ(take(ov, 9), (Doubles{0, 0, 1, 2, 3, 4, 0, 0, 0}));

    // A zero curve with a flow stops at its set.
    const Doubles bad = {0, 0.5, 1, 2, 3, 4};
    status = 0;
    EXPECT_EQ(check_point_in_zero_T3D_table_x("t", &sets, perSet.data(), points.data(), params.data(), bad.data(), codes.data(), &summary, &status), -1);
    EXPECT_EQ(codes[0], -2);
    EXPECT_EQ(summary, 0);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(TakeErr(), "\nThe input table t \n             contains a slice at zero pressure drop which leads "
                         "to a non-zero             flow rate (see set 1).\n");
}

}  // namespace
