// VOR006: orifice whose opening follows a command signal, with its flow
// coefficient a user function (expression in x or table file) of the flow
// number.
#include <cmath>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/hydraulic/orifice.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "expressions/vkr_limiters.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"
#include "tables/vkr_textortable.h"

using namespace vkrcomp;

namespace {

// Used for the full-opening area and for the hydraulic diameter in vor006_.
const double kPi = 3.141592653589793;

}  // namespace

extern "C" {

// text[0] is compiled as a function of x into handle is[0], which EqGeneralArea_ and orif4f_ both
// take. Only the full area is kept, in rs[0].
void vor006in_(int *n, double *real, int *integer, char **text, double *rs, int *is, int, int)
{
    const char *code = "VOR006";
    const int method = integer[0], splineType = integer[2], linoor = integer[3], disc = integer[4],
              bc = integer[5], cuboor = integer[6];
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[1], &level);

    // Both ends take the same boundary treatment and out-of-range mode.
    int dim = 1, ntokens = 1, type = splineType + 1, flag = disc - 1;
    const char *const tokens[1] = {"x"};
    // With spline type 1, both ends take the linear out-of-range mode. Otherwise both take the
    // boundary conditions.
    const int boundary[2] = {splineType == 1 ? linoor : bc, splineType == 1 ? linoor : bc};
    const int outside[2] = {cuboor, cuboor};
    const double ends[2] = {real[5], real[6]};
    is[0] = strinit_(text[0], &dim, tokens, &ntokens, &type, boundary, outside, ends, &flag);
    // A negative handle is fatal. Otherwise the function is evaluated at x = 0 and must return
    // exactly zero.
    if (is[0] < 0) {
        raiseLevel(level, kLevelFatal);
    } else {
        double x = 0.0, cq0 = 0.0;
        streval_(&is[0], &x, &cq0);
        if (cq0 != 0.0) {
            vkrfprintf(stderr, "\nCq(0) must be equal to 0\n");
            raiseLevel(level, kLevelFatal);
        }
    }
    // Only the quantity that the chosen method uses is checked. The checkvalue lower bounds of
    // -1e-30 let zero pass.
    if (method == 1) {
        if (real[2] < 0) {
            vkrfprintf(stderr, "Characteristic flow rate at maximum opening value should be positive\n");
            raiseLevel(level, kLevelFatal);
        }
    } else if (real[4] < 0) {
        vkrfprintf(stderr, "Equivalent orifice diameter should be positive\n");
        raiseLevel(level, kLevelFatal);
    }
    checkvalue(real[1] - real[0], 1e-30, 1e+30, code, *n,
               "Maximum signal - minimum signal must be greater than zero", 1);
    if (method == 1) {
        checkvalue(real[2], -1e-30, 1e+06, code, *n,
                   "Characteristic flow rate at maximum opening value unsuitable", 1);
        checkvalue(real[3], 1e-06, 10000, code, *n, "Corresponding pressure drop value unsuitable", 1);
    } else {
        checkvalue(real[4], -1e-30, 1e+06, code, *n, "Equivalent orifice diameter value unsuitable", 1);
    }
    checkOption(method, 1, 2, "method of computation", level);
    checkOption(integer[1], 0, 100, "index of hydraulic fluid", level);
    checkOption(splineType, 1, 2, "spline type", level);
    checkOption(linoor, 1, 3, "linear data out of range mode", level);
    checkOption(disc, 1, 2, "discontinuity handling", level);
    checkOption(bc, 1, 3, "boundary conditions", level);
    checkOption(cuboor, 1, 2, "cubic data out of range mode", level);
    initEpilogue(level, code, *n);

    // Conversions come after the checks, which read user units. Here no viscosity is read or
    // converted.
    real[2] *= kLpm;
    real[3] *= kBar;
    real[4] *= kMm;
    sethdind_(&integer[1]);
    // Method 1 uses the circuit fluid at 0 bar gauge. Its kinematic viscosity is dynamic viscosity
    // over density.
    if (method == 1) {
        double zero = 0.0, d = 0.0;
        const double rho = rhoatp_(&zero), nu = muatp_(&zero) / rho;
        // EqGeneralArea_ does not write the area of a zero flow: that
        // orifice is closed, whatever an earlier run stored.
        rs[0] = 0.0;
        EqGeneralArea_(&rho, &real[2], &real[3], &nu, &is[0], &rs[0], &d);
    } else {
        // For example, 2 mm becomes 0.002 m, which gives 3.14159e-6 m2.
        rs[0] = (real[4] * kPi) * real[4] * 0.25;
    }
}

void vor006_(int *n, double *command, double *qb, double *pb, double *pa, double *cq, double *lambda,
             double *flv, double *area, int absFlag, double *absDest, double *powerRorif, int signedFlag,
             double *signedDest, double *real, int *integer, char **text, double *rs, int *is)
{
    toSI(pb, kBar);
    toSI(pa, kBar);
    sethdind_(&integer[1]);
    // The limiter state sits in is[2], since is[0] holds the function handle.
    const double x = dlimit_(command, &real[0], &real[1], &is[2]);
    const double f = (x - real[0]) / (real[1] - real[0]);
    *area = f >= 0 ? f * rs[0] : 0.0;
    // This is the diameter of the circle of the same area. For example, 3.14159e-6 m2 gives 0.002
    // m, and a closed orifice gives 0.
    double dh = 2.0 * std::sqrt(*area / kPi);
    *qb = orif4f_(pa, pb, area, &dh, &is[0], cq, lambda, flv);
    if (powerWanted(absFlag, signedFlag))
        writePower(orificePower(*qb, pa, pb), powerRorif, signedFlag, signedDest, absFlag, absDest);
    // pb and pa go back to bar, the flow to L/min and the area to mm2.
    fromSI(qb, kLpm);
    fromSI(pb, kBar);
    fromSI(pa, kBar);
    fromSI(area, kMm2);
}

}  // extern "C"
