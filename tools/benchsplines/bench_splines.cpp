// Evaluations per second of a 1-D linear spline of 1000 points in free
// evaluations, with abscissae that move a little at a time (the interval is
// found again from the last one in a step or two) and with random abscissae
// (a walk over a third of the table on average). Prints name=value lines.
// Usage: vkr_bench_splines [evaluations per run]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_lspline.h"
#include "tools/vkr_cli.h"

namespace {

constexpr int kPoints = 1000;
constexpr int kArguments = 4096;  // a power of two: cycled with a mask

double Run(int handle, const std::vector<double> &args, long n, double *sink)
{
    int lock = 1;
    auto start = std::chrono::steady_clock::now();
    double s = 0;
    for (long i = 0; i < n; ++i) s += getlspl_(&handle, &args[i & (kArguments - 1)], &lock);
    auto stop = std::chrono::steady_clock::now();
    *sink += s;
    return static_cast<double>(n) / std::chrono::duration<double>(stop - start).count();
}

}  // namespace

const char kUsage[] =
    "Usage: vkr_bench_splines [EVALUATIONS]\n"
    "Evaluations per second of a 1-D linear spline of 1000 points, EVALUATIONS per\n"
    "run (default 20000000); prints name=value lines.\n";

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkr_bench_splines", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    if (argc > 2) vkrcli::refuse(program, "too many arguments");
    const long n = argc > 1 ? vkrcli::count(program, argv[1], 1, "number of evaluations") : 20000000;
    VKRSystem *sys = InitGlobalSystem(1, 1, 1, 0);
    SetGlobalSystem(sys);
    sys->firstCall = 0;

    // Uneven spacing and a curved shape, so that no point is dropped as redundant.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    std::vector<double> x(kPoints), y(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        x[i] = i == 0 ? 0.0 : x[i - 1] + gap(rng);
        y[i] = std::sin(0.01 * x[i]) + 1e-3 * i;
    }
    const int count = kPoints, extend = 1, hold = 2;
    const int h = lsplinit_(&count, x.data(), y.data(), &extend, &hold);
    if (h < 0) return 1;
    const double lo = x.front(), hi = x.back();

    // Sequential: a sweep up and down the table in kArguments steps.
    std::vector<double> sweep(kArguments), scatter(kArguments);
    for (int i = 0; i < kArguments; ++i) {
        double t = static_cast<double>(i) / (kArguments / 2);
        sweep[i] = lo + (hi - lo) * (t <= 1 ? t : 2 - t);
    }
    std::uniform_real_distribution<double> anywhere(lo, hi);
    for (double &v : scatter) v = anywhere(rng);

    int freeMode = 0;
    disini_(&freeMode);
    double sink = 0;
    const double sequential = Run(h, sweep, n, &sink);
    const double random = Run(h, scatter, n / 20 + 1, &sink);

    std::printf("lspline_points=%d\n", GetLinearSpline(h)->n);
    std::printf("lspline_sequential_evals_per_s=%.0f\n", sequential);
    std::printf("lspline_random_evals_per_s=%.0f\n", random);
    std::printf("lspline_sequential_over_random=%.1f\n", sequential / random);
    std::printf("checksum=%g\n", sink);
    FreeAllLinearSplines();
    DeleteGlobalSystem(&sys);
    return 0;
}
