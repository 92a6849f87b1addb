// Linear analysis of the model, as the runtime and the integrators call it:
// the request (due times and the selection of free states, controls and
// observers), the linearisation of explicit models into numbered result
// files, and the automatic analysis that reports eigenvalue measures in the
// performance log.
#pragma once

#include <stdio.h>

#include "linalg/vkr_linearise.h"
#include "linalg/vkr_sparse.h"

struct VKRSystem;

#ifdef __cplusplus
extern "C" {
#endif

// ------------------------------------------------------------- requests

// Reads the request file at each initialisation of a variable-step run;
// every fault is reported and leaves no analysis requested.
void SetLADetails(const char *path, int n, int nVars, double t0, double rtol, double atol,
                  double range);
// The selection taken from a host's tables instead of a file; 0, or -1
// after an invalid selection.
int SetLADetailsFromIO(int n, int m, int nSelectableControls, int nSelectableObservers, int nc,
                       int no, const int *controlSelection, const int *observerSelection,
                       const int *controlVars, const int *observerVars, int unused1, int unused2,
                       double rtol, double atol, double range);
// Removes the result files of earlier analyses that the request read last
// replaces, once: at the run's first record, or before its first result
// file if that comes first.
void RemoveOldLAResults(void);
// Keeps the result files of earlier analyses unless this run's own request
// replaces them: every initialisation starts from here, whatever a request
// read by an earlier run of the process asked for.
void KeepOldLAResults(void);
// 1 while requested analyses remain.
int ThereIsLA(void);
// The requested time due at t (each exactly once, ascending), else 1e30.
double CheckForLATime(double t);
void GetNumbers(int *nFixed, int *nControls, int *nObservers, int *n, double *rtol, double *atol,
                double *range);
int GetLAState(int i);  // 1 free, 0 fixed
int GetLAControl(int k);
int GetLAObserver(int k);

// ---------------------------------------------- shared by the linearisations

// 1 when every value is exactly 0 (a NaN is not).
int AllZeros(int count, const double *v);
// Richardson extrapolation of per-row estimates with steps h, 4h, 16h, ...
// (one column per level) into out.
void ImproveAccuracy(double **levels, int rows, int nlevels, double ratio, double *out);
void WriteMatrix(FILE *stream, SparseMatrix *m);
void WriteFreeStateValues(FILE *stream, int n, int nfree, const double *y);
// Work storage of one matrix: derivative vectors of n (the second only when
// asked for), five level columns of rows values, an output column of
// max(n, rows). 1, or 0 after a reported failure with nothing kept.
int CreateLAStorage(double **deriv1, double **deriv2, double ***levels, double **out,
                    int withVectors, int rows, int n);
void FreeLAStorage(double *deriv1, double *deriv2, double **levels, double *out);

// ------------------------------------------------ explicit linearisation

// Linearises at (t, y) and writes the next numbered result file.
void LDoLinearAnalysis(struct VKRSystem *system, int n, double t, double *y);
// 1 with the four matrices handed to the caller (NULL for an empty one),
// or 0 with nothing handed out.
int LDoLinearAnalysisOnDemand(struct VKRSystem *system, int n, double t, double *y,
                              SparseMatrix **a, SparseMatrix **b, SparseMatrix **c,
                              SparseMatrix **d);
int LComputeA(struct VKRSystem *system, int n, int nfree, double t, double *y, SparseMatrix *a);
int LComputeB(struct VKRSystem *system, int n, int nfree, int nc, double t, double *y,
              SparseMatrix *b);
int LComputeC(struct VKRSystem *system, int n, int no, int nfree, double t, double *y,
              SparseMatrix *c);
int LComputeD(struct VKRSystem *system, int n, int no, int nc, double t, double *y,
              SparseMatrix *d);

// ----------------------------------------------- automatic linear analysis

typedef struct AlaJob {
    int index;
    double time;
    SparseMatrix *matrix;  // owned; released once the eigenvalues are known
    int n;
    double *re;            // n
    double *im;            // n
    int status;            // 0 failed, 1 matrix ready, 2 eigenvalues, 3 post-processed
    double eulerStep;
    double frequency;
    double damping;
    struct AlaJob *next;
} AlaJob;

typedef struct AlaStudy {
    int mode;              // 1 active
    int listing;           // footer lists every eigenvalue
    int kind;              // 1 explicit, 2 implicit (of the last analysis)
    int jobIndex;
    double nextTime;
    double period;
    int fullMode;          // every Jacobian evaluation triggers
    double finalTime;
    int instability;
    double smallestEulerStep;
    double largestFrequency;
    int hibernating;
    double jacTimes[10];
    int jacCount;
    int budget;
    int triggered;
    int burst;
    AlaJob *jobs;
    double startTime;
} AlaStudy;

// The study's record, created with the system and deleted with it.
AlaStudy *new_ALA_STUDY(void);
void delete_ALA_STUDY(AlaStudy *study);

// The rest act on the current system's study.
void ALA_Setparam(int mode, int listing, double period);
void ALA_Init(double tstart, double tfinal);
int ALA_IsActive(void);
int ALA_IsFullAnalysisMode(void);
int ALA_IsSamplingLinearization(double t);
double ALA_GetNextLATime(void);
void ALA_SetNextLATime(void);
void ALA_SetFinalTime(double t);
double ALA_GetFinalTime(void);
void ALA_HibernateStart(void);
void ALA_HibernateStop(void);
int ALA_IsHibernating(void);
// Called at every Jacobian evaluation; 1 when it triggers an analysis.
int ALA_IsJacTriggerALinearization(double t);
// modelType 2 explicit (yp unused), 1 implicit.
void ALA_TriggerALinearAnalysis(int modelType, struct VKRSystem *system, int n, double t,
                                double *y, double *yp);
SparseMatrix *ALA_LDoLinearAnalysis(struct VKRSystem *system, int n, double t, double *y,
                                    int *status);
SparseMatrix *ALA_DDoLinearAnalysis(struct VKRSystem *system, int n, double t, double *y,
                                    double *yp, int *status);
AlaJob *ALA_SetJob(double t, SparseMatrix *a, int status);
void ALA_ExecJob(AlaJob *job);
void ALA_AddJobInList(int n, double t, AlaJob *job);
void ALA_PostProcessList(void);
void ALA_PostProcess(AlaJob *job);
// Drops the analyses of a rejected step: every one at or after t.
void ALA_ClearJob_After_Time(double t);
void ALA_ResetTime(double t);
int ALA_GetIndex(void);
void ALA_ResetIndex(int index);
void ALA_IncrementIndex(void);
void ALA_OrderList(void);
int ALA_StatusOfList(const AlaJob *list);
void ALA_ClearJob(AlaJob *job);
// Writes the footer into the open performance log and frees the analyses.
void ALA_Finalize(void);

#ifdef __cplusplus
}
#endif
