// Test fixture of the spline tests: a current system out of its first
// evaluation, messages captured, the evaluation mode at hand, a fatal stop
// turned into its status, and every spline registry emptied afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_splines.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace splinetest {

class SplineTest : public ::testing::Test {
protected:
    vkrtest::CurrentSystem current{1, 1, 1, 0};
    VKRSystem *sys = current.get();
    vkrtest::MessageCapture capture;

    void SetUp() override
    {
        ASSERT_NE(sys, nullptr);
        sys->firstCall = 0;
        Mode(0);
    }
    void TearDown() override
    {
        FreeAllRSM();
        FreeAllNDSplines();
        FreeAllMulti3Splines();
        FreeAllMultiSplines();
        FreeLinearSplineSpace2d();
        FreeAllCubicSplines();
        FreeAllLinearSplines();
    }

    // 0 free, 1 output, 2 locked; resets the report flag to the mode.
    static void Mode(int flag) { disini_(&flag); }
    // The report of the evaluation: 2 none, 3 to be located, 4 at the
    // current point, 6 hard time event.
    static int Flag() { return getnfg_(); }
    static int Stop(const std::function<void()> &work) { return vkrtest::stopStatus(work); }
    std::string TakeErr()
    {
        std::string s = capture.err();
        capture.clear();
        return s;
    }
};

}  // namespace splinetest
