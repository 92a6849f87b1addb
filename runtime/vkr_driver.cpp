// Model driver: options into the system, initialisation in its fixed order,
// the start-time evaluation, one communication step per host call, and the
// end of the run.
#include "runtime/vkr_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "integrators/vkr_integrators.h"
#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fixedstep.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_initstate.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_nonfinite.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_paramload.h"
#include "runtime/vkr_perflog.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_results.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_slave.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"

namespace {

struct ConstructionLevel {
    VKRSystem *system;
    explicit ConstructionLevel(VKRSystem *s) : system(s) {}
    ~ConstructionLevel() { system->constructionLevel = 0; }
};

void printingEvaluation(VKRSystem *system, double t, double *derivatives)
{
    vkr::PrintingMark printing(system);
    int flag = 0;
    system->eval(system, t, system->y, derivatives, 0, &flag);
}

void setInitialValues(VKRSystem *system)
{
    if (system->model) modelSetInitValues(system->model, system->y, system->discStates);
}

// Steps 3 to 9 of both initialisations: parameters, initial values, the
// model's own initialisation and the initial-state overrides.
bool loadAndInitialize(VKRSystem *system, double t0)
{
    SimOptions *o = system->options;
    if (Input(system) != 0) return false;
    setInitialValues(system);
    recordtinc_(&o->printInterval);
    setstarttime_(&t0);
    PreInitialize(system);
    if (NeedReloadInputFiles()) {
        ClearGPs();
        if (Input(system) != 0) return false;
        setInitialValues(system);
        ClearReloadedFiles();
    }
    Initialize(system, system->y);
    OverloadStatesWithRegister(system, system->y, 0);
    return true;
}

// A run that would start after its final time never reaches it: refused
// before anything is integrated (the step loop would only write records at
// the final time behind it). A start that lies after it by round-off only,
// as the last stored time of a run to that final time may, is an empty run.
bool startsInTime(double t0, bool continued)
{
    if (!StartsAfterFinalTime(t0)) return true;
    const double tf = getfinaltime_();
    if (continued)
        vkrfprintf(stderr,
                   "\nThe continuation run would start at %g, the last time in the results file, "
                   "after the final time (%g).\n",
                   t0, tf);
    else
        vkrfprintf(stderr, "\nThe start time (%g) lies after the final time (%g).\n", t0, tf);
    return false;
}

// Whether the run starts at its given start as a new run: a continuation
// that finds no results file to go on from is one too.
bool startsAnew() { return !isconrun_() || !vkr::earlierResults(); }

// Opens the results file, which gives a continuation run its start time
// t0, and takes the states the model holds when the run continues or
// starts from final values; false when the start lies after the final time.
bool openResults(VKRSystem *system, double *t0)
{
    // The locks may stop a stabilizing run: read before the results file and
    // the performance log are opened, which a run that stops leaves as the
    // last run left them.
    vkrSetUpLockedStatus();
    // What the first record replaces is this run's to say.
    system->recordsBegun = 0;
    system->errorCountStale = 0;
    KeepOldLAResults();
    system->resOpener(system, t0, system->y);
    if (!startsInTime(*t0, isconrun_())) return false;
    if (isconrun_() || isusefinval_()) updateStatesFromModel(system, system->y, 3);
    return true;
}

// A maximum step or tolerance of 0 or below, or an unknown error test, is
// refused here rather than met by the integrator's first step as a NaN
// record or a zero error weight.
bool usableStepOptions(const SimOptions *o)
{
    if (!(o->maxStep > 0.0)) {
        vkrfprintf(stderr, "\nThe maximum step (%g) of a variable-step run must be positive.\n", o->maxStep);
        return false;
    }
    if (!(o->tolerance > 0.0)) {
        vkrfprintf(stderr, "\nThe tolerance (%g) of a variable-step run must be positive.\n", o->tolerance);
        return false;
    }
    if (o->errorType < 0 || o->errorType > 2) {
        vkrfprintf(stderr, "\nThe error type (%d) must be 0 (mixed), 1 (relative) or 2 (absolute).\n",
                   o->errorType);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

int vkrSetOptions(VKRSystem *system, double tinc, double hmax, double tol, int errType,
                  int monitor, int discPrint, int stats, int runType, int maxStepLimited)
{
    SimOptions *o = system->options;
    o->printInterval = tinc;
    o->maxStep = hmax;
    o->tolerance = tol;
    o->errorType = errType;
    o->monitor = monitor;
    o->discPrintout = discPrint;
    o->statistics = stats;
    o->runType = runType;
    o->maxStepLimited = maxStepLimited;
    *system->optionsCopy = *o;
    if (maxStepLimited) setmaxstep_(&tinc);
    recordtinc_(&tinc);
    ValidateRuntype(runType);
    vkrSetupTolerance(o);
    return 1;
}

int vkrSetOptionsFixed(VKRSystem *system, double tinc, int method, int order, double h,
                       int runType)
{
    SimOptions *o = system->options;
    o->monitor = 2;
    ValidateRuntype(runType);
    ClearStabilizingRun();
    o->fixedOrder = order;
    o->fixedStepFlag = 1;
    o->fixedStep = h;
    o->printInterval = tinc;
    o->fixedMethod = method;
    SetIsUsingFixedSolver(method == 1 ? 100 + order : 200 + order);
    SetFixedTimeStep(h);
    return 1;
}

int vkrInitializeConditions(VKRSystem *system)
{
    SimOptions *o = system->options;
    double t0 = o->startTime;
    double tf = o->finalTime;
    setfinaltime_(&tf);
    // A fresh run is refused before its results file is replaced.
    if (!usableStepOptions(o) || (startsAnew() && !startsInTime(t0, false))) return 0;

    system->firstCall = 1;
    system->coldStart = 1;
    system->time = -1e30;
    for (int i = 0; i < system->nUnknowns; ++i) {
        system->stepControlCount[i] = 0;
        system->ydot[i] = 0.0;
    }
    if (!loadAndInitialize(system, t0)) return 0;
    CheckSimParams(system, &o->atol, &o->rtol, &o->maxStep);

    if (!openResults(system, &t0)) return 0;
    SetLADetails(GetLAFileName(), system->nExplicit, system->nVars, t0, o->rtol, o->atol,
                 getfinaltime_() - t0);
    system->errorCountStale = 1;
    if (!isfixedstepsolver_()) PerfAnalyzer_Init(system, t0, getfinaltime_());
    if (isconrun_()) setstarttime_(&t0);
    return 1;
}

int vkrInitializeConditionsFixed(VKRSystem *system)
{
    SimOptions *o = system->options;
    double t0 = o->startTime;
    if (system->model) SetGlobalSystemFixed(system, GmodelDef.nFixedInit, GFixedVarNum);
    system->firstCall = 1;
    system->time = -1e30;
    if (system->explicitWork)
        std::memset(system->explicitWork, 0, sizeof(double) * 13 * size_t(system->nUnknowns));
    InitFixedStepIntegrate(system);
    // The run's counts, as the variable-step start-up clears them; the step
    // the set-up recorded stays the run's current, largest and smallest.
    ClearStatsVars(system);
    SetStep(system, o->fixedStep);
    double tf = o->finalTime;
    setfinaltime_(&tf);
    if (startsAnew() && !startsInTime(t0, false)) return 0;

    if (!loadAndInitialize(system, t0)) return 0;
    if (!openResults(system, &t0)) return 0;
    if (isconrun_()) setstarttime_(&t0);
    return 1;
}

void doAssembly(VKRSystem *system)
{
    if (!IsAssemblyNecessary_()) return;
    std::vector<double> scratch(size_t(system->nUnknowns > 0 ? system->nUnknowns : 1));
    const double t0 = getstarttime_();
    ConstructionLevel restore(system);
    for (int level = 1; level <= 2; ++level) {
        system->constructionLevel = level;
        int flag = 0;
        system->eval(system, t0, system->y, scratch.data(), 0, &flag);
        system->firstCall = 1;
    }
}

int vkrEvalTstart(VKRSystem *system, double *inputs, double *outputs)
{
    (void)outputs;
    SimOptions *o = system->options;
    double t0 = getstarttime_();
    vkrInputs(system, 0, inputs);
    doAssembly(system);
    if (isstabrun_()) o->stabStartTime = t0;
    if (o->maxStepLimited) o->stabOptions |= 4;
    if (!IntegrateInit(system, t0, t0)) return 0;
    system->time = t0;
    return 1;
}

int vkrEvalTstartFixed(VKRSystem *system, double *inputs, double *outputs)
{
    (void)outputs;
    double t0 = getstarttime_();
    vkrInputs(system, 0, inputs);
    doAssembly(system);
    system->time = t0;
    printingEvaluation(system, t0, system->explicitWork);
    if (!vkr::finiteStart(system, t0, system->nExplicit, system->y, system->explicitWork)) return 0;
    system->time = t0;
    ProcessTime(0);
    return 1;
}

int vkrInputs(VKRSystem *system, int count, double *inputs)
{
    if (count != system->nInputs) {
        char text[96];
        std::snprintf(text, sizeof text, "VKRInputs> Expected %d inputs but got %d\n",
                      system->nInputs, count);
        DisplayMessage(text);
        return 0;
    }
    if (count > 0 && inputs && system->inputs)
        std::memcpy(system->inputs, inputs, sizeof(double) * size_t(count));
    return 1;
}

int vkrOutputs(VKRSystem *system, double t, int count)
{
    if (count != system->nOutputs) {
        char text[96];
        std::snprintf(text, sizeof text, "VKROutputs> Expected %d outputs but got %d\n",
                      system->nOutputs, count);
        DisplayMessage(text);
        VkrExit(1);
    }
    if (system->options->runType == 4) return 1;
    if (system->time > t) {
        DisplayMessage("trying to integrate backwards\n");
        return 0;
    }
    // Nothing is integrated after the final time, by either solver: a step
    // past it ends there, and the time stays the time of the states.
    const double tf = system->options->finalTime;
    if (t > tf) t = std::max(system->time, tf);
    system->stepEndTime = t;
    if (isfixedstepsolver_()) {
        doAFixedStep(system, t);
        return 1;
    }
    if (!IntegrateStep(system, system->time, t)) {
        DisplayMessage("IntegrateStep failed");
        return 0;
    }
    system->time = t;
    return 1;
}

void doAFixedStep(VKRSystem *system, double t)
{
    SimOptions *o = system->options;
    if (system->firstCall) printingEvaluation(system, system->time, system->explicitWork);
    const double d = t - system->time;
    if (!(d > 0.0)) {
        // A run that ends where it starts still has its start record.
        FixedStepIntegrate(system, system->nExplicit, system->time, system->time, o->printInterval, system->y,
                           system->explicitWork, o->fixedMethod, o->fixedOrder, o->fixedStep);
        return;
    }

    // A whole number of steps per interval; an interval shorter than the
    // step is taken as one shortened step, so the step always reaches t.
    double step = d;
    const double h = o->fixedStep;
    if (h > 0.0) {
        const double n = std::ceil(d / h);
        const double m = std::floor(d / h);
        step = d / n;
        if (std::fabs(step - h) > 0.001 * h) step = m == 0.0 ? d : d / m;
    }
    FixedStepIntegrate(system, system->nExplicit, system->time, t, o->printInterval, system->y,
                       system->explicitWork, o->fixedMethod, o->fixedOrder, step);
    system->time = t;
}

int vkrdoAStep(VKRSystem *system, double t, int nIn, int nOut, double *inputs, double *outputs)
{
    (void)outputs;
    CheckIfColdStartNeed(system->inputs, inputs, nIn, system->stepCount, &system->coldStart);
    if (vkrOutputs(system, t, nOut) && vkrInputs(system, nIn, inputs)) {
        ++system->stepCount;
        return 1;
    }
    return 0;
}

int vkrDoAStep2(VKRSystem *system, double t, int nIn, int nOut, double *inputs, double *outputs)
{
    (void)outputs;
    SetGlobalSystem(system);
    if (vkrInputs(system, nIn, inputs) && vkrOutputs(system, t, nOut)) {
        ++system->stepCount;
        return 1;
    }
    return 0;
}

void vkrTerminate(VKRSystem *system)
{
    // A run refused before its start has nothing to count.
    if (system->options && system->options->statistics && system->started) WriteRunStats(system);
    ProcessTime(2);
    if (!isfixedstepsolver_()) {
        PerfAnalyzer_SaveStateCount(system);
        PerfAnalyzer_SaveDiscontinuities(system);
        PerfAnalyzer_Close(system);
    }
    // A child's records wait in its buffer until a flush; none may be lost
    // with the file.
    if (IsSlaveSystem() && system->slaveFlush && system->results && system->results->fd >= 0)
        system->slaveFlush(system);
    if (system->resCloser) system->resCloser(system);
    EndOfSimulation(system);
    VkrCallAtEnd(system->exitStatus);
    if (system->model) modelCleanStore(system->model);
}

int loadModelParamFromDisk(VKRSystem *system, int *gpError, int *dataError, char *buffer)
{
    *gpError = 0;
    *dataError = 0;
    int result = VkrReadGPFile(system);
    if (result != 0) return result;
    *gpError = VkrEvalGlobalParamList(system, 1, buffer);
    *dataError = loadParameterFromFile(system->model, GetDataFileName(), buffer);
    return 0;
}

int loadModelParameters(VKRSystem *system)
{
    char buffer[VKR_GP_MESSAGE_SIZE] = "";
    int gpError = 0;
    int dataError = 0;
    int result = loadModelParamFromDisk(system, &gpError, &dataError, buffer);
    if (result != 0 || gpError != 0 || dataError != 0) vkrfprintf(stderr, "%s", buffer);
    return result != 0 || dataError != 0 ? -200 : 0;
}

int Input(VKRSystem *system)
{
    load_subdata_tables();
    return loadModelParameters(system);
}

int vkrSetUpLockedStatus(void)
{
    SetUpLockedStates(GetCircuitName());
    return 0;
}

void load_subdata_tables(void) {}

void EndOfSimulation(VKRSystem *) {}

}  // extern "C"
