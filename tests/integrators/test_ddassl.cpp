// DASSL called directly on small residual fixtures: accuracy on DAEs with
// exact solutions, interpolation, norms, input errors, located events and
// the restart guard.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrators/vkr_daestep.h"
#include "runtime/vkr_options.h"
#include "tests/integrators/dae_fixture.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace {

using daetest::DaeSystem;
using daetest::Dassl;
using vkrtest::MessageCapture;

// One DAE with a closed-form solution: the residual, consistent starting values and slopes, the
// exact solution as a function of t, the storage it asks for, and the states to copy into the
// solver's exclusion list.
struct LinearCase {
    const char *name;
    int n;
    int m;
    daetest::Residual residual;
    std::vector<double> y0, yp0;
    std::function<std::vector<double>(double)> exact;
    bool banded;
    bool sparse;
    std::vector<int> exclude;
};

std::vector<LinearCase> linearCases()
{
    std::vector<LinearCase> cases;
    cases.push_back({"decay", 1, 1,
                     [](double, const double *y, const double *yp, double *d, int *) {
                         // y' = -y with y(0) = 1, so y'(0) = -1 and y = e^-t.
                         d[0] = yp[0] + y[0];
                     },
                     {1.0}, {-1.0},
                     [](double t) { return std::vector<double>{std::exp(-t)}; }, false, false, {}});
    // y1' = y2, 0 = y1 + y2: index 1, y1 = e^-t, y2 = -e^-t.
    cases.push_back({"index one", 2, 1,
                     [](double, const double *y, const double *yp, double *d, int *) {
                         d[0] = yp[0] - y[1];
                         // Since y2 = -y1, y2' = -y1' = 1 at the start, which gives the consistent
                         // slopes (-1, 1).
                         d[1] = y[0] + y[1];
                     },
                     {1.0, -1.0}, {-1.0, 1.0},
                     [](double t) {
                         return std::vector<double>{std::exp(-t), -std::exp(-t)};
                     },
                     false, false, {0, 1}});
    // y1' = -y1, y2' = -1000 (y2 - y1): stiff.
    auto stiff = [](double t) {
        // With y1 = e^-t, y2' = -1000(y2 - e^-t) has the particular solution a·e^-t where -a =
        // -1000(a - 1), so a = 1000/999; adding (1 - a)e^-1000t makes y2(0) = 1.
        const double a = 1000.0 / 999.0;
        return std::vector<double>{std::exp(-t), a * (std::exp(-t) - std::exp(-1000.0 * t)) +
                                                     std::exp(-1000.0 * t)};
    };
    auto stiffResidual = [](double, const double *y, const double *yp, double *d, int *) {
        d[0] = yp[0] + y[0];
        d[1] = yp[1] + 1000.0 * (y[1] - y[0]);
    };
    // At t = 0, y1 = y2, so y2' = -1000·0 = 0, and y1' = -1.
    cases.push_back({"stiff", 2, 2, stiffResidual, {1.0, 1.0}, {-1.0, 0.0}, stiff, false, false,
                     {}});
    cases.push_back({"stiff banded", 2, 2, stiffResidual, {1.0, 1.0}, {-1.0, 0.0}, stiff, true,
                     false, {}});
    // 60 decoupled decays y_i' = -(i + 1) y_i / 10: the sparse matrix.
    const int big = 60;
    std::vector<double> y0(big, 1.0), yp0(big);
    // The slopes at y = 1 are -(i+1)/10, e.g. -0.1 for the first state and -6 for the last.
    for (int i = 0; i < big; ++i) yp0[i] = -(i + 1) / 10.0;
    cases.push_back({"sparse", big, big,
                     [](double, const double *y, const double *yp, double *d, int *) {
                         for (int i = 0; i < 60; ++i) d[i] = yp[i] + (i + 1) / 10.0 * y[i];
                     },
                     y0, yp0,
                     [](double t) {
                         std::vector<double> v(60);
                         for (int i = 0; i < 60; ++i) v[i] = std::exp(-(i + 1) / 10.0 * t);
                         return v;
                     },
                     false, true, {}});
    return cases;
}

TEST(Ddassl, LinearDaesFollowTheirExactSolutions)
{
    for (const LinearCase &c : linearCases()) {
        for (double tol : {1e-6, 1e-9}) {
            SCOPED_TRACE(std::string(c.name) + " rtol " + std::to_string(tol));
            DaeSystem sys(c.n, c.m, c.residual);
            // The extra last argument is passed only for the banded case; with n = 2 it is 4·2 +
            // 2·(0 + 1) = 10.
            Dassl d(c.n, tol, tol, c.sparse, c.banded ? 4 * c.n + 2 * (c.n / 3 + 1) : 0);
            if (c.banded) {
                // info[5] = 1 selects band storage with the lower and upper widths in iwork[0] and
                // iwork[1], both 1 here.
                d.info[5] = 1;
                d.iwork[0] = 1;
                d.iwork[1] = 1;
            }
            if (!c.exclude.empty()) d.exclude = c.exclude;
            double t = 0.0;
            std::vector<double> y = c.y0, yp = c.yp0;
            for (double tout : {0.5, 1.0, 2.0}) {
                // Each call must return 3 with t set exactly to tout.
                ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
                EXPECT_EQ(t, tout);
                const std::vector<double> ref = c.exact(t);
                // The error bound is 50 times the tolerance, which allows for error building up
                // over the three intervals.
                for (int i = 0; i < c.n; ++i) EXPECT_NEAR(y[i], ref[i], 50 * tol) << "state " << i;
                // Calls after the first go on with the same integration instead of starting it
                // again.
                d.info[0] = 1;
            }
            EXPECT_EQ(d.matrix->sparse, c.sparse ? 1 : 0);
            // The matrix type chosen by the solver is checked: 5 for band storage and 2 otherwise,
            // which are the codes test_ddaslv uses for banded and dense.
            EXPECT_EQ(d.iwork[3], c.banded ? 5 : 2);
            // More than five steps must have been counted by t = 2.
            EXPECT_GT(d.iwork[10], 5);
        }
    }
}

// The history holds modified divided differences: phi(j + 1) = psi(1) ..
// psi(j) [y_n, ..., y_n-j], psi(i) = x_n - x_n-i. Built here from the
// points of a polynomial, the interpolation must give it and its slope.
TEST(Ddatrp, InterpolatesTheNewtonPolynomialOfTheHistory)
{
    // The points are spaced unevenly and fall from x_n backward, as the solver's history does.
    const std::vector<double> xs = {2.0, 1.7, 1.55, 1.3, 1.2, 0.9};  // x_n, x_n-1, ...
    for (int k = 1; k <= 5; ++k) {
        SCOPED_TRACE("order " + std::to_string(k));
        // p(x) = sum c_i x^i of degree k.
        auto p = [k](double x) {
            double v = 0.0, c = 1.0;
            // The coefficients are 0.5 + i, so for k = 1 this gives p(x) = 0.5 + 1.5x.
            for (int i = 0; i <= k; ++i) v += (0.5 + i) * c, c *= x;
            return v;
        };
        auto dp = [k](double x) {
            double v = 0.0, c = 1.0;
            // This is the sum of i·(0.5 + i)·x^(i-1); c starts at 1 for i = 1.
            for (int i = 1; i <= k; ++i) v += i * (0.5 + i) * c, c *= x;
            return v;
        };
        // Divided differences [y_n, ..., y_n-j] by the textbook table.
        std::vector<double> dd(k + 1);
        for (int i = 0; i <= k; ++i) dd[i] = p(xs[i]);
        std::vector<double> top{dd[0]};
        for (int j = 1; j <= k; ++j) {
            // The table is updated in place: after pass j, dd[i] holds [y_i, ..., y_i+j], so dd[0]
            // is the next top entry. For k = 1 it is (p(2) - p(1.7))/0.3 = 1.5.
            for (int i = 0; i + j <= k; ++i) dd[i] = (dd[i] - dd[i + 1]) / (xs[i] - xs[i + j]);
            top.push_back(dd[0]);
        }
        std::vector<double> phi(6, 0.0), psi(6, 0.0);
        double prod = 1.0;
        for (int j = 0; j <= k; ++j) {
            if (j > 0) {
                // psi is zero-based: psi[j-1] holds x_n - x_n-j, and prod becomes psi(1)···psi(j).
                psi[j - 1] = xs[0] - xs[j];
                prod *= psi[j - 1];
            }
            // With j = 0 the product is empty, so phi[0] is y_n itself.
            phi[j] = prod * top[j];
        }
        int n = 1, kold = k;
        double x = xs[0];
        // The points include x_n itself, three points inside the history, and 2.1, which lies past
        // it (extrapolation).
        for (double at : {2.0, 1.9, 1.6, 1.25, 2.1}) {
            double y = 0.0, yp = 0.0;
            ddatrp(&x, &at, &y, &yp, &n, &kold, phi.data(), psi.data());
            // The tolerances are relative, so they scale with the size of p and p'.
            EXPECT_NEAR(y, p(at), 1e-12 * std::fabs(p(at))) << "at " << at;
            EXPECT_NEAR(yp, dp(at), 1e-10 * std::fabs(dp(at))) << "at " << at;
        }
    }
}

TEST(DaeNorms, WeightedNormLeavesOutExcludedStates)
{
    struct Case {
        const char *name;
        std::vector<double> v, w;
        std::vector<int> exclude;
        double expected;
    };
    // The expected values are sqrt of the mean of (v/w)² over the included states: (9+16)/2 =
    // 12.5, (1+9)/2 = 5... no, (1+4)/2 = 2.5, then 9/1 = 9, and (9+25)/2 = 17; with none included
    // the result is 0.
    const Case cases[] = {
        {"all take part", {3, 4}, {1, 1}, {0, 0}, std::sqrt(12.5)},
        {"weights divide", {2, 6}, {2, 3}, {0, 0}, std::sqrt(2.5)},
        {"second excluded", {3, 1e9}, {1, 1}, {0, 1}, 3.0},
        {"mean over the included only", {3, 4, 5}, {1, 1, 1}, {0, 1, 0}, std::sqrt(17.0)},
        {"none included", {1, 2}, {1, 1}, {1, 1}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int n = static_cast<int>(c.v.size());
        std::vector<double> v = c.v, w = c.w;
        std::vector<int> ex = c.exclude;
        EXPECT_NEAR(ddanrm2(&n, v.data(), w.data(), ex.data()), c.expected, 1e-15);
    }
    int n = 2;
    double v[2] = {3, 4}, w[2] = {1, 1};
    // A null exclusion array counts every state.
    EXPECT_NEAR(ddanrm2(&n, v, w, nullptr), std::sqrt(12.5), 1e-15);
}

TEST(DaeStatistics, FindbiggestTakesTheFirstLargestWeightedEntry)
{
    struct Case {
        const char *name;
        std::vector<double> v, rw;
        int expected;
    };
    // The index is 1-based and points to the largest |v·rw|. For example, weights 10, 1, 1 make
    // the products 10, 5, 2, which picks 1; ties and all zeros give the first index.
    const Case cases[] = {
        {"largest product", {1, -5, 2}, {1, 1, 1}, 2},
        {"weights decide", {1, 5, 2}, {10, 1, 1}, 1},
        {"first of a tie", {2, -2, 1}, {1, 1, 1}, 1},
        {"all zero", {0, 0, 0}, {1, 1, 1}, 1},
        {"last", {1, 1, 3}, {1, 1, 1}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> v = c.v, rw = c.rw;
        int index = -1;
        // The count is passed by value, while the result comes back through the pointer.
        findbiggest(static_cast<int>(v.size()), v.data(), rw.data(), &index);
        EXPECT_EQ(index, c.expected);
    }
}

// ------------------------------------------------------------ input errors

daetest::Residual constantSlope()
{
    // d = y' - 1, so y = t + y(0).
    return [](double, const double *, const double *yp, double *d, int *) { d[0] = yp[0] - 1.0; };
}

TEST(Ddassl, EachInputErrorGivesItsMessageAndMinus33ThenTheSecondStops)
{
    struct Case {
        // Each case spoils one input, then checks the message printed for it. The first bad call
        // must return -33, and the same call made again must stop the run.
        const char *name;
        std::function<void(Dassl &, double &t, double &tout, std::vector<double> &y)> spoil;
        const char *message;
    };
    const Case cases[] = {
        {"info entry", [](Dassl &d, double &, double &, std::vector<double> &) { d.info[4] = 2; },
         "\n\nSome element of the info vector is 0\n\n"},
        {"info(1)", [](Dassl &d, double &, double &, std::vector<double> &) { d.info[0] = 3; },
         "\n\nSome element of the info vector is 0\n\n"},
        {"neq", [](Dassl &d, double &, double &, std::vector<double> &) { d.n = 0; },
         "\n\nIllegal value of neq 0\n\n"},
        {"maximum order",
         [](Dassl &d, double &, double &, std::vector<double> &) {
             d.info[8] = 1;
             // With info[8] = 1, iwork[2] holds the maximum order, and 6 must be rejected.
             d.iwork[2] = 6;
         },
         "\n\nIllegal value of maximum order 6\n\n"},
        {"ml",
         [](Dassl &d, double &, double &, std::vector<double> &) {
             d.info[5] = 1;
             d.iwork[0] = 2;
         },
         "\n\nThe value of ml=2 should be between 0 and 2 inclusive\n\n"},
        {"mu",
         [](Dassl &d, double &, double &, std::vector<double> &) {
             d.info[5] = 1;
             d.iwork[1] = -1;
         },
         "\n\nThe value of mj=-1 should be between 0 and 2 inclusive\n\n"},
        {"real storage", [](Dassl &d, double &, double &, std::vector<double> &) { d.lrw = 39; },
         "\n\nNot enough real storage space\n\n"},
        {"band storage",
         [](Dassl &d, double &, double &, std::vector<double> &) { d.info[5] = 1; },
         "\n\nNot enough real storage space\n\n"},
        {"integer storage", [](Dassl &d, double &, double &, std::vector<double> &) { d.liw = 21; },
         "\n\nNot enough integer storage space\n\n"},
        {"no integer storage", [](Dassl &d, double &, double &, std::vector<double> &) { d.liw = 0; },
         "\n\nNot enough integer storage space\n\n"},
        {"rtol", [](Dassl &d, double &, double &, std::vector<double> &) { d.rtol[0] = -1e-6; },
         "Value of rtol -ve\n\n"},
        {"atol", [](Dassl &d, double &, double &, std::vector<double> &) { d.atol[0] = -1e-6; },
         "Value of atol -ve\n\n"},
        {"both zero",
         [](Dassl &d, double &, double &, std::vector<double> &) {
             d.rtol[0] = 0.0;
             d.atol[0] = 0.0;
         },
         "Values of rtol and atol zero\n\n"},
        {"hmax",
         [](Dassl &d, double &, double &, std::vector<double> &) {
             d.info[6] = 1;
             d.rwork[1] = -2.0;
         },
         "\n\nThe value of hmax (-2) is -ve\n\n"},
        {"initial step",
         [](Dassl &d, double &, double &, std::vector<double> &) {
             d.info[7] = 1;
             d.rwork[2] = 0.0;
         },
         "\n\nThe value of info[7]=1 and ho=0\n\n"},
        {"tout behind t with an initial step",
         [](Dassl &d, double &, double &tout, std::vector<double> &) {
             d.info[7] = 1;
             d.rwork[2] = 0.1;
             tout = -1.0;
         },
         "\n\nThe value of tout=-1 is less than t=0\n\n"},
        {"zero weight",
         [](Dassl &d, double &, double &, std::vector<double> &y) {
             d.atol[0] = 0.0;
             // With atol = 0 and y = 0, the weight rtol·|y| + atol is 0.
             y[0] = 0.0;
         },
         "\n\nSome value of the wt array is zero\n\n"},
        {"tstop behind t",
         [](Dassl &d, double &, double &, std::vector<double> &) {
             d.info[3] = 1;
             d.rwork[0] = -0.5;
         },
         "\n\nThe value of info[3]=1 and tstop=-0.5 is less than t=0\n\n"},
    };
    DaeSystem sys(2, 2, [](double, const double *, const double *yp, double *d, int *) {
        d[0] = yp[0] - 1.0;
        d[1] = yp[1] - 1.0;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The mark is cleared so that each case's first bad call counts as the first one;
        // otherwise the mark left by the previous case would stop the run at once.
        daetest::clearBadInputMark(sys.get());
        Dassl d(2, 1e-6, 1e-6);
        double t = 0.0, tout = 1.0;
        std::vector<double> y{1.0, 1.0}, yp{1.0, 1.0};
        c.spoil(d, t, tout, y);
        MessageCapture capture;
        // info[0] is kept because the failing call sets it to -1; the repeat call must use the
        // same inputs.
        const int info1 = d.info[0];
        EXPECT_EQ(d.call(sys.get(), t, y, yp, tout), -33);
        EXPECT_EQ(capture.err(), c.message);
        EXPECT_EQ(d.info[0], -1);
        // t must not move on bad input.
        EXPECT_EQ(t, 0.0);
        // The same bad call once more, as a driver that restarts would make it.
        d.info[0] = info1;
        capture.clear();
        // stopStatus reports the run ending with status 1 instead of the call returning.
        EXPECT_EQ(vkrtest::stopStatus([&] { d.call(sys.get(), t, y, yp, tout); }), 1);
        EXPECT_NE(capture.err().find("\n\nRepeated illegal input values.\n"), std::string::npos);
    }
}

TEST(Ddassl, ACallAfterAnUnhandledFailureStopsTheRun)
{
    DaeSystem sys(1, 1, constantSlope());
    Dassl d(1, 1e-6, 1e-6);
    double t = 0.0, tout = 1.0;
    std::vector<double> y{0.0}, yp{1.0};
    // This sets up the state after a call that returned -6, as if the caller had not dealt with it
    // before calling again.
    d.info[0] = -1;
    d.idid = -6;
    MessageCapture capture;
    EXPECT_EQ(vkrtest::stopStatus([&] { d.call(sys.get(), t, y, yp, tout); }), 1);
    EXPECT_EQ(capture.err(),
              "\n\nError detected in DASSL\n\nThe last step terminated with idid = -6\n"
              "\nRun terminating\n\n");
}

TEST(Ddassl, ToutAtOrTooCloseToTheStartReturnsWithoutAStep)
{
    DaeSystem sys(1, 1, constantSlope());
    // Both tout values are equal to t = 5 or within 5e-16 of it, so the call must return 3 without
    // taking a step and leave y unchanged.
    for (double tout : {5.0, 5.0 + 1e-16 * 5.0}) {
        daetest::clearBadInputMark(sys.get());
        Dassl d(1, 1e-6, 1e-6);
        double t = 5.0;
        std::vector<double> y{0.0}, yp{1.0};
        EXPECT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
        EXPECT_EQ(d.iwork[10], 0);
        EXPECT_EQ(y[0], 0.0);
    }
}

// ------------------------------------------------------------------ samples

std::vector<double> &writtenRecords()
{
    // The times are kept in a static because recordOutput is a plain function pointer and cannot
    // capture anything.
    static std::vector<double> times;
    return times;
}

void recordOutput(VKRSystem *, double t, double *, double *, int *) { writtenRecords().push_back(t); }

TEST(Ddassl, ASwitchRegisteredOnlyBySampleIsReportedLateOnce)
{
    // current is set only after sys exists, because the residual reads it through the captured
    // reference.
    DaeSystem *current = nullptr;
    double nextSample = 0.35;
    int held = 0, latched = 0;
    // On flag 0 the residual latches the branch the step uses. On flag 2 it reports whether the
    // sampled branch now differs from the latched one. Otherwise a due sample flips the branch and
    // moves the next sample 0.5 later.
    DaeSystem sys(1, 1, [&](double, const double *, const double *yp, double *d, int *flag) {
        d[0] = yp[0] - 1.0;
        double at = nextSample;
        if (*flag == 0) latched = held;
        if (*flag == 2) {
            daetest::report(current->get(), flag, [&] {
                vkrsample_(&at);
                int changed = held != latched;
                disloc_(&changed);
            });
        } else if (vkrsample_(&at)) {
            held = !held;  // the sample flips a branch the step did not see
            nextSample += 0.5;
        }
    });
    current = &sys;
    sys->firstCall = 0;
    sys->resOutput = recordOutput;
    double tinc = 10.0;
    // The print increment of 10 lies beyond tout = 2.
    recordtinc_(&tinc);
    vkr_dae::resetRestartCount();
    Dassl d(1, 1e-6, 1e-6);
    double t = 0.0, tout = 2.0;
    std::vector<double> y{0.0}, yp{1.0};
    MessageCapture capture;
    int restarts = 0;
    while (t < tout) {
        const int idid = d.call(sys.get(), t, y, yp, tout);
        ASSERT_TRUE(idid == 3 || idid == 4);
        // A return of 4 is handled as a restart: the residual is evaluated once with flag 0 to
        // latch the current branch, and info[0] = 0 starts the integration fresh.
        if (idid == 4) {
            ++restarts;
            int free = 0;
            std::vector<double> r(1);
            sys->residual(sys.get(), t, y.data(), yp.data(), r.data(), &free);
            d.info[0] = 0;
        }
    }
    // Samples at 0.35, 0.85, 1.35 and 1.85 lie before tout = 2, which makes four flips.
    EXPECT_EQ(nextSample, 0.35 + 4 * 0.5);
    EXPECT_GE(restarts, 3);
    const std::string warning =
        "Be careful!\nA discontinuity has been registered too late.\n"
        "No discontinuities were registered in the step\n"
        "but one was registered after a sample was taken\nat time 0.35\n"
        "This message will only be printed once.\n";
    // The warning appears only once, for the first late switch at 0.35.
    EXPECT_EQ(capture.err(), warning);
}

// ------------------------------------------------------------------ growth

TEST(Ddassl, ALargerSystemAfterASmallerOneGrowsTheWorkspace)
{
    // The smaller system runs first, then the larger one, and the larger one uses sparse storage
    // once n > 50.
    for (int n : {3, 70}) {
        SCOPED_TRACE(n);
        DaeSystem sys(n, n, [n](double, const double *y, const double *yp, double *d, int *) {
            for (int i = 0; i < n; ++i) d[i] = yp[i] + y[i];
        });
        Dassl d(n, 1e-6, 1e-8, n > 50);
        double t = 0.0, tout = 1.0;
        std::vector<double> y(n, 1.0), yp(n, -1.0);
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
        // y' = -y from y = 1 gives e^-1 at t = 1.
        for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], std::exp(-1.0), 1e-5);
    }
}

}  // namespace
