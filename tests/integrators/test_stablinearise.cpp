// E = -dF/dy' and A = dF/dy of a model seen through its residual hook, and
// the iteration matrix of the stabilizing search assembled from them.
#include <gtest/gtest.h>

#include <cmath>

#include "integrators/vkr_stabmatrix.h"
#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_linearise.h"
#include "runtime/vkr_options.h"
#include "tests/integrators/support_stab.h"

using stabtest::Harness;
using stabtest::Model;

namespace {

// x' = 1 - x^2 + 0 * z, y' = x - y, z' = y' (an implicit row), z touching
// no residual.
Model threeStates()
{
    Model m;
    m.n = m.nexp = 3;
    m.residual = [](const double *y, const double *yp, double *r) {
        r[0] = 1.0 - y[0] * y[0] - yp[0];
        r[1] = y[0] - y[1] - yp[1];
        r[2] = 2.0 * yp[1] - 3.0 * yp[2];
    };
    return m;
}

TEST(StabLinearise, DerivativeAndStateMatricesOverAllComponents)
{
    const double expectE[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, -2, 3}};
    const double expectA[3][3] = {{-1, 0, 0}, {1, -1, 0}, {0, 0, 0}};
    for (int sparse : {0, 1}) {
        Model m = threeStates();
        Harness h(m, VKR_RUN_STABILIZING, sparse);
        std::vector<double> y = {0.5, 0.25, 7.0}, yp = {0.1, 0.2, 0.3};
        SparseMatrix *e = GetSparseMatrixPtr(3, 3, sparse);
        SparseMatrix *a = GetSparseMatrixPtr(3, 3, sparse);
        ASSERT_EQ(DComputeE(h.sys(), 3, 3, 0.0, y.data(), yp.data(), 1, e), 1);
        const int before = m.evaluations;
        ASSERT_EQ(DComputeA(h.sys(), 3, 3, 0.0, y.data(), yp.data(), 1, a), 1);
        // Two refined columns and one that stays zero after three tries.
        EXPECT_EQ(m.evaluations - before, 10 + 10 + 6);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                EXPECT_NEAR(GetMatValue(e, i, j), expectE[i][j], 1e-9) << i << j << sparse;
                EXPECT_NEAR(GetMatValue(a, i, j), expectA[i][j], 1e-9) << i << j << sparse;
            }
        }
        EXPECT_EQ(GetMatValue(a, 0, 2), 0.0);
        EXPECT_EQ(y, (std::vector<double>{0.5, 0.25, 7.0}));
        EXPECT_EQ(yp, (std::vector<double>{0.1, 0.2, 0.3}));
        EXPECT_EQ(PerturbationCall(), 0);
        FreeSparseMatrix(e);
        FreeSparseMatrix(a);
    }
}

TEST(StabLinearise, IterationMatrixTakesColumnsByMode)
{
    Model m = threeStates();
    Harness h(m, VKR_RUN_STABILIZING);
    std::vector<double> y = {0.5, 0.25, 7.0}, yp = {0.0, 0.0, 0.0};
    SparseMatrix *e = GetSparseMatrixPtr(3, 3, 0);
    SparseMatrix *a = GetSparseMatrixPtr(3, 3, 0);
    int modes[3] = {0, 2, 2};
    double factors[3];
    ASSERT_EQ(NewDDoLinearAnalysis(h.sys(), 3, 0.0, y.data(), yp.data(), modes, 1e30, h.matrix,
                                   factors, e, a),
              0);
    // Column 0 of -A, columns 1 and 2 of E; no pseudo-time term at 1e30.
    const double expect[3][3] = {{1, 0, 0}, {-1, 1, 0}, {0, -2, 3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(GetMatValue(h.matrix, i, j), expect[i][j], 1e-9) << i << j;
    EXPECT_EQ(factors[0], 1e30);
    EXPECT_EQ(factors[1], 1e30);
    // The caller's A holds minus A afterwards, and both stay the caller's.
    EXPECT_NEAR(GetMatValue(a, 1, 0), -1.0, 1e-9);
    FreeSparseMatrix(e);
    FreeSparseMatrix(a);
    EXPECT_EQ(NewDDoLinearAnalysis(h.sys(), 0, 0.0, y.data(), yp.data(), modes, 1.0, h.matrix,
                                   factors, nullptr, nullptr),
              0);
}

}  // namespace
