// Sparse LU, solve, condition estimate and rank, on their own and against
// the dense LINPACK routines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "linalg/vkr_linpack.h"
#include "linalg/vkr_sparse.h"
#include "tests/linalg/support_linalg.h"

namespace {

using linalg_test::randomDense;
using linalg_test::sparseFromDense;
using Dense = std::vector<double>;

using linalg_test::MatrixPtr;

// Column-major n x n from rows written out row by row.
Dense fromRows(int n, std::initializer_list<double> rowMajor) {
    // Entry k of the list sits in row k / n and column k % n. With n = 2, the value 2 (k = 1)
    // lands at index 0 + 1 * 2 = 2, so {1, 2, 3, 4} is stored as {1, 3, 2, 4}.
    Dense a(static_cast<size_t>(n) * n);
    int k = 0;
    for (double v : rowMajor) {
        a[(k / n) + static_cast<size_t>(k % n) * n] = v;
        ++k;
    }
    return a;
}

TEST(SparseLU, SmallFactorisations) {
    {
        MatrixPtr m(sparseFromDense({4.0}, 1));
        int info = -1;
        SparseLU(m, &info);
        EXPECT_EQ(info, 0);
        double b = 8.0;
        SparseSolve(m, &b);
        // A 1 x 1 system divides exactly: 8 / 4 = 2.
        EXPECT_EQ(b, 2.0);
    }
    // With entry 0 the column has no stored value. With entry 1 it is set and then cancelled by an
    // add, which keeps a stored zero. Both must stop with info 1, the 1-based column of the zero
    // pivot.
    for (double entry : {0.0, 1.0}) {
        // A stored zero and an absent entry both fail.
        MatrixPtr m(GetSparseMatrixPtr(1, 1, 1));
        if (entry != 0.0) {
            double z = -entry;
            int row = 0;
            SetMatValue(m, 0, 0, entry);
            AddSparseColumns(&z, &row, 1, m, 0, 1.0, 0);
            ASSERT_EQ(m->colCount[0], 1);
        }
        int info = 0;
        SparseLU(m, &info);
        EXPECT_EQ(info, 1);
    }
    {
        // Column 0 is (1, 3): pivots on row 1, as dgefa does.
        const Dense a = fromRows(2, {1, 2, 3, 4});
        MatrixPtr m(sparseFromDense(a, 2));
        int info = -1;
        SparseLU(m, &info);
        EXPECT_EQ(info, 0);
        EXPECT_EQ(m->pivots[0], 1);
        Dense d = a;
        int n = 2, ipvt[2], dinfo;
        // dgefa factors its own copy, so SparseSolve and dgesl can be compared bit for bit. For
        // [[1, 2], [3, 4]] x = (5, 6) the exact answer is (-4, 4.5).
        dgefa(d.data(), &n, ipvt, &dinfo);
        double x[2] = {5, 6}, y[2] = {5, 6};
        SparseSolve(m, x);
        dgesl(d.data(), &n, ipvt, y);
        EXPECT_EQ(x[0], y[0]);
        EXPECT_EQ(x[1], y[1]);
        EXPECT_NEAR(x[0], -4.0, 1e-14);
        EXPECT_NEAR(x[1], 4.5, 1e-14);
    }
}

TEST(SparseLU, PivotChoiceAndStops) {
    struct Case {
        const char *name;
        int n;
        Dense a;  // column-major
        int info;
        int pivot0;
    };
    // Each matrix is column-major, and a pivot0 of -1 means no pivot is checked. In the fourth
    // case column 1 is (2, 0, 0), so nothing lies on or below the diagonal and info is 2. In the
    // fifth case rows 0 and 1 are equal, so row 1 of column 1 cancels to 1 - 1 * 1 = 0.
    const Case cases[] = {
        {"equal magnitudes: the nearer row wins", 3, {0, -5, 5, 1, 0, 0, 0, 1, 0}, 0, 1},
        {"a tie with the diagonal keeps the diagonal", 3, {5, 0, -5, 0, 1, 0, 0, 0, 1}, 0, 0},
        {"empty first column", 2, {0, 0, 1, 1}, 1, -1},
        {"second column stored only above the diagonal", 3, {1, 0, 0, 2, 0, 0, 0, 0, 1}, 2, 0},
        {"cancellation leaves only a stored zero as candidate", 3, {1, 1, 0, 1, 1, 0, 0, 0, 1}, 2,
         0},
        {"singular last column", 2, {1, 1, 1, 1}, 2, 0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        MatrixPtr m(sparseFromDense(t.a, t.n));
        int info = -1;
        SparseLU(m, &info);
        EXPECT_EQ(info, t.info);
        if (t.pivot0 >= 0) {
            EXPECT_EQ(m->pivots[0], t.pivot0);
        }
    }
    // The exact cancellation is kept as a stored zero in column 1.
    MatrixPtr m(sparseFromDense({1, 1, 0, 1, 1, 0, 0, 0, 1}, 3));
    int info;
    SparseLU(m, &info);
    // Column 1 keeps row 0's value above the diagonal and the cancelled row 1 as an exact 0.0, so
    // the count stays 2.
    EXPECT_EQ(m->colCount[1], 2);
    EXPECT_EQ(m->colRows[1][1], 1);
    EXPECT_EQ(m->colValues[1][1], 0.0);
}

TEST(SparseLU, ConditionEstimates) {
    // The estimate (LINPACK's) never exceeds the true reciprocal condition
    // number; for these matrices its value is known.
    struct Case {
        const char *name;
        int n;
        Dense a;
        double estimate;
        double exact;
    };
    // For the row-exchange case the 1-norm of A is 6, and the 1-norm of its inverse [[-2, 1],
    // [1.5, -0.5]] is 3.5, so the exact value is 1 / 21.
    const Case cases[] = {
        {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 1.0, 1.0},
        {"diagonal", 2, {1, 0, 0, 1e-3}, 1.001 / 1000.001, 1e-3},
        {"2 x 2 with a row exchange", 2, fromRows(2, {1, 2, 3, 4}), 5.0 / 87.0, 1.0 / 21.0},
        {"no stored entry", 3, Dense(9, 0.0), 0.0, 0.0},
        {"zero column", 2, {1, 0, 0, 0}, 0.0, 0.0},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        MatrixPtr m(sparseFromDense(t.a, t.n));
        Dense z(t.n);
        double rcond = -1;
        int info;
        SparseLUCond(m, &rcond, z.data(), &info);
        EXPECT_NEAR(rcond, t.estimate, 1e-15);
        EXPECT_GE(rcond, t.exact);

        // dgeco works on a dense copy and reuses z as scratch; its estimate must match the sparse
        // one.
        Dense d = t.a;
        std::vector<int> ipvt(t.n);
        double drcond = -1;
        dgeco(d.data(), t.n, ipvt.data(), &drcond, z.data(), &info);
        EXPECT_NEAR(drcond, t.estimate, 1e-15);
    }
}

TEST(SparseLU, StopBeforeUntouchedColumnsGivesZeroCondition) {
    // Column 1 has no entry and column 2 never had storage: the estimate must
    // not read the columns the factorisation never reached.
    MatrixPtr m(GetSparseMatrixPtr(3, 3, 1));
    SetMatValue(m, 0, 0, 2.0);
    // The position is beyond any storage of column 2, so the test passes only if the estimate
    // stops at column 1 with info 2 and rcond 0.
    m->diagPos[2] = 5;  // stale position of an earlier factorisation
    double rcond = -1, z[3];
    int info = 0;
    SparseLUCond(m, &rcond, z, &info);
    EXPECT_EQ(info, 2);
    EXPECT_EQ(rcond, 0.0);
}

TEST(SparseLU, RankOfSpecialMatrices) {
    for (int n : {1, 2, 5}) {
        SCOPED_TRACE(n);
        MatrixPtr zero(GetSparseMatrixPtr(n, n, 1));
        EXPECT_EQ(SparseGetRank(zero), 0);
        MatrixPtr corner(GetSparseMatrixPtr(n, n, 1));
        // For n = 1 the corner (0, 0) is also the identity, so both give rank 1.
        SetMatValue(corner, n - 1, 0, 3.0);
        EXPECT_EQ(SparseGetRank(corner), 1);
        Dense eye(static_cast<size_t>(n) * n, 0.0);
        for (int i = 0; i < n; ++i) eye[i + static_cast<size_t>(i) * n] = 1.0;
        MatrixPtr id(sparseFromDense(eye, n));
        EXPECT_EQ(SparseGetRank(id), n);
    }
    // Two full-pivoting steps, each exchanging columns (0 with 1, then 1 with
    // 2): pivots[k] ends as the position that column k was moved to.
    MatrixPtr m(sparseFromDense(fromRows(3, {0, 0, 1, 0, 0, 1, 0, 5, 0}), 3));
    EXPECT_EQ(SparseGetRank(m), 2);
    EXPECT_EQ(std::vector<int>(m->pivots, m->pivots + 3), (std::vector<int>{2, 0, 1}));
}

// Rank by the same elimination on the dense array: row pivoting, and where a
// column has no pivot the largest entry of the remaining block.
int denseRank(Dense a, int n) {
    // Column-major accessor, the same layout the sparse record uses.
    auto A = [&](int i, int j) -> double & { return a[i + static_cast<size_t>(j) * n]; };
    // Swaps only from column from onward; earlier columns hold multipliers that are never read
    // again.
    auto swapRows = [&](int r1, int r2, int from) {
        for (int j = from; j < n; ++j) std::swap(A(r1, j), A(r2, j));
    };
    for (int i = 0; i < n - 1; ++i) {
        int p = i;
        // The strict > keeps the first of equal magnitudes, the nearer row.
        for (int r = i + 1; r < n; ++r)
            if (std::fabs(A(r, i)) > std::fabs(A(p, i))) p = r;
        // Column i has no pivot on or below the diagonal. The largest entry of the remaining block
        // is brought to (i, i) by a row exchange and a full column exchange. If the block is all
        // zero, the i columns already reduced give the rank.
        if (A(p, i) == 0.0) {
            double mag = 0.0;
            int br = -1, bc = -1;
            for (int j = i; j < n; ++j)
                for (int r = i; r < n; ++r)
                    if (std::fabs(A(r, j)) > mag) {
                        mag = std::fabs(A(r, j));
                        br = r;
                        bc = j;
                    }
            if (mag == 0.0) return i;
            swapRows(i, br, i);
            for (int r = 0; r < n; ++r) std::swap(A(r, i), A(r, bc));
        } else if (p != i) {
            swapRows(i, p, i);
        }
        // The multipliers are stored negated below the pivot. Each later column j then gets A(i,
        // j) times them added, which zeroes column i below the diagonal.
        const double t = -1.0 / A(i, i);
        for (int r = i + 1; r < n; ++r) A(r, i) *= t;
        for (int j = i + 1; j < n; ++j) {
            const double f = A(i, j);
            if (f != 0.0)
                for (int r = i + 1; r < n; ++r) A(r, j) += f * A(r, i);
        }
    }
    // The loop stops before the last column, whose only remaining entry is (n - 1, n - 1). For n =
    // 1 the loop does not run, and this test alone decides between 1 and 0.
    return A(n - 1, n - 1) != 0.0 ? n : n - 1;
}

// A random matrix of rank r: a nonsingular r x r block scattered over r
// random rows and r random columns, zeros elsewhere.
Dense scatteredBlock(std::mt19937 &rng, int n, int r, double density) {
    // Block row i goes to matrix row rows[i] and block column j to matrix column cols[j].
    // Permuting rows and columns keeps the rank of the r x r block.
    std::vector<int> rows(n), cols(n);
    std::iota(rows.begin(), rows.end(), 0);
    std::iota(cols.begin(), cols.end(), 0);
    std::shuffle(rows.begin(), rows.end(), rng);
    std::shuffle(cols.begin(), cols.end(), rng);
    Dense b = randomDense(rng, r, density);
    for (int i = 0; i < r; ++i) b[i + static_cast<size_t>(i) * r] = 2.0 + i;  // dominant diagonal
    Dense a(static_cast<size_t>(n) * n, 0.0);
    for (int j = 0; j < r; ++j)
        for (int i = 0; i < r; ++i) a[rows[i] + static_cast<size_t>(cols[j]) * n] = b[i + static_cast<size_t>(j) * r];
    return a;
}

TEST(SparseLU, RankOfScatteredBlocks) {
    // A fixed seed makes every run draw the same 60 matrices.
    std::mt19937 rng(11);
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 60);
        // r ranges from 0 to n, so both an all-zero matrix and a full block can occur.
        const int r = static_cast<int>(rng() % (n + 1));
        const double density = 0.05 + 0.95 * (rng() % 100) / 100.0;
        SCOPED_TRACE(::testing::Message() << "n " << n << " rank " << r);
        const Dense a = scatteredBlock(rng, n, r, density);
        MatrixPtr m(sparseFromDense(a, n));
        EXPECT_EQ(SparseGetRank(m), r);
        EXPECT_EQ(denseRank(a, n), r);
    }
}

enum class Kind { plain, diagonal, illConditioned, duplicate, zeroRow };

Dense randomCase(std::mt19937 &rng, int n, double density, Kind kind) {
    Dense a = randomDense(rng, n, density);
    auto A = [&](int i, int j) -> double & { return a[i + static_cast<size_t>(j) * n]; };
    std::uniform_int_distribution<int> pick(0, n - 1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    switch (kind) {
    case Kind::plain:
        break;
    case Kind::diagonal:
        // Diagonal entries are drawn from [0, 2).
        for (int i = 0; i < n; ++i) A(i, i) = 1.0 + value(rng);
        break;
    case Kind::illConditioned:
    case Kind::duplicate: {
        for (int i = 0; i < n; ++i) A(i, i) = 1.0 + value(rng);
        // With one column there is no second column to copy into.
        if (n < 2) break;
        const int c1 = pick(rng);
        int c2 = pick(rng);
        // A clash moves to the next column, wrapping at n, so c1 and c2 differ.
        if (c2 == c1) c2 = (c1 + 1) % n;
        // Copying column c1 over c2 makes the matrix exactly singular. The illConditioned kind
        // then adds 1e-11 to A(c2, c2), which leaves it only nearly singular.
        for (int i = 0; i < n; ++i) A(i, c2) = A(i, c1);
        if (kind == Kind::illConditioned) A(c2, c2) += 1e-11;
        break;
    }
    case Kind::zeroRow: {
        const int r = pick(rng);
        // A zero row makes the matrix singular, which the agreement test later requires.
        for (int j = 0; j < n; ++j) A(r, j) = 0.0;
        break;
    }
    }
    return a;
}

// Largest magnitude, or 0 for an empty vector.
double maxAbs(const Dense &v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Four shards of 75 matrices each, so that the test programs run side by side.
class SparseAgreement : public ::testing::TestWithParam<int> {};

TEST_P(SparseAgreement, WithDenseOnRandomMatrices) {
    const int shard = GetParam();
    // Each shard has its own seed, so the four shards draw different matrices and every rerun
    // draws the same ones.
    std::mt19937 rng(20240611 + shard);
    std::uniform_real_distribution<double> logSize(0.0, std::log(200.0));
    std::uniform_real_distribution<double> densityDist(0.02, 1.0);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    const Kind kinds[] = {Kind::plain, Kind::diagonal, Kind::diagonal, Kind::illConditioned,
                          Kind::duplicate, Kind::zeroRow};
    int solved = 0, singular = 0, cancelled = 0, illConditioned = 0;
    for (int trial = 0; trial < 75; ++trial) {
        // The exponential of a uniform logarithm favours small sizes. Rounding and clamping keep n
        // between 1 and 200.
        int n = static_cast<int>(std::lround(std::exp(logSize(rng))));
        n = std::clamp(n, 1, 200);
        // The first trial of each shard takes an extreme size: 1 on shard 0, 200 on the others.
        if (trial == 0) n = shard == 0 ? 1 : 200;
        const double density = trial % 10 == 0 ? 1.0 : densityDist(rng);
        // Diagonal appears twice in the list, so over each six trials two are diagonal cases.
        const Kind kind = kinds[trial % 6];
        SCOPED_TRACE(::testing::Message() << "trial " << trial << " n " << n << " density "
                                          << density << " kind " << static_cast<int>(kind));
        const Dense a = randomCase(rng, n, density, kind);

        Dense d = a;
        std::vector<int> ipvt(n);
        Dense z(n);
        double drcond = -1;
        int dinfo = -1;
        // dgeco overwrites d with its factors and fills ipvt, which dgesl reuses below. z is only
        // scratch and is reused by the sparse estimate.
        dgeco(d.data(), n, ipvt.data(), &drcond, z.data(), &dinfo);

        MatrixPtr m(sparseFromDense(a, n));
        double srcond = -1;
        int sinfo = -1;
        SparseLUCond(m, &srcond, z.data(), &sinfo);
        ASSERT_EQ(sparse_check(m), 1);

        // The rank is taken on a separate record because SparseGetRank rewrites pivots, while m
        // must keep the factors that SparseSolve uses below.
        MatrixPtr r(sparseFromDense(a, n));
        const int rank = SparseGetRank(r);
        EXPECT_EQ(rank, denseRank(a, n));

        if (sinfo != 0) {
            // The sparse LU stops at the first zero pivot, which dgefa meets
            // too: it leaves that column zero on and below the diagonal and
            // reports it, or a later one, as its last.
            ++singular;
            if (kind == Kind::duplicate) ++cancelled;
            EXPECT_GE(sinfo, 1);
            EXPECT_LE(sinfo, dinfo);
            const int k = sinfo - 1;
            for (int i = k; i < n; ++i)
                EXPECT_EQ(d[i + static_cast<size_t>(k) * n], 0.0) << "row " << i;
            EXPECT_EQ(srcond, 0.0);
            EXPECT_EQ(drcond, 0.0);
            EXPECT_LT(rank, n);
            continue;
        }
        // The estimates must match to a relative 1e-12. dgeco's info must be 1 exactly when rcond
        // vanishes against 1.0 in double arithmetic.
        EXPECT_NEAR(srcond, drcond, 1e-12 * drcond);
        EXPECT_EQ(dinfo, 1.0 + drcond == 1.0 ? 1 : 0);
        EXPECT_GT(srcond, 0.0);
        EXPECT_LE(srcond, 1.0);
        // A zero row makes the matrix singular, so this kind has to take the branch above.
        if (kind == Kind::zeroRow) ADD_FAILURE() << "a zero row must not factor";

        Dense b(n);
        for (double &x : b) x = value(rng);
        Dense xs = b, xd = b;
        SparseSolve(m, xs.data());
        dgesl(d.data(), &n, ipvt.data(), xd.data());
        const double scale = maxAbs(xd);
        // Both solutions must agree entry by entry, to 1e-12 of the largest dense component.
        for (int i = 0; i < n; ++i) ASSERT_NEAR(xs[i], xd[i], 1e-12 * scale) << "row " << i;

        // Only well-conditioned systems are checked for full rank and residual; smaller estimates
        // are only counted.
        if (srcond > 1e-8) {
            ++solved;
            EXPECT_EQ(rank, n);
            // Residual of the original system, relative to |A| |x|.
            double worst = 0.0;
            for (int i = 0; i < n; ++i) {
                // s accumulates (A x - b) for row i, and mag sums |b_i| and each |a_ij x_j|, so
                // worst is a residual relative to the size of the terms.
                double s = -b[i], mag = std::fabs(b[i]);
                for (int j = 0; j < n; ++j) {
                    s += a[i + static_cast<size_t>(j) * n] * xs[j];
                    mag += std::fabs(a[i + static_cast<size_t>(j) * n] * xs[j]);
                }
                worst = std::max(worst, std::fabs(s) / mag);
            }
            EXPECT_LT(worst, 1e-10);
        } else {
            ++illConditioned;
        }
    }
    // The mix must hold every kind of outcome.
    EXPECT_GT(solved, 10);
    EXPECT_GT(singular, 10);
    EXPECT_GT(cancelled, 0);  // singular by exact cancellation, not by structure
    EXPECT_GT(illConditioned, 5);
}

// Parameters 0 to 3 give the four shards.
INSTANTIATE_TEST_SUITE_P(Shards, SparseAgreement, ::testing::Range(0, 4));

}  // namespace
