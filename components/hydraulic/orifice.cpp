// Sizing and power shared by the orifice types.
#include "components/hydraulic/orifice.h"

#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

namespace vkrcomp {

// Both checks always run, so a bad density and a bad viscosity each print their own message. A NaN
// fails the negated "> 0" test too, and so counts as not positive.
void checkWorkingProperties(double density, double viscosity, int &level)
{
    if (!(density > 0)) {
        vkrfprintf(stderr,
                   "The working density for pressure drop measurement should be positive "
                   "(rhochar = %g [kg/m**3]).\n",
                   density);
        raiseLevel(level, kLevelFatal);
    }
    if (!(viscosity > 0)) {
        vkrfprintf(stderr,
                   "The working viscosity for pressure drop measurement should be positive "
                   "(nuchar = %g [cSt]).\n",
                   viscosity);
        raiseLevel(level, kLevelFatal);
    }
}

// Method 1 sets rs[0] to 1 and then hands eqarea the characteristic flow, pressure drop, lcrit and
// the fluid's density and kinematic viscosity, along with rs[1] and rs[2]. Any other method takes
// the circle path. For example, diameter 0.002 m gives area 3.14159e-6 m2, and the hydraulic
// diameter is the diameter itself.
void sizeOrifice(const OrificeSizing &s, double *rs)
{
    if (s.method == 1) {
        double rho, nu;
        if (s.properties == 1) {
            double zero = 0.0;
            rho = rhoatp_(&zero);
            // Kinematic viscosity is dynamic viscosity over density, the same m2/s as
            // workingViscosity.
            nu = muatp_(&zero) / rho;
        } else {
            rho = s.workingDensity;
            nu = s.workingViscosity;
        }
        double flow = s.flow, dp = s.pressureDrop, lcrit = s.lcrit;
        rs[0] = 1.0;
        // A zero flow leaves the area as it is: start it from 0, not from
        // what an earlier run left in the store.
        rs[1] = 0.0;
        eqarea(&rho, &flow, &dp, &rs[0], &nu, &lcrit, &rs[1], &rs[2]);
    } else {
        rs[0] = s.cqMax;
        rs[2] = s.diameter;
        rs[1] = (s.diameter * 3.141592653589793) * s.diameter * 0.25;
    }
}

// Each gauge pressure is made absolute by adding atmospheric pressure before it is weighted by
// q0top_ at that port. The difference between the ports, times q, is the power.
double orificePower(double q, double *pa, double *pb)
{
    const double patm = getatp_();
    return q * ((*pa + patm) * q0top_(pa) - (*pb + patm) * q0top_(pb));
}

}  // namespace vkrcomp
