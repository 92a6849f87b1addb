// Linearisation of a model seen through the residual hook: E = -dr/dy' and
// A = dr/dy by central differences at five step sizes refined by Richardson
// extrapolation, and the iteration matrix of the stabilizing search.

#include "linalg/vkr_dlinearise.h"

#include <math.h>
#include <string.h>

#include "integrators/vkr_stabmatrix.h"
#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linearise.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"

namespace vkr_dlin {

// Control being perturbed inside the evaluation, -1 when none; operations
// on components or their derivatives clear it, so that the perturbation
// hook stays idle during their evaluations.
int PINDEX = -1;

}  // namespace vkr_dlin

namespace {

const int kLevels = 5;
const double kRatio = 16.0;

// Work storage of one matrix, released on every way out.
struct Work {
    double *plus = nullptr;
    double *minus = nullptr;
    double **levels = nullptr;
    double *out = nullptr;
    Work() = default;
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;
    ~Work() { FreeLAStorage(plus, minus, levels, out); }
    bool take(int rows, int n)
    {
        if (CreateLAStorage(&plus, &minus, &levels, &out, 1, rows, n)) return true;
        vkrfprintf(stderr, "\n\nCan't malloc storage for linear analysis array\n\n");
        return false;
    }
};

void storeColumn(SparseMatrix *m, double *column, int col)
{
    if (m->sparse == 1)
        IncludeExpandedColumnToSparseMatrix(m, column, col);
    else
        memcpy(m->dense + static_cast<size_t>(col) * m->nrows, column,
               sizeof(double) * static_cast<size_t>(m->nrows));
}

// E (derivative = true) or A over the components (every one, or the free
// ones of the linear-analysis selection), columns and rows alike.
int componentColumns(VKRSystem *s, int n, int rows, double t, double *y, double *yp, int all,
                     SparseMatrix *m, bool derivative)
{
    vkr_dlin::PINDEX = -1;
    Work w;
    if (!w.take(rows, n)) return 0;
    auto selected = [all](int i) { return all || GetLAState(i); };
    auto evaluate = [&](double *r) {
        int flag = 5;
        s->residual(s, t, y, yp, r, &flag);
    };
    int col = 0;
    for (int i = 0; i < n; ++i) {
        if (!selected(i)) continue;
        double *v = derivative ? &yp[i] : &y[i];
        const double x = *v;
        // dr/dv for A; E is its negative, the minus side first.
        double *first = derivative ? w.minus : w.plus;
        double *second = derivative ? w.plus : w.minus;
        auto level = [&](int l, double h) {
            *v = x + h;
            evaluate(w.plus);
            *v = x - h;
            evaluate(w.minus);
            *v = x;
            double *c = w.levels[l];
            int r = 0;
            for (int k = 0; k < n && r < rows; ++k)
                if (selected(k)) {
                    c[r] = (first[k] - second[k]) / 2.0 / h;
                    ++r;
                }
        };
        SetPerturbationCall();
        double h = fabs(x) * 1e-7 + 1e-8;
        bool nonzero = false;
        for (int attempt = 0; attempt < 3 && !nonzero; ++attempt) {
            if (attempt > 0) h *= 1000.0;
            level(0, h);
            nonzero = !AllZeros(rows, w.levels[0]);
        }
        if (nonzero) {
            for (int l = 1; l < kLevels; ++l) {
                h *= 4.0;
                level(l, h);
            }
            ImproveAccuracy(w.levels, rows, kLevels, kRatio, w.out);
        } else {
            for (int r = 0; r < rows; ++r) w.out[r] = 0.0;
        }
        ClearPerturbationCall();
        storeColumn(m, w.out, col++);
    }
    return 1;
}

}  // namespace

extern "C" {

int DComputeE(VKRSystem *system, int n, int rows, double t, double *y, double *yprime, int all,
              SparseMatrix *matrix)
{
    return componentColumns(system, n, rows, t, y, yprime, all, matrix, true);
}

int DComputeA(VKRSystem *system, int n, int rows, double t, double *y, double *yprime, int all,
              SparseMatrix *matrix)
{
    return componentColumns(system, n, rows, t, y, yprime, all, matrix, false);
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
