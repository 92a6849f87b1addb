// The sparse kit against dense arithmetic: conversions and permutations
// that must round-trip, row norms and sums, and the incomplete
// factorisations, which without dropping are exact LU factorisations.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrators/sparsekit/vkr_sparsekit.h"

namespace {

using Dense = std::vector<std::vector<double>>;

// A matrix in compressed sparse row form, 1-based as the kit wants it.
struct Csr {
    // n counts rows; the number of columns is never stored, so dense() is told it.
    int n = 0;
    // a holds the nonzero values row by row, ja their 1-based columns, and ia the 1-based start of
    // each row in a, with ia[n] one past the last entry.
    std::vector<double> a;
    std::vector<int> ja, ia;

    // Exact zeros are skipped, so an all-zero row gives two equal neighbouring ia entries; for
    // example {{1,0},{0,0}} gives a = {1}, ja = {1}, ia = {1,2,2}.
    explicit Csr(const Dense &d) : n(static_cast<int>(d.size()))
    {
        ia.push_back(1);
        for (const auto &row : d) {
            for (size_t j = 0; j < row.size(); ++j) {
                if (row[j] == 0.0) continue;
                a.push_back(row[j]);
                ja.push_back(static_cast<int>(j) + 1);
            }
            ia.push_back(static_cast<int>(a.size()) + 1);
        }
    }
    // Entries are added rather than assigned, so duplicate column entries in one row, such as
    // those coocsr_ keeps apart, come back as their sum; every column index must be below ncol.
    Dense dense(int ncol) const
    {
        Dense d(n, std::vector<double>(ncol, 0.0));
        for (int i = 0; i < n; ++i)
            for (int k = ia[i]; k < ia[i + 1]; ++k) d[i][ja[k - 1] - 1] += a[k - 1];
        return d;
    }
};

// Gaussian elimination with partial pivoting.
std::vector<double> solveDense(Dense m, std::vector<double> b)
{
    // m and b are taken by value because elimination rewrites them in place; the result is the
    // reference the sparse factorisations are checked against.
    const size_t n = b.size();
    for (size_t k = 0; k < n; ++k) {
        // Picks the row with the largest magnitude in column k; for sample() at k = 0 this swaps
        // row 0 (1e-3) for row 1 (3).
        size_t p = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(m[i][k]) > std::fabs(m[p][k])) p = i;
        std::swap(m[k], m[p]);
        std::swap(b[k], b[p]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = m[i][k] / m[k][k];
            for (size_t j = k; j < n; ++j) m[i][j] -= f * m[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    // The post-decrement test walks i from n - 1 down to 0 and stops there without wrapping the
    // unsigned index.
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t j = i + 1; j < n; ++j) s -= m[i][j] * x[j];
        x[i] = s / m[i][i];
    }
    return x;
}

// A sparse, unsymmetric 6 x 6 matrix whose leading diagonal entries are
// small, so that pivoting pays.
Dense sample()
{
    return {{1e-3, 2, 0, 0, 1, 0},  {3, 1e-3, 0, 4, 0, 0}, {0, 1, 5, 0, 0, 2},
            {0, 0, 1, 6, 0, 0},     {1, 0, 0, 2, 7, 1},    {0, 0, 3, 0, 1, 8}};
}

TEST(SparseKit, IncompleteFactorisationsWithoutDroppingSolveExactly)
{
    struct Case {
        const char *name;
        bool pivoting;
        double permtol;
    };
    // Three runs: plain ILUT, ILUTP with permtol 0, which the test expects to leave every column
    // in place, and ILUTP with permtol 0.5, which it expects to swap columns.
    const Case cases[] = {{"ILUT", false, 0.0}, {"ILUTP without pivots", true, 0.0},
                          {"ILUTP pivoting", true, 0.5}};
    const Dense m = sample();
    const std::vector<double> b = {1, -2, 3, 0.5, -1, 2};
    const std::vector<double> exact = solveDense(m, b);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Csr A(m);
        // lfil = n keeps every fill-in of a row and droptol 0 drops nothing, so the factors are
        // the exact LU; iwk = 200 gives alu and jlu far more room than a 6 x 6 needs; ierr starts
        // at 99 so a call that never sets it fails the check.
        int n = A.n, lfil = n, iwk = 200, ierr = 99, mbloc = n;
        double droptol = 0.0, permtol = c.permtol;
        std::vector<double> alu(iwk + 1), w(n + 1);
        // iperm holds 2n entries: the test uses the first n to move z back into the original order
        // and the second n to map each original column to its new number.
        std::vector<int> jlu(iwk + 1), ju(n), jw(2 * n), iperm(2 * n);
        if (c.pivoting) {
            ilutp_(&n, A.a.data(), A.ja.data(), A.ia.data(), &lfil, &droptol, &permtol, &mbloc,
                   alu.data(), jlu.data(), ju.data(), &iwk, w.data(), jw.data(), iperm.data(),
                   &ierr);
        } else {
            ilut_(&n, A.a.data(), A.ja.data(), A.ia.data(), &lfil, &droptol, alu.data(), jlu.data(),
                  ju.data(), &iwk, w.data(), jw.data(), &ierr);
        }
        ASSERT_EQ(ierr, 0);
        std::vector<double> y = b, z(n);
        // Forward and backward substitution with the factors held in alu, jlu and ju, writing the
        // solution into z.
        lusol_(&n, y.data(), z.data(), alu.data(), jlu.data(), ju.data());
        // ILUTP factorised A Q: z is the solution in the new column order.
        bool moved = false;
        // The loop condition ends at once for ILUT, leaving moved false; for ILUTP any entry other
        // than k + 1 means a column was swapped.
        for (int k = 0; k < n && c.pivoting; ++k) moved |= iperm[k] != k + 1;
        EXPECT_EQ(moved, c.permtol > 0.0);
        // dvperm_ moves z[k] to position iperm[k], undoing the column renumbering so that z lines
        // up with exact.
        if (c.pivoting) dvperm_(&n, z.data(), iperm.data());
        for (int i = 0; i < n; ++i) EXPECT_NEAR(z[i], exact[i], 1e-12) << i;
        // ILUTP hands A back with its columns renumbered the same way.
        if (c.pivoting) {
            // A's column indices were renumbered in place, so column j of m appears at column
            // iperm[n + j] of the returned matrix.
            const Dense back = A.dense(n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) EXPECT_EQ(back[i][iperm[n + j] - 1], m[i][j]);
        }
    }
}

TEST(SparseKit, IlutLimitsFillAndReportsItsErrors)
{
    // Tridiagonal: L has one multiplier per row, U one entry right of the
    // diagonal; with lfil = 1 U keeps only the diagonal.
    Dense tri(5, std::vector<double>(5, 0.0));
    for (int i = 0; i < 5; ++i) {
        tri[i][i] = 4;
        if (i > 0) tri[i][i - 1] = -1;
        if (i < 4) tri[i][i + 1] = -1;
    }
    struct Case {
        const char *name;
        Dense m;
        int lfil, iwk;
        int ierr;
        // Set to -1 where the case fails and no count is checked.
        int stored;  // factor entries besides the pivots
    };
    // Three multipliers in the last row, nothing above the diagonal.
    Dense lower = {{4, 0, 0, 0, 0}, {0, 4, 0, 0, 0}, {0, 0, 4, 0, 0}, {0, 0, 0, 4, 0},
                   {1, 1, 1, 0, 4}};
    // Row 2 is cleared and so are the column 2 entries of rows 1 and 3, leaving a row with no
    // entries at all, for which the case expects ierr -5.
    Dense emptyRow = tri;
    emptyRow[2] = std::vector<double>(5, 0.0);
    emptyRow[1][2] = emptyRow[3][2] = 0.0;
    // Counts: the full tridiagonal stores 4 multipliers and 4 upper entries, 8; lfil 1 keeps the 4
    // multipliers only, 4; lower stores its 3 multipliers, fitting in iwk 11 but not in 8 (-2),
    // and the tridiagonal with iwk 8 expects -3.
    const Case cases[] = {
        {"full", tri, 5, 100, 0, 8},
        {"lfil 1", tri, 1, 100, 0, 4},
        {"lfil negative", tri, -1, 100, -4, -1},
        {"zero row", emptyRow, 5, 100, -5, -1},
        {"no room for L", lower, 5, 8, -2, -1},
        {"room for L", lower, 5, 11, 0, 3},
        {"no room for U", tri, 5, 8, -3, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Csr A(c.m);
        int n = 5, lfil = c.lfil, iwk = c.iwk, ierr = 99;
        double droptol = 0.0;
        std::vector<double> alu(101), w(n + 1);
        std::vector<int> jlu(101), ju(n), jw(2 * n);
        ilut_(&n, A.a.data(), A.ja.data(), A.ia.data(), &lfil, &droptol, alu.data(), jlu.data(),
              ju.data(), &iwk, w.data(), jw.data(), &ierr);
        EXPECT_EQ(ierr, c.ierr);
        if (c.stored >= 0) {
            // In the modified sparse row layout the pivots sit first, and jlu[0] and jlu[n] bound
            // the off-diagonal entries, so their difference counts them.
            EXPECT_EQ(jlu[n] - jlu[0], c.stored);
        }
    }
}

TEST(SparseKit, ZeroPivotIsReplacedByAScaledRowAverage)
{
    // Row 0 has a zero on the diagonal, so ILUT has to put something else in its place; alu[0]
    // holds that pivot as its reciprocal, as the expectation below shows.
    const Dense m = {{0, 2}, {1, 1}};
    Csr A(m);
    int n = 2, lfil = 2, iwk = 20, ierr = 99;
    double droptol = 0.01;
    std::vector<double> alu(21), w(3);
    std::vector<int> jlu(21), ju(2), jw(4);
    ilut_(&n, A.a.data(), A.ja.data(), A.ia.data(), &lfil, &droptol, alu.data(), jlu.data(),
          ju.data(), &iwk, w.data(), jw.data(), &ierr);
    ASSERT_EQ(ierr, 0);
    // Row 1 holds one entry of magnitude 2: pivot (1e-4 + 0.01) * 2.
    EXPECT_DOUBLE_EQ(alu[0], 1.0 / ((0.0001 + 0.01) * 2.0));
}

TEST(SparseKit, QsplitPutsTheLargestMagnitudesFirst)
{
    const std::vector<double> values = {0.5, -7, 3, 0.1, -2, 9, 1, -4};
    for (int ncut = 1; ncut <= 8; ++ncut) {
        SCOPED_TRACE(ncut);
        std::vector<double> a = values;
        std::vector<int> ind = {1, 2, 3, 4, 5, 6, 7, 8};
        int n = 8, cut = ncut;
        // qsplit_ reorders a and ind together so that position ncut - 1 splits the magnitudes:
        // none before it is smaller and none after it is larger; the order within each side is not
        // checked.
        qsplit_(a.data(), ind.data(), &n, &cut);
        for (int i = 0; i < 8; ++i) {
            // ind starts as 1..8, so matching a[i] against values[ind[i] - 1] shows each index
            // travelled with its value.
            EXPECT_EQ(a[i], values[ind[i] - 1]);
            if (i < ncut - 1) {
                EXPECT_GE(std::fabs(a[i]), std::fabs(a[ncut - 1]));
            } else if (i > ncut - 1) {
                EXPECT_LE(std::fabs(a[i]), std::fabs(a[ncut - 1]));
            }
        }
    }
}

TEST(SparseKit, ConversionsRoundTrip)
{
    const Dense m = sample();
    Csr A(m);
    int n = A.n;
    // ia is 1-based and ia[n] points one past the last entry, so nnz = ia[n] - 1, which is 18 for
    // sample().
    int nnz = A.ia[n] - 1;

    // CSR -> COO -> CSR, and the in-place variant.
    std::vector<double> ao(nnz);
    std::vector<int> ir(nnz), jc(nnz);
    // nzmax equals nnz, an exact fit; the second call below with nnz - 1 expects ierr 1 instead,
    // and count reports the entries written.
    int job = 3, nzmax = nnz, count = 0, ierr = 99;
    csrcoo_(&n, &job, &nzmax, A.a.data(), A.ja.data(), A.ia.data(), &count, ao.data(), ir.data(),
            jc.data(), &ierr);
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(count, nnz);
    // Built from an all-zero matrix only to get n and an ia of ones; the arrays are then sized for
    // the converted result.
    Csr B(Dense(n, std::vector<double>(n, 0.0)));
    B.a.resize(nnz);
    B.ja.resize(nnz);
    B.ia.resize(n + 1);
    coocsr_(&n, &nnz, ao.data(), ir.data(), jc.data(), B.a.data(), B.ja.data(), B.ia.data());
    EXPECT_EQ(B.dense(n), m);
    // Reversed coordinate order through the in-place conversion.
    std::vector<double> ca(ao.rbegin(), ao.rend());
    std::vector<int> cj(jc.rbegin(), jc.rend()), ci(ir.rbegin(), ir.rend()), iwk(n + 1);
    ci.resize(std::max(nnz, n + 1));
    int one = 1;
    coicsr_(&n, &nnz, &one, ca.data(), cj.data(), ci.data(), iwk.data());
    Csr C(Dense(n, std::vector<double>(n, 0.0)));
    C.a = ca;
    C.ja = cj;
    C.ia.assign(ci.begin(), ci.begin() + n + 1);
    EXPECT_EQ(C.dense(n), m);
    nzmax = nnz - 1;
    csrcoo_(&n, &job, &nzmax, A.a.data(), A.ja.data(), A.ia.data(), &count, ao.data(), ir.data(),
            jc.data(), &ierr);
    EXPECT_EQ(ierr, 1);

    // Duplicate coordinates stay separate entries of their row.
    {
        // Three triplets in column 1 with rows 2, 1, 2: row 1 gets one entry and row 2 two
        // separate entries holding 1 and 3, not their sum 4.
        int rows = 2, k = 3;
        double va[3] = {1, 2, 3};
        int ri[3] = {2, 1, 2}, cjj[3] = {1, 1, 1};
        double outa[3];
        int outj[3], outi[3];
        coocsr_(&rows, &k, va, ri, cjj, outa, outj, outi);
        EXPECT_EQ(outi[1] - outi[0], 1);
        EXPECT_EQ(outi[2] - outi[1], 2);
        EXPECT_EQ(outa[1], 1.0);
        EXPECT_EQ(outa[2], 3.0);
    }

    // Transpose, dense and band forms.
    Csr T(Dense(n, std::vector<double>(n, 0.0)));
    T.a.resize(nnz);
    T.ja.resize(nnz);
    T.ia.resize(n + 1);
    int ipos = 1;
    // With job and ipos both 1 the transpose's values and indices are written from position 1 on;
    // read as row-compressed it is the transpose of m.
    csrcsc_(&n, &one, &ipos, A.a.data(), A.ja.data(), A.ia.data(), T.a.data(), T.ja.data(),
            T.ia.data());
    const Dense t = T.dense(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_EQ(t[i][j], m[j][i]);
    std::vector<double> dns(n * n, -1.0);
    // The dense result is column-major with leading dimension n, so entry (i, j) sits at dns[i + j
    // * n]; the -1 fill shows that every slot, zeros included, is written.
    csrdns_(&n, &n, A.a.data(), A.ja.data(), A.ia.data(), dns.data(), &n, &ierr);
    EXPECT_EQ(ierr, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_EQ(dns[i + j * n], m[i][j]);
    // With only 5 columns allowed, the first entry beyond them is the 2 in column 6 of row 3
    // (1-based), and ierr names that row.
    int narrow = 5;
    csrdns_(&n, &narrow, A.a.data(), A.ja.data(), A.ia.data(), dns.data(), &n, &ierr);
    EXPECT_EQ(ierr, 3) << "row 3 has a column 6";

    int ml = 0, mu = 0;
    // The farthest entries from the diagonal are m[4][0], 4 below it, and m[0][4], 4 above it.
    getbwd_(&n, A.a.data(), A.ja.data(), A.ia.data(), &ml, &mu);
    EXPECT_EQ(ml, 4);
    EXPECT_EQ(mu, 4);
    // nabd = 2 * ml + mu + 1 = 13 band rows for n columns; lowd is passed as 0 and read back after
    // the call for the index check below.
    int nabd = 2 * ml + mu + 1, lowd = 0;
    std::vector<double> abd(nabd * n, 0.0);
    csrbnd_(&n, A.a.data(), A.ja.data(), A.ia.data(), &one, abd.data(), &nabd, &lowd, &ml, &mu,
            &ierr);
    EXPECT_EQ(ierr, 0);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            if (m[i - 1][j - 1] != 0.0) {
                // Entry (i, j) sits in band row lowd - ml + i - j (1-based) of column j, stored
                // column-major with leading dimension nabd.
                EXPECT_EQ(abd[(lowd - ml + i - j - 1) + (j - 1) * nabd], m[i - 1][j - 1]);
            }
    // A lowd of 3 is fewer rows than the 9 diagonals, ml + mu + 1, the band spans, and the test
    // expects -2; a lowd past nabd expects -1.
    int tooLow = 3;
    csrbnd_(&n, A.a.data(), A.ja.data(), A.ia.data(), &one, abd.data(), &nabd, &tooLow, &ml, &mu,
            &ierr);
    EXPECT_EQ(ierr, -2);
    int tooHigh = nabd + 1;
    csrbnd_(&n, A.a.data(), A.ja.data(), A.ia.data(), &one, abd.data(), &nabd, &tooHigh, &ml, &mu,
            &ierr);
    EXPECT_EQ(ierr, -1);
}

TEST(SparseKit, PermutationsMoveRowsColumnsAndVectors)
{
    const Dense m = sample();
    Csr A(m);
    int n = A.n;
    int perm[6] = {3, 1, 6, 2, 5, 4};  // new position of each old index
    Csr B(Dense(n, std::vector<double>(n, 0.0)));
    B.a.resize(A.a.size());
    B.ja.resize(A.ja.size());
    B.ia.resize(n + 1);
    int job = 1;
    // The same perm serves as row and column permutation, so old entry (i, j) must land at
    // (perm[i], perm[j]).
    dperm_(&n, A.a.data(), A.ja.data(), A.ia.data(), B.a.data(), B.ja.data(), B.ia.data(), perm,
           perm, &job);
    const Dense b = B.dense(n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) EXPECT_EQ(b[perm[i] - 1][perm[j] - 1], m[i][j]);

    std::vector<double> x = {10, 20, 30, 40, 50, 60};
    int p[6] = {3, 1, 6, 2, 5, 4};
    // dvperm_ sends x[j] to position p[j]; the check that p is afterwards equal to perm again
    // means any marking of p during the call has to be undone.
    dvperm_(&n, x.data(), p);
    for (int j = 0; j < n; ++j) EXPECT_EQ(x[p[j] - 1], 10.0 * (j + 1));
    for (int j = 0; j < n; ++j) EXPECT_EQ(p[j], perm[j]) << "signs restored";
    int id[6] = {1, 2, 3, 4, 5, 6};
    std::vector<int> ix = {1, 2, 3, 4, 5, 6};
    // The identity permutation must leave the vector as it was.
    ivperm_(&n, ix.data(), id);
    EXPECT_EQ(ix, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(SparseKit, NormsScalingsAndSums)
{
    struct Case {
        int nrm;
        double expected;
    };
    // For the single row {3, -4}: nrm 0 expects the largest magnitude 4, nrm 1 the sum of
    // magnitudes 7, nrm 2 the Euclidean length 5 and nrm 3 the sum of squares 25.
    for (const Case &c : {Case{0, 4.0}, Case{1, 7.0}, Case{2, 5.0}, Case{3, 25.0}}) {
        SCOPED_TRACE(c.nrm);
        Csr A(Dense{{3, -4}});
        int one = 1, nrm = c.nrm;
        double d = 0.0;
        rnrms_(&one, &nrm, A.a.data(), A.ja.data(), A.ia.data(), &d);
        EXPECT_EQ(d, c.expected);
    }
    // Row scaling refuses a zero row.
    Csr Z(Dense{{1, 2}, {0, 0}});
    Z.ja.push_back(0);
    int two = 2, job = 0, nrm = 1, ierr = 0;
    double diag[2];
    // The same arrays serve as input and output; row 2 has no entries, so its norm is zero and
    // ierr is expected to name row 2.
    roscal_(&two, &job, &nrm, Z.a.data(), Z.ja.data(), Z.ia.data(), diag, Z.a.data(), Z.ja.data(),
            Z.ia.data(), &ierr);
    EXPECT_EQ(ierr, 2);

    // Sums against dense sums; the merging sums report an exact fit.
    const Dense a = {{1, 0, 2}, {0, 0, 0}, {0, 3, 0}};
    const Dense b = {{0, 5, -2}, {0, 0, 0}, {4, 0, 1}};
    Csr A(a), B(b);
    // The sum's pattern is columns 0, 1, 2 in row 0 and in row 2, six entries, so nzmax = 6 is an
    // exact fit; the (0, 2) entry is 2 - 2 and the dense check only needs its value 0.
    int n = 3, nzmax = 6;
    std::vector<double> c(8);
    std::vector<int> jc(8), ic(4), iw(3);
    job = 1;
    aplb_(&n, &n, &job, A.a.data(), A.ja.data(), A.ia.data(), B.a.data(), B.ja.data(), B.ia.data(),
          c.data(), jc.data(), ic.data(), &nzmax, iw.data(), &ierr);
    EXPECT_EQ(ierr, 0) << "aplb accepts an exact fit";
    Csr C(Dense(3, std::vector<double>(3, 0.0)));
    C.a = c;
    C.ja = jc;
    C.ia = ic;
    const Dense sum = C.dense(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(sum[i][j], a[i][j] + b[i][j]);
    aplb1_(&n, &n, &job, A.a.data(), A.ja.data(), A.ia.data(), B.a.data(), B.ja.data(),
           B.ia.data(), c.data(), jc.data(), ic.data(), &nzmax, &ierr);
    // Given the same nzmax of 6, aplb1_ is expected to set ierr to 3 where aplb_ gave 0.
    EXPECT_EQ(ierr, 3);
    // nzmax 7 leaves one slot spare for aplsb_, which forms A + s B with s = -2.
    nzmax = 7;
    double s = -2.0;
    aplsb_(&n, &n, A.a.data(), A.ja.data(), A.ia.data(), &s, B.a.data(), B.ja.data(), B.ia.data(),
           c.data(), jc.data(), ic.data(), &nzmax, &ierr);
    ASSERT_EQ(ierr, 0);
    C.a = c;
    C.ja = jc;
    C.ia = ic;
    const Dense diff = C.dense(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(diff[i][j], a[i][j] - 2.0 * b[i][j]);
    // Row 1 is empty in both a and b, so its start and end pointers coincide.
    EXPECT_EQ(ic[2] - ic[1], 0) << "two empty rows add nothing";

    // A + 2 I inserts the missing diagonals in column order.
    std::vector<double> sa = A.a;
    // A's arrays are copied and lengthened to 8 so there is room for the two diagonals a lacks,
    // (1,1) and (2,2) 0-based; the result may begin after slot 1, so the code below skips to si[0]
    // and rebases the row pointers by si[0] - 1.
    std::vector<int> sj = A.ja, si = A.ia;
    sa.resize(8);
    sj.resize(8);
    double two2 = 2.0;
    aplsca_(&n, sa.data(), sj.data(), si.data(), &two2, iw.data());
    Csr D(Dense(3, std::vector<double>(3, 0.0)));
    D.a.assign(sa.begin() + si[0] - 1, sa.end());
    D.ja.assign(sj.begin() + si[0] - 1, sj.end());
    D.ia = si;
    for (int &k : D.ia) k -= si[0] - 1;
    const Dense shifted = D.dense(3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(shifted[i][j], a[i][j] + (i == j ? 2.0 : 0.0));
}

TEST(SparseKit, BreadthFirstLevelsAndReversal)
{
    // A path 1-2-3-4 and a separate pair 5-6.
    const Dense g = {{1, 1, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {0, 1, 1, 1, 0, 0},
                     {0, 0, 1, 1, 0, 0}, {0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 1, 1}};
    Csr A(g);
    int n = 6, nfirst = 1, maskval = 1, nlev = 0;
    int iperm[6] = {0};
    std::vector<int> mask(6, 1), riord(6), levels(7);
    // riord[0] = 1 with nfirst = 1 seeds the search at node 1; a mask of 1 everywhere with maskval
    // 1 makes every node eligible.
    riord[0] = 1;
    bfs_(&n, A.ja.data(), A.ia.data(), &nfirst, iperm, mask.data(), &maskval, riord.data(),
         levels.data(), &nlev);
    EXPECT_EQ(riord, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // Each node of the path forms its own level, and the search continues into the unreached pair,
    // so nodes 5 and 6 add two more levels, six in all; levels holds 1-based starts and
    // levels[nlev] = 7 closes the last one.
    EXPECT_EQ(nlev, 6);
    EXPECT_EQ(levels[4], 5) << "the second component starts a level";
    EXPECT_EQ(levels[nlev], 7);
    // The mask must come back unchanged after the search.
    EXPECT_EQ(mask, std::vector<int>(6, 1));
    rversp_(&n, riord.data());
    EXPECT_EQ(riord, (std::vector<int>{6, 5, 4, 3, 2, 1}));
    int nod = 2;
    // Row 2 holds three entries, nodes 1, 2 and 3, all with mask equal to maskval, so the masked
    // degree counts 3.
    EXPECT_EQ(maskdeg_(A.ja.data(), A.ia.data(), &nod, mask.data(), &maskval), 3);
    // From the middle of the path the far end is found.
    int four = 4, init = 2;
    Csr P(Dense{{1, 1, 0, 0}, {1, 1, 1, 0}, {0, 1, 1, 1}, {0, 0, 1, 1}});
    std::vector<int> pmask(4, 1), pr(4), pl(5);
    // Starting from node 2 of the four-node path, the search is expected to return four levels and
    // move init to one end of the path.
    perphn_(&four, P.ja.data(), P.ia.data(), &init, pmask.data(), &maskval, &nlev, pr.data(),
            pl.data());
    EXPECT_EQ(nlev, 4);
    EXPECT_TRUE(init == 1 || init == 4);
}

}  // namespace
