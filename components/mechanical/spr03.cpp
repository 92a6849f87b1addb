// SPR03: spring whose force is tabulated against its compression; the force
// is the state, the compression comes from the inverse table and the force
// rate is the table's slope times the rate of compression.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "runtime/vkr_messages.h"
#include "tables/vkr_splines.h"
#include "tables/vkr_tablereaders.h"

using namespace vkrcomp;

extern "C" {

void spr03in_(int *n, int *integer, char **text, int *is, double *, int, int)
{
    int level = kLevelOk;
    const char *units[] = {"N", "m"};
    // A count still below zero after the read is taken as a failed read.
    int count = -1;
    double *compression = nullptr, *force = nullptr;
    rtable1du_(text[0], &count, &compression, &force, units);
    if (count < 0) {
        raiseLevel(level, kLevelFatal);
    } else {
        const int extrapolate = 1;
        // Two splines are built from the one table: is[0] gives force from compression and is[1]
        // gives compression from force, with extrapolate set at both ends.
        is[0] = lsplinit_(&count, compression, force, &extrapolate, &extrapolate);
        is[1] = lsplinit_(&count, force, compression, &extrapolate, &extrapolate);
        // The arrays from rtable1du_ are freed here whatever the spline results.
        std::free(compression);
        std::free(force);
        if (is[0] < 0) {
            raiseLevel(level, kLevelFatal);
        } else {
            if (is[1] < 0) {
                vkrfprintf(stderr, "\nThe problem occured in the inverse spline x=invf(F).\n");
                vkrfprintf(stderr, "\nPlease check that the data can be inverted.\n");
                raiseLevel(level, kLevelFatal);
            }
            const double zero = 0.0;
            // Force at zero compression. A nonzero value only warns, because the state force still
            // maps to a compression through is[1].
            const double f0 = getlspl_(&is[0], &zero, &integer[0]);
            if (f0 != 0.0) {
                vkrfprintf(stderr, "\nSpring force is not 0 N when compression is 0 m.\n");
                vkrfprintf(stderr, "\nThis may lead to unexpected initial spring compression and "
                                   "stiffness computation.\n");
                vkrfprintf(stderr, "\nPlease check variable spring stiffness data file.\n");
                raiseLevel(level, kLevelWarning);
            }
        }
    }
    // integer[0] is later passed to the spline reads as their lock argument.
    checkOption(integer[0], 0, 1,
                "discontinuity handling for linear splines: 0 inactive 1 active", level);
    initEpilogue(level, "SPR03", *n);
}

void spr03_(int *, double *f1, double *f1dot, double *v1, double *v2, double *x, int absFlag,
            double *absDest, double *powerCspring, int signedFlag, double *signedDest,
            int *integer, char **, int *is)
{
    const int *lock = &integer[0];
    *x = getlspl_(&is[1], f1, lock);
    const double stiffness = getlspd_(&is[0], x, lock);
    // v1 + v2 is the rate of compression, so f1dot = dF/dx · dx/dt.
    const double rate = *v1 + *v2;
    *f1dot = stiffness * rate;
    if (powerWanted(absFlag, signedFlag)) {
        // Spring power is the force state times the compression rate.
        const double power = *f1 * rate;
        writePower(power, powerCspring, signedFlag, signedDest, absFlag, absDest);
    }
}

}  // extern "C"
