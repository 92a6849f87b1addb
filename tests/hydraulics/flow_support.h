// Test helpers of the flow-law tests: a fluid whose properties are simple
// enough to work values out by hand, the evaluation mode, the run kind and
// the print interval.
#pragma once

#include <string>

#include "hyd_support.h"
#include "hydraulics/vkr_flow.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_runflags.h"

namespace flowtest {

// Index of the hand fluid: rho(p) = 850 + slope p, a constant bulk modulus
// and a constant dynamic viscosity (nu = 5e-5 m2/s at 0 Pa).
const int kHandFluid = 5;
inline double handSlope = 0.0;
inline int handDensityCalls = 0;
inline double handRho(double p) { return 850.0 + handSlope * p; }
inline double handRhoFn(double *, double *p)
{
    ++handDensityCalls;
    return handRho(*p);
}
inline double handBulkFn(double *, double *) { return 1.5e9; }
inline double handMuFn(double *, double *) { return 0.0425; }

class FlowTest : public hydtest::HydTest {
protected:
    void SetUp() override
    {
        HydTest::SetUp();
        ValidateRuntype(8);
        Mode(0);
        handSlope = 0.0;
        handDensityCalls = 0;
        int index = kHandFluid;
        fpuserd_(&index, handRhoFn, handBulkFn, handMuFn);
        hydtest::select(kHandFluid);
    }

    // The evaluation as the components see it: 0 free, 1 output, 2 locked.
    static void Mode(int flag) { disini_(&flag); }
    static int NewFlag() { return getnfg_(); }
    void First(bool on) { sys->firstCall = on ? 1 : 0; }
    void Printing(bool on) { on ? SetIsPrinting(sys) : ClearIsPrinting(sys); }
    void Stabilizing(bool on) { sys->runFlags->stabilizing = on ? 1 : 0; }
    void PrintInterval(double t) { sys->tinc = t; }
    std::string TakeErr()
    {
        std::string s = capture.err();
        capture.clear();
        return s;
    }
};

}  // namespace flowtest
