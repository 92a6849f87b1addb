// DASKR called directly on small residual fixtures: accuracy of the direct
// and Krylov methods, roots, constraints, consistent initial values, the
// located events and their brackets, the restart guard and input errors.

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
using daetest::Daskr;
using vkrtest::MessageCapture;

// Method picks the linear solver for the index-one test: Banded is switched on by changing the
// Daskr fixture after it is built, and Krylov through the constructor's fourth argument.
enum class Method { Dense, Banded, Krylov };

// y1' = -y1 + y2, y2' = -y2, 0 = y3 - y1 - y2: index one, with
// y1 = (1 + t) e^-t, y2 = e^-t, y3 = (2 + t) e^-t.
void indexOne(double, const double *y, const double *yp, double *d, int *)
{
    // Every entry is zero on the exact solution. At t = 0, y = (1, 1, 2) and y' = (0, -1, -1) give
    // d = (0 + 1 - 1, -1 + 1, 2 - 1 - 1) = (0, 0, 0).
    d[0] = yp[0] + y[0] - y[1];
    d[1] = yp[1] + y[1];
    // This row reads no derivative, so whatever y3' the caller passes never changes the residual.
    d[2] = y[2] - y[0] - y[1];
}

// This is the closed form used as the reference. At t = 1, e ≈ 0.3679 gives about (0.7358, 0.3679,
// 1.1036).
std::vector<double> indexOneAt(double t)
{
    const double e = std::exp(-t);
    return {(1.0 + t) * e, e, (2.0 + t) * e};
}

TEST(Ddaskr, AClosedFormIndexOneDaeIsFollowedByEveryLinearSolver)
{
    struct Case {
        const char *name;
        Method method;
    };
    const Case cases[] = {{"dense", Method::Dense}, {"banded", Method::Banded},
                          {"Krylov with incomplete LU", Method::Krylov}};
    // Each solver runs at two tolerances, and the allowed error scales with the tolerance: 30 ×
    // 1e-6 = 3e-5, and 3e-8 at the tighter one.
    for (const Case &c : cases) {
        for (double tol : {1e-6, 1e-9}) {
            SCOPED_TRACE(std::string(c.name) + " rtol " + std::to_string(tol));
            DaeSystem sys(3, 2, indexOne);
            Daskr d(3, tol, tol, c.method == Method::Krylov, {0, 0, 1});
            // The input-error messages below show iwork[0] and iwork[1] as ml and mu, so both
            // bandwidths are 1. The real workspace grows by 20, and rwork is resized so that its
            // length matches lrw.
            if (c.method == Method::Banded) {
                d.info[5] = 1;
                d.iwork[0] = 1;
                d.iwork[1] = 1;
                d.lrw += 20;
                d.rwork.resize(d.lrw);
            }
            double t = 0.0;
            // The third derivative is passed as 0 rather than its true -1, which does no harm
            // because the residual never reads yp[2].
            std::vector<double> y = indexOneAt(0.0), yp = {0.0, -1.0, 0.0};
            for (double tout : {0.5, 1.0, 3.0}) {
                // Each output time must be hit exactly (idid 3, t == tout), and the later outputs
                // continue the same integration.
                ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
                EXPECT_EQ(t, tout);
                const std::vector<double> ref = indexOneAt(t);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(y[i], ref[i], 30 * tol) << "unknown " << i;
                // From the second call on, info[0] = 1 makes DASKR continue the integration
                // instead of starting afresh.
                d.info[0] = 1;
            }
            if (c.method != Method::Krylov) {
                EXPECT_EQ(d.iwork[3], c.method == Method::Banded ? 5 : 2);
            }
            EXPECT_GT(d.iwork[10], 10);
            // d.orders holds one step count per order. Their sum must equal the total step count
            // kept in iwork[10].
            uint64_t steps = 0;
            for (uint64_t s : d.orders) steps += s;
            EXPECT_EQ(steps, static_cast<uint64_t>(d.iwork[10]));
            EXPECT_LE(d.minStep, d.maxStep);
            if (c.method == Method::Krylov) {
                // Only the Krylov method counts linear iterations and preconditioner calls, so a
                // zero in either would mean that path never ran.
                EXPECT_GT(d.iwork[19], 0) << "linear iterations";
                EXPECT_GT(d.ipar[29], 0) << "preconditioner evaluations";
            }
        }
    }
}

// A falling ball: h' = v, v' = -g, the root function is h.
TEST(Ddaskr, TheFallingBallHitsTheGroundAtItsRoot)
{
    // The ground is reached at sqrt(2 × 10 / 9.81) ≈ 1.428, well before tout = 5.
    const double g = 9.81, h0 = 10.0;
    DaeSystem sys(2, 2, [g](double, const double *y, const double *yp, double *d, int *) {
        d[0] = yp[0] - y[1];
        d[1] = yp[1] + g;
    });
    for (double tol : {1e-6, 1e-9}) {
        SCOPED_TRACE(tol);
        Daskr d(2, tol, tol);
        // There is one root function, and the real workspace is enlarged by 3 together with it.
        d.nrt = 1;
        d.lrw += 3;
        d.rwork.resize(d.lrw);
        // The root function is the height alone, so the root is where h crosses zero.
        d.rt = [](int *, double *, double *y, double *, int *, double *r, double *, int *) {
            r[0] = y[0];
            return 0;
        };
        double t = 0.0, tout = 5.0;
        std::vector<double> y{h0, 0.0}, yp{0.0, -g};
        // Reaching the root ends the call with 5 instead of running on to tout with 3.
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 5);
        const double hit = std::sqrt(2.0 * h0 / g);
        // The allowed time error is relative to the hit time, e.g. 100 × 1e-6 × 1.428 ≈ 1.4e-4.
        EXPECT_NEAR(t, hit, 100 * tol * hit);
        // -1 in jroot marks a root crossed with the function decreasing.
        EXPECT_EQ(d.jroot[0], -1) << "falling";
        EXPECT_NEAR(y[0], 0.0, 1e-6);
        // The impact speed is g × hit ≈ 14.0, pointing down.
        EXPECT_NEAR(y[1], -g * hit, 100 * tol * g * hit);
        // On to tout: no second root.
        d.info[0] = 1;
        // After the root the height only decreases, so no second zero stops the call before tout.
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
        EXPECT_EQ(t, tout);
    }
}

// A saturating decay y' = -10 y / (1e-6 + y), nearly constant until y is
// tiny: without non-negativity a step overshoots into negative values,
// where the rate is singular at y = -1e-6; with it the corrector refuses
// negative values beyond its convergence test.
TEST(Ddaskr, NonNegativityKeepsASaturatingDecayAboveZero)
{
    // While y ≫ 1e-6 the rate is close to -10. It falls off only once y is of order 1e-6.
    DaeSystem sys(1, 1, [](double, const double *y, const double *yp, double *d, int *) {
        d[0] = yp[0] + 10.0 * y[0] / (1e-6 + y[0]);
    });
    // info[9] is 0 for no constraint and 2 for non-negativity.
    for (int nonneg : {0, 2}) {
        SCOPED_TRACE(nonneg);
        Daskr d(1, 1e-3, 1e-3);
        d.info[2] = 1;  // return after every step
        d.info[9] = nonneg;
        double t = 0.0, tout = 10.0, lowest = 1.0;
        std::vector<double> y{1.0}, yp{-10.0};
        // The 200-step cap ends a run that keeps going, and a negative idid stops the loop once
        // the solver gives up. lowest tracks the smallest value seen after any step.
        for (int steps = 0; t < tout && steps < 200; ++steps) {
            if (d.call(sys.get(), t, y, yp, tout) < 0) break;
            lowest = std::min(lowest, y[0]);
            d.info[0] = 1;
        }
        if (nonneg) {
            EXPECT_EQ(d.idid, 3);
            // A third of the 1e-3 tolerance is the undershoot allowed while the constraint is
            // active.
            EXPECT_GE(lowest, -1e-3 * 0.33);
        } else {
            // Without the constraint, some step must undershoot by more than 0.01.
            EXPECT_LT(lowest, -1e-2);
        }
    }
}

// Option 1: y1 = y2 = 1 are given. The rows then give y2' = -1, y1' = -1 + 1 = 0 and y3 = 2, so
// the given 7 is overwritten. Option 2: y' = (0.5, -2, 0) is given. The rows then give y2 = 2, y1
// = 2 - 0.5 = 1.5 and y3 = 3.5.
TEST(Ddaskr, ConsistentInitialValuesFromTheDifferentialOnesOrFromTheDerivatives)
{
    struct Case {
        const char *name;
        int option;
        std::vector<double> y, yp;
        std::vector<double> ySolved, ypSolved;
    };
    // Option 1: y1, y2 given, y3 and the derivatives computed. Option 2:
    // the derivatives given, y computed.
    const Case cases[] = {
        {"from y", 1, {1.0, 1.0, 7.0}, {0.0, 0.0, 0.0}, {1.0, 1.0, 2.0}, {0.0, -1.0, 0.0}},
        {"from y'", 2, {0.0, 0.0, 0.0}, {0.5, -2.0, 0.0}, {1.5, 2.0, 3.5}, {0.5, -2.0, 0.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DaeSystem sys(3, 2, indexOne);
        Daskr d(3, 1e-8, 1e-8, false, {0, 0, 1});
        d.info[10] = c.option;
        d.info[13] = 1;  // return after the calculation
        double t = 0.0, tout = 1.0;
        std::vector<double> y = c.y, yp = c.yp;
        // With info[13] set, the call returns 4 right after the calculation and leaves t at 0.
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 4);
        EXPECT_EQ(t, 0.0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(y[i], c.ySolved[i], 1e-7) << i;
            EXPECT_NEAR(yp[i], c.ypSolved[i], 1e-7) << i;
        }
        // And the integration starts from there.
        d.info[0] = 0;
        d.info[10] = 0;
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
    }
}

// Ten decays of rates 1 to 1000 by the Krylov method without
// preconditioner and with two vectors per cycle: the linear iterations per
// Newton iteration exceed the vectors, which the performance check reports
// once ten steps are taken on a call, at most ten times per call.
TEST(Ddaskr, PoorKrylovPerformanceIsReportedAtMostTenTimesACall)
{
    // The rates are 2.15^i for i = 0 to 9, running from 1 to about 982, so the system is stiff.
    const int n = 10;
    DaeSystem sys(n, n, [](double, const double *y, const double *yp, double *d, int *) {
        for (int i = 0; i < 10; ++i) d[i] = yp[i] + std::pow(2.15, i) * y[i];
    });
    // Counts the warnings by searching again one character past each hit.
    auto warnings = [](const std::string &err) {
        size_t count = 0;
        for (size_t at = err.find("poor iterative algorithm performance At t="); at != std::string::npos;
             at = err.find("poor iterative algorithm performance At t=", at + 1))
            ++count;
        return count;
    };
    Daskr d(n, 1e-6, 1e-8, true);
    d.info[14] = 0;  // no preconditioner
    // The Krylov case table below shows these entries as maxl and kmp, so both are 2.
    d.iwork[23] = 2;
    d.iwork[24] = 2;
    // A first call to only 1e-6 with a first step of 2.5e-7 takes fewer than ten steps, which is
    // too few for the performance check to run.
    double t = 0.0, tout = 1e-6;
    d.info[7] = 1;  // a first step of a quarter of the way
    d.rwork[2] = 2.5e-7;
    std::vector<double> y(n, 1.0), yp(n);
    for (int i = 0; i < n; ++i) yp[i] = -std::pow(2.15, i);
    MessageCapture capture;
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
    EXPECT_LT(d.iwork[10], 10);
    EXPECT_EQ(warnings(capture.err()), 0u) << "fewer than ten steps";
    capture.clear();
    d.info[0] = 1;
    tout = 10.0;
    // The long second call to t = 10 takes enough steps for the check to fire, and the per-call
    // limit caps its warnings.
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
    const std::string err = capture.err();
    EXPECT_GT(warnings(err), 0u);
    EXPECT_LE(warnings(err), 10u);
    // rfind with position 0 only matches at the start, so this checks that the capture begins with
    // the header.
    EXPECT_EQ(err.rfind("\n\nWarning in DASKR\n\npoor iterative algorithm performance At t=", 0), 0u);
    EXPECT_NE(err.find("Average number of line iteration = "), std::string::npos);
    // For large i the exact value exp(-2.15^i × 10) is effectively zero, which is why the bound is
    // absolute.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(y[i], std::exp(-std::pow(2.15, i) * 10.0), 1e-5);
}

// With minimal discontinuity handling the model runs free on a copy of the
// unknowns; a state it overwrites turns a locked evaluation into a switch.
// The copy follows the size of the integration in progress.
TEST(EvalRes, MinimalHandlingEvaluatesOnACopyAndReportsOverwrittenStates)
{
    struct Case {
        const char *name;
        int minDisHan;
        int flag;
        int flagAfter;
        bool yChanged;
    };
    const Case cases[] = {
        {"off, locked", 0, 2, 2, true},
        {"on, locked", 1, 2, 3, false},
        {"on, output", 1, 1, 1, false},
        {"on, free", 1, 0, 0, true},
        {"on, perturbation", 1, 5, 5, true},
    };
    const int n = 5;
    DaeSystem *current = nullptr;
    // ChangeState writes 0.25 into the last state through a const_cast of the y the residual
    // receives, so where that write lands shows whether y was copied.
    DaeSystem sys(n, n, [&](double, const double *y, const double *yp, double *d, int *) {
        for (int i = 0; i < n; ++i) d[i] = yp[i] + y[i];
        // A component that resets the last state from its own variable.
        ChangeState(current->get(), const_cast<double *>(&y[n - 1]), 0.25);
    });
    current = &sys;
    // An integration of this size in progress.
    {
        Daskr d(n, 1e-6, 1e-6);
        double t = 0.0, tout = 0.01;
        std::vector<double> y(n, 0.25), yp(n, -0.25);
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets minDisHan for itself, and the value is restored after the loop so that
        // later tests see it off.
        sys->options->minDisHan = c.minDisHan;
        std::vector<double> y(n, 1.0), yp(n, 0.0), delta(n);
        std::vector<int> ipar(30, 0);
        // ipar[19] carries the evaluation flag in, and EvalRes's verdict out.
        ipar[19] = c.flag;
        double t = 0.0, cj = 1.0;
        int ires = 0;
        EvalRes(sys.get(), &t, y.data(), yp.data(), &cj, delta.data(), &ires, nullptr, ipar.data());
        EXPECT_EQ(ipar[19], c.flagAfter);
        // 0.25 means the model wrote into the caller's unknowns. 1.0 means it wrote into a copy.
        EXPECT_EQ(y[n - 1], c.yChanged ? 0.25 : 1.0);
        // In every case d[0] = yp[0] + y[0] = 0 + 1 = 1, whichever array the state write reached.
        EXPECT_EQ(delta[0], 1.0);
    }
    sys->options->minDisHan = 0;
}

// ------------------------------------------------------------ input errors

TEST(Ddaskr, EachIllegalInputGivesItsMessageThenTheNextCallStops)
{
    using Spoil = std::function<void(Daskr &, double &t, double &tout, std::vector<double> &y)>;
    struct Case {
        const char *name;
        Spoil spoil;
        const char *message;
    };
    // The helper takes 1-based indices as in the messages, so info(5, 2) sets d.info[4].
    auto info = [](int i, int v) -> Spoil {
        return [i, v](Daskr &d, double &, double &, std::vector<double> &) { d.info[i - 1] = v; };
    };
    // Turns on the Krylov method and sets maxl, kmp, nrmax and the convergence constant. With two
    // unknowns, the messages bound maxl and kmp to 1..2.
    auto krylov = [](int maxl, int kmp, int nrmax, double epli) -> Spoil {
        return [=](Daskr &d, double &, double &, std::vector<double> &) {
            d.info[11] = 1;
            d.info[12] = 1;
            d.iwork[23] = maxl;
            d.iwork[24] = kmp;
            d.iwork[25] = nrmax;
            d.rwork[9] = epli;
        };
    };
    const Case cases[] = {
        {"info(1)", info(1, 2), "\n\nSome element of the info vector is 0\n\n"},
        {"info(5)", info(5, 2), "\n\nSome element of the info vector is 0\n\n"},
        {"info(10)", info(10, 4), "\n\nSome element of the info vector is 0\n\n"},
        {"info(11)", info(11, 3), "\n\nSome element of the info vector is 0\n\n"},
        {"info(17)", info(17, -1), "\n\nSome element of the info vector is 0\n\n"},
        {"info(18)", info(18, 3), "\n\nSome element of the info vector is 0\n\n"},
        {"neq", [](Daskr &d, double &, double &, std::vector<double> &) { d.n = 0; },
         "\n\nIllegal value of neq 0\n\n"},
        {"maximum order",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[8] = 1;
             d.iwork[2] = 6;
         },
         "\n\nIllegal value of maximum order 6\n\n"},
        {"maxl", krylov(3, 1, 5, 0.05),
         "\n\nIllegal max. number (=3) of iteration in the Krylov subspace iteration method.\n\n"
         "\n\nThis value should be between 1 and 2 inclusive\n\n"},
        {"kmp", krylov(2, 3, 5, 0.05),
         "\n\nIllegal number of vectors for orthogonalization (=3) in the Krylov subspace "
         "iteration method.\n\n\n\nThis value should be between 1 and 2 inclusive\n\n"},
        {"nrmax", krylov(2, 2, -1, 0.05),
         "\n\nIllegal maximum number of restarts for the Krylov subspace iteration method.\n\n"
         "\n\nThis value should be nonnegative.\n\n"},
        {"epli one", krylov(2, 2, 5, 1.0),
         "\n\nIllegal convergence test constant (=1) for the Krylov subspace iteration "
         "method.\n\n\n\nThis value should be between 0 and 1 inclusive.\n\n"},
        {"initial-value controls",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[10] = 1;
             d.info[16] = 1;
             d.iwork[31] = 0;
         },
         "\n\nOne of the input for info[17]=1 is illegal.\n\n"},
        {"ml",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[5] = 1;
             d.iwork[0] = 2;
         },
         "\n\nThe value of ml=2 should be between 0 and 2 inclusive\n\n"},
        {"mu",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[5] = 1;
             d.iwork[1] = -1;
         },
         "\n\nThe value of mj=-1 should be between 0 and 2 inclusive\n\n"},
        {"real storage", [](Daskr &d, double &, double &, std::vector<double> &) { d.lrw -= 1; },
         "\n\nNot enough real storage space\n\n"},
        {"integer storage", [](Daskr &d, double &, double &, std::vector<double> &) { d.liw -= 1; },
         "\n\nNot enough integer storage space\n\n"},
        {"constraint code",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             // Two more integer slots make room for one constraint code per unknown at iwork[40]
             // and iwork[41], and 3 is a code the check rejects.
             d.info[9] = 1;
             d.liw += 2;
             d.iwork.resize(d.liw);
             d.iwork[40] = 3;
         },
         "\n\nIllegal iwork value with info[10] different from 0.\n\n"},
        {"constraint broken at the start",
         [](Daskr &d, double &, double &, std::vector<double> &y) {
             // The second unknown gets code 2, and y[1] = 0 then fails it already at the initial
             // point.
             d.info[9] = 1;
             d.liw += 2;
             d.iwork.resize(d.liw);
             d.iwork[40] = 1;
             d.iwork[41] = 2;
             y[1] = 0.0;
         },
         "\n\nY[2] and iwork[42] are inconsistent.\n\n"},
        {"id entry",
         [](Daskr &d, double &, double &, std::vector<double> &) { d.iwork[41] = 0; },
         "\n\nIllegal iwork value with info[11] different from 0.\n\n"},
        {"tout at t", [](Daskr &, double &, double &tout, std::vector<double> &) { tout = 0.0; },
         "\n\nThe values of tout and t are equal (0)\n\n"},
        {"root functions", [](Daskr &d, double &, double &, std::vector<double> &) { d.nrt = -1; },
         "\n\nIllegal number of constraints functions (=-1).\n\n\n\nThis value should be "
         "positive.\n\n"},
        {"hmax",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[6] = 1;
             d.rwork[1] = -2.0;
         },
         "\n\nThe value of hmax (-2) is -ve\n\n"},
        {"rtol", [](Daskr &d, double &, double &, std::vector<double> &) { d.rtol[1] = -1e-6; },
         "Value of some rtol component -ve\n\n"},
        {"atol", [](Daskr &d, double &, double &, std::vector<double> &) { d.atol[0] = -1e-6; },
         "Value of some atol component -ve\n\n"},
        {"all zero",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.rtol.assign(2, 0.0);
             d.atol.assign(2, 0.0);
         },
         "Values of all rtol and atol components are zero\n\n"},
        {"zero weight",
         [](Daskr &d, double &, double &, std::vector<double> &y) {
             // With atol[0] and y[0] both zero, the first error weight, rtol × |y[0]| + atol[0],
             // is zero.
             d.atol[0] = 0.0;
             y[0] = 0.0;
         },
         "\n\nSome element of the wt array is zero\n\n"},
        {"tout too close",
         [](Daskr &, double &t, double &tout, std::vector<double> &) {
             // tout lies one double above t, a gap too small to step across.
             t = 1.0;
             tout = std::nextafter(1.0, 2.0);
         },
         "\n\nThe value of tout=1 is too close to t=1 to start the integration\n\n"},
        {"initial step away from tout",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[7] = 1;
             d.rwork[2] = -0.1;
         },
         "\n\nThe value of tout=1 is less than t=0\n\n"},
        {"initial step zero",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[7] = 1;
             d.rwork[2] = 0.0;
         },
         "\n\nThe value of info[7]=1 and ho=0\n\n"},
        {"tstop behind t",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[3] = 1;
             d.rwork[0] = -0.5;
         },
         "\n\nThe value of info[3]=1 and tstop=-0.5 is less than t=0\n\n"},
        {"tstop behind tout",
         [](Daskr &d, double &, double &, std::vector<double> &) {
             d.info[3] = 1;
             d.rwork[0] = 0.5;
         },
         "\n\nThe value of info[3]=1 and tstop=0.5 is less than tout=1\n\n"},
    };
    // Both residuals are valid, so any refusal comes from the spoiled input alone.
    DaeSystem sys(2, 2, [](double, const double *, const double *yp, double *d, int *) {
        d[0] = yp[0] - 1.0;
        d[1] = yp[1] - 1.0;
    });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Daskr d(2, 1e-6, 1e-6);
        double t = 0.0, tout = 1.0;
        std::vector<double> y{1.0, 1.0}, yp{1.0, 1.0};
        // t0 is taken after spoiling because some cases move t, and a refused call must leave it
        // unchanged.
        c.spoil(d, t, tout, y);
        const double t0 = t;
        MessageCapture capture;
        EXPECT_EQ(d.call(sys.get(), t, y, yp, tout), -33);
        EXPECT_EQ(capture.err(), c.message);
        // The refused call sets info[0] to -1, which makes the next call stop the run instead of
        // retrying.
        EXPECT_EQ(d.info[0], -1);
        EXPECT_EQ(t, t0);
        capture.clear();
        // stopStatus catches the stop and returns its status, 1 here.
        EXPECT_EQ(vkrtest::stopStatus([&] { d.call(sys.get(), t, y, yp, tout); }), 1);
        EXPECT_EQ(capture.err(),
                  "\n\nError detected in DASKR\n\nThe last step terminated with idid = -33\n"
                  "\nRun terminating.\n\n");
    }
}

TEST(Ddaskr, AContinuationAtToutReturnsAtOnceAndATstopPastItsEndIsRefused)
{
    DaeSystem sys(1, 1, [](double, const double *, const double *yp, double *d, int *) {
        d[0] = yp[0] - 1.0;
    });
    Daskr d(1, 1e-6, 1e-6);
    // Setting info[3] with rwork[0] = 2 makes 2 a stop time the integration may not pass.
    d.info[3] = 1;
    d.rwork[0] = 2.0;
    double t = 0.0, tout = 1.0;
    std::vector<double> y{0.0}, yp{1.0};
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
    const int steps = d.iwork[10];
    d.info[0] = 1;
    // A continuation whose tout equals the current t returns 3 without taking a step, which the
    // unchanged step count shows.
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
    EXPECT_EQ(d.iwork[10], steps);
    EXPECT_EQ(t, 1.0);
    tout = 2.0;
    // Reaching tout = tstop ends the call with 2 instead of 3.
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 2) << "the stop time";
    EXPECT_NEAR(y[0], 2.0, 1e-9);
    tout = 2.5;
    MessageCapture capture;
    // A tout beyond the stop time is refused with -33, and the message states the stop time and
    // tout.
    EXPECT_EQ(d.call(sys.get(), t, y, yp, tout), -33);
    EXPECT_EQ(capture.err(), "\n\nThe value of info[3]=1 and tstop=2 is less than tout=2.5\n\n");
}

}  // namespace
