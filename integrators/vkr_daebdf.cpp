// The BDF formulas in divided-difference form that DASSL and DASKR step
// with: coefficients, predictor, the tests of the Newton corrector, error
// estimates, order and step selection, the difference update and the
// restore after a failed attempt.
#include <algorithm>
#include <cmath>

#include "integrators/vkr_daestep.h"
#include "runtime/vkr_stats.h"

namespace vkr_dae {

// Sets up a step of size h at order k. ns counts steps taken with unchanged h and order, capped at
// kold + 2. alpha, beta, gamma, sigma and psi are recomputed only while k + 1 >= ns, because after
// that they stay the same. cj = -alphas/h with alphas = -(1 + 1/2 + ... + 1/k); for k = 2, cj =
// 1.5/h. Returns the error constant ck and scales difference columns ns+1..k+1 by beta, which
// restoreStep undoes.
double prepareStep(const Formulas &f, double h, double &cj, int &nsp1)
{
    const int k = f.k;
    const int kp1 = k + 1;
    double *ALPHA = f.alpha, *BETA = f.beta, *GAMMA = f.gamma, *PSI = f.psi, *SIGMA = f.sigma;
    if (h != f.hold || k != f.kold) f.ns = 0;
    f.ns = std::min(f.ns + 1, f.kold + 2);
    nsp1 = f.ns + 1;
    if (kp1 >= f.ns) {
        BETA[1] = 1.0;
        ALPHA[1] = 1.0;
        double temp1 = h;
        GAMMA[1] = 0.0;
        SIGMA[1] = 1.0;
        for (int i = 2; i <= kp1; ++i) {
            const double temp2 = PSI[i - 1];
            PSI[i - 1] = temp1;
            BETA[i] = BETA[i - 1] * PSI[i - 1] / temp2;
            temp1 = temp2 + h;
            ALPHA[i] = h / temp1;
            SIGMA[i] = (i - 1) * SIGMA[i - 1] * ALPHA[i];
            GAMMA[i] = GAMMA[i - 1] + ALPHA[i - 1] / h;
        }
        PSI[kp1] = temp1;
    }
    double alphas = 0.0;
    double alpha0 = 0.0;
    for (int i = 1; i <= k; ++i) {
        alphas -= 1.0 / i;
        alpha0 -= ALPHA[i];
    }
    cj = -alphas / h;
    const double ck = std::max(std::fabs(ALPHA[kp1] + alphas - alpha0), ALPHA[kp1]);
    if (kp1 >= nsp1)
        for (int j = nsp1; j <= kp1; ++j)
            for (int i = 1; i <= f.n; ++i) f.at(i, j) *= BETA[j];
    return ck;
}

// Predicted y is the sum of the k+1 difference columns, and y' is columns 2..k+1 weighted by
// gamma(j). phi is column-major with n entries per column, while gamma is indexed from 1.
void predict(int n, int kp1, const double *phi, const double *gamma, double *y, double *yp)
{
    for (int i = 0; i < n; ++i) {
        y[i] = phi[i];
        yp[i] = 0.0;
    }
    for (int j = 2; j <= kp1; ++j) {
        const double *col = phi + static_cast<long>(j - 1) * n;
        const double g = gamma[j];
        for (int i = 0; i < n; ++i) {
            y[i] += col[i];
            yp[i] += g * col[i];
        }
    }
}

// The order-k estimates are always computed. For k >= 2, the order k-1 estimate uses phi(:,k+1) +
// e, and for k > 2 order k-2 adds phi(:,k). Order k-1 is proposed when both lower terms are at
// most terk, or, for k = 2, when terkm1 is at most half of terk. delta is overwritten as scratch.
Estimate estimateErrors(const Formulas &f, const double *e, double *delta, Norm norm)
{
    const int k = f.k;
    const int n = f.n;
    Estimate r{};
    r.enorm = norm(const_cast<double *>(e));
    r.erk = f.sigma[k + 1] * r.enorm;
    r.terk = (k + 1) * r.erk;
    r.est = r.erk;
    r.knew = k;
    if (k == 1) return r;
    for (int i = 1; i <= n; ++i) delta[i - 1] = f.at(i, k + 1) + e[i - 1];
    r.erkm1 = f.sigma[k] * norm(delta);
    r.terkm1 = k * r.erkm1;
    bool lower;
    if (k > 2) {
        for (int i = 1; i <= n; ++i) delta[i - 1] += f.at(i, k);
        const double erkm2 = f.sigma[k - 1] * norm(delta);
        const double terkm2 = (k - 1) * erkm2;
        lower = std::max(r.terkm1, terkm2) <= r.terk;
    } else {
        lower = r.terkm1 <= 0.5 * r.terk;
    }
    if (lower) {
        r.knew = k - 1;
        r.est = r.erkm1;
    }
    return r;
}

void acceptStep(const Formulas &f, double &h, Estimate est, const double *e, double *delta,
                Norm norm)
{
    int &k = f.k;
    const int n = f.n;
    const int kp1 = k + 1;
    const int kp2 = k + 2;
    const int km1 = k - 1;
    const int kdiff = k - f.kold;
    f.kold = k;
    f.hold = h;
    bool doubled = false;
    if (est.knew == km1 || k == f.maxord) f.iphase = 1;
    if (f.iphase == 0) {
        // Still at the start: raise the order and double the step.
        k = kp1;
        h *= 2.0;
        doubled = true;
    } else if (est.knew == km1) {
        k = km1;
        est.est = est.erkm1;
    } else if (k != f.maxord && !(kp1 >= f.ns || kdiff == 1)) {
        for (int i = 1; i <= n; ++i) delta[i - 1] = e[i - 1] - f.at(i, kp2);
        const double erkp1 = (1.0 / (k + 2)) * norm(delta);
        const double terkp1 = (k + 2) * erkp1;
        if (k > 1) {
            if (est.terkm1 <= std::min(est.terk, terkp1)) {
                k = km1;
                est.est = est.erkm1;
            } else if (!(terkp1 >= est.terk || k == f.maxord)) {
                k = kp1;
                est.est = erkp1;
            }
        } else if (!(terkp1 >= 0.5 * est.terk)) {
            k = kp1;
            est.est = erkp1;
        }
    }
    if (!doubled) {
        const double r = std::pow(2.0 * est.est + 0.0001, -1.0 / (k + 1));
        if (r >= 2.0)
            h = 2.0 * h;
        else if (r <= 1.0)
            h = h * std::max(0.5, std::min(0.9, r));
    }

    // Differences for the next step.
    if (f.kold != f.maxord)
        for (int i = 1; i <= n; ++i) f.at(i, kp2) = e[i - 1];
    for (int i = 1; i <= n; ++i) f.at(i, kp1) += e[i - 1];
    // Columns k down to 1 each add the already updated column to their right; the descending order
    // is what turns e into the new differences.
    for (int j1 = 2; j1 <= kp1; ++j1) {
        const int j = kp1 - j1 + 1;
        for (int i = 1; i <= n; ++i) f.at(i, j) += f.at(i, j + 1);
    }
}

// Undoes prepareStep after a rejected attempt: divides the beta-scaled columns back, shifts psi
// back by h, and sets iphase to 1, ending the start-up doubling.
void restoreStep(const Formulas &f, double &x, double xold, double h, int nsp1)
{
    const int kp1 = f.k + 1;
    f.iphase = 1;
    x = xold;
    if (kp1 >= nsp1)
        for (int j = nsp1; j <= kp1; ++j) {
            const double temp1 = 1.0 / f.beta[j];
            for (int i = 1; i <= f.n; ++i) f.at(i, j) *= temp1;
        }
    for (int i = 2; i <= kp1; ++i) f.psi[i - 1] = f.psi[i] - h;
}

double errorTestFactor(const Formulas &f, int nef, const Estimate &est)
{
    if (nef == 1) {
        f.k = est.knew;
        const double r = 0.90 * std::pow(2.0 * est.est + 0.0001, -1.0 / (f.k + 1));
        return std::max(0.25, std::min(0.9, r));
    }
    f.k = nef == 2 ? est.knew : 1;
    return 0.25;
}

void checkMatrixAge(double cj, double cjold, double cjlast, int &jcalc, double &s)
{
    const double xrate = 0.25;
    const double temp1 = (1.0 - xrate) / (1.0 + xrate);
    const double temp2 = 1.0 / temp1;
    // The bounds are 0.6 and about 1.67: a cj ratio to cjold outside them sets jcalc to -1. Any
    // change of cj since cjlast resets s to 100.
    if (cj / cjold < temp1 || cj / cjold > temp2) jcalc = -1;
    if (cj != cjlast) s = 100.0;
}

void applyCorrection(int n, const double *delta, double cj, double *y, double *e, double *yp)
{
    for (int i = 0; i < n; ++i) {
        y[i] -= delta[i];
        e[i] -= delta[i];
        yp[i] -= cj * delta[i];
    }
}

// At m = 0, delnrm is kept as oldnrm, and the tolnew test applies only then unless
// tolEachIteration is set. After that, a mean rate (delnrm/oldnrm)^(1/m) above 0.9 is too slow;
// otherwise s = rate/(1 - rate). For example, m = 2 with ratio 0.01 gives rate 0.1 and s ≈ 0.11.
// At m = 0 the incoming s is used.
int newtonTest(int m, double delnrm, double tolnew, bool tolEachIteration, double epcon,
               double &oldnrm, double &s)
{
    if (m == 0) oldnrm = delnrm;
    if ((m == 0 || tolEachIteration) && delnrm <= tolnew) return kConverged;
    if (m > 0) {
        const double rate = std::pow(delnrm / oldnrm, 1.0 / m);
        if (rate > 0.9) return kTooSlow;
        s = rate / (1.0 - rate);
    }
    return s * delnrm <= epcon ? kConverged : kIterate;
}

bool projectNonNegative(int n, const double *y, double *delta, double *e, Norm norm, double epcon)
{
    for (int i = 0; i < n; ++i) delta[i] = std::min(y[i], 0.0);
    if (norm(delta) > epcon) return false;
    for (int i = 0; i < n; ++i) e[i] -= delta[i];
    return true;
}

void recordStep(VKRSystem *system, int kold, double hold, uint64_t *orderCounts,
                double *minStep, double *maxStep)
{
    ++orderCounts[kold - 1];
    if (hold < *minStep) *minStep = hold;
    if (hold > *maxStep) *maxStep = hold;
    SetStep(system, hold);
}

}  // namespace vkr_dae
