// DAM0000: damper between two ports; a constant coefficient, a coefficient
// tabulated against the velocity, or the force tabulated against it.
#include <cstdio>
#include <cstdlib>

#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "runtime/vkr_messages.h"
#include "tables/vkr_splines.h"
#include "tables/vkr_tablereaders.h"

using namespace vkrcomp;

namespace {

// Values of integer[0], the computation type.
enum { kConstant = 1, kCoefficientTable = 2, kForceTable = 3 };

}  // namespace

extern "C" {

// For either table type, it reads the coefficient or force table from text[0] or text[1] against
// m/s and builds a linear spline extrapolated at both ends, with its handle in is[0]. Otherwise it
// checks the constant coefficient real[0].
void dam0000in_(int *n, double *real, int *integer, char **text, int *is, int, int)
{
    const int type = integer[0], handling = integer[1];
    int level = kLevelOk;
    if (type == kCoefficientTable || type == kForceTable) {
        const char *file = type == kCoefficientTable ? text[0] : text[1];
        const char *coefUnits[] = {"N/(m/s)", "m/s"};
        const char *forceUnits[] = {"N", "m/s"};
        int count = -1;
        double *velocity = nullptr, *value = nullptr;
        rtable1du_(file, &count, &velocity, &value,
                   type == kCoefficientTable ? coefUnits : forceUnits);
        // A negative count means the table could not be read.
        if (count < 0) {
            raiseLevel(level, kLevelFatal);
        } else {
            const int extrapolate = 1;
            is[0] = lsplinit_(&count, velocity, value, &extrapolate, &extrapolate);
            if (is[0] < 0) {
                vkrfprintf(stderr, "\nPlease check the data of the table.\n");
                raiseLevel(level, kLevelFatal);
            }
            if (type == kCoefficientTable) {
                // Values are reported by their 1-based position in the file.
                for (int i = 0; i < count; i++) {
                    if (value[i] < 0.0) {
                        vkrfprintf(stderr,
                                   "\n value number %d of the damping coefficient is negative in %s\n",
                                   i + 1, file);
                        raiseLevel(level, kLevelFatal);
                    }
                }
            }
        }
        std::free(velocity);
        std::free(value);
    } else if (!(real[0] >= 0.0)) {
        vkrfprintf(stderr, "\nThe damping coefficient cannot be negative\n");
        raiseLevel(level, kLevelFatal);
    }
    // The options are checked after the table has been handled.
    checkOption(type, 1, 3, "computation type", level);
    checkOption(handling, 1, 2, "discontinuity handling", level);
    initEpilogue(level, "DAM0000", *n);
}

// The damper velocity is the sum of the two port velocities.
void dam0000_(int *, double *force1, double *v1, double *v2, int absFlag, double *absDest,
              double *powerRdamp, int signedFlag, double *signedDest, double *real,
              int *integer, char **, int *is)
{
    const double v = *v1 + *v2;
    // Maps the discontinuity handling option 1 or 2 onto the 0 or 1 that getlspl_ takes.
    const int lock = integer[1] - 1;
    switch (integer[0]) {
    case kConstant: *force1 = real[0] * v; break;
    // A coefficient table gives N/(m/s), which is multiplied by the velocity. A force table gives
    // the force directly.
    case kCoefficientTable: *force1 = getlspl_(&is[0], &v, &lock) * v; break;
    default: *force1 = getlspl_(&is[0], &v, &lock); break;
    }
    if (powerWanted(absFlag, signedFlag)) {
        // Power is force times velocity.
        const double power = -((-*force1) * v);
        writePower(power, powerRdamp, signedFlag, signedDest, absFlag, absDest);
    }
}

}  // extern "C"
