// Orifice flow laws (tanh law, short tube, direction hysteresis, latched
// laminar/turbulent regime, fluid inertia) and the equivalent-area search.
#include "hydraulics/vkr_orifices.h"

#include <cmath>

#include "expressions/vkr_nlsolv.h"
#include "hydraulics/vkr_flowcoef.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_textortable.h"

namespace {

const double kPi = 3.141592653589793;

// Data of the running area search, read by the residual functions.
double ROOT = 0.0;     // sqrt(2 dp / rho)
double FLOW = 0.0;     // the characteristic flow
double FLOWC = 0.0;    // maximum flow coefficient
double ABSVIS = 0.0;   // kinematic viscosity of eqarea
double LAMBDAC = 0.0;  // critical flow number
double DIAM = 0.0;     // diameter of the last area a residual evaluated
double NU = 0.0;       // kinematic viscosity of EqGeneralArea_
int INDEX = -1;        // text-or-table function Cq(lambda) of EqGeneralArea_

const double zero = 0.0;

// Passed by address to nlsolv_ as the iteration limit of both area searches, so it has to be an
// addressable object.
const int kSearchIterations = 1000;
// Doublings of the upper end before a search gives up: from any positive
// double to beyond the largest one.
const int kWidenings = 2100;

// Returns 0 so that a closed orifice can clear all three outputs and give its zero flow in a
// single return statement.
double zeroOutputs(double *cq, double *lambda, double *v)
{
    *cq = 0.0;
    *lambda = 0.0;
    *v = 0.0;
    return 0.0;
}

struct MeanState {
    double dp, rho, nu;
};

// Fluid properties at the mean of the two pressures, with dp kept signed as p1 - p2. For example,
// p1 = 10e5 and p2 = 2e5 give pm = 6e5 and dp = 8e5, and a negative dp later reverses the flow.
MeanState atMeanPressure(double p1, double p2)
{
    double pm = (p1 + p2) / 2.0;
    MeanState s;
    s.dp = p1 - p2;
    s.rho = rhoatp_(&pm);
    s.nu = muatp_(&pm) / s.rho;
    return s;
}

// The bracket [*xl, *xr] of a residual that is positive at 0 and falls as
// the area grows: *xr starts at the scale and doubles until the residual is
// no longer positive. False when no finite area gets there.
bool widenBracket(NlsolvFunc residual, double scale, double *xl, double *xr)
{
    *xl = 0.0;
    *xr = scale;
    // A NaN scale fails here as well, since !(NaN > 0) is true.
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    for (int i = 0; i < kWidenings; ++i) {
        double r = residual(xr);
        // A NaN residual gives no usable sign, so the search gives up rather than keep doubling.
        if (std::isnan(r)) return false;
        // *xl holds the last area with a positive residual (0 on the first pass), so the root lies
        // in [*xl, *xr].
        if (r <= 0.0) return true;
        *xl = *xr;
        *xr *= 2.0;
        // The doubling overflowed to infinity without the residual turning non-positive.
        if (!std::isfinite(*xr)) return false;
    }
    return false;
}

// Cq of a text-or-table function of the flow number; never negative. A
// function that cannot be evaluated leaves no flow to compute.
double flowCoefficientOf(int handle, double lambda)
{
    double cq = 0.0;
    // A failed evaluation ends the run, so callers never receive a Cq from a function that could
    // not be evaluated.
    if (!streval_(&handle, &lambda, &cq)) {
        vkrfprintf(stderr,
                   "\nThe flow coefficient function %d cannot be evaluated at the flow number "
                   "%g.\n",
                   handle, lambda);
        VkrExit(1);
    }
    // A negative table value is clamped to 0, so no flow runs against the pressure drop.
    return cq > 0.0 ? cq : 0.0;
}

[[noreturn]] void generalAreaFailed(double q, double dp)
{
    vkrfprintf(stderr, "\n\nCannot find a orifice area for in EqGeneralArea\n");
    vkrfprintf(stderr, "Values are flow rate %le pressure drop %le\n", q, dp);
    vkrfprintf(stderr, "Aborting program.\n\n");
    VkrExit(1);
}

[[noreturn]] void eqareaFailed(double q, double dp)
{
    vkrfprintf(stderr, "\n\nCannot find a orifice area for in eqarea\n");
    vkrfprintf(stderr, "Values are flow rate %le [m**3/s] and pressure drop %le [Pa].\n", q, dp);
    vkrfprintf(stderr, "Aborting program.\n\n");
    VkrExit(1);
}

}  // namespace

extern "C" {

// Tanh law. The ideal velocity is vi = sqrt(2|dp|/rho), the flow number is lambda = Dh*vi/nu, and
// Cq = Cqmax*tanh(2*lambda/lambdac), so Cq reaches tanh(2), about 0.964 of Cqmax, at lambda =
// lambdac. Example: dp = 1e5 and rho = 850 give vi of about 15.3 m/s. Cq and lambda stay
// non-negative, while q and v take the sign of dp.
double OrificeFlow(const double *dp, const double *rho, const double *nu, const double *A,
                   const double *Dh, const double *Cqmax, const double *lambdac, double *Cq,
                   double *lambda, double *v)
{
    // The test comes before any arithmetic, so a closed orifice yields zeros whatever rho and nu
    // are.
    if (*A == 0.0) return zeroOutputs(Cq, lambda, v);
    // Uses |dp| so the square root is always defined; the direction is restored at the end.
    double vi = std::sqrt(2.0 * std::fabs(*dp) / *rho);
    *lambda = (*Dh / *nu) * vi;
    *Cq = *Cqmax * std::tanh(2.0 * *lambda / *lambdac);
    *v = *Cq * vi;
    double q = *v * *A;
    // Only q and v are negated; Cq and lambda stay positive for reverse flow.
    if (*dp < 0.0) {
        q = -q;
        *v = -*v;
    }
    return q;
}

// Flow only; the Cq, lambda and v outputs land in locals and are discarded.
double orif2_(const double *dp, const double *A, const double *Dh, const double *Cqmax,
              const double *lambdac, const double *rho, const double *nu)
{
    double cq, lambda, v;
    return OrificeFlow(dp, rho, nu, A, Dh, Cqmax, lambdac, &cq, &lambda, &v);
}

// Same law between two pressures, with rho and nu taken at their mean. The result is divided by
// q0top2_ of that density, the same scaling orif3sht_ and orif4f_ apply.
double orif3f_(const double *p1, const double *p2, const double *A, const double *Dh,
               const double *Cqmax, const double *lambdac, double *Cq, double *lambda, double *v)
{
    if (*A == 0.0) return zeroOutputs(Cq, lambda, v);
    MeanState s = atMeanPressure(*p1, *p2);
    double q = OrificeFlow(&s.dp, &s.rho, &s.nu, A, Dh, Cqmax, lambdac, Cq, lambda, v);
    return q / q0top2_(&s.rho);
}

double orif3_(const double *p1, const double *p2, const double *A, const double *Dh,
              const double *Cqmax, const double *lambdac)
{
    double cq, lambda, v;
    return orif3f_(p1, p2, A, Dh, Cqmax, lambdac, &cq, &lambda, &v);
}

double orif3b_(const double *p1, const double *p2, const double *A, const double *Dh,
               const double *Cqmax, const double *lambdac, double *Cq, double *lambda)
{
    double v;
    return orif3f_(p1, p2, A, Dh, Cqmax, lambdac, Cq, lambda, &v);
}

double orif3sht_(const double *p1, const double *p2, const double *A, const double *Dh,
                 const double *L, double *Cq, double *lambda, double *v)
{
    if (*A == 0.0) return zeroOutputs(Cq, lambda, v);
    MeanState s = atMeanPressure(*p1, *p2);
    double vi = std::sqrt(2.0 * std::fabs(s.dp) / s.rho);
    double lam = vi * *Dh / s.nu;
    *lambda = lam;

    double r = *L / *Dh;
    double a1 = std::exp(-4.8 * std::sqrt(std::pow(r, 0.8)));
    double c1 = 5.1 * r * r;
    // For long tubes a1 tends to 0 and c1 grows, so cqInf tends to 0.76.
    double cqInf = c1 * a1 + 0.76 * (1.0 - std::exp(-c1 / 0.76)) * (1.0 - a1);
    double k1 = 0.1695 * std::exp(-0.3838 * std::sqrt(r));
    double k2 = 0.3 * (1.0 - std::exp(-2.2 * r * r));
    double a2 = std::exp(-k2 * std::sqrt(lam));
    double c2 = k1 * std::pow(lam, 0.45);
    *Cq = c2 * a2 + cqInf * (1.0 - std::exp(-c2 / cqInf)) * (1.0 - a2);

    *v = *Cq * vi;
    // Uses the same q0top2_ scaling as orif3f_.
    double q = *v * *A / q0top2_(&s.rho);
    if (s.dp < 0.0) {
        q = -q;
        *v = -*v;
    }
    return q;
}

// Direction hysteresis. Forward and reverse coefficients are chosen from a latched state: 1
// selects forward, 0 selects reverse.
double orif3h_(const double *p1, const double *p2, const double *A, const double *Dh,
               const double *CqmaxForward, const double *lambdacForward,
               const double *CqmaxReverse, const double *lambdacReverse, const double *band,
               double *Cq, double *lambda, double *v, int *state)
{
    // With identical coefficient sets the state does not matter, so *state is neither read nor
    // written.
    if (*CqmaxForward == *CqmaxReverse && *lambdacForward == *lambdacReverse)
        return orif3f_(p1, p2, A, Dh, CqmaxForward, lambdacForward, Cq, lambda, v);

    // The state is updated only while getofg_() returns 0; otherwise it stays latched. On the
    // first call it follows the plain sign of p1 - p2. After that it switches only once the
    // difference leaves the band: with band = 1e4, a difference of 5e3 keeps whichever state was
    // set before.
    if (getofg_() == 0) {
        if (firstc_())
            *state = *p1 >= *p2 ? 1 : 0;
        else if (*p1 >= *p2 + *band)
            *state = 1;
        else if (*p1 < *p2 - *band)
            *state = 0;
    }
    const double *cqmax, *lambdac;
    int changed;
    if (*state == 1) {
        cqmax = CqmaxForward;
        lambdac = lambdacForward;
        // changed is true only when the pressures have passed the band against the latched state,
        // which is possible while getofg_() is nonzero and the state cannot move. Such a crossing
        // is reported to disloc_.
        changed = *p1 < *p2 - *band;
    } else {
        cqmax = CqmaxReverse;
        lambdac = lambdacReverse;
        changed = *p1 >= *p2 + *band;
    }
    if (changed) disloc_(&changed);
    return orif3f_(p1, p2, A, Dh, cqmax, lambdac, Cq, lambda, v);
}

// Same as orif3f_, but Cq comes from a text-or-table function of the flow number instead of the
// tanh law.
double orif4f_(const double *p1, const double *p2, const double *A, const double *Dh,
               const int *handle, double *Cq, double *lambda, double *v)
{
    if (*A == 0.0) return zeroOutputs(Cq, lambda, v);
    MeanState s = atMeanPressure(*p1, *p2);
    double vi = std::sqrt(2.0 * std::fabs(s.dp) / s.rho);
    double lam = (*Dh / s.nu) * vi;
    *lambda = lam;
    double cq = flowCoefficientOf(*handle, lam);
    *Cq = cq;
    double vel = cq * vi;
    double q = vel * *A;
    // Testing p2 > p1 is equivalent to s.dp < 0.
    if (*p2 > *p1) {
        q = -q;
        vel = -vel;
    }
    *v = vel;
    return q / q0top2_(&s.rho);
}

// Orifice with fluid inertia. The result is dQdt = (A*(p2 - p1) - rho_mean*Q|Q|/(2*Cq^2*A + 1e-8))
// / (L*rho0), where rho0 is the density at gauge zero. The second term always opposes Q, and the
// 1e-8 keeps the denominator non-zero when A or Cq is 0.
void orifinertia_(const double *p1, const double *p2, const double *Q, const double *A,
                  const double *Dh, const double *L, const int *handle, double *dQdt, double *Re,
                  double *vmean, double *Cq)
{
    // rho0 at gauge zero turns the force balance into a rate of change of Q.
    double rho1 = rhoatp_(p1), rho2 = rhoatp_(p2), rho0 = rhoatp_(&zero);
    double mu1 = muatp_(p1), mu2 = muatp_(p2);
    // A closed orifice has no velocity; the friction term below stays finite.
    double u1 = 0.0, u2 = 0.0;
    if (*A != 0.0) {
        u1 = *Q * q0top2_(&rho1) / *A;
        u2 = *Q * q0top2_(&rho2) / *A;
    }
    *vmean = (u1 + u2) / 2.0;
    *Re = (std::fabs(u1) * rho1 * *Dh / mu1 + std::fabs(u2) * rho2 * *Dh / mu2) / 2.0;
    // Cq is looked up from the table as a function of this Reynolds number, and also written to
    // the *Cq output.
    get_cq_from_table_(Re, Cq, handle);
    double cq = *Cq;
    *dQdt = (*A * (*p2 - *p1) - 0.5 * (rho1 + rho2) * *Q * std::fabs(*Q) / (2.0 * cq * cq * *A + 1e-8)) /
            (*L * rho0);
}

// Three latched regimes. State 1 is forward square-root flow, state -1 is reverse, and state 0 is
// a linear law through the origin that equals the square-root law at |dp| = dpt. Leaving a
// turbulent state takes |dp| < 0.8*dpt, and leaving the linear one takes |dp| >= 1.2*dpt. With dpt
// = 1e5 in state 1, dp = 9e4 stays turbulent, while 7.9e4 raises changed.
double orific_(const double *dp, const double *k1, const double *k2, const double *dpt,
               const double *rho, int *state)
{
    double K = *k1 * *k2;
    double d = *dp, t = *dpt;
    // A free update sets the state by the plain thresholds ±dpt, without the 0.8 and 1.2 margins.
    if (getofg_() == 0) *state = d >= t ? 1 : (d <= -t ? -1 : 0);

    double q;
    // Tolerance for atPoint, which tells dishan_ that the switching point has been reached within
    // a millionth of dpt.
    const double eps = 1e-6 * t;
    int changed, atPoint;
    if (*state == 1) {
        // A pressure drop that reversed while the state is still latched forward gives zero flow,
        // not the root of a negative number.
        q = d < 0.0 ? 0.0 : K * std::sqrt(2.0 * d / *rho);
        changed = d < 0.8 * t;
        atPoint = 0.8 * t - d <= eps;
    } else if (*state == -1) {
        q = d > 0.0 ? 0.0 : -K * std::sqrt(-2.0 * d / *rho);
        changed = d > -0.8 * t;
        atPoint = d + 0.8 * t <= eps;
    } else {
        q = K * std::sqrt(2.0 * t / *rho) * d / t;
        changed = std::fabs(d) >= 1.2 * t;
        atPoint = std::fabs(d) - 1.2 * t <= eps;
    }
    dishan_(&changed, &atPoint);
    return q;
}

// Search residual: the target flow minus the tanh-law flow of area A, with the diameter of a
// circle of that area used as the hydraulic diameter and ROOT as the ideal velocity. It equals
// FLOW > 0 at A = 0 and falls as A grows, which is what widenBracket needs.
double areafun(double *A)
{
    double d = 2.0 * std::sqrt(*A / kPi);
    DIAM = d;
    return FLOW - *A * FLOWC * ROOT * std::tanh((2.0 * ROOT * d / ABSVIS) / LAMBDAC);
}

void eqarea(const double *rho, const double *Q, const double *dp, const double *Cqmax,
            const double *nu, const double *lambdac, double *A, double *D)
{
    // All the globals are set before the early return, so the residuals read this call's data.
    ROOT = std::sqrt(2.0 * *dp / *rho);
    FLOW = *Q;
    ABSVIS = *nu;
    LAMBDAC = *lambdac;
    FLOWC = *Cqmax;
    // Zero flow needs no search; the call returns with D set to 0.
    if (*Q == 0.0) {
        *D = 0.0;
        return;
    }
    // No area passes a flow against the pressure drop, or one without it.
    if (!(*dp > 0.0) || !(*Q > 0.0)) eqareaFailed(*Q, *dp);

    // The fully turbulent area passes Q; a laminar one needs more.
    double xl, xr;
    // At Q/(Cqmax*ROOT) a fully turbulent Cq would pass exactly Q, and tanh < 1 keeps the residual
    // there non-negative, so the doubling starts from it. Example: Q = 1e-3, Cqmax = 0.7 and ROOT
    // = 15 give about 9.5e-5 m².
    if (!widenBracket(areafun, *Q / (FLOWC * ROOT), &xl, &xr)) eqareaFailed(*Q, *dp);
    int status = 0;
    double area = xr;
    // The upper end serves as the starting guess. A zero status after the search counts as failure
    // and ends the run.
    nlsolv_(&xl, &area, &xr, areafun, &kSearchIterations, &status);
    if (!status) eqareaFailed(*Q, *dp);
    *A = area;
    *D = 2.0 * std::sqrt(area / kPi);
}

double generalCq(double lambda) { return flowCoefficientOf(INDEX, lambda); }

// Like areafun, but with Cq taken from the table selected by INDEX at the flow number ROOT*d/NU.
double generalareafun(double *A)
{
    double d = 2.0 * std::sqrt(*A / kPi);
    DIAM = d;
    double lambda = ROOT * d / NU;
    return FLOW - *A * ROOT * generalCq(lambda);
}

void EqGeneralArea_(const double *rho, const double *Q, const double *dp, const double *nu,
                    const int *handle, double *A, double *D)
{
    ROOT = std::sqrt(2.0 * *dp / *rho);
    FLOW = *Q;
    NU = *nu;
    INDEX = *handle;
    if (*Q == 0.0) {
        *D = 0.0;
        return;
    }
    if (!(*dp > 0.0) || !(*Q > 0.0)) generalAreaFailed(*Q, *dp);
    // The area of a unit coefficient to start with.
    double xl, xr;
    if (!widenBracket(generalareafun, *Q / ROOT, &xl, &xr)) generalAreaFailed(*Q, *dp);
    int status = 0;
    double area = xr;
    nlsolv_(&xl, &area, &xr, generalareafun, &kSearchIterations, &status);
    if (!status) generalAreaFailed(*Q, *dp);
    *A = area;
    *D = 2.0 * std::sqrt(area / kPi);
}

// Trailing-underscore entry point that forwards unchanged to eqarea.
void eqarea_(const double *rho, const double *Q, const double *dp, const double *Cqmax,
             const double *nu, const double *lambdac, double *A, double *D)
{
    eqarea(rho, Q, dp, Cqmax, nu, lambdac, A, D);
}

}  // extern "C"
