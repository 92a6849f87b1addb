// Times the linear analysis of a damped spring-mass chain of 140 states:
// one state matrix (LComputeA) in the dense and in the sparse form with its
// model evaluations, and one automatic analysis split into linearisation
// and eigenvalues (dgeevx_ with right eigenvectors and condition numbers),
// next to LAPACK computing the eigenvalues only.
//
// Usage: vkr_bench_linanalysis [repetitions]

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "linalg/bench/chain_model.h"
#include "linalg/vkr_fortran.h"
#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"
#include "tools/vkr_cli.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0, Clock::time_point t1)
{
    return std::chrono::duration<double>(t1 - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Largest distance of the computed eigenvalues from the closed form.
double eigenvalueError(const AlaJob *job)
{
    std::vector<std::complex<double>> expected = chain::eigenvalues();
    std::vector<bool> used(expected.size());
    double worst = 0.0;
    for (int i = 0; i < job->n; ++i) {
        std::complex<double> z(job->re[i], job->im[i]);
        size_t best = 0;
        double d = 1e300;
        for (size_t k = 0; k < expected.size(); ++k)
            if (!used[k] && std::abs(z - expected[k]) < d) {
                d = std::abs(z - expected[k]);
                best = k;
            }
        used[best] = true;
        worst = std::max(worst, d);
    }
    return worst;
}

// The runtime's own messages go to standard error, out of the figures.
int toStandardError(FILE *, const char *format, va_list args) { return std::vfprintf(stderr, format, args); }

}  // namespace

const char kUsage[] =
    "Usage: vkr_bench_linanalysis [REPETITIONS]\n"
    "Times the linear analysis of a 140-state spring-mass chain, median of\n"
    "REPETITIONS (default 5); prints name=value lines.\n";

int main(int argc, char **argv)
{
    const vkrcli::Program program{"vkr_bench_linanalysis", kUsage};
    vkrcli::answerHelp(program, argc, argv);
    if (argc > 2) vkrcli::refuse(program, "too many arguments");
    const int reps = argc > 1 ? vkrcli::count(program, argv[1], 1, "number of repetitions") : 5;
    const int n = 2 * chain::params().masses;
    vkrInstallFprintf(toStandardError);
    VKRSystem *s = InitGlobalSystem(n, n, n, 0);
    if (!s) return 1;
    SetGlobalSystem(s);
    ValidateRuntype(8);
    s->eval = chain::eval;
    // Every state free, as a request listing no fixed state gives it.
    if (SetLADetailsFromIO(n, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0, 1e-6, 1e-9, 1.0) != 0)
        return 1;
    std::vector<double> y(n);
    for (int i = 0; i < n; ++i) y[i] = 0.01 * std::cos(i);

    std::printf("states=%d\nrepetitions=%d\n", n, reps);
    for (int sparse : {0, 1}) {
        const char *form = sparse ? "sparse" : "dense";
        std::vector<double> times;
        long evaluations = 0;
        int nonzeros = 0;
        for (int r = 0; r < reps; ++r) {
            SparseMatrix *a = GetSparseMatrixPtr(n, n, sparse);
            chain::evaluations() = 0;
            Clock::time_point t0 = Clock::now();
            LComputeA(s, n, n, 0.0, y.data(), a);
            times.push_back(seconds(t0, Clock::now()));
            evaluations = chain::evaluations();
            nonzeros = 0;
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i) nonzeros += GetMatValue(a, i, j) != 0.0;
            FreeSparseMatrix(a);
        }
        std::printf("lcomputea_%s_s=%.6f\nlcomputea_%s_evaluations=%ld\nlcomputea_%s_nonzeros=%d\n", form,
                    median(times), form, evaluations, form, nonzeros);
    }

    // One analysis as the study runs it, in its two parts.
    std::vector<double> linearise, eigen, eigenOnly;
    double error = 0.0;
    for (int r = 0; r < reps; ++r) {
        int status = 0;
        Clock::time_point t0 = Clock::now();
        SparseMatrix *a = ALA_LDoLinearAnalysis(s, n, 0.0, y.data(), &status);
        Clock::time_point t1 = Clock::now();
        std::vector<double> dense(size_t(n) * n);
        GetMatAsDense(a, dense.data());
        AlaJob *job = ALA_SetJob(0.0, a, status);
        Clock::time_point t2 = Clock::now();
        ALA_ExecJob(job);
        Clock::time_point t3 = Clock::now();
        linearise.push_back(seconds(t0, t1));
        eigen.push_back(seconds(t2, t3));
        error = eigenvalueError(job);
        ALA_ClearJob(job);

        // Eigenvalues alone, no vectors and no condition numbers.
        int lwork = n * (n + 6), ilo = 0, ihi = 0, info = 0;
        double abnrm = 0.0;
        std::vector<double> wr(n), wi(n), scale(n), rconde(n), rcondv(n), work(static_cast<size_t>(lwork)), vectors(1);
        std::vector<int> iwork(2 * n);
        int one = 1;
        Clock::time_point t4 = Clock::now();
        dgeevx_("N", "N", "N", "N", &n, dense.data(), &n, wr.data(), wi.data(), vectors.data(), &one,
                vectors.data(), &one, &ilo, &ihi, scale.data(), &abnrm, rconde.data(), rcondv.data(), work.data(),
                &lwork, iwork.data(), &info, 1, 1, 1, 1);
        eigenOnly.push_back(seconds(t4, Clock::now()));
        if (info != 0) return 1;
    }
    const double lin = median(linearise), ev = median(eigen), only = median(eigenOnly);
    std::printf("analysis_s=%.6f\nanalysis_linearisation_s=%.6f\nanalysis_dgeevx_s=%.6f\n", lin + ev, lin, ev);
    std::printf("analysis_dgeevx_share=%.3f\neigenvalues_only_s=%.6f\ndgeevx_over_eigenvalues_only=%.2f\n",
                ev / (lin + ev), only, ev / only);
    std::printf("max_eigenvalue_error=%.3e\n", error);
    SetGlobalSystem(s);
    DeleteGlobalSystem(&s);
    return 0;
}
