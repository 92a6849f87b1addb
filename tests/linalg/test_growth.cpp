// A column that cannot grow stops the run through MemoryError and keeps its
// arrays intact. Linked with realloc wrapped (see CMakeLists.txt), so that a
// chosen reallocation can fail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "linalg/vkr_sparse.h"
#include "tests/linalg/support_linalg.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace {
int failCountdown = 0;  // the n-th next reallocation fails; 0: none
}  // namespace

extern "C" void *__real_realloc(void *p, size_t size);
extern "C" void *__wrap_realloc(void *p, size_t size) {
    if (failCountdown > 0 && --failCountdown == 0) return nullptr;
    return __real_realloc(p, size);
}

namespace {

using vkrtest::MessageCapture;
using vkrtest::CurrentSystem;
using vkrtest::stopStatus;

using linalg_test::MatrixPtr;

std::vector<int> rowsOf(SparseMatrix *m, int col) {
    return std::vector<int>(m->colRows[col], m->colRows[col] + m->colCount[col]);
}

TEST(ColumnGrowth, FailureStopsTheRunAndKeepsTheColumn) {
    CurrentSystem sys;
    struct Case {
        const char *where;
        int failingCall;  // 1: the value array, 2: the row-index array
    };
    const Case cases[] = {
        {"SetMatValue", 1},
        {"SetMatValue", 2},
        {"AddSparseColumns", 1},
        {"AddSparseColumns", 2},
        {"SubtractSparseColumns", 1},
        {"IncludeExpandedColumnToSparseMatrix", 2},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(::testing::Message() << t.where << " call " << t.failingCall);
        MatrixPtr m(GetSparseMatrixPtr(1, 8, 1));
        SetMatValue(m, 2, 0, 2.0);
        SetMatValue(m, 5, 0, 5.0);
        double v[3] = {1, 3, 7};
        int r[3] = {1, 3, 7};
        double full[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        auto grow = [&] {
            const std::string where = t.where;
            if (where == "SetMatValue")
                SetMatValue(m, 4, 0, 4.0);
            else if (where == "AddSparseColumns")
                AddSparseColumns(v, r, 3, m, 0, 1.0, 0);
            else if (where == "SubtractSparseColumns")
                SubtractSparseColumns(v, r, 3, m, 0, 1.0, 0);
            else
                IncludeExpandedColumnToSparseMatrix(m, full, 0);
        };
        {
            // Warm the operation's scratch storage, so that the column's
            // growth is the next reallocation.
            MatrixPtr warm(GetSparseMatrixPtr(1, 8, 1));
            std::swap(m.m, warm.m);
            grow();
            std::swap(m.m, warm.m);
        }

        MessageCapture out;
        failCountdown = t.failingCall;
        const int status = stopStatus(grow);
        failCountdown = 0;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out.err(), std::string("\n\nCould not allocate storage in ") + t.where +
                                 "\nTerminating program\n");
        EXPECT_EQ(rowsOf(m, 0), (std::vector<int>{2, 5}));
        EXPECT_EQ(m->colCapacity[0], 2);
        EXPECT_EQ(GetMatValue(m, 5, 0), 5.0);

        // The column still works once memory is there again.
        grow();
        EXPECT_EQ(sparse_check(m), 1);
        EXPECT_LE(m->colCount[0], m->colCapacity[0]);
    }
}

TEST(ColumnGrowth, FillInFailureStopsTheFactorisation) {
    CurrentSystem sys;
    // Column 0 couples to every row, so eliminating it fills column 1.
    MatrixPtr m(GetSparseMatrixPtr(2, 2, 1));
    SetMatValue(m, 0, 0, 2.0);
    SetMatValue(m, 1, 0, 1.0);
    SetMatValue(m, 0, 1, 1.0);
    MessageCapture out;
    failCountdown = 1;
    int info = -1;
    const int status = stopStatus([&] { SparseLU(m, &info); });
    failCountdown = 0;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.err(), "\n\nCould not allocate storage in AddSparseColumns\nTerminating program\n");
    EXPECT_EQ(rowsOf(m, 1), (std::vector<int>{0}));
    EXPECT_EQ(m->colCapacity[1], 1);
}

TEST(ColumnGrowth, ScratchFailureStopsTheRun) {
    CurrentSystem sys;
    MatrixPtr m(GetSparseMatrixPtr(1, 5000, 1));  // more rows than any earlier scratch
    std::vector<double> full(5000, 1.0);
    MessageCapture out;
    failCountdown = 1;
    const int status =
        stopStatus([&] { IncludeExpandedColumnToSparseMatrix(m, full.data(), 0); });
    failCountdown = 0;
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.err(),
              "\n\nCould not allocate storage in IncludeExpandedColumnToSparseMatrix\n"
              "Terminating program\n");
    EXPECT_EQ(m->colCount[0], 0);
    IncludeExpandedColumnToSparseMatrix(m, full.data(), 0);
    EXPECT_EQ(m->colCount[0], 5000);
}

}  // namespace
