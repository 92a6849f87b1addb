// Automatic linear analysis, one analysis: the state matrix of the model,
// its eigenvalues, and the explicit-Euler step, frequency and damping
// reported as an "LA" line of the performance log.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_fortran.h"
#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linanalysis_internal.h"
#include "linalg/vkr_reduction.h"
#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"

namespace {

const double kTwoPi = 6.283185307179586;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

template <typename T>
Buffer<T> allocate(size_t count, const char *where)
{
    T *p = static_cast<T *>(std::malloc(sizeof(T) * (count ? count : 1)));
    if (!p) MemoryError(where);
    return Buffer<T>(p);
}

}  // namespace

extern "C" {

void ALA_TriggerALinearAnalysis(int modelType, VKRSystem *system, int n, double t, double *y,
                                double *yp)
{
    AlaStudy *a = vkr_la::currentStudy();
    if (!a) return;
    int status = 0;
    SparseMatrix *m = nullptr;
    if (modelType == 2) {
        m = ALA_LDoLinearAnalysis(system, n, t, y, &status);
        a->kind = 1;
    } else if (modelType == 1) {
        m = ALA_DDoLinearAnalysis(system, n, t, y, yp, &status);
        a->kind = 2;
    }
    AlaJob *job = ALA_SetJob(t, m, status);
    if (job->status == 1) ALA_ExecJob(job);
    ALA_AddJobInList(n, t, job);
}

SparseMatrix *ALA_LDoLinearAnalysis(VKRSystem *system, int n, double t, double *y, int *status)
{
    *status = 1;
    // Without a selection read in this run every state is free; otherwise
    // the free marks decide, so that the matrix fits its columns.
    const bool allFree = !vkr_la::selectionHeld();
    const int nfree = allFree ? n : vkr_la::countFree(n);
    // No free state leaves nothing to analyse, so the call fails with status 0 and no matrix.
    if (nfree <= 0) {
        *status = 0;
        return nullptr;
    }
    // The sparse form is used above 50 free states and the dense one otherwise; the 140-state
    // chain of the benchmark takes the sparse path.
    SparseMatrix *m = GetSparseMatrixPtr(nfree, nfree, nfree > 50 ? 1 : 0);
    int ok;
    {
        // The flag is scoped to the state-matrix computation only, so it has ended before a failed
        // matrix is freed.
        vkr_la::LinearisationFlag flag;
        ok = vkr_la::computeStateMatrix(system, n, nfree, t, y, m, allFree);
    }
    if (!ok) {
        FreeSparseMatrix(m);
        *status = 0;
        return nullptr;
    }
    return m;
}

SparseMatrix *ALA_DDoLinearAnalysis(VKRSystem *system, int n, double t, double *y, double *yp,
                                    int *status)
{
    *status = 1;
    const int sparse = n > 50 ? 1 : 0;
    // The reduction follows the same 50-state threshold as the matrices, so its form matches
    // theirs.
    auto reduce = sparse ? AttemptSparseReduction : AttemptReduction;
    if (n <= 0) {
        *status = 0;
        return nullptr;
    }
    // All n states, without controls or observers: the study looks at the
    // whole model whatever a request file fixes.
    SparseMatrix *e = GetSparseMatrixPtr(n, n, sparse);
    SparseMatrix *m = GetSparseMatrixPtr(n, n, sparse);
    SparseMatrix *b[3] = {nullptr, nullptr, nullptr};
    SparseMatrix *d[3] = {nullptr, nullptr, nullptr};
    {
        vkr_la::LinearisationFlag flag;
        // E is computed before A and, by short-circuit, A is not computed when E fails; either
        // failure gives status 0 without a reduction.
        if (DComputeE(system, n, n, t, y, yp, 1, e) && DComputeA(system, n, n, t, y, yp, 1, m)) {
            int count = 0;
            *status = reduce(&count, e, m, nullptr, nullptr, nullptr, nullptr, &b[0], &b[1], &b[2],
                             &d[0], &d[1], &d[2]);
        } else {
            *status = 0;
        }
    }
    // Only the reduced state matrix m is kept; E and the control and observer matrices that the
    // reduction fills in are released here.
    FreeSparseMatrix(e);
    for (int k = 0; k < 3; ++k) {
        FreeSparseMatrix(b[k]);
        FreeSparseMatrix(d[k]);
    }
    if (*status != 1) {
        FreeSparseMatrix(m);
        *status = 0;
        return nullptr;
    }
    return m;
}

AlaJob *ALA_SetJob(double t, SparseMatrix *m, int status)
{
    // calloc zeroes every field, so the matrix pointer, the eigenvalue arrays and the reported
    // figures start at null or zero.
    AlaJob *job = static_cast<AlaJob *>(std::calloc(1, sizeof(AlaJob)));
    if (!job) MemoryError("LAPrepareJob");
    AlaStudy *a = vkr_la::currentStudy();
    // Jobs are numbered in order within the current study; without a study every job gets index 0.
    job->index = a ? a->jobIndex++ : 0;
    job->time = t;
    job->matrix = m;
    job->n = m ? m->ncols : 0;
    if (job->n > 0) {
        job->re = static_cast<double *>(std::calloc(size_t(job->n), sizeof(double)));
        job->im = static_cast<double *>(std::calloc(size_t(job->n), sizeof(double)));
        if (!job->re || !job->im) {
            ALA_ClearJob(job);
            MemoryError("ALA_SetJob");
        }
    }
    // From here the job owns m: ALA_ExecJob or ALA_ClearJob frees it. A job is executable (status
    // 1) only if the linearisation succeeded and produced a matrix.
    job->status = status == 1 && m ? 1 : 0;
    return job;
}

void ALA_ExecJob(AlaJob *job)
{
    if (!job || job->status != 1 || !job->matrix || job->n <= 0) return;
    int n = job->n;
    const size_t un = size_t(n);
    SparseMatrix *m = job->matrix;
    Buffer<double> scale = allocate<double>(un, "ALA_ExecJob");
    Buffer<double> rconde = allocate<double>(un, "ALA_ExecJob");
    Buffer<double> rcondv = allocate<double>(un, "ALA_ExecJob");
    // dgeevx needs at least n*(n+6) doubles of workspace when condition numbers of the right
    // eigenvectors are requested; for n = 140 that is 20440.
    Buffer<double> work = allocate<double>(un * (un + 6), "ALA_ExecJob");
    Buffer<int> iwork = allocate<int>(2 * un, "ALA_ExecJob");
    // The same buffer is passed for the left vectors, which dgeevx does not reference because none
    // are asked for.
    Buffer<double> vectors = allocate<double>(un * un, "ALA_ExecJob");
    Buffer<double> copy;
    // In the dense form the job's own storage is handed to dgeevx and overwritten; the sparse form
    // is expanded into a copy first.
    double *a = m->dense;
    if (m->sparse == 1) {
        copy = allocate<double>(un * un, "ALA_ExecJob");
        GetMatAsDense(m, copy.get());
        a = copy.get();
    }
    int lwork = n * (n + 6);
    int ilo = 0, ihi = 0, info = 0;
    double abnrm = 0.0;
    // The four trailing 1s are the hidden Fortran lengths of the four one-character option
    // strings.
    dgeevx_("N", "N", "V", "V", &n, a, &n, job->re, job->im, vectors.get(), &n, vectors.get(), &n,
            &ilo, &ihi, scale.get(), &abnrm, rconde.get(), rcondv.get(), work.get(), &lwork,
            iwork.get(), &info, 1, 1, 1, 1);
    // Only the eigenvalues are kept; the matrix was overwritten anyway.
    FreeSparseMatrix(job->matrix);
    job->matrix = nullptr;
    if (info != 0) {
        vkrfprintf(stderr, "Eigenvalues of the linear analysis at time %g could not be computed (info %d).\n",
                   job->time, info);
        job->status = 0;
        return;
    }
    // Status 2 marks eigenvalues ready for ALA_PostProcess, which moves the job to 3.
    job->status = 2;
}

void ALA_PostProcess(AlaJob *job)
{
    AlaStudy *a = vkr_la::currentStudy();
    if (!a || !job || job->status != 2) return;
    if (a->kind == 1) {
        double step = 1e30;
        for (int i = 0; i < job->n; ++i) {
            double re = job->re[i], im = job->im[i];
            // An eigenvalue with real part at or above -1e-12 marks the study unstable and sets no
            // step bound, so with no stable eigenvalue the step stays 1e30.
            if (re >= -1e-12)
                a->instability = 1;
            else
                step = std::fmin(step, -2.0 * re / (re * re + im * im));
        }
        job->eulerStep = step;
        a->smallestEulerStep = std::fmin(a->smallestEulerStep, step);
    } else {
        job->eulerStep = 0.0;
    }
    // The eigenvalue of largest modulus sets the reported frequency and damping; with no
    // eigenvalues the modulus is clamped from -1 to 0.
    int largest = 0;
    double modulus = -1.0;
    for (int i = 0; i < job->n; ++i) {
        double mod = std::sqrt(job->re[i] * job->re[i] + job->im[i] * job->im[i]);
        if (mod > modulus) {
            modulus = mod;
            largest = i;
        }
    }
    double re = job->n > 0 ? job->re[largest] : 0.0;
    double im = job->n > 0 ? job->im[largest] : 0.0;
    if (modulus < 0.0) modulus = 0.0;
    job->frequency = modulus / kTwoPi;
    // Damping is the damping ratio -Re λ / |λ|, with -1 for a zero eigenvalue; for λ = -1 + 2i it
    // is 1 / sqrt(5), about 0.447.
    job->damping = re == 0.0 && im == 0.0 ? -1.0 : -re / modulus;
    a->largestFrequency = std::fmax(a->largestFrequency, job->frequency);
    VKRSystem *s = GetGlobalSystem();
    // The LA line is written only when the global system has a performance log open, and it is
    // flushed at once.
    if (FILE *f = s->perfLog) {
        const vkr::CNumbers c;
        std::fprintf(f, "LA;%025.14e;%025.14e;%025.14e;%025.14e\n", job->time, job->frequency,
                     a->largestFrequency, job->damping);
        std::fflush(f);
    }
    job->status = 3;
}

void ALA_ClearJob(AlaJob *job)
{
    if (!job) return;
    FreeSparseMatrix(job->matrix);
    std::free(job->re);
    std::free(job->im);
    std::free(job);
}

}  // extern "C"
