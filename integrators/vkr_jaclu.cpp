// LSODA's iteration matrix: a finite-difference Jacobian by columns, the
// identity added, equilibrated and factored; and the weighted norms.
#include "integrators/vkr_jaclu.h"

#include <algorithm>
#include <cmath>

#include "linalg/vkr_equilibrate.h"
#include "linalg/vkr_linpack.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"

namespace {

// Holds the Jacobian mark for the column loop, also when the model stops
// the run inside it.
struct JacobianMark {
    // Sets the Jacobian mark on construction and clears it on destruction, so the mark ends with
    // the scope by any exit.
    JacobianMark() { setisJacobianEvaluation_(1); }
    ~JacobianMark() { setisJacobianEvaluation_(0); }
};

// Adds 1 to each diagonal entry, turning the stored -h el0 J into P, through the accessors that
// both storage kinds use.
void addIdentity(SparseMatrix *m, int n)
{
    for (int i = 0; i < n; ++i) SetMatValue(m, i, i, GetMatValue(m, i, i) + 1.0);
}

}  // namespace

extern "C" {

// Largest |v[i]| times w[i]; with reciprocal weights, a value of 1 means a component sits exactly
// at its tolerance.
double vmnorm(int *n, double *v, double *w)
{
    double norm = 0.0;
    for (int i = 0; i < *n; ++i) norm = std::max(norm, std::fabs(v[i]) * w[i]);
    return norm;
}

double myvmnorm(int *n, double *v, double *w, int *imax)
{
    double norm = 0.0;
    *imax = 1;
    // The strict comparison keeps the first index on ties, and imax stays 1 when every product is
    // 0.
    for (int i = 0; i < *n; ++i) {
        const double a = std::fabs(v[i] * w[i]);
        if (a > norm) {
            norm = a;
            *imax = i + 1;
        }
    }
    return norm;
}

double fnorm(int *n, double *a, double *w)
{
    const int m = *n;
    double norm = 0.0;
    for (int i = 0; i < m; ++i) {
        double sum = 0.0;
        // Column-major storage: a(i,j) is a[i + j*m]; each row sum weights it by w[i]/w[j].
        for (int j = 0; j < m; ++j) sum += std::fabs(a[i + size_t(j) * m]) / w[j];
        norm = std::max(norm, sum * w[i]);
    }
    return norm;
}

void jaclu(VKRSystem *system, SparseMatrix *matrix, int *n, double *y, double *savf,
           double *errorWeights, double *t, double *roundOff, double *sqrtRoundOff, double *el0,
           double *h, double *pdnorm, int *matrixError, int *wholeEvaluation,
           double *columnScratch)
{
    const int m = *n;
    // Fewer than four unknowns, or the option disabled, switch to whole evaluations; nothing here
    // clears the flag.
    if (m < 4 || IsIntOptDisabled()) *wholeEvaluation = 1;
    ResetSparseMatrix(matrix);
    UpJacCount(system);

    const double hl0 = *h * *el0;
    // Smallest increment in weighted units: h = 0.01, round-off 2.2e-16, m = 10 and a weighted
    // derivative norm of 1 give 2.2e-14; a zero (h or savf zero) becomes 1.
    double r0 = 1000.0 * std::fabs(*h) * *roundOff * m * vmnorm(n, savf, errorWeights);
    if (r0 == 0.0) r0 = 1.0;
    {
        JacobianMark mark;
        int evalFlag = 1;
        for (int j = 0; j < m; ++j) {
            // Starting from savf makes a column that the column evaluation skips come out as zero.
            std::copy(savf, savf + m, columnScratch);
            const double yj = y[j];
            const double r = std::max(*sqrtRoundOff * std::fabs(yj), r0 / errorWeights[j]);
            y[j] = yj + r;
            // The difference quotient times fac puts -h el0 df/dy_j into column j.
            const double fac = -hl0 / r;
            if (*wholeEvaluation) {
                system->eval(system, *t, y, columnScratch, 0, &evalFlag);
            } else if (getStateStatus_(&j)) {
                system->columnEval(system, *t, y, columnScratch, 0, j);
            }
            for (int i = 0; i < m; ++i) columnScratch[i] = (columnScratch[i] - savf[i]) * fac;
            IncludeExpandedColumnToSparseMatrix(matrix, columnScratch, j);
            y[j] = yj;
        }
    }

    int info = 0;
    if (matrix->sparse == 1) {
        *pdnorm = MatrixNorm(matrix, errorWeights) / std::fabs(hl0);
        addIdentity(matrix, m);
        EquilibrateSparseMatrix(matrix);
        SparseLU(matrix, &info);
    } else {
        *pdnorm = fnorm(n, matrix->dense, errorWeights) / std::fabs(hl0);
        addIdentity(matrix, m);
        EquilibrateDenseMatrix(matrix);
        dgefa(matrix->dense, n, matrix->pivots, &info);
    }
    *matrixError = info != 0 ? 1 : 0;
}

}  // extern "C"
