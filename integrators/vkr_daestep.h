// What the step routines of DASSL and DASKR share inside integrators/: the
// residual evaluation, the links to the linear analysis, the end-of-step
// restart count and the location of a discontinuity found at the end of
// an accepted step.
#pragma once

#include "integrators/vkr_dae.h"

struct VKRSystem;

namespace vkr_dae {

// The residual of the DAE step routines in the discontinuity mode *flag.
void evaluate(VKRSystem *system, double t, double *y, double *yp, double *delta, int *flag);

// A residual evaluation of one solver's step routine for n unknowns.
using Evaluator = void (*)(VKRSystem *system, int n, double t, double *y, double *yp,
                           double *delta, int *flag);

// Whether the report of an end-of-step check asks for a restart: a switch
// (3, 4), a hard time event (6) or a step-reduction request (5). A smooth
// time event (8) is the end of the interval the step already stopped at.
inline bool needsRestart(int flag) { return flag > 2 && flag != 8; }

// Linear analysis, when that part of the library is present.
bool alaActive();
bool listedAnalysesRemain();

// The end-of-step check runs from the second accepted step after the last
// switch it reported: counts the step and says whether the check is due.
bool endOfStepCheckDue();
// A switch (3 or 4) reported by the end-of-step check: counts consecutive
// restarts, forces state refreshes from the second and stops the run at
// the twentieth.
void switchReported(VKRSystem *system);
// A new run: the counts start again.
void resetRestartCount();

// The divided-difference history of the step just accepted, for the
// interpolations of samples, analyses and the location.
struct History {
    int n;
    int kold;
    double *phi;
    double *psi;
    double xold;   // start of the step
    double x;      // its end
    Evaluator eval = nullptr;  // the step routine's residual; the stabilizing one when null
    bool automatic = true;     // serves the samples of the automatic linear analysis
};

// Scratch and results of a location.
struct Location {
    double *y;       // in: the step end; out: the values at hi
    double *yp;
    double *delta;   // residual scratch
    double *ywork;   // n scratch
    double *ypwork;  // n scratch
    double *tout;    // next output time, advanced past the outputs written
    double tleft;    // out: lo
    double *yleft;   // out: values at lo
    double *ypleft;
    double hi;       // out: where the run restarts
};

// Brackets the discontinuity that the end-of-step evaluation reported with
// flag (needsRestart), serves the samples and analyses due before it and
// leaves the right side in loc. A step-reduction request (5) restarts at
// the step end like a switch there (4); just below a hard time event,
// reports that are no switch (up to 2, 5, 8) make the event itself the
// switch.
void locate(VKRSystem *system, const History &h, int flag, Location &loc);

// Samples, listed analyses and automatic-analysis samples due in an
// accepted step without switch, up to its end; 0 when a due automatic
// analysis lies beyond the study's final time.
int serveStepEnd(VKRSystem *system, const History &h, double *ywork, double *ypwork,
                 double *delta, double *tout);

}  // namespace vkr_dae
