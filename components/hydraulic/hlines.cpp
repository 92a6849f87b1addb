// HL01, HL02 and HL03: straight lines with compressibility, wall compliance,
// steady friction and the weight of the fluid column; the line volume sits
// at port 1, at the mid-point, or half at each end.
#include <cmath>
#include <cstdio>

#include "components/common/vkr_common.h"
#include "components/common/vkr_compconv.h"
#include "components/hydraulic/vkr_hydraulic.h"
#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "linalg/vkr_linearise.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// Models three line variants that share one setup and one friction helper. initLine validates the
// inputs and converts lengths and moduli to SI. It fills RealStore with the area, the volume
// (halved for HL03), the height from the inclination and the compliance. At run time each variant
// calls friction, which runs pipefr_ with density and kinematic viscosity at a chosen property
// pressure, and pressureRate, which turns a net inflow into a pressure derivative. HL01 integrates
// pressure at port 1, HL03 at both ports, and HL02 at the mid-point from two half-line friction
// flows.
enum LineType { kHL01, kHL02, kHL03 };

// Slices: real D, L, roughness, angle, wall thickness, Young's modulus, user
// bulk modulus; integer option, fluid; RealStore volume, area, height,
// compliance, -, three friction-table values; IntStore two friction handles,
// two activity slots.
enum { kD, kL, kRough, kAngle, kWall, kYoung, kBulk };
enum { kVolume, kArea, kHeight, kCompliance, kTable = 5 };
// Each friction call site has its own handle, and only HL02 uses the second one.
enum { kHandle1, kHandle2, kActC, kActR };

void initLine(LineType type, const char *code, int n, double *real, int *integer, double *rs,
              int *is, const double *p1, const double *p2)
{
    int level = kLevelOk;
    hyd_valid_liquid_(&integer[1], &level);
    // Exits at once on an invalid fluid, since sethdind_ and bmliqonly_ below need it.
    if (level == kLevelFatal) {
        vkrfprintf(stderr, "\nFatal error in %s instance %d.\n", code, n);
        vkrfprintf(stderr, "Terminating the program.\n");
        VkrExit(1);
    }
    if (type == kHL02)
        checkvalue(*p1, getatp_() * -0.00001, 1e+30, code, n,
                   "Pressure at mid-point must not be less than -1.013 bar.", 1);
    if (type == kHL03) {
        checkvalue(*p1, getatp_() / -100000, 1e+30, code, n, "Pressure at port 1 too low.", 1);
        checkvalue(*p2, getatp_() / -100000, 1e+30, code, n, "Pressure at port 2 too low.", 1);
    }
    checkvalue(real[kD], 1e-30, 1e+30, code, n, "Diameter of pipe must be greater than zero.", 1);
    if (type == kHL01)
        checkvalue(*p1, getatp_() * -0.00001, 1e+30, code, n,
                   "Pressure at port 1 must not be less than -1.013 bar.", 1);
    checkvalue(real[kL], 1e-30, 1e+30, code, n, "Length of pipe must be greater than zero.", 1);
    checkvalue(real[kRough], 0, 1e+30, code, n, "Relative roughness cannot be lower than zero.", 1);
    checkvalue(real[kWall], 0, 1e+30, code, n,
               "Thickness of pipe/hose wall must be greater than zero.", 1);
    checkvalue(real[kYoung], 1e-30, 1e+30, code, n, "Young's modulus must be greater than zero.", 1);
    sethdind_(&integer[1]);
    const int option = integer[0];
    double liquidBulk = 0.0;
    if (option == 2) {
        checkvalue(real[kBulk], 1e-30, 1e+30, code, n,
                   "User supplied bulk modulus must be greater than zero.", 1);
        const double zero = 0.0;
        liquidBulk = bmliqonly_(&zero);
        // The liquid bulk modulus is in Pa and the user value is still in bar, hence the factor.
        if (liquidBulk <= real[kBulk] * 100000) {
            vkrfprintf(stderr, "User supplied bulk modulus must be lower\n");
            vkrfprintf(stderr, "than the nominal bulk modulus of the fluid.\n");
            raiseLevel(level, kLevelFatal);
        }
    }
    // Any other option would leave the compliance uncomputed.
    checkOption(option, 1, 2,
                "1 for calculated bulk modulus value 2 for user specified value", level);
    static const char *const submodel[] = {"HL001", "HL002", "HL003"};
    // The submodel name is picked by type, so the order of LineType must match this table.
    CheckHydLineSubmodel(submodel[type], real[kL], real[kD], &level);
    initEpilogue(level, code, n);

    real[kD] *= kMm;
    real[kWall] *= kMm;
    real[kYoung] *= kBar;
    real[kBulk] *= kBar;
    const double d = real[kD], length = real[kL];
    rs[kArea] = (d * (d * 3.141592653589793)) * 0.25;
    // For HL03 each end holds half the line volume, and hl03_ uses this same value for both ports.
    rs[kVolume] = type == kHL03 ? (rs[kArea] * length) * 0.5 : rs[kArea] * length;
    // The angle is in degrees: a length of 2 at 30 degrees gives a height of 1.
    rs[kHeight] = length * std::sin(real[kAngle] * 3.141592653589793 / 180);
    if (option == 1)
        rs[kCompliance] = compwc_(&real[kD], &real[kWall], &real[kYoung]);
    else
        rs[kCompliance] = 1 / real[kBulk] + (-1 / liquidBulk);
    // Only HL02 presets its first friction handle before the first call.
    if (type == kHL02) is[kHandle1] = -1;
}

struct Friction {
    double rho, gh, re, v, flow;
};

// Friction flow over the full length for a pressure difference dp and a
// property pressure pp (Pa).
Friction friction(double dp, double pp, double *real, double *rs, int *handle)
{
    Friction f;
    // Density and viscosity are taken at pp, which the callers set to the upstream pressure or to
    // a mean.
    f.rho = rhoatp_(&pp);
    double nu = muatp_(&pp) / f.rho;
    // Weight term of the fluid column; the callers subtract rho times gh from the pressure drop
    // for the friction power.
    f.gh = rs[kHeight] * getgravity_();
    double factor;
    pipefr_(&dp, &real[kD], &real[kRough], &real[kL], &rs[kArea], &f.gh, &f.re, &f.v, &f.flow,
            &factor, &f.rho, &nu, &rs[kTable], handle);
    return f;
}

// Pressure derivative in bar/s of a volume at p (Pa) with net inflow q (m3/s).
double pressureRate(double p, double q, double *rs)
{
    // Scales the result by 0.00001 to give bar/s.
    return pcdyn2_(&p, &rs[kCompliance], &rs[kVolume], &q) * 0.00001;
}

void activity(double c, double r, const char *code, int *n, int *is, double *actC, double *actR)
{
    // The stored-volume power goes to the C slot and the friction power to the R slot, each
    // through its own IntStore entry.
    setactivity_(&is[kActC], actC, &c, code, n, "hydraulic", "C");
    setactivity_(&is[kActR], actR, &r, code, n, "hydraulic", "R");
}

double q0(double p)
{
    return q0top_(&p);
}

}  // namespace

extern "C" {

void hl01in_(int *n, double *real, int *integer, double *rs, int *is, double *p1)
{
    initLine(kHL01, "HL01", *n, real, integer, rs, is, p1, nullptr);
}

void hl02in_(int *n, double *real, int *integer, double *rs, int *is, double *pmid)
{
    initLine(kHL02, "HL02", *n, real, integer, rs, is, pmid, nullptr);
}

void hl03in_(int *n, double *real, int *integer, double *rs, int *is, double *p1, double *p2)
{
    initLine(kHL03, "HL03", *n, real, integer, rs, is, p1, p2);
}

void hl01_(int *n, double *p1, double *dp1, double *q1, double *q2, double *p2, double *v,
           double *re, double *actCpipe, double *actRfrict, double *real, int *integer, double *rs,
           int *is, int *flag)
{
    sethdind_(&integer[1]);
    // Port pressures in bar become a drop in Pa, and pp takes the higher of the two.
    const double dp = (*p1 - *p2) * 100000;
    const double pp = *p1 >= *p2 ? *p1 * 100000 : *p2 * 100000;
    Friction f = friction(dp, pp, real, rs, &is[kHandle1]);
    *re = f.re;
    *v = f.v;
    *q2 = f.flow * 60000;
    // Port-1 inflow less the friction flow out at port 2, converted from L/min to m3/s.
    const double net = (*q1 - *q2) / 60000;
    *dp1 = pressureRate(*p1 * 100000, net, rs);
    // Pressures are scaled to Pa in place for the activity terms and scaled back before activity
    // is called.
    if (isactivity_() == 1) {
        *p1 *= 100000;
        *p2 *= 100000;
        const double c = (*p1 + getatp_()) * net * q0(*p1);
        // Friction power is the pressure drop less the column weight, times the flow.
        const double r = ((*p1 - *p2) - f.rho * f.gh) * *q2 / 60000 * q0(*p1);
        *p1 *= 0.00001;
        *p2 *= 0.00001;
        activity(c, r, "HL01", n, is, actCpipe, actRfrict);
    }
}

void hl03_(int *n, double *p1, double *dp1, double *q1, double *p2, double *dp2, double *q2,
           double *qmid, double *v, double *re, double *actCpipe, double *actRfrict, double *real,
           int *integer, double *rs, int *is, int *flag)
{
    sethdind_(&integer[1]);
    const double dp = (*p1 - *p2) * 100000;
    // Properties are taken at the upstream port pressure.
    const double pp = dp >= 0 ? *p1 * 100000 : *p2 * 100000;
    Friction f = friction(dp, pp, real, rs, &is[kHandle1]);
    *re = f.re;
    *v = f.v;
    *qmid = f.flow * 60000;
    // The port-1 volume receives q1 and loses the through-flow, and the port-2 volume receives
    // both qmid and q2.
    const double net1 = (*q1 - *qmid) / 60000;
    *dp1 = pressureRate(*p1 * 100000, net1, rs);
    const double net2 = (*qmid + *q2) / 60000;
    *dp2 = pressureRate(*p2 * 100000, net2, rs);
    if (isactivity_() == 1) {
        const double patm = getatp_();
        const double r = *qmid / 60000 * (dp - f.rho * f.gh) * q0(pp);
        // Absolute values keep compression at one end from cancelling expansion at the other.
        const double c = std::fabs((*p1 * 100000 + patm) * net1 * q0(*p1 * 100000)) +
                         std::fabs((*p2 * 100000 + patm) * net2 * q0(*p2 * 100000));
        activity(c, r, "HL03", n, is, actCpipe, actRfrict);
    }
}

void hl02_(int *n, double *q1, double *p1, double *q2, double *p2, double *pmid, double *dpmid,
           double *v, double *re, double *actCpipe, double *actRfrict, double *real, int *integer,
           double *rs, int *is, int *flag)
{
    sethdind_(&integer[1]);
    // Each half gets the full length and height with twice its pressure
    // difference: the friction flow of half the line under half the height.
    const double dpa = (*p1 - *pmid) * 200000;
    // Half a takes properties at its upstream pressure, and half b takes them at the mean of pmid
    // and p2.
    const double ppa = dpa >= 0 ? *p1 * 100000 : *pmid * 100000;
    Friction a = friction(dpa, ppa, real, rs, &is[kHandle1]);
    *q1 = a.flow * -60000;
    const double dpb = (*pmid - *p2) * 200000;
    const double ppb = (*pmid + *p2) * 50000;
    Friction b = friction(dpb, ppb, real, rs, &is[kHandle2]);
    *q2 = b.flow * 60000;
    // q1 is the negated friction flow of half a and q2 the friction flow of half b, so this equals
    // a.flow - b.flow in m3/s, the net inflow to the mid volume.
    const double net = (*q1 + *q2) / -60000;
    *dpmid = pressureRate(*pmid * 100000, net, rs);
    // Reynolds number and velocity are averaged over the two halves only when isvisible_ returns
    // 1.
    if (isvisible_() == 1) {
        *re = (a.re + b.re) * 0.5;
        *v = (a.v + b.v) * 0.5;
    }
    if (isactivity_() == 1) {
        const double c = (*pmid * 100000 + getatp_()) * net * q0(*pmid * 100000);
        // Each half's gravity term with that half's density.
        const double r =
            std::fabs(((*pmid * 100000 - *p2 * 100000) - 0.5 * b.rho * b.gh) * *q2 / 60000 * q0(ppb)) +
            std::fabs(((*pmid * 100000 - *p1 * 100000) - 0.5 * a.rho * a.gh) * *q1 / 60000 * q0(ppa));
        activity(c, r, "HL02", n, is, actCpipe, actRfrict);
    }
}

}  // extern "C"
