// DASKR's dense finite-difference columns: from the residual-column hook
// with the 0-based unknown, or from whole evaluations once a model with
// fewer than four unknowns has needed them, for the rest of the process.
// A program of its own, since the choice outlives every run.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/integrators/dae_fixture.h"

namespace {

using daetest::DaeSystem;
using daetest::Daskr;

int g_columnCalls = 0;
std::vector<int> g_columns;

int countingColumnHook(VKRSystem *system, double t, double *y, double *yp, double *delta, int j)
{
    ++g_columnCalls;
    g_columns.push_back(j);
    return daetest::residualColumnHook(system, t, y, yp, delta, j);
}

TEST(Dmatd, ColumnsComeFromTheColumnHookUntilASmallModelNeedsWholeEvaluations)
{
    struct Case {
        const char *name;
        int n;
        bool columns;
    };
    const Case cases[] = {{"four unknowns", 4, true},
                          {"three unknowns", 3, false},
                          {"four unknowns again", 4, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const int n = c.n;
        DaeSystem sys(n, n, [n](double, const double *y, const double *yp, double *d, int *) {
            for (int i = 0; i < n; ++i) d[i] = yp[i] + (i + 1) * y[i];
        });
        sys->residualColumn = countingColumnHook;
        g_columnCalls = 0;
        g_columns.clear();
        Daskr d(n, 1e-6, 1e-6);
        double t = 0.0, tout = 1.0;
        std::vector<double> y(n, 1.0), yp(n);
        for (int i = 0; i < n; ++i) yp[i] = -(i + 1.0);
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
        const int matrices = d.iwork[12];
        ASSERT_GT(matrices, 0);
        if (c.columns) {
            ASSERT_EQ(g_columnCalls, n * matrices);
            for (int k = 0; k < n; ++k) EXPECT_EQ(g_columns[k], k);
        } else {
            EXPECT_EQ(g_columnCalls, 0);
        }
        for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], std::exp(-(i + 1.0)), 1e-4);
    }
}

}  // namespace
