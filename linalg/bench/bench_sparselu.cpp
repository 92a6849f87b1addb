// Times one factorisation and one solve of a 140 x 140 iteration matrix with
// the pattern of a hydraulic network: the sparse LU next to the dense LINPACK
// LU of the same matrix and next to LAPACK's dgetrf/dgetrs.
//
// Usage: vkr_bench_sparselu [repetitions]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "linalg/vkr_fortran.h"
#include "linalg/vkr_linpack.h"
#include "linalg/vkr_sparse.h"
#include "tools/vkr_cli.h"

namespace {

const int kStates = 140;

// Nodes of a network (volume pressures, line flows, mechanical states) in
// the order generated code numbers them: each one is coupled to a node a
// little earlier in the order, a few to a distant one (branches and loops).
// Column j holds the derivatives of every state with respect to state j.
std::vector<double> hydraulicJacobian(unsigned seed, int *nonzeros) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coupling(-1.0, 1.0);
    std::uniform_int_distribution<int> near(1, 6);
    const int n = kStates;
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    auto A = [&](int i, int j) -> double & { return a[i + static_cast<size_t>(j) * n]; };
    for (int i = 1; i < n; ++i) {
        const int j = std::max(0, i - near(rng));
        A(i, j) = coupling(rng);
        A(j, i) = coupling(rng);
    }
    for (int loops = 0; loops < n / 10; ++loops) {
        const int i = static_cast<int>(rng() % n), j = static_cast<int>(rng() % n);
        if (i == j) continue;
        A(i, j) = coupling(rng);
        A(j, i) = coupling(rng);
    }
    // I - h J of a stiff circuit: a dominant, sign-varying diagonal.
    for (int i = 0; i < n; ++i) A(i, i) = (rng() % 2 ? 1.0 : -1.0) * (2.0 + 10.0 * std::fabs(coupling(rng)));
    *nonzeros = static_cast<int>(std::count_if(a.begin(), a.end(), [](double x) { return x != 0.0; }));
    return a;
}

using Clock = std::chrono::steady_clock;

struct Timing {
    std::vector<double> samples;
    void add(Clock::time_point t0, Clock::time_point t1) {
        samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median over the repetitions of the ratio of two timings taken side by
// side: a busy machine slows both alike.
double medianRatio(const Timing &num, const Timing &den) {
    std::vector<double> r(num.samples.size());
    for (size_t i = 0; i < r.size(); ++i) r[i] = num.samples[i] / den.samples[i];
    return median(r);
}

double residual(const std::vector<double> &a, const std::vector<double> &x,
                const std::vector<double> &b) {
    double worst = 0.0;
    for (int i = 0; i < kStates; ++i) {
        double s = -b[i];
        for (int j = 0; j < kStates; ++j) s += a[i + static_cast<size_t>(j) * kStates] * x[j];
        worst = std::max(worst, std::fabs(s));
    }
    return worst;
}

}  // namespace

const char kUsage[] =
    "Usage: vkr_bench_sparselu [REPETITIONS]\n"
    "Times the sparse, the dense and LAPACK's LU of a 140 x 140 hydraulic-network\n"
    "matrix, median of REPETITIONS (default 2000).\n";

int main(int argc, char **argv) {
    const vkrcli::Program program{"vkr_bench_sparselu", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    if (argc > 2) vkrcli::refuse(program, "too many arguments");
    const int reps = argc > 1 ? vkrcli::count(program, argv[1], 1, "number of repetitions") : 2000;
    int n = kStates, nonzeros = 0;
    const std::vector<double> a = hydraulicJacobian(140, &nonzeros);
    std::vector<double> b(n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (double &x : b) x = value(rng);

    SparseMatrix *m = GetSparseMatrixPtr(n, n, 1);
    std::vector<double> dense(a.size()), xs(n), xd(n), xl(n);
    std::vector<int> ipvt(n);
    Timing sparseFactor, sparseSolve, denseFactor, denseSolve, lapackFactor, lapackSolve;
    int info = 0, filled = 0;
    const int one = 1;

    for (int r = 0; r < reps; ++r) {
        // Refilled as the integrators refill their iteration matrix.
        ResetSparseMatrix(m);
        for (int j = 0; j < n; ++j)
            IncludeExpandedColumnToSparseMatrix(m, const_cast<double *>(&a[static_cast<size_t>(j) * n]), j);
        auto t0 = Clock::now();
        SparseLU(m, &info);
        auto t1 = Clock::now();
        sparseFactor.add(t0, t1);
        if (info != 0) {
            std::fprintf(stderr, "sparse LU: zero pivot in column %d\n", info);
            return 1;
        }
        xs = b;
        t0 = Clock::now();
        SparseSolve(m, xs.data());
        t1 = Clock::now();
        sparseSolve.add(t0, t1);

        dense = a;
        t0 = Clock::now();
        dgefa(dense.data(), &n, ipvt.data(), &info);
        t1 = Clock::now();
        denseFactor.add(t0, t1);
        xd = b;
        t0 = Clock::now();
        dgesl(dense.data(), &n, ipvt.data(), xd.data());
        t1 = Clock::now();
        denseSolve.add(t0, t1);

        dense = a;
        t0 = Clock::now();
        dgetrf_(&n, &n, dense.data(), &n, ipvt.data(), &info);
        t1 = Clock::now();
        lapackFactor.add(t0, t1);
        xl = b;
        t0 = Clock::now();
        dgetrs_("N", &n, &one, dense.data(), &n, ipvt.data(), xl.data(), &n, &info, 1);
        t1 = Clock::now();
        lapackSolve.add(t0, t1);
    }
    for (int j = 0; j < n; ++j) filled += m->colCount[j];
    FreeSparseMatrix(m);

    const double sf = median(sparseFactor.samples), ss = median(sparseSolve.samples);
    const double df = median(denseFactor.samples), ds = median(denseSolve.samples);
    const double lf = median(lapackFactor.samples), ls = median(lapackSolve.samples);
    std::printf("%d x %d hydraulic-network matrix: %d nonzeros (%.1f per column), %d after the "
                "sparse LU\n",
                n, n, nonzeros, static_cast<double>(nonzeros) / n, filled);
    std::printf("median of %d repetitions, microseconds:\n", reps);
    std::printf("  %-22s %10s %10s\n", "", "factorise", "solve");
    std::printf("  %-22s %10.2f %10.2f\n", "sparse LU", sf, ss);
    std::printf("  %-22s %10.2f %10.2f\n", "dense LU (dgefa/dgesl)", df, ds);
    std::printf("  %-22s %10.2f %10.2f\n", "LAPACK dgetrf/dgetrs", lf, ls);
    const double denseRatio = medianRatio(denseFactor, sparseFactor);
    std::printf("time ratios to the sparse LU (median per repetition), factorise / solve:\n");
    std::printf("  dense LU %.2f / %.2f, LAPACK %.2f / %.2f\n", denseRatio,
                medianRatio(denseSolve, sparseSolve), medianRatio(lapackFactor, sparseFactor),
                medianRatio(lapackSolve, sparseSolve));
    std::printf("residuals: sparse %.2e, dense %.2e, LAPACK %.2e\n", residual(a, xs, b),
                residual(a, xd, b), residual(a, xl, b));
    // A figure, not a verdict: the exit status says whether the benchmark ran.
    std::printf("sparse factorisation %s the dense one\n", denseRatio > 1.0 ? "beats" : "does NOT beat");
    return 0;
}
