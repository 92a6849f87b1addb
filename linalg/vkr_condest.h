// LINPACK DGECO's estimate of the norm of the inverse from LU factors, for
// the dense and the sparse factors alike. The factors are read through:
//   diag(k)             U(k, k)
//   upper(k, j)         U(k, j), j > k
//   lowerDot(k, z)      sum of the multipliers of column k times z below k
//   lowerAxpy(k, t, z)  z below k += t * the multipliers of column k
//   upperAxpy(k, t, z)  z above k += t * column k of U above the diagonal
//   pivot(k)            0-based row exchanged with k at step k
// Returns ynorm; the reciprocal condition estimate is ynorm / anorm.
#pragma once

#include <math.h>

#include "linalg/vkr_fortran.h"

namespace vkr_linalg {

inline double scaleToUnitNorm(int n, double *z) {
    const int one = 1;
    const double s = 1.0 / dasum_(&n, z, &one);
    dscal_(&n, &s, z, &one);
    return s;
}

template <class Factors>
double estimateInverseNorm(int n, double *z, const Factors &lu) {
    const int one = 1;
    auto scale = [&](double s) { dscal_(&n, &s, z, &one); };

    // trans(U) w = e, e's signs chosen to make w grow.
    double ek = 1.0;
    for (int j = 0; j < n; ++j) z[j] = 0.0;
    for (int k = 0; k < n; ++k) {
        const double ukk = lu.diag(k);
        if (z[k] != 0.0) ek = -z[k] >= 0.0 ? fabs(ek) : -fabs(ek);
        if (!(fabs(ek - z[k]) <= fabs(ukk))) {
            const double s = fabs(ukk) / fabs(ek - z[k]);
            scale(s);
            ek = s * ek;
        }
        double wk = ek - z[k];
        double wkm = -ek - z[k];
        double s = fabs(wk);
        double sm = fabs(wkm);
        if (ukk != 0.0) {
            wk /= ukk;
            wkm /= ukk;
        } else {
            wk = 1.0;
            wkm = 1.0;
        }
        if (k + 1 < n) {
            for (int j = k + 1; j < n; ++j) {
                const double ukj = lu.upper(k, j);
                sm += fabs(z[j] + wkm * ukj);
                z[j] += wk * ukj;
                s += fabs(z[j]);
            }
            if (s < sm) {
                const double t = wkm - wk;
                wk = wkm;
                for (int j = k + 1; j < n; ++j) z[j] += t * lu.upper(k, j);
            }
        }
        z[k] = wk;
    }
    scaleToUnitNorm(n, z);

    // trans(L) y = w.
    for (int k = n - 1; k >= 0; --k) {
        if (k < n - 1) z[k] += lu.lowerDot(k, z);
        if (!(fabs(z[k]) <= 1.0)) scale(1.0 / fabs(z[k]));
        const int l = lu.pivot(k);
        const double t = z[l];
        z[l] = z[k];
        z[k] = t;
    }
    scaleToUnitNorm(n, z);
    double ynorm = 1.0;

    // L v = y.
    for (int k = 0; k < n; ++k) {
        const int l = lu.pivot(k);
        const double t = z[l];
        z[l] = z[k];
        z[k] = t;
        if (k < n - 1) lu.lowerAxpy(k, t, z);
        if (!(fabs(z[k]) <= 1.0)) {
            const double s = 1.0 / fabs(z[k]);
            scale(s);
            ynorm *= s;
        }
    }
    ynorm *= scaleToUnitNorm(n, z);

    // U z = v.
    for (int k = n - 1; k >= 0; --k) {
        const double ukk = lu.diag(k);
        if (!(fabs(z[k]) <= fabs(ukk))) {
            const double s = fabs(ukk) / fabs(z[k]);
            scale(s);
            ynorm *= s;
        }
        if (ukk != 0.0)
            z[k] /= ukk;
        else
            z[k] = 1.0;
        lu.upperAxpy(k, -z[k], z);
    }
    ynorm *= scaleToUnitNorm(n, z);
    return ynorm;
}

}  // namespace vkr_linalg
