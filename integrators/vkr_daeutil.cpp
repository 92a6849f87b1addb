// DASSL's weights, interpolation and the error norm with excluded states.
#include <cmath>

#include "integrators/vkr_dae.h"

extern "C" {

// Tolerances are always read per component: wt(i) = rtol(i)|y(i)| + atol(i), so rtol 1e-3, y -2
// and atol 1e-6 give 0.002001.
int ddawts(int *neq, double *rtol, double *atol, double *y, double *wt)
{
    for (int i = 0; i < *neq; ++i) wt[i] = rtol[i] * std::fabs(y[i]) + atol[i];
    return 0;
}

// Column j of phi is weighted in y by c, the product of (xout - x)/psi(1) and (xout - x +
// psi(i))/psi(i+1) for i < j, and in y' by d, the derivative of that product; psi is read up to
// entry kold + 1.
int ddatrp(double *x, double *xout, double *yout, double *ypout, int *neq, int *kold,
           double *phi, double *psi)
{
    const int n = *neq;
    const double temp1 = *xout - *x;
    for (int i = 0; i < n; ++i) {
        yout[i] = phi[i];
        ypout[i] = 0.0;
    }
    double c = 1.0;
    double d = 0.0;
    double gamma = temp1 / psi[0];
    for (int j = 1; j <= *kold; ++j) {
        d = d * gamma + c / psi[j - 1];
        c = c * gamma;
        gamma = (temp1 + psi[j - 1]) / psi[j];
        const double *col = phi + static_cast<size_t>(j) * n;
        for (int i = 0; i < n; ++i) {
            yout[i] += c * col[i];
            ypout[i] += d * col[i];
        }
    }
    return 0;
}

// RMS of v/wt over the components not excluded, all of them when exclude is null; 0 when none
// remain, so the division never meets a zero count.
double ddanrm2(int *neq, double *v, double *wt, int *exclude)
{
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < *neq; ++i) {
        if (exclude && exclude[i]) continue;
        const double r = v[i] / wt[i];
        sum += r * r;
        ++count;
    }
    return count ? std::sqrt(sum / count) : 0.0;
}

}  // extern "C"
