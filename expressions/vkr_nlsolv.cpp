// Bracketing scalar root finder.
#include "expressions/vkr_nlsolv.h"

#include <cmath>
#include <utility>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"

namespace {

// Zero has neither sign, so a zero value never matches either end.
bool SameSign(double p, double q) { return (p > 0 && q > 0) || (p < 0 && q < 0); }

// The point x, with value fx, takes the place of the end whose value has its sign.
void ReplaceEnd(double x, double fx, double *a, double *b, double *fa, double *fb)
{
    // Keeps fa and fb of opposite signs. A zero fx replaces b, which lets the controller stop on
    // fb == 0.
    if (SameSign(fx, *fa)) {
        *a = x;
        *fa = fx;
    } else {
        *b = x;
        *fb = fx;
    }
}

}  // namespace

extern "C" {

int converged(double a, double b)
{
    // Machine epsilon from d1mach is fetched on the first call and then kept in the static.
    static double eps = 0;
    if (eps == 0) eps = d1mach();
    // The bracket counts as closed when its width is within 1000 epsilons of the larger end
    // magnitude; a must not exceed b.
    return b - a <= 1000 * eps * std::fmax(std::fabs(a), std::fabs(b));
}

// Fits the parabola through (a, fa), (x, fx) and (b, fb) in Lagrange form, with A, B and C as its
// coefficients. It steps to a real root inside [a, b], trying (root - B) / 2A first. It returns 0
// on coincident points, a flat or non-finite fit, no real root or no root in the bracket.
int nlsol1(double *x, double *fx, double *a, double *b, double *fa, double *fb, NlsolvFunc f)
{
    double xa = *a, xb = *b, xm = *x;
    double d1 = xm - xa, d2 = xb - xa, d3 = xb - xm;
    if (d1 == 0 || d2 == 0 || d3 == 0) return 0;
    double pa = *fa / (d1 * d2), pm = *fx / (d1 * d3), pb = *fb / (d2 * d3);
    double A = pa - pm + pb;
    double B = -(xm + xb) * pa + (xa + xb) * pm - (xa + xm) * pb;
    double C = xm * xb * pa - xa * xb * pm + xa * xm * pb;
    if (A == 0 || !std::isfinite(A)) return 0;
    double disc = B * B - 4 * A * C;
    if (!(disc >= 0) || !std::isfinite(disc)) return 0;
    double root = std::sqrt(disc);
    double p = (root - B) / (2 * A);
    if (!(p >= xa && p <= xb)) {
        p = (-B - root) / (2 * A);
        if (!(p >= xa && p <= xb)) return 0;
    }
    // The old point becomes an end before x moves to the root, so the bracket shrinks and keeps
    // its sign change.
    ReplaceEnd(xm, *fx, a, b, fa, fb);
    *x = p;
    *fx = f(&p);
    return 1;
}

int nlsol2(double *x, double *fx, double *a, double *b, double *fa, double *fb, NlsolvFunc f)
{
    // Regula falsi through the two ends. Example with a = 0, b = 2, fa = -1, fb = 3: p = 0.5.
    double p = *a + *fa * (*a - *b) / (*fb - *fa);
    // A point equal to an end would not shrink the bracket, so it counts as a failed step.
    if (!std::isfinite(p) || p == *a || p == *b) return 0;
    double q = p;
    double fp = f(&q);
    ReplaceEnd(p, fp, a, b, fa, fb);
    *x = p;
    *fx = fp;
    return 1;
}

int nlsol3(double *a, double *b, double *fa, double *fb, NlsolvFunc f)
{
    double oldA = *a, oldB = *b;
    double m = (*a + *b) / 2;
    double q = m;
    double fm = f(&q);
    ReplaceEnd(m, fm, a, b, fa, fb);
    // Returns 0 when the midpoint rounds onto the end it would replace, that is, once the bracket
    // cannot shrink further.
    return *a != oldA || *b != oldB;
}

// Runs quadratic steps (kind 0), then regula falsi (1), then bisection (2), and never steps back
// down. It moves to the next kind when a step fails or leaves the bracket over 1/1.001 of its
// previous width. Status is 1 on a root or a closed bracket, and 0 after maxIter steps.
void nlsolv_controller(double *x, double a, double b, double fa, double fb, NlsolvFunc f,
                       int maxIter, int *status)
{
    double xv = *x;
    // A NaN start also fails this test and is replaced by the midpoint.
    if (!(xv > a && xv < b)) xv = (a + b) / 2;
    // The midpoint equals an end only for adjacent doubles, where no step can help.
    if (xv == a || xv == b) {
        *x = xv;
        *status = 1;
        return;
    }
    double q = xv;
    double fx = f(&q);
    if (fx == 0) {
        *x = xv;
        *status = 1;
        return;
    }
    int kind = 0;
    double width = b - a;
    auto done = [&](double root) {
        *x = root;
        *status = 1;
    };
    for (int it = 0; it < maxIter; ++it) {
        if (kind == 0) {
            if (!nlsol1(&xv, &fx, &a, &b, &fa, &fb, f)) {
                kind = 1;
            } else if (xv == a || xv == b) {
                kind = 1;
                // A root landing on an end is folded into the bracket before regula falsi starts.
                ReplaceEnd(xv, fx, &a, &b, &fa, &fb);
            }
        }
        if (kind == 1 && !nlsol2(&xv, &fx, &a, &b, &fa, &fb, f)) kind = 2;
        if (kind == 2 && !nlsol3(&a, &b, &fa, &fb, f)) return done((a + b) / 2);
        // From kind 1 on, x reports the bracket midpoint.
        if (kind >= 1) xv = (a + b) / 2;
        if (fa == 0) return done(a);
        if (kind == 0 && fx == 0) return done(xv);
        if (fb == 0) return done(b);
        if (kind == 0 && (xv == a || xv == b)) return done(xv);
        double d = b - a;
        if (kind != 2 && 1.001 * d > width) {
            ++kind;
            // On leaving quadratic steps, the interior point tightens the bracket for regula
            // falsi.
            if (kind == 1) ReplaceEnd(xv, fx, &a, &b, &fa, &fb);
        }
        if (converged(a, b)) return done((a + b) / 2);
        width = d;
    }
    *x = xv;
    *status = 0;
}

void nlsolv_(double *xl, double *root, double *xr, NlsolvFunc f, const int *maxIter, int *status)
{
    // The iteration limit is checked before f is called at all.
    if (*maxIter <= 0) {
        vkrfprintf(stderr, "Error detected in nlsolv. max must be positive.\n");
        *status = 0;
        return;
    }
    double l = *xl, r = *xr;
    double fl = f(&l);
    // An end where f is exactly zero is returned at once, before the distinctness and sign checks.
    if (fl == 0) {
        *root = *xl;
        *status = 1;
        return;
    }
    double fr = f(&r);
    if (fr == 0) {
        *root = *xr;
        *status = 1;
        return;
    }
    if (*xl == *xr) {
        vkrfprintf(stderr, "Error detected in nlsolv. xl and xr must be distinct.\n");
        *status = 0;
        return;
    }
    double a = *xl, b = *xr, fa = fl, fb = fr;
    // Orders the bracket so that a < b, with each value moved along with its end.
    if (a > b) {
        std::swap(a, b);
        std::swap(fa, fb);
    }
    if (SameSign(fa, fb)) {
        vkrfprintf(stderr, "Error detected in nlsolv.\n");
        vkrfprintf(stderr, "func(xl) and func(xr) have the same sign.\n");
        *status = 0;
        return;
    }
    nlsolv_controller(root, a, b, fa, fb, f, *maxIter, status);
    if (*status == 0)
        vkrfprintf(stderr, "Convergence not obtained in nlsolv using %d iterations\n", *maxIter);
}

// Unlike nlsolv_, it evaluates nothing at the ends and checks neither order, sign nor maxIter. So
// xl < xr and values of opposite sign are the caller's to ensure.
void nlsolvb_(double *xl, double *root, double *xr, double *fl, double *fr, NlsolvFunc f,
              const int *maxIter, int *status)
{
    if (*fl == 0) {
        *root = *xl;
        *status = 1;
        return;
    }
    if (*fr == 0) {
        *root = *xr;
        *status = 1;
        return;
    }
    nlsolv_controller(root, *xl, *xr, *fl, *fr, f, *maxIter, status);
    if (*status == 0)
        vkrfprintf(stderr, "Convergence not obtained in nlsolvb using %d iterations\n", *maxIter);
}

}  // extern "C"
