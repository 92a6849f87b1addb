// Iteration matrix of the stabilizing search: modes, the pseudo step that
// gives full rank, assembly from the linearisation and the finite-difference
// matrix.

#include "integrators/vkr_stabmatrix.h"

#include <math.h>
#include <string.h>

#include "integrators/vkr_stabilize_internal.h"
#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linpack.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"

using vkr_stab::S;

namespace {

// Pseudo step meaning "no pseudo time". CompleteJacobian adds nothing to the diagonal while h is
// at least this value. Without CAUTIOUSBIS it is also the factor given to nonzero columns whose
// mode is not 0, so their 1/factor is negligible.
const double kNoPseudoTime = 1e30;

// The two linearisation matrices of one ComputeMode call.
struct LinearisationPair {
    // Filled by NewDDoLinearAnalysis on the first attempt of ComputeMode. Later attempts only
    // reassemble from it and minusA, without linearising again. The header calls it E = -dF/dy'.
    SparseMatrix *e;
    // Filled in the same call as e; per the header it is -dF/dy. AssembleStabilizingMatrix takes
    // the columns of modes 0 and 1 from here.
    SparseMatrix *minusA;
    LinearisationPair(int n, int sparse)
        : e(GetSparseMatrixPtr(n, n, sparse)), minusA(GetSparseMatrixPtr(n, n, sparse))
    {
    }
    // Frees both matrices on every return path of ComputeMode, including the early return after a
    // failed linearisation.
    ~LinearisationPair()
    {
        FreeSparseMatrix(e);
        FreeSparseMatrix(minusA);
    }
    // Copying is deleted because two copies would each free the same matrices.
    LinearisationPair(const LinearisationPair &) = delete;
    LinearisationPair &operator=(const LinearisationPair &) = delete;
};

// True when the stored column is all zeros. A sparse matrix tests only its stored entries. A dense
// matrix tests nrows entries of the column-major block.
bool columnIsZero(SparseMatrix *m, int col)
{
    if (m->sparse == 1) return AllZeros(m->colCount[col], m->colValues[col]) != 0;
    return AllZeros(m->nrows, m->dense + static_cast<size_t>(col) * m->nrows) != 0;
}

// Absolute sum of one column. CompleteJacobian compares it with exactly 0.0, so any nonzero entry,
// however tiny, counts as a nonzero column.
double columnAbsSum(SparseMatrix *m, int col)
{
    double s = 0.0;
    if (m->sparse == 1) {
        for (int p = 0; p < m->colCount[col]; ++p) s += fabs(m->colValues[col][p]);
    } else {
        const double *c = m->dense + static_cast<size_t>(col) * m->nrows;
        for (int r = 0; r < m->nrows; ++r) s += fabs(c[r]);
    }
    return s;
}

// Sparse targets accumulate with factor 1.0, so the target column must be reset beforehand;
// AssembleStabilizingMatrix does this. Dense copying assumes `from` uses the same column-major
// layout as `to`, which holds because LinearisationPair takes matrix->sparse.
void copyColumn(SparseMatrix *from, SparseMatrix *to, int col)
{
    if (to->sparse == 1) {
        AddSparseColumns(from->colValues[col], from->colRows[col], from->colCount[col], to, col,
                         1.0, 0);
    } else {
        const size_t n = static_cast<size_t>(to->nrows);
        memcpy(to->dense + col * n, from->dense + col * n, sizeof(double) * n);
    }
}

// Factorises with the reciprocal condition estimate into RCOND; the
// factorisation's zero pivot, 0 when regular.
int factorise(SparseMatrix *m, double *work)
{
    // The RCOND written here is what SetDamping reads. A factorisation must therefore come before
    // SetDamping.
    int info = 0;
    if (m->sparse == 1)
        SparseLUCond(m, &S.RCOND, work, &info);
    else
        dgeco(m->dense, m->ncols, m->pivots, &S.RCOND, work, &info);
    return info;
}

// Example for the first call of a stabilizing run with n=4, nexp=2, state 0 locked and
// implicitFlags {1,0}: modes become {2,0,1,0} and there_are_imp_states is set. On later calls of a
// non-stabilizing run, every mode other than 1 goes back to 2, which also undoes any 3. Later
// calls of a stabilizing run keep the modes as they were left.
void assignModes(int n, int nexp, int *modes, const int *implicitFlags)
{
    const bool stabilizing = isstabrun_() != 0;
    // Only the first call assigns modes from scratch. The flag is cleared at once, so later calls
    // keep or only partly reset the modes.
    if (S.firstModeAssignment) {
        S.firstModeAssignment = 0;
        for (int i = 0; i < nexp; ++i) modes[i] = stabilizing ? (IsStateLocked(i) ? 2 : 0) : 2;
        for (int i = nexp; i < n; ++i) {
            // Implicit states are indexed from nexp, while implicitFlags starts at 0. Hence the i
            // - nexp index.
            if (implicitFlags && implicitFlags[i - nexp]) {
                modes[i] = 1;
            } else {
                modes[i] = stabilizing ? 0 : 2;
                S.there_are_imp_states = 1;
            }
        }
    } else if (!stabilizing) {
        for (int i = 0; i < n; ++i)
            if (modes[i] != 1) modes[i] = 2;
    }
}

}  // namespace

extern "C" {

int ComputeMode(VKRSystem *system, SparseMatrix *matrix, int n, int nexp, double t, double *y,
                double *yprime, double *delta, double *scratch, int *modes, double *factors,
                int *implicitFlags, double *h, int *jcalc)
{
    (void)delta;
    // The residual at the starting point goes into scratch. The same buffer later serves as
    // factorisation work space, so the residual does not survive this call. delta is not used.
    int flag = 1;
    system->residual(system, t, y, yprime, scratch, &flag);
    assignModes(n, nexp, modes, implicitFlags);
    // A negative h means no pseudo step was given. The search starts from 1e30 and shrinks by 1000
    // per attempt.
    if (*h < 0.0) *h = kNoPseudoTime;

    LinearisationPair lin(n, matrix->sparse);
    int best = 0;
    // At most 20 ranks are tried: h, h/1e3, ..., h/1e57. Each smaller h raises the 1/factor
    // diagonal of the value unknowns, which tends to raise the rank.
    for (int attempt = 0; attempt < 20; ++attempt) {
        ResetSparseMatrix(matrix);
        if (attempt == 0) {
            // Only the first attempt linearises, filling matrix, factors, e and minusA at the
            // current h. On failure it returns with *jcalc -1 and *h 1.0.
            if (NewDDoLinearAnalysis(system, n, t, y, yprime, modes, *h, matrix, factors, lin.e,
                                     lin.minusA) != 0) {
                *jcalc = -1;
                *h = 1.0;
                return S.there_are_imp_states;
            }
            UpJacCount(system);
        } else {
            // Later attempts reassemble at the new h from the stored E and minusA. Reassembly is
            // required because MyGetRank destroyed the previous matrix.
            AssembleStabilizingMatrix(n, modes, *h, factors, matrix, lin.e, lin.minusA);
        }
        const int rank = MyGetRank(matrix);
        // A rising rank keeps the search going and an equal rank also continues. A falling rank
        // stops it with best at the lower rank, which is below n, so no factorisation follows.
        if (rank > best) {
            best = rank;
        } else if (rank < best) {
            best = rank;
            break;
        }
        if (best == n) break;
        // *h still equals 1e30 only before its first division, so the diagnosis is printed at most
        // once per call.
        if (*h == kNoPseudoTime && S.DIAGNOSTICS)
            AnalyzeJac(n, best, t, y, yprime, modes, *h, factors, matrix, lin.e, lin.minusA);
        *h /= 1000.0;
    }

    *jcalc = -1;
    // The rank test destroyed the matrix, so it is rebuilt at the final h before factorising. Only
    // a regular factorisation sets *jcalc 0 and derives the damping from its RCOND. If all 20
    // attempts fall short, *h is left at the last divided value.
    if (best == n) {
        AssembleStabilizingMatrix(n, modes, *h, factors, matrix, lin.e, lin.minusA);
        if (factorise(matrix, scratch) == 0) {
            *jcalc = 0;
            SetDamping();
        }
    }
    return S.there_are_imp_states;
}

int AssembleStabilizingMatrix(int n, int *modes, double h, double *factors, SparseMatrix *matrix,
                              SparseMatrix *e, SparseMatrix *minusA)
{
    ResetSparseMatrix(matrix);
    for (int i = 0; i < n; ++i) {
        // Mode 3 reverts to 0 on every assembly, so the zero-column test against minusA is
        // repeated each time.
        if (modes[i] == 3) modes[i] = 0;
        // Modes 0 and 1 take their column from minusA; modes 2 and above take it from E.
        SparseMatrix *from = modes[i] <= 1 ? minusA : e;
        // With LOCKNONPROP, a value unknown whose minusA column is all zero becomes mode 3 and
        // takes its E column instead.
        if (modes[i] == 0 && S.LOCKNONPROP && columnIsZero(minusA, i)) {
            modes[i] = 3;
            from = e;
        }
        copyColumn(from, matrix, i);
    }
    return CompleteJacobian(n, modes, h, matrix, factors);
}

int CompleteJacobian(int n, int *modes, double h, SparseMatrix *matrix, double *factors)
{
    // ZEROCOLUMN reports whether any column of this assembly came out exactly zero.
    S.ZEROCOLUMN = 0;
    for (int i = 0; i < n; ++i) {
        // Zero columns get factor h/2, or 0 for mode 3, which freezes that unknown below. Mode 0
        // gets h. Other modes get 1e30 unless CAUTIOUSBIS is set. Under CAUTIOUSBIS the sign
        // follows the diagonal so that 1/factor adds to its magnitude. Example: diagonal -3 and h
        // 0.1 give factor -0.1 and a new diagonal of -13.
        if (columnAbsSum(matrix, i) == 0.0) {
            S.ZEROCOLUMN = 1;
            factors[i] = modes[i] == 3 ? 0.0 : h / 2.0;
        } else if (modes[i] == 0) {
            factors[i] = h;
        } else if (!S.CAUTIOUSBIS) {
            factors[i] = kNoPseudoTime;
        } else {
            factors[i] = GetMatValue(matrix, i, i) >= 0.0 ? h : -h;
        }
    }
    // At h = 1e30 the factors are set but the matrix is left as assembled. This is the matrix the
    // first rank test in ComputeMode sees.
    if (h >= kNoPseudoTime) return 0;
    for (int i = 0; i < n; ++i) {
        if (factors[i] == 0.0) {
            // An infinite diagonal would freeze the unknown; unit diagonal
            // and zero row do the same with finite LU, rank and condition.
            for (int j = 0; j < n; ++j) SetMatValue(matrix, i, j, 0.0);
            SetMatValue(matrix, i, i, 1.0);
        } else {
            // Example: a mode 0 column at h = 1e-3 gains 1000 on its diagonal, while a factor of
            // 1e30 adds only 1e-30.
            SetMatValue(matrix, i, i, GetMatValue(matrix, i, i) + 1.0 / factors[i]);
        }
    }
    return 0;
}

int myjac(VKRSystem *system, SparseMatrix *matrix, int n, double t, double *y, double *yprime,
          double *delta, int *ier, double *wt, int *iwork, double uround, double h, double *phi,
          int *modes, double *factors)
{
    (void)iwork;
    (void)phi;
    static const double sqrtUround = sqrt(uround);
    // A buffer of at least n doubles holds each difference column. It is reused as work space by
    // the final factorisation.
    double *column = S.jacColumn.atLeast(n, "myjac");
    ResetSparseMatrix(matrix);
    *ier = 0;
    UpJacCount(system);
    setisJacobianEvaluation_(1);
    // Systems with fewer than 4 unknowns, or with the option disabled, take every column by a
    // whole residual evaluation instead of the per-column hook.
    S.wholeEvaluations = n < 4 || IsIntOptDisabled();

    for (int i = 0; i < n; ++i) {
        // Mode 3 reverts to 0 so that the first pass perturbs the value again and repeats the
        // zero-column test.
        if (modes[i] == 3) modes[i] = 0;
        // The second pass runs only after the first pass turned the unknown into mode 3. It then
        // perturbs y' instead of y.
        for (int pass = 0; pass < 2; ++pass) {
            double *v = modes[i] <= 1 ? &y[i] : &yprime[i];
            const double savedY = y[i];
            const double savedYp = yprime[i];
            const double saved = *v;
            // Increment scale max(|u|, wt[i]). Example: u = 0 and wt = 1e-6 give a scale of 1e-6.
            double big = fabs(saved) > wt[i] ? fabs(saved) : wt[i];
            // Both zero: a unit scale, so that the tenfold rule can act.
            if (big == 0.0) big = 1.0;
            // Example: scale 1 and uround 2.2e-16 give raw of about 1.49e-8, carrying the sign of
            // the unknown.
            double raw = big * sqrtUround;
            raw = vkr_d_sign(&raw, v);
            // d is the increment the addition actually represents. When u is so large that raw is
            // lost in round-off, raw grows tenfold until the sum changes.
            double d = (saved + raw) - saved;
            while (d == 0.0) {
                raw *= 10.0;
                d = (saved + raw) - saved;
            }
            *v = saved + d;
            int zeros = n;
            // If all n rows of the column are exactly zero, the column is retaken with an
            // increment 100 times larger, up to three evaluations in all.
            for (int attempt = 0; attempt < 3; ++attempt) {
                // Value unknowns are differenced with their own derivative set to 0. The restore
                // below puts the derivative back.
                if (modes[i] <= 1) yprime[i] = 0.0;
                zeros = GetColumnOfJac(system, n, i, d, t, y, yprime, delta, column);
                if (zeros < n) break;
                raw = 100.0 * d;
                d = (saved + raw) - saved;
                *v = saved + d;
            }
            // Both y and y' are restored, because a value unknown has its y' zeroed and its y
            // perturbed.
            y[i] = savedY;
            yprime[i] = savedYp;
            // With LOCKNONPROP, a mode 0 column that stays all zero in the first pass becomes mode
            // 3 and is taken again by perturbing y'. If that column is also all zero, it is
            // included anyway.
            if (pass == 0 && modes[i] == 0 && zeros == n && S.LOCKNONPROP) {
                modes[i] = 3;
                continue;
            }
            IncludeExpandedColumnToSparseMatrix(matrix, column, i);
            break;
        }
    }
    // The factors and diagonal terms are added with the same rules as the assembled matrix.
    CompleteJacobian(n, modes, h, matrix, factors);
    setisJacobianEvaluation_(0);
    *ier = factorise(matrix, column);
    return 0;
}

int GetColumnOfJac(VKRSystem *system, int n, int j, double d, double t, double *y,
                   double *yprime, double *delta, double *column)
{
    // ev starts as the base residual delta. Rows the column hook leaves alone therefore give an
    // exact zero difference.
    double *ev = S.evalColumn.atLeast(n, "GetColumnOfJac");
    memcpy(ev, delta, sizeof(double) * n);
    bool whole = S.wholeEvaluations != 0;
    // The per-column hook is used only when whole evaluations are off and getStateStatus_ reports
    // column j.
    if (!whole && getStateStatus_(&j)) {
        // A derivative unknown whose own row the column hook leaves alone
        // keeps the mark; the residual wrapper's subtraction of y' then
        // spoils that row, so the column is taken by a whole evaluation.
        const bool derivative = S.MODE[j] >= 2;
        if (derivative) ev[j] = NAN;
        system->residualColumn(system, t, y, yprime, ev, j);
        if (derivative && isnan(ev[j])) {
            memcpy(ev, delta, sizeof(double) * n);
            whole = true;
        }
    }
    if (whole) {
        int flag = 1;
        system->residual(system, t, y, yprime, ev, &flag);
    }
    int zeros = 0;
    for (int i = 0; i < n; ++i) {
        // (base - perturbed)/d is -dF/du for unknown j. Rows of other derivative unknowns, with
        // S.MODE of 2 or more, are set to 0. The count of exact zeros lets myjac detect an
        // all-zero column.
        column[i] = (i == j || S.MODE[i] <= 1) ? (delta[i] - ev[i]) / d : 0.0;
        zeros += column[i] == 0.0;
    }
    return zeros;
}

}  // extern "C"
