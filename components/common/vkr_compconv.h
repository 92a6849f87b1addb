// Conventions shared by the component implementations: SI factors of the
// user units, error levels and the closing sequence of an initialisation,
// the latch rule of discrete states, power pairs and time events.
#pragma once

#include <cmath>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_system.h"

namespace vkrcomp {

// A value in user units times its factor is SI. The factors are these
// literals, not the exact quotients.
inline constexpr double kBar = 100000.0;               // bar -> Pa
inline constexpr double kLpm = 1.66666666666667e-05;   // L/min -> m3/s
inline constexpr double kCm3 = 1e-06;                  // cm3 -> m3
inline constexpr double kMm2 = 1e-06;                  // mm2 -> m2
inline constexpr double kMm = 0.001;                   // mm -> m
inline constexpr double kRpm = 0.10471975511966;       // rev/min -> rad/s
inline constexpr double kDeg = 0.0174532925199433;     // degree -> rad
inline constexpr double kNPerMm = 1000.0;              // N/mm -> N/m
inline constexpr double kRotVisc = 9.54929658551372;   // N.m/(rev/min) -> N.m/(rad/s)

// In place, skipping an absent (NULL) variable.
inline void toSI(double *v, double factor)
{
    if (v) *v *= factor;
}
inline void fromSI(double *v, double factor)
{
    if (v) *v /= factor;
}

// Lowest admissible gauge pressure in bar, -1.0130000000000001.
double pminBar();

// Error level of an initialisation: a check raises it to its own severity.
enum { kLevelOk = 0, kLevelWarning = 1, kLevelFatal = 2 };
inline void raiseLevel(int &level, int severity)
{
    if (severity > level) level = severity;
}

// An integer option outside [lo, hi]: "\n<title> must be in range [lo..hi].\n"
// and a fatal level.
void checkOption(int value, int lo, int hi, const char *title, int &level);

// Closing sequence of every initialisation: the warning line at level 1, the
// fatal lines and a stop with status 1 at level 2.
void initEpilogue(int level, const char *code, int instance);

// Latch rule: a branch is decided only in a free evaluation. A type that
// receives the evaluation flag passes it; routines without one pass NULL and
// the runtime's mode decides.
inline bool isFree(const int *flag)
{
    return flag ? *flag == 0 : getofg_() == 0;
}
inline void reportChange(bool changed)
{
    int c = changed ? 1 : 0;
    disloc_(&c);
}
// A two-way or side state: set from wouldBe when free, otherwise kept with a
// report when wouldBe differs. Returns the state to use.
inline int latchState(int *slot, int wouldBe, const int *flag)
{
    if (isFree(flag))
        *slot = wouldBe;
    else
        reportChange(*slot != wouldBe);
    return *slot;
}

// Power pairs: the power is computed only when a pair asks for it or power
// output is on in a printing evaluation.
bool powerWanted(int flag1, int flag2);
// Writes the power variable (power output on), the signed destination and
// the absolute destination of the pairs whose flags are set.
void writePower(double power, double *variable, int signedFlag, double *signedDest, int absFlag,
                double *absDest);

// A switching instant known in advance.
inline void timeEvent(double t)
{
    distim_(&t);
}

}  // namespace vkrcomp
