// Splines made and evaluated while no system exists: every evaluation is a
// free one, reports nothing and returns its value on every interval, in any
// order of arguments and with either locking switch.
#include <functional>
#include <string>
#include <vector>

#include "tables/vkr_interval.h"
#include "tests/tables/ndgrid.h"
#include "tests/tables/spline_fixture.h"

namespace {

using splinetest::SplineTest;

class SplinesWithoutSystem : public SplineTest {
protected:
    void SetUp() override
    {
        SplineTest::SetUp();
        SetGlobalSystem(nullptr);
    }
    // The spline registries are emptied with the system current again.
    void TearDown() override
    {
        SetGlobalSystem(sys);
        SplineTest::TearDown();
    }
};

// f(x) = 4x on [0, 2] with a breakpoint at 1 and linear continuation past
// both ends, as each evaluator sees it: made on its first call, then read.
struct Evaluator {
    const char *name;
    std::function<double(double x, int sw)> value;
    // The exact result at x (the slope evaluators give 4 everywhere).
    std::function<double(double x)> expected;
};

const double kX[] = {0, 1, 2}, kY[] = {0, 4, 8};

double fourX(double x) { return 4 * x; }
double four(double) { return 4; }

// Handles and remembered intervals of one test's evaluators.
struct State {
    int lin = -1, cub = -1, multi = -1, grid = -1, nd = -1, interval = -2, cubicInterval = -2;
};

const int n = 3, one = 1, extend = 1;

std::vector<Evaluator> Evaluators(State &st)
{
    int &lin = st.lin, &cub = st.cub, &multi = st.multi, &grid = st.grid, &nd = st.nd, &interval = st.interval,
        &cubicInterval = st.cubicInterval;
    return {
        {"getlspl_",
         [&](double x, int sw) {
             if (lin < 0) lin = lsplinit_(&n, kX, kY, &one, &one);
             return getlspl_(&lin, &x, &sw);
         },
         fourX},
        {"getlspd_", [&](double x, int sw) { return getlspd_(&lin, &x, &sw); }, four},
        {"getlspi_", [&](double x, int sw) { return getlspi_(&lin, &x, &sw); }, [](double x) { return 2 * x * x; }},
        {"getspl_",
         [&](double x, int) {
             static const double zero = 0;
             if (cub < 0) cub = splinit_(&n, kX, kY, &one, &zero, &one, &zero, &one, &one);
             return getspl_(&cub, &x);
         },
         fourX},
        {"getsp2_", [&](double x, int) { return getsp2_(&cub, &x, &cubicInterval); }, [](double) { return 0.0; }},
        {"getmspl_",
         [&](double x, int sw) {
             if (multi < 0) {
                 // Two equal curves at parameters 0 and 1.
                 const int curves = 2, points[] = {3, 3}, linear = 0;
                 const double xs[] = {0, 1, 2, 0, 1, 2}, params[] = {0, 1}, vs[] = {0, 4, 8, 0, 4, 8}, zero = 0;
                 multi = msplinit_(&curves, points, xs, params, vs, &one, &one, &one, &zero, &one, &zero, &one,
                                   &one, &linear);
             }
             double y = x / 2;
             return getmspl_(&multi, &x, &y, &sw);
         },
         fourX},
        {"getlspl2_",
         [&](double x, int sw) {
             if (grid < 0) {
                 // Along the second axis the value does not change.
                 const int two = 2;
                 const double ys[] = {0, 1}, zs[] = {0, 4, 8, 0, 4, 8};
                 grid = lsplini2_(&n, &two, kX, ys, zs, &one, &one, &one, &one);
             }
             double y = x / 2;
             return getlspl2_(&grid, &x, &y, &sw);
         },
         fourX},
        {"linter_", [&](double x, int) { return linter_(&x, kX, kY, &n, &interval, &extend); }, fourX},
        {"lintde_", [&](double x, int) { return lintde_(&x, kX, kY, &n, &interval, &extend); }, four},
        {"spleval_",
         [&](double x, int sw) {
             // Locked outside free evaluations.
             if (nd < 0) nd = ndtest::Linear(ndtest::Grid{{{0, 1, 2}}, {0, 4, 8}}, {1, 1}, 1);
             double r = -1;
             return spleval_(&nd, &x, &r) ? r : -1;
         },
         fourX},
    };
}

TEST_F(SplinesWithoutSystem, EvaluateOnEveryIntervalAndReportNothing)
{
    // Past the end first, then back across the breakpoint into each segment
    // and below the start.
    const double path[] = {5, 0.75, 1.5, 0.25, -1, 1};
    State state;
    for (int sw : {0, 1}) {
        for (const Evaluator &e : Evaluators(state)) {
            for (double x : path) {
                ASSERT_EQ(GetGlobalSystem(), nullptr);
                EXPECT_DOUBLE_EQ(e.value(x, sw), e.expected(x)) << e.name << " at " << x << ", switch " << sw;
            }
        }
    }
    EXPECT_EQ(TakeErr(), "");
}

}  // namespace
