// BAI21: one rigid body on an inclined axis between two rigid end stops,
// with viscous and windage friction and Karnopp stick-slip dry friction.
#include <cmath>
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// These are indexes into real[], in parameter order.
enum { kMass, kFs, kFc, kCv, kCw, kDv, kVs, kXmin, kXmax, kAngle };
// These are slots in is[]. rs[1] holds the mass times the sine of the inclination.
enum { kStickSlot = 0, kStopSlot = 2, kActFrictSlot = 3, kActMassSlot = 4 };

// fault does not return early, so every failing check prints its message.
void fault(int &level, const char *text)
{
    vkrfprintf(stderr, "%s", text);
    raiseLevel(level, kLevelFatal);
}

}  // namespace

extern "C" {

void bai21in_(int *n, double *real, int *, double *rs, int *, double *, double *x2)
{
    const double m = real[kMass], Fs = real[kFs], Fc = real[kFc], cv = real[kCv], cw = real[kCw];
    const double dv = real[kDv], vs = real[kVs], xmin = real[kXmin], xmax = real[kXmax];
    const double x0 = *x2;
    int level = kLevelOk;
    if (!(m > 0.0)) fault(level, "\nMass must be > 0");
    if (!(Fs >= 0.0)) fault(level, "\nStiction friction force (static) must be >= 0");
    if (!(Fc >= 0.0)) fault(level, "\nCoulomb friction force (dynamic) must be >= 0");
    if (Fc > Fs)
        fault(level, "\nCoulomb friction force (dynamic) cannot exceed the stiction friction "
                     "force (static)");
    if (!(cv >= 0.0)) fault(level, "\nViscous friction must be >= 0");
    if (!(cw >= 0.0)) fault(level, "\nWindage friction must be >= 0");
    if (!(dv > 0.0)) fault(level, "\nStick velocity threshold must be > 0");
    if (!(vs > 0.0)) fault(level, "\nStribeck constant must be > 0");
    // Equal limits pass. The initial displacement must lie within them, ends included.
    if (!(xmin <= xmax))
        fault(level, "\nLower displacement limit must be smaller than \nhigher displacement limit");
    if (!(x0 >= xmin))
        fault(level, "\nInitial mass displacement must be greater \nthan lower displacement limit");
    if (!(x0 <= xmax))
        fault(level, "\nInitial mass displacement must be smaller \nthan higher displacement limit");
    initEpilogue(level, "BAI21", *n);

    // The angle goes from degrees to radians in place. At 90 degrees rs[1] equals the mass, and at
    // 0 degrees it is zero, so no weight acts along the axis.
    real[kAngle] *= kDeg;
    rs[1] = std::sin(real[kAngle]) * m;
}

void bai21_(int *n, double *f1, double *v2, double *v2dot, double *x2, double *x2dot,
            double *acc2, double *f2, double *ffric, double *stick, double *actRfrict,
            double *actImass, double *real, int *integer, double *rs, int *is)
{
    double m = real[kMass], Fs = real[kFs], Fc = real[kFc], dv = real[kDv], vs = real[kVs];
    double xmin = real[kXmin], xmax = real[kXmax];
    const double cv = real[kCv], cw = real[kCw];
    const double g = getgravity_();
    // Multiplying by s makes the windage term cw*v*|v|, always against the motion. At v = 0, s is
    // 1 but the term is zero.
    const double s = *v2 >= 0.0 ? 1.0 : -1.0;
    double Fnet = ((*f1 - *f2) - rs[1] * g) - *v2 * cv - (*v2 * cw * *v2) * s;

    *ffric = 0.0;
    *v2dot = Fnet / m;
    *x2dot = *v2;
    // The stop decides on the acceleration before dry friction.
    endst2_(x2, x2dot, v2, v2dot, &xmin, &xmax, &is[kStopSlot]);
    // Dry friction is applied only while the body is clear of both stops. linert1c_ may then
    // revise v2dot and x2dot and set ffric and stick.
    if (is[kStopSlot] == 0)
        linert1c_(&m, v2, &Fnet, &Fs, &Fc, &dv, &vs, ffric, stick, v2dot, x2dot, &integer[0],
                  &is[kStickSlot]);
    else
        *stick = 1.0;  // at a stop the friction law rests, its state frozen
    *acc2 = *v2dot;

    // The friction power is |ffric|*|v| + cv*v^2 + cw*|v|^3, which is never negative. The mass
    // power m*v*a is signed.
    if (isactivity_() == 1) {
        const double speed = std::fabs(*v2);
        double pMass = (*v2 * m) * *acc2;
        double pFrict = (std::fabs(*ffric) + (cw * speed + cv) * speed) * speed;
        setactivity_(&is[kActFrictSlot], actRfrict, &pFrict, "BAI21", n, "mechanical", "R");
        setactivity_(&is[kActMassSlot], actImass, &pMass, "BAI21", n, "mechanical", "I");
    }
}

}  // extern "C"
