// The lifecycle state machine and the component-style model API.
#include "runtime/vkr_lifecycle.h"

#include <cstdio>

#include "runtime/vkr_driver.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_stop.h"

namespace {

bool accepts(unsigned state, int code)
{
    switch (code) {
    case VKR_OP_RELEASE: return (state & 0x80000021u) != 0;
    case VKR_OP_SETUP: return (state & 1u) != 0;
    case VKR_OP_INITIALIZE: return state == VKR_STATE_SETUP;
    case VKR_OP_TERMINATE: return (state & 0x4000001Eu) != 0;
    case VKR_OP_STEP: return (state & 8u) != 0;
    case VKR_OP_SET_SOLVER_OPTIONS: return state == VKR_STATE_SETUP;
    case VKR_OP_GET_SOLVER_OPTIONS: return (state & 0x4000001Eu) != 0;
    case VKR_OP_SET_OPTIONS: return state == VKR_STATE_SETUP;
    case VKR_OP_GET_OPTIONS: return (state & 0x4000001Eu) != 0;
    case VKR_OP_SET_PARAM: return state == VKR_STATE_SETUP;
    case VKR_OP_SET_TUNABLE_PARAM: return (state & 0x1Eu) != 0;
    case VKR_OP_GET_PARAM: return (state & 0x4000001Eu) != 0;
    case VKR_OP_ANY: return true;
    case VKR_OP_INTERRUPT: return (state & 0xFu) != 0;
    case VKR_OP_SET_NAMES: return (state & 1u) != 0;
    case VKR_OP_EVAL_TSTART: return (state & 4u) != 0;
    case VKR_OP_STEP_LIKE: return (state & 8u) != 0;
    default: return false;  // 0 instantiate, 6, above 18
    }
}

// Runs the work of an armed operation: a fatal stop inside comes back as -2,
// with the status left in the system for the state machine.
template <typename Work>
int runArmed(VKRSystem *s, Work &&work)
{
    int result;
    s->unwindArmed++;
    try {
        result = work();
    } catch (const vkr::StopSignal &) {
        result = -2;
    } catch (...) {
        // Anything else escaping the model is a failed run, never a crash of the host.
        s->exitStatus = 1;
        result = -2;
    }
    s->unwindArmed--;
    return result;
}

bool isFixedStepRun(VKRSystem *s);

}  // namespace

extern "C" {

int TelvixControlRequest(VKRSystem *s, int code)
{
    if (!s) return code == VKR_OP_ANY ? 0 : -1;
    if (!accepts(s->state, code)) return -1;
    if (code == VKR_OP_STEP) s->state |= VKR_STATE_STEP_MARK;
    return 0;
}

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
        unsigned base = current & ~VKR_STATE_STEP_MARK;
        if (result == 0) {
            next = base;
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
        if (next == VKR_STATE_DEAD &&
            (current == VKR_STATE_SETUP || current == VKR_STATE_INITIALIZED ||
             current == VKR_STATE_RUNNING || current == VKR_STATE_FINISHED ||
             current == VKR_STATE_FAILED)) {
            runArmed(s, [s] {
                vkrTerminate(s);
                return 0;
            });
        }
        s->state = next;
    }
    return s->state == VKR_STATE_DEAD ? -10000 : result;
}

unsigned TelvixGetState(VKRSystem *s) { return s ? s->state : VKR_STATE_NONE; }

int TelvixGetVersion(void) { return VKR_TEMPLATE_VERSION; }

// ---------------------------------------------------------------- lifecycle

int TelvixInstantiate(VKRSystem **out)
{
    if (!out) return -100;
    if (*out) return -1;
    ModelInstance *model = nullptr;
    if (createModel(&model, &GmodelDef, GParamInfo, GVarInfo, GsubmodelNameArray,
                    GcontStateVarNum, GdiscStateVarNum) != 0)
        return -401;
    VKRSystem *s = nullptr;
    int result = 0;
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
    result = runArmed(s, [s] {
        SetGlobalSystem(s);
        SetGlobalSystemFixed(s, GmodelDef.nFixedInit, GFixedVarNum);
        s->constructionLevel = 0;
        s->eval = localFuncEval;
        s->columnEval = localJFuncEval;
        s->exitHook = ModelVkrExit;
        s->exitStatus = 0;
        // Default directories and base name are set here once the file-name
        // module is in: VkrSetInputDir/VkrSetOutputDir(NULL),
        // VkrSetModelBaseName("Harvoldt_", NULL).
        return 0;
    });
    if (result != 0) {
        deleteVKRSystem(&s);
        SetGlobalSystem(nullptr);
        return result;
    }
    result = TelvixUpdateState(s, VKR_OP_INSTANTIATE, 0);
    *out = s;
    return result;
}

int TelvixInitialize(VKRSystem *s)
{
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_INITIALIZE) != 0) return -1;
    int result = runArmed(s, [s] {
        int ok;
        if (isFixedStepRun(s)) {
            ok = vkrInitializeConditionsFixed(s);
        } else {
            ok = vkrInitializeConditions(s);
        }
        return ok ? 0 : -600;
    });
    return TelvixUpdateState(s, VKR_OP_INITIALIZE, result);
}

int TelvixComputeAtTstart(VKRSystem *s, double *inputs, double *outputs)
{
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_EVAL_TSTART) != 0) return -1;
    int result = runArmed(s, [s, inputs, outputs] {
        int ok = isFixedStepRun(s) ? vkrEvalTstartFixed(s, inputs, outputs)
                                   : vkrEvalTstart(s, inputs, outputs);
        return ok ? 0 : -600;
    });
    return TelvixUpdateState(s, VKR_OP_EVAL_TSTART, result);
}

int TelvixStep(VKRSystem *s, int variant, double t, double *inputs, double *outputs)
{
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_STEP) != 0) return -1;
    int result = runArmed(s, [=] {
        int ok = variant == 0 ? vkrdoAStep(s, t, 0, 0, inputs, outputs)
                              : vkrDoAStep2(s, t, 0, 0, inputs, outputs);
        return ok ? 0 : -700;
    });
    return TelvixUpdateState(s, VKR_OP_STEP, result);
}

int TelvixTerminate(VKRSystem *s)
{
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_TERMINATE) != 0) return -1;
    int result = runArmed(s, [s] {
        vkrTerminate(s);
        return 0;
    });
    return TelvixUpdateState(s, VKR_OP_TERMINATE, result);
}

int TelvixRelease(VKRSystem **ps)
{
    if (!ps || !*ps) return 0;
    VKRSystem *s = *ps;
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_RELEASE) != 0) return -1;
    try {
        VkrSignalModelUnload();
    } catch (...) {
        // The system goes anyway.
    }
    deleteVKRSystem(ps);
    *ps = nullptr;
    SetGlobalSystem(nullptr);
    return 0;
}

int TelvixRequestRunInterrupt(VKRSystem *s)
{
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_INTERRUPT) != 0) return -1;
    s->interruptRequest = 1;
    return TelvixUpdateState(s, VKR_OP_INTERRUPT, 0);
}

// ------------------------------------------------------- model description

int TelvixGetModelInfo(int *inputs, int *outputs, int *states, int *reserved)
{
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
        if (k < 0 || k >= GmodelDef.nParams) return -101;
        int kind = GParamInfo[k].kind;
        categories[i] = kind == VKR_PARAM_INT ? 0 : kind == VKR_PARAM_TEXT ? 2 : 1;
    }
    return 0;
}

int TelvixFindParamFromVar(int count, const int variables[], int indices[], int kinds[])
{
    for (int i = 0; i < count; i++) {
        bool found = false;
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
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_GET_PARAM) != 0) return -1;
    int result = 0;
    for (int i = 0; i < count && result == 0; i++)
        result = getIntParameter(s->model, indices[i], &values[i]);
    return result;
}

int TelvixGetDoubleParamValue(VKRSystem *s, int count, const int indices[], double values[])
{
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_GET_PARAM) != 0) return -1;
    int result = 0;
    for (int i = 0; i < count && result == 0; i++)
        result = getDoubleParameter(s->model, indices[i], &values[i]);
    return result;
}

int TelvixGetStringParamValue(VKRSystem *s, int count, const int indices[], char *values[])
{
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_GET_PARAM) != 0) return -1;
    int result = 0;
    for (int i = 0; i < count && result == 0; i++)
        result = getStringParameter(s->model, indices[i], &values[i]);
    return result;
}

}  // extern "C"

namespace {

// Shared shape of the three setters: the tunable test per item, the store,
// then the mark that keeps the data-file loader off the value.
template <typename Store>
int setParams(VKRSystem *s, int count, const int indices[], Store &&store)
{
    SetGlobalSystem(s);
    if (TelvixControlRequest(s, VKR_OP_SET_TUNABLE_PARAM) != 0) return -1;
    int result = 0;
    for (int i = 0; i < count && result == 0; i++) {
        int tunable = 0;
        result = isParamTunable(s->model, indices[i], &tunable);
        if (result != 0) break;
        result = TelvixControlRequest(s, tunable ? VKR_OP_SET_TUNABLE_PARAM : VKR_OP_SET_PARAM);
        if (result != 0) break;
        result = store(i);
        if (result != 0) break;
        setParamAsUserDefined(s->model, indices[i]);
    }
    return result;
}

bool isFixedStepRun(VKRSystem *s)
{
    (void)s;
    // The run-type word of the options decides (bit value 32) once the
    // options module is in.
    return false;
}

}  // namespace

extern "C" {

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
        // The solver learns of the changed input through SignalInputChange
        // once the discontinuity module is in.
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

}  // extern "C"
