// The run of the test model that the child program makes, shared with the
// tests that compare it with a plain run: the handshake's parameters put
// into the model, a fixed-step run, one communication interval per call,
// and the outputs chosen from the variables.
#pragma once

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_system.h"

namespace childmodel {

// What the child announces: real parameters (step amplitude, mass, final
// time), integer parameters (relay sense), inputs (the end time of the
// interval) and outputs (x, lag output, relay output, relay switch count).
constexpr int kReals = 3;
constexpr int kInts = 1;
constexpr int kInputs = 1;
constexpr int kOutputs = 4;

constexpr int kAmplitudeParam = 0;  // SRC0 amp
constexpr int kMassParam = 5;       // MSD0 mass
constexpr int kSenseParam = 12;     // RLY0 sense
constexpr int kOutputVars[kOutputs] = {2, 5, 6, 7};
constexpr int kSwitchCount = 3;     // the output that counts the relay's switches

// Fixed-step Runge-Kutta of order 2, step 1 ms, a print every 10 ms.
constexpr int kMethod = 2;
constexpr int kOrder = 2;
constexpr double kStep = 0.001;
constexpr double kPrintInterval = 0.01;

// Puts what the master sent into the model and initialises the run; false
// when the library refused a part. Parameters not sent keep the data set's.
inline bool setUp(const double *reals, int nReal, const int *ints, int nInt)
{
    if (nReal > 0 && VKRSetParam_double(kAmplitudeParam, reals[0]) != 1) return false;
    if (nReal > 1 && VKRSetParam_double(kMassParam, reals[1]) != 1) return false;
    if (nReal > 2 && VKRSetFinalTime(reals[2]) != 1) return false;
    if (nInt > 0 && VKRSetParam_int(kSenseParam, ints[0]) != 1) return false;
    return VKRSetUpFixedStepSolver(0.0, 0.0, kMethod, kOrder, kStep, kPrintInterval) == 0;
}

inline double finalTime()
{
    const VKRSystem *s = GetGlobalSystem();
    return s && s->options ? s->options->finalTime : 0.0;
}

inline void outputs(double out[kOutputs])
{
    const VKRSystem *s = GetGlobalSystem();
    for (int i = 0; i < kOutputs; ++i) out[i] = s->vars[kOutputVars[i]];
}

// One communication interval up to t; false when the step failed.
inline bool step(double t, double out[kOutputs])
{
    if (PLXRUNdoAStep2(t, 0.0, nullptr, nullptr) != 0) return false;
    outputs(out);
    return true;
}

}  // namespace childmodel
