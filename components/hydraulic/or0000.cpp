// OR0000: sharp-edged orifice between two ports, sized by a characteristic
// flow at a pressure drop or by an equivalent diameter.
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/hydraulic/orifice.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

extern "C" {

// Models a sharp-edged orifice. or0000in_ validates the sizing inputs for the chosen method:
// either a characteristic flow at a pressure drop, with optional working fluid properties, or an
// equivalent diameter with a maximum flow coefficient. It then converts them to SI and lets
// sizeOrifice fill RealStore. or0000_ reads back three stored values, reports the middle one as
// area, and gets the flow and its coefficients from orif3f_ with the critical flow number from
// real[4].
void or0000in_(int *n, double *real, int *integer, double *rs, int *is, int, int)
{
    const char *code = "OR0000";
    const double qchar = real[0], dpchar = real[1], diam = real[2], cqmax = real[3],
                 lcrit = real[4], rhochar = real[5], nuchar = real[6];
    // method selects which inputs are checked, and props matters only for method 1.
    const int method = integer[1], props = integer[2];
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    checkvalue(lcrit, 50, 50000, code, *n, "Critical flow number value unsuitable", 0);
    if (method == 1) {
        checkvalue(qchar, -1e-30, 1e+06, code, *n,
                   "Characteristic flow rate at maximum opening value unsuitable", 1);
        checkvalue(dpchar, 1e-06, 10000, code, *n, "Corresponding pressure drop value unsuitable", 1);
        if (props == 2) checkWorkingProperties(rhochar, nuchar, level);
    } else {
        if (!(diam >= 1e-30 && diam <= 1e+06)) {
            vkrfprintf(stderr, "\nEquivalent orifice diameter value unsuitable.\n");
            vkrfprintf(stderr, "Value is %g mm.\n", diam);
            raiseLevel(level, kLevelFatal);
        }
        // Below 0.1 is fatal, while above 1.8 only warns.
        if (!(cqmax >= 0.1)) {
            vkrfprintf(stderr, "\nMaximum flow coefficient value unsuitable\n.");
            vkrfprintf(stderr, "Value is %le\n", cqmax);
            raiseLevel(level, kLevelFatal);
        }
        if (cqmax > 1.8) {
            vkrfprintf(stderr, "\nMaximum flow coefficient value is usually < 1.8\n.");
            vkrfprintf(stderr, "Value is %le\n", cqmax);
            raiseLevel(level, kLevelWarning);
        }
    }
    checkOption(integer[0], 0, 100, "index of hydraulic fluid", level);
    checkOption(method, 1, 2, "pressure drop definition method", level);
    checkOption(props, 1, 2, "fluid properties for pressure drop measurement", level);
    initEpilogue(level, code, *n);

    // Scaled after the checks; real[5] and the two coefficients stay as given.
    real[0] *= kLpm;
    real[1] *= kBar;
    real[2] *= kMm;
    real[6] *= 1e-06;  // cSt -> m2/s
    sethdind_(&integer[0]);
    // Both sets of inputs are passed whichever method was chosen.
    sizeOrifice({method, props, real[0], real[1], real[2], cqmax, lcrit, real[5], real[6]}, rs);
}

void or0000_(int *n, double *qb, double *pb, double *pa, double *cq, double *lambda, double *flv,
             double *area, int absFlag, double *absDest, double *powerRorif, int signedFlag,
             double *signedDest, double *real, int *integer, double *rs, int *is)
{
    toSI(pb, kBar);
    toSI(pa, kBar);
    sethdind_(&integer[0]);
    *area = rs[1];
    double lcrit = real[4];
    *qb = orif3f_(pa, pb, &rs[1], &rs[2], &rs[0], &lcrit, cq, lambda, flv);
    if (powerWanted(absFlag, signedFlag))
        writePower(orificePower(*qb, pa, pb), powerRorif, signedFlag, signedDest, absFlag, absDest);
    fromSI(qb, kLpm);
    fromSI(pb, kBar);
    fromSI(pa, kBar);
    // area holds rs[1] in SI and goes out in mm2.
    fromSI(area, kMm2);
}

}  // extern "C"
