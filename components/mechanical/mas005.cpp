// MAS005: translating mass on an inclined axis with Coulomb, stiction,
// viscous and windage friction between two rigid end stops.
#include <cmath>
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// Indices in real[].
enum { kMass, kVisc, kWindage, kCoulomb, kStiction, kLower, kUpper, kAngle };

// Every failed check here is fatal.
void fault(int &level, const char *text)
{
    vkrfprintf(stderr, "%s", text);
    raiseLevel(level, kLevelFatal);
}

}  // namespace

extern "C" {

// Checks the mass, friction, limits and start position. It converts the angle and keeps the weight
// factor sin(angle) * m in rs[0].
void mas005in_(int *n, double *real, double *rs, int *, double *, double *x1, int, int, int, int,
               int, int)
{
    const double m = real[kMass], cv = real[kVisc], cw = real[kWindage];
    const double Fc = real[kCoulomb], Fs = real[kStiction];
    const double lower = real[kLower], upper = real[kUpper], x0 = *x1;
    int level = kLevelOk;
    if (!(m > 0.0)) fault(level, "\nMass must be positive\n");
    if (!(Fc >= 0.0)) fault(level, "\nCoulomb friction cannot be negative\n");
    if (!(Fs >= 0.0)) fault(level, "\nStiction friction cannot be negative\n");
    // Here, unlike BRI023, a Coulomb level above stiction is fatal.
    if (Fc > Fs) fault(level, "\nCoulomb friction cannot be greater than stiction\n");
    if (!(cv >= 0.0)) fault(level, "\nViscous friction coefficient cannot be negative\n");
    if (!(cw >= 0.0)) fault(level, "\nWindage coefficient cannot be negative\n");
    if (!(lower <= upper))
        fault(level, "\nLower displacement limit must be smaller than \nhigher displacement limit");
    // A start exactly on a limit is accepted.
    if (lower > x0)
        fault(level, "\nInitial mass displacement must be greater \nthan lower displacement limit");
    if (upper < x0)
        fault(level, "\nInitial mass displacement must be smaller \nthan higher displacement limit");
    initEpilogue(level, "MAS005", *n);

    real[kAngle] *= kDeg;
    rs[0] = std::sin(real[kAngle]) * m;
}

void mas005_(int *, double *v1, double *v1dot, double *x1, double *x1dot, double *a1, double *f1,
             double *f2, double *Fvisc, int flagA, double *destA, double *powerRfrict, int flagB,
             double *destB, int, double *destC, double *powerImass, int, double *destD, int,
             double *destE, double *powerSgrav, int, double *destF, double *real, double *rs,
             int *is)
{
    double m = real[kMass], cv = real[kVisc], cw = real[kWindage];
    double Fc = real[kCoulomb], Fs = real[kStiction];
    double lower = real[kLower], upper = real[kUpper];
    const double g = getgravity_();
    // Net applied force: the port forces plus the weight component along the axis.
    double F = (*f2 - *f1) + rs[0] * g;
    // Friction first: linert_ sets the acceleration and latches sliding or stuck in is[0].
    linert_(&m, &F, &cv, &Fc, &Fs, &cw, x1dot, v1, v1dot, &is[0]);
    // The stops come after friction, so a latched stop (is[1]) overrides the friction's result,
    // clamping x1 and zeroing v1, x1dot and v1dot.
    endst2_(x1, x1dot, v1, v1dot, &lower, &upper, &is[1]);
    *a1 = *v1dot;
    *Fvisc = *v1 * real[kVisc];

    if (powerWanted(flagA, flagB)) {
        // Kinetic power m * a * v. The friction power is the applied power left over after it.
        const double pMass = (*a1 * real[kMass]) * *v1;
        const double pGrav = (rs[0] * g) * *v1;
        const double pFrict = (((*f2 + rs[0] * g) - *f1) * *v1) - pMass;
        // The first power variable's pairs steer the pairs of all three.
        writePower(pFrict, powerRfrict, flagB, destB, flagA, destA);
        writePower(pMass, powerImass, flagB, destD, flagA, destC);
        writePower(pGrav, powerSgrav, flagB, destF, flagA, destE);
    }
}

}  // extern "C"
