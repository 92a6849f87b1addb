// The matrix record: creation, entry access, column operations, products.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "linalg/vkr_sparse.h"
#include "tests/linalg/support_linalg.h"
#include "tests/runtime/message_capture.h"

namespace {

using vkrtest::MessageCapture;
using vkrtest::CurrentSystem;

// A copy of one sparse column in storage order, so a test can compare the row indices and the
// values of a whole column with one EXPECT_EQ each.
struct Column {
    std::vector<int> rows;
    std::vector<double> values;
};

// Copies the first colCount[col] stored entries, stored zeros included, so tests can see entries
// that a merge kept; it reads only the sparse arrays, so it is meant for sparse records.
Column column(SparseMatrix *m, int col) {
    Column c;
    for (int p = 0; p < m->colCount[col]; ++p) {
        c.rows.push_back(m->colRows[col][p]);
        c.values.push_back(m->colValues[col][p]);
    }
    return c;
}

// Sets the entries one at a time in the order given, so an unsorted list such as {5, 1, 3} makes
// SetMatValue insert ahead of rows already stored; vals needs at least as many entries as rows.
void fill(SparseMatrix *m, int col, const std::vector<int> &rows, const std::vector<double> &vals) {
    for (size_t i = 0; i < rows.size(); ++i) SetMatValue(m, rows[i], col, vals[i]);
}

using linalg_test::MatrixPtr;

// The arguments are (columns, rows, kind), as the checks on ncols and nrows show: a zero or
// negative size yields no record, and a new sparse record has every column empty with no storage.
TEST(MatrixRecord, CreationRejectsEmptySizesAndFreeAcceptsNull) {
    EXPECT_EQ(GetSparseMatrixPtr(0, 5, 1), nullptr);
    EXPECT_EQ(GetSparseMatrixPtr(5, 0, 0), nullptr);
    EXPECT_EQ(GetSparseMatrixPtr(-1, 3, 1), nullptr);
    EXPECT_EQ(FreeSparseMatrix(nullptr), 0);

    MatrixPtr s(GetSparseMatrixPtr(3, 4, 1));
    ASSERT_NE(s.m, nullptr);
    EXPECT_EQ(s->sparse, 1);
    EXPECT_EQ(s->ncols, 3);
    EXPECT_EQ(s->nrows, 4);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(s->colCount[c], 0);
        EXPECT_EQ(s->colCapacity[c], 0);
        EXPECT_EQ(s->colValues[c], nullptr);
    }
    // The dense record starts as 3 * 4 = 12 zeros.
    MatrixPtr d(GetSparseMatrixPtr(3, 4, 7));  // any other kind is dense
    EXPECT_EQ(d->sparse, 0);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(d->dense[i], 0.0);
}

// With 3 columns of 2 rows, entry (row 1, column 2) sits at 1 + 2 * 2 = 5 in the dense array.
TEST(MatrixRecord, DenseEntriesAreColumnMajor) {
    MatrixPtr m(GetSparseMatrixPtr(3, 2, 0));
    SetMatValue(m, 1, 2, 7.0);
    EXPECT_EQ(m->dense[5], 7.0);
    EXPECT_EQ(GetMatValue(m, 1, 2), 7.0);
    std::vector<double> out(6, -1.0);
    GetMatAsDense(m, out.data());
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0, 0, 7}));
    // Pivots, scales and scaling flags are set by hand, so the checks after the reset show that it
    // leaves them alone.
    m->pivots[1] = 2;
    m->rowScale[1] = 0.5;
    m->colsScaled = 1;
    ResetSparseMatrix(m);
    EXPECT_EQ(GetMatValue(m, 1, 2), 0.0);
    EXPECT_EQ(m->pivots[1], 2);  // a reset empties the entries only
    EXPECT_EQ(m->rowScale[1], 0.5);
    EXPECT_EQ(m->colsScaled, 1);
}

TEST(MatrixRecord, SparseSetKeepsRowsAscendingAndGrowsExactly) {
    MatrixPtr m(GetSparseMatrixPtr(2, 6, 1));
    // Rows arrive as 5, 1, 3 and must come back ascending, and the capacity is exactly the 3
    // stored, with no slack.
    fill(m, 0, {5, 1, 3}, {5.0, 1.0, 3.0});
    Column c = column(m, 0);
    EXPECT_EQ(c.rows, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(c.values, (std::vector<double>{1.0, 3.0, 5.0}));
    EXPECT_EQ(m->colCapacity[0], 3);

    SetMatValue(m, 3, 0, -3.0);  // replace
    EXPECT_EQ(GetMatValue(m, 3, 0), -3.0);
    EXPECT_EQ(m->colCount[0], 3);
    SetMatValue(m, 2, 0, 0.0);  // absent zero: nothing
    EXPECT_EQ(m->colCount[0], 3);
    SetMatValue(m, 1, 0, 0.0);  // stored zero: removed
    EXPECT_EQ(column(m, 0).rows, (std::vector<int>{3, 5}));
    // Removing an entry leaves the capacity at 3 rather than shrinking it.
    EXPECT_EQ(m->colCapacity[0], 3);
    // NaN is not zero, so it is stored like any other value, between rows 3 and 5.
    SetMatValue(m, 4, 0, NAN);
    EXPECT_TRUE(std::isnan(GetMatValue(m, 4, 0)));
    EXPECT_EQ(column(m, 0).rows, (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(GetMatValue(m, 0, 1), 0.0);  // never-touched column

    // The column-major copy puts column 0 at indices 0 to 5, so row r of column 0 is out[r].
    std::vector<double> out(12);
    GetMatAsDense(m, out.data());
    EXPECT_EQ(out[3], -3.0);
    EXPECT_TRUE(std::isnan(out[4]));
    EXPECT_EQ(out[5], 5.0);
    EXPECT_EQ(sparse_check(m), 1);

    // The value array is saved to show that a reset keeps the storage, so that a refill of the
    // same size reuses it instead of allocating.
    const double *values = m->colValues[0];
    m->pivots[0] = 1;
    m->colScale[1] = 0.5;
    m->rowsScaled = 1;
    ResetSparseMatrix(m);
    EXPECT_EQ(m->colCount[0], 0);
    EXPECT_EQ(m->colCapacity[0], 3);
    EXPECT_EQ(m->pivots[0], 1);
    EXPECT_EQ(m->colScale[1], 0.5);
    EXPECT_EQ(m->rowsScaled, 1);
    // Refilled to its old size, the column keeps its arrays.
    fill(m, 0, {0, 2, 4}, {1.0, 2.0, 4.0});
    EXPECT_EQ(m->colValues[0], values);
    EXPECT_EQ(m->colCapacity[0], 3);
}

// The expanded column holds one value per row. Every entry other than 0.0 is stored, NaN included,
// which gives rows 1, 3 and 4 and a capacity of 6, twice the 3 entries.
TEST(MatrixRecord, ExpandedColumnKeepsNonzerosAndDoublesCapacity) {
    MatrixPtr m(GetSparseMatrixPtr(1, 5, 1));
    std::vector<double> full{0.0, 2.0, 0.0, NAN, -1.0};
    IncludeExpandedColumnToSparseMatrix(m, full.data(), 0);
    Column c = column(m, 0);
    EXPECT_EQ(c.rows, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(m->colCapacity[0], 6);

    std::vector<double> zeros(5, 0.0);
    // An all-zero column empties the stored entries but keeps the capacity of 6.
    IncludeExpandedColumnToSparseMatrix(m, zeros.data(), 0);
    EXPECT_EQ(m->colCount[0], 0);
    EXPECT_EQ(m->colCapacity[0], 6);
}

// For a dense record the whole column is copied into the column-major array at offset col * nrows,
// zeros and NaN alike, so the second column fills indices 3 to 5.
TEST(MatrixRecord, ExpandedColumnOfDenseMatrixIsCopiedWhole) {
    MatrixPtr m(GetSparseMatrixPtr(2, 3, 0));
    std::vector<double> first{1.0, 0.0, NAN};
    std::vector<double> second{0.0, -2.0, 3.0};
    IncludeExpandedColumnToSparseMatrix(m, first.data(), 0);
    IncludeExpandedColumnToSparseMatrix(m, second.data(), 1);
    EXPECT_EQ(m->dense[0], 1.0);
    EXPECT_EQ(m->dense[1], 0.0);
    EXPECT_TRUE(std::isnan(m->dense[2]));
    EXPECT_EQ(std::vector<double>(m->dense + 3, m->dense + 6), second);
}

// One merge of a sparse vector v, scaled by factor, into column 0. Entries of v whose row is less
// than startRow are skipped: in the first case row 1 of v is ignored, and row 2 gives 2 + 2 * 3 =
// 8.
struct MergeCase {
    const char *name;
    bool subtract;
    std::vector<int> colRows;
    std::vector<double> colVals;
    std::vector<int> vRows;
    std::vector<double> vVals;
    double factor;
    int startRow;
    std::vector<int> wantRows;
    std::vector<double> wantVals;
};

TEST(MatrixRecord, AddAndSubtractColumns) {
    const MergeCase cases[] = {
        {"add below start row", false, {0, 2}, {1, 2}, {1, 2, 4}, {10, 3, 5}, 2.0, 2,
         {0, 2, 4}, {1, 8, 10}},
        {"add keeps an exact cancellation", false, {0, 2}, {1, 2}, {1, 2, 4}, {10, -1, 5}, 2.0, 2,
         {0, 2, 4}, {1, 0, 10}},
        {"add into an empty column", false, {}, {}, {0, 3}, {1, 2}, -1.0, 0, {0, 3}, {-1, -2}},
        {"subtract drops the cancelled row", true, {0, 2}, {1, 2}, {1, 2, 4}, {10, 2, 5}, 1.0, 2,
         {0, 4}, {1, -5}},
        {"subtract treats round-off as cancellation", true, {1}, {1.0}, {1}, {1.0 + 0x1p-52},
         1.0, 0, {}, {}},
        {"subtract drops a stored zero at or below start", true, {0, 1, 3}, {0, 0, 4}, {3}, {1},
         1.0, 1, {0, 3}, {0, 3}},
    };
    for (const MergeCase &t : cases) {
        SCOPED_TRACE(t.name);
        MatrixPtr m(GetSparseMatrixPtr(1, 6, 1));
        // Stored zeros cannot be set one by one; build the column through an add.
        std::vector<double> vals = t.colVals;
        std::vector<int> rows = t.colRows;
        // The seeding add uses factor 1 and start row 0, and an add keeps exact zeros, so the
        // zeros in colVals become stored zeros.
        AddSparseColumns(vals.data(), rows.data(), static_cast<int>(rows.size()), m, 0, 1.0, 0);
        std::vector<double> vv = t.vVals;
        std::vector<int> vr = t.vRows;
        // The subtract cases expect cancelled results to be dropped, including a round-off of
        // 2^-52 against 1. Stored zeros at or after startRow are dropped too, while those before
        // it stay, such as row 0 in the last case.
        if (t.subtract)
            SubtractSparseColumns(vv.data(), vr.data(), static_cast<int>(vr.size()), m, 0,
                                  t.factor, t.startRow);
        else
            AddSparseColumns(vv.data(), vr.data(), static_cast<int>(vr.size()), m, 0, t.factor,
                             t.startRow);
        Column c = column(m, 0);
        EXPECT_EQ(c.rows, t.wantRows);
        EXPECT_EQ(c.values, t.wantVals);
        // Whatever the merge did, the count must stay within the allocated capacity.
        EXPECT_LE(m->colCount[0], m->colCapacity[0]);
    }
}

// Merging 30 rows into a column that holds row 35 gives 31 entries. The capacity reaches 41 and
// leaves room, whereas SetMatValue grows to the exact count.
TEST(MatrixRecord, ColumnGrowthByMergeLeavesSlack) {
    std::vector<double> v(30, 1.0);
    std::vector<int> r(30);
    for (int i = 0; i < 30; ++i) r[i] = i;
    for (bool subtract : {false, true}) {
        SCOPED_TRACE(subtract ? "subtract" : "add");
        MatrixPtr m(GetSparseMatrixPtr(1, 40, 1));
        SetMatValue(m, 35, 0, 1.0);
        // Subtracting ones from absent entries gives -1, which is still nonzero, so both forms
        // store 31 entries. All of them go ahead of row 35.
        if (subtract)
            SubtractSparseColumns(v.data(), r.data(), 30, m, 0, 1.0, 0);
        else
            AddSparseColumns(v.data(), r.data(), 30, m, 0, 1.0, 0);
        EXPECT_EQ(m->colCount[0], 31);
        EXPECT_EQ(m->colCapacity[0], 41);
    }
}

// Holds the rows stored in column 0, the two rows to swap, the expected return and the column
// afterwards. The return is the value row b held before the swap, or 0 when it was absent:
// swapping 1 and 5 over rows {1, 4, 6} moves 10 to row 5 and returns 0.
struct SwapCase {
    std::vector<int> rows;
    int a, b;
    double result;
    std::vector<int> wantRows;
    std::vector<double> wantVals;
};

TEST(MatrixRecord, SwapRowsInColumn) {
    // Values are 10 times the row they start in.
    const SwapCase cases[] = {
        {{1, 4}, 2, 4, 40, {1, 2}, {10, 40}},
        {{1, 4}, 2, 3, 0, {1, 4}, {10, 40}},
        {{1, 4}, 1, 4, 40, {1, 4}, {40, 10}},
        {{1, 4, 6}, 1, 5, 0, {4, 5, 6}, {40, 10, 60}},
        {{0, 2, 3}, 1, 3, 30, {0, 1, 2}, {0, 30, 20}},
        {{0, 4}, 0, 2, 0, {2, 4}, {0, 40}},  // a stored zero moves like any value
        {{2}, 0, 7, 0, {2}, {20}},
        {{2}, 2, 7, 0, {7}, {20}},
        {{7}, 0, 7, 70, {0}, {70}},
        {{}, 0, 1, 0, {}, {}},
    };
    for (const SwapCase &t : cases) {
        SCOPED_TRACE(::testing::Message() << "swap " << t.a << "," << t.b);
        MatrixPtr m(GetSparseMatrixPtr(1, 8, 1));
        // SetMatValue cannot store a zero, so row 0 first gets 0.5, which the add below cancels to
        // a stored exact zero.
        for (int r : t.rows) SetMatValue(m, r, 0, r == 0 ? 0.5 : 10.0 * r);
        if (!t.rows.empty() && t.rows[0] == 0) {  // a stored zero in row 0
            std::vector<double> zero{-0.5};
            std::vector<int> row0{0};
            AddSparseColumns(zero.data(), row0.data(), 1, m, 0, 1.0, 0);
        }
        // The rows must stay ascending after the swap, as wantRows shows when a value moves past
        // another row.
        EXPECT_EQ(SparseSwapRowsInColumn(m, 0, t.a, t.b), t.result);
        Column c = column(m, 0);
        EXPECT_EQ(c.rows, t.wantRows);
        EXPECT_EQ(c.values, t.wantVals);
    }
}

TEST(MatrixRecord, ProductNormAndMatrixVectorProduct) {
    // A dense 2 x 2, B sparse, C sparse: C := C + A B.
    MatrixPtr a(GetSparseMatrixPtr(2, 2, 0));
    SetMatValue(a, 0, 0, 1);
    SetMatValue(a, 0, 1, 2);
    SetMatValue(a, 1, 0, 3);
    SetMatValue(a, 1, 1, 4);
    MatrixPtr b(GetSparseMatrixPtr(2, 2, 1));
    SetMatValue(b, 0, 0, 1);
    SetMatValue(b, 1, 0, -0.5);
    SetMatValue(b, 1, 1, 1);
    MatrixPtr c(GetSparseMatrixPtr(2, 2, 1));
    SetMatValue(c, 0, 1, -2);
    SetMatValue(c, 1, 1, 10);
    // The entry of C that cancels to 0 is dropped rather than stored, unlike an exact cancellation
    // in AddSparseColumns.
    AddSparseMatrixProduct(a, b, c);
    // A B = [[0, 2], [1, 4]]; the zero (0, 0) is not stored, (0, 1) cancels to 0.
    EXPECT_EQ(column(c, 0).rows, (std::vector<int>{1}));
    EXPECT_EQ(GetMatValue(c, 1, 0), 1.0);
    EXPECT_EQ(column(c, 1).rows, (std::vector<int>{1}));
    EXPECT_EQ(GetMatValue(c, 1, 1), 14.0);

    // Weighted norm: max_i w_i * sum_j |m_ij| / w_j.
    MatrixPtr n(GetSparseMatrixPtr(3, 3, 1));
    std::vector<double> w{1.0, 2.0, 4.0};
    // A matrix with no stored entry has norm 0.
    EXPECT_EQ(MatrixNorm(n, w.data()), 0.0);
    SetMatValue(n, 0, 0, -2);
    SetMatValue(n, 0, 2, 8);
    SetMatValue(n, 2, 1, 1);
    EXPECT_EQ(MatrixNorm(n, w.data()), 4.0);  // row 0: 2 + 2 = 4; row 2: 4 * 0.5 = 2

    std::vector<double> x{1, 2, 3}, y{9, 9, 9, 9};
    // y is overwritten, not accumulated: row 0 is -2 * 1 + 8 * 3 = 22, row 1 goes from 9 to 0 and
    // row 2 is 1 * 2 = 2. Only the first 3 entries are written, y[3] stays 9, and the call returns
    // 3 here.
    EXPECT_EQ(SparseMatVectMultiply(n, x.data(), y.data()), 3);
    EXPECT_EQ(y, (std::vector<double>{22, 0, 2, 9}));
}

TEST(MatrixRecord, CheckAndCompareDiagnostics) {
    MatrixPtr m(GetSparseMatrixPtr(2, 2, 1));
    SetMatValue(m, 0, 0, 1);
    SetMatValue(m, 1, 0, 2);
    EXPECT_EQ(sparse_check(m), 1);
    // Dense column-major arrays to compare against. Same matches, and other differs at index 1 (3
    // against 2) and at index 3 (5 against an absent entry).
    std::vector<double> same{1, 2, 0, 0}, other{1, 3, 0, 5};
    MessageCapture out;
    sparse_compare(m, same.data());
    EXPECT_EQ(out.err(), "");
    // One line is printed per differing entry, hence two lines for other.
    sparse_compare(m, other.data());
    EXPECT_EQ(out.err(), "diff in the matrix\ndiff in the matrix\n");
    // Row indices 0, 0 are no longer strictly ascending.
    m->colRows[0][1] = 0;  // break the order by hand
    EXPECT_EQ(sparse_check(m), 0);
}

TEST(MatrixRecord, SparseFormSwitch) {
    int two = 2, zero = 0;
    CurrentSystem sys(60, 1, 60);
    // A value of 2 is returned as given but leaves the choice undecided, so getusesparse_ decides
    // from the current system.
    EXPECT_EQ(setusesparse_(&two), 2);  // ignored: still undecided
    EXPECT_EQ(getusesparse_(), 1);      // 60 states
    EXPECT_EQ(setusesparse_(&zero), 0);
    EXPECT_EQ(getusesparse_(), 0);
}

}  // namespace
