#include "runtime/vkr_numeric.h"

#include <cfenv>
#include <climits>
#include <cmath>

namespace {

int g_intOptDisabled = 0;
int g_firstCallOfStep = 0;

// Forces a sum through a double so that the comparison sees the rounded value.
double rounded(double v) {
    volatile double r = v;
    return r;
}

}  // namespace

extern "C" {

// nextnum steps with nextafter and needs nothing measured beforehand; the
// call stays for the callers that make it first.
void initialize(void) {}

double nextnum(double x, double y) {
    double s;
    bool grow;
    if (x > 0.0) {
        s = 1.0;
        grow = y >= x;
    } else if (x < 0.0) {
        s = -1.0;
        grow = y < x;
        x = -x;
    } else {
        if (std::isnan(x)) return x;
        s = y >= 0.0 ? 1.0 : -1.0;
        grow = true;
        x = 0.0;
    }
    // The adjacent double of the magnitude; an infinite magnitude stays put
    // when growing instead of searching for ever.
    double g = std::nextafter(x, grow ? HUGE_VAL : 0.0);
    return s * g;
}

double GetMachEps(void) {
    double e = 0.5;
    while (rounded(1.0 + e) != 1.0) e *= 0.5;
    return 2.0 * e;
}

double d1mach(void) { return GetMachEps(); }

int BadNum(double x) { return (std::isinf(x) || std::isnan(x)) ? 1 : 0; }

int ContainsBadNum(int n, const double *x) {
    for (int i = 0; i < n; ++i)
        if (BadNum(x[i])) return i + 1;
    return 0;
}

double vkr_pow_dd(double *x, double *y) {
    if (*x == 0.0 && *y > 0.0) return 0.0;
    return std::pow(*x, *y);
}

double vkr_pow_ddi(double *x, int *n) {
    int k = *n;
    if (k == 0) return 1.0;
    if (k < 0) {
        // -INT_MIN overflows: halve first.
        if (k == INT_MIN) {
            int half = k / 2;
            double h = vkr_pow_ddi(x, &half);
            return h * h;
        }
        int m = -k;
        return 1.0 / vkr_pow_ddi(x, &m);
    }
    int c = 1;
    double p = *x;
    while (c <= k / 2) {
        p *= p;
        c *= 2;
    }
    if (c < k) {
        int rest = k - c;
        p *= vkr_pow_ddi(x, &rest);
    }
    return p;
}

double vkr_d_sign(double *a, double *b) {
    double m = std::fabs(*a);
    return *b >= 0.0 ? m : -m;
}

void disableintopt_(void) { g_intOptDisabled = 1; }
int IsIntOptDisabled(void) { return g_intOptDisabled; }

void SetFirstCallOfStep(void) { g_firstCallOfStep = 1; }
void ClearFirstCallOfStep(void) { g_firstCallOfStep = 0; }
int firstcallofstep_(void) { return g_firstCallOfStep; }

// The control word in the encoding of the Windows C runtime: exception mask
// bits (set = masked), rounding control, precision control, infinity control.
int setupieeefp(void) {
    enum : unsigned {
        EM_INEXACT = 0x1, EM_UNDERFLOW = 0x2, EM_OVERFLOW = 0x4, EM_ZERODIVIDE = 0x8,
        EM_INVALID = 0x10, EM_DENORMAL = 0x80000,
        RC_DOWN = 0x100, RC_UP = 0x200, RC_CHOP = 0x300, PC_53 = 0x10000
    };
    unsigned old = EM_DENORMAL | PC_53;
    int traps = fegetexcept();
    if (!(traps & FE_INEXACT)) old |= EM_INEXACT;
    if (!(traps & FE_UNDERFLOW)) old |= EM_UNDERFLOW;
    if (!(traps & FE_OVERFLOW)) old |= EM_OVERFLOW;
    if (!(traps & FE_DIVBYZERO)) old |= EM_ZERODIVIDE;
    if (!(traps & FE_INVALID)) old |= EM_INVALID;
    switch (fegetround()) {
        case FE_DOWNWARD: old |= RC_DOWN; break;
        case FE_UPWARD: old |= RC_UP; break;
        case FE_TOWARDZERO: old |= RC_CHOP; break;
        default: break;
    }
    // New word 0x9001F: everything masked, 53 bits, nearest.
    fedisableexcept(FE_ALL_EXCEPT);
    fesetround(FE_TONEAREST);
    return static_cast<int>(old);
}

}  // extern "C"
