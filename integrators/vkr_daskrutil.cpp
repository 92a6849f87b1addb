// DASKR's small shared routines: interpolation, weights and their norm,
// the unit roundoff, and the message unit and flag of its error package.
#include <cmath>

#include "integrators/vkr_dae.h"
#include "integrators/vkr_daskr.h"

namespace {

// While unset, ixsav reports unit 6.
int g_messageUnit = 0;  // 0: never set
int g_messageFlag = 1;

}  // namespace

extern "C" {

int ddatrp_(double *x, double *xout, double *yout, double *ypout, int *neq, int *kold,
            double *phi, double *psi)
{
    return ddatrp(x, xout, yout, ypout, neq, kold, phi, psi);
}

// Weighted RMS norm of v. It divides by the largest weighted entry first to keep the squares in
// range; for example, (3, 4) gives vmax 4, sum 1.5625, and 4·sqrt(0.78125) ≈ 3.536. An all-zero
// vector returns 0 without dividing.
double ddwnrm_(int *neq, double *v, double *rwt, double *, int *)
{
    const int n = *neq;
    double vmax = 0.0;
    for (int i = 0; i < n; ++i) vmax = std::fmax(vmax, std::fabs(v[i] * rwt[i]));
    if (vmax <= 0.0) return 0.0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double r = v[i] * rwt[i] / vmax;
        sum += r * r;
    }
    return vmax * std::sqrt(sum / n);
}

// With iwt 0, the first rtol and atol serve every component; otherwise each component uses its
// own.
int ddawts_(int *neq, int *iwt, double *rtol, double *atol, double *y, double *wt, double *,
            int *)
{
    double rtoli = rtol[0];
    double atoli = atol[0];
    for (int i = 0; i < *neq; ++i) {
        if (*iwt != 0) {
            rtoli = rtol[i];
            atoli = atol[i];
        }
        wt[i] = rtoli * std::fabs(y[i]) + atoli;
    }
    return 0;
}

// The first nonpositive weight's 1-based index goes to ier and no weight is inverted; otherwise
// every weight becomes its reciprocal.
int dinvwt_(int *neq, double *wt, int *ier)
{
    for (int i = 0; i < *neq; ++i) {
        if (!(wt[i] > 0.0)) {
            *ier = i + 1;
            return 0;
        }
    }
    for (int i = 0; i < *neq; ++i) wt[i] = 1.0 / wt[i];
    *ier = 0;
    return 0;
}

int dumsum_(double *a, double *b, double *c)
{
    *c = *a + *b;
    return 0;
}

// Halves u until 1 + u rounds to 1, then returns 2u, the spacing of doubles just above 1.
double d1mach1_(int *)
{
    double u = 1.0;
    double one = 1.0;
    double comp = 0.0;
    for (;;) {
        u *= 0.5;
        dumsum_(&one, &u, &comp);
        if (comp == 1.0) break;
    }
    return 2.0 * u;
}

// Returns the old value of unit (1) or flag (2), storing ivalue when iset is nonzero; any other
// ipar returns 0.
int ixsav_(int *ipar, int *ivalue, int *iset)
{
    int old = 0;
    if (*ipar == 1) {
        old = g_messageUnit == 0 ? 6 : g_messageUnit;
        if (*iset) g_messageUnit = *ivalue;
    } else if (*ipar == 2) {
        old = g_messageFlag;
        if (*iset) g_messageFlag = *ivalue;
    }
    return old;
}

int xsetf_(int *mflag)
{
    if (*mflag == 0 || *mflag == 1) {
        int which = 2, set = 1;
        ixsav_(&which, mflag, &set);
    }
    return 0;
}

int xsetun_(int *lun)
{
    if (*lun > 0) {
        int which = 1, set = 1;
        ixsav_(&which, lun, &set);
    }
    return 0;
}

}  // extern "C"
