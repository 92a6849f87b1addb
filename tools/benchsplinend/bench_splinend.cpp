// Evaluations per second of a 3-D cubic N-D spline of 20 x 20 x 20 points
// in free evaluations: values along a slow path through the grid (the cells
// found again from the last ones in a step or two) and at random points,
// all first derivatives and all second derivatives along the path; and the
// time to create the spline. Prints name=value lines.
// Usage: vkr_bench_splinend [evaluations per run]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_system.h"
#include "tables/vkr_splines.h"
#include "tools/vkr_cli.h"

namespace {

constexpr int kPoints = 20;
constexpr int kArguments = 4096;  // a power of two: cycled with a mask

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

template <class Eval>
double Run(const std::vector<double> &args, long n, Eval eval)
{
    auto start = Clock::now();
    for (long i = 0; i < n; ++i) eval(&args[3 * (i & (kArguments - 1))]);
    return static_cast<double>(n) / Seconds(start, Clock::now());
}

}  // namespace

const char kUsage[] =
    "Usage: vkr_bench_splinend [EVALUATIONS]\n"
    "Evaluations per second of a 3-D cubic N-D spline, EVALUATIONS per run\n"
    "(default 5000000), and the time to create it; prints name=value lines.\n";

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkr_bench_splinend", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    if (argc > 2) vkrcli::refuse(program, "too many arguments");
    const long n = argc > 1 ? vkrcli::count(program, argv[1], 1, "number of evaluations") : 5000000;
    VKRSystem *sys = InitGlobalSystem(1, 1, 1, 0);
    SetGlobalSystem(sys);
    sys->firstCall = 0;
    int freeMode = 0;
    disini_(&freeMode);

    // Uneven spacing on every axis, a smooth non-polynomial surface.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> gap(0.5, 1.5);
    std::vector<double> axes[3];
    for (auto &a : axes) {
        a.resize(kPoints);
        for (int i = 0; i < kPoints; ++i) a[i] = i == 0 ? 0.0 : a[i - 1] + gap(rng);
    }
    std::vector<double> values;
    for (int k = 0; k < kPoints; ++k)
        for (int j = 0; j < kPoints; ++j)
            for (int i = 0; i < kPoints; ++i)
                values.push_back(std::sin(0.3 * axes[0][i]) * std::cos(0.2 * axes[1][j]) +
                                 0.01 * axes[2][k] * axes[0][i]);
    const int dim = 3, disc = 0;
    const int npts[3] = {kPoints, kPoints, kPoints};
    const double *ax[3] = {axes[0].data(), axes[1].data(), axes[2].data()};
    const int bc[6] = {1, 1, 1, 1, 1, 1}, ext[6] = {2, 2, 2, 2, 2, 2};
    const double ends[6] = {0, 0, 0, 0, 0, 0};
    auto t0 = Clock::now();
    const int h = splinitnd_(&dim, npts, ax, values.data(), bc, ends, ext, &disc);
    const double created = Seconds(t0, Clock::now());
    if (h < 0) return 1;

    std::vector<double> path(3 * kArguments), scatter(3 * kArguments);
    for (int i = 0; i < kArguments; ++i) {
        const double t = static_cast<double>(i) / kArguments;
        for (int d = 0; d < 3; ++d) {
            const double lo = axes[d].front(), hi = axes[d].back();
            path[3 * i + d] = lo + (hi - lo) * (0.5 + 0.45 * std::sin(2 * M_PI * (d + 1) * t));
            scatter[3 * i + d] = std::uniform_real_distribution<double>(lo, hi)(rng);
        }
    }
    double sink = 0, r[6];
    const double value = Run(path, n, [&](const double *x) { spleval_(&h, x, r); sink += r[0]; });
    const double random = Run(scatter, n / 4 + 1, [&](const double *x) { spleval_(&h, x, r); sink += r[0]; });
    const double first = Run(path, n / 2 + 1, [&](const double *x) { splevalalld_(&h, x, r); sink += r[2]; });
    const double second = Run(path, n / 4 + 1, [&](const double *x) { splevalalld2_(&h, x, r); sink += r[5]; });

    std::printf("splinend_cubic3d_points=%d\n", kPoints * kPoints * kPoints);
    std::printf("splinend_cubic3d_create_ms=%.1f\n", 1e3 * created);
    std::printf("splinend_cubic3d_value_evals_per_s=%.0f\n", value);
    std::printf("splinend_cubic3d_random_value_evals_per_s=%.0f\n", random);
    std::printf("splinend_cubic3d_all_first_derivatives_evals_per_s=%.0f\n", first);
    std::printf("splinend_cubic3d_all_second_derivatives_evals_per_s=%.0f\n", second);
    std::printf("checksum=%g\n", sink);
    FreeAllNDSplines();
    DeleteGlobalSystem(&sys);
    return 0;
}
