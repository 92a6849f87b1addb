// The iteration matrix of the stabilizing search: factors and diagonal,
// assembly by mode, the rank and its diagnosis, the finite-difference
// columns and the choice of the pseudo step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrators/vkr_stabilize_internal.h"
#include "integrators/vkr_stabmatrix.h"
#include "linalg/vkr_linpack.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_states.h"
#include "tests/integrators/support_stab.h"

using stabtest::Harness;
using stabtest::Model;
using vkr_stab::S;

namespace {

using Columns = std::vector<std::vector<double>>;  // column-wise

// Builds an n×n matrix from column-wise data, dense for sparse = 0 and sparse for 1; the caller
// frees it with FreeSparseMatrix.
SparseMatrix *matrixOf(const Columns &cols, int sparse)
{
    const int n = static_cast<int>(cols.size());
    SparseMatrix *m = GetSparseMatrixPtr(n, n, sparse);
    for (int j = 0; j < n; ++j) {
        // The column is copied because the sparse include takes a non-const pointer.
        std::vector<double> c = cols[j];
        if (sparse)
            IncludeExpandedColumnToSparseMatrix(m, c.data(), j);
        else
            for (int i = 0; i < n; ++i) SetMatValue(m, i, j, c[i]);
    }
    return m;
}

// Reads any matrix back column by column, so whole matrices can be compared with EXPECT_EQ, which
// demands exact values.
Columns columnsOf(SparseMatrix *m)
{
    Columns c(m->ncols, std::vector<double>(m->nrows));
    for (int j = 0; j < m->ncols; ++j)
        for (int i = 0; i < m->nrows; ++i) c[j][i] = GetMatValue(m, i, j);
    return c;
}

// Module switches as a search would have set them.
struct Switches {
    // Sets two flags of the shared module state S for one scope; the destructor puts both back to
    // 0, so a failed expectation cannot leave them on for the next case.
    Switches(int lockNonProp, int cautious)
    {
        S.LOCKNONPROP = lockNonProp;
        S.CAUTIOUSBIS = cautious;
    }
    ~Switches()
    {
        S.LOCKNONPROP = 0;
        S.CAUTIOUSBIS = 0;
    }
};

// In "unit pseudo step" the nonempty mode-0 column gets factor h and 1/h added to its diagonal (2
// + 1/1.0 = 3), while mode 2 keeps 1e30. An empty column halves its factor: 4 becomes 2, so its
// diagonal is 0 + 1/2 = 0.5, and S.ZEROCOLUMN is raised. At h = 1e30 the empty column's factor is
// still halved to 5e29, yet its entries stay exactly 0.
TEST(StabMatrix, FactorsAndDiagonal)
{
    struct Case {
        const char *name;
        Columns m;
        std::vector<int> modes;
        double h;
        int cautious;
        std::vector<double> factors;
        Columns completed;
        int zeroColumn;
    };
    const double big = 1e30;
    const Case cases[] = {
        {"no pseudo time", {{2, 1}, {0, 3}}, {0, 2}, big, 0, {big, big}, {{2, 1}, {0, 3}}, 0},
        {"empty column at 1e30", {{0, 0}, {1, 3}}, {0, 2}, big, 0, {big / 2, big},
         {{0, 0}, {1, 3}}, 1},
        {"unit pseudo step", {{2, 1}, {0, 3}}, {0, 2}, 1.0, 0, {1.0, big},
         {{3, 1}, {0, 3 + 1 / big}}, 0},
        {"empty column gets h/2", {{0, 0}, {1, 3}}, {0, 0}, 4.0, 0, {2.0, 4.0},
         {{0.5, 0}, {1, 3.25}}, 1},
        {"cautious grows the diagonal", {{2, 1}, {0, -3}}, {2, 1}, 0.5, 1, {0.5, -0.5},
         {{4, 1}, {0, -5}}, 0},
        // A non-propagating unknown without column is frozen, not 1/0.
        {"frozen", {{0, 0, 0}, {1, 3, 0}, {2, 0, 5}}, {3, 0, 0}, 1.0, 0, {0.0, 1.0, 1.0},
         {{1, 0, 0}, {0, 4, 0}, {0, 0, 6}}, 1},
    };
    for (const Case &c : cases) {
        for (int sparse : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (sparse ? " sparse" : " dense"));
            // With the cautious switch the expected factors follow the diagonal's sign: -3 with
            // factor -0.5 becomes -3 - 2 = -5, and the mode-2 column takes h = 0.5 instead of
            // 1e30.
            Switches sw(0, c.cautious);
            SparseMatrix *m = matrixOf(c.m, sparse);
            std::vector<int> modes = c.modes;
            std::vector<double> factors(modes.size());
            // CompleteJacobian fills factors and changes m in place; factors are compared exactly,
            // so values such as big / 2 must come out bit for bit.
            CompleteJacobian(static_cast<int>(modes.size()), modes.data(), c.h, m, factors.data());
            EXPECT_EQ(factors, c.factors);
            EXPECT_EQ(columnsOf(m), c.completed);
            EXPECT_EQ(S.ZEROCOLUMN, c.zeroColumn);
            FreeSparseMatrix(m);
        }
    }
}

// A frozen unknown (mode 3 with an empty column) gets factor 0 and diagonal 1. The completed
// matrix must then have rank 3 and a finite, positive reciprocal condition estimate in both
// storage kinds.
TEST(StabMatrix, FrozenUnknownKeepsRankAndConditionFinite)
{
    for (int sparse : {0, 1}) {
        SparseMatrix *m = matrixOf({{0, 0, 0}, {1, 3, 0}, {2, 0, 5}}, sparse);
        int modes[3] = {3, 0, 0};
        double factors[3];
        CompleteJacobian(3, modes, 1.0, m, factors);
        // MyGetRank writes the matrix's pivots, as the rank test shows, so it runs on a copy and m
        // keeps the completed values for the condition estimate.
        SparseMatrix *copy = matrixOf(columnsOf(m), sparse);
        EXPECT_EQ(MyGetRank(copy), 3);
        // rcond and info start at -1 so the checks show that the estimate wrote them.
        double rcond = -1.0, z[3];
        int info = -1;
        if (sparse)
            SparseLUCond(m, &rcond, z, &info);
        else
            dgeco(m->dense, 3, m->pivots, &rcond, z, &info);
        EXPECT_EQ(info, 0);
        EXPECT_TRUE(std::isfinite(rcond) && rcond > 0.0) << rcond;
        FreeSparseMatrix(m);
        FreeSparseMatrix(copy);
    }
}

// Column 0 of -A is empty, so state 0 does not propagate. With S.LOCKNONPROP set, the assembly
// changes its mode from 0 to 3 and takes E's column 0 instead. Otherwise mode 2 takes E's column
// and mode 0 takes -A's, e.g. column 2 is -A's {0, 4, 3}.
TEST(StabMatrix, AssemblyTakesColumnsByModeAndLocksNonPropagatingStates)
{
    const Columns e = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const Columns minusA = {{0, 0, 0}, {2, 1, 0}, {0, 4, 3}};
    for (int sparse : {0, 1}) {
        SparseMatrix *me = matrixOf(e, sparse);
        SparseMatrix *ma = matrixOf(minusA, sparse);
        SparseMatrix *m = GetSparseMatrixPtr(3, 3, sparse);
        double factors[3];
        {
            Switches sw(1, 0);
            int modes[3] = {0, 2, 0};
            // At h = 1e30 the expected columns are exactly those of E and -A, with no pseudo-time
            // term on the diagonal.
            AssembleStabilizingMatrix(3, modes, 1e30, factors, m, me, ma);
            EXPECT_EQ(columnsOf(m), (Columns{{1, 0, 0}, {0, 1, 0}, {0, 4, 3}}));
            EXPECT_EQ(modes[0], 3);
            EXPECT_EQ(modes[1], 2);
            // Decided afresh at every assembly: without the lock it is 0 again.
            S.LOCKNONPROP = 0;
            AssembleStabilizingMatrix(3, modes, 1e30, factors, m, me, ma);
            EXPECT_EQ(modes[0], 0);
            EXPECT_EQ(columnsOf(m), (Columns{{0, 0, 0}, {0, 1, 0}, {0, 4, 3}}));
        }
        FreeSparseMatrix(me);
        FreeSparseMatrix(ma);
        FreeSparseMatrix(m);
    }
}

// The rank uses exact zero tests: in "dependent columns" column 2 is exactly twice column 0, so
// elimination leaves exact zeros and rank 2.
TEST(StabMatrix, RankWithExactZeroTests)
{
    struct Case {
        const char *name;
        Columns m;
        int rank;
        int behind;  // column moved behind the rank (-1: none)
    };
    const Case cases[] = {
        {"regular", {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}}, 3, -1},
        {"zero column first", {{0, 0, 0}, {1, 2, 0}, {0, 1, 3}}, 2, 0},
        {"zero column inside", {{1, 2, 0}, {0, 0, 0}, {0, 1, 3}}, 2, 1},
        {"dependent columns", {{1, 0, 2}, {0, 1, 0}, {2, 0, 4}}, 2, 2},
        {"zero matrix", {{0, 0}, {0, 0}}, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SparseMatrix *dense = matrixOf(c.m, 0);
        const int n = static_cast<int>(c.m.size());
        EXPECT_EQ(MyGetRank(dense), c.rank);
        // A zero matrix has rank 0 and no single column behind the rank, so its case skips the
        // pivot checks.
        if (c.behind >= 0) {
            // The dense rank records, in its last pivot slot, the index of the column it moved to
            // the end.
            EXPECT_EQ(dense->pivots[n - 1], c.behind);
        }
        SparseMatrix *sparse = matrixOf(c.m, 1);
        EXPECT_EQ(MyGetRank(sparse), c.rank);
        // The sparse rank keeps each column's position instead.
        if (c.behind >= 0) {
            EXPECT_EQ(sparse->pivots[c.behind], n - 1);
        }
        FreeSparseMatrix(dense);
        FreeSparseMatrix(sparse);
    }
}

// The diagnosis prints state titles: a harness supplies "s1", "s2", ...
std::string diagnosis(const Columns &e, const Columns &minusA, std::vector<int> modes,
                      int sparse)
{
    Model dummy;
    dummy.n = dummy.nexp = static_cast<int>(e.size());
    dummy.rhs = [](const double *, double *) {};
    Harness h(dummy, VKR_RUN_STABILIZING, sparse);
    vkrtest::MessageCapture capture;
    const int n = dummy.n;
    SparseMatrix *me = matrixOf(e, sparse);
    SparseMatrix *ma = matrixOf(minusA, sparse);
    SparseMatrix *m = GetSparseMatrixPtr(n, n, sparse);
    std::vector<double> factors(n), y(n), yp(n);
    AssembleStabilizingMatrix(n, modes.data(), 1e30, factors.data(), m, me, ma);
    const int rank = MyGetRank(m);
    AnalyzeJac(n, rank, 0.0, y.data(), yp.data(), modes.data(), 1e30, factors.data(), m, me, ma);
    FreeSparseMatrix(me);
    FreeSparseMatrix(ma);
    FreeSparseMatrix(m);
    return capture.err();
}

// Opening lines of every expected diagnosis text.
const char kHeader[] =
    "\n\nLinearization indicates that the system with\n"
    "current locked variables and starting values\n"
    "may not be solvable.\n";

// In "free position" all modes are 0, so the matrix is -A, whose column 2 is minus column 0. s3 is
// reported, and locking s1 (taking E's column) restores rank 3. In "unlocking helps" all modes are
// 2 and E's column 0 is empty, so unlocking s1 brings in -A's {1, 0, 0}.
TEST(StabMatrix, RankDiagnosisNamesTheStatesAndTheLocksThatHelp)
{
    const Columns identity = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    struct Case {
        const char *name;
        Columns e, minusA;
        std::vector<int> modes;
        std::string text;
    };
    const Case cases[] = {
        // A mass without spring and a lag of its position: x undetermined.
        {"free position",
         identity,
         {{0, 0, -20}, {-1, 0.5, 0}, {0, 0, 20}},
         {0, 0, 0},
         std::string(kHeader) +
             "\nThere are 3 states. Rank of Jacobian is 2.\n"
             "Cannot solve due to the following state variable(s):\n s3\n\n"
             "Locking the following state increases the rank of Jacobian: new rank is 3\n s1\n\n"
             "Locking the previous state solves the Jacobian ranking problem\n"
             "Will try to do run anyway!\n"},
        // The zero column is exchanged at the first and the second step.
        {"zero column moved twice",
         {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}},
         {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}},
         {0, 0, 0},
         std::string(kHeader) +
             "\nThere are 3 states. Rank of Jacobian is 2.\n"
             "Cannot solve due to the following state variable(s):\n s1\n\n"
             "Locking the following state increases the rank of Jacobian: new rank is 3\n s1\n\n"
             "Locking the previous state solves the Jacobian ranking problem\n"
             "Will try to do run anyway!\n"},
        {"unlocking helps",
         {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         {2, 2, 2},
         std::string(kHeader) +
             "\nThere are 3 states. Rank of Jacobian is 2.\n"
             "Cannot solve due to the following state variable(s):\n s1\n\n"
             "Unlocking the following state increases the rank of Jacobian: new rank is 3\n s1\n\n"
             "Unlocking the previous state solves the Jacobian ranking problem\n"
             "Will try to do run anyway!\n"},
        {"no single change helps",
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
         {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
         {2, 2, 0},
         std::string(kHeader) +
             "\nThere are 3 states. Rank of Jacobian is 1.\n"
             "Cannot solve due to the following state variable(s):\n s3\n\n s2\n\n"
             "   Changing the locked/unlocked status of a single\n"
             "   state does not help.\n"
             "   Try unlocking two or more locked states.\n\n"
             "Will try to do run anyway!\n"},
    };
    for (const Case &c : cases) {
        for (int sparse : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (sparse ? " sparse" : " dense"));
            EXPECT_EQ(diagnosis(c.e, c.minusA, c.modes, sparse), c.text);
        }
    }
}

// x0' = x1, x1' = -x0 - x1 + x2^2, x2' = 1 - x2, x3' = x2 - 2 x3: the column
// hook recomputes the rows each state enters; x0's own row is not among
// them.
Model fourStates()
{
    Model m;
    m.n = m.nexp = 4;
    m.rhs = [](const double *y, double *f) {
        f[0] = y[1];
        f[1] = -y[0] - y[1] + y[2] * y[2];
        f[2] = 1.0 - y[2];
        f[3] = y[2] - 2.0 * y[3];
    };
    m.columnRows = {{1}, {0, 1}, {1, 2, 3}, {3}};
    return m;
}

// Finite-difference column j. The residual at the unperturbed point serves as base, and S.MODE is
// set from modes. Then y[j] is moved by d = 1e-3 for modes 0 and 1, or yp[j] for larger modes.
// whole picks full residual evaluations over the column hook. y and yp are copies, so every call
// starts from the same point.
std::vector<double> columnBy(bool whole, Harness &h, int j, std::vector<int> modes,
                             std::vector<double> y, std::vector<double> yp)
{
    const int n = static_cast<int>(y.size());
    std::vector<double> base(n), column(n);
    int flag = 1;
    h.sys()->residual(h.sys(), 0.0, y.data(), yp.data(), base.data(), &flag);
    S.MODE.atLeast(n, "test");
    for (int i = 0; i < n; ++i) S.MODE[i] = modes[i];
    S.wholeEvaluations = whole;
    const double d = 1e-3;
    (modes[j] <= 1 ? y : yp)[j] += d;
    GetColumnOfJac(h.sys(), n, j, d, 0.0, y.data(), yp.data(), base.data(), column.data());
    // Cleared after the call so later columns use the column hook again.
    S.wholeEvaluations = 0;
    return column;
}

// Both ways of evaluating must agree to 1e-12. Column 2 holds -df/dx2 = {0, -2·0.7, 1, -1}, and
// column 3 holds -d(-2 x3)/dx3 = 2. The forward difference of x2² gives 2·0.7 + 0.001 = 1.401,
// hence the 2e-3 tolerance against the exact values.
TEST(StabMatrix, ColumnAndWholeEvaluationsAgree)
{
    Model m = fourStates();
    Harness h(m, VKR_RUN_STABILIZING);
    // x0 locked: its derivative is the unknown and its own row ignores x0.
    const std::vector<int> modes = {2, 0, 0, 0};
    const std::vector<double> y = {0.3, 0.2, 0.7, 0.1}, yp = {0.2, 0.0, 0.0, 0.0};
    const double expect[4][4] = {
        {1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1.4, 1, -1}, {0, 0, 0, 2}};  // per column
    for (int j = 0; j < 4; ++j) {
        const std::vector<double> whole = columnBy(true, h, j, modes, y, yp);
        const std::vector<double> columns = columnBy(false, h, j, modes, y, yp);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(columns[i], whole[i], 1e-12) << i << j;
            EXPECT_NEAR(whole[i], expect[j][i], 2e-3) << i << j;
        }
    }
}

// Disabling x2 through enableState_ makes its column zero although x2 enters rows 1 to 3. The
// state is then enabled again and the run is ended for the following tests.
TEST(StabMatrix, DisabledStateHasAZeroColumn)
{
    Model m = fourStates();
    Harness h(m, VKR_RUN_STABILIZING);
    int off = 0;
    enableState_(&h.sys()->y[2], &off);
    const std::vector<double> column =
        columnBy(false, h, 2, {0, 0, 0, 0}, {0.3, 0.2, 0.7, 0.1}, {0, 0, 0, 0});
    EXPECT_EQ(column, (std::vector<double>{0, 0, 0, 0}));
    int on = 1;
    enableState_(&h.sys()->y[2], &on);
    VkrCallAtEnd(0);
}

// This model drops x3 from f[3] and from the column hook, so column 3 is empty. The expected hook
// calls are one for each of the other three columns plus three tries for x3. With S.LOCKNONPROP,
// x3's mode becomes 3 and one more call tries its derivative. In every case the matrix must factor
// (ier 0, finite positive S.RCOND), and y and yp must come back unchanged.
TEST(StabMatrix, FiniteDifferenceColumnsRetryLockAndStayFinite)
{
    struct Case {
        const char *name;
        int lockNonProp;
        std::vector<double> y;
        std::vector<double> atol;
        int columnEvaluations;
        int modeOfStateThree;
    };
    const Case cases[] = {
        // x3 enters no row: three tries, then a zero column.
        {"zero column retried", 0, {0.3, 0.2, 0.7, 0.1}, {1e-8, 1e-8, 1e-8, 1e-8}, 3 + 3, 0},
        // With the lock its derivative is tried as well.
        {"non-propagating state locked", 1, {0.3, 0.2, 0.7, 0.1}, {1e-8, 1e-8, 1e-8, 1e-8},
         3 + 3 + 1, 3},
        // Value and weight both zero still give a usable increment.
        {"zero value and weight", 0, {0.0, 0.0, 0.0, 0.0}, {0, 0, 0, 0}, 3 + 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model m = fourStates();
        m.rhs = [](const double *y, double *f) {
            f[0] = y[1];
            f[1] = -y[0] - y[1] + y[2] * y[2];
            f[2] = 1.0 - y[2];
            f[3] = y[2] - 2.0;
        };
        m.columnRows = {{1}, {0, 1}, {1, 2, 3}, {}};
        Harness h(m, VKR_RUN_STABILIZING);
        Switches sw(c.lockNonProp, 0);
        // wt holds the absolute tolerances as weights, and phi starts as a copy of y.
        std::vector<double> y = c.y, yp(4, 0.0), base(4), wt = c.atol, phi = c.y, factors(4);
        int flag = 1;
        h.sys()->residual(h.sys(), 0.0, y.data(), yp.data(), base.data(), &flag);
        S.MODE.atLeast(4, "test");
        int *modes = S.MODE.p;
        for (int i = 0; i < 4; ++i) modes[i] = 0;
        int ier = -1;
        const int before = m.columnEvaluations;
        // 2.220446049250313e-16 is the machine epsilon of double.
        myjac(h.sys(), h.matrix, 4, 0.0, y.data(), yp.data(), base.data(), &ier, wt.data(),
              h.iwork.data(), 2.220446049250313e-16, 1.0, phi.data(), modes, factors.data());
        EXPECT_EQ(m.columnEvaluations - before, c.columnEvaluations);
        EXPECT_EQ(modes[3], c.modeOfStateThree);
        EXPECT_EQ(ier, 0);
        EXPECT_TRUE(std::isfinite(S.RCOND) && S.RCOND > 0.0) << S.RCOND;
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(yp, (std::vector<double>{0, 0, 0, 0}));
    }
}

// ComputeMode chooses the pseudo step. With x in v's row the matrix has full rank at 1e30, and
// jcalc comes back 0. Without it, x's column is empty: the expected step drops to 1e27, x's factor
// is half of that (5e26) and jcalc is -1. The rank diagnosis appears only when S.DIAGNOSTICS is
// set.
TEST(StabMatrix, PseudoStepIsReducedUntilTheMatrixHasFullRank)
{
    struct Case {
        const char *name;
        int diagnostics;
        double h;
        double factorOfPosition;
        int jcalc;
        bool diagnosed;
    };
    // x' = v, v' = -v: any x is a steady state, so only a pseudo-time term
    // makes the matrix regular.
    const Case cases[] = {
        {"regular at once", 0, 1e30, 1e30, 0, false},
        // The position's column is empty: half the pseudo step. Its diagonal
        // of 2e-27 has full rank, yet the dense factorisation calls the
        // matrix singular to working precision: no matrix is kept.
        {"free position", 0, 1e27, 5e26, -1, false},
        {"free position diagnosed", 1, 1e27, 5e26, -1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        m.n = m.nexp = 2;
        // Only the first case has h = 1e30, so only that model couples x into v's row.
        const bool regular = c.h == 1e30;
        m.rhs = [regular](const double *y, double *f) {
            f[0] = y[1];
            f[1] = -y[1] - (regular ? y[0] : 0.0);
        };
        vkrtest::MessageCapture capture;
        Harness h(m, VKR_RUN_STABILIZING);
        S.DIAGNOSTICS = c.diagnostics;
        S.firstModeAssignment = 1;
        std::vector<double> y = {0.5, 0.0}, yp(2, 0.0), delta(2), scratch(2), factors(2);
        S.MODE.atLeast(2, "test");
        double step = -1.0;
        // step and jcalc start at -1 and 5 so the expectations show that ComputeMode set them.
        int jcalc = 5;
        ComputeMode(h.sys(), h.matrix, 2, 2, 0.0, y.data(), yp.data(), delta.data(),
                    scratch.data(), S.MODE.p, factors.data(), nullptr, &step, &jcalc);
        // Reset right after the call so diagnostics stay off for later cases and tests.
        S.DIAGNOSTICS = 0;
        EXPECT_EQ(step, c.h);
        EXPECT_EQ(jcalc, c.jcalc);
        EXPECT_EQ(factors[0], c.factorOfPosition);
        EXPECT_EQ(factors[1], c.h);
        EXPECT_EQ(capture.err().find("Rank of Jacobian is 1.") != std::string::npos,
                  c.diagnosed)
            << capture.err();
    }
}

}  // namespace
