/*
 * Keeps the run flags of the global system. ValidateRuntype turns the run-type word into fields of
 * a RunFlags held by that system, and every query and setter finds it again through
 * GetGlobalSystem on each call. Queries guarded by validated stop the process when there is no
 * system, no flags or no validated word yet. The other queries answer a fallback instead, and
 * setters then do nothing. FillWorkingArrays and ProcessExtraInitializations fill the integrator's
 * option and work arrays, passing the Krylov sizes through a process-wide record, so the first
 * must run before the second.
 */
#include "runtime/vkr_runflags.h"

#include <math.h>
#include <stdlib.h>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_stats.h"

namespace {

// Every flag starts at 0, validated included, so fresh or cleaned flags fail the guarded queries
// until ValidateRuntype runs; only the maximum order (5) and the fixed step (-0.1) differ.
const RunFlags kDefaults = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    5,     // maxOrder
    0,
    -0.1,  // fixedTimeStep
    0, 0,
};

RunFlags *currentFlags() {
    VKRSystem *s = GetGlobalSystem();
    return s ? s->runFlags : nullptr;
}

// A flag of the current system, or the fallback when there is none.
int flagOr(int RunFlags::*field, int fallback) {
    RunFlags *f = currentFlags();
    return f ? f->*field : fallback;
}

// The flags of the current system for a query that needs a validated run type.
const RunFlags &validated(const char *name) {
    // GetOutQuick never returns, so the dereference below is reached only with flags present and
    // validated.
    RunFlags *f = currentFlags();
    if (!f || !f->validated) GetOutQuick(name);
    return *f;
}

// Sizes kept from FillWorkingArrays for ProcessExtraInitializations.
struct KrylovSizes {
    // Zero until FillWorkingArrays sets them; nrmax and epli hold those values from the start, so
    // ProcessExtraInitializations run first would copy zero Krylov sizes.
    int lwp = 0;
    int liwp = 0;
    int maxl = 0;
    int kmp = 0;
    int nrmax = 5;
    double epli = 0.05;
} g_krylov;

int maxOrderOfRun() { return flagOr(&RunFlags::maxOrder, kDefaults.maxOrder); }

}  // namespace

extern "C" {

RunFlags *CreateVKRRunFlags(void) {
    RunFlags *f = static_cast<RunFlags *>(malloc(sizeof(RunFlags)));
    if (!f) MemoryError("CreateVKRRunFlags");
    *f = kDefaults;
    return f;
}

void CleanVKRRunFlags(RunFlags *flags) {
    // Resets validated too, so the guarded queries stop again until the next ValidateRuntype.
    if (flags) *flags = kDefaults;
}

void GetOutQuick(const char *name) {
    vkrfprintf(stderr, "A call has been made to the function %s ", name);
    vkrfprintf(stderr, "before critical variables have been initialized. \n");
    vkrfprintf(stderr, "Do not call this function from the initialization ");
    vkrfprintf(stderr, " function of a submodel.\n");
    VkrExit(1);
}

void ValidateRuntype(int word) {
    // Bit 4 selects a stabilizing run and bit 8 a dynamic one; a word with neither stops the
    // process before any flag changes.
    if (!(word & 4) && !(word & 8)) {
        vkrfprintf(stderr, "\nThe runtype option is not valid\n");
        vkrfprintf(stderr, "Dynamic or Stabilizing, or both, needs to be selected\n");
        VkrExit(1);
    }
    VKRSystem *s = GetGlobalSystem();
    if (!s) return;
    if (!s->runFlags) s->runFlags = CreateVKRRunFlags();
    RunFlags *f = s->runFlags;
    *f = kDefaults;
    // Only a dynamic run drops bit 2: word 11 (8+2+1) warns and becomes 9, leaving continuation
    // and dynamic set, while a stabilizing word 7 keeps both bits silently.
    if ((word & 8) && (word & 1) && (word & 2)) {
        vkrfprintf(stderr,
                   "\nWarning: continuation run selected with 'use old final values' option. "
                   "The second one is not needed.\n");
        word &= ~2;
    }
    f->continuation = (word & 1) != 0;
    f->oldFinalValues = (word & 2) != 0;
    f->stabilizing = (word & 4) != 0;
    f->dynamic = (word & 8) != 0;
    f->holdInputs = (word & 16) != 0;
    f->consistentStart = 0;
    if (word & 256) disableintopt_();
    f->validated = 1;
}

int isconrun_(void) { return validated("isconrun").continuation; }
int isusefinval_(void) { return validated("isusefinval").oldFinalValues; }
int isstabrun_(void) { return validated("isstabrun").stabilizing; }
int isdynrun_(void) { return validated("isdynrun").dynamic; }
int isconstartrun_(void) { return validated("isconstartrun").consistentStart; }
int staborcs_(void) {
    const RunFlags &f = validated("staborcs");
    return (f.stabilizing || f.consistentStart) ? 1 : 0;
}
int initnec_(void) {
    const RunFlags &f = validated("initnec");
    return (f.continuation || f.oldFinalValues) ? 0 : 1;
}
int holdinputs_(void) { return validated("holdinputs").holdInputs; }
int isinit_(void) { return validated("isinit").inInit; }
int InitPassed_(void) { return validated("InitPassed").initPassed; }
// The guard only demands a validated run; the answer depends only on whether GetFileNameExtension
// gives a non-null name.
int isbatchrun_(void) {
    validated("isbatchrun");
    return GetFileNameExtension() ? 1 : 0;
}

int isfixedstepsolver_(void) { return flagOr(&RunFlags::fixedSolver, 0); }

int SetIsUsingFixedSolver(int code) {
    RunFlags *f = currentFlags();
    if (f) f->fixedSolver = code;
    return code;
}

void SetFixedTimeStep(double h) {
    VKRSystem *s = GetGlobalSystem();
    // The step reaches the statistics, where it can widen the smallest and largest step seen, only
    // when the system has a stats record.
    if (s && s->stats) SetStep(s, h);
    RunFlags *f = currentFlags();
    if (f) f->fixedTimeStep = h;
}

double getfixedtimestep_(void) {
    RunFlags *f = currentFlags();
    // With no fixed-step code set the process stops; with a code set but no step given yet, the
    // default -0.1 comes back.
    if (!f || !f->fixedSolver) {
        vkrfprintf(stderr, "getfixedtimestep> using variable step solver\n");
        VkrExit(1);
    }
    return f->fixedTimeStep;
}

void setisJacobianEvaluation_(int v) {
    RunFlags *f = currentFlags();
    if (f && (v == 0 || v == 1)) f->jacobianEval = v;
}

int isJacobianEvaluation_(void) { return flagOr(&RunFlags::jacobianEval, 0); }

void setislinearization_(int v) {
    RunFlags *f = currentFlags();
    if (f && (v == 0 || v == 1)) f->linearization = v;
}

int islinearization_(void) { return flagOr(&RunFlags::linearization, 0); }

void SetIsPrinting(VKRSystem *system) {
    if (system && system->runFlags) system->runFlags->printing = 1;
}

void ClearIsPrinting(VKRSystem *system) {
    if (system && system->runFlags) system->runFlags->printing = 0;
}

// With no system the answer is 1; a system's flags start at 0, so printing is off there until
// SetIsPrinting.
int isprint_(void) { return flagOr(&RunFlags::printing, 1); }

void SetVisibility(VKRSystem *system) {
    if (system && system->runFlags) system->runFlags->visibility = 1;
}

void ClearVisibility(VKRSystem *system) {
    if (system && system->runFlags) system->runFlags->visibility = 0;
}

int isVisibilityEnforced_(void) { return flagOr(&RunFlags::visibility, 1); }

void SetIsInit_(void) {
    RunFlags *f = currentFlags();
    if (f) f->inInit = 1;
}

void ClearIsInit_(void) {
    RunFlags *f = currentFlags();
    if (!f) return;
    f->inInit = 0;
    f->initPassed = 1;
}

// Each use defines one setter writing 1 and one clearer writing 0 to the named field, both doing
// nothing when there are no flags.
#define VKR_FLAG_SETTERS(set, clear, field)    \
    void set(void) {                           \
        RunFlags *f = currentFlags();          \
        if (f) f->field = 1;                   \
    }                                          \
    void clear(void) {                         \
        RunFlags *f = currentFlags();          \
        if (f) f->field = 0;                   \
    }

VKR_FLAG_SETTERS(SetConRun, ClearConRun, continuation)
VKR_FLAG_SETTERS(SetUseFinalVal, ClearUseFinalVal, oldFinalValues)
VKR_FLAG_SETTERS(SetStabilizingRun, ClearStabilizingRun, stabilizing)
VKR_FLAG_SETTERS(SetDynamicRun, ClearDynamicRun, dynamic)
VKR_FLAG_SETTERS(SetConsistSVrun, ClearConsistSVrun, consistentStart)
VKR_FLAG_SETTERS(SetHoldInputs, ClearHoldInputs, holdInputs)

#undef VKR_FLAG_SETTERS

void setDAEsolver_(int v) {
    RunFlags *f = currentFlags();
    if (f) f->daeSolver = v;
}

int UseDASKR_(void) { return flagOr(&RunFlags::daeSolver, 0); }

int IsCautiousCIVSearchOnly_(void) { return flagOr(&RunFlags::cautiousOnly, 0); }

void FillWorkingArrays(int *ipar, double *rpar, int *info, int *iwork, double *rwork, int *lrw,
                       int *liw, int n) {
    // 1-based views.
    int *IPAR = ipar - 1;
    double *RPAR = rpar - 1;
    int *INFO = info - 1;
    int *IWORK = iwork - 1;
    double *RWORK = rwork - 1;

    const int lenpfac = n, lenplufac = n, ipremeth = 2, ireorder = 1, isrnorm = 1;
    IPAR[1] = n - 1;          // ML
    IPAR[2] = n - 1;          // MU
    IPAR[3] = lenpfac;
    IPAR[4] = lenplufac;
    IPAR[5] = ipremeth;
    IPAR[6] = n - 1;          // LFILILUT
    IPAR[7] = ireorder;
    IPAR[8] = isrnorm;
    IPAR[9] = 1;              // NORMTYPE
    IPAR[10] = 0;             // JACOUT
    IPAR[11] = 1;             // JSCALCOL
    RPAR[1] = 0.005;          // DROPTOL
    RPAR[2] = 0.05;           // PERMTOL

    // For n = 4 these give lwp = 4·(8 + 4 + 1 + 1) = 56 and liwp = 4·(12 + 8 + 2 + 4 + 1) + 1 =
    // 109, kept for ProcessExtraInitializations as well as written here.
    g_krylov.lwp = n * (2 * lenpfac + lenplufac + isrnorm + 1);
    g_krylov.liwp = n * (3 * lenpfac + 2 * lenplufac + 2 * ireorder + 2 * ipremeth + 1) + 1;
    g_krylov.maxl = n;
    g_krylov.kmp = n;
    g_krylov.nrmax = 5;
    g_krylov.epli = 0.05;
    IWORK[27] = g_krylov.lwp;
    IWORK[28] = g_krylov.liwp;

    int maxOrder = maxOrderOfRun();
    // All twenty options are zeroed first, so only 7, 9, 13, 15, 16 and 18 end up set; 9 stays 0
    // for the default order 5.
    for (int i = 1; i <= 20; ++i) INFO[i] = 0;
    INFO[7] = 1;
    RWORK[2] = 1e30;
    RWORK[3] = 0.001;
    if (maxOrder != 5) INFO[9] = 1;
    INFO[13] = 1;
    INFO[15] = 1;
    INFO[16] = 1;
    INFO[18] = 1;

    // INFO[12] and INFO[6] are still 0 from the loop above, so the size uses n·n; for n = 4 and
    // order 5, perStep = max(7, 9) = 9, lrw = 60 + 36 + 16 = 112 and liw = 44.
    if (INFO[12] == 0) {
        int perStep = maxOrder + 4 < 7 ? 7 : maxOrder + 4;
        int matrix;
        if (INFO[6] == 1) {
            matrix = n * (3 * n - 2);
            if (INFO[5] == 0) matrix += 2 * (n / (2 * n - 1) + 1);
        } else {
            matrix = n * n;
        }
        *lrw = 60 + n * perStep + matrix;
        *liw = n + 40;
    } else {
        int maxl = g_krylov.maxl, kmp = g_krylov.kmp;
        int minTerm = maxl - kmp < 1 ? maxl - kmp : 1;
        *liw = g_krylov.liwp + 40;
        *lrw = (maxl + 3) * maxl + n * (maxOrder + maxl + minTerm + 8) + g_krylov.lwp + 61;
    }
    // INFO[16] is set above, so n is added to both lengths: 116 and 48 in the n = 4 example.
    if (INFO[16] == 1) *lrw += n;
    if (INFO[10] == 1 || INFO[10] == 3) *liw += n;
    if (INFO[11] == 1 || INFO[16] == 1) *liw += n;
}

void ProcessExtraInitializations(int *iwork, double *rwork, const int *info,
                                 const int *algebraic, int count, int m) {
    int *IWORK = iwork - 1;
    double *RWORK = rwork - 1;
    const int *INFO = info - 1;
    // The first m entries are always 1; a later entry is -1 when its algebraic flag is nonzero.
    // For count = 4, m = 2 and flags {0,0,1,0}, IWORK[41..44] become 1, 1, -1, 1.
    for (int i = 1; i <= count; ++i) IWORK[40 + i] = (i > m && algebraic[i - 1]) ? -1 : 1;
    // The order and Krylov sizes come from the run's flags and from the last FillWorkingArrays
    // call, so that call must precede this one for the same n.
    IWORK[3] = maxOrderOfRun();
    RWORK[2] = 1e30;
    IWORK[24] = g_krylov.maxl;
    IWORK[25] = g_krylov.kmp;
    IWORK[26] = g_krylov.nrmax;
    IWORK[27] = g_krylov.lwp;
    IWORK[28] = g_krylov.liwp;
    if (INFO[17] > 0) {
        IWORK[32] = 10;
        IWORK[33] = 6;
        IWORK[34] = 5;
        IWORK[35] = 0;
        RWORK[14] = pow(d1mach(), 2.0 / 3.0);
        RWORK[15] = 0.01;
    }
    RWORK[10] = g_krylov.epli;
}

}  // extern "C"
