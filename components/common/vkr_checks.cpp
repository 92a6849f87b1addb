// Parameter checks of the initialisations: the range check, option ranges and
// the closing sequence that warns or stops the run.
#include <cmath>
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

extern "C" void checkvalue(double value, double lower, double upper, const char *code,
                           int instance, const char *message, int fatal)
{
    // A NaN passes both comparisons and would poison the run.
    if (!(value < lower) && !(value > upper) && !std::isnan(value)) return;
    vkrfprintf(stderr, "\nSubmodel %s instance %d\n%s\nValue is %g\n\n", code, instance, message,
               value);
    if (fatal > 0) {
        vkrfprintf(stderr, "Terminating program\n\n");
        VkrExit(1);
    }
}

namespace vkrcomp {

double pminBar()
{
    return getatp_() * -0.00001;
}

void checkOption(int value, int lo, int hi, const char *title, int &level)
{
    if (value >= lo && value <= hi) return;
    vkrfprintf(stderr, "\n%s must be in range [%d..%d].\n", title, lo, hi);
    raiseLevel(level, kLevelFatal);
}

void initEpilogue(int level, const char *code, int instance)
{
    if (level == kLevelWarning) {
        vkrfprintf(stderr, "\nWarning in %s instance %d.\n", code, instance);
    } else if (level >= kLevelFatal) {
        vkrfprintf(stderr, "\nFatal error in %s instance %d.\n", code, instance);
        vkrfprintf(stderr, "Terminating the program.\n");
        VkrExit(1);
    }
}

}  // namespace vkrcomp
