// Analyses of implicit models: a requested analysis reduced to state-space
// form and written to the next numbered result file, the same handed to a
// caller, DASSL's accurate iteration matrix, and small storage helpers.
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linanalysis_internal.h"
#include "linalg/vkr_linpack.h"
#include "linalg/vkr_reduction.h"
#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

namespace {

// Number of the next result file of this run.
int file_index = 0;

// The twelve matrices of one analysis, released together.
struct Analysis {
    // nf counts the free components, and m and p come from GetNumbers; together they size every
    // matrix. The reduction fills Bk and Dk (each may stay null) and index.
    int nf = 0, m = 0, p = 0;
    SparseMatrix *E = nullptr, *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr,
                 *F = nullptr;
    SparseMatrix *Bk[3] = {nullptr, nullptr, nullptr};
    SparseMatrix *Dk[3] = {nullptr, nullptr, nullptr};
    int index = 0;

    explicit Analysis(int n)
    {
        int fixed = 0, nn = 0;
        double rtol, atol, range;
        GetNumbers(&fixed, &m, &p, &nn, &rtol, &atol, &range);
        // Free components counted from their marks, so that the matrices
        // fit the columns and rows that the selection gives them.
        nf = vkr_la::countFree(n);
        // Example: 51 free components give sparse storage and 50 give dense. compute reads E's
        // flag to choose the reduction.
        const int sparse = nf > 50 ? 1 : 0;
        E = GetSparseMatrixPtr(nf, nf, sparse);
        A = GetSparseMatrixPtr(nf, nf, sparse);
        B = GetSparseMatrixPtr(m, nf, sparse);
        C = GetSparseMatrixPtr(nf, p, sparse);
        D = GetSparseMatrixPtr(m, p, sparse);
        F = GetSparseMatrixPtr(nf, p, sparse);
    }
    Analysis(const Analysis &) = delete;
    Analysis &operator=(const Analysis &) = delete;
    // A matrix whose pointer has been set to null, as DDoLinearAnalysisOnDemand does, is not
    // released here.
    ~Analysis()
    {
        for (SparseMatrix *x : {E, A, B, C, D, F}) FreeSparseMatrix(x);
        for (int k = 0; k < 3; ++k) {
            FreeSparseMatrix(Bk[k]);
            FreeSparseMatrix(Dk[k]);
        }
    }

    // The matrices at (t, y, y') and the reduction; false when any fails.
    bool compute(VKRSystem *s, int n, double t, double *y, double *yp)
    {
        if (nf > 0) {
            if (!DComputeE(s, n, nf, t, y, yp, 0, E)) return false;
            if (!DComputeA(s, n, nf, t, y, yp, 0, A)) return false;
            if (m > 0 && !DComputeB(s, n, nf, m, t, y, yp, B)) return false;
        }
        if (p > 0) {
            if (nf > 0 && !DComputeC(s, n, p, nf, t, y, yp, C)) return false;
            if (m > 0 && !DComputeD(s, n, p, m, t, y, yp, D)) return false;
            if (nf > 0 && !DComputeF(s, n, p, nf, t, y, yp, F)) return false;
        }
        if (nf == 0) return true;
        const bool sparse = E->sparse == 1;
        auto reduce = sparse ? AttemptSparseReduction : AttemptReduction;
        if (!reduce(&index, E, A, B, C, D, F, &Bk[0], &Bk[1], &Bk[2], &Dk[0], &Dk[1], &Dk[2]))
            return false;
        if (sparse)
            SparseReconstructCandD(A, B, Bk[0], Bk[1], Bk[2], C, D, Dk[0], Dk[1], Dk[2], F);
        else
            ReconstructCandD(A, B, Bk[0], Bk[1], Bk[2], C, D, Dk[0], Dk[1], Dk[2], F);
        return true;
    }
};

// Skips the matrices the reduction left null.
void writeIfThere(FILE *f, SparseMatrix *m)
{
    if (m) WriteMatrix(f, m);
}

}  // namespace

extern "C" {

// The result file is opened before anything is computed. On failure it is closed and removed, so
// no partial file remains. When openResultFile has already reported the problem, told prevents a
// second message.
void DDoLinearAnalysis(VKRSystem *system, int n, double t, double *y, double *yprime)
{
    Analysis a(n);
    const std::string name = vkr_la::nextResultFileName(file_index);
    bool told = false;
    FILE *f = vkr_la::openResultFile(name, &told);
    if (!f) {
        if (!told) vkrfprintf(stderr, "\n\nUnable to open file for linear analysis results.\n\n");
        return;
    }
    vkr_la::LinearisationFlag flag;
    if (!a.compute(system, n, t, y, yprime)) {
        fclose(f);
        remove(name.c_str());
        vkrfprintf(stderr, "Linearization at time %e unsuccessful\n", t);
        return;
    }
    {
        const vkr::CNumbers c;
        // Header line: the three sizes, then the time.
        fprintf(f, "%d %d %d %25.14le\n", a.nf, a.m, a.p, t);
    }
    // The writes follow this order: A, B, C, D, the index line, then B0, D0, B1, D1, B2, D2, then
    // the free state values. A reader depends on this order.
    if (a.nf > 0) writeIfThere(f, a.A);
    if (a.nf > 0 && a.m > 0) writeIfThere(f, a.B);
    if (a.p > 0 && a.nf > 0) writeIfThere(f, a.C);
    if (a.p > 0 && a.m > 0) writeIfThere(f, a.D);
    fprintf(f, "Index of nilpotency is %d\n", a.index);
    for (int k = 0; k < 3; ++k) {
        writeIfThere(f, a.Bk[k]);
        writeIfThere(f, a.Dk[k]);
    }
    WriteFreeStateValues(f, n, a.nf, y);
    vkr::closeWritten(f, "linear analysis results file", name.c_str());
}

// On success A, B, C and D belong to the caller; E, F and the reduction matrices are released with
// the analysis. On failure nothing is handed out.
int DDoLinearAnalysisOnDemand(VKRSystem *system, int n, double t, double *y, double *yprime,
                              SparseMatrix **a, SparseMatrix **b, SparseMatrix **c,
                              SparseMatrix **d)
{
    Analysis an(n);
    vkr_la::LinearisationFlag flag;
    if (!an.compute(system, n, t, y, yprime)) return 0;
    vkrfprintf(stdout, "Index of nilpotency is %d\n", an.index);
    *a = an.A;
    *b = an.B;
    *c = an.C;
    *d = an.D;
    // Clearing the pointers keeps the destructor from releasing the handed-out matrices.
    an.A = an.B = an.C = an.D = nullptr;
    return 1;
}

// Both matrices cover every component, and m becomes A minus cj times E. The result is always 0;
// the outcome of the factorisation is in info. When E or A fails, m is reset before the
// factorisation.
int ComputeAccurateJac(VKRSystem *system, SparseMatrix *m, double t, int n, double cj, double *y,
                       double *yprime, int *info)
{
    SparseMatrix *e = GetSparseMatrixPtr(m->ncols, m->nrows, m->sparse);
    ResetSparseMatrix(m);
    const bool ok = DComputeE(system, n, n, t, y, yprime, 1, e) &&
                    DComputeA(system, n, n, t, y, yprime, 1, m);
    if (!ok) {
        ResetSparseMatrix(m);
    } else if (m->sparse == 1) {
        // Adds -cj times each nonempty column of e into the same column of m.
        for (int i = 0; i < n; ++i)
            if (e->colCount[i] > 0)
                AddSparseColumns(e->colValues[i], e->colRows[i], e->colCount[i], m, i, -cj, 0);
    } else {
        const size_t count = static_cast<size_t>(n) * n;
        for (size_t k = 0; k < count; ++k) m->dense[k] = m->dense[k] - e->dense[k] * cj;
    }
    FreeSparseMatrix(e);
    if (m->sparse == 1)
        SparseLU(m, info);
    else
        dgefa(m->dense, &n, m->pivots, info);
    UpJacCount(system);
    return 0;
}

void FreeMat(double **p)
{
    // A null pointer or a null block is left alone.
    if (!p || !*p) return;
    free(*p);
    *p = nullptr;
}

void FreePermVectors(int **p)
{
    if (!p || !*p) return;
    free(*p);
    *p = nullptr;
}

int CreateSingleMatrixStorage(double **p, int count)
{
    // A count of zero or less gives a null array and reports success.
    if (count <= 0) {
        *p = nullptr;
        return 1;
    }
    *p = static_cast<double *>(calloc(static_cast<size_t>(count), sizeof(double)));
    if (*p) return 1;
    vkrfprintf(stderr, "\n\nCan't malloc storage for linear analysis array\n\n");
    return 0;
}

}  // extern "C"
