// The stabilizing search on small models with known equilibria: results,
// the run flags afterwards, restarts, interrupts, the workspace growth and
// the pseudo-step rules.
#include <gtest/gtest.h>

#include <cmath>

#include "integrators/vkr_stabilize.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "tests/integrators/support_stab.h"

using stabtest::Harness;
using stabtest::Model;

namespace {

struct Equilibrium {
    const char *name;
    Model model;
    std::vector<double> start;
    std::vector<double> expected;
};

std::vector<Equilibrium> equilibria()
{
    std::vector<Equilibrium> all;
    {
        Model m;
        m.n = m.nexp = 2;
        m.rhs = [](const double *y, double *f) {
            f[0] = -2.0 * (y[0] - 1.0) + (y[1] - 2.0);
            f[1] = (y[0] - 1.0) - 3.0 * (y[1] - 2.0);
        };
        all.push_back({"linear", m, {0.0, 0.0}, {1.0, 2.0}});
    }
    {
        Model m;
        m.n = m.nexp = 2;
        m.rhs = [](const double *y, double *f) {
            f[0] = 1.0 - y[0] * y[0];
            f[1] = y[0] - y[1];
        };
        all.push_back({"quadratic", m, {0.5, 0.0}, {1.0, 1.0}});
    }
    {
        Model m;
        m.n = m.nexp = 2;
        m.rhs = [](const double *y, double *f) {
            f[0] = -1e4 * y[0] + y[1] + 1.0;
            f[1] = 1e-2 * (y[0] - y[1]);
        };
        const double e = 1.0 / 9999.0;
        all.push_back({"stiff", m, {1.0, 0.0}, {e, e}});
    }
    {
        // Four states, so that the matrix comes from column evaluations.
        Model m;
        m.n = m.nexp = 4;
        m.rhs = [](const double *y, double *f) {
            f[0] = y[1];
            f[1] = 3.0 - 2.0 * y[0] - 0.5 * y[1] + 0.1 * y[2];
            f[2] = y[0] - y[2];
            f[3] = 4.0 * (y[2] - y[3]) * (1.0 + y[3] * y[3]);
        };
        m.columnRows = {{1, 2}, {0, 1}, {1, 2, 3}, {3}};
        const double x = 3.0 / 1.9;
        all.push_back({"columns", m, {0.0, 0.0, 0.0, 0.0}, {x, 0.0, x, x}});
    }
    return all;
}

TEST(Stabilize, SmallSystemsReachTheirEquilibrium)
{
    for (Equilibrium &c : equilibria()) {
        for (int sparse : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (sparse ? " sparse" : " dense"));
            vkrtest::MessageCapture capture;
            Harness h(c.model, VKR_RUN_STABILIZING, sparse);
            std::vector<double> y = c.start, yp(c.model.n, 7.0);
            EXPECT_EQ(h.search(y, yp, 0), 0) << capture.err();
            for (int i = 0; i < c.model.n; ++i) {
                EXPECT_NEAR(y[i], c.expected[i], 1e-6 * (1.0 + std::fabs(c.expected[i]))) << i;
                EXPECT_EQ(yp[i], 0.0) << i;
            }
            EXPECT_EQ(isstabrun_(), 0);
            EXPECT_EQ(isconstartrun_(), 0);
            EXPECT_GT(h.bdf[0], 0u);
            EXPECT_EQ(h.restarts, 0u);
            EXPECT_EQ(capture.err(), "");
        }
    }
}

}  // namespace
