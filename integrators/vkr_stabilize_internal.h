// Module state of the stabilizing search, shared by its files: the
// workspace, the switches and the scratch vectors, all kept while the library
// is loaded and grown when a later search has more states.
#pragma once

#include <stdlib.h>

#include "integrators/vkr_stabilize.h"
#include "runtime/vkr_messages.h"

namespace vkr_stab {

// A vector that only grows; a failed growth stops the run through
// MemoryError with the name of the routine that needed it.
template <class T>
struct Vec {
    T *p = nullptr;
    int size = 0;
    Vec() = default;
    Vec(const Vec &) = delete;
    Vec &operator=(const Vec &) = delete;
    ~Vec() { free(p); }

    // New entries take fill.
    T *atLeast(int n, const char *where, T fill = T())
    {
        if (n > size) {
            T *q = static_cast<T *>(realloc(p, sizeof(T) * static_cast<size_t>(n)));
            if (!q) MemoryError(where);
            for (int i = size; i < n; ++i) q[i] = fill;
            p = q;
            size = n;
        }
        return p;
    }
    T &operator[](int i) { return p[i]; }
};

struct Module {
    // Workspace of the search.
    Vec<double> wt, phi, delta, ytest, yptest, factor;
    Vec<int> FIXED, MODE;
    bool created = false;

    // Values and switches.
    double RCOND = 1.0;
    double DAMP = 0.75;
    int MAXIT = 20;
    int ZEROCOLUMN = 0;
    int LOCKNONPROP = 0;
    int DIAGNOSTICS = 0;
    int CAUTIOUS = 0;
    int CAUTIOUSBIS = 0;
    int MINDISHAN = 0;
    int NEQ = 0;
    int first_call = 0;
    int firstModeAssignment = 1;
    int there_are_imp_states = 0;
    int wholeEvaluations = 0;  // decided at each finite-difference matrix

    // Scratch of the routines that name themselves on allocation failure.
    Vec<double> jacColumn;   // myjac
    Vec<double> evalColumn;  // GetColumnOfJac
    Vec<double> evalCopy;    // evalfunc
    Vec<double> locY, locYp; // LocateDiscontinuity
    Vec<double> iniColumn;   // ddaini
};

extern Module S;

// The unknown of state i: its value in modes 0 and 1, its derivative in 2 and 3.
inline double &unknown(int i, double *y, double *yprime)
{
    return S.MODE[i] <= 1 ? y[i] : yprime[i];
}

// A locked evaluation's report that asks for no location: none, or a step
// reduction request.
inline bool noSwitch(int flag) { return flag == 5 || flag <= 2; }

}  // namespace vkr_stab

extern "C" {

int NewtonSearch(VKRSystem *system, SparseMatrix *matrix, int *iterations, int n, double *y,
                 double *yprime, double *phi, double *delta, double *wt, double *factor,
                 int *iwork, double t, double h, int *jcalc, int goes, int *result, int *done,
                 int *converged, double uround, double *rtol, double *atol);
void SetDamping(void);
void LocateDiscontinuity(VKRSystem *system, int n, double t, double *y, double *yprime,
                         double *phi, double *delta, int *flag);
void FinishMyaini(VKRSystem *system, double t, double *y, double *yprime, double *delta);
int ddaini(VKRSystem *system, SparseMatrix *matrix, double *t, double *y0, double *yprime0,
           double *y, double *yprime, int *neq, double *h, double *wt, int *result,
           double *delta, double *rwork, int *iwork, double *hmin, double *uround,
           int *nonNegative, int *ntemp, double *rtol, double *atol);
// ddanrm over the unknowns in mode 0 or 1, divided by their number; 0 when
// there is none.
double ddanrmbis(int *neq, double *v, double *wt);

}
