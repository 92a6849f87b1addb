// Checks, seat flow, jet and body forces and powers shared by the ball
// poppets.
#include "components/hydraulic/ballpoppet.h"

#include <cmath>
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

namespace vkrcomp::poppet {

namespace {

const double kPi = 3.141592653589793;

// Prints the message as given and raises the level to fatal. Checking goes on, so every fault is
// printed before initEpilogue stops the run.
void fault(const char *message, int &level)
{
    vkrfprintf(stderr, "%s", message);
    raiseLevel(level, kLevelFatal);
}

}  // namespace

void checkOpenings(double xmin, double xmax, int &level)
{
    if (xmin < 0) fault("\nOpening for minimum area should be positive.\n", level);
    if (xmax < 0) fault("\nOpening for maximum area should be positive.\n", level);
    if (xmin > xmax)
        fault("\nOpening for minimum area must be smaller than Opening for maximum area.\n",
              level);
}

void checkCriticalFlowNumber(double lcrit, int &level)
{
    if (lcrit <= 0) fault("\nCritical flow number should be positive.\n", level);
}

void checkJetCoefficient(double cj, int &level)
{
    // A coefficient outside [0, 1] only warns.
    if (cj < 0 || cj > 1) {
        vkrfprintf(stderr, "\nUsually, jet force coefficient is in range [0; 1].\n");
        raiseLevel(level, kLevelWarning);
    }
}

void checkZeroLiftVolumes(double v10, double v20, int &level)
{
    if (v10 < 0) fault("\nVolume at port 1 corresponding to zero lift should be positive.\n", level);
    if (v20 < 0) fault("\nVolume at port 2 corresponding to zero lift should be positive.\n", level);
}

double seatFlow(const double *p1, const double *p2, double &area, double &dh, double cqmax,
                double lcrit, double *cq, double *lambda, double *flv)
{
    if (area < 0.0) area = 0.0;
    if (dh < 0.0) dh = 0.0;
    return orif3f_(p1, p2, &area, &dh, &cqmax, &lcrit, cq, lambda, flv);
}

double jetForce(double p1, double p2, double xlift, double area, double cq, double da,
                double db, double xmin, double cj)
{
    // A zero coefficient returns before acos, so da/db is not evaluated.
    if (cj == 0.0) return 0.0;
    double dp = p2 - p1;
    double theta = std::acos(da / db);
    double fjet = jetforc_(&cq, &area, &dp, &theta) * cj;
    // The fade factor is 0.5 at xlift = xmin, about 0.018 at xlift = 0 and about 0.982 at 2*xmin.
    // The 1e-09 keeps the division finite when xmin is 0.
    return fjet * ((std::tanh(2.0 * (xlift - xmin) / (xmin + 1e-09)) + 1.0) * 0.5);
}

double bodyForce(double arriving, double fjet, double p1, double p2, double da, double dro,
                 double drs)
{
    // ada is the area of a circle of diameter da. Port 2 acts on it less the seat-side rod area,
    // and port 1 on it less the opposite rod area.
    const double ada = da * da * kPi * 0.25;
    return ((arriving - fjet) + p2 * (drs * drs * kPi * (-0.25) + ada)) -
           p1 * (dro * dro * kPi * (-0.25) + ada);
}

double forceMacro(double *p1, double *p2, const double *arriving, double *sent, double *xlift,
                  double *area, const double *cq, double *da, double db, double xmin, double cj,
                  double dro, double drs)
{
    // Converts the caller's variables to SI in place and back after the computation, so they
    // return in user units up to rounding.
    toSI(p1, kBar);
    toSI(p2, kBar);
    toSI(xlift, kMm);
    toSI(area, kMm2);
    toSI(da, kMm);
    const double fjet = jetForce(*p1, *p2, *xlift, *area, *cq, *da, db, xmin, cj);
    *sent = bodyForce(*arriving, fjet, *p1, *p2, *da, dro, drs);
    fromSI(p1, kBar);
    fromSI(p2, kBar);
    fromSI(xlift, kMm);
    fromSI(area, kMm2);
    fromSI(da, kMm);
    return fjet;
}

double orificePower(double qnom, const double *p1, const double *p2)
{
    const double patm = getatp_();
    // The orifice power is the difference between the ports' (p + patm) * q0top_(p) terms, times
    // -qnom.
    return -qnom * ((*p2 + patm) * q0top_(p2) - (*p1 + patm) * q0top_(p1));
}

void writePowers(int signedFlag, int absFlag, double orifice, PowerOut rorif, double atm,
                 PowerOut spatm, double jet, PowerOut sfjet)
{
    // All three powers use the same two flags.
    writePower(orifice, rorif.variable, signedFlag, rorif.signedDest, absFlag, rorif.absDest);
    writePower(atm, spatm.variable, signedFlag, spatm.signedDest, absFlag, spatm.absDest);
    writePower(jet, sfjet.variable, signedFlag, sfjet.signedDest, absFlag, sfjet.absDest);
}

}  // namespace vkrcomp::poppet
