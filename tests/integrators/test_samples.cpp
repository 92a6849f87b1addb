// Samples inside LSODA's steps: each sample time gets its sampling
// evaluation on the step's interpolant, with the print times before it
// written first; a switch that only the sample brings is reported late,
// once per system.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/integrators/ode_run.h"
#include "tests/runtime/message_capture.h"

using vkrtest::MessageCapture;
using vkrtest::OdeRun;

namespace {

// Holds y[0] at the sample times first, first + period, ...
struct SampleAndHold {
    double next;
    double period;
    std::vector<std::pair<double, double>> taken;  // time, held value
    void operator()(VKRSystem *, double t, const double *y, int *)
    {
        if (vkrsample_(&next) && is_sample_time()) {
            taken.push_back({t, y[0]});
            next += period;
        }
    }
};

TEST(LsodaSamples, EachSampleTimeIsEvaluatedOnTheInterpolant)
{
    SampleAndHold sampler{0.05, 0.1, {}};
    OdeRun run(1, [](double, const double *, double *f) { f[0] = 1.0; });
    run.addComponent(std::ref(sampler));
    run.start({0.0}, 0.0, 0.1, 1.0);
    ASSERT_TRUE(run.step(1.0));
    ASSERT_EQ(sampler.taken.size(), 10u);
    for (size_t k = 0; k < sampler.taken.size(); ++k) {
        const double ts = 0.05 + 0.1 * double(k);
        EXPECT_NEAR(sampler.taken[k].first, ts, 1e-12) << k;
        EXPECT_NEAR(sampler.taken[k].second, ts, 1e-12) << k;
    }
    // Every print time is written once, in order.
    ASSERT_EQ(run.records.size(), 11u);
    for (size_t k = 1; k < run.records.size(); ++k)
        EXPECT_GT(run.records[k].t, run.records[k - 1].t);
}

TEST(LsodaSamples, SwitchBroughtBySampleIsReportedLateOnce)
{
    // The relay follows the held value, which only a sample changes: the
    // locked check after the sample sees a switch the step did not report.
    SampleAndHold sampler{0.25, 0.5, {}};
    int latched = 0;
    OdeRun run(1, [](double, const double *, double *f) { f[0] = 1.0; });
    run.addComponent(std::ref(sampler));
    run.addComponent([&](VKRSystem *, double, const double *, int *flag) {
        const double held = sampler.taken.empty() ? 0.0 : sampler.taken.back().second;
        const int want = held > 0.0 ? 1 : 0;
        if (*flag == 0) latched = want;
        if (*flag == 2 && want != latched) {
            int changed = 1;
            disloc_(&changed);
        }
    });
    run.start({0.0}, 0.0, 1.0, 2.0);
    MessageCapture capture;
    ASSERT_TRUE(run.step(2.0));
    EXPECT_GE(sampler.taken.size(), 3u);
    const std::string err = capture.err();
    EXPECT_EQ(err.find("Be careful!\nA discontinuity has been registered too late.\n"), 0u) << err;
    EXPECT_NE(err.find("at time 0.25\nThis message will only be printed once.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("Be careful!", 1), std::string::npos) << err;
    EXPECT_GE(run.state()->lateDiscontinuityWarnings, 1);
}

}  // namespace
