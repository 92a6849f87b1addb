// Run flags: what kind of run is in progress and what the current
// evaluation is for, validated from the run-type word at initialisation and
// queried by the components and the solvers; and the option and work
// arrays handed to the DASKR integrator.
#pragma once

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RunFlags {
    int continuation;
    int oldFinalValues;
    int stabilizing;
    int dynamic;
    int consistentStart;
    int holdInputs;
    int fixedSolver;        // 100 + order Adams-Bashforth, 200 + order Runge-Kutta, 0 variable step
    int linearization;
    int inInit;
    int initPassed;
    int printing;
    int visibility;
    int daeSolver;          // nonzero DASKR, 0 DASSL
    int maxOrder;           // of the implicit solvers; 5
    int cautiousOnly;
    double fixedTimeStep;   // -0.1
    int validated;
    int jacobianEval;
} RunFlags;

RunFlags *CreateVKRRunFlags(void);
void CleanVKRRunFlags(RunFlags *flags);
void ValidateRuntype(int word);
VKR_NORETURN void GetOutQuick(const char *name);

// Guarded: stop the run when called before the run type was validated.
int isconrun_(void);
int isusefinval_(void);
int isstabrun_(void);
int isdynrun_(void);
int isconstartrun_(void);
int staborcs_(void);
int initnec_(void);
int holdinputs_(void);
int isinit_(void);
int InitPassed_(void);
int isbatchrun_(void);

int isfixedstepsolver_(void);
int SetIsUsingFixedSolver(int code);
void SetFixedTimeStep(double h);
double getfixedtimestep_(void);
void setisJacobianEvaluation_(int v);
int isJacobianEvaluation_(void);
void setislinearization_(int v);
int islinearization_(void);
void SetIsPrinting(VKRSystem *system);
void ClearIsPrinting(VKRSystem *system);
int isprint_(void);
void SetVisibility(VKRSystem *system);
void ClearVisibility(VKRSystem *system);
int isVisibilityEnforced_(void);
void SetIsInit_(void);
void ClearIsInit_(void);
void SetConRun(void);
void ClearConRun(void);
void SetUseFinalVal(void);
void ClearUseFinalVal(void);
void SetStabilizingRun(void);
void ClearStabilizingRun(void);
void SetDynamicRun(void);
void ClearDynamicRun(void);
void SetConsistSVrun(void);
void ClearConsistSVrun(void);
void SetHoldInputs(void);
void ClearHoldInputs(void);
void setDAEsolver_(int v);
int UseDASKR_(void);
int IsCautiousCIVSearchOnly_(void);

// DASKR arrays, 1-based positions as in DASKR. FillWorkingArrays writes
// info(1..20), ipar(1..11), rpar(1..2), iwork(27..28) and rwork(2..3);
// ProcessExtraInitializations writes iwork up to 40 + count and rwork up
// to 15.
void FillWorkingArrays(int *ipar, double *rpar, int *info, int *iwork, double *rwork, int *lrw,
                       int *liw, int n);
void ProcessExtraInitializations(int *iwork, double *rwork, const int *info,
                                 const int *algebraic, int count, int m);

#ifdef __cplusplus
}
#endif
