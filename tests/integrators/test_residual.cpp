// The residual wrappers: the model's derivatives minus the given ones, over
// the explicit states, through the whole and the column evaluation.
#include <gtest/gtest.h>

#include "integrators/vkr_integrators.h"
#include "tests/runtime/message_capture.h"

namespace {

int lastFlag = -1;

// f0 = -2 y0, f1 = t y1; the evaluation leaves its flag + 10 behind.
void eval(VKRSystem *, double t, double *y, double *f, int, int *flag)
{
    lastFlag = *flag;
    f[0] = -2 * y[0];
    f[1] = t * y[1];
    *flag += 10;
}

// Recomputes only the derivative that depends on the column's state.
void column(VKRSystem *, double t, double *y, double *f, int, int j)
{
    if (j == 0) f[0] = -2 * y[0];
    if (j == 1) f[1] = t * y[1];
}

TEST(Residual, WholeAndColumnEvaluations)
{
    vkrtest::CurrentSystem sys;
    sys->eval = eval;
    sys->columnEval = column;
    double y[2] = {1.5, 4.0};
    double yp[2] = {0.5, -1.0};

    double delta[2] = {99, 99};
    int ires = 2;
    EXPECT_EQ(res(sys.get(), 3.0, y, yp, delta, &ires), 2);
    EXPECT_EQ(lastFlag, 2);
    EXPECT_EQ(ires, 12);  // the evaluation's report reaches the caller
    EXPECT_EQ(delta[0], -3.0 - 0.5);
    EXPECT_EQ(delta[1], 12.0 + 1.0);

    // A column leaves the other derivatives as the caller had them.
    struct Case {
        int column;
        double d0, d1;
    };
    const Case cases[] = {{0, -3.5, 7.0 + 1.0}, {1, 5.0 - 0.5, 13.0}, {5, 4.5, 8.0}};
    for (const Case &c : cases) {
        double d[2] = {5.0, 7.0};
        EXPECT_EQ(Jres(sys.get(), 3.0, y, yp, d, c.column), 2);
        EXPECT_EQ(d[0], c.d0) << c.column;
        EXPECT_EQ(d[1], c.d1) << c.column;
    }
}

}  // namespace
