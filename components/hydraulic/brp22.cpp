// BRP22: ball poppet on a sharp-edged seat carried between two moving
// bodies. The lift is the port-6 body's displacement relative to the port-5
// body plus an offset; the lift limiter's end state is latched in
// IntStore[0] and the full-opening lift kept in RealStore[1].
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

// Models a ball poppet whose lift follows two moving bodies. brp22in_ checks the parameters in
// user units, then converts lengths and volumes to SI in place and stores three areas in
// RealStore; every later routine reads those converted values, so it must run first and only once.
// brp22_macro0_ turns the body positions into a lift in mm. brp22_macro1_ gets the seat opening,
// flow and dead-volume terms from asphsea_ and seatFlow, and brp22_macro2_ hands the forces to
// forceMacro. brp22_ sums throttled, displaced and swept flows into the port flows and volumes,
// and can also write three power terms.
enum { kDs, kDb, kDro, kDrs, kCqmax, kLcrit, kX0, kXmin, kXmax, kCj, kV10, kV20 };
// kXfull is written by asphsea_ on each brp22_macro1_ call; the other three slots are filled once
// by brp22in_.
enum { kAs, kXfull, kA1, kA2 };  // RealStore

const double kPi = 3.141592653589793;

// Prints the message and raises the level to fatal without stopping, so every failed check is
// reported before initEpilogue acts on the final level.
void fault(const char *message, int &level)
{
    vkrfprintf(stderr, "%s", message);
    raiseLevel(level, kLevelFatal);
}

}  // namespace

extern "C" {

void brp22in_(int *n, double *real, int *integer, double *rs, int *, int, int, int, int, int,
              int)
{
    const double ds = real[kDs], db = real[kDb], dro = real[kDro], drs = real[kDrs];
    const double cqmax = real[kCqmax];
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    checkOpenings(real[kXmin], real[kXmax], level);
    if (ds <= 0) fault("\nSeat diameter should be strictly positive.\n", level);
    if (db <= 0) fault("\nBall diameter should be strictly positive.\n", level);
    if (dro < 0) fault("\nRod diameter (opposite to seat) should be positive.\n", level);
    if (drs < 0) fault("\nRod diameter (seat side) should be positive.\n", level);
    if (ds > db) fault("\nBall diameter must be greater than seat diameter\n", level);
    if (drs > ds) fault("\nSeat diameter must be greater than rod diameter (seat side).\n", level);
    if (dro > db)
        fault("\nBall diameter must be greater than rod diameter (opposite to seat)\n", level);
    if (cqmax <= 0) fault("\nMaximum flow rate coefficient (cqmax) should be positive.\n", level);
    // A coefficient above 1 is accepted and only raises a warning.
    if (cqmax > 1) {
        vkrfprintf(stderr, "\nUsually, maximum flow rate coefficient (cqmax) is lower than 1.0\n");
        raiseLevel(level, kLevelWarning);
    }
    checkCriticalFlowNumber(real[kLcrit], level);
    checkJetCoefficient(real[kCj], level);
    checkZeroLiftVolumes(real[kV10], real[kV20], level);
    checkOption(integer[0], 0, 100, "index of hydraulic fluid", level);
    // All checks above run on the values in user units; the scaling comes after, so messages and
    // ranges refer to mm and cm3.
    initEpilogue(level, "BRP22", *n);

    // Scales in place, so a second call would scale these slots again.
    for (int i : {kDs, kDb, kDro, kDrs, kX0, kXmin, kXmax}) real[i] *= kMm;
    real[kV10] *= kCm3;
    real[kV20] *= kCm3;
    const double s = real[kDs], o = real[kDro], r = real[kDrs];
    // Net area between the two rod diameters; it is zero or negative when the seat-side rod is at
    // least as thick as the opposite rod, and brp22_ then leaves out every rod-area term.
    rs[kAs] = (o * o - r * r) * 0.7853981633974483;
    // Seat area less the opposite rod, and on the next line less the seat-side rod; brp22_
    // multiplies them by the port-6 displacement and velocity for the swept volumes and flows.
    rs[kA1] = (s * s - o * o) * kPi * 0.25;
    rs[kA2] = (s * s - r * r) * kPi * 0.25;
}

double brp22_macro0_(int *, double *x6, double *x5, double *real, int *, double *, int *)
{
    // Positions and offset are in metres after brp22in_, so dividing by 0.001 yields mm: x6 =
    // 0.002, x5 = 0.0005 and x0 = 0.0001 give 1.6 mm.
    return ((*x6 - *x5) + real[kX0]) / 0.001;
}

double brp22_macro1_(int *, double *p1, double *p2, double *xlift, double *qnom, double *cq,
                     double *lambda, double *flv, double *da, double *dv, double *dvdx,
                     double *real, int *integer, double *rs, int *is)
{
    // The arguments are converted in place and restored before returning, so the caller sees its
    // own units again.
    toSI(p1, kBar);
    toSI(p2, kBar);
    toSI(xlift, kMm);
    sethdind_(&integer[0]);
    double area, dh;
    // Besides area and hydraulic diameter, asphsea_ fills da, dv and dvdx, writes the full-opening
    // lift into rs[kXfull] and the limiter state into is[0].
    asphsea_(xlift, &real[kXmin], &real[kXmax], &real[kDs], &real[kDb], &real[kDrs], &area, &dh,
             da, &rs[kXfull], dv, dvdx, &is[0]);
    *qnom = seatFlow(p1, p2, area, dh, real[kCqmax], real[kLcrit], cq, lambda, flv);
    fromSI(p1, kBar);
    fromSI(p2, kBar);
    fromSI(xlift, kMm);
    fromSI(qnom, kLpm);
    fromSI(da, kMm);
    // area is a local in SI, so it is scaled to mm2 in the return value rather than through
    // fromSI.
    return area / kMm2;
}

double brp22_macro2_(int *, double *p1, double *p2, double *f4, double *f6, double *xlift,
                     double *area, double *cq, double *da, double *real, int *, double *, int *)
{
    // No unit conversion happens here: the port and force arguments go through as received,
    // together with the SI-scaled ball, rod and lift parameters.
    return forceMacro(p1, p2, f4, f6, xlift, area, cq, da, real[kDb], real[kXmin], real[kCj],
                      real[kDro], real[kDrs]);
}

void brp22_(int *, double *q1, double *vol1, double *p1, double *q2, double *vol2, double *p2,
            double *, double *, double *v6, double *x6, double *, double *v5, double *,
            double *xlift, double *area, double *qnom, double *, double *, double *, double *da,
            double *dv, double *dvdx, double *fjet, int absFlag, double *rorifAbs,
            double *powerRorif, int signedFlag, double *rorifSigned, double *powerSpatm,
            int, double *spatmSigned, int, double *spatmAbs, double *powerSfjet, int,
            double *sfjetSigned, int, double *sfjetAbs, double *real, int *integer, double *rs,
            int *is)
{
    toSI(p1, kBar);
    toSI(p2, kBar);
    toSI(xlift, kMm);
    toSI(area, kMm2);
    toSI(qnom, kLpm);
    toSI(da, kMm);
    sethdind_(&integer[0]);
    const double as = rs[kAs], a1 = rs[kA1], a2 = rs[kA2];
    const double rel = *v5 - *v6;  // the lift shrinks at this rate

    // The throttled flow qnom leaves port 1 and enters port 2.
    double flow1 = -*qnom, flow2 = *qnom;
    // Only while is[0] is zero does the ball displacement add flow: rel times dvdx, scaled per
    // port by q0top_ at that port's pressure.
    if (is[0] == 0) {
        flow1 = flow1 - rel * *dvdx / q0top_(p1);
        flow2 = flow2 + rel * *dvdx / q0top_(p2);
    }
    // Motion of the port-6 body sweeps a1 on the port-1 side and a2 on the port-2 side with
    // opposite signs, matching the volume terms below.
    flow1 = flow1 - *v6 * a1 / q0top_(p1);
    flow2 = flow2 + *v6 * a2 / q0top_(p2);
    // The volumes change with x6 in the same opposite senses, and dv moves from side 1 to side 2.
    double volume1 = a1 * *x6 + real[kV10] - *dv;
    double volume2 = (real[kV20] - a2 * *x6) + *dv;
    // The rod-area term applies while the poppet is lifted, or at zero lift only when rel is
    // negative so the lift is growing; it is skipped when as is not positive.
    if ((*xlift > 0 || (*xlift == 0 && rel < 0)) && as > 0) {
        volume1 = volume1 + *xlift * as;
        flow1 = flow1 + rel * as / q0top_(p1);
    }
    *q1 = flow1;
    *q2 = flow2;
    *vol1 = volume1;
    *vol2 = volume2;

    // The terms are orifice power from qnom and the two pressures, atmospheric pressure acting on
    // as moving at v5, and jet force times rel.
    if (powerWanted(absFlag, signedFlag))
        writePowers(signedFlag, absFlag, orificePower(*qnom, p1, p2),
                    {powerRorif, rorifSigned, rorifAbs}, as * getatp_() * *v5,
                    {powerSpatm, spatmSigned, spatmAbs}, *fjet * rel,
                    {powerSfjet, sfjetSigned, sfjetAbs});

    // Every converted input is restored, including qnom and da, which this routine reads but does
    // not change.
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
}

}  // extern "C"
