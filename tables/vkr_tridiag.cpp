// Tridiagonal solvers: plain, symmetric, cyclic symmetric and periodic.
#include "tables/vkr_tridiag.h"

#include <cstdlib>
#include <cstring>

#include "runtime/vkr_messages.h"

extern "C" {

// Forward elimination without pivoting, then back substitution. a[0] and c[n-1] are never read, n
// must be at least 1, and each eliminated b[i] must be nonzero.
void thomas_(const int *n, const double *a, double *b, const double *c, double *d, double *M)
{
    const int m = *n;
    for (int i = 1; i < m; ++i) {
        double f = a[i] / b[i - 1];
        b[i] -= c[i - 1] * f;
        d[i] -= f * d[i - 1];
    }
    M[m - 1] = d[m - 1] / b[m - 1];
    for (int i = m - 2; i >= 0; --i)
        M[i] = (d[i] - c[i] * M[i + 1]) / b[i];
}

// Runs a fixed 15 sweeps of thomas_ on copies, since thomas_ overwrites b and the right side. The
// corner terms move to the right side, and each sweep after the first takes them from the previous
// M. Indexes n-2 and 1 need n of at least 2.
void modthomas(const int *N, const double *a, const double *b, const double *c, const double *r,
               double *M)
{
    const int n = *N;
    const size_t bytes = sizeof(double) * static_cast<size_t>(n);
    double *work = static_cast<double *>(std::malloc(4 * bytes));
    if (!work)
        MemoryError("modthomas");
    double *wa = work, *wb = work + n, *wc = work + 2 * n, *wr = work + 3 * n;
    // The corner terms go to the right side, first from the caller's
    // estimates, then from the previous sweep.
    for (int sweep = 0; sweep < 15; ++sweep) {
        std::memcpy(wa, a, bytes);
        std::memcpy(wb, b, bytes);
        std::memcpy(wc, c, bytes);
        std::memcpy(wr, r, bytes);
        wa[0] = 0.0;
        wc[n - 1] = 0.0;
        if (sweep == 0) {
            wr[0] -= a[0];
            wr[n - 1] -= c[n - 1];
        } else {
            wr[0] -= c[n - 2] * M[n - 2];
            wr[n - 1] -= a[1] * M[1];
        }
        thomas_(N, wa, wb, wc, wr, M);
    }
    std::free(work);
}

// In-place LDL^T: e becomes the multipliers and d the pivots, then forward and backward passes
// over b with the stride. Example: d {2,2}, e {1}, b {3,3} give e0 0.5, d1 1.5, b1 1.5, then b
// {1,1}; check 2·1+1·1 = 3.
void TriDiagLDLtSolve(double *d, double *e, double *b, int m, int stride)
{
    if (m < 1)
        return;
    for (int i = 1; i < m; ++i) {
        double t = e[i - 1];
        e[i - 1] = t / d[i - 1];
        d[i] -= e[i - 1] * t;
        b[i * stride] -= e[i - 1] * b[(i - 1) * stride];
    }
    b[(m - 1) * stride] /= d[m - 1];
    for (int i = m - 2; i >= 0; --i)
        b[i * stride] = b[i * stride] / d[i] - e[i] * b[(i + 1) * stride];
}

// Eliminates the tridiagonal part through row m-3 while updating the last column c and the last
// pivot. c[m-2] is then the last-two coupling. The forward pass reduces the last row through every
// c, and the back substitution uses the last unknown in each row.
void CyclicTriDiagLDLtSolve(double *d, double *e, double *c, double *b, int m, int stride)
{
    if (m < 1)
        return;
    if (m == 1) {
        b[0] /= d[0];
        return;
    }
    const int last = m - 1;
    for (int i = 0; i <= m - 3; ++i) {
        double t = e[i], u = c[i];
        e[i] = t / d[i];
        c[i] = u / d[i];
        d[i + 1] -= e[i] * t;
        c[i + 1] -= c[i] * t;
        d[last] -= c[i] * u;
    }
    double t = c[m - 2];
    c[m - 2] = t / d[m - 2];
    d[last] -= c[m - 2] * t;

    for (int i = 1; i <= m - 2; ++i)
        b[i * stride] -= e[i - 1] * b[(i - 1) * stride];
    for (int i = 0; i <= m - 2; ++i)
        b[last * stride] -= c[i] * b[i * stride];
    for (int i = 0; i < m; ++i)
        b[i * stride] /= d[i];
    b[(m - 2) * stride] -= c[m - 2] * b[last * stride];
    for (int i = m - 3; i >= 0; --i)
        b[i * stride] = b[i * stride] - e[i] * b[(i + 1) * stride] - c[i] * b[last * stride];
}

}  // extern "C"
