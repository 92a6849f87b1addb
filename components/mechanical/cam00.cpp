// CAM00: a shaft turning a cam whose lift profile (mm against degree) comes
// from a table; the profile's slope in m/rad relates the follower force to
// the shaft torque and the shaft speed to the follower velocity.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/mechanical/vkr_mechanical.h"
#include "runtime/vkr_messages.h"
#include "tables/vkr_splines.h"
#include "tables/vkr_tablereaders.h"

using namespace vkrcomp;

namespace {

// Values of integer[0]: linear or cubic spline of the profile.
enum { kLinear = 1, kCubic = 2 };

// 2 * pi / 60, from rev/min to rad/s.
constexpr double kRpmToRadPerS = 0.10471975511965977;
constexpr double kMmPerDegToMPerRad = 0.05729577951308232;  // 180 / pi / 1000

// Ends the whole program and never returns, so callers need no path after it.
[[noreturn]] void terminate(int n)
{
    vkrfprintf(stderr, "\n%s instance %d terminating program\n", "CAM00", n);
    VkrExit(1);
}

// Needs count >= 1. It reports every broken rule before returning. The first and last lift must
// match, so the profile closes over a revolution. A linear profile must lie within 0 to 360
// degrees, and a cubic one must span exactly 0 to 360.
bool checkProfile(int type, int count, const double *angle, const double *lift)
{
    bool ok = true;
    if (!(lift[0] == lift[count - 1])) {
        vkrfprintf(stderr, "\nThe first and last displacement values should be the same.");
        ok = false;
    }
    if (type == kLinear) {
        if (angle[0] < 0.0) {
            vkrfprintf(stderr, "\nThe first angle value must not be negative.");
            ok = false;
        }
        if (angle[count - 1] > 360.0) {
            vkrfprintf(stderr, "\nThe last angle value must not be greater than 360.");
            ok = false;
        }
    } else {
        if (angle[0] != 0.0) {
            vkrfprintf(stderr, "\nThe first angle value must be 0.");
            ok = false;
        }
        if (angle[count - 1] != 360.0) {
            vkrfprintf(stderr, "\nThe last angle value must be 360.");
            ok = false;
        }
    }
    return ok;
}

}  // namespace

extern "C" {

// Reads the lift table named in text[0] in mm against degree, builds a linear or cubic spline of
// it, and keeps its handle in is[0] for the macros.
void cam00in_(int *n, int *integer, char **text, double *rs, int *is, double *)
{
    const int type = integer[0];
    int level = kLevelOk;
    checkOption(type, 1, 2, "1 for linear splines 2 for cubic splines", level);
    checkOption(integer[1], 0, 1, "discontinuity handling for linear splines: 0 inactive 1 active",
                level);
    initEpilogue(level, "CAM00", *n);

    const char *units[] = {"mm", "degree"};
    int count = -1;
    double *angle = nullptr, *lift = nullptr;
    // count stays negative when the table cannot be read.
    rtable1du_(text[0], &count, &angle, &lift, units);
    if (count < 0) terminate(*n);
    // An empty table has no first and last lift to compare.
    bool ok = count > 0 && checkProfile(type, count, angle, lift);
    // An empty table builds no spline.
    if (count > 0) {
        if (type == kLinear) {
            const int extrapolate = 1;
            // Linear spline extrapolated at both ends.
            is[0] = lsplinit_(&count, angle, lift, &extrapolate, &extrapolate);
        } else {
            const int natural = 1, continueCubic = 2;
            const double unusedSlope = 0.0;
            // Natural end conditions on both ends, so the slope arguments are not used.
            is[0] = splinit_(&count, angle, lift, &natural, &unusedSlope, &natural, &unusedSlope,
                             &continueCubic, &continueCubic);
        }
    }
    // The arrays are released once the spline has been built from them.
    std::free(angle);
    std::free(lift);
    // A negative handle from the spline setup means it failed.
    if (!ok || is[0] < 0) terminate(*n);
    rs[0] = kRpmToRadPerS;
    rs[1] = kMmPerDegToMPerRad;
}

// Lift in m.
double cam00_macro0_(int *, double *acam, int *integer, char **, double *, int *is)
{
    // integer[1] passes the discontinuity handling option to the linear spline. The table gives
    // mm, which is converted to m.
    const double lift = integer[0] == kLinear ? getlspl_(&is[0], acam, &integer[1])
                                              : getspl_(&is[0], acam);
    return lift * 0.001;
}

// Shaft angle wrapped into one revolution, degree.
double cam00_macro1_(int *, double *aca, int *, char **, double *, int *is)
{
    double wrapped;
    // is[1] is the state mod360_ keeps between calls.
    mod360_(aca, &wrapped, &is[1]);
    return wrapped;
}

// Lift slope, m/rad.
double cam00_macro2_(int *, double *acam, int *integer, char **, double *rs, int *is)
{
    // The table slope is mm per degree. For example, 1 mm/degree * 0.0573 = 0.0573 m/rad.
    const double slope = integer[0] == kLinear ? getlspd_(&is[0], acam, &integer[1])
                                               : getspd_(&is[0], acam);
    return slope * rs[1];
}

// 1 rev/min = 360 degrees / 60 s = 6 degree/s.
void cam00_(int *, double *, double *, double *w, double *, double *acadot, double *, double *,
            int *, char **, double *, int *)
{
    *acadot = *w * 6.0;  // rev/min -> degree/s
}

}  // extern "C"
