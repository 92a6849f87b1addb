// LSODA's iteration matrix: one column evaluation per enabled state (whole
// evaluations below 4 states), y untouched bit for bit, the identity column
// of a disabled state, the sparse and dense forms alike, and the norms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "integrators/vkr_jaclu.h"
#include "linalg/vkr_linpack.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "tests/integrators/ode_run.h"

using vkrtest::OdeRun;

namespace {

// f_i = -(i + 1) y_i + y_{i+1}^2: a banded, nonlinear Jacobian.
void chain(double, const double *y, double *f, int n)
{
    // For n = 3 this gives f_0 = -y_0 + y_1^2, f_1 = -2 y_1 + y_2^2 and f_2 = -3 y_2. So J has -(i
    // + 1) on the diagonal and 2 y_{i+1} just above it.
    for (int i = 0; i < n; ++i) f[i] = -(i + 1) * y[i] + (i + 1 < n ? y[i + 1] * y[i + 1] : 0.0);
}

struct Factored {
    SparseMatrix *m;
    double pdnorm = 0.0;
    // Starts at -1, a value no test expects, so a jaclu call that never sets it fails the checks.
    int error = -1;
};

// Builds P at y with h el0 = 0.5 through the run's hooks.
Factored build(OdeRun &run, std::vector<double> &y, int sparse, int wholeEvaluation = 0)
{
    int n = int(y.size());
    // The weights of 1e6 are equal for every state, so no column is scaled differently from
    // another.
    std::vector<double> savf(y.size()), ewt(y.size(), 1e6), scratch(y.size());
    int flag = 1;
    // savf must already hold f(y) when jaclu is called. This evaluation is also the one extra
    // entry that the first test allows in run.evaluations.
    run->eval(run.system(), 0.0, y.data(), savf.data(), 0, &flag);
    Factored f{GetSparseMatrixPtr(n, n, sparse)};
    // With el0 = 1 and h = 0.5, h el0 = 0.5, so P = I - 0.5 J. roundOff is the unit round-off of
    // double.
    double t = 0.0, roundOff = 2.220446049250313e-16, srur = std::sqrt(roundOff), el0 = 1.0,
           h = 0.5;
    jaclu(run.system(), f.m, &n, y.data(), savf.data(), ewt.data(), &t, &roundOff, &srur, &el0,
          &h, &f.pdnorm, &f.error, &wholeEvaluation, scratch.data());
    // The caller owns f.m and must pass it to FreeSparseMatrix.
    return f;
}

TEST(Jaclu, OneColumnEvaluationPerStateAndYUntouched)
{
    const int n = 6;
    OdeRun run(n, [](double t, const double *y, double *f) { chain(t, y, f, n); });
    // State j is read by f_{j-1} through its square and by f_j itself. State 0 is read only by
    // f_0.
    for (int j = 0; j < n; ++j) run.setReaders(j, j == 0 ? std::vector<int>{0} : std::vector<int>{j - 1, j});
    // The values 1e-300 and -0.0 are chosen so that a perturb-and-restore that loses bits would
    // show.
    std::vector<double> y = {0.1, 1.0 / 3.0, -2.7182818284590451, 1e-300, 7.0, -0.0};
    const std::vector<double> before = y;
    const size_t evalsBefore = run.evaluations.size();
    Factored f = build(run, y, 0);
    EXPECT_EQ(f.error, 0);
    // memcmp is used instead of ==, because -0.0 == 0.0 holds and would hide a lost sign.
    EXPECT_EQ(std::memcmp(y.data(), before.data(), sizeof(double) * n), 0);
    for (int j = 0; j < n; ++j) EXPECT_EQ(run.columnCalls[size_t(j)], 1) << j;
    EXPECT_EQ(run.evaluations.size(), evalsBefore + 1);  // only the caller's own
    EXPECT_EQ(GetNumJacs(run.system()), 1u);
    // The Jacobian-evaluation mark is back at 0 once jaclu returns.
    EXPECT_EQ(isJacobianEvaluation_(), 0);

    // P = I - 0.5 J solves like the exact matrix to difference accuracy.
    std::vector<double> b(n, 1.0), x = b;
    int nn = n;
    dgesl(f.m->dense, &nn, f.m->pivots, x.data());
    for (int i = 0; i < n; ++i) {
        const double dfi = -(i + 1);
        const double dfnext = i + 1 < n ? 2 * before[size_t(i + 1)] : 0.0;
        // Row i of P x is (1 + 0.5 (i + 1)) x_i - y_{i+1} x_{i+1}. For i = 0 this is 1.5 x_0 -
        // (1/3) x_1.
        const double row = (1 - 0.5 * dfi) * x[size_t(i)] - 0.5 * dfnext * (i + 1 < n ? x[size_t(i + 1)] : 0.0);
        EXPECT_NEAR(row, 1.0, 1e-6) << i;
    }
    FreeSparseMatrix(f.m);
}

TEST(Jaclu, WholeEvaluationsBelowFourStatesOrWhenAsked)
{
    struct Case {
        int n, whole;
    };
    // The first case has n = 3, below four states, with whole evaluations off. The second has n =
    // 5 with whole evaluations requested.
    const Case cases[] = {{3, 0}, {5, 1}};
    for (const Case &c : cases) {
        const int n = c.n;
        OdeRun run(n, [n](double t, const double *y, double *f) { chain(t, y, f, n); });
        std::vector<double> y(size_t(n), 0.5);
        const size_t before = run.evaluations.size();
        Factored f = build(run, y, 0, c.whole);
        // One evaluation comes from build's own call and one from each of the n columns, with no
        // column calls at all.
        EXPECT_EQ(run.evaluations.size() - before, size_t(n) + 1) << n;
        for (size_t k = before + 1; k < run.evaluations.size(); ++k)
            EXPECT_EQ(run.evaluations[k].flag, 1) << n;  // output evaluations
        for (int calls : run.columnCalls) EXPECT_EQ(calls, 0) << n;
        FreeSparseMatrix(f.m);
    }
}

TEST(Jaclu, DisabledStateGivesAnIdentityColumn)
{
    const int n = 5;
    OdeRun run(n, [](double t, const double *y, double *f) { chain(t, y, f, n); });
    std::vector<double> y(size_t(n), 0.5);
    int enable = 0;
    // Passing 0 disables state 2, so jaclu must not perturb it.
    enableState_(&run->y[2], &enable);
    Factored f = build(run, y, 0);
    EXPECT_EQ(run.columnCalls[2], 0);
    // State 1 is still enabled and is evaluated as usual.
    EXPECT_EQ(run.columnCalls[1], 1);
    // Column 2 of P is e_2, although f_1 reads y_2: P x = e_2 has x = e_2.
    std::vector<double> x(size_t(n), 0.0);
    x[2] = 1.0;
    int nn = n;
    dgesl(f.m->dense, &nn, f.m->pivots, x.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[size_t(i)], i == 2 ? 1.0 : 0.0, 1e-12) << i;
    FreeSparseMatrix(f.m);
}

TEST(Jaclu, SparseAndDenseFormsAgree)
{
    const int n = 8;
    OdeRun run(n, [](double t, const double *y, double *f) { chain(t, y, f, n); });
    std::vector<double> y = {1, 2, 3, 4, 5, 6, 7, 8};
    Factored dense = build(run, y, 0);
    Factored sparse = build(run, y, 1);
    // Both storage forms must yield the same norm down to the last bit.
    EXPECT_DOUBLE_EQ(sparse.pdnorm, dense.pdnorm);
    EXPECT_EQ(sparse.error, 0);
    std::vector<double> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) a[size_t(i)] = b[size_t(i)] = std::sin(i + 1.0);
    int nn = n;
    dgesl(dense.m->dense, &nn, dense.m->pivots, a.data());
    SparseSolve(sparse.m, b.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(a[size_t(i)], b[size_t(i)], 1e-12) << i;
    FreeSparseMatrix(dense.m);
    FreeSparseMatrix(sparse.m);
}

TEST(Jaclu, SingularMatrixIsReported)
{
    // With h el0 = 0.5, f = 2 y gives P = I - 0.5 (2 I) = 0.
    const int n = 4;
    OdeRun run(n, [](double, const double *y, double *f) {
        for (int i = 0; i < n; ++i) f[i] = 2.0 * y[i];
    });
    std::vector<double> y(size_t(n), 1.0);
    Factored f = build(run, y, 0);
    // P is zero here, so the factorization reports 1.
    EXPECT_EQ(f.error, 1);
    FreeSparseMatrix(f.m);
}

TEST(LsodaNorms, WeightedMaximaAndTheirPlace)
{
    int n = 4;
    double v[4] = {1.0, -3.0, 3.0, 0.5};
    double w[4] = {2.0, 1.0, 1.0, 4.0};
    // The weighted terms |v_i| w_i are 2, 3, 3 and 2, so the maximum is 3.
    EXPECT_EQ(vmnorm(&n, v, w), 3.0);
    int imax = 0;
    EXPECT_EQ(myvmnorm(&n, v, w, &imax), 3.0);
    EXPECT_EQ(imax, 2);  // the first that attains it, 1-based
    double zero[4] = {};
    EXPECT_EQ(myvmnorm(&n, zero, w, &imax), 0.0);
    // When every term is zero, the place reported is the first state.
    EXPECT_EQ(imax, 1);
    int none = 0;
    // An empty vector has norm 0.
    EXPECT_EQ(vmnorm(&none, v, w), 0.0);
    // Column-major 2 x 2: rows (1, -2) and (3, 4) with w = (1, 2):
    // max(1 * (1/1 + 2/2), 2 * (3/1 + 4/2)) = 10.
    int two = 2;
    // The columns are (1, 3) and (-2, 4).
    double a[4] = {1.0, 3.0, -2.0, 4.0};
    double w2[2] = {1.0, 2.0};
    EXPECT_EQ(fnorm(&two, a, w2), 10.0);
}

}  // namespace
