// Row and column equilibration behind its switch, and the round-off-aware
// comparisons and subtraction.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "linalg/vkr_equilibrate.h"
#include "tests/linalg/support_linalg.h"

namespace {

using Dense = std::vector<double>;

using linalg_test::MatrixPtr;

// Turns equilibration on for the scope and sets it back to 0 on exit, so the switch is off again
// for any test that runs after one using it.
struct SwitchOn {
    SwitchOn() { SetMatrixEquilibration(1); }
    ~SwitchOn() { SetMatrixEquilibration(0); }
};

// Copies `a` into the dense array in the order given, so callers pass it column-major with entry
// (i, j) at i + n*j; for example, {1, 0, 0, 1e-6} puts 1e-6 at row 1, column 1. `a` must not hold
// more than n*n values.
SparseMatrix *denseMatrix(const Dense &a, int n) {
    SparseMatrix *m = GetSparseMatrixPtr(n, n, 0);
    for (size_t i = 0; i < a.size(); ++i) m->dense[i] = a[i];
    return m;
}

TEST(Equilibration, SwitchOffDoesNothing) {
    EXPECT_EQ(is_matrix_equilibration(), 0);
    SetMatrixEquilibration(2);  // not a valid value
    EXPECT_EQ(is_matrix_equilibration(), 0);

    MatrixPtr s(linalg_test::sparseFromDense({1, 0, 0, 1e-6}, 2));
    // A preset factor and flag show that a switched-off call leaves the matrix as it was, while
    // rowScale[1] shows that a new matrix starts with zero factors.
    s->rowScale[0] = 7;
    s->rowsScaled = 1;
    EquilibrateSparseMatrix(s);
    EXPECT_EQ(GetMatValue(s, 1, 1), 1e-6);
    EXPECT_EQ(s->rowScale[0], 7);
    EXPECT_EQ(s->rowScale[1], 0);
    EXPECT_EQ(s->rowsScaled, 1);
    MatrixPtr d(denseMatrix({1, 0, 0, 1e-6}, 2));
    EquilibrateDenseMatrix(d);
    EXPECT_EQ(d->dense[3], 1e-6);
    EXPECT_EQ(d->rowsScaled, 0);

    // With the switch off, the vector keeps its values; compare the switched-on call at the end of
    // the next test.
    double v[2] = {1, 2}, f[2] = {3, 4};
    VectorScaling(2, v, f);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
}

TEST(Equilibration, ScalingDecisionsForBothForms) {
    struct Case {
        const char *name;
        Dense a;  // 2 x 2, column-major
        char equed;
        Dense r, c;
        Dense scaled;
    };
    // The letter gives the flags expected. In "both", the row factors {1, 1e6} turn the entries
    // into {1, 1, 1e-3, 1e-3}, and column 1's maximum of 1e-3 then gives it the factor 1e3.
    const Case cases[] = {
        {"balanced", {1, 0.5, 0.5, 1}, 'N', {1, 1}, {1, 1}, {1, 0.5, 0.5, 1}},
        {"rows", {1, 0, 0, 1e-6}, 'R', {1, 1e6}, {1, 1}, {1, 0, 0, 1}},
        {"columns", {1, 1, 1e-3, 1e-3}, 'C', {1, 1}, {1, 1e3}, {1, 1, 1, 1}},
        {"both", {1, 1e-6, 1e-3, 1e-9}, 'B', {1, 1e6}, {1, 1e3}, {1, 1, 1, 1}},
        // Balanced, but the largest entry is below safe minimum / precision.
        {"tiny", {1e-300, 0, 0, 1e-300}, 'R', {1e300, 1e300}, {1, 1}, {1, 0, 0, 1}},
        {"huge", {1e300, 0, 0, 1e300}, 'R', {1e-300, 1e-300}, {1, 1}, {1, 0, 0, 1}},
    };
    SwitchOn on;
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        // Each case runs in both storage forms and must give the same flags, factors and values.
        for (int sparse : {0, 1}) {
            SCOPED_TRACE(sparse ? "sparse" : "dense");
            MatrixPtr m(sparse ? linalg_test::sparseFromDense(t.a, 2) : denseMatrix(t.a, 2));
            if (sparse)
                EquilibrateSparseMatrix(m);
            else
                EquilibrateDenseMatrix(m);
            EXPECT_EQ(m->rowsScaled, t.equed == 'R' || t.equed == 'B');
            EXPECT_EQ(m->colsScaled, t.equed == 'C' || t.equed == 'B');
            for (int i = 0; i < 2; ++i) {
                EXPECT_DOUBLE_EQ(m->rowScale[i], t.r[i]);
                EXPECT_DOUBLE_EQ(m->colScale[i], t.c[i]);
            }
            // The expected values are column-major, so (i, j) is read at i + 2*j. The 1e-12
            // tolerance covers the rounding of the factor products.
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                    EXPECT_NEAR(GetMatValue(m, i, j), t.scaled[i + 2 * j], 1e-12);
        }
    }

    // With the switch on, each entry is multiplied by its factor: 1*3 = 3 and 2*4 = 8.
    double v[2] = {1, 2}, f[2] = {3, 4};
    VectorScaling(2, v, f);
    EXPECT_EQ(v[0], 3);
    EXPECT_EQ(v[1], 8);
}

TEST(Equilibration, FactorsAndZeroRowsOrColumns) {
    double r[3], c[3], rowcnd = 0, colcnd = 0, amax = 0;
    int info = -1;
    Dense diag{1, 0, 0, 1e-6};
    // The row maxima are 1 and 1e-6, so r[1] = 1/1e-6 and rowcnd = 1e-6/1. After row scaling, both
    // column maxima are 1, which gives colcnd 1.
    vkr_dgeequ(2, 2, diag.data(), r, c, &rowcnd, &colcnd, &amax, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(r[1], 1e6);
    EXPECT_EQ(rowcnd, 1e-6);
    EXPECT_EQ(colcnd, 1.0);
    EXPECT_EQ(amax, 1.0);
    char equed = '?';
    vkr_dlaqge(2, 2, diag.data(), r, c, rowcnd, colcnd, amax, &equed);
    EXPECT_EQ(equed, 'R');

    // info is 1-based. Empty row 0 gives 1. Empty column 1 of a 2-row matrix gives rows + column +
    // 1 = 4.
    Dense zeroRow{0, 1, 2, 0, 3, 4, 0, 5, 6};  // 3 x 3, row 0 empty
    vkr_dgeequ(3, 3, zeroRow.data(), r, c, &rowcnd, &colcnd, &amax, &info);
    EXPECT_EQ(info, 1);
    Dense zeroCol{1, 2, 0, 0, 3, 4};  // 2 x 3, column 1 empty
    vkr_dgeequ(2, 3, zeroCol.data(), r, c, &rowcnd, &colcnd, &amax, &info);
    EXPECT_EQ(info, 2 + 2);
    // With no rows, nothing is scaled: rowcnd is 1, amax is 0 and the decision is 'N'.
    vkr_dgeequ(0, 3, zeroCol.data(), r, c, &rowcnd, &colcnd, &amax, &info);
    EXPECT_EQ(info, 0);
    EXPECT_EQ(rowcnd, 1.0);
    EXPECT_EQ(amax, 0.0);
    vkr_dlaqge(0, 3, zeroCol.data(), r, c, 1, 1, 0, &equed);
    EXPECT_EQ(equed, 'N');

    // A singular matrix stays unscaled, flags untouched.
    SwitchOn on;
    // Column-major {1, 0, 2, 0} leaves row 1 without entries, so sparse_dgeequ reports 2.
    MatrixPtr s(linalg_test::sparseFromDense({1, 0, 2, 0}, 2));  // row 1 empty
    EquilibrateSparseMatrix(s);
    EXPECT_EQ(GetMatValue(s, 0, 1), 2.0);
    EXPECT_EQ(s->rowsScaled, 0);
    EXPECT_EQ(s->colsScaled, 0);
    sparse_dgeequ(s, r, c, &rowcnd, &colcnd, &amax, &info);
    EXPECT_EQ(info, 2);
}

TEST(RoundOff, Subtraction) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double a, b, want;
    };
    // GetRoundoffs(1.0, 0.5) is 100*2^-52, which lies between 64 units (2^-46) and 128 units
    // (2^-45) in the last place at 1.0. That is why the first of these differences comes back as
    // zero and the second is kept.
    const Case cases[] = {
        {1.0, 1.0 + 0x1p-52, 0.0},    // one unit in the last place
        {1.0, 1.0 + 0x1p-46, 0.0},    // 64 units
        {1.0, 1.0 + 0x1p-45, -0x1p-45},  // 128 units: kept
        {1.0, 1.5, -0.5},
        {3.25, 3.25, 0.0},
        {0.0, 0.0, 0.0},
        {-1e300, 1e300, -2e300},
        {DBL_MAX, -DBL_MAX, inf},
        {inf, 1.0, inf},
        {1.0, inf, -inf},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(::testing::Message() << t.a << " - " << t.b);
        EXPECT_EQ(DoSubtraction(t.a, t.b), t.want);
    }
    // Infinite and undefined operands come back at once.
    EXPECT_TRUE(std::isnan(DoSubtraction(inf, inf)));
    EXPECT_TRUE(std::isnan(DoSubtraction(nan, 1.0)));
    EXPECT_TRUE(std::isnan(DoSubtraction(1.0, nan)));
    EXPECT_EQ(GetRoundoffs(inf, 1.0), inf);
    EXPECT_EQ(GetRoundoffs(1.0, -inf), inf);
    EXPECT_TRUE(std::isnan(GetRoundoffs(nan, 1.0)));
    EXPECT_EQ(GetRoundoffs(1.0, 0.5), 100 * 0x1p-52);
    // At zero the round-off scale bottoms out at 100 times the smallest subnormal, not at zero.
    EXPECT_EQ(GetRoundoffs(0.0, 0.0), 100 * std::numeric_limits<double>::denorm_min());
}

TEST(RoundOff, Comparisons) {
    // One unit in the last place passes with the third argument 4 and fails with 1.
    EXPECT_EQ(veryclose(1.0, 1.0 + 0x1p-52, 4), 1);
    EXPECT_EQ(veryclose(1.0, 1.0 + 0x1p-52, 1), 0);
    EXPECT_EQ(veryclose(2.0, 2.0, 1), 1);

    // Only entries 0 and 1 are compared, so the 0-versus-99 difference in entry 2 is ignored. A
    // gap of 1e-6 fails floatsame but passes sametotol, 2e-6 fails both, and NaN fails both.
    int mask[3] = {1, 1, 0};
    struct Case {
        double b0;
        int same, tol;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1.0, 1, 1},
        {1.0 + 1e-9, 1, 1},
        {1.0 + 1e-6, 0, 1},
        {1.0 + 2e-6, 0, 0},
        {nan, 0, 0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.b0);
        double a[3] = {1.0, 5.0, 0.0}, b[3] = {t.b0, 5.0, 99.0};  // the unmasked pair differs
        EXPECT_EQ(floatsame(a, b, mask, 3), t.same);
        EXPECT_EQ(sametotol(a, b, mask, 3), t.tol);
    }
    double z[1] = {0.0}, tiny[1] = {1e-12};
    int one[1] = {1};
    EXPECT_EQ(sametotol(z, tiny, one, 1), 1);  // the absolute part of the tolerance
    // A count of zero compares nothing and yields 1.
    EXPECT_EQ(floatsame(z, tiny, one, 0), 1);
}

}  // namespace
