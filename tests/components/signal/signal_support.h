// Helpers of the signal block tests: one evaluation at a time and mode, and
// the hard time event it announced.
#pragma once

#include "components/signal/vkr_signal.h"
#include "tests/components/comp_support.h"

namespace sigtest {

class SignalTest : public comptest::CompTest {
protected:
    int flag = 0;

    void SetUp() override
    {
        CompTest::SetUp();
        SetTimeAtLastStep(-1e9);
    }
    // Starts an evaluation: the runtime's mode and the flag argument agree.
    void Eval(int mode, double t)
    {
        flag = mode;
        Mode(mode);
        At(t);
    }
    // The hard time event of a locked evaluation, NaN when none is pending.
    double HardEvent() const
    {
        if (getnfg_() != 6) return std::nan("");
        return GetTimeDiscon();
    }
};

}  // namespace sigtest
