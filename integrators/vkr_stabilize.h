// The steady-state and consistent-start search, and what the integrators
// share with it: the residual evaluation and the weighted norm.
//
// Arguments go by address, as in the DAE solvers; rwork and iwork use the
// DAE solvers' 1-based positions (iwork(4) matrix type, iwork(13) iteration
// matrices).
#pragma once

#include <stdint.h>

#include "linalg/vkr_sparse.h"
#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Finds y, y' with F(t, y, y') = 0 at fixed t through the system's residual
// hooks: a steady state in a stabilizing run (locked states held, their
// derivatives solved), consistent starting values otherwise. nexp states
// are explicit; implicitFlags (n - nexp ints, may be NULL when nexp = n)
// mark the implicit states whose value is the unknown. options: bit 0 lock
// non-propagating states, bit 1 rank diagnosis, bit 2 cautious search.
// *result and the return value: 0 converged, 1 no solution (also after an
// interrupt), 2 converged with extreme values.
int myaini(VKRSystem *system, SparseMatrix *matrix, int *nexp, double *t, double *y,
           double *yprime, int *neq, double *rwork, int *iwork, double *uround, double *rtol,
           double *atol, double *span, uint64_t *bdfSteps, int *implicitFlags, int *failures,
           uint64_t *restarts, int *options, int *result, int minDisHan, int firstCall);

// The residual hook with the search's minimal-discontinuity rule: with it
// on, flags other than 0 and 5 evaluate freely on a copy of y, and a state
// changed by a component turns a locked evaluation's flag into 3.
void evalfunc(VKRSystem *system, double t, double *y, double *yprime, double *delta, int *flag);

// sqrt(sum((v_i / w_i)^2) / n).
double ddanrm(int *neq, double *v, double *wt);

#ifdef __cplusplus
}

namespace vkr_stab {

// The minimal-discontinuity rule for n unknowns with the switch minDisHan
// (evalfunc takes both from the search); the copy of y grows with n, and
// MemoryError(where) reports a copy that cannot.
void evaluateMinimal(VKRSystem *system, double t, double *y, double *yprime, double *delta,
                     int *flag, int n, int minDisHan, const char *where);

}  // namespace vkr_stab
#endif
