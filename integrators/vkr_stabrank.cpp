// Rank of the stabilizing search's iteration matrix and the diagnosis of a
// rank deficiency in terms of locked and unlocked states.

#include <math.h>
#include <stdio.h>

#include <utility>

#include "integrators/vkr_stabmatrix.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_results.h"

namespace {

// The original column at position k after a rank computation.
int columnAt(SparseMatrix *m, int k)
{
    // A dense rank records in pivots the original column at each position.
    if (m->sparse != 1) return m->pivots[k];
    // SparseGetRank keeps each column's position instead.
    for (int c = 0; c < m->ncols; ++c)
        if (m->pivots[c] == k) return c;
    // Reached only if no column records position k; k itself is then returned.
    return k;
}

// Reassembles before each rank because MyGetRank destroys the matrix.
int rankWith(int n, int *modes, double h, double *factors, SparseMatrix *matrix,
             SparseMatrix *e, SparseMatrix *minusA)
{
    AssembleStabilizingMatrix(n, modes, h, factors, matrix, e, minusA);
    return MyGetRank(matrix);
}

}  // namespace

extern "C" {

int MyGetRank(SparseMatrix *matrix)
{
    if (matrix->sparse == 1) return SparseGetRank(matrix);
    const int n = matrix->ncols;
    double *a = matrix->dense;
    int *p = matrix->pivots;
    // Column-major access, element (i, j) at a[i + j*n].
    auto A = [a, n](int i, int j) -> double & { return a[i + static_cast<size_t>(j) * n]; };
    for (int k = 0; k < n; ++k) p[k] = k;
    for (int k = 0; k < n; ++k) {
        int r = k;
        // Partial pivoting down column k with exact magnitude comparisons.
        double mag = fabs(A(k, k));
        for (int i = k + 1; i < n; ++i) {
            if (fabs(A(i, k)) > mag) {
                r = i;
                mag = fabs(A(i, k));
            }
        }
        // An exactly zero column below the diagonal hands the search to the remaining columns. If
        // they are all zero too, the rank is k.
        if (mag == 0.0) {
            double pivot;
            DoColumnOps(n, a, k, &pivot, p);
            if (pivot == 0.0) return k;
        } else if (r != k) {
            // Rows are swapped only from column k on. Columns left of k are not read again.
            for (int c = k; c < n; ++c) std::swap(A(k, c), A(r, c));
        }
        for (int j = k + 1; j < n; ++j) {
            // Column k below the diagonal is not zeroed, because only columns right of k are read
            // afterwards.
            const double f = A(j, k) / A(k, k);
            if (f == 0.0) continue;
            for (int c = k + 1; c < n; ++c) A(j, c) -= f * A(k, c);
        }
    }
    return n;
}

int DoColumnOps(int n, double *a, int k, double *pivot, int *p)
{
    auto A = [a, n](int i, int j) -> double & { return a[i + static_cast<size_t>(j) * n]; };
    int r = k, c = k;
    double mag = 0.0;
    // Searches rows k..n-1 and columns right of k for the largest magnitude. Column k itself is
    // known to be zero from row k down.
    for (int i = k; i < n; ++i) {
        for (int j = k + 1; j < n; ++j) {
            if (fabs(A(i, j)) > mag) {
                mag = fabs(A(i, j));
                r = i;
                c = j;
            }
        }
    }
    *pivot = mag;
    if (mag == 0.0) return 0;
    if (r != k)
        for (int j = k + 1; j < n; ++j) std::swap(A(k, j), A(r, j));
    // Moves the pivot column to position k and records the exchange in p. That record is how
    // columnAt maps positions back to states.
    for (int i = k; i < n; ++i) std::swap(A(i, k), A(i, c));
    std::swap(p[k], p[c]);
    return 0;
}

void AnalyzeJac(int n, int rank, double t, double *y, double *yprime, int *modes, double h,
                double *factors, SparseMatrix *matrix, SparseMatrix *e, SparseMatrix *minusA)
{
    (void)t;
    (void)y;
    (void)yprime;
    vkrfprintf(stderr, "\n\nLinearization indicates that the system with\n");
    vkrfprintf(stderr, "current locked variables and starting values\n");
    vkrfprintf(stderr, "may not be solvable.\n");
    vkrfprintf(stderr, "\nThere are %d states. Rank of Jacobian is %d.\n", n, rank);
    vkrfprintf(stderr, "Cannot solve due to the following state variable(s):\n");
    // Positions rank..n-1 hold the columns left behind. Example: n = 5 and rank 3 print the states
    // at positions 4 and 3, numbered from 1.
    for (int k = n - 1; k >= rank; --k) PrintStateTitle(stderr, columnAt(matrix, k) + 1);

    int helped = 0;
    int triedLocked = 0;
    int triedUnlocked = 0;
    struct Trial {
        int from, to;
        const char *raises, *solves;
        int *tried;
    };
    // The first trial turns each mode 2 state into mode 0 (reported as unlocking). The second
    // turns each mode 0 state into mode 2 (reported as locking). States in modes 1 and 3 are not
    // tried.
    const Trial trials[] = {
        {2, 0, "Unlocking the following state increases the rank of Jacobian: new rank is %d\n",
         "Unlocking the previous state solves the Jacobian ranking problem\n", &triedLocked},
        {0, 2, "Locking the following state increases the rank of Jacobian: new rank is %d\n",
         "Locking the previous state solves the Jacobian ranking problem\n", &triedUnlocked},
    };
    for (const Trial &trial : trials) {
        for (int i = 0; i < n; ++i) {
            if (modes[i] != trial.from) continue;
            ++*trial.tried;
            modes[i] = trial.to;
            // Each trial reassembles and ranks at the same h, which destroys the matrix. The mode
            // is set back to trial.from after each trial.
            const int changed = rankWith(n, modes, h, factors, matrix, e, minusA);
            if (changed > rank) {
                vkrfprintf(stderr, trial.raises, changed);
                PrintStateTitle(stderr, i + 1);
                ++helped;
                if (changed == n) vkrfprintf(stderr, "%s", trial.solves);
            }
            modes[i] = trial.from;
        }
    }
    if (!helped) {
        vkrfprintf(stderr, "   Changing the locked/unlocked status of a single\n");
        vkrfprintf(stderr, "   state does not help.\n");
        // Suggestions to change several states are printed only when more than one state of that
        // kind was tried.
        if (triedLocked > 1) vkrfprintf(stderr, "   Try unlocking two or more locked states.\n\n");
        if (triedUnlocked > 1)
            vkrfprintf(stderr, "   Try locking two or more unlocked states.\n\n");
    }
    vkrfprintf(stderr, "Will try to do run anyway!\n");
}

}  // extern "C"
