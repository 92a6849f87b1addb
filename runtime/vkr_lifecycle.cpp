// The lifecycle state machine and the component-style model API.
#include "runtime/vkr_lifecycle.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_driver.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_stop.h"

namespace {

// The states an operation is accepted in.
constexpr unsigned kIdle = VKR_STATE_SETUP | VKR_STATE_INITIALIZED | VKR_STATE_RUNNING | VKR_STATE_FINISHED;
// FAILED is added here so that terminate, option reads and parameter reads still work after a
// failed initialise or step.
constexpr unsigned kReadable = kIdle | VKR_STATE_FAILED;

// A bit test accepts any state that has one of the named bits. The exact tests (state ==
// VKR_STATE_SETUP) accept only the bare set-up state. For example, RUNNING with the step mark
// still passes the tunable-parameter test but fails the set-up-only operations.
bool accepts(unsigned state, int code)
{
    switch (code) {
    case VKR_OP_RELEASE: return (state & (VKR_STATE_INSTANTIATED | VKR_STATE_TERMINATED | VKR_STATE_DEAD)) != 0;
    case VKR_OP_SETUP: return (state & VKR_STATE_INSTANTIATED) != 0;
    case VKR_OP_INITIALIZE: return state == VKR_STATE_SETUP;
    case VKR_OP_TERMINATE: return (state & kReadable) != 0;
    case VKR_OP_STEP: return (state & VKR_STATE_RUNNING) != 0;
    case VKR_OP_SET_SOLVER_OPTIONS: return state == VKR_STATE_SETUP;
    case VKR_OP_GET_SOLVER_OPTIONS: return (state & kReadable) != 0;
    case VKR_OP_SET_OPTIONS: return state == VKR_STATE_SETUP;
    case VKR_OP_GET_OPTIONS: return (state & kReadable) != 0;
    case VKR_OP_SET_PARAM: return state == VKR_STATE_SETUP;
    case VKR_OP_SET_TUNABLE_PARAM: return (state & kIdle) != 0;
    case VKR_OP_GET_PARAM: return (state & kReadable) != 0;
    case VKR_OP_ANY: return true;
    case VKR_OP_INTERRUPT:
        return (state & (VKR_STATE_INSTANTIATED | VKR_STATE_SETUP | VKR_STATE_INITIALIZED | VKR_STATE_RUNNING)) != 0;
    case VKR_OP_SET_NAMES: return (state & VKR_STATE_INSTANTIATED) != 0;
    case VKR_OP_EVAL_TSTART: return (state & VKR_STATE_INITIALIZED) != 0;
    case VKR_OP_STEP_LIKE: return (state & VKR_STATE_RUNNING) != 0;
    default: return false;  // 0 instantiate, 6, above 18
    }
}

// Runs the work of an armed operation: a fatal stop inside comes back as -2,
// with the status left in the system for the state machine.
template <typename Work>
int runArmed(VKRSystem *s, Work &&work)
{
    // Returns whatever work returns. Every exception becomes -2. A StopSignal leaves exitStatus
    // untouched, and TelvixUpdateState uses that to tell a normal stop (exitStatus 0) from a
    // failure.
    try {
        return work();
    } catch (const vkr::StopSignal &) {
        return -2;
    } catch (const std::bad_alloc &) {
        vkrfprintf(stderr, "\n\nCould not allocate storage: the run is stopped.\n");
        s->exitStatus = 1;
        return -2;
    } catch (const std::exception &e) {
        vkrfprintf(stderr, "\n\nUnexpected failure (%s): the run is stopped.\n", e.what());
        s->exitStatus = 1;
        return -2;
    } catch (...) {
        // Anything else escaping the model is a failed run, never a crash of the host.
        vkrfprintf(stderr, "\n\nUnexpected failure: the run is stopped.\n");
        s->exitStatus = 1;
        return -2;
    }
}

// Returns 0 when vkrTerminate completes and -2 when it throws.
int terminateArmed(VKRSystem *s)
{
    return runArmed(s, [s] {
        vkrTerminate(s);
        return 0;
    });
}

// Every operation first makes its system current and asks the state machine.
bool admitted(VKRSystem *s, int code)
{
    // The system becomes current even when the request is then refused.
    SetGlobalSystem(s);
    return TelvixControlRequest(s, code) == 0;
}

bool isFixedStepRun(VKRSystem *s)
{
    // A system without options is treated as a variable-step run.
    return s->options && (s->options->runType & VKR_RUN_FIXED_STEP) != 0;
}

// Typed reads of several parameters; the first failure ends the list.
template <typename Load>
int getParams(VKRSystem *s, int count, Load &&load)
{
    // Reads stop at the first nonzero result. Values already written for earlier indices stay in
    // the output array.
    if (!admitted(s, VKR_OP_GET_PARAM)) return -1;
    int result = 0;
    for (int i = 0; i < count && result == 0; i++) result = load(i);
    return result;
}

// Shared shape of the three setters: the tunable test per item, the store,
// then the mark that keeps the data-file loader off the value.
template <typename Store>
int setParams(VKRSystem *s, int count, const int indices[], Store &&store)
{
    // The gate accepts any idle state. Each item is then checked again against the set-up-only
    // rule unless it is tunable. For example, while RUNNING, the first non-tunable index returns
    // -1, and the items before it stay stored and marked.
    if (!admitted(s, VKR_OP_SET_TUNABLE_PARAM)) return -1;
    int result = 0;
    for (int i = 0; i < count && result == 0; i++) {
        int tunable = 0;
        result = isParamTunable(s->model, indices[i], &tunable);
        if (result != 0) break;
        result = TelvixControlRequest(s, tunable ? VKR_OP_SET_TUNABLE_PARAM : VKR_OP_SET_PARAM);
        if (result != 0) break;
        result = store(i);
        if (result != 0) break;
        // The mark is set only after the store succeeded.
        setParamAsUserDefined(s->model, indices[i]);
    }
    return result;
}

// An option record handed to or filled from the options.
template <typename Fn, typename Record>
int recordOp(VKRSystem *s, int code, Fn fn, Record *record)
{
    if (!admitted(s, code)) return -1;
    // The return value of fn is ignored, so an admitted call always reports 0.
    fn(s->options, record);
    return 0;
}

// One option item; an item the options do not know is -300.
int itemOp(VKRSystem *s, int (*set)(SimOptions *, int, int), int item, int value)
{
    if (!admitted(s, VKR_OP_SET_OPTIONS)) return -1;
    return set(s->options, item, value) == 0 ? 0 : -300;
}

// Global-parameter reads and changes: each item in turn; the first failure
// gives -200 and leaves the items before it applied.
template <typename Item>
int globalParams(VKRSystem *s, int code, int count, Item &&item)
{
    // names and values are read only up to count.
    if (!admitted(s, code)) return -1;
    for (int i = 0; i < count; i++)
        if (!item(i)) return -200;
    return 0;
}

}  // namespace

extern "C" {

int TelvixControlRequest(VKRSystem *s, int code)
{
    // A null system is accepted only for VKR_OP_ANY.
    if (!s) return code == VKR_OP_ANY ? 0 : -1;
    if (!accepts(s->state, code)) return -1;
    // The step mark stays set while the step runs. TelvixUpdateState strips it again through base.
    if (code == VKR_OP_STEP) s->state |= VKR_STATE_STEP_MARK;
    return 0;
}

// Works out the next state from the operation and its result, and may rewrite result to 0 for a
// normal stop. Any transition into DEAD makes the call return -10000 in place of the work's
// result.
int TelvixUpdateState(VKRSystem *s, int code, int result)
{
    if (!s) return -1;
    unsigned current = s->state;
    unsigned next = current;
    switch (code) {
    case VKR_OP_INSTANTIATE: next = result == 0 ? VKR_STATE_INSTANTIATED : VKR_STATE_DEAD; break;
    case VKR_OP_SETUP: next = result == 0 ? VKR_STATE_SETUP : VKR_STATE_DEAD; break;
    case VKR_OP_INITIALIZE: next = result == 0 ? VKR_STATE_INITIALIZED : VKR_STATE_FAILED; break;
    case VKR_OP_TERMINATE:
        if (result == 0) {
            next = VKR_STATE_TERMINATED;
        } else {
            // Stored first so that the move to dead does not terminate again.
            s->state = current = VKR_STATE_TERMINATED;
            next = VKR_STATE_DEAD;
        }
        break;
    case VKR_OP_STEP: {
        // base is the state from before the step, without the mark.
        unsigned base = current & ~VKR_STATE_STEP_MARK;
        if (result == 0) {
            next = base;
            // An interrupt request is honoured only once a step has completed. It ends the run in
            // FINISHED and clears the flag.
            if (s->interruptRequest) {
                s->interruptRequest = 0;
                next = VKR_STATE_FINISHED;
            }
        } else if (result == -2) {
            if (s->exitStatus == 0) {
                next = VKR_STATE_FINISHED;
                s->interruptRequest = 0;
                result = 0;
            } else {
                next = base;
            }
        } else {
            next = VKR_STATE_FAILED;
        }
        break;
    }
    case VKR_OP_EVAL_TSTART: next = result == 0 ? VKR_STATE_RUNNING : VKR_STATE_FAILED; break;
    // On success the state does not change. Only a normal stop or a failure moves it.
    case VKR_OP_STEP_LIKE:
        if (result == -2) {
            if (s->exitStatus == 0) {
                next = VKR_STATE_FINISHED;
                result = 0;
            }
        } else if (result != 0) {
            next = VKR_STATE_FAILED;
        }
        break;
    default: break;
    }
    if (next != current) {
        // Leaving an active state for DEAD first runs termination. From INSTANTIATED, or from the
        // TERMINATED that the terminate branch stores, no second termination happens.
        if (next == VKR_STATE_DEAD &&
            (current == VKR_STATE_SETUP || current == VKR_STATE_INITIALIZED ||
             current == VKR_STATE_RUNNING || current == VKR_STATE_FINISHED ||
             current == VKR_STATE_FAILED)) {
            terminateArmed(s);
        }
        s->state = next;
    }
    // The returned code is -10000 whenever the system ends up DEAD, whatever the work returned.
    return s->state == VKR_STATE_DEAD ? -10000 : result;
}

unsigned TelvixGetState(VKRSystem *s) { return s ? s->state : VKR_STATE_NONE; }

int TelvixGetVersion(void) { return VKR_TEMPLATE_VERSION; }

// ---------------------------------------------------------------- lifecycle

int TelvixInstantiate(VKRSystem **out)
{
    if (!out) return -100;
    // The caller must pass an empty slot. An occupied one is refused, so an existing system is
    // never overwritten.
    if (*out) return -1;
    ModelInstance *model = nullptr;
    if (createModel(&model, &GmodelDef, GParamInfo, GVarInfo, GsubmodelNameArray,
                    GcontStateVarNum, GdiscStateVarNum) != 0) {
        SetGlobalSystem(nullptr);
        return -401;
    }
    VKRSystem *s = nullptr;
    int result = 0;
    // Printing and allocation may throw here. A throw is turned into -402, and both objects are
    // released below.
    try {
        vkrfprintf(stdout, "Instantiating a system with %d unknowns.\n", GmodelDef.nStates);
        vkrfprintf(stdout, "Pellastra Vekora version: %s.\n", VKR_VERSION_TEXT);
        if (createVKRSystem(&s, model, GmodelDef.nStates) != 0) result = -402;
    } catch (...) {
        result = -402;
    }
    if (result != 0) {
        if (s) deleteCommonVkrsystem(&s);
        deleteModel(&model);
        SetGlobalSystem(nullptr);
        return result;
    }
    // The hooks and default names are installed under runArmed, so a throw gives -2 and the new
    // system is deleted.
    result = runArmed(s, [s] {
        SetGlobalSystem(s);
        SetGlobalSystemFixed(s, GmodelDef.nFixedInit, GFixedVarNum);
        s->constructionLevel = 0;
        s->eval = localFuncEval;
        s->columnEval = localJFuncEval;
        s->exitHook = ModelVkrExit;
        s->exitStatus = 0;
        VkrSetInputDir(s, nullptr);
        VkrSetOutputDir(s, nullptr);
        VkrSetModelBaseName(s, GmodelBaseName, nullptr);
        return 0;
    });
    if (result != 0) {
        deleteVKRSystem(&s);
        SetGlobalSystem(nullptr);
        return result;
    }
    // *out is written only after every step succeeded, and the state is then INSTANTIATED.
    result = TelvixUpdateState(s, VKR_OP_INSTANTIATE, 0);
    *out = s;
    return result;
}

int TelvixSetUp(VKRSystem *s, int loadParameters)
{
    if (!admitted(s, VKR_OP_SETUP)) return -1;
    int result = runArmed(s, [s, loadParameters] {
        s->exitStatus = 0;
        VkrConstructFileName(s);
        // The image is released with free on every path out of the lambda, including a throw.
        std::unique_ptr<SimOptions, decltype(&std::free)> image(CreateSimOptions(), &std::free);
        char message[VKR_SIM_MESSAGE_SIZE] = "";
        int r = 0;
        // The options are replaced only when the file is read successfully. When the read fails,
        // the options keep what they held.
        if (readsimfile(image.get(), GetSimFileName(), message)) {
            *s->options = *image;
            s->options->resultsDisabled = 0;
            ALA_Setparam(s->options->alaMode, 0, s->options->alaPeriod);
            DISCLOG_SetParam(1);
        } else {
            // The host learns only that set-up failed: say why.
            vkrfprintf(stderr, "%s", message);
            r = -500;
        }
        // Parameters are loaded even after a failed read. The call still ends as -500, which
        // UpdateState turns into DEAD and a return of -10000.
        if (loadParameters) loadModelParameters(s);
        return r;
    });
    return TelvixUpdateState(s, VKR_OP_SETUP, result);
}

int TelvixInitialize(VKRSystem *s)
{
    if (!admitted(s, VKR_OP_INITIALIZE)) return -1;
    int result = runArmed(s, [s] {
        ClearProcessTime();
        // Both solvers behind the exports integrate explicit models; an
        // implicit one has no explicit workspace to run in.
        if (s->model && s->model->def && !s->model->def->isExplicit) {
            vkrfprintf(stderr, "\nThe model is implicit: the host interface runs explicit models only.\n");
            return -600;
        }
        SimOptions *o = s->options;
        int ok;
        // The fixed-step setting chooses both the options call and the initialiser. The same test
        // later chooses the start and step functions.
        if (isFixedStepRun(s)) {
            vkrSetOptionsFixed(s, o->printInterval, o->fixedMethod, o->fixedOrder, o->fixedStep,
                               o->runType);
            ok = vkrInitializeConditionsFixed(s);
        } else {
            vkrSetOptions(s, o->printInterval, o->maxStep, o->tolerance, o->errorType,
                          o->monitor, o->discPrintout, o->statistics, o->runType,
                          o->maxStepLimited);
            ok = vkrInitializeConditions(s);
        }
        // A false from the initialiser gives -600, and the state becomes FAILED.
        return ok ? 0 : -600;
    });
    return TelvixUpdateState(s, VKR_OP_INITIALIZE, result);
}

int TelvixComputeAtTstart(VKRSystem *s, double *inputs, double *outputs)
{
    if (!admitted(s, VKR_OP_EVAL_TSTART)) return -1;
    int result = runArmed(s, [s, inputs, outputs] {
        int ok = isFixedStepRun(s) ? vkrEvalTstartFixed(s, inputs, outputs)
                                   : vkrEvalTstart(s, inputs, outputs);
        return ok ? 0 : -600;
    });
    // started is set only when the evaluation at the start time succeeded.
    if (result == 0) s->started = 1;
    return TelvixUpdateState(s, VKR_OP_EVAL_TSTART, result);
}

int TelvixStep(VKRSystem *s, int variant, double t, double *inputs, double *outputs)
{
    if (!admitted(s, VKR_OP_STEP)) return -1;
    int result = runArmed(s, [=] {
        // variant 0 selects vkrdoAStep, and any other value selects vkrDoAStep2.
        int ok = variant == 0 ? vkrdoAStep(s, t, 0, 0, inputs, outputs)
                              : vkrDoAStep2(s, t, 0, 0, inputs, outputs);
        return ok ? 0 : -700;
    });
    return TelvixUpdateState(s, VKR_OP_STEP, result);
}

int TelvixTerminate(VKRSystem *s)
{
    if (!admitted(s, VKR_OP_TERMINATE)) return -1;
    // A successful terminate leaves TERMINATED. A thrown stop goes through TERMINATED into DEAD
    // and returns -10000.
    return TelvixUpdateState(s, VKR_OP_TERMINATE, terminateArmed(s));
}

int TelvixRelease(VKRSystem **ps)
{
    // A null pointer, or an empty slot, is a no-op that returns 0.
    if (!ps || !*ps) return 0;
    // Release is accepted only in INSTANTIATED, TERMINATED or DEAD. A system that is set up or
    // running has to be terminated first.
    if (!admitted(*ps, VKR_OP_RELEASE)) return -1;
    // The release frees the end-of-run registry with the rest of the system.
    deleteVKRSystem(ps);
    // The pointer is cleared so that no freed system stays current.
    SetGlobalSystem(nullptr);
    return 0;
}

int TelvixRequestRunInterrupt(VKRSystem *s)
{
    if (!admitted(s, VKR_OP_INTERRUPT)) return -1;
    // Only the flag is set here. The INTERRUPT code changes no state in TelvixUpdateState, and the
    // next successful step reads the flag.
    s->interruptRequest = 1;
    return TelvixUpdateState(s, VKR_OP_INTERRUPT, 0);
}

// ------------------------------------------------------- model description

int TelvixGetModelInfo(int *inputs, int *outputs, int *states, int *reserved)
{
    // Null output pointers are skipped.
    if (inputs) *inputs = GmodelDef.nInputs;
    if (outputs) *outputs = GmodelDef.nOutputs;
    if (states) *states = GmodelDef.nStates;
    if (reserved) *reserved = 0;
    return 0;
}

int TelvixGetModelPortName(char ***inputTitles, char ***outputTitles)
{
    if (inputTitles) *inputTitles = GinputVarTitles;
    if (outputTitles) *outputTitles = GoutputVarTitles;
    return 0;
}

int TelvixGetModelNumParam(int *count)
{
    *count = GmodelDef.nParams;
    return 0;
}

int TelvixGetParamType(int count, const int indices[], int categories[])
{
    for (int i = 0; i < count; i++) {
        int k = indices[i];
        // An index out of range returns -101. Categories already written for earlier indices stay.
        if (k < 0 || k >= GmodelDef.nParams) return -101;
        int kind = GParamInfo[k].kind;
        // Integer parameters map to 0, text parameters to 2, and every other kind to 1.
        categories[i] = kind == VKR_PARAM_INT ? 0 : kind == VKR_PARAM_TEXT ? 2 : 1;
    }
    return 0;
}

int TelvixFindParamFromVar(int count, const int variables[], int indices[], int kinds[])
{
    for (int i = 0; i < count; i++) {
        // Plain parameters carry variable number -1: never let a caller's -1 match them.
        if (variables[i] < 0 || variables[i] >= GmodelDef.nVars) return -101;
        bool found = false;
        // The search does not stop at the first match, so when several parameters share a
        // variable, the last one wins.
        for (int k = 0; k < GmodelDef.nParams; k++) {
            if (GParamInfo[k].varNum == variables[i]) {
                indices[i] = k;
                kinds[i] = GParamInfo[k].kind;
                found = true;
            }
        }
        if (!found) return -101;
    }
    return 0;
}

// --------------------------------------------------------------- parameters

int TelvixGetIntParamValue(VKRSystem *s, int count, const int indices[], int values[])
{
    return getParams(s, count,
                     [&](int i) { return getIntParameter(s->model, indices[i], &values[i]); });
}

int TelvixGetDoubleParamValue(VKRSystem *s, int count, const int indices[], double values[])
{
    return getParams(s, count,
                     [&](int i) { return getDoubleParameter(s->model, indices[i], &values[i]); });
}

int TelvixGetStringParamValue(VKRSystem *s, int count, const int indices[], char *values[])
{
    return getParams(s, count,
                     [&](int i) { return getStringParameter(s->model, indices[i], &values[i]); });
}

int TelvixSetIntParamValue(VKRSystem *s, int count, const int indices[], const int values[])
{
    return setParams(s, count, indices,
                     [&](int i) { return setIntParameter(s->model, indices[i], values[i]); });
}

int TelvixSetDoubleParamValue(VKRSystem *s, int count, const int indices[],
                              const double values[])
{
    return setParams(s, count, indices, [&](int i) {
        int r = setDoubleParameter(s->model, indices[i], values[i]);
        // An input change is signalled only after a successful store.
        if (r == 0) SignalInputChange();
        return r;
    });
}

int TelvixSetStringParamValue(VKRSystem *s, int count, const int indices[],
                              const char *const values[])
{
    return setParams(s, count, indices, [&](int i) {
        return setStringParameter(s->model, indices[i], values[i]);
    });
}

// ------------------------------------------------------- options and times

int TelvixSetSolverParam(VKRSystem *s, const VkrSolverParam *p)
{
    return recordOp(s, VKR_OP_SET_SOLVER_OPTIONS, simOptSetSolverParam, p);
}

int TelvixGetSolverParam(VKRSystem *s, VkrSolverParam *p)
{
    return recordOp(s, VKR_OP_GET_SOLVER_OPTIONS, simOptGetSolverParam, p);
}

int TelvixSetSimParam(VKRSystem *s, const VkrSimParam *p)
{
    return recordOp(s, VKR_OP_SET_OPTIONS, simOptSetSimParam, p);
}

int TelvixGetSimParam(VKRSystem *s, VkrSimParam *p)
{
    return recordOp(s, VKR_OP_GET_OPTIONS, simOptGetSimParam, p);
}

int TelvixSetSimItem(VKRSystem *s, int item, int value)
{
    return itemOp(s, simOptSetOneOfSimParam, item, value);
}

int TelvixSetStdOptions(VKRSystem *s, const VkrStdParam *p)
{
    return recordOp(s, VKR_OP_SET_OPTIONS, simOptSetStdParam, p);
}

int TelvixGetStdOptions(VKRSystem *s, VkrStdParam *p)
{
    return recordOp(s, VKR_OP_GET_OPTIONS, simOptGetStdParam, p);
}

int TelvixSetStdItem(VKRSystem *s, int item, int value)
{
    return itemOp(s, simOptSetOneOfStdParam, item, value);
}

int TelvixEnableResult(VKRSystem *s, int enable)
{
    if (!admitted(s, VKR_OP_SET_OPTIONS)) return -1;
    // Zero disables results, and any other value enables them.
    s->options->resultsDisabled = enable == 0 ? 1 : 0;
    return 0;
}

int TelvixSetFinalTime(VKRSystem *s, double t)
{
    if (!admitted(s, VKR_OP_SET_OPTIONS)) return -1;
    s->options->finalTime = t;
    return 0;
}

int TelvixSetInitTime(VKRSystem *s, double t)
{
    if (!admitted(s, VKR_OP_SET_OPTIONS)) return -1;
    s->options->startTime = t;
    return 0;
}

int TelvixSetPrintInterval(VKRSystem *s, double h)
{
    if (!admitted(s, VKR_OP_SET_OPTIONS)) return -1;
    s->options->printInterval = h;
    return 0;
}

int TelvixSetParamAsInitModel(VKRSystem *s, double start, double printInterval, double maxStep,
                              double tolerance, int errorType, int monitor, int discPrintout,
                              int statistics, unsigned runBits, int maxStepLimited)
{
    // Both gates accept only the bare set-up state. Each one also makes the system current again.
    if (!admitted(s, VKR_OP_SET_OPTIONS) || !admitted(s, VKR_OP_SET_SOLVER_OPTIONS)) return -1;
    SimOptions *o = s->options;

    VkrSolverParam solver{};
    solver.fixedStep = 0;
    solver.u.variable.maxStep = maxStep;
    solver.u.variable.tolerance = tolerance;
    solver.u.variable.errorType = errorType;
    simOptSetSolverParam(o, &solver);

    VkrSimParam sim{};
    sim.startTime = start;
    // The final time is kept from the current options. Only the start time and print interval come
    // from the arguments.
    sim.finalTime = o->finalTime;
    // The sign of the print interval only switches results. For example, -0.1 stores 0.1 and
    // disables results, and 0 stores 0 and disables them too.
    sim.printInterval = std::fabs(printInterval);
    // runBits bits 0 and 1 pass through. Bit 2 is set unless monitor is 2, and bit 3 follows
    // statistics. For example, runBits 3 with monitor 0 and statistics 1 gives 15.
    sim.bits = (runBits & 1u) | (runBits & 2u) | (monitor != 2 ? 4u : 0u) |
               (statistics ? 8u : 0u);
    simOptSetSimParam(o, &sim);
    o->resultsDisabled = printInterval <= 0.0 ? 1 : 0;

    VkrStdParam std{};
    // runBits bits 2 and 3 give stabKind. For example, runBits 12 gives 3.
    std.stabKind = int((runBits >> 2) & 3u);
    // The stabOptions, minDisHan and activity settings already in the options are written back, so
    // that replacing the record keeps them. activity bit 4 lands on 256 and activity bit 2 on 512.
    std.bits = (discPrintout ? 1u : 0u) | ((runBits & 16u) ? 2u : 0u) |
               ((o->stabOptions & 1) ? 4u : 0u) | ((o->stabOptions & 2) ? 8u : 0u) |
               (maxStepLimited ? 16u : 0u) | (o->minDisHan ? 32u : 0u) |
               ((runBits & 256u) ? 64u : 0u) | ((o->activity & 1) ? 128u : 0u) |
               ((o->activity & 4) ? 256u : 0u) | ((o->activity & 2) ? 512u : 0u);
    simOptSetStdParam(o, &std);
    return 0;
}

int TelvixSetParamAsFixedStep(VKRSystem *s, double start, unsigned runBits, int method,
                              int order, double step, double printInterval)
{
    if (!admitted(s, VKR_OP_SET_OPTIONS) || !admitted(s, VKR_OP_SET_SOLVER_OPTIONS)) return -1;
    SimOptions *o = s->options;
    VkrSolverParam solver{};
    solver.fixedStep = 1;
    solver.u.fixed.step = step;
    solver.u.fixed.order = order;
    solver.u.fixed.method = method;
    simOptSetSolverParam(o, &solver);
    o->startTime = start;
    o->printInterval = std::fabs(printInterval);
    o->resultsDisabled = printInterval <= 0.0 ? 1 : 0;
    // Sim items 1 and 2 take runBits bits 0 and 1 as 0 or 1.
    simOptSetOneOfSimParam(o, 1, (runBits & 1u) != 0);
    simOptSetOneOfSimParam(o, 2, (runBits & 2u) != 0);
    return 0;
}

int TelvixSetLogger(PrintHook hook)
{
    // The hook is installed without a system or a state check.
    vkrInstallFprintf(hook);
    return 0;
}

// ------------------------------------------------------- directories, names

int TelvixSetInputDir(VKRSystem *s, const char *directory)
{
    // Names are accepted only while INSTANTIATED, because TelvixSetUp builds the file names from
    // them with VkrConstructFileName.
    if (!admitted(s, VKR_OP_SET_NAMES)) return -1;
    VkrSetInputDir(s, directory);
    return 0;
}

int TelvixSetOutputDir(VKRSystem *s, const char *directory)
{
    if (!admitted(s, VKR_OP_SET_NAMES)) return -1;
    VkrSetOutputDir(s, directory);
    return 0;
}

int TelvixSetBaseFilesName(VKRSystem *s, const char *name, const char *extension)
{
    if (!admitted(s, VKR_OP_SET_NAMES)) return -1;
    VkrSetModelBaseName(s, name, extension);
    return 0;
}

int TelvixSetResultFilesName(VKRSystem *s, const char *name)
{
    if (!admitted(s, VKR_OP_SET_NAMES)) return -1;
    VkrSetResultFileName(s, name);
    return 0;
}

// ---------------------------------------------------------- global parameters

int TelvixGetDoubleGlobalParamValue(VKRSystem *s, int count, const char *const names[],
                                    double values[])
{
    // The getters count a return of 1 as success. The setters below count 0 as success and always
    // pass 1 as the third argument.
    return globalParams(s, VKR_OP_GET_PARAM, count,
                        [&](int i) { return getGlobalParamValueByName(names[i], &values[i]) == 1; });
}

int TelvixGetStringGlobalParamValue(VKRSystem *s, int count, const char *const names[],
                                    char *values[])
{
    return globalParams(s, VKR_OP_GET_PARAM, count, [&](int i) {
        return getTextGlobalParamValueByName(names[i], &values[i]) == 1;
    });
}

int TelvixSetIntGlobalParamValue(VKRSystem *s, int count, const char *const names[],
                                 const int values[])
{
    return globalParams(s, VKR_OP_SET_PARAM, count, [&](int i) {
        return ChangeOrAddIntGlobalParamValue(names[i], values[i], 1) == 0;
    });
}

int TelvixSetDoubleGlobalParamValue(VKRSystem *s, int count, const char *const names[],
                                    const double values[])
{
    return globalParams(s, VKR_OP_SET_PARAM, count, [&](int i) {
        return ChangeOrAddRealGlobalParamValue(names[i], values[i], 1) == 0;
    });
}

int TelvixSetStringGlobalParamValue(VKRSystem *s, int count, const char *const names[],
                                    const char *const values[])
{
    return globalParams(s, VKR_OP_SET_PARAM, count, [&](int i) {
        return ChangeOrAddTextGlobalParamValue(names[i], values[i], 1) == 0;
    });
}

}  // extern "C"
