// Fixed-step integration: Adams-Bashforth and Runge-Kutta of orders 1 to 4,
// one call per communication step, with output at print points.
#pragma once

struct VKRSystem;

struct FixedStepState {
    int rkMode;         // 0 (default) or 1: coefficient set of orders 2 to 4
    int intermediate;   // 1 while a Runge-Kutta step evaluates its inner stages
    int stepCount;      // steps since initialisation; wraps from 9999999 to 10
    int restart;        // 0, or 1 + the steps taken since the model moved its states
    int stepWarned;     // the step-size message was printed in this run
    int startWritten;   // the run's first record is written
};

#ifdef __cplusplus
extern "C" {
#endif

struct FixedStepState *InitFixedStepIntegrate(struct VKRSystem *system);
void FreeFixedStepState(struct FixedStepState *state);
int setRKMode(int mode);
int getRKMode(void);
int setintermstep(struct VKRSystem *system, int value);
int isintermstep_(void);

int FixedStepIntegrate(struct VKRSystem *system, int n, double t, double tend, double tinc,
                       double *y, double *yp, int method, int order, double h);
void DoAnABStep(struct VKRSystem *system, int n, int order, double *t, double h, double *y,
                double *yp);
void DoAnRKStep(struct VKRSystem *system, int n, int order, double *t, double h, double *y,
                double *yp);
double FindNewTinc(double h, double tinc);
double GetNextPrintTime(double *tincOut, double t, double tend, double tinc, double h);
void PrintStepSizeMessage(double h, double tinc);

#ifdef __cplusplus
}
#endif
