// Dense and band LU in LINPACK's manner, the one-call solver, and our LAPACK
// error hook.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "linalg/vkr_fortran.h"
#include "linalg/vkr_linpack.h"
#include "tests/linalg/support_linalg.h"
#include "tests/runtime/message_capture.h"

namespace {

using vkrtest::MessageCapture;
using Dense = std::vector<double>;

TEST(DenseLU, FactorAndSolveWithRowExchange) {
    Dense a{1, 3, 2, 4};  // columns (1, 3) and (2, 4)
    int n = 2, ipvt[2], info = -1;
    dgefa(a.data(), &n, ipvt, &info);
    EXPECT_EQ(info, 0);
    // Pivot indices are 1-based: column 1 takes row 2 because |3| > |1|, and the last entry is
    // always n.
    EXPECT_EQ(ipvt[0], 2);
    EXPECT_EQ(ipvt[1], 2);
    // U = [[3, 4], [0, 2 - 4/3]], multiplier -1/3 stored with reversed sign.
    EXPECT_EQ(a[0], 3.0);
    // The multiplier is stored negated, as -a21/a11 = -1/3 once the rows are swapped, below the
    // pivot 3.
    EXPECT_DOUBLE_EQ(a[1], -1.0 / 3.0);
    EXPECT_EQ(a[2], 4.0);
    EXPECT_DOUBLE_EQ(a[3], 2.0 - 4.0 / 3.0);
    double b[2] = {5, 6};
    // b is overwritten with x; check: 1·(-4) + 2·4.5 = 5 and 3·(-4) + 4·4.5 = 6.
    dgesl(a.data(), &n, ipvt, b);
    EXPECT_NEAR(b[0], -4.0, 1e-14);
    EXPECT_NEAR(b[1], 4.5, 1e-14);
}

// A zero pivot column is skipped rather than stopping the factor, so the columns after it are
// still eliminated.
TEST(DenseLU, ZeroPivotsAreReportedAndSkipped) {
    struct Case {
        const char *name;
        int n;
        Dense a;  // column-major
        int info;
        std::vector<int> ipvt;
    };
    const Case cases[] = {
        {"1 x 1 nonzero", 1, {2}, 0, {1}},
        {"1 x 1 zero", 1, {0}, 1, {1}},
        {"zero first column, later columns still factored", 3, {0, 0, 0, 1, 3, 5, 2, 4, 6}, 1,
         {1, 3, 3}},
        {"zero first column and zero last pivot", 3, {0, 0, 0, 1, 1, 1, 1, 1, 1}, 3, {1, 2, 3}},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        Dense a = t.a;
        int n = t.n, info = -1;
        std::vector<int> ipvt(t.n);
        dgefa(a.data(), &n, ipvt.data(), &info);
        // info is the 1-based index of the last zero pivot seen, or 0 if none. In the fourth case
        // column 1 sets it to 1; then pivot 3 becomes 1 - 1·1 = 0, which overwrites it with 3.
        EXPECT_EQ(info, t.info);
        EXPECT_EQ(ipvt, t.ipvt);
    }
    // The second column of the zero-first-column case was pivoted and eliminated.
    Dense a{0, 0, 0, 1, 3, 5, 2, 4, 6};
    int n = 3, info, ipvt[3];
    dgefa(a.data(), &n, ipvt, &info);
    // The rows of 3 and 5 were swapped (ipvt 3), leaving 5 as the pivot. The multiplier is -3/5 =
    // -0.6, and the last pivot is 4 - 0.6·6 = 0.4.
    EXPECT_EQ(a[4], 5.0);
    EXPECT_DOUBLE_EQ(a[5], -0.6);
    EXPECT_NEAR(a[8], 0.4, 1e-14);
}

TEST(DenseLU, ConditionEstimate) {
    struct Case {
        const char *name;
        int n;
        Dense a;
        int info;
        double rcond;
    };
    const Case cases[] = {
        {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 0, 1.0},
        {"singular", 2, {1, 2, 2, 4}, 2, 0.0},
        {"zero matrix", 2, {0, 0, 0, 0}, 2, 0.0},
        {"singular to working precision", 2, {1, 0, 0, 1e-17}, 1, 1e-17},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        Dense a = t.a, z(t.n);
        std::vector<int> ipvt(t.n);
        double rcond = -1;
        int info = -1;
        // Unlike dgefa, dgeco takes n by value. The cases expect info 2 with rcond 0 when a pivot
        // is exactly zero, and info 1 when rcond is the tiny nonzero 1e-17.
        dgeco(a.data(), t.n, ipvt.data(), &rcond, z.data(), &info);
        EXPECT_EQ(info, t.info);
        // The tolerance is relative: about 1e-15 for rcond 1, and 1e-31 for rcond 0, which in
        // effect demands an exact zero.
        EXPECT_NEAR(rcond, t.rcond, 1e-15 * (t.rcond + 1e-16));
    }
}

TEST(DenseLU, OneCallSolver) {
    Dense a{2, 0, 0, 0, 0, 4, 0, 1, 0};  // rows (2 0 0) (0 0 1) (0 4 0)
    Dense b{2, 3, 8}, x(3, -1);
    int n = 3;
    // The rows give 2·x1 = 2, x3 = 3 and 4·x2 = 8, so x = (1, 2, 3). A return of 1 marks success.
    EXPECT_EQ(matsol_(&n, a.data(), b.data(), x.data()), 1);
    EXPECT_EQ(x, (Dense{1, 2, 3}));
    // Unlike dgesl, b is left as it was and the answer goes to x.
    EXPECT_EQ(b, (Dense{2, 3, 8}));

    Dense s{1, 2, 2, 4};
    Dense bs{1, 1}, xs{7, 7};
    n = 2;
    // For a singular matrix it returns 0 and zeroes x, so the 7s it started with are gone.
    EXPECT_EQ(matsol_(&n, s.data(), bs.data(), xs.data()), 0);
    EXPECT_EQ(xs, (Dense{0, 0}));
}

// Band storage of LINPACK: entry (i, j) of A (1-based) at row i - j + m of
// column j, m = ml + mu + 1, with ml rows on top for fill-in.
Dense toBand(const Dense &a, int n, int ml, int mu, int lda) {
    Dense abd(static_cast<size_t>(lda) * n, 99.0);  // fill-in rows must be cleared by dgbfa_
    // m is the 1-based storage row of the diagonal. For example, with ml 1 and mu 2, m is 4, entry
    // (1, 3) goes to row 1 - 3 + 4 = 2, and row 1 is left for fill-in.
    const int m = ml + mu + 1;
    for (int j = 1; j <= n; ++j) {
        // Only entries inside the band, j - mu ≤ i ≤ j + ml, are copied. The lowest one lands on
        // row 2ml + mu + 1, so lda must be at least that.
        for (int i = std::max(1, j - mu); i <= std::min(n, j + ml); ++i)
            abd[(i - j + m - 1) + static_cast<size_t>(j - 1) * lda] =
                a[(i - 1) + static_cast<size_t>(j - 1) * n];
        for (int r = 1; r <= ml; ++r) abd[(r - 1) + static_cast<size_t>(j - 1) * lda] = 99.0;
    }
    return abd;
}

TEST(BandLU, AgreesWithDenseLU) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 25);
        int ml = static_cast<int>(rng() % 4), mu = static_cast<int>(rng() % 4);
        // lda is either the minimum or one row more, so a leading dimension larger than the band
        // is tested too.
        const int lda = 2 * ml + mu + 1 + static_cast<int>(rng() % 2);
        SCOPED_TRACE(::testing::Message() << "n " << n << " ml " << ml << " mu " << mu);
        Dense a(static_cast<size_t>(n) * n, 0.0);
        for (int j = 0; j < n; ++j)
            for (int i = std::max(0, j - mu); i <= std::min(n - 1, j + ml); ++i)
                a[i + static_cast<size_t>(j) * n] = value(rng);
        // About one trial in ten is singular, so that info and the pivots are also compared where
        // a zero pivot occurs.
        if (trial % 10 == 0) {  // a zero column: singular
            const int c = static_cast<int>(rng() % n);
            for (int i = 0; i < n; ++i) a[i + static_cast<size_t>(c) * n] = 0.0;
        }

        Dense abd = toBand(a, n, ml, mu, lda);
        std::vector<int> ipvt(n);
        int info = -1, nn = n, ldaa = lda;
        dgbfa_(abd.data(), &ldaa, &nn, &ml, &mu, ipvt.data(), &info);
        Dense d = a;
        std::vector<int> dpvt(n);
        int dinfo = -1;
        dgefa(d.data(), &nn, dpvt.data(), &dinfo);
        EXPECT_EQ(info, dinfo);
        // The band factor must choose exactly the same pivot rows as the dense one.
        EXPECT_EQ(ipvt, dpvt);
        if (info != 0) continue;

        // The residual below shows that job 0 solves A x = b and job 1 solves trans(A) x = b.
        for (int job : {0, 1}) {
            Dense b(n);
            for (double &x : b) x = value(rng);
            Dense x = b;
            dgbsl_(abd.data(), &ldaa, &nn, &ml, &mu, ipvt.data(), x.data(), &job);
            // Residual of A x = b, or trans(A) x = b.
            double worst = 0.0, scale = 0.0;
            for (int i = 0; i < n; ++i) {
                double s = -b[i];
                for (int j = 0; j < n; ++j)
                    s += (job == 0 ? a[i + static_cast<size_t>(j) * n] : a[j + static_cast<size_t>(i) * n]) * x[j];
                worst = std::max(worst, std::fabs(s));
                scale = std::max(scale, std::fabs(x[i]));
            }
            EXPECT_LT(worst, 1e-11 * (1.0 + scale)) << "job " << job;
            if (job == 0) {
                Dense y = b;
                // dgesl takes no job, so only the job 0 answer can be checked against it.
                dgesl(d.data(), &nn, dpvt.data(), y.data());
                for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], y[i], 1e-12 * (1.0 + scale));
            }
        }
    }
}

TEST(LapackErrorHook, ReportsAndReturns) {
    MessageCapture out;
    // The name as Fortran passes it: exactly its length, no terminator.
    std::unique_ptr<char[]> name(new char[6]);
    std::memcpy(name.get(), "DGETRF", 6);
    int arg = 4;
    // The length comes as a trailing argument, because the name has no terminator. The hook prints
    // the name right-aligned in six columns and returns 0 instead of stopping.
    EXPECT_EQ(xerbla_(name.get(), &arg, 6), 0);
    std::memcpy(name.get(), "DGEMMX", 6);
    arg = 12;
    xerbla_(name.get(), &arg, 3);  // a shorter length cuts the name
    EXPECT_EQ(out.out(),
              "** On entry to DGETRF, parameter number  4 had an illegal value\n"
              "** On entry to    DGE, parameter number 12 had an illegal value\n");
}

TEST(LapackErrorHook, TakesPrecedenceOverLapacksOwn) {
    linalg_test::ExitGuard guard;
    MessageCapture out;
    int m = -1, n = 2, lda = 2, info = 0;
    double a[4] = {1, 2, 3, 4};
    int ipiv[2];
    dgetrf_(&m, &n, a, &lda, ipiv, &info);  // LAPACK's own hook would stop the process
    // info is minus the position of the first illegal argument, and m is argument 1. The message
    // shows that this call reached our hook.
    EXPECT_EQ(info, -1);
    EXPECT_EQ(out.out(), "** On entry to DGETRF, parameter number  1 had an illegal value\n");
}

}  // namespace
