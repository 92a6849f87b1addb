// Linearisation of a model seen through the residual hook: E = -dr/dy',
// A = dr/dy, B = dr/du, C = dz/dy, D = dz/du and F = dz/dy' for the
// controls u and observers z of the linear-analysis request, by central
// differences at five step sizes refined by Richardson extrapolation; the
// perturbation hook of the model's evaluation; and the iteration matrix of
// the stabilizing search.

#include "linalg/vkr_dlinearise.h"

#include <math.h>

#include "integrators/vkr_stabmatrix.h"
#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linanalysis_internal.h"
#include "linalg/vkr_linearise.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"

namespace vkr_dlin {

// Control being perturbed inside the evaluation, -1 when none; operations
// on components or their derivatives clear it, so that the perturbation
// hook stays idle during their evaluations.
int PINDEX = -1;
// Sign of the perturbation of the next evaluation (0 for a fixed control)
// and its size.
double PERTURB_SIGN = 1.0;
double PERTURB = 0.0;

}  // namespace vkr_dlin

namespace {

using vkr_dlin::PERTURB;
using vkr_dlin::PERTURB_SIGN;
using vkr_dlin::PINDEX;

// Work storage of one matrix, released on every way out: the two residual
// vectors (matrices with residual rows only), the level columns and the
// output column, which also takes the residuals nobody reads.
struct Work {
    double *plus = nullptr;
    double *minus = nullptr;
    double **levels = nullptr;
    double *out = nullptr;
    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work() { FreeLAStorage(plus, minus, levels, out); }
    bool take(int rows, int n, bool withVectors)
    {
        if (CreateLAStorage(&plus, withVectors ? &minus : nullptr, &levels, &out,
                            withVectors ? 1 : 0, rows, n))
            return true;
        vkrfprintf(stderr, "\n\nCan't malloc storage for linear analysis array\n\n");
        return false;
    }
};

// Where the rows of a matrix come from: the residual of the free (or all)
// components, or the observers' values.
struct Rows {
    VKRSystem *s;
    int n;
    bool all;
    bool observers;
    int count;

    bool selected(int i) const { return all || GetLAState(i); }

    // One evaluation at (t, y, yp) in perturbation mode; the flag it ends
    // with (still 5 when the hook never applied a perturbation).
    int evaluate(double t, double *y, double *yp, double *r) const
    {
        int flag = 5;
        s->residual(s, t, y, yp, r, &flag);
        return flag;
    }

    // Level column c := (plus - minus) / 2 / h of the evaluations that
    // at(+1, r) and at(-1, r) make into r. The perturbation is left in place
    // for the observers (one may be the control); the caller puts it back.
    template <class At>
    void central(Work &w, double *c, double h, At at) const
    {
        at(+1, observers ? w.out : w.plus);
        if (observers)
            for (int k = 0; k < count; ++k) c[k] = GetVar(s, GetLAObserver(k));
        at(-1, observers ? w.out : w.minus);
        if (observers)
            for (int k = 0; k < count; ++k) c[k] = (c[k] - GetVar(s, GetLAObserver(k))) / 2.0 / h;
        if (observers) return;
        int r = 0;
        for (int k = 0; k < n && r < count; ++k)
            if (selected(k)) {
                c[r] = (w.plus[k] - w.minus[k]) / 2.0 / h;
                ++r;
            }
    }
};

// Columns of the components (every one, or the free ones of the selection):
// their values (A, C) or derivatives (E, F). E is -dr/dy'.
int componentColumns(VKRSystem *s, int n, int rows, double t, double *y, double *yp, int all,
                     SparseMatrix *m, bool derivative, bool observers)
{
    PINDEX = -1;
    Work w;
    if (!w.take(rows, n, !observers)) return 0;
    const Rows from{s, n, all != 0, observers, rows};
    const double sign = derivative && !observers ? -1.0 : 1.0;
    int col = 0;
    for (int i = 0; i < n; ++i) {
        if (!from.selected(i)) continue;
        double *v = derivative ? &yp[i] : &y[i];
        const double x = *v;
        SetPerturbationCall();
        const double h0 = fabs(x) * 1e-7 + 1e-8;
        vkr_la::refinedColumn(w.levels, w.out, rows, h0, [&](double *c, double h) {
            from.central(w, c, h, [&](int side, double *r) {
                *v = x + side * h;
                from.evaluate(t, y, yp, r);
            });
            for (int r = 0; r < rows; ++r) c[r] *= sign;
        });
        *v = x;
        ClearPerturbationCall();
        IncludeExpandedColumnToSparseMatrix(m, w.out, col++);
    }
    return 1;
}

// Columns of the controls (B, D). A fixed control is set to its perturbed
// value; a computed one is marked as not computed and perturbed by the
// hook once the evaluation has computed it.
int controlColumns(VKRSystem *s, int n, int rows, int nc, double t, double *y, double *yp,
                   SparseMatrix *m, bool observers)
{
    Work w;
    if (!w.take(rows, n, !observers)) return 0;
    const Rows from{s, n, false, observers, rows};
    for (int k = 0; k < nc; ++k) {
        int flag = 1;
        s->residual(s, t, y, yp, w.out, &flag);
        const int var = GetLAControl(k);
        PINDEX = var;
        const double v = GetVar(s, var);
        SetPerturbationCall();
        bool fixed = IsFixed(var) != 0;
        if (fixed) PERTURB_SIGN = 0.0;
        const double h0 = fabs(v) * 1e-7 + 1e-8;
        vkr_la::refinedColumn(w.levels, w.out, rows, h0, [&](double *c, double h) {
            PERTURB = h;
            from.central(w, c, h, [&](int side, double *r) {
                if (!fixed) {
                    SetVar(s, var, vkr_la::kNotComputed);
                    PERTURB_SIGN = side;
                    if (from.evaluate(t, y, yp, r) != 5) return;
                    // The evaluation never computed the control: it is an
                    // input of the model, and is set like a fixed one.
                    fixed = true;
                    PERTURB_SIGN = 0.0;
                }
                SetVar(s, var, v + side * h);
                from.evaluate(t, y, yp, r);
            });
        });
        ClearPerturbationCall();
        // The control keeps its own value, not the last perturbed one.
        SetVar(s, var, v);
        IncludeExpandedColumnToSparseMatrix(m, w.out, k);
    }
    return 1;
}

}  // namespace

extern "C" {

int DComputeE(VKRSystem *system, int n, int rows, double t, double *y, double *yprime, int all,
              SparseMatrix *matrix)
{
    return componentColumns(system, n, rows, t, y, yprime, all, matrix, true, false);
}

int DComputeA(VKRSystem *system, int n, int rows, double t, double *y, double *yprime, int all,
              SparseMatrix *matrix)
{
    return componentColumns(system, n, rows, t, y, yprime, all, matrix, false, false);
}

int DComputeB(VKRSystem *system, int n, int rows, int m, double t, double *y, double *yprime,
              SparseMatrix *matrix)
{
    return controlColumns(system, n, rows, m, t, y, yprime, matrix, false);
}

int DComputeC(VKRSystem *system, int n, int p, int nf, double t, double *y, double *yprime,
              SparseMatrix *matrix)
{
    (void)nf;
    return componentColumns(system, n, p, t, y, yprime, 0, matrix, false, true);
}

int DComputeD(VKRSystem *system, int n, int p, int m, double t, double *y, double *yprime,
              SparseMatrix *matrix)
{
    return controlColumns(system, n, p, m, t, y, yprime, matrix, true);
}

int DComputeF(VKRSystem *system, int n, int p, int nf, double t, double *y, double *yprime,
              SparseMatrix *matrix)
{
    (void)nf;
    return componentColumns(system, n, p, t, y, yprime, 0, matrix, true, true);
}

void DPerturbIfNecessary(VKRSystem *system, int *flag)
{
    if (PINDEX == -1) return;
    const double v = GetVar(system, PINDEX);
    if (v == vkr_la::kNotComputed) return;
    SetVar(system, PINDEX, v + PERTURB_SIGN * PERTURB);
    *flag = 1;
}

int NewDDoLinearAnalysis(VKRSystem *system, int n, double t, double *y, double *yprime,
                         int *modes, double h, SparseMatrix *target, double *factors,
                         SparseMatrix *e, SparseMatrix *a)
{
    if (n < 1) return 0;
    // The matrices stay the caller's, also on failure.
    if (!DComputeE(system, n, n, t, y, yprime, 1, e)) return -1;
    if (!DComputeA(system, n, n, t, y, yprime, 1, a)) return -1;
    if (a->sparse == 1) {
        for (int c = 0; c < a->ncols; ++c)
            for (int p = 0; p < a->colCount[c]; ++p) a->colValues[c][p] = -a->colValues[c][p];
    } else {
        const size_t count = static_cast<size_t>(a->nrows) * a->ncols;
        for (size_t k = 0; k < count; ++k) a->dense[k] = -a->dense[k];
    }
    AssembleStabilizingMatrix(n, modes, h, factors, target, e, a);
    return 0;
}

}  // extern "C"
