// Power variables and their power pairs.
#include <cmath>

#include "components/common/vkr_compconv.h"

namespace vkrcomp {

bool powerWanted(int flag1, int flag2)
{
    return flag1 != 0 || flag2 != 0 || ispower_() == 1;
}

void writePower(double power, double *variable, int signedFlag, double *signedDest, int absFlag,
                double *absDest)
{
    if (ispower_() == 1 && variable) *variable = power;
    // A pair whose flag is set but that has no destination has nowhere to go.
    if (signedFlag && signedDest) *signedDest = power;
    if (absFlag && absDest) *absDest = std::fabs(power);
}

}  // namespace vkrcomp
