// Linearisation of explicit models: A, B, C and D by central differences at
// five step sizes refined by Richardson extrapolation, written into the
// numbered result files; the perturbation of computed controls inside the
// evaluation, and the mark of linearisation evaluations.
#include <cmath>
#include <cstdio>
#include <string>

#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linanalysis_internal.h"
#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"

namespace {

int resultCounter = 0;
int perturb_call = 0;

// Work storage of one matrix, released on every way out.
struct Work {
    double *deriv = nullptr;
    double **levels = nullptr;
    double *out = nullptr;
    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work() { FreeLAStorage(deriv, nullptr, levels, out); }
    bool take(int rows, int n)
    {
        if (CreateLAStorage(&deriv, nullptr, &levels, &out, 1, rows, n)) return true;
        vkrfprintf(stderr, "\n\nCan't malloc storage for linear analysis array\n\n");
        return false;
    }
};

// The rows of a matrix: derivatives of the free states (A, B) or values of
// the observers (C, D).
struct Rows {
    bool observers;
    int n;
    bool allFree;
    int count;
    void gather(VKRSystem *s, const double *deriv, double *dst) const
    {
        if (observers) {
            for (int r = 0; r < count; ++r) dst[r] = GetVar(s, GetLAObserver(r));
            return;
        }
        int r = 0;
        for (int i = 0; i < n && r < count; ++i)
            if (allFree || GetLAState(i)) dst[r++] = deriv[i];
    }
};

int evaluate(VKRSystem *s, double t, double *y, double *deriv, int flag)
{
    s->eval(s, t, y, deriv, 0, &flag);
    return flag;
}

// One column into w.out. evalAt(sign, step) evaluates the model once with
// the perturbation sign * step into w.deriv.
template <typename EvalAt>
void differenceColumn(VKRSystem *s, const Rows &rows, double step, Work &w, EvalAt evalAt)
{
    vkr_la::refinedColumn(w.levels, w.out, rows.count, step, [&](double *col, double h) {
        evalAt(1.0, h);
        rows.gather(s, w.deriv, w.out);
        evalAt(-1.0, h);
        rows.gather(s, w.deriv, col);
        for (int r = 0; r < rows.count; ++r) col[r] = (w.out[r] - col[r]) / 2.0 / h;
    });
}

// Columns over the free states (A: rows the free derivatives; C: the observers).
int stateColumns(VKRSystem *s, int n, const Rows &rows, double t, double *y, SparseMatrix *m,
                 bool allFree)
{
    if (!m || !s->eval) return 0;
    Work w;
    if (!w.take(rows.count, n)) return 0;
    int col = 0;
    for (int i = 0; i < n && col < m->ncols; ++i) {
        if (!allFree && !GetLAState(i)) continue;
        SetPerturbationCall();
        const double x = y[i];
        differenceColumn(s, rows, std::fabs(x) * 1e-7 + 1e-8, w, [&](double sign, double h) {
            y[i] = x + sign * h;
            evaluate(s, t, y, w.deriv, 1);
            y[i] = x;
        });
        ClearPerturbationCall();
        IncludeExpandedColumnToSparseMatrix(m, w.out, col++);
    }
    return 1;
}

// Columns over the controls (B: rows the free derivatives; D: the observers).
int controlColumns(VKRSystem *s, int n, const Rows &rows, int nc, double t, double *y,
                   SparseMatrix *m)
{
    if (!m || !s->eval) return 0;
    Work w;
    if (!w.take(rows.count, n)) return 0;
    vkr_la::Perturbation &p = vkr_la::pendingPerturbation;
    for (int k = 0; k < nc && k < m->ncols; ++k) {
        evaluate(s, t, y, w.deriv, 1);
        const int var = GetLAControl(k);
        const double u = GetVar(s, var);
        SetPerturbationCall();
        bool fixed = IsFixed(var) != 0;
        p.index = var;
        p.sign = 1.0;
        differenceColumn(s, rows, std::fabs(u) * 1e-7 + 1e-8, w, [&](double sign, double h) {
            p.step = h;
            if (!fixed) {
                // The model adds the perturbation the moment it has computed
                // the control, so everything downstream sees it.
                p.sign = sign;
                SetVar(s, var, vkr_la::kNotComputed);
                if (evaluate(s, t, y, w.deriv, 5) != 5) return;
                // The evaluation never computed the control: it is an
                // input of the model, and is set like a fixed one.
                fixed = true;
            }
            // Left perturbed for the rows: an observer may be the control.
            SetVar(s, var, u + sign * h);
            evaluate(s, t, y, w.deriv, 1);
        });
        SetVar(s, var, u);
        ClearPerturbationCall();
        // Later perturbation-mode evaluations (a stabilizing search) must
        // not move this control.
        p.index = -1;
        IncludeExpandedColumnToSparseMatrix(m, w.out, k);
    }
    return 1;
}

Rows derivativeRows(int n, int nfree, bool allFree) { return Rows{false, n, allFree, nfree}; }

Rows observerRows(int n, int no) { return Rows{true, n, false, no}; }

struct Matrices {
    SparseMatrix *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    Matrices(int nfree, int nc, int no)
    {
        const int sparse = nfree > 50 ? 1 : 0;
        a = GetSparseMatrixPtr(nfree, nfree, sparse);
        b = GetSparseMatrixPtr(nc, nfree, sparse);
        c = GetSparseMatrixPtr(nfree, no, sparse);
        d = GetSparseMatrixPtr(nc, no, sparse);
    }
    Matrices(const Matrices &) = delete;
    Matrices &operator=(const Matrices &) = delete;
    ~Matrices()
    {
        FreeSparseMatrix(a);
        FreeSparseMatrix(b);
        FreeSparseMatrix(c);
        FreeSparseMatrix(d);
    }
};

// Computes the four matrices in file order, handing each to written() as
// it is done; false at the first computation that fails.
template <typename Written>
bool computeAll(VKRSystem *s, int n, int nfree, int nc, int no, double t, double *y, Matrices &m,
                Written written)
{
    if (nfree > 0) {
        if (!LComputeA(s, n, nfree, t, y, m.a)) return false;
        written(m.a);
        if (nc > 0) {
            if (!LComputeB(s, n, nfree, nc, t, y, m.b)) return false;
            written(m.b);
        }
        if (no > 0) {
            if (!LComputeC(s, n, no, nfree, t, y, m.c)) return false;
            written(m.c);
        }
    }
    if (nc > 0 && no > 0) {
        if (!LComputeD(s, n, no, nc, t, y, m.d)) return false;
        written(m.d);
    }
    return true;
}

}  // namespace

namespace vkr_la {

Perturbation pendingPerturbation;

int computeStateMatrix(VKRSystem *system, int n, int nfree, double t, double *y, SparseMatrix *a,
                       bool allFree)
{
    return stateColumns(system, n, derivativeRows(n, nfree, allFree), t, y, a, allFree);
}

}  // namespace vkr_la

extern "C" {

void LDoLinearAnalysis(VKRSystem *system, int n, double t, double *y)
{
    int nc = 0, no = 0;
    GetNumbers(nullptr, &nc, &no, nullptr, nullptr, nullptr, nullptr);
    // Counted from the marks, so that the matrices always fit the columns.
    const int nfree = vkr_la::countFree(n);
    std::string name = vkr_la::nextResultFileName(resultCounter);
    bool told = false;
    FILE *f = vkr_la::openResultFile(name, &told);
    if (!f) {
        if (!told) vkrfprintf(stderr, "\n\nUnable to open file for linear analysis results.\n\n");
        return;
    }
    {
        const vkr::CNumbers c;
        std::fprintf(f, "%d %d %d %25.14e\n", nfree, nc, no, t);
    }
    {
        Matrices m(nfree, nc, no);
        vkr_la::LinearisationFlag linearising;
        computeAll(system, n, nfree, nc, no, t, y, m, [f](SparseMatrix *done) { WriteMatrix(f, done); });
        if (nfree > 0) WriteFreeStateValues(f, n, nfree, y);
    }
    vkr::closeWritten(f, "linear analysis results file", name.c_str());
}

int LDoLinearAnalysisOnDemand(VKRSystem *system, int n, double t, double *y, SparseMatrix **a,
                              SparseMatrix **b, SparseMatrix **c, SparseMatrix **d)
{
    int nc = 0, no = 0;
    GetNumbers(nullptr, &nc, &no, nullptr, nullptr, nullptr, nullptr);
    const int nfree = vkr_la::countFree(n);
    Matrices m(nfree, nc, no);
    bool ok;
    {
        vkr_la::LinearisationFlag linearising;
        ok = computeAll(system, n, nfree, nc, no, t, y, m, [](SparseMatrix *) {});
    }
    if (!ok) return 0;
    *a = m.a;
    *b = m.b;
    *c = m.c;
    *d = m.d;
    m.a = m.b = m.c = m.d = nullptr;
    return 1;
}

int LComputeA(VKRSystem *system, int n, int nfree, double t, double *y, SparseMatrix *a)
{
    return stateColumns(system, n, derivativeRows(n, nfree, false), t, y, a, false);
}

int LComputeB(VKRSystem *system, int n, int nfree, int nc, double t, double *y, SparseMatrix *b)
{
    return controlColumns(system, n, derivativeRows(n, nfree, false), nc, t, y, b);
}

int LComputeC(VKRSystem *system, int n, int no, int nfree, double t, double *y, SparseMatrix *c)
{
    (void)nfree;
    return stateColumns(system, n, observerRows(n, no), t, y, c, false);
}

int LComputeD(VKRSystem *system, int n, int no, int nc, double t, double *y, SparseMatrix *d)
{
    return controlColumns(system, n, observerRows(n, no), nc, t, y, d);
}

void SetPerturbationCall(void) { perturb_call = 1; }

void ClearPerturbationCall(void) { perturb_call = 0; }

int PerturbationCall(void) { return perturb_call; }

int isvisible_(void)
{
    if (staborcs_()) return 0;
    return isprint_() || perturb_call || isVisibilityEnforced_() ? 1 : 0;
}

}  // extern "C"
