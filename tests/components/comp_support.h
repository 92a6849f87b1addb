// Test helpers of the component tests: a current system in a validated
// dynamic run with captured messages, the evaluation mode and time, power
// and activity output, the stop status of some work, and the end of a run.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "components/common/vkr_compconv.h"
#include "components/vkr_components.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace comptest {

inline int stopStatus(const std::function<void()> &work) { return vkrtest::stopStatus(work); }

// Relative closeness for values computed along another road.
inline ::testing::AssertionResult near(double actual, double expected, double rel = 1e-12)
{
    double scale = std::fabs(expected) > 1e-300 ? std::fabs(expected) : 1.0;
    if (std::fabs(actual - expected) <= rel * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual << " differs from " << expected << " by more than " << rel << " relative";
}

// A current system in a dynamic run past its first evaluation, free
// evaluations at time 0, no power or activity output; the run ends after
// each test as terminate ends it.
class CompTest : public ::testing::Test {
protected:
    vkrtest::CurrentSystem current{1, 1, 1, 0};
    VKRSystem *sys = current.get();
    vkrtest::MessageCapture capture;

    void SetUp() override
    {
        ASSERT_NE(sys, nullptr);
        ValidateRuntype(8);
        sys->firstCall = 0;
        Mode(0);
        At(0.0);
    }
    void TearDown() override { EndRun(); }

    void EndRun()
    {
        SetGlobalSystem(sys);
        VkrCallAtEnd(0);
    }

    // Evaluation mode as the runtime holds it: 0 free, 1 output, 2 locked.
    static void Mode(int flag) { disini_(&flag); }
    static int NewFlag() { return getnfg_(); }
    static void At(double t) { SetTimeAtThisStep(t); }
    void FirstEvaluation(bool on) { sys->firstCall = on ? 1 : 0; }
    // Printing evaluation with the option bits: 1 activity, 2 power.
    void Output(int bits)
    {
        sys->options->activity = bits;
        bits ? SetIsPrinting(sys) : ClearIsPrinting(sys);
    }

    std::string Err() const { return capture.err(); }
    std::string Out() const { return capture.out(); }
    std::string TakeErr()
    {
        std::string s = capture.err();
        capture.clear();
        return s;
    }
};

}  // namespace comptest
