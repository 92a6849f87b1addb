// Friction flow of lumped lines and the flow derivatives of lines with
// fluid inertia (single elements and the momentum cells of discretised
// lines), on the friction-factor splines made in the first evaluation.
#include <cmath>

#include "hydraulics/vkr_flow.h"
#include "hydraulics/vkr_hydraulics.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_splines.h"

namespace {

// Passed by address to rhoatp_ for the density at gauge zero.
const double zero = 0.0;
const double kPi = 3.141592653589793;

[[noreturn]] void noTable(const char *who)
{
    vkrfprintf(stderr, "\nUnable to initialize friction factor table in %s.", who);
    vkrfprintf(stderr, "\nTerminating program.\n\n");
    VkrExit(1);
}

// Capped below Re = 1e-6 at 64/1e-6 = 6.4e7, so the factor stays continuous at the cutoff and
// finite at zero flow.
double laminarFactor(double Re) { return Re < 1e-6 ? 6.4e7 : 64.0 / Re; }

struct SteadyFlow {
    double Re, v, f;
};

// Velocity at the local density of a circular pipe of diameter D and length
// L under the pressure drop a (>= 0) whose scaled value is X.
SteadyFlow circularFlow(double a, double X, double D, double L, double rho, double nu,
                        const double *limits, const int *handle)
{
    SteadyFlow s;
    if (X <= limits[0]) {
        s.v = D * a * D / (L * 32.0 * rho * nu);
        s.Re = D * s.v / nu;
        s.f = laminarFactor(s.Re);
        return s;
    }
    // Above limits[1] the friction factor is the constant limits[2]. In between, the spline maps
    // ln X to ln f.
    if (X >= limits[1]) {
        s.f = limits[2];
    } else {
        double u = std::log(X);
        s.f = std::exp(getspl_(handle, &u));
    }
    // Darcy-Weisbach, a = f*(L/D)*rho*v²/2, solved for v.
    s.v = std::sqrt(2.0 * D * a / L / rho / s.f);
    s.Re = s.v * D / nu;
    return s;
}

struct CellSide {
    double A, D;
};

// Rate of change of the cell flow. It sums the pressure force minus the weight of the two halves,
// the upwind momentum flux, and each weighted half's friction, all divided by dx*rho0. Flows are
// scaled by rho0, and rho0/rho converts them to local values.
double momentumCell(const CellSide &s1, const CellSide &s2, const double *p1, const double *p2,
                    const double *dx, const double *g, double *Re, double *v, const double *q1,
                    const double *q, const double *q2, double *F, const double *w1,
                    const double *w2, const int *handle)
{
    double rho1 = rhoatp_(p1), rho2 = rhoatp_(p2), rho0 = rhoatp_(&zero);
    double r1 = rho0 / rho1, r2 = rho0 / rho2;
    const double A1 = s1.A, A2 = s2.A;

    double acc = (*p1 * A1 - *p2 * A2) / *dx / rho0 -
                 ((*w1 * A1 * rho1 + *w2 * A2 * rho2) * *g) / *dx / rho0;

    // Momentum carried in and out upwind.
    double u1 = *w1 != 0.0 ? ((*q1 + *q) / 2.0) * r1 / A1 : (*q1 * r1 / A1 + *q * r2 / A2) / 2.0;
    // Upwind: the inflow face carries q1's momentum when its velocity is positive, and q's
    // otherwise.
    double M = u1 > 0.0 ? *q1 * u1 : *q * u1;
    double u2 = *w2 != 0.0 ? ((*q + *q2) / 2.0) * r2 / A2 : (*q * r1 / A1 + *q2 * r2 / A2) / 2.0;
    // Upwind at the outflow face: q2's momentum when the flow comes back, q's otherwise.
    M = u2 < 0.0 ? M - *q2 * u2 : M - *q * u2;
    acc += M / *dx;

    double mu1 = muatp_(p1), mu2 = muatp_(p2);
    double va = *w1 != 0.0 ? *q * r1 / A1 : *q * r2 / A1;
    double vb = *w2 != 0.0 ? *q * r2 / A2 : *q * r1 / A2;
    *v = (va + vb) / 2.0;
    double Re1 = std::fabs(va) * s1.D * rho1 / mu1;
    double Re2 = std::fabs(vb) * s2.D * rho2 / mu2;
    *Re = *w1 * Re1 + *w2 * Re2;

    *F = 0.0;
    // A half with zero weight adds no friction and nothing to F.
    if (*w1 != 0.0) {
        double f1;
        double t1 = frictionterm(Re1, &f1, va, mu1, A1, s1.D, rho1, handle);
        acc += t1 * *w1 / r1;
        *F += *w1 * f1;
    }
    if (*w2 != 0.0) {
        double f2;
        double t2 = frictionterm(Re2, &f2, vb, mu2, A2, s2.D, rho2, handle);
        acc += t2 * *w2 / r2;
        *F += *w2 * f2;
    }
    return acc;
}

// Halves whose diameter grows with the pressure by the diametral compliance k.
void compliantHalves(const double *p1, const double *p2, const double *D0, const double *A0,
                     const double *k, CellSide *s1, CellSide *s2)
{
    double a = 1.0, b = 1.0;
    if (*k != 0.0) {
        a = 1.0 + *k * *p1;
        b = 1.0 + *k * *p2;
    }
    *s1 = {*A0 * a * a, *D0 * a};
    *s2 = {*A0 * b * b, *D0 * b};
}

// Builds the table only on the first call; *handle must keep its value between calls.
void cellTable(const char *who, const double *roughness, double *endValue, int *handle)
{
    if (!firstc_()) return;
    *handle = SetUpPipeFrictionTable(*roughness, endValue);
    if (*handle < 0) noTable(who);
}

}  // namespace

extern "C" {

// X = |dp - rho*gh|/(nu²*rho) is the scaled drop that selects the regime. The sign of the net drop
// is restored on the velocity.
void pipefr_(const double *dp, const double *D, const double *roughness, const double *L,
             const double *A, const double *gh, double *Re, double *v, double *Q, double *f,
             const double *rho, const double *nu, double *limits, int *handle)
{
    double d = *dp - *rho * *gh;
    double a = std::fabs(d);
    if (firstc_()) {
        *handle = SetUpPipeFrictionTable2(*roughness, *L, *D, limits);
        if (*handle < 0) noTable("pipefr");
    }
    double X = a / *nu / *nu / *rho;
    SteadyFlow s = circularFlow(a, X, *D, *L, *rho, *nu, limits, handle);
    double vel = s.v / q0top2_(rho);
    if (d < 0.0) vel = -vel;
    *Re = s.Re;
    *f = s.f;
    *v = vel;
    *Q = vel * *A;
}

// Compliance widens the area linearly with the mean pressure and, for shape 1 only, the diameter
// by half as much. Non-circular shapes have no laminar branch: f comes straight from the table,
// multiplied by factor for shape 4.
void pipefr1_(const double *p1, const double *p2, const int *shape, const double *D,
              const double *key1, const double *key2, const double *factor,
              const double *roughness, const double *L, const double *A, const double *k,
              const double *gh, double *Re, double *v, double *Q, double *f, const double *rho,
              const double *nu, double *limits, int *handle)
{
    double d = (*p1 - *p2) - *rho * *gh;
    double a = std::fabs(d);
    if (firstc_()) {
        *handle = SetUpPipeFrictionTable_ScalePress(*roughness, *L, *shape, *D, *key1, *key2,
                                                    limits);
        if (*handle < 0) noTable("pipefr1");
    }
    double Ae = *A, De = *D;
    if (*k != 0.0) {
        double pm = (*p1 + *p2) / 2.0;
        Ae = *A * (1.0 + *k * pm);
        if (*shape == 1) De = *D * (1.0 + *k * pm / 2.0);
    }
    double X = a / *nu / *nu / *rho;
    SteadyFlow s;
    if (*shape == 1) {
        s = circularFlow(a, X, De, *L, *rho, *nu, limits, handle);
    } else {
        double c = *shape == 4 ? *factor : 1.0;
        if (X < limits[1]) {
            double u = std::log(X);
            s.f = std::exp(getspl_(handle, &u)) * c;
        } else {
            s.f = limits[2] * c;
        }
        s.v = std::sqrt(2.0 * De * a / *L / *rho / s.f);
        s.Re = s.v * De / *nu;
    }
    double vel = s.v / q0top2_(rho);
    if (d < 0.0) vel = -vel;
    *Re = s.Re;
    *f = s.f;
    *v = vel;
    *Q = vel * Ae;
}

// Rate of change of flow: A/(rho*L)*(dp - rho*gh) minus friction. The friction term is
// 32*nu*v*A/D² when laminar and f*v²*A/(2*D) otherwise, with its sign following Q.
double pipifr_(const double *dp, const double *D, const double *roughness, const double *L,
               const double *A, const double *gh, double *Re, double *v, const double *Q,
               double *f, const double *rho, const double *nu, double *endValue, int *handle)
{
    if (firstc_()) {
        *handle = SetUpPipeFrictionTable(*roughness, endValue);
        if (*handle < 0) noTable("pipifr");
    }
    double q = std::fabs(*Q);
    double acc = (*A / *rho / *L) * (*dp - *rho * *gh);
    double vel = q / *A;
    double re = vel * *D / *nu;
    *v = vel;
    *Re = re;
    // Friction opposes the flow.
    double sign = *Q >= 0.0 ? 1.0 : -1.0;
    double ff;
    // getminRe_ and getmaxRe_ bound the spline range; above the upper bound endValue is used.
    if (re <= getminRe_()) {
        ff = laminarFactor(re);
        acc -= sign * (32.0 * *nu * vel * *A / *D / *D);
    } else {
        if (re >= getmaxRe_()) {
            ff = *endValue;
        } else {
            double u = std::log(re);
            ff = std::exp(getspl_(handle, &u));
        }
        acc -= sign * ((vel * ff * vel * *A / *D) / 2.0);
    }
    *f = ff;
    return acc;
}

double pipif2_(const double *p1, const double *p2, const double *D0, const double *roughness,
               const double *dx, const double *A0, const double *k, const double *g, double *Re,
               double *v, const double *q1, const double *q, const double *q2, double *F,
               double *endValue, const double *w1, const double *w2, int *handle)
{
    cellTable("pipif2", roughness, endValue, handle);
    CellSide s1, s2;
    compliantHalves(p1, p2, D0, A0, k, &s1, &s2);
    return momentumCell(s1, s2, p1, p2, dx, g, Re, v, q1, q, q2, F, w1, w2, handle);
}

double pipif3_(const int *mode, const int *unused, const int *volumeHandle, const int *flag,
               const double *p1, const double *p2, const double *D0, const double *roughness,
               const double *dx, const double *A0, const double *k, const double *g, double *Re,
               double *v, const double *q1, const double *q, const double *q2, double *F,
               double *endValue, const double *w1, const double *w2, int *handle)
{
    cellTable("pipif3", roughness, endValue, handle);
    CellSide s1, s2;
    if (*mode == 3) {
        // In mode 3 each half's area is the volume spline at its pressure divided by dx, and its
        // diameter is that of a circle of the same area.
        s1.A = getlspl_(volumeHandle, p1, flag) / *dx;
        s2.A = getlspl_(volumeHandle, p2, flag) / *dx;
        s1.D = std::sqrt(4.0 * s1.A / kPi);
        s2.D = std::sqrt(4.0 * s2.A / kPi);
    } else {
        compliantHalves(p1, p2, D0, A0, k, &s1, &s2);
    }
    return momentumCell(s1, s2, p1, p2, dx, g, Re, v, q1, q, q2, F, w1, w2, handle);
}

double pipif4_(const double *p1, const double *p2, const int *shape, const double *D0,
               const double *key1, const double *key2, const double *factor,
               const double *roughness, const double *dx, const double *A0, const double *k,
               const double *g, double *Re, double *v, const double *Q, double *f,
               double *endValue, int *handle)
{
    // factor scales the friction factor only for shape 4.
    double c = *shape == 4 ? *factor : 1.0;
    if (firstc_()) {
        *handle = SetUpPipeFrictionTable_Re(*roughness, *shape, *key1, *key2, endValue);
        if (*handle < 0) noTable("pipif4");
    }
    double A1 = *A0, A2 = *A0, D1 = *D0, D2 = *D0;
    if (*k != 0.0 && *shape >= 1 && *shape <= 4) {
        A1 = *A0 * (1.0 + *k * *p1);
        A2 = *A0 * (1.0 + *k * *p2);
        if (*shape == 1) {
            D1 = *D0 * (1.0 + *k * *p1 / 2.0);
            D2 = *D0 * (1.0 + *k * *p2 / 2.0);
        }
    }
    double rho1 = rhoatp_(p1), rho2 = rhoatp_(p2), rho0 = rhoatp_(&zero);
    double mu1 = muatp_(p1), mu2 = muatp_(p2);
    // m is the mass flow, and dividing it by each end's area and density gives that end's local
    // velocity.
    double m = *Q * rho0;
    double va = m / A1 / rho1, vb = m / A2 / rho2;
    double acc = ((*p1 * A1 - *p2 * A2) + (A1 * rho1 + A2 * rho2) * (-0.5) * *g) / (*dx * rho0);

    double Re1 = std::fabs(va) * rho1 * D1 / mu1;
    double f1;
    // Each half contributes half of the friction, weighted by its own density relative to rho0.
    acc += frictionterm1(Re1, *shape, &f1, c, va, A1, D1, handle) * 0.5 * rho1 / rho0;
    double Re2 = std::fabs(vb) * rho2 * D2 / mu2;
    double f2;
    acc += frictionterm1(Re2, *shape, &f2, c, vb, A2, D2, handle) * 0.5 * rho2 / rho0;

    *Re = (Re1 + Re2) * 0.5;
    *v = (va + vb) * 0.5;
    *f = (f1 + f2) * 0.5;
    return acc;
}

}  // extern "C"
