// Checks and annular area shared by the piston types.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/mechanical/piston.h"
#include "runtime/vkr_messages.h"

namespace vkrcomp {

void checkPistonDiameters(double piston, double rod, int &level)
{
    // The negated comparisons also reject a NaN diameter, which a plain `piston <= 0.0` test would
    // let through.
    if (!(piston > 0.0)) {
        vkrfprintf(stderr, "\nPiston diameter must be > 0");
        raiseLevel(level, kLevelFatal);
    }
    if (!(rod >= 0.0)) {
        vkrfprintf(stderr, "\nRod diameter must be >= 0");
        raiseLevel(level, kLevelFatal);
    }
    // Equal diameters pass the check and give an annular area of zero.
    if (rod > piston) {
        vkrfprintf(stderr, "\nPiston diameter must be greater than rod diameter");
        raiseLevel(level, kLevelFatal);
    }
}

double annularArea(double piston, double rod)
{
    // Example: D = 0.05 and d = 0.02 give (0.0025 − 0.0004)·π/4 ≈ 1.649e-3.
    return ((piston * piston - rod * rod) * 3.141592653589793) * 0.25;
}

}  // namespace vkrcomp
