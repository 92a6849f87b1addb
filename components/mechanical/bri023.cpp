// BRI023: an inner body (piston) sliding in an envelope on an inclined axis,
// Karnopp friction between the two, viscous and windage friction, and six
// elastic end stops: inner body against envelope, envelope against the
// fixed reference, inner body against the fixed reference.
#include <cmath>
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// Indices of the parameters in real[]: the two masses, the stiction and Coulomb levels, the
// viscous and windage coefficients, the stick velocity threshold, the Stribeck constant, three
// pairs of travel limits, the stop stiffness, damping and ramp, and the axis angle.
enum {
    kM1, kM2, kFs, kFc, kCv, kCw, kDv, kVs,
    kRelMin, kRelMax, kEnvMin, kEnvMax, kInMin, kInMax,
    kStiffness, kDamping, kRamp, kAngle
};
// Slots in is[]: is[0] to is[5] hold the contact latch of each stop passed to endst1b_, is[6] the
// stuck or slipping latch of linert2c_, and the last four hold the activity bookkeeping.
enum { kStickSlot = 6, kActFrictSlot = 10, kActMass1Slot, kActMass2Slot, kActStopSlot };
// The value endst1b_ writes into a stop's slot while that stop is in contact.
enum { kContact = 0 };

// A fault makes the instance fatal, while intoStop only warns: a start inside a stop is still run,
// and that stop then pushes back at once.
void fault(int &level, const char *text)
{
    vkrfprintf(stderr, "%s", text);
    raiseLevel(level, kLevelFatal);
}

void intoStop(int &level, const char *text)
{
    vkrfprintf(stderr, "%s", text);
    vkrfprintf(stderr, "\nThis may give rise to a huge contact force");
    raiseLevel(level, kLevelWarning);
}

}  // namespace

extern "C" {

// Checks the start positions against every stop and then the parameters. After initEpilogue it
// converts the stop stiffness, damping and ramp and the angle, and stores each mass's weight
// factor for bri023_.
void bri023in_(int *n, double *real, int *, double *rs, int *, double *, double *x3, double *,
               double *x4)
{
    const double *p = real;
    const double x30 = *x3, x40 = *x4;
    int level = kLevelOk;
    // x40 - x30 is the relative displacement bri023_ computes, so this is the start at which
    // pen[0] is already positive.
    if (x40 < x30 + p[kRelMin])
        intoStop(level, "\nInitial mass displacement m1 into the lower endstop (inner mass "
                        "(piston)/envelope)");
    if (x40 > x30 + p[kRelMax])
        intoStop(level, "\nInitial mass displacement m1 into the upper endstop (inner "
                        "body/envelope)");
    if (x40 < p[kInMin])
        intoStop(level, "\nInitial mass displacement m1 into the lower endstop (inner mass "
                        "(piston)/fixed reference)");
    if (x40 > p[kInMax])
        intoStop(level, "\nInitial mass displacement m1 into the upper endstop (inner body/fixed "
                        "reference)");
    if (x30 < p[kEnvMin])
        intoStop(level, "\nInitial mass displacement m2 into the lower endstop (envelope/fixed "
                        "reference)");
    if (x30 > p[kEnvMax])
        intoStop(level, "\nInitial mass displacement m2 into the upper endstop (envelope/fixed "
                        "reference)");

    if (!(p[kM1] > 0.0)) fault(level, "\nMass of inner body (piston) (M1) must be > 0");
    if (!(p[kM2] > 0.0)) fault(level, "\nMass of envelope (M2) must be > 0");
    if (!(p[kFs] >= 0.0)) fault(level, "\nStiction friction force (static) must be >= 0");
    if (!(p[kFc] >= 0.0)) fault(level, "\nCoulomb friction force (dynamic) must be >= 0");
    // Unlike the other checks, a Coulomb level above stiction only warns.
    if (p[kFc] > p[kFs]) {
        vkrfprintf(stderr, "\nCoulomb friction force (dynamic) is usually smaller than stiction "
                           "friction force (static). But some chemical particles can change this "
                           "behavior.");
        raiseLevel(level, kLevelWarning);
    }
    if (!(p[kCv] >= 0.0)) fault(level, "\nViscous friction must be >= 0");
    if (!(p[kCw] >= 0.0)) fault(level, "\nWindage friction must be >= 0");
    if (!(p[kDv] > 0.0)) fault(level, "\nStick velocity threshold must be > 0");
    if (!(p[kVs] > 0.0)) fault(level, "\nStribeck constant must be > 0");
    if (!(p[kRelMin] <= p[kRelMax]))
        fault(level, "\nLower displacement limit must be smaller than \nhigher displacement limit "
                     "(inner mass (piston)/envelope) ");
    if (!(p[kEnvMin] <= p[kEnvMax]))
        fault(level, "\nLower displacement limit must be smaller than \nhigher displacement limit "
                     "(envelope/fixed reference)");
    if (!(p[kInMin] <= p[kInMax]))
        fault(level, "\nLower displacement limit must be smaller than \nhigher displacement limit "
                     "(inner mass (piston)/fixed reference)");
    if (!(p[kStiffness] > 0.0)) fault(level, "\nLower limit stiffness must be > 0");
    if (!(p[kDamping] > 0.0)) fault(level, "\nLower limit contact damping must be > 0");
    if (!(p[kRamp] > 0.0))
        fault(level, "\nValue of lower limit contact damping \n(see documentation) must be > 0");
    // All checks above compare the values as entered, before any unit conversion.
    initEpilogue(level, "BRI023", *n);

    // Only the stiffness, damping and ramp are converted here; bri023_ passes them to endst1b_ for
    // all six stops.
    real[kStiffness] *= kNPerMm;
    real[kDamping] *= kNPerMm;  // N/(mm/s) -> N/(m/s)
    real[kRamp] *= kMm;
    real[kAngle] *= kDeg;
    // Weight factor along the axis, multiplied by gravity in bri023_. For example, an angle of 30
    // degrees and M1 = 2 give rs[1] = 0.5 * 2 = 1.
    rs[1] = std::sin(real[kAngle]) * real[kM1];
    rs[2] = std::sin(real[kAngle]) * real[kM2];
}

void bri023_(int *n, double *p1, double *p2, double *v3, double *v3dot, double *x3,
             double *x3dot, double *acc3, double *p3, double *v4, double *v4dot, double *x4,
             double *x4dot, double *acc4, double *p4, double *fmin, double *fmax, double *fmin2,
             double *fmax2, double *vrel, double *xrel, double *sfric, double *stick,
             double *actRfrict, double *actImass1, double *actImass2, double *actCendstop,
             double *real, int *integer, double *rs, int *is, double *)
{
    // These are not const because linert2c_ and endst1b_ take them by pointer.
    double M1 = real[kM1], M2 = real[kM2], Fs = real[kFs], Fc = real[kFc];
    double dv = real[kDv], vs = real[kVs];
    const double cv = real[kCv], cw = real[kCw];
    double k = real[kStiffness], c = real[kDamping], x0 = real[kRamp];
    const double g = getgravity_();

    *xrel = *x4 - *x3;
    *vrel = *v4 - *v3;
    // Penetration and its rate of each stop, in the order of their slots.
    double pen[6] = {real[kRelMin] - *xrel, *xrel - real[kRelMax], real[kEnvMin] - *x3,
                     *x3 - real[kEnvMax],   real[kInMin] - *x4,   *x4 - real[kInMax]};
    // Each rate is the time derivative of the matching penetration. For example, with kRelMin =
    // -0.01 and xrel = -0.012, pen[0] = 0.002 is in contact and closes further while vrel < 0.
    double rate[6] = {-*vrel, *vrel, -*v3, *v3, -*v4, *v4};
    // The two stops of the inner body against the fixed reference have no output of their own, so
    // their forces land here.
    double inner[2];
    // The force of each stop goes to the output in the same order as pen[] and rate[].
    double *force[6] = {fmin, fmax, fmin2, fmax2, &inner[0], &inner[1]};
    // All six stops share one stiffness, damping and ramp. Each latches its own contact in is[i].
    for (int i = 0; i < 6; i++) endst1b_(&pen[i], &rate[i], &k, &c, &x0, force[i], &is[i]);

    // The sign of vrel makes the squared windage term oppose the relative motion. At zero velocity
    // the term is zero, so the choice of +1 there does no harm.
    const double sr = *vrel >= 0.0 ? 1.0 : -1.0;
    const double s3 = *v3 >= 0.0 ? 1.0 : -1.0;
    // Net force on the inner body without dry friction: the port pressures, the lower stops
    // pushing it up and the upper stops down, its weight, and viscous and windage drag relative to
    // the envelope.
    double F4 = *p1 - *p4 + *fmin - *fmax - rs[1] * g + inner[0] - inner[1] - *vrel * cv -
                (*vrel * cw * *vrel) * sr;
    // The envelope takes the reaction of the relative stops and drag, and adds its own stops,
    // weight and drag against the fixed reference.
    double F3 = *p2 - *p3 - *fmin + *fmax + *vrel * cv + (*vrel * cw * *vrel) * sr + *fmin2 -
                *fmax2 - rs[2] * g - *v3 * cv - (*v3 * cw * *v3) * s3;

    // With no dry friction both masses accelerate freely, and nothing is ever reported as stuck.
    if (Fs == 0.0 && Fc == 0.0) {
        *sfric = 0.0;
        *stick = 0.0;
        *v3dot = F3 / M2;
        *x3dot = *v3;
        *v4dot = F4 / M1;
        *x4dot = *v4;
    } else {
        // The inner body is passed first. The friction is subtracted from F4 and added to F3,
        // integer[0] switches the Stribeck curve, is[6] holds the latch and rs[0] receives 1 when
        // stuck and 0 when slipping.
        linert2c_(&M1, &M2, v4, v3, &F4, &F3, &Fs, &Fc, &dv, &vs, &integer[0], sfric, v4dot,
                  v3dot, x4dot, x3dot, &is[kStickSlot], &rs[0]);
        *stick = rs[0];
    }
    *acc4 = *v4dot;
    *acc3 = *v3dot;

    // The power balance is computed only when activity reporting is on.
    if (isactivity_() == 1) {
        // Power stored in each mass's kinetic energy, m * a * v.
        double pMass1 = (*v4dot * M1) * *v4;
        double pMass2 = (*v3dot * M2) * *v3;
        const double vr = *vrel, ve = *v3;
        // Dissipated drag power for the relative motion and the envelope's motion. It is never
        // negative because bri023in_ makes cv and cw non-negative fatal otherwise.
        double pR = cv * (vr * vr) + cw * (vr * vr) * std::fabs(vr) + cv * (ve * ve) +
                    cw * (ve * ve) * std::fabs(ve);
        double pC = 0.0;
        // The stops against the fixed reference and the dry friction are
        // left out of the balance.
        for (int i = 0; i < 4; i++) {
            // A separated stop exchanges no power.
            if (is[i] != kContact) continue;
            // The spring part k * pen goes into the stored power and the damping part c * rate *
            // rate into the dissipated power.
            pC += (k * pen[i]) * rate[i];
            pR += (c * rate[i]) * rate[i];
        }
        setactivity_(&is[kActFrictSlot], actRfrict, &pR, "BRI023", n, "mechanical", "R");
        setactivity_(&is[kActMass1Slot], actImass1, &pMass1, "BRI023", n, "mechanical", "I");
        setactivity_(&is[kActMass2Slot], actImass2, &pMass2, "BRI023", n, "mechanical", "I");
        setactivity_(&is[kActStopSlot], actCendstop, &pC, "BRI023", n, "mechanical", "C");
    }
}

}  // extern "C"
