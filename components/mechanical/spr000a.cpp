// SPR000A: linear spring between two ports, its rate given or computed from
// the coil geometry; the preload is an offset of the compression.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// Values of integer[0]; checkOption below accepts only the range 1..2.
enum { kRateGiven = 1, kRateFromGeometry = 2 };

}  // namespace

extern "C" {

void spr000ain_(int *n, double *real, int *integer, double *rs, int *, int, int)
{
    const double coils = real[0], rate = real[1], preload = real[2], shear = real[3];
    const double springDiam = real[4], wireDiam = real[5];
    const int mode = integer[0];
    int level = kLevelOk;
    // Only the parameters of the chosen mode are checked. Any mode other than 1, including an
    // invalid one, gets the geometry checks.
    if (mode == kRateGiven) {
        // A negative or NaN rate is fatal. Zero only warns, because a zero rate is fatal only
        // together with a nonzero preload.
        if (!(rate >= 0.0)) {
            vkrfprintf(stderr, "\nSpring rate cannot be < 0 !\n");
            raiseLevel(level, kLevelFatal);
        } else if (rate == 0.0) {
            vkrfprintf(stderr, "\nThe spring rate is equal to zero !!\n");
            raiseLevel(level, kLevelWarning);
        }
    } else {
        if (!(coils > 0.0)) {
            vkrfprintf(stderr, "\nNumber of active coils must be > 0");
            raiseLevel(level, kLevelFatal);
        }
        if (!(shear >= 0.0)) {
            vkrfprintf(stderr, "\nMaterial shear modulus must be >= 0");
            raiseLevel(level, kLevelFatal);
        }
        if (!(springDiam > 0.0)) {
            vkrfprintf(stderr, "\nSpring diameter must be > 0");
            raiseLevel(level, kLevelFatal);
        }
        if (!(wireDiam > 0.0)) {
            vkrfprintf(stderr, "\nWire diameter must be > 0");
            raiseLevel(level, kLevelFatal);
        }
    }
    checkOption(mode, 1, 2, "spring stiffness mode", level);

    // A spring without stiffness cannot hold a preload: its offset would be
    // infinite. The geometry gives such a rate for a shear modulus of 0.
    double k = rate;
    // The geometric rate is computed here only when no fatal fault was found. It works on local
    // copies, so real[] is not yet rescaled.
    if (mode == kRateFromGeometry && level < kLevelFatal) {
        double G = shear, D = springDiam * kMm, d = wireDiam * kMm, c = coils;
        k = helicspring2_(&G, &D, &d, &c);
        if (k == 0.0) {
            vkrfprintf(stderr, "\nThe spring rate is equal to zero !!\n");
            raiseLevel(level, kLevelWarning);
        }
    }
    if (level < kLevelFatal && k == 0.0 && preload != 0.0) {
        vkrfprintf(stderr, "\nA spring rate of zero cannot hold a spring force at zero "
                           "displacement (preload) other than 0\n");
        raiseLevel(level, kLevelFatal);
    }
    initEpilogue(level, "SPR000A", *n);

    // The diameters are converted in place after initEpilogue. In geometry mode rs[1] is then
    // recomputed from the same values as k above.
    real[4] *= kMm;
    real[5] *= kMm;
    rs[1] = mode == kRateGiven ? rate : helicspring2_(&real[3], &real[4], &real[5], &real[0]);
    // rs[0] is the preload as an offset of compression, which spr000a_ adds to x1 + x2. Example:
    // preload 100 and rate 5000 give an offset of 0.02.
    rs[0] = preload == 0.0 ? 0.0 : preload / rs[1];
}

void spr000a_(int *, double *v1, double *x1, double *v2, double *x2, double *x, double *kval,
              int absFlag, double *absDest, double *powerCspring, int signedFlag,
              double *signedDest, double *, int *, double *rs, int *)
{
    *x = (rs[0] + *x1) + *x2;
    *kval = rs[1];
    // Power is the spring force k·x times the compression rate v1 + v2, computed only when
    // powerWanted reports a request.
    if (powerWanted(absFlag, signedFlag)) {
        const double power = (*kval * *x) * (*v1 + *v2);
        writePower(power, powerCspring, signedFlag, signedDest, absFlag, absDest);
    }
}

}  // extern "C"
