// A small hand-written model in the shape of the generated model code: the
// description tables, the pre-initialisation, the initialisation that calls
// each instance's initialisation function, the evaluation with its
// discontinuity bookkeeping, and the Jacobian-column evaluation.
//
// Five instances:
//   SRC0 instance 1  force source: fixed force F0 plus a step of amp at tstep
//                    (mode 0) or a constant amp (mode 1); text label
//   MSD0 instance 1  mass-spring-damper: states x, v
//   LAG0 instance 1  first-order lag of x: state y
//   RLY0 instance 1  relay on the sign of x; counts its switches in the
//                    discrete state n
//   STP0 instance 1  stops the run with the given status at tstop
//
// Variables: 0 F0 (fixed), 1 u, 2 x, 3 v, 4 a, 5 y, 6 r, 7 n, 8 power.
#include <cmath>
#include <cstdio>

#include "linalg/vkr_linearise.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

extern "C" {

const char GmodelBaseName[] = "testmodel_";

const ModelDef GmodelDef = {
    1,   // explicit
    3,   // continuous states
    0,   // implicit unknowns
    0,   // reserved
    1,   // discrete states
    9,   // variables
    16,  // parameters
    7,   // real
    3,   // integer
    1,   // text
    3,   // continuous-state initial values
    1,   // discrete-state initial values
    1,   // fixed variables
    0,   // inputs
    0,   // outputs
    2,   // RealStore
    2,   // IntStore
    0,   // int array
    0,   // pointer store
    9,   // variable descriptions
};

// kind, reserved, index, variable, owner, flags
const ParamInfo GParamInfo[] = {
    {VKR_PARAM_REAL, 0, 0, -1, 0, 0},       //  0 SRC0 amp
    {VKR_PARAM_REAL, 0, 1, -1, 0, 0},       //  1 SRC0 tstep
    {VKR_PARAM_INT, 0, 0, -1, 0, 0},        //  2 SRC0 mode
    {VKR_PARAM_TEXT, 0, 0, -1, 0, 0},       //  3 SRC0 label
    {VKR_PARAM_FIXED_INIT, 0, 0, 0, 0, 0},  //  4 SRC0 F0
    {VKR_PARAM_REAL, 0, 2, -1, 1, 0},       //  5 MSD0 mass
    {VKR_PARAM_REAL, 0, 3, -1, 1, 0},       //  6 MSD0 stiffness
    {VKR_PARAM_REAL, 0, 4, -1, 1, 0},       //  7 MSD0 damping
    {VKR_PARAM_STATE_INIT, 0, 0, 2, 1, 0},  //  8 MSD0 x0
    {VKR_PARAM_STATE_INIT, 0, 1, 3, 1, 0},  //  9 MSD0 v0
    {VKR_PARAM_REAL, 0, 5, -1, 2, 0},       // 10 LAG0 tau
    {VKR_PARAM_STATE_INIT, 0, 2, 5, 2, 0},  // 11 LAG0 y0
    {VKR_PARAM_INT, 0, 1, -1, 3, 0},        // 12 RLY0 sense
    {VKR_PARAM_DISC_INIT, 0, 0, 7, 3, 0},   // 13 RLY0 n0
    {VKR_PARAM_REAL, 0, 6, -1, 4, 0},       // 14 STP0 tstop
    {VKR_PARAM_INT, 0, 2, -1, 4, 0},        // 15 STP0 status
};

const VarInfo GVarInfo[] = {
    {0, 1, 1, 1, "SRC0", "fzero"},
    {1, 1, 1, 1, "SRC0", "force"},
    {2, 1, 1, 1, "MSD0", "x"},
    {3, 1, 1, 1, "MSD0", "v"},
    {4, 1, 1, 1, "MSD0", "a"},
    {5, 1, 1, 1, "LAG0", "output"},
    {6, 1, 1, 1, "RLY0", "output"},
    {7, 1, 1, 1, "RLY0", "count"},
    {8, 0, 1, 1, "MSD0", "powerSfext"},
};

const char *const GsubmodelNameArray[] = {
    "SRC0 instance 1", "MSD0 instance 1", "LAG0 instance 1", "RLY0 instance 1",
    "STP0 instance 1",
};

const int GcontStateVarNum[] = {2, 3, 5};
const int GdiscStateVarNum[] = {7};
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

void fatalParameter(const char *code, int instance)
{
    vkrfprintf(stderr, "\nFatal error in %s instance %d.\n", code, instance);
    vkrfprintf(stderr, "Terminating the program.\n");
    VkrExit(1);
}

// SRC0: RealStore none; IntStore[0] the latched step branch.
void src0in_(int *n, double *rp, int *ip, char **tp, double *, int *is, double *f0, double *fzero)
{
    (void)tp;
    if (ip[0] != 0 && ip[0] != 1) {
        vkrfprintf(stderr, "Mode must be 0 or 1 (found %d).\n", ip[0]);
        fatalParameter("SRC0", *n);
    }
    (void)rp;
    is[0] = 0;
    *fzero = *f0;
}

void src0_(int *, double *force, double *rp, int *ip, int *is, int *flag, double *t)
{
    double amp = rp[0];
    double tstep = rp[1];
    if (ip[0] == 1) {
        *force = amp;
        return;
    }
    int want = *t >= tstep ? 1 : 0;
    if (*flag == 0) {
        is[0] = want;
    } else if (*flag == 2) {
        if (want != is[0]) {
            int changed = 1;
            disloc_(&changed);
        }
        if (is[0] == 0) distim_(&tstep);
    }
    *force = is[0] ? amp : 0.0;
}

// MSD0: RealStore[0] = 1/mass.
void msd0in_(int *n, double *rp, double *rs, double *x0, double *v0, double *xs, double *vs)
{
    if (rp[2] <= 0.0) {
        vkrfprintf(stderr, "Mass must be positive (found %g).\n", rp[2]);
        fatalParameter("MSD0", *n);
    }
    rs[0] = 1.0 / rp[2];
    *xs = *x0;
    *vs = *v0;
}

void msd0_(int *, double *fzero, double *force, double *x, double *v, double *xdot, double *a,
           double *vdot, int powerOn, double *power, double *rp, double *rs)
{
    double k = rp[3];
    double c = rp[4];
    *a = (*fzero + *force - k * *x - c * *v) * rs[0];
    *xdot = *v;
    *vdot = *a;
    if (powerOn) *power = (*fzero + *force) * *v;
}

// LAG0: RealStore[1] = 1/tau.
void lag0in_(int *n, double *rp, double *rs, double *y0, double *ys)
{
    if (rp[5] <= 0.0) {
        vkrfprintf(stderr, "Time constant must be positive (found %g).\n", rp[5]);
        fatalParameter("LAG0", *n);
    }
    rs[1] = 1.0 / rp[5];
    *ys = *y0;
}

void lag0_(int *, double *in, double *y, double *ydot, double *rs)
{
    *ydot = (*in - *y) * rs[1];
}

// RLY0: IntStore[1] the latched side of x (1 or -1); counts switches.
void rly0in_(int *, int *ip, int *is, double *x, double *n0, double *count)
{
    int sense = ip[1] < 0 ? -1 : 1;
    is[1] = (*x >= 0.0 ? 1 : -1) * sense;
    *count = *n0;
}

void rly0_(int *, double *x, double *out, double *count, int *ip, int *is, int *flag)
{
    int sense = ip[1] < 0 ? -1 : 1;
    int want = (*x >= 0.0 ? 1 : -1) * sense;
    // A continuation or a run from old final values goes on with the side
    // the earlier run had latched: its output, read back with the last
    // state. The initialisation only saw the initial values.
    if (firstc_() && !initnec_()) is[1] = *out < 0.0 ? -1 : 1;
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

// STP0: ends the run at tstop with the given status. The stop time is a
// time event, declared until a free evaluation has reached it and stopped:
// a step past it is located back to it, and no other evaluation stops.
void stp0_(int *n, double *rp, int *ip, int *flag, double *t)
{
    double tstop = rp[6];
    if (*flag == 0 && *t >= tstop) {
        vkrfprintf(stdout, "STP0 instance %d stopped the run at time %g.\n", *n, *t);
        VkrExit(ip[2]);
    }
    distim_(&tstop);
}

}  // namespace

extern "C" {

void PreInitialize(VKRSystem *) {}

void Initialize(VKRSystem *system, double *y)
{
    ModelInstance *m = system->model;
    double *v = system->vars;
    double *rp = m->realParams;
    int *ip = m->intParams;
    char **tp = m->textParams;
    double *rs = m->realStore;
    int *is = m->intStore;
    int inst = 1;
    src0in_(&inst, rp, ip, tp, rs, is, &m->fixedInit[0], &v[0]);
    msd0in_(&inst, rp, rs, &m->stateInit[0], &m->stateInit[1], &y[0], &y[1]);
    lag0in_(&inst, rp, rs, &m->stateInit[2], &y[2]);
    rly0in_(&inst, ip, is, &y[0], &m->discInit[0], &v[7]);
    v[2] = y[0];
    v[3] = y[1];
    v[5] = y[2];
}

void localFuncEval(VKRSystem *system, double t, double *y, double *ydot, int, int *flag)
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
    int *ip = m->intParams;
    double *rs = m->realStore;
    int *is = m->intStore;
    for (int i = 0; i < GmodelDef.nStates; i++) v[GcontStateVarNum[i]] = y[i];
    for (int j = 0; j < GmodelDef.nDisc; j++) v[GdiscStateVarNum[j]] = system->discStates[j];

    // One block's bookkeeping after its call.
    auto after = [&](const char *code, int instance) {
        if (working <= 2) working = getnfg_();
        if (*flag == 5) {
            LPerturbIfNecessary(system, flag);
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

    int inst = 1;
    before();
    src0_(&inst, &v[1], rp, ip, is, &working, &time);
    after("SRC0", 1);

    before();
    msd0_(&inst, &v[0], &v[1], &v[2], &v[3], &ydot[0], &v[4], &ydot[1], ispower_(), &v[8], rp,
          rs);
    after("MSD0", 1);

    before();
    lag0_(&inst, &v[2], &v[5], &ydot[2], rs);
    after("LAG0", 1);

    before();
    rly0_(&inst, &v[2], &v[6], &v[7], ip, is, &working);
    after("RLY0", 1);

    before();
    stp0_(&inst, rp, ip, &working, &time);
    after("STP0", 1);

    applyStateStatus(ydot, GmodelDef.nStates);
    if (*flag == 0) updateStatesFromModel(system, y, 3);
    if (is_sample_time()) updateStatesFromModel(system, y, 2);
    UpFECount(system);
    system->firstCall = 0;
}

void localJFuncEval(VKRSystem *system, double t, double *y, double *ydot, int, int column)
{
    SetTimeAtThisStep(t);
    double time = holdinputs_() ? getstarttime_() : t;
    (void)time;
    ModelInstance *m = system->model;
    double *v = system->vars;
    double *rp = m->realParams;
    double *rs = m->realStore;
    for (int i = 0; i < system->nVars; i++) system->varsBackup[i] = v[i];
    int inst = 1;
    double unused = 0.0;
    switch (column) {
    case 0:  // x: the mass and the lag
        v[2] = y[0];
        msd0_(&inst, &v[0], &v[1], &v[2], &v[3], &unused, &v[4], &ydot[1], 0, &v[8], rp, rs);
        lag0_(&inst, &v[2], &v[5], &ydot[2], rs);
        break;
    case 1:  // v: the mass
        v[3] = y[1];
        msd0_(&inst, &v[0], &v[1], &v[2], &v[3], &ydot[0], &v[4], &ydot[1], 0, &v[8], rp, rs);
        break;
    case 2:  // y: the lag
        v[5] = y[2];
        lag0_(&inst, &v[2], &v[5], &ydot[2], rs);
        break;
    default: break;
    }
    for (int i = 0; i < system->nVars; i++) v[i] = system->varsBackup[i];
    UpFECount(system);
}

}  // extern "C"
