// Slope estimators of cubic Hermite interpolation along one grid line.
#include "tables/vkr_cubicslopes.h"

#include <cmath>

#include "linalg/vkr_linpack.h"
#include "tables/vkr_tridiag.h"

namespace {

// One grid line: abscissae, strided values and slopes.
struct Line {
    // Abscissae are contiguous, while y and s are read through stride, so a grid line along any
    // axis can be passed.
    const double *x;
    const double *y;
    double *s;
    int n;
    int stride;

    double Y(int i) const { return y[i * stride]; }
    double &S(int i) const { return s[i * stride]; }
    double h(int i) const { return x[i + 1] - x[i]; }
    // Chord slope of interval i.
    double delta(int i) const { return (Y(i + 1) - Y(i)) / h(i); }
};

// The parabola a x^2 + b x + c through (x0, y0) and (x1, y1) and either
// (x2, y2) or, with slopeRow, slope y2 at x0.
struct Parabola {
    // Coefficients of x^2, x and 1 as solved by matsol_; at evaluates them by Horner's rule.
    double c[3] = {0.0, 0.0, 0.0};

    Parabola(double x0, double y0, double x1, double y1, double x2, double y2, bool slopeRow)
    {
        int n = 3;
        // Column-major: the columns of x^2, x and 1.
        double a[9] = {x0 * x0, x1 * x1, slopeRow ? 2 * x0 : x2 * x2,
                       x0,      x1,      slopeRow ? 1.0 : x2,
                       1.0,     1.0,     slopeRow ? 0.0 : 1.0};
        // With slopeRow, the third equation is 2 a x0 + b = y2.
        double rhs[3] = {y0, y1, y2};
        matsol_(&n, a, rhs, c);
    }
    double at(double x) const { return (c[0] * x + c[1]) * x + c[2]; }
};

// Akima's line with two points added at each end, indices -2 .. n+1.
struct AkimaLine {
    const Line &l;
    double xlo[2], ylo[2];  // points -1 and -2
    double xhi[2], yhi[2];  // points n and n+1

    // Index -1 maps to xlo[0] and -2 to xlo[1]; n maps to xhi[0] and n+1 to xhi[1].
    double X(int i) const { return i < 0 ? xlo[-i - 1] : i >= l.n ? xhi[i - l.n] : l.x[i]; }
    double Y(int i) const { return i < 0 ? ylo[-i - 1] : i >= l.n ? yhi[i - l.n] : l.Y(i); }
    // Chord slope from point i to i+1, defined for i from -2 to n.
    double m(int i) const { return (Y(i + 1) - Y(i)) / (X(i + 1) - X(i)); }
};

}  // namespace

extern "C" {

// Solves the slope form of the C2 spline. Row i reads invh[i-1] s[i-1] + diag[i] s[i] + invh[i]
// s[i+1] = 3 (dh[i-1] + dh[i]), which is a symmetric system. s first holds the right-hand side and
// is overwritten with the slopes. A given-slope end must already hold its slope in s.
void SplineCub(const double *x, const double *y, double *s, int N, int lower, int upper,
               double *diag, double *invh, double *dh, double *border, int stride)
{
    Line l{x, y, s, N, stride};
    if (N == 2) {
        const double d0 = l.delta(0);
        // With neither end given, the chord satisfies either end rule. With one slope given, code
        // 4 keeps s0 + s1 = 2 d0 and a natural end keeps 2 s1 + s0 = 3 d0. For d0 = 1 and s0 = 0
        // these give 2 and 1.5.
        if (lower != 2 && upper != 2) {
            l.S(0) = l.S(1) = d0;
        } else if (lower == 2 && upper != 2) {
            l.S(1) = upper == 4 ? 2 * d0 - l.S(0) : (3 * d0 - l.S(0)) / 2;
        } else if (upper == 2 && lower != 2) {
            l.S(0) = lower == 4 ? 2 * d0 - l.S(1) : (3 * d0 - l.S(1)) / 2;
        }
        return;
    }
    // invh is the symmetric off-diagonal; dh scales each chord slope by 1/h.
    for (int i = 0; i < N - 1; ++i) {
        invh[i] = 1.0 / l.h(i);
        dh[i] = l.delta(i) * invh[i];
    }
    for (int i = 1; i <= N - 2; ++i) {
        diag[i] = 2 * (invh[i - 1] + invh[i]);
        l.S(i) = 3 * (dh[i - 1] + dh[i]);
    }
    if (lower == 3) {
        // Unknowns s_0 .. s_(N-2); s_(N-1) is s_0.
        const int m = N - 1;
        // Row 0 wraps: its left neighbour is interval N-2.
        diag[0] = 2 * (invh[N - 2] + invh[0]);
        l.S(0) = 3 * (dh[N - 2] + dh[0]);
        for (int i = 0; i < m - 1; ++i)
            border[i] = 0.0;
        // border is the last column above the diagonal. s_0 couples to s_(N-2) across the seam,
        // and row N-3 couples to it in the ordinary way. For N = 3 both land in border[0], hence
        // the additions: invh[1] + invh[0].
        border[0] += invh[N - 2];
        border[N - 3] += invh[N - 3];
        CyclicTriDiagLDLtSolve(diag, invh, border, s, m, stride);
        l.S(N - 1) = l.S(0);
        return;
    }
    // A given end slope is known, so its row is dropped and its term moves to the neighbour's
    // right-hand side.
    const int first = lower == 2 ? 1 : 0;
    const int last = upper == 2 ? N - 2 : N - 1;
    if (lower == 2) {
        l.S(1) -= l.S(0) * invh[0];
    } else if (lower == 4) {
        // Code 4 holds the second derivative constant over the end interval: s0 + s1 = 2 d0,
        // scaled by 1/h so the matrix stays symmetric.
        diag[0] = invh[0];
        l.S(0) = 2 * dh[0];
    } else {
        // Natural end: 2 s0 + s1 = 3 d0, scaled by 1/h.
        diag[0] = 2 * invh[0];
        l.S(0) = 3 * dh[0];
    }
    if (upper == 2) {
        l.S(N - 2) -= l.S(N - 1) * invh[N - 2];
    } else if (upper == 4) {
        diag[N - 1] = invh[N - 2];
        l.S(N - 1) = 2 * dh[N - 2];
    } else {
        diag[N - 1] = 2 * invh[N - 2];
        l.S(N - 1) = 3 * dh[N - 2];
    }
    // The solve covers only rows first..last. With lower = 2, the off-diagonal between rows 1 and
    // 2 is invh[1], which matches the shifted pointers.
    TriDiagLDLtSolve(diag + first, invh + first, s + first * stride, last - first + 1, stride);
}

void Akimaderiv(const double *x, const double *y, double *s, int N, int stride, int lower,
                int upper)
{
    Line l{x, y, s, N, stride};
    // A single interval gets the chord as both slopes.
    if (N == 2) {
        l.S(0) = l.S(1) = l.delta(0);
        return;
    }
    AkimaLine a{l, {}, {}, {}, {}};
    const int n = N;
    if (lower == 3) {
        // In the cyclic case the added points copy the values across the seam at the same
        // spacings. Point -1 sits one last-interval width before x[0], with value Y(n-2).
        a.xlo[0] = x[0] - (x[n - 1] - x[n - 2]);
        a.ylo[0] = l.Y(n - 2);
        a.xlo[1] = x[0] - (x[n - 1] - x[n - 3]);
        a.ylo[1] = l.Y(n - 3);
        a.xhi[0] = x[n - 1] + (x[1] - x[0]);
        a.yhi[0] = l.Y(1);
        a.xhi[1] = x[n - 1] + (x[2] - x[0]);
        a.yhi[1] = l.Y(2);
    } else {
        const bool given = lower == 2;
        // Otherwise each end is extended along a parabola through its three end points. On the
        // left with a given slope, the parabola passes through two points and matches that slope.
        // The added points keep the spread x2 - x0; for x = 0, 1, 3 they fall at -2 and -3.
        Parabola p(x[0], l.Y(0), x[1], l.Y(1), x[2], given ? l.S(0) : l.Y(2), given);
        a.xlo[0] = x[1] - (x[2] - x[0]);
        a.xlo[1] = x[0] - (x[2] - x[0]);
        a.ylo[0] = p.at(a.xlo[0]);
        a.ylo[1] = p.at(a.xlo[1]);
        Parabola q(x[n - 3], l.Y(n - 3), x[n - 2], l.Y(n - 2), x[n - 1], l.Y(n - 1), false);
        a.xhi[0] = x[n - 2] + (x[n - 1] - x[n - 3]);
        a.xhi[1] = x[n - 1] + (x[n - 1] - x[n - 3]);
        a.yhi[0] = q.at(a.xhi[0]);
        a.yhi[1] = q.at(a.xhi[1]);
    }
    // Given ends keep their slopes.
    const int from = lower == 2 ? 1 : 0;
    const int to = upper == 2 ? n - 2 : n - 1;
    for (int i = from; i <= to; ++i) {
        // Each slope weighs the two adjacent chords by the change in slope on the far side. For
        // chords 0, 0, 1, 2 at i-2..i+1, wa = 1 and wb = 0, giving m(i-1) = 0. For chords 0, 0, 1,
        // 1 both weights vanish and the mean 0.5 is taken.
        const double wa = std::fabs(a.m(i + 1) - a.m(i));
        const double wb = std::fabs(a.m(i - 1) - a.m(i - 2));
        l.S(i) = wa + wb > 0 ? (wa * a.m(i - 1) + wb * a.m(i)) / (wa + wb)
                             : (a.m(i - 1) + a.m(i)) / 2;
    }
}

void ConstrainedCubicderiv(const double *x, const double *y, double *s, int N, int stride,
                           int lower, int upper)
{
    Line l{x, y, s, N, stride};
    const bool cyclic = lower == 3;
    // The interior slope is the harmonic mean of the two chords when they share a sign, and 0 at a
    // turn or a flat; chords 1 and 3 give 1.5. A cyclic line also includes point 0, whose left
    // chord is interval N-2.
    for (int i = cyclic ? 0 : 1; i <= N - 2; ++i) {
        const double dl = i == 0 ? l.delta(N - 2) : l.delta(i - 1);
        const double dr = l.delta(i);
        l.S(i) = dl * dr <= 0 ? 0.0 : 2 * dl * dr / (dl + dr);
    }
    const double d0 = l.delta(0), dn = l.delta(N - 2);
    if (N == 2 && lower != 2 && !cyclic && upper != 2) {
        // Each end rule needs the other end's slope; the chord meets both.
        l.S(0) = l.S(1) = d0;
        return;
    }
    // End slopes are set after the interior because each uses its neighbour's slope: s0 = (3 d0 -
    // s1) / 2. With N = 2 and one end given, that neighbour is the given slope.
    if (!cyclic && lower != 2)
        l.S(0) = (3 * d0 - l.S(1)) / 2;
    // A cyclic line closes the period with the slope of point 0.
    if (upper == 3 || cyclic)
        l.S(N - 1) = l.S(0);
    else if (upper != 2)
        l.S(N - 1) = (3 * dn - l.S(N - 2)) / 2;
}

void MonotonicityPreservingderiv(const double *x, const double *y, double *s, int N, int stride,
                                 int lower, int upper)
{
    Line l{x, y, s, N, stride};
    const bool cyclic = lower == 3;
    for (int i = cyclic ? 0 : 1; i <= N - 2; ++i) {
        const int p = i == 0 ? N - 2 : i - 1;
        const double hl = l.h(p), hr = l.h(i);
        const double dl = l.delta(p), dr = l.delta(i);
        // With equal widths this is the plain harmonic mean: widths 1 and chords 1 and 3 give 18 /
        // 12 = 1.5. Chords of opposite sign, or a flat chord, give 0.
        l.S(i) = dl * dr <= 0
                     ? 0.0
                     : 3 * (hl + hr) * dl * dr / ((hl + 2 * hr) * dr + (2 * hl + hr) * dl);
    }
    // Three-point end slope, zero against the secant, at most three times it
    // where the data turn.
    auto end = [&](int e, int f) {
        const double he = l.h(e), hf = l.h(f), de = l.delta(e), df = l.delta(f);
        // Take equal widths. End chord 2 with neighbour 1 gives t = (6 - 1) / 2 = 2.5, which is
        // kept. Chords 1 and -5 give t = 4, which is cut to 3. Chords 1 and 3 give t = 0.
        const double t = ((2 * he + hf) * de - he * df) / (he + hf);
        if (t * de <= 0)
            return 0.0;
        if (de * df <= 0 && std::fabs(t) > std::fabs(3 * de))
            return 3 * de;
        return t;
    };
    // Two points have no neighbouring interval, so the chord is used.
    if (!cyclic && lower != 2)
        l.S(0) = N == 2 ? l.delta(0) : end(0, 1);
    if (upper == 3 || cyclic)
        l.S(N - 1) = l.S(0);
    else if (upper != 2)
        l.S(N - 1) = N == 2 ? l.delta(0) : end(N - 2, N - 3);
}

}  // extern "C"
