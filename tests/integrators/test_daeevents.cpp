// What DASSL and DASKR do alike at the end of an accepted step, each
// called directly on small residual fixtures: the brackets of located time
// and state events and of every report, a discontinuity beyond tout, the
// guard against restarts in a row, and samples inside a step.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <type_traits>
#include <vector>

#include "integrators/vkr_daestep.h"
#include "runtime/vkr_options.h"
#include "tests/integrators/dae_fixture.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace {

using daetest::DaeSystem;
using daetest::Daskr;
using daetest::Dassl;
using vkrtest::MessageCapture;

template <class Solver>
class DaeEvents : public ::testing::Test {};

class SolverName {
public:
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, Dassl> ? "Dassl" : "Daskr";
    }
};

using Solvers = ::testing::Types<Dassl, Daskr>;
TYPED_TEST_SUITE(DaeEvents, Solvers, SolverName);

TYPED_TEST(DaeEvents, AHardTimeEventRestartsOneDoubleAboveItsTimeAlsoAtNegativeTimes)
{
    struct Case {
        const char *name;
        double t0, h0, te;
    };
    // The last case: the step that carries the event ends at -7, so that
    // -2 |T| - 0.1 lies above the event, and "just below" must still go down.
    const Case cases[] = {{"positive", 0.0, 0.0, 2.5},
                          {"zero", -1.5, 0.0, 0.0},
                          {"negative", -2.5, 0.0, -1.0},
                          {"far below a negative step end", -28.0, 7.0, -15.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vkr_dae::resetRestartCount();
        DaeSystem *current = nullptr;
        DaeSystem sys(1, 1, [&](double t, const double *, const double *yp, double *d, int *flag) {
            d[0] = yp[0] - 1.0;
            daetest::report(current->get(), flag, [&] {
                double at = c.te;
                if (t >= at) distim_(&at);
            });
        });
        current = &sys;
        TypeParam d(1, 1e-6, 1e-6);
        if (c.h0 > 0.0) {
            d.info[7] = 1;
            d.rwork[2] = c.h0;
        }
        double t = c.t0, tout = c.te + 20.0;
        std::vector<double> y{t}, yp{1.0};
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 4);
        EXPECT_EQ(d.tleft, c.te);
        EXPECT_EQ(t, std::nextafter(c.te, HUGE_VAL));
        EXPECT_NEAR(y[0], c.te, 1e-12);
        EXPECT_NEAR(d.yleft[0], c.te, 1e-12);
    }
}

TYPED_TEST(DaeEvents, AStateEventIsBracketedByAdjacentDoubles)
{
    vkr_dae::resetRestartCount();
    DaeSystem *current = nullptr;
    int latched = 0;
    DaeSystem sys(1, 1, [&](double, const double *y, const double *yp, double *d, int *flag) {
        d[0] = yp[0] - 1.0;
        const int side = y[0] >= 0.3 ? 1 : 0;
        if (*flag == 0) latched = side;
        daetest::report(current->get(), flag, [&] {
            int changed = side != latched;
            disloc_(&changed);
        });
    });
    current = &sys;
    TypeParam d(1, 1e-8, 1e-8);
    double t = 0.0, tout = 1.0;
    std::vector<double> y{0.0}, yp{1.0};
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 4);
    EXPECT_EQ(std::nextafter(d.tleft, HUGE_VAL), t);
    EXPECT_LT(d.yleft[0], 0.3);
    EXPECT_GE(y[0], 0.3);
    EXPECT_NEAR(t, 0.3, 1e-12);
}

// What the end-of-step check and the evaluation just below a hard event
// report decides the bracket: a switch there (4) or a step-reduction
// request (5) restarts at the step end, a smooth event (8) needs no
// restart; just below the event, 4 keeps its point as the left side, and
// reports that are no switch leave the event itself as the switch.
TYPED_TEST(DaeEvents, EveryReportHasItsBracket)
{
    struct Case {
        const char *name;
        int atStepEnd;   // report at the step end (after t = 0.5); 0: a hard event at 0.5
        int belowEvent;  // report just below the hard event
        int idid;
        bool atEvent;    // left side the event, right side the double above
    };
    const Case cases[] = {
        {"switch at the step end", 4, 0, 4, false},
        {"reduction request at the step end", 5, 0, 4, false},
        {"smooth event at the step end", 8, 0, 3, false},
        {"clean below the event", 0, 2, 4, true},
        {"reduction request below the event", 0, 5, 4, true},
        {"smooth event below the event", 0, 8, 4, true},
        {"switch below the event", 0, 4, 4, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vkr_dae::resetRestartCount();
        const double te = 0.5;
        double stepEnd = -1.0;
        DaeSystem *current = nullptr;
        DaeSystem sys(1, 1, [&](double t, const double *, const double *yp, double *d, int *flag) {
            d[0] = yp[0] - 1.0;
            if (*flag != 2) return;
            if (c.atStepEnd) {
                if (t >= te && stepEnd < 0.0) {
                    stepEnd = t;
                    *flag = c.atStepEnd;
                }
                return;
            }
            if (t >= te) {
                daetest::report(current->get(), flag, [&] {
                    double at = te;
                    distim_(&at);
                });
            } else if (t == std::nextafter(te, -HUGE_VAL)) {
                *flag = c.belowEvent;
            }
        });
        current = &sys;
        TypeParam d(1, 1e-6, 1e-6);
        double t = 0.0, tout = 2.0;
        std::vector<double> y{0.0}, yp{1.0};
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), c.idid);
        if (c.idid != 4) continue;
        if (c.atEvent) {
            const double below = std::nextafter(te, -HUGE_VAL);
            EXPECT_EQ(d.tleft, c.belowEvent == 4 ? below : te);
            EXPECT_EQ(t, std::nextafter(te, HUGE_VAL));
        } else {
            EXPECT_EQ(d.tleft, stepEnd);
            EXPECT_EQ(t, stepEnd);
            EXPECT_EQ(d.yleft[0], y[0]);
        }
    }
}

TYPED_TEST(DaeEvents, ADiscontinuityBeyondToutIsReportedByTheNextCallWithoutAStep)
{
    vkr_dae::resetRestartCount();
    DaeSystem *current = nullptr;
    const double te = 1.02;
    DaeSystem sys(1, 1, [&](double t, const double *, const double *yp, double *d, int *flag) {
        d[0] = yp[0] - 1.0;
        daetest::report(current->get(), flag, [&] {
            double at = te;
            if (t >= at) distim_(&at);
        });
    });
    current = &sys;
    TypeParam d(1, 1e-6, 1e-6);
    // DASKR's integer array has exactly the length the method needs, so its
    // last element is also the last pivot of the factorisation.
    if constexpr (std::is_same_v<TypeParam, Daskr>) {
        ASSERT_EQ(d.liw, 40 + 1 + 1);
    }
    double t = 0.0, tout = 1.0;
    std::vector<double> y{0.0}, yp{1.0};
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
    EXPECT_EQ(t, 1.0);
    EXPECT_NEAR(y[0], 1.0, 1e-12);
    ASSERT_GT(d.rwork[3], te) << "the step that passed tout passed the event too";
    const int steps = d.iwork[10];
    d.info[0] = 1;
    tout = 1.01;
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3) << "an output time before the event";
    tout = 2.0;
    ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 4);
    EXPECT_EQ(d.iwork[10], steps);
    EXPECT_EQ(t, std::nextafter(te, HUGE_VAL));
    EXPECT_EQ(d.tleft, te);
    EXPECT_NEAR(d.yleft[0], te, 1e-12);
    // DASSL keeps the mark in its integer array.
    if constexpr (std::is_same_v<TypeParam, Dassl>) {
        EXPECT_EQ(d.iwork[d.liw - 1], 0) << "reported once";
    }
    // Restarted, a problem without event never reports one, whatever the
    // pivots hold.
    DaeSystem quiet(1, 1, [](double, const double *, const double *yp, double *dd, int *) {
        dd[0] = yp[0] - 1.0;
    });
    d.info[0] = 0;
    for (double next : {3.0, 4.0, 5.0}) {
        tout = next;
        ASSERT_EQ(d.call(quiet.get(), t, y, yp, tout), 3);
        d.info[0] = 1;
    }
}

TYPED_TEST(DaeEvents, TwentyRestartsInARowAtTheSecondStepStopTheRun)
{
    DaeSystem *current = nullptr;
    DaeSystem sys(1, 1, [&](double, const double *, const double *yp, double *d, int *flag) {
        d[0] = yp[0] - 1.0;
        daetest::report(current->get(), flag, [] {
            int changed = 1, noLocate = 1;
            dishan_(&changed, &noLocate);
        });
    });
    current = &sys;
    vkr_dae::resetRestartCount();
    TypeParam d(1, 1e-6, 1e-6);
    double t = 0.0, tout = 100.0;
    std::vector<double> y{0.0}, yp{1.0};
    MessageCapture capture;
    int restarts = 0;
    const int status = vkrtest::stopStatus([&] {
        for (;;) {
            ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 4);
            ++restarts;
            if (restarts == 2) {
                EXPECT_EQ(sys->force, 1);
            }
            d.info[0] = 0;
        }
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(restarts, 19);
    EXPECT_NE(capture.err().find("\n\nThere have been 20 consecutive restarts.\n"),
              std::string::npos);
}

// ------------------------------------------------------------------ samples

std::vector<double> &writtenRecords()
{
    static std::vector<double> times;
    return times;
}

void recordOutput(VKRSystem *, double t, double *, double *, int *) { writtenRecords().push_back(t); }

TYPED_TEST(DaeEvents, SamplesTakenInAStepWriteEachOutputOnce)
{
    DaeSystem *current = nullptr;
    double nextSample = 0.35;
    std::vector<std::pair<double, double>> samples;
    DaeSystem sys(1, 1, [&](double t, const double *y, const double *yp, double *d, int *flag) {
        d[0] = yp[0] - 1.0;
        double at = nextSample;
        if (*flag == 2) {
            daetest::report(current->get(), flag, [&] { vkrsample_(&at); });
        } else if (vkrsample_(&at)) {
            samples.push_back({t, y[0]});
            nextSample += 0.5;
        }
    });
    current = &sys;
    sys->firstCall = 0;
    sys->resOutput = recordOutput;
    writtenRecords().clear();
    double tinc = 0.1;
    recordtinc_(&tinc);
    TypeParam d(1, 1e-6, 1e-6);
    d.info[6] = 1;
    d.rwork[1] = 0.3;  // several samples and outputs per step, not all
    double t = 0.0, tout = gettinc_();
    std::vector<double> y{0.0}, yp{1.0};
    while (t < 2.0 - 1e-9) {
        ASSERT_EQ(d.call(sys.get(), t, y, yp, tout), 3);
        recordOutput(sys.get(), t, nullptr, nullptr, nullptr);
        tout += gettinc_();
        d.info[0] = 1;
    }
    const std::vector<double> &times = writtenRecords();
    ASSERT_EQ(times.size(), 20u);
    for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 0.1 * (i + 1), 1e-12);
    ASSERT_EQ(samples.size(), 4u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i].first, 0.35 + 0.5 * i);
        EXPECT_NEAR(samples[i].second, samples[i].first, 1e-12);
    }
}

}  // namespace
