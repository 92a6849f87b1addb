// A damped spring-mass chain between two walls as a model of the system
// record: masses i = 0..N-1 with states x_i, v_i (in that order), equal
// masses m, springs k and dampers c between neighbours and to the walls.
// Its state matrix has the eigenvalues of each mode j = 1..N in closed form:
// with l_j = 4 sin^2(j pi / (2 (N + 1))), m s^2 + c l_j s + k l_j = 0.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "runtime/vkr_system.h"

namespace chain {

struct Params {
    int masses = 70;
    double m = 1.0;
    double k = 100.0;
    double c = 0.5;
};

inline Params &params()
{
    static Params p;
    return p;
}

inline long &evaluations()
{
    static long count = 0;
    return count;
}

// The evaluation hook; every variable mirrors its state.
inline void eval(VKRSystem *s, double, double *y, double *ydot, int, int *)
{
    const Params &p = params();
    const int n = p.masses;
    ++evaluations();
    for (int i = 0; i < n; ++i) {
        double x = y[2 * i], v = y[2 * i + 1];
        double xl = i > 0 ? y[2 * i - 2] : 0.0, vl = i > 0 ? y[2 * i - 1] : 0.0;
        double xr = i + 1 < n ? y[2 * i + 2] : 0.0, vr = i + 1 < n ? y[2 * i + 3] : 0.0;
        double force = -p.k * (2.0 * x - xl - xr) - p.c * (2.0 * v - vl - vr);
        ydot[2 * i] = v;
        ydot[2 * i + 1] = force / p.m;
    }
    if (s->vars)
        for (int i = 0; i < 2 * n; ++i) s->vars[i] = y[i];
}

// The 2N eigenvalues, sorted by real then imaginary part.
inline std::vector<std::complex<double>> eigenvalues()
{
    const Params &p = params();
    const int n = p.masses;
    std::vector<std::complex<double>> s;
    for (int j = 1; j <= n; ++j) {
        double sn = std::sin(j * M_PI / (2.0 * (n + 1)));
        double l = 4.0 * sn * sn;
        std::complex<double> root = std::sqrt(std::complex<double>(p.c * p.c * l * l - 4.0 * p.m * p.k * l));
        s.push_back((-p.c * l + root) / (2.0 * p.m));
        s.push_back((-p.c * l - root) / (2.0 * p.m));
    }
    std::sort(s.begin(), s.end(), [](auto a, auto b) {
        return a.real() != b.real() ? a.real() < b.real() : a.imag() < b.imag();
    });
    return s;
}

}  // namespace chain
