// HVS11: in-line flow volume sensor; integrates the flow into a volume and,
// in its second type of calculation, counts one flow direction at a time
// with a latched direction state and a dead-band reset.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// Measures the volume passed by a flow. hvs11in_ validates the options, converts the threshold to
// m3/s and stores the fluid density at zero pressure. hvs11_ produces the volume derivative: for
// calculation type 1 it is always the flow. For type 2 a latched direction state passes the flow
// only beyond the threshold and clears the volume inside the dead band. hvs11_macro0_ scales the
// volume into the output signal, either directly or through the density.
enum { kForward = 0, kReverse = 1, kDeadBand = 2 };
constexpr double kLitre = 0.001;  // L -> m3

}  // namespace

extern "C" {

void hvs11in_(int *n, double *real, int *integer, double *rs, int *is, double *vol,
              double *volume)
{
    *vol = 0.0;
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[0], &level);
    // The test accepts zero, and a NaN fails it.
    if (!(real[1] >= 0)) {
        vkrfprintf(stderr, "\nThreshold of flow rate must be > 0.\n");
        raiseLevel(level, kLevelFatal);
    }
    checkOption(integer[0], 0, 100, "index of hydraulic fluid", level);
    checkOption(integer[1], 1, 2, "type of calculation", level);
    checkOption(integer[2], 1, 2, "signal output", level);
    initEpilogue(level, "HVS11", *n);

    real[1] *= kLpm;
    sethdind_(&integer[0]);
    const double zero = 0.0;
    // Density at zero pressure, reused for the mass output and for signal option 2.
    rs[0] = rhoatp_(&zero);
}

double hvs11_macro0_(int *n, double *volume, double *real, int *integer, double *rs, int *is,
                     int *flag)
{
    toSI(volume, kLitre);
    const double gain = real[0];
    double signal;
    // Option 1 scales the volume in m3 by the gain and 1000; option 2 multiplies it by the gain
    // and the density.
    if (integer[2] == 1)
        signal = (*volume * gain) * 1000.0;
    else
        signal = (gain * rs[0]) * *volume;
    fromSI(volume, kLitre);
    return signal;
}

void hvs11_(int *n, double *p, double *signal, double *q, double *vol, double *mass,
            double *volume, double *dvolume, double *real, int *integer, double *rs, int *is,
            int *flag)
{
    toSI(p, kBar);
    toSI(q, kLpm);
    toSI(vol, kCm3);
    toSI(volume, kLitre);
    const double flow = *q, threshold = real[1], rho0 = rs[0];
    if (integer[1] == 1) {
        *dvolume = flow;
        *mass = *volume * rho0;
    } else {
        int &state = is[0];
        // The direction is re-evaluated only on free steps; a flow within plus or minus the
        // threshold resets the counted volume to zero there.
        if (isFree(flag)) {
            if (flow > threshold) {
                state = kForward;
            } else if (flow < -threshold) {
                state = kReverse;
            } else {
                *volume = 0.0;
                state = kDeadBand;
            }
        }
        bool changed;
        if (state == kForward) {
            *dvolume = flow;
            *mass = *volume * rho0;
            // A change is reported once the flow leaves the band that holds the latched state.
            changed = !(flow > threshold);
        } else if (state == kReverse) {
            *dvolume = flow;
            *mass = *volume * rho0;
            changed = !(flow < -threshold);
        } else {
            *dvolume = 0.0;
            *mass = 0.0;
            changed = flow > threshold || flow < -threshold;
        }
        reportChange(changed);
    }
    fromSI(p, kBar);
    fromSI(q, kLpm);
    fromSI(vol, kCm3);
    fromSI(volume, kLitre);
    // dvolume is written in m3/s and goes out scaled by the litre factor.
    fromSI(dvolume, kLitre);
}

}  // extern "C"
