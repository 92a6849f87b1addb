// What the ball poppets share: the checks of their opening limits, flow
// coefficient and zero-lift volumes, the seat flow from the opening, the jet
// force with the force it leaves on the moving body, and their powers.
#pragma once

namespace vkrcomp::poppet {

// Each fault prints its line and raises the level.
void checkOpenings(double xmin, double xmax, int &level);
void checkCriticalFlowNumber(double lcrit, int &level);
void checkJetCoefficient(double cj, int &level);
void checkZeroLiftVolumes(double v10, double v20, int &level);

// Orifice flow from port 1 to port 2 (SI). The opening area and hydraulic
// diameter are first clamped at 0 in place: a lift held between its limits
// while it has gone below the seat must not give a negative coefficient.
double seatFlow(const double *p1, const double *p2, double &area, double &dh, double cqmax,
                double lcrit, double *cq, double *lambda, double *flv);

// Jet force (N) of the flow through the opening, faded in around the
// minimum-area opening, and the force sent on by the ball body: the
// arriving force less the jet force plus the pressures on the ball and its
// rods. Everything SI; xlift is the unlimited lift.
double jetForce(double p1, double p2, double xlift, double area, double cq, double da,
                double db, double xmin, double cj);
double bodyForce(double arriving, double fjet, double p1, double p2, double da, double dro,
                 double drs);

// The force macro of both poppets on their user-unit variables (bar, mm,
// mm2): the jet force (N), returned, and the force the body sends on.
double forceMacro(double *p1, double *p2, const double *arriving, double *sent, double *xlift,
                  double *area, const double *cq, double *da, double db, double xmin, double cj,
                  double dro, double drs);

// Hydraulic power lost in the orifice (W).
double orificePower(double qnom, const double *p1, const double *p2);

// One power variable with its signed and absolute destinations.
struct PowerOut {
    double *variable;
    double *signedDest;
    double *absDest;
};
// The three powers, written under the flags of the first variable's pairs.
void writePowers(int signedFlag, int absFlag, double orifice, PowerOut rorif, double atm,
                 PowerOut spatm, double jet, PowerOut sfjet);

}  // namespace vkrcomp::poppet
