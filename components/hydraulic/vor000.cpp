// VOR000: orifice whose opening follows a command signal clamped by a
// latched limiter between a closed and a fully open signal.
#include <cmath>
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/hydraulic/orifice.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "expressions/vkr_limiters.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

extern "C" {

// Checks run on the user units. Only afterwards are real[2], real[3], real[4] and real[8]
// converted to SI in place, so vor000_ reads SI values from real[]. The sizing is stored in rs:
// rs[0] flow coefficient, rs[1] full area, rs[2] hydraulic diameter.
void vor000in_(int *n, double *real, int *integer, double *rs, int *is, int, int)
{
    const char *code = "VOR000";
    const double sigmin = real[0], sigmax = real[1], qchar = real[2], dpchar = real[3],
                 diam = real[4], cqmax = real[5], lcrit = real[6], rhochar = real[7],
                 nuchar = real[8];
    const int method = integer[1], props = integer[2];
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    // The span must be positive because vor000_ divides by sigmax - sigmin.
    checkvalue(sigmax - sigmin, 1e-30, 1e+30, code, *n,
               "Maximum signal - minimum signal must be greater than zero", 1);
    checkvalue(lcrit, 50, 50000, code, *n, "Critical flow number value unsuitable", 0);
    if (method == 1) {
        checkvalue(qchar, 1e-06, 1e+06, code, *n,
                   "Characteristic flow rate at maximum opening value unsuitable", 1);
        checkvalue(dpchar, 1e-06, 10000, code, *n, "Corresponding pressure drop value unsuitable", 1);
        if (props == 2) checkWorkingProperties(rhochar, nuchar, level);
    } else {
        // A cqmax below 0.1, or NaN, is fatal. Above 1.8 it only warns and is kept.
        if (!(cqmax >= 0.1)) {
            vkrfprintf(stderr, "\nMaximum flow coefficient value unsuitable.\n");
            vkrfprintf(stderr, "Value is %g .\n", cqmax);
            raiseLevel(level, kLevelFatal);
        } else if (cqmax > 1.8) {
            vkrfprintf(stderr, "\nMaximum flow coefficient value should be < 1.8\n");
            raiseLevel(level, kLevelWarning);
        }
        if (!(diam >= 1e-30 && diam <= 1e+06)) {
            vkrfprintf(stderr, "\nEquivalent orifice diameter value unsuitable.\n");
            vkrfprintf(stderr, "Value is %g mm.\n", diam);
            raiseLevel(level, kLevelFatal);
        }
    }
    checkOption(integer[0], 0, 100, "index of hydraulic fluid", level);
    checkOption(method, 1, 2, "pressure drop definition method", level);
    checkOption(props, 1, 2, "fluid properties for pressure drop measurement", level);
    initEpilogue(level, code, *n);

    // Here flow goes from L/min, pressure from bar and diameter from mm to SI, and viscosity from
    // cSt to m2/s. Density real[7] is already in kg/m3.
    real[2] *= kLpm;
    real[3] *= kBar;
    real[4] *= kMm;
    real[8] *= 1e-06;
    sethdind_(&integer[0]);
    // cqmax and lcrit go in unconverted. The working density and viscosity reach sizeOrifice only
    // when props is 2 picks them.
    sizeOrifice({method, props, real[2], real[3], real[4], cqmax, lcrit, real[7], real[8]}, rs);
}

void vor000_(int *n, double *command, double *q2, double *p2, double *p3, double *cq,
             double *lambda, double *flv, double *area, int absFlag, double *absDest,
             double *powerRorif, int signedFlag, double *signedDest, double *real, int *integer,
             double *rs, int *is)
{
    // Ports arrive in bar and are converted in place. The fromSI calls at the end hand them back
    // in bar.
    toSI(p2, kBar);
    toSI(p3, kBar);
    sethdind_(&integer[0]);
    const double sigmin = real[0], sigmax = real[1];
    // The limiter state lives in is[0]. For example, sigmin 0, sigmax 10 and command 5 give f 0.5,
    // so the area is 0.5*rs[1] and dh is rs[2]*0.707. Area grows linearly and diameter with the
    // square root, as for a circle.
    const double x = dlimit_(command, &real[0], &real[1], &is[0]);
    const double f = (x - sigmin) / (sigmax - sigmin);
    double dh = 0.0;
    // A negative f, or NaN, gives zero area and zero dh.
    if (f >= 0) {
        *area = f * rs[1];
        dh = rs[2] * std::sqrt(f);
    } else {
        *area = 0.0;
    }
    // The flow runs from p3 to p2, with rs[0] as the maximum flow coefficient.
    double lcrit = real[6];
    *q2 = orif3f_(p3, p2, area, &dh, &rs[0], &lcrit, cq, lambda, flv);
    if (powerWanted(absFlag, signedFlag))
        writePower(orificePower(*q2, p3, p2), powerRorif, signedFlag, signedDest, absFlag, absDest);
    fromSI(q2, kLpm);
    fromSI(p2, kBar);
    fromSI(p3, kBar);
    fromSI(area, kMm2);
}

}  // extern "C"
