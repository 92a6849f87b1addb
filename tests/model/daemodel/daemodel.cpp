// A small hand-written implicit model in the shape of the generated model
// code: the description tables, the initialisation, the evaluation with
// its discontinuity bookkeeping, and the residual and residual-column
// hooks through which the implicit solvers see it.
//
// Unknowns: x, v, q (differential) and the spring force f (algebraic):
//   x' = v
//   v' = (u + r Fr - f - c v) / m
//   q' = (x - q) / tau
//   0  = k x - f
// Five instances:
//   SRC1 instance 1  force u: fixed force F0 plus a step of amp at tstep
//   MSD1 instance 1  mass, spring (its force algebraic) and damper
//   LAG1 instance 1  first-order lag q of x
//   RLY1 instance 1  relay on x >= xs adding the force Fr; counts its
//                    switches in the discrete state n
//   SMP1 instance 1  samples q every period into hold; counts samples
//
// Variables: 0 F0 (fixed), 1 u, 2 x, 3 v, 4 q, 5 f, 6 a, 7 r, 8 n, 9 hold,
// 10 samples.
#include <cmath>
#include <cstdio>

#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

// The linearisation's hook for perturbed evaluations (flag 5).
extern "C" void DPerturbIfNecessary(VKRSystem *system, int *flag) __attribute__((weak));

extern "C" {

const char GmodelBaseName[] = "daemodel_";

const ModelDef GmodelDef = {
    0,   // implicit
    3,   // differential unknowns
    1,   // algebraic unknowns
    0,   // reserved
    1,   // discrete states
    11,  // variables
    14,  // parameters
    9,   // real
    0,   // integer
    0,   // text
    3,   // differential unknowns' initial values
    1,   // discrete-state initial values
    1,   // fixed variables
    0,   // inputs
    0,   // outputs
    4,   // RealStore
    2,   // IntStore
    0,   // int array
    0,   // pointer store
    11,  // variable descriptions
};

// kind, reserved, index, variable, owner, flags
const ParamInfo GParamInfo[] = {
    {VKR_PARAM_REAL, 0, 0, -1, 0, 0},       //  0 SRC1 amp
    {VKR_PARAM_REAL, 0, 1, -1, 0, 0},       //  1 SRC1 tstep
    {VKR_PARAM_FIXED_INIT, 0, 0, 0, 0, 0},  //  2 SRC1 F0
    {VKR_PARAM_REAL, 0, 2, -1, 1, 0},       //  3 MSD1 mass
    {VKR_PARAM_REAL, 0, 3, -1, 1, 0},       //  4 MSD1 stiffness
    {VKR_PARAM_REAL, 0, 4, -1, 1, 0},       //  5 MSD1 damping
    {VKR_PARAM_STATE_INIT, 0, 0, 2, 1, 0},  //  6 MSD1 x0
    {VKR_PARAM_STATE_INIT, 0, 1, 3, 1, 0},  //  7 MSD1 v0
    {VKR_PARAM_REAL, 0, 5, -1, 2, 0},       //  8 LAG1 tau
    {VKR_PARAM_STATE_INIT, 0, 2, 4, 2, 0},  //  9 LAG1 q0
    {VKR_PARAM_REAL, 0, 6, -1, 3, 0},       // 10 RLY1 threshold xs
    {VKR_PARAM_REAL, 0, 7, -1, 3, 0},       // 11 RLY1 force Fr
    {VKR_PARAM_DISC_INIT, 0, 0, 8, 3, 0},   // 12 RLY1 n0
    {VKR_PARAM_REAL, 0, 8, -1, 4, 0},       // 13 SMP1 period
};

const VarInfo GVarInfo[] = {
    {0, 1, 1, 1, "SRC1", "fzero"},  {1, 1, 1, 1, "SRC1", "force"},
    {2, 1, 1, 1, "MSD1", "x"},      {3, 1, 1, 1, "MSD1", "v"},
    {4, 1, 1, 1, "LAG1", "output"}, {5, 1, 1, 1, "MSD1", "spring"},
    {6, 1, 1, 1, "MSD1", "a"},      {7, 1, 1, 1, "RLY1", "output"},
    {8, 1, 1, 1, "RLY1", "count"},  {9, 1, 1, 1, "SMP1", "hold"},
    {10, 1, 1, 1, "SMP1", "count"},
};

const char *const GsubmodelNameArray[] = {
    "SRC1 instance 1", "MSD1 instance 1", "LAG1 instance 1", "RLY1 instance 1",
    "SMP1 instance 1",
};

// x, v, q, then f.
const int GcontStateVarNum[] = {2, 3, 4, 5};
const int GdiscStateVarNum[] = {8};
const int GFixedVarNum[] = {0};
int FIXED[] = {0};
int num_fixed = 1;
char **GinputVarTitles = nullptr;
char **GoutputVarTitles = nullptr;
int *GInputVarNum = nullptr;
int *GOutputVarNum = nullptr;

}  // extern "C"

namespace {

// ------------------------------------------------------------- components

// SRC1: IntStore[0] the latched step branch.
void src1_(double *force, double *f0, double *rp, int *is, int *flag, double *t)
{
    const double amp = rp[0];
    double tstep = rp[1];
    const int want = *t >= tstep ? 1 : 0;
    if (*flag == 0) {
        is[0] = want;
    } else if (*flag == 2) {
        if (want != is[0]) {
            int changed = 1;
            disloc_(&changed);
        }
        if (is[0] == 0) distim_(&tstep);
    }
    *force = *f0 + (is[0] ? amp : 0.0);
}

// MSD1: RealStore[0] = 1/mass. Differential rows x and v, algebraic row f.
void msd1_(double *u, double *r, double *x, double *v, double *f, double *xdot, double *vdot,
           double *res, double *a, double *rp, double *rs)
{
    const double k = rp[3];
    const double c = rp[4];
    const double fr = rp[7];
    *a = (*u + *r * fr - *f - c * *v) * rs[0];
    *xdot = *v;
    *vdot = *a;
    *res = k * *x - *f;
}

// LAG1: RealStore[1] = 1/tau.
void lag1_(double *x, double *q, double *qdot, double *rs) { *qdot = (*x - *q) * rs[1]; }

// RLY1: IntStore[1] the latched side of x against the threshold.
void rly1_(double *x, double *out, double *count, double *rp, int *is, int *flag)
{
    const int want = *x >= rp[6] ? 1 : 0;
    if (*flag == 0) {
        if (want != is[1]) {
            is[1] = want;
            *count += 1.0;
        }
    } else if (*flag == 2 && want != is[1]) {
        int changed = 1;
        disloc_(&changed);
    }
    *out = is[1];
}

// SMP1: RealStore[2] the next sample time, RealStore[3] its period.
void smp1_(double *q, double *hold, double *count, double *rs)
{
    double next = rs[2];
    if (vkrsample_(&next)) {
        *hold = *q;
        *count += 1.0;
        rs[2] += rs[3];
    }
}

// The model at (t, y): derivatives of the differential unknowns and the
// algebraic residual into out.
void evaluate(VKRSystem *system, double t, double *y, double *out, int *flag)
{
    double time = t;
    SetGlobalSystem(system);
    int entry = *flag;
    int working = *flag;
    if (system->firstCall) GetFlagAddresses(&system->oldDiscFlag, &system->newDiscFlag);
    int *oldFlag = system->oldDiscFlag;
    int *newFlag = system->newDiscFlag;
    int reduced = 0;
    getredstep();
    if (isstabrun_()) {
        time = system->options->stabStartTime;
    } else if (*flag == 2) {
        SetSimTime(time);
    }
    SetTimeAtThisStep(time);
    if (holdinputs_()) time = getstarttime_();

    ModelInstance *m = system->model;
    double *v = system->vars;
    double *rp = m->realParams;
    double *rs = m->realStore;
    int *is = m->intStore;
    for (int i = 0; i < GmodelDef.nStates + GmodelDef.nImplicit; i++) v[GcontStateVarNum[i]] = y[i];
    for (int j = 0; j < GmodelDef.nDisc; j++) v[GdiscStateVarNum[j]] = system->discStates[j];

    auto after = [&](const char *code, int instance) {
        if (working <= 2) working = getnfg_();
        if (*flag == 5) {
            if (DPerturbIfNecessary) DPerturbIfNecessary(system, flag);
        } else if (entry != 5) {
            resdis(system, flag, &working, &entry, code, instance, &reduced);
        }
    };
    auto before = [&]() {
        *newFlag = working;
        *oldFlag = *newFlag;
    };

    before();
    sdistim_(&system->stepEndTime);
    after("_Cosimulation", 1);

    before();
    src1_(&v[1], &v[0], rp, is, &working, &time);
    after("SRC1", 1);

    before();
    rly1_(&v[2], &v[7], &v[8], rp, is, &working);
    after("RLY1", 1);

    before();
    msd1_(&v[1], &v[7], &v[2], &v[3], &v[5], &out[0], &out[1], &out[3], &v[6], rp, rs);
    after("MSD1", 1);

    before();
    lag1_(&v[2], &v[4], &out[2], rs);
    after("LAG1", 1);

    before();
    smp1_(&v[4], &v[9], &v[10], rs);
    after("SMP1", 1);

    applyStateStatus(out, GmodelDef.nStates);
    if (*flag == 0) updateStatesFromModel(system, y, 2);
    if (is_sample_time()) updateStatesFromModel(system, y, 2);
    UpFECount(system);
    system->firstCall = 0;
}

}  // namespace

extern "C" {

void PreInitialize(VKRSystem *) {}

void Initialize(VKRSystem *system, double *y)
{
    ModelInstance *m = system->model;
    double *v = system->vars;
    double *rp = m->realParams;
    double *rs = m->realStore;
    int *is = m->intStore;
    const double *init = m->stateInit;
    if (rp[2] <= 0.0 || rp[5] <= 0.0 || rp[8] <= 0.0) {
        vkrfprintf(stderr, "\nMass, time constant and sample period must be positive.\n");
        VkrExit(1);
    }
    rs[0] = 1.0 / rp[2];
    rs[1] = 1.0 / rp[5];
    rs[3] = rp[8];
    rs[2] = rs[3];
    v[1] = v[0];
    y[0] = init[0];
    y[1] = init[1];
    y[2] = init[2];
    y[3] = rp[3] * y[0];
    is[0] = 0;
    is[1] = y[0] >= rp[6] ? 1 : 0;
    v[7] = is[1];
    v[8] = m->discInit[0];
    for (int i = 0; i < 4; i++) v[GcontStateVarNum[i]] = y[i];
}

void localFuncEval(VKRSystem *system, double t, double *y, double *ydot, int, int *flag)
{
    evaluate(system, t, y, ydot, flag);
}

// Nothing of this model is evaluated column by column in derivative form.
void localJFuncEval(VKRSystem *, double, double *, double *, int, int) {}

// F(t, y, y'): the model's derivatives minus y' for the differential
// unknowns, the algebraic residual for f.
int localResEval(VKRSystem *system, double t, double *y, double *yp, double *delta, int *flag)
{
    evaluate(system, t, y, delta, flag);
    for (int i = 0; i < GmodelDef.nStates; i++) delta[i] -= yp[i];
    return GmodelDef.nStates + GmodelDef.nImplicit;
}

// The rows of F that depend on unknown j (or its derivative), recomputed
// from the model's variables at the last evaluation; the others unchanged.
int localJResEval(VKRSystem *system, double t, double *y, double *yp, double *delta, int j)
{
    SetTimeAtThisStep(t);
    ModelInstance *m = system->model;
    double *v = system->vars;
    double *rp = m->realParams;
    double *rs = m->realStore;
    for (int i = 0; i < system->nVars; i++) system->varsBackup[i] = v[i];
    double d[4] = {delta[0] + yp[0], delta[1] + yp[1], delta[2] + yp[2], delta[3]};
    switch (j) {
    case 0:  // x: the spring and the lag
        v[2] = y[0];
        msd1_(&v[1], &v[7], &v[2], &v[3], &v[5], &d[0], &d[1], &d[3], &v[6], rp, rs);
        lag1_(&v[2], &v[4], &d[2], rs);
        delta[0] = d[0] - yp[0];
        delta[2] = d[2] - yp[2];
        delta[3] = d[3];
        break;
    case 1:  // v: the mass
        v[3] = y[1];
        msd1_(&v[1], &v[7], &v[2], &v[3], &v[5], &d[0], &d[1], &d[3], &v[6], rp, rs);
        delta[0] = d[0] - yp[0];
        delta[1] = d[1] - yp[1];
        break;
    case 2:  // q: the lag
        v[4] = y[2];
        lag1_(&v[2], &v[4], &d[2], rs);
        delta[2] = d[2] - yp[2];
        break;
    case 3:  // f: the mass and the spring row
        v[5] = y[3];
        msd1_(&v[1], &v[7], &v[2], &v[3], &v[5], &d[0], &d[1], &d[3], &v[6], rp, rs);
        delta[1] = d[1] - yp[1];
        delta[3] = d[3];
        break;
    default: break;
    }
    for (int i = 0; i < system->nVars; i++) v[i] = system->varsBackup[i];
    UpFECount(system);
    return 0;
}

}  // extern "C"
