// Reduction of implicit linear models to state-space form, dense and
// sparse, checked against reductions worked out by hand and against the
// exact solutions of the models.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "linalg/vkr_reduction.h"
#include "linalg/vkr_sparse.h"
#include "tests/linalg/support_linalg.h"
#include "tests/runtime/message_capture.h"

namespace {

using linalg_test::expectNear;
using linalg_test::Rows;
using linalg_test::rowsOf;
using vkrtest::MessageCapture;

// A matrix from its rows; none for a zero dimension.
SparseMatrix *make(const Rows &rows, int ncols, bool sparse)
{
    const int nrows = static_cast<int>(rows.size());
    if (nrows == 0 || ncols == 0) return nullptr;
    SparseMatrix *m = GetSparseMatrixPtr(ncols, nrows, sparse ? 1 : 0);
    for (int i = 0; i < nrows; ++i)
        for (int j = 0; j < ncols; ++j)
            if (rows[i][j] != 0.0) SetMatValue(m, i, j, rows[i][j]);
    return m;
}

struct Model {
    Rows E, A, B, C, D, F;
    int m = 0;  // inputs
};

struct Result {
    int ok = 0;
    int count = 0;
    Rows A, B, B1, B2, B3, C, D, D1, D2, D3;
    std::string err;
};

Result reduce(const Model &model, bool sparse)
{
    const int n = static_cast<int>(model.E.size());
    SparseMatrix *E = make(model.E, n, sparse);
    SparseMatrix *A = make(model.A, n, sparse);
    SparseMatrix *B = make(model.B, model.m, sparse);
    SparseMatrix *C = make(model.C, n, sparse);
    SparseMatrix *D = make(model.D, model.m, sparse);
    SparseMatrix *F = make(model.F, n, sparse);
    SparseMatrix *B1 = nullptr, *B2 = nullptr, *B3 = nullptr;
    SparseMatrix *D1 = nullptr, *D2 = nullptr, *D3 = nullptr;
    Result r;
    MessageCapture capture;
    r.ok = sparse ? AttemptSparseReduction(&r.count, E, A, B, C, D, F, &B1, &B2, &B3, &D1, &D2, &D3)
                  : AttemptReduction(&r.count, E, A, B, C, D, F, &B1, &B2, &B3, &D1, &D2, &D3);
    if (r.ok) {
        if (sparse)
            SparseReconstructCandD(A, B, B1, B2, B3, C, D, D1, D2, D3, F);
        else
            ReconstructCandD(A, B, B1, B2, B3, C, D, D1, D2, D3, F);
    }
    r.err = capture.err();
    r.A = rowsOf(A);
    r.B = rowsOf(B);
    r.B1 = rowsOf(B1);
    r.B2 = rowsOf(B2);
    r.B3 = rowsOf(B3);
    r.C = rowsOf(C);
    r.D = rowsOf(D);
    r.D1 = rowsOf(D1);
    r.D2 = rowsOf(D2);
    r.D3 = rowsOf(D3);
    for (SparseMatrix *x : {E, A, B, C, D, F, B1, B2, B3, D1, D2, D3})
        if (x) FreeSparseMatrix(x);
    return r;
}

// E y' = A y + B u with a regular E: the reduction is E^-1 A, E^-1 B.
TEST(Reduction, ARegularEIsInvertedWithoutDifferentiation)
{
    Model model;
    model.E = {{2, 1}, {0, 4}};
    model.A = {{1, 2}, {3, 4}};
    model.B = {{1}, {2}};
    model.m = 1;
    // E^-1 = [[1/2, -1/8], [0, 1/4]].
    const Rows a = {{0.5 - 3.0 / 8, 1.0 - 0.5}, {0.75, 1.0}};
    const Rows b = {{0.5 - 0.25}, {0.5}};
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        const Result r = reduce(model, sparse);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.count, 0);
        expectNear(r.A, a, 1e-15, "A");
        expectNear(r.B, b, 1e-15, "B");
        EXPECT_TRUE(r.B1.empty());
    }
}

// y1' = a11 y1 + a12 y2 + b1 u, 0 = a21 y1 + a22 y2 + b2 u, outputs
// z = c y + d u + f y'. One differentiation; with y1' from the first row,
// y2' = -(a21 y1' + b2 u') / a22.
TEST(Reduction, AnAlgebraicRowIsDifferentiatedOnce)
{
    const double a11 = -1, a12 = 2, a21 = 3, a22 = -4, b1 = 5, b2 = 6;
    Model model;
    model.E = {{1, 0}, {0, 0}};
    model.A = {{a11, a12}, {a21, a22}};
    model.B = {{b1}, {b2}};
    model.C = {{1, 2}};
    model.D = {{0.5}};
    model.F = {{0.25, -1}};
    model.m = 1;
    const Rows a = {{a11, a12}, {-a21 * a11 / a22, -a21 * a12 / a22}};
    const Rows b = {{b1}, {-a21 * b1 / a22}};
    const Rows b1r = {{0}, {-b2 / a22}};
    // C + F A, D + F B, D1 = F B1.
    const Rows c = {{1 + 0.25 * a[0][0] - a[1][0], 2 + 0.25 * a[0][1] - a[1][1]}};
    const Rows d = {{0.5 + 0.25 * b[0][0] - b[1][0]}};
    const Rows d1 = {{0.25 * b1r[0][0] - b1r[1][0]}};
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        const Result r = reduce(model, sparse);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.count, 1);
        expectNear(r.A, a, 1e-14, "A");
        expectNear(r.B, b, 1e-14, "B");
        expectNear(r.B1, b1r, 1e-14, "B1");
        expectNear(r.C, c, 1e-14, "C");
        expectNear(r.D, d, 1e-14, "D");
        expectNear(r.D1, d1, 1e-14, "D1");
        EXPECT_TRUE(r.B2.empty());
    }
}

// y1' = y2, 0 = y1 - u: y1 = u, y2 = u'. Along u = sin t the reduced system
// must give y' = (cos t, -sin t) from y = (sin t, cos t).
TEST(Reduction, IndexTwoNeedsTwoDifferentiationsAndTheSecondInputDerivative)
{
    Model model;
    model.E = {{1, 0}, {0, 0}};
    model.A = {{0, 1}, {1, 0}};
    model.B = {{0}, {-1}};
    model.m = 1;
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        const Result r = reduce(model, sparse);
        ASSERT_EQ(r.ok, 1);
        EXPECT_EQ(r.count, 2);
        ASSERT_FALSE(r.B2.empty());
        for (double t : {0.0, 0.7, 2.0}) {
            const double y[2] = {std::sin(t), std::cos(t)};
            const double u = std::sin(t), du = std::cos(t), ddu = -std::sin(t);
            const double want[2] = {std::cos(t), -std::sin(t)};
            for (int i = 0; i < 2; ++i) {
                const double got = r.A[i][0] * y[0] + r.A[i][1] * y[1] + r.B[i][0] * u +
                                   r.B1[i][0] * du + r.B2[i][0] * ddu;
                EXPECT_NEAR(got, want[i], 1e-14) << "row " << i << " at t " << t;
            }
        }
    }
}

// A chain y1' = y2, ..., y(k-1)' = yk, 0 = y1 - u needs k differentiations.
Model chain(int k, bool input, bool output)
{
    Model model;
    model.E.assign(k, std::vector<double>(k, 0.0));
    model.A.assign(k, std::vector<double>(k, 0.0));
    for (int i = 0; i + 1 < k; ++i) {
        model.E[i][i] = 1;
        model.A[i][i + 1] = 1;
    }
    model.A[k - 1][0] = 1;
    if (input) {
        model.m = 1;
        model.B.assign(k, {0.0});
        model.B[k - 1][0] = -1;
    }
    if (output) {
        model.C = {std::vector<double>(k, 0.0)};
        model.C[0][0] = 1;
        model.F = {std::vector<double>(k, 0.0)};
        if (input) model.D = {{0.0}};
    }
    return model;
}

TEST(Reduction, DifferentiationLimits)
{
    const std::string tooMany =
        "\n\nUnable to complete linearization.\nWas not able to reduce implicit system.\n";
    struct Case {
        const char *name;
        int k;
        bool input, output;
        int ok;
        int count;
        std::string err;
    };
    const Case cases[] = {
        {"index 3 with inputs and outputs", 3, true, true, 1, 3, ""},
        {"index 4 with inputs and outputs", 4, true, true, 0, 4, tooMany},
        {"index 4 without inputs", 4, false, true, 1, 4, ""},
        {"index 6 without inputs", 6, false, false, 1, 6, ""},
        {"index 7 without inputs", 7, false, false, 0, 7, tooMany},
        // Only outputs are missing: the fourth derivative of the input
        // would be dropped, so the reduction fails instead.
        {"index 4 with inputs only", 4, true, false, 0, 4, tooMany},
    };
    for (const Case &c : cases) {
        for (bool sparse : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sparse ? " sparse" : " dense"));
            const Result r = reduce(chain(c.k, c.input, c.output), sparse);
            EXPECT_EQ(r.ok, c.ok);
            EXPECT_EQ(r.count, c.count);
            EXPECT_EQ(r.err, c.err);
        }
    }
}

TEST(Reduction, AVanishedRowWithNothingToDifferentiateFails)
{
    const std::string nothing =
        "\n\nUnable to complete linearization.\n\n\nWas not able to reduce implicit system.\n";
    Model model;
    model.E = {{1, 0}, {0, 0}};
    model.A = {{1, 0}, {0, 0}};
    for (bool sparse : {false, true}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        const Result r = reduce(model, sparse);
        EXPECT_EQ(r.ok, 0);
        EXPECT_EQ(r.count, 1);
        EXPECT_EQ(r.err, nothing);
    }
    // With an input term only, the sparse form moves it and fails later.
    model.B = {{0}, {1}};
    model.m = 1;
    const Result dense = reduce(model, false);
    EXPECT_EQ(dense.ok, 0);
    EXPECT_EQ(dense.count, 1);
    const Result sparse = reduce(model, true);
    EXPECT_EQ(sparse.ok, 0);
    EXPECT_GT(sparse.count, 1);
}

TEST(Reduction, DenseAndSparseAgreeOnALargerSystem)
{
    // 8 states: a coupled block of differential states and two algebraic
    // rows, with rows and columns of E in no convenient order.
    const int n = 8;
    Model model;
    model.E.assign(n, std::vector<double>(n, 0.0));
    model.A.assign(n, std::vector<double>(n, 0.0));
    model.m = 2;
    model.B.assign(n, std::vector<double>(2, 0.0));
    model.C = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    model.D = {{0.1, 0.0}, {0.0, 0.2}};
    model.F = {std::vector<double>(n, 0.0), std::vector<double>(n, 0.0)};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) model.A[i][j] = std::sin(1.0 + i * n + j);
        if (i != 2 && i != 5)
            for (int j = 0; j < n; ++j)
                if ((i + 2 * j) % 3 == 0 || i == j)
                    model.E[i][j] = (i == (j + 3) % n ? 4.0 : 0.1) + 0.01 * (i + j);
        model.B[i][i % 2] = 0.5 + i;
    }
    for (int j = 0; j < n; ++j) {
        model.C[0][j] = j;
        model.C[1][j] = 1.0 / (1 + j);
        model.F[0][j] = (j % 2) ? 0.3 : 0.0;
        model.F[1][j] = (j % 3) ? 0.0 : -0.2;
    }
    const Result dense = reduce(model, false);
    const Result sparse = reduce(model, true);
    ASSERT_EQ(dense.ok, 1);
    ASSERT_EQ(sparse.ok, 1);
    EXPECT_EQ(dense.count, sparse.count);
    expectNear(sparse.A, dense.A, 1e-10, "A");
    expectNear(sparse.B, dense.B, 1e-10, "B");
    expectNear(sparse.B1, dense.B1, 1e-10, "B1");
    expectNear(sparse.C, dense.C, 1e-10, "C");
    expectNear(sparse.D, dense.D, 1e-10, "D");
    expectNear(sparse.D1, dense.D1, 1e-10, "D1");
}

}  // namespace
