// One stabilizing search of a 140-state model with a column hook: 70 masses
// hanging in a chain of hardening springs under their weight, whose steady
// state is known; then one finite-difference iteration matrix by column
// evaluations and one by whole evaluations.
//
// Prints name=value lines. Usage: vkr_bench_stabilize

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "integrators/vkr_stabilize.h"
#include "integrators/vkr_stabilize_internal.h"
#include "integrators/vkr_stabmatrix.h"
#include "linalg/vkr_sparse.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"
#include "tools/vkr_cli.h"

namespace {

const int kMasses = 70;
const int kStates = 2 * kMasses;
const double kMass = 2.0, kLinear = 50.0, kCubic = 400.0, kDamping = 3.0, kLoad = 9.81 * kMass;

// Spring i joins mass i - 1 (the wall for i = 0) and mass i; states are
// ordered x0, v0, x1, v1, ...
double extension(const double *y, int i) { return y[2 * i] - (i > 0 ? y[2 * i - 2] : 0.0); }
double spring(double e) { return kLinear * e + kCubic * e * e * e; }

double acceleration(const double *y, int i)
{
    double f = kLoad - spring(extension(y, i)) - kDamping * y[2 * i + 1];
    if (i + 1 < kMasses) f += spring(extension(y, i + 1));
    return f / kMass;
}

struct Counts {
    long whole = 0;
    long columns = 0;
    long newton = 0;
    long linearisation = 0;  // perturbed evaluations of the first matrices
    bool pendingFirst = false;  // a flag-1 evaluation not yet known as Newton's
} counts;

// An output evaluation is a Newton iteration unless a linearisation (flag
// 5) follows it at once or it belongs to a finite-difference matrix.
void classify(int flag)
{
    if (counts.pendingFirst && flag != 5) ++counts.newton;
    if (flag == 5) ++counts.linearisation;
    counts.pendingFirst = flag == 1 && !isJacobianEvaluation_();
}

int residual(VKRSystem *, double, double *y, double *yp, double *delta, int *ires)
{
    ++counts.whole;
    classify(*ires);
    for (int i = 0; i < kMasses; ++i) {
        delta[2 * i] = y[2 * i + 1] - yp[2 * i];
        delta[2 * i + 1] = acceleration(y, i) - yp[2 * i + 1];
    }
    return kStates;
}

// Only the rows that depend on state j, then y' off every row, as the
// explicit model's wrapper does.
int residualColumn(VKRSystem *, double, double *y, double *yp, double *delta, int j)
{
    ++counts.columns;
    const int i = j / 2;
    if (j % 2 == 1) {
        delta[2 * i] = y[2 * i + 1];
        delta[2 * i + 1] = acceleration(y, i);
    } else {
        for (int m = i - 1; m <= i + 1; ++m)
            if (m >= 0 && m < kMasses) delta[2 * m + 1] = acceleration(y, m);
    }
    for (int r = 0; r < kStates; ++r) delta[r] -= yp[r];
    return kStates;
}

// The spring extensions that carry the weight below them, by Newton.
std::vector<double> equilibrium()
{
    std::vector<double> y(kStates, 0.0);
    double x = 0.0;
    for (int i = 0; i < kMasses; ++i) {
        const double tension = kLoad * (kMasses - i);
        double e = tension / kLinear;
        for (int it = 0; it < 100; ++it) {
            const double step = (spring(e) - tension) / (kLinear + 3.0 * kCubic * e * e);
            e -= step;
            if (std::fabs(step) <= 1e-16 * std::fabs(e)) break;
        }
        x += e;
        y[2 * i] = x;
    }
    return y;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

const char kUsage[] =
    "Usage: vkr_bench_stabilize\n"
    "One stabilizing search of a 140-state chain of masses and springs, then one\n"
    "iteration matrix by column and one by whole evaluations; prints name=value\n"
    "lines.\n";

int main(int argc, char **argv)
{
    vkrcli::takesNoArgument({"vkr_bench_stabilize", kUsage}, argc, argv);
    VKRSystem *s = InitGlobalSystem(kStates, kStates, kStates, 0);
    if (!s) return 1;
    SetGlobalSystem(s);
    s->residual = residual;
    s->residualColumn = residualColumn;
    ValidateRuntype(4);

    SparseMatrix *m = GetSparseMatrixPtr(kStates, kStates, 1);
    std::vector<double> y(kStates, 0.0), yp(kStates, 0.0), rtol(kStates, 1e-6),
        atol(kStates, 1e-8), rwork(40);
    std::vector<int> iwork(kStates + 20);
    uint64_t bdf[5] = {}, restarts = 0;
    int n = kStates, failures = 0, result = -1, options = 0;
    double t = 0.0, span = 1.0, uround = d1mach();

    const auto t0 = std::chrono::steady_clock::now();
    myaini(s, m, &n, &t, y.data(), yp.data(), &n, rwork.data(), iwork.data(), &uround,
           rtol.data(), atol.data(), &span, bdf, nullptr, &failures, &restarts, &options, &result,
           0, 1);
    const auto t1 = std::chrono::steady_clock::now();
    const std::vector<double> exact = equilibrium();
    double error = 0.0;
    for (int i = 0; i < kStates; ++i) {
        const double e = std::fabs(y[i] - exact[i]) / (1.0 + std::fabs(exact[i]));
        if (e > error) error = e;
    }
    std::printf("states=%d\n", kStates);
    std::printf("search_result=%d\n", result);
    std::printf("search_seconds=%.6f\n", seconds(t0, t1));
    std::printf("search_pseudo_steps=%llu\n", static_cast<unsigned long long>(bdf[0]));
    std::printf("search_failed_steps=%d\n", failures);
    std::printf("search_newton_iterations=%ld\n", counts.newton);
    std::printf("search_evaluations=%ld\n", counts.whole);
    std::printf("search_linearisation_evaluations=%ld\n", counts.linearisation);
    std::printf("search_column_evaluations=%ld\n", counts.columns);
    std::printf("search_jacobians=%llu\n", static_cast<unsigned long long>(GetNumJacs(s)));
    std::printf("search_max_relative_error=%.3e\n", error);

    // One matrix each way at the steady state.
    std::vector<double> base(kStates), wt(kStates), factors(kStates);
    int flag = 1;
    s->residual(s, t, y.data(), yp.data(), base.data(), &flag);
    for (int i = 0; i < kStates; ++i) wt[i] = rtol[i] * std::fabs(y[i]) + atol[i];
    for (int whole = 0; whole <= 1; ++whole) {
        if (whole) disableintopt_();
        counts = Counts{};
        int ier = 0;
        const auto a = std::chrono::steady_clock::now();
        myjac(s, m, kStates, t, y.data(), yp.data(), base.data(), &ier, wt.data(), iwork.data(),
              uround, 1.0, y.data(), vkr_stab::S.MODE.p, factors.data());
        const auto b = std::chrono::steady_clock::now();
        const char *kind = whole ? "myjac_whole" : "myjac_columns";
        std::printf("%s_seconds=%.6f\n", kind, seconds(a, b));
        std::printf("%s_evaluations=%ld\n", kind, counts.whole);
        std::printf("%s_column_evaluations=%ld\n", kind, counts.columns);
        std::printf("%s_zero_pivot=%d\n", kind, ier);
    }
    FreeSparseMatrix(m);
    DeleteGlobalSystem(&s);
    return 0;
}
