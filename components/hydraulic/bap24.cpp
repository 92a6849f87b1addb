// BAP24: ball poppet on a conical seat of the housing, carried by one moving
// body. The lift is an offset less the body's displacement; the lift
// limiter's end state is latched in IntStore[0] and the full-opening lift
// kept in RealStore[1]. The swept volume and its slope travel in user units.
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "components/common/vkr_compconv.h"
#include "components/hydraulic/ballpoppet.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;
using namespace vkrcomp::poppet;

namespace {

// Indices into real[], in parameter order. After bap24in_, the lengths are in m and the angle in
// rad.
enum { kDs, kAlpha, kDb, kDro, kDrs, kCqmax, kLcrit, kX0, kXmin, kXmax, kCj, kV10, kV20 };
// rs[kAs] is the area between the two rods. rs[kXfull] is the full-opening lift that asphsea1_
// writes.
enum { kAs, kXfull };  // RealStore

const double kPi = 3.141592653589793;

void fault(const char *message, int &level)
{
    vkrfprintf(stderr, "%s", message);
    raiseLevel(level, kLevelFatal);
}

}  // namespace

extern "C" {

// Every check runs on the user-unit values (alpha in degrees) before the SI conversion, so the
// conversion must stay after initEpilogue.
void bap24in_(int *n, double *real, int *integer, double *rs, int *, int, int, int, int, int,
              int)
{
    const double ds = real[kDs], alpha = real[kAlpha], db = real[kDb], dro = real[kDro],
                 drs = real[kDrs], cqmax = real[kCqmax];
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    checkOpenings(real[kXmin], real[kXmax], level);
    if (ds <= 0) fault("\nSeat diameter should be strictly positive.\n", level);
    if (alpha <= 0 || alpha > 90)
        fault("\nSeat semi-angle should be in range ]0 ; 90] [degree].\n", level);
    if (db <= 0) fault("\nBall diameter should be strictly positive.\n", level);
    if (dro < 0) fault("\nRod diameter (opposite to seat) should be positive.\n", level);
    if (drs < 0) fault("\nRod diameter (seat side) should be positive.\n", level);
    // The else branch runs only when ds <= db, so asin gets an argument of at most 1. For ds=8,
    // db=10, asin(0.8) is about 53.13 degrees, so alpha must stay below about 36.87.
    if (ds > db)
        fault("\nBall diameter must be greater than seat diameter.\n", level);
    else if (std::asin(ds / db) * 180.0 / kPi + alpha >= 90)
        // The cone is steeper than the ball where it would touch: it sits
        // on the bore's edge instead.
        fault("The combination of ball diameter, seat diameter and conical seat semi-angle\n"
              "means the ball cannot rest on the conical seat.\n"
              "The situation must be treated as a circular hole.\n",
              level);
    if (drs >= ds) fault("\nSeat diameter must be greater than rod diameter (seat side).\n", level);
    if (dro > db)
        fault("\nBall diameter must be greater than rod diameter (opposite to seat).\n", level);
    if (cqmax <= 0) fault("\nMaximum flow rate coefficient (cqmax) should be positive.\n", level);
    // A cqmax above 1 only warns.
    if (cqmax > 1) {
        vkrfprintf(stderr, "\nUsually, maximum flow rate coefficient (cqmax) is lower than 1.\n");
        raiseLevel(level, kLevelWarning);
    }
    checkCriticalFlowNumber(real[kLcrit], level);
    checkJetCoefficient(real[kCj], level);
    checkZeroLiftVolumes(real[kV10], real[kV20], level);
    checkOption(integer[0], 0, 100, "index of hydraulic fluid", level);
    initEpilogue(level, "BAP24", *n);

    // cqmax, lcrit and cj are unitless and stay as given.
    real[kDs] *= kMm;
    real[kAlpha] *= kDeg;
    for (int i : {kDb, kDro, kDrs, kX0, kXmin, kXmax}) real[i] *= kMm;
    real[kV10] *= kCm3;
    real[kV20] *= kCm3;
    // The area is pi/4 * (dro^2 - drs^2). It is zero or negative when drs >= dro, and bap24_ uses
    // it only when positive.
    rs[kAs] = (real[kDro] * real[kDro] - real[kDrs] * real[kDrs]) * kPi * 0.25;
}

double bap24_macro0_(int *, double *x4, double *real, int *, double *, int *)
{
    // The result is in mm from m values: x0 = 0.002 and x4 = 0.0005 give 1.5. It goes negative
    // once the body passes the offset.
    return (real[kX0] - *x4) / 0.001;
}

// asphsea1_ gives the opening area, hydraulic diameter, da, dv, dvdx and the full-opening lift,
// and latches its end state in is[0]. seatFlow then clamps area and dh at 0 before the flow, so
// the returned area in mm2 is never negative.
double bap24_macro1_(int *, double *p1, double *p2, double *xlift, double *qnom, double *cq,
                     double *lambda, double *flv, double *da, double *dv, double *dvdx,
                     double *real, int *integer, double *rs, int *is)
{
    toSI(p1, kBar);
    toSI(p2, kBar);
    toSI(xlift, kMm);
    // Selects the fluid before any property routine reads it.
    sethdind_(&integer[0]);
    double area, dh;
    asphsea1_(xlift, &real[kXmin], &real[kXmax], &real[kDs], &real[kAlpha], &real[kDb],
              &real[kDrs], &area, &dh, da, &rs[kXfull], dv, dvdx, &is[0]);
    *qnom = seatFlow(p1, p2, area, dh, real[kCqmax], real[kLcrit], cq, lambda, flv);
    fromSI(p1, kBar);
    fromSI(p2, kBar);
    fromSI(xlift, kMm);
    fromSI(qnom, kLpm);
    fromSI(da, kMm);
    fromSI(dv, kCm3);
    fromSI(dvdx, kLpm);
    return area / kMm2;
}

double bap24_macro2_(int *, double *p1, double *p2, double *f3, double *f4, double *xlift,
                     double *area, double *cq, double *da, double *real, int *, double *, int *)
{
    return forceMacro(p1, p2, f3, f4, xlift, area, cq, da, real[kDb], real[kXmin], real[kCj],
                      real[kDro], real[kDrs]);
}

void bap24_(int *, double *q1, double *vol1, double *p1, double *q2, double *vol2, double *p2,
            double *, double *, double *v4, double *, double *xlift, double *area, double *qnom,
            double *, double *, double *, double *da, double *dv, double *dvdx, double *fjet,
            int absFlag, double *rorifAbs, double *powerRorif, int signedFlag,
            double *rorifSigned, double *powerSpatm, int, double *spatmSigned, int,
            double *spatmAbs, double *powerSfjet, int, double *sfjetSigned, int,
            double *sfjetAbs, double *real, int *integer, double *rs, int *is)
{
    toSI(p1, kBar);
    toSI(p2, kBar);
    toSI(xlift, kMm);
    toSI(area, kMm2);
    toSI(qnom, kLpm);
    toSI(da, kMm);
    toSI(dv, kCm3);
    toSI(dvdx, kLpm);
    sethdind_(&integer[0]);
    const double as = rs[kAs];

    // A positive qnom flows from port 1 to port 2, so port 1 loses it and port 2 gains it.
    double flow1 = -*qnom, flow2 = *qnom;
    // The displacement flow v4*dvdx enters port 2 and leaves port 1 only while IntStore[0] is 0.
    if (is[0] == 0) {
        flow2 = flow2 + *v4 * *dvdx / q0top_(p2);
        flow1 = flow1 - *v4 * *dvdx / q0top_(p1);
    }
    // dv moves from the port 1 side to the port 2 side. The rod annulus counts at port 1 only once
    // open, or at zero lift while v4 < 0 is opening it.
    double volume2 = *dv + real[kV20];
    double volume1 = real[kV10] - *dv;
    // The lift grows while the body moves back (v4 < 0).
    if ((*xlift > 0 || (*xlift == 0 && *v4 < 0)) && as > 0) {
        // Each flow is divided by q0top_ of its own port's pressure.
        flow1 = flow1 + *v4 * as / q0top_(p1);
        volume1 = volume1 + *xlift * as;
    }
    *q1 = flow1;
    *q2 = flow2;
    *vol1 = volume1;
    *vol2 = volume2;

    // Three powers are written: orifice loss, atmospheric pressure on the annulus (as*patm*v4) and
    // jet (fjet*v4). Only the first pair's flags count; the later pairs' flags are unnamed and
    // ignored.
    if (powerWanted(absFlag, signedFlag))
        writePowers(signedFlag, absFlag, orificePower(*qnom, p1, p2),
                    {powerRorif, rorifSigned, rorifAbs}, as * getatp_() * *v4,
                    {powerSpatm, spatmSigned, spatmAbs}, *fjet * *v4,
                    {powerSfjet, sfjetSigned, sfjetAbs});

    // Restores user units on every variable converted above, including the inputs.
    fromSI(q1, kLpm);
    fromSI(q2, kLpm);
    fromSI(vol1, kCm3);
    fromSI(vol2, kCm3);
    fromSI(p1, kBar);
    fromSI(p2, kBar);
    fromSI(xlift, kMm);
    fromSI(area, kMm2);
    fromSI(qnom, kLpm);
    fromSI(da, kMm);
    fromSI(dv, kCm3);
    fromSI(dvdx, kLpm);
}

}  // extern "C"
