// Valve geometry: the opening area, hydraulic diameter and swept volume of
// a ball poppet on a sharp-edged or conical seat, the area of a hole that a
// spool edge uncovers and the position for a given area, and jet forces.
#include "hydraulics/vkr_seats.h"

#include <algorithm>
#include <cmath>

#include "expressions/vkr_discfuncs.h"
#include "expressions/vkr_limiters.h"
#include "expressions/vkr_nlsolv.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_textortable.h"

namespace {

const double kPi = 3.141592653589793;
const double kHalfPi = 1.5707963267948966;
const double kTwoPi = 6.283185307179586;
const double kPiOver3 = 1.0471975511965976;
const double kPiOver6 = 0.5235987755982988;

// Data of the running position search, read by its residual.
double AREA_TARGET = 0.0;
// Copied in by qhole_geom_x_ and read by qhole_geom_x_found; a second search started before the
// first ends overwrites them.
double DHOLE = 0.0;
double DCL = 0.0;
double RCRAD = 0.0;
double XMIN = 0.0;
double XMAX = 0.0;

const int kHoleIterations = 2000;

// Swept volume of a ball lifted by u off a sharp-edged seat, and its slope.
void volume(double u, double ds, double db, double *V, double *dVdx)
{
    double e = db * db;
    // db < ds makes this root NaN, and V and dVdx with it.
    double q = std::sqrt(db * db - ds * ds);
    // Equals sqrt(ds² + m²) since db² − q² = ds², so the pow below is l³; at u = 0, l = db and m =
    // q, so V starts at exactly 0.
    double l = std::sqrt(e + 4.0 * u * (u + q));
    double m = q + 2.0 * u;
    *V = kPiOver3 * (u * ds * ds / 4.0 + (db * db * db / 4.0) * (m / l - q / db));
    *dVdx = kPiOver6 * ds * ds * (db * db * db / std::pow(ds * ds + m * m, 1.5) + 0.5);
}

}  // namespace

extern "C" {

// The sign of dp is dropped; e.g. a = 0.7, b = 1e-5 m², dp = 1e6 Pa and theta = 0 give 14 N.
double jetforc_(const double *a, const double *b, const double *dp, const double *theta)
{
    return 2.0 * *a * *b * std::fabs(*dp) * std::cos(*theta);
}

// mode 1 gives no force, 2 the analytic force scaled by k, any other value the expression behind
// handle evaluated at (x, dp).
double jetfsp_(const int *mode, const double *dp, const double *x, const double *A,
               const double *Cq, const double *theta, const double *k, const double *xr,
               const char *text, const int *handle, const char *name, const int *instance)
{
    if (*mode == 1) return 0.0;
    // The tanh factor is 1/2 at x = xr, near 0 well below it and near 1 well above; the 1e-9 keeps
    // xr = 0 from dividing by zero.
    if (*mode == 2) {
        if (*k == 0.0) return 0.0;
        // Switched in smoothly as the lift passes the reference lift.
        return *k * jetforc_(Cq, A, dp, theta) *
               (std::tanh(2.0 * (*x - *xr) / (*xr + 1e-9)) + 1.0) / 2.0;
    }
    const double inputs[2] = {*x, *dp};
    double force = 0.0;
    if (!streval_(handle, inputs, &force)) printerrsp_(text, "jet force", name, instance);
    return force;
}

void asphsea_(const double *x, const double *xmin, const double *xmax, const double *ds,
              const double *db, const double *dr, double *A, double *Dh, double *dc,
              double *xs, double *V, double *dVdx, int *state)
{
    const double r = *db * *db / (*ds * *ds);
    // xs is computed only when firstc_() is true; otherwise the caller's value is reused, so it
    // must persist between calls.
    if (firstc_()) {
        // The lift at which the opening equals the free annulus around the rod.
        double f = 1.0 - r;
        double dd = *dr / *ds;
        double g = (1.0 - dd * dd) * (1.0 - dd * dd);
        double h = 2.0 * f - g;
        double D = h * h - 4.0 * (f * f - g);
        if (D < 0.0) D = 0.0;
        double m = std::sqrt((std::sqrt(D) - h) / 2.0);
        *xs = (*ds / 2.0) * (m - std::sqrt(r - 1.0));
    }
    // The opening stops growing at xs, where it equals the free annulus, or at xmax if that is
    // smaller.
    double upper = std::min(*xmax, *xs);
    const double margin = 1e-8;
    double xe = dlimit1_(x, xmin, &upper, &margin, state);

    // At xe = 0, G = sqrt(r − 1) and L = r, so the area is exactly 0.
    double G = 2.0 * xe / *ds + std::sqrt(r - 1.0);
    double L = G * G + 1.0;
    double area = *ds * (*ds * kPi / 4.0) * (L - r) / std::sqrt(L);
    // Lifts below 0, which a negative xmin allows, give L < r and a negative value, cut to 0.
    if (area < 0.0) area = 0.0;
    *A = area;
    *dc = *db / std::sqrt(L);
    *Dh = 4.0 * area / ((*ds + *dc) * kPi);

    // The volume follows x clamped to [0, xs], not xe, so xmin, xmax and the margin do not limit
    // it.
    double u = std::min(std::max(*x, 0.0), *xs);
    volume(u, *ds, *db, V, dVdx);
    if (*dr > 0.0) {
        *V -= (kPi / 4.0) * *dr * *dr * u;
        *dVdx -= (kPi / 4.0) * *dr * *dr;
    }
    if (u == *xs || u == 0.0) *dVdx = 0.0;
}

void asphsea1b_(const double *x, const double *xmin, const double *xmax, const double *ds,
                const double *alpha, const double *db, const double *dr, double *A,
                double *Dh, double *dc, double *xs, double *V, double *dVdx, double *piS2,
                double *contactArea, int *state)
{
    // A cone steeper than the ball leaves it on the seat edge.
    if (std::asin(*ds / *db) + *alpha >= kHalfPi) {
        asphsea_(x, xmin, xmax, ds, db, dr, A, Dh, dc, xs, V, dVdx, state);
        return;
    }
    const double c = std::cos(*alpha), s = std::sin(*alpha);
    const double dcont = *db * c;
    *dc = dcont;
    if (firstc_()) {
        // xs solves π x (db + x s) c s = π(ds² − dr²)/4: the opening computed below equals the
        // annulus between seat and rod.
        double P = c * s * s, B = c * s * *db, C = -(*ds * *ds - *dr * *dr) / 4.0;
        double disc = B * B - 4.0 * P * C;
        if (disc < 0.0) disc = 0.0;
        *xs = (std::sqrt(disc) - B) / (2.0 * P);
    }
    double upper = std::min(*xmax, *xs);
    const double margin = 1e-8;
    double xe = dlimit1_(x, xmin, &upper, &margin, state);

    // asphsea1_ passes no contactArea; piS2 is written in the same branch, so a caller passing
    // contactArea must also pass piS2.
    if (contactArea) {
        *contactArea = (kPi / 4.0) * dcont * dcont;
        double T = 2.0 * xe * s * c + *db * c - *ds;
        double K = *ds * *ds / (4.0 * s * s) - *db * *ds * c / (2.0 * s * s) - *ds * xe * c / s +
                   xe * xe * c * c + *db * xe * c * c / s + *db * *db * c * c * c * c / (4.0 * s * s);
        double disc = T * T - 4.0 * K;
        if (!(disc > 0.0)) disc = 0.0;
        double S = (std::sqrt(disc) - T) / 2.0;
        if (!(S > 0.0)) S = 0.0;
        *piS2 = kPi * S * S;
    }

    *A = kPi * xe * (*db + xe * s) * c * s;
    *Dh = 2.0 * xe * s;

    double u = std::min(std::max(*x, 0.0), *xs);
    double hh = u * c * s;
    *V = kPi * u * ((dcont * dcont - *dr * *dr) / 4.0 + (dcont / 2.0 + hh / 3.0) * hh);
    // Otherwise dVdx is the exact derivative of V in u, π((dcont² − dr²)/4 + dcont·hh + hh²).
    if (u == *xs || u == 0.0)
        *dVdx = 0.0;
    else
        *dVdx = kPi * ((dcont * dcont - *dr * *dr) / 4.0 + (dcont + hh) * hh);
}

void asphsea1_(const double *x, const double *xmin, const double *xmax, const double *ds,
               const double *alpha, const double *db, const double *dr, double *A, double *Dh,
               double *dc, double *xs, double *V, double *dVdx, int *state)
{
    asphsea1b_(x, xmin, xmax, ds, alpha, db, dr, A, Dh, dc, xs, V, dVdx, nullptr, nullptr,
               state);
}

void qhole_geom_(const double *x, const double *xmax, const double *dhole, const double *dcl,
                 const double *rcrad, double *A, double *Dh, int *cover, int *lift, int *ratio)
{
    // While getofg_() is 0, cover is reset from the sign of x; otherwise the caller's stored cover
    // is kept.
    if (getofg_() == 0) *cover = *x < 0.0 ? -1 : 0;
    double c;
    int changed;
    if (*cover == 0) {
        const double lower = -1e6, margin = 1e-9;
        double upper = *dhole > *xmax ? *xmax : *dhole + *rcrad;
        double xe = dlimit1_(x, &lower, &upper, &margin, lift);
        double gap = *rcrad + *dcl / 2.0;
        // At xe = 0 the root equals gap, so c = dcl/dhole as in the covered branch, which keeps
        // the area continuous where x crosses 0.
        c = 2.0 * (std::sqrt(xe * xe + gap * gap) - *rcrad) / *dhole;
        const double least = 1e-10, most = 1.9999999999;
        c = dlimit_(&c, &least, &most, ratio);
        changed = *x < 0.0;
    } else {
        c = *dcl / *dhole;
        changed = *x >= 0.0;
    }
    if (changed) disloc_(&changed);

    double theta;
    // c = 1 gives theta = π and an area of π·dhole²/8, half the hole; c = 2 gives the whole hole.
    if (c > 0.0 && c < 2.0)
        theta = 2.0 * std::acos(1.0 - c);
    else if (c >= 2.0)
        theta = kTwoPi;
    else
        theta = 0.0;
    double area = *dhole * ((theta - std::sin(theta)) * *dhole) / 8.0;
    *A = area;
    // A shut hole has neither area nor wetted edge: its diameter is 0.
    double perimeter = *dhole * std::sin(theta / 2.0) + theta * *dhole / 2.0;
    *Dh = perimeter != 0.0 ? 4.0 * area / perimeter : 0.0;
}

double qhole_geom_x_found(double *x)
{
    // Fresh flags on each call keep the simulation's stored states out of the search.
    int cover = 0, lift = 0, ratio = 0;
    double A, Dh;
    qhole_geom_(x, &XMAX, &DHOLE, &DCL, &RCRAD, &A, &Dh, &cover, &lift, &ratio);
    return AREA_TARGET - A;
}

void qhole_geom_x_(const double *area, const double *xmax, const double *dhole,
                   const double *dcl, const double *rcrad, double *x)
{
    AREA_TARGET = *area;
    DHOLE = *dhole;
    DCL = *dcl;
    RCRAD = *rcrad;
    XMAX = *xmax;
    XMIN = 0.0;
    double xl = XMIN, xr = XMAX;
    double root = (XMIN + XMAX) / 2.0;
    double fl = qhole_geom_x_found(&xl), fr = qhole_geom_x_found(&xr);
    // x takes the root only when nlsolvb_ leaves status non-zero, and is 0 otherwise.
    int status = 0;
    nlsolvb_(&xl, &root, &xr, &fl, &fr, qhole_geom_x_found, &kHoleIterations, &status);
    *x = status ? root : 0.0;
}

}  // extern "C"
