// The model object and typed parameter access by index.
#include "runtime/vkr_model.h"
#include "runtime/vkr_text.h"

#include <cstdlib>
#include <cstring>

namespace {

// A count of zero or less leaves p null and still succeeds. calloc zeroes the memory, so the text
// pointers start null and the numbers start at 0.
template <typename T>
bool zalloc(T *&p, int count)
{
    p = nullptr;
    if (count <= 0) return true;
    p = static_cast<T *>(std::calloc(size_t(count), sizeof(T)));
    return p != nullptr;
}

// Null when the model or its tables are missing, or when index lies outside 0 to nParams - 1.
const ParamInfo *paramAt(ModelInstance *model, int index)
{
    if (!model || !model->def || !model->paramInfo) return nullptr;
    if (index < 0 || index >= model->def->nParams) return nullptr;
    return &model->paramInfo[index];
}

// The element of a real-valued parameter kind, or NULL when the kind does not fit.
double *realSlot(ModelInstance *model, const ParamInfo *p)
{
    // The kind chooses the array, and p->index is taken as given from the parameter table.
    switch (p->kind) {
    case VKR_PARAM_REAL: return model->realParams ? &model->realParams[p->index] : nullptr;
    case VKR_PARAM_FIXED_INIT: return model->fixedInit ? &model->fixedInit[p->index] : nullptr;
    case VKR_PARAM_STATE_INIT: return model->stateInit ? &model->stateInit[p->index] : nullptr;
    case VKR_PARAM_DISC_INIT: return model->discInit ? &model->discInit[p->index] : nullptr;
    default: return nullptr;
    }
}

}  // namespace

extern "C" {

// The description tables are kept as pointers and not copied, so they must outlive the model. The
// result is 0, or -401 for a null out or def or a failed allocation, with *out then null.
int createModel(ModelInstance **out, const ModelDef *def, const ParamInfo *paramInfo,
                const VarInfo *varInfo, const char *const *instanceNames,
                const int *contStateVarNum, const int *discStateVarNum)
{
    if (out) *out = nullptr;
    if (!out || !def) return -401;
    ModelInstance *m = static_cast<ModelInstance *>(std::calloc(1, sizeof(ModelInstance)));
    if (!m) return -401;
    m->def = def;
    m->paramInfo = paramInfo;
    m->varInfo = varInfo;
    m->instanceNames = instanceNames;
    m->contStateVarNum = contStateVarNum;
    m->discStateVarNum = discStateVarNum;
    // && stops at the first failed allocation. The pointers after it are still null from the
    // calloc of m, so deleteModel frees only what exists.
    bool ok = zalloc(m->vars, def->nVars) && zalloc(m->inputs, def->nInputs) &&
              zalloc(m->outputs, def->nOutputs) && zalloc(m->setByHost, def->nParams) &&
              zalloc(m->realParams, def->nReal) && zalloc(m->intParams, def->nInt) &&
              zalloc(m->textParams, def->nText) && zalloc(m->stateInit, def->nStateInit) &&
              zalloc(m->discInit, def->nDiscInit) && zalloc(m->fixedInit, def->nFixedInit) &&
              zalloc(m->realStore, def->realStoreSize) &&
              zalloc(m->intStore, def->intStoreSize) &&
              zalloc(m->intArray, def->intArraySize) && zalloc(m->ptrStore, def->ptrStoreSize);
    if (!ok) {
        deleteModel(&m);
        return -401;
    }
    *out = m;
    return 0;
}

int deleteModel(ModelInstance **model)
{
    // A null handle or a model already deleted returns 0. Because *model is set to null at the
    // end, a second call does nothing.
    if (!model || !*model) return 0;
    ModelInstance *m = *model;
    if (m->textParams) {
        // Each string is freed before the array that holds it, over the def->nText entries.
        for (int i = 0; i < m->def->nText; i++) std::free(m->textParams[i]);
        std::free(m->textParams);
    }
    std::free(m->vars);
    std::free(m->inputs);
    std::free(m->outputs);
    std::free(m->setByHost);
    std::free(m->realParams);
    std::free(m->intParams);
    std::free(m->stateInit);
    std::free(m->discInit);
    std::free(m->fixedInit);
    std::free(m->realStore);
    std::free(m->intStore);
    std::free(m->intArray);
    std::free(m->ptrStore);
    std::free(m);
    *model = nullptr;
    return 0;
}

int modelGetModelDef(ModelInstance *model, const ModelDef **def)
{
    *def = model->def;
    return 0;
}

int modelGetParamInfo(ModelInstance *model, const ParamInfo **paramInfo)
{
    *paramInfo = model->paramInfo;
    return 0;
}

int modelSetInput(ModelInstance *model, const double *values)
{
    // values must hold nInputs doubles; with no inputs nothing is read.
    if (model->def->nInputs > 0)
        std::memcpy(model->inputs, values, size_t(model->def->nInputs) * sizeof(double));
    return 0;
}

int modelGetOutput(ModelInstance *model, double *values)
{
    if (model->def->nOutputs > 0)
        std::memcpy(values, model->outputs, size_t(model->def->nOutputs) * sizeof(double));
    return 0;
}

// Only vars, inputs and outputs are zeroed; parameters, initial values and stores keep their
// contents.
int modelCleanVar(ModelInstance *model)
{
    const ModelDef *def = model->def;
    if (model->vars) std::memset(model->vars, 0, size_t(def->nVars) * sizeof(double));
    if (model->inputs) std::memset(model->inputs, 0, size_t(def->nInputs) * sizeof(double));
    if (model->outputs) std::memset(model->outputs, 0, size_t(def->nOutputs) * sizeof(double));
    return 0;
}

// ptrStore is left as it is.
int modelCleanStore(ModelInstance *model)
{
    const ModelDef *def = model->def;
    if (model->realStore)
        std::memset(model->realStore, 0, size_t(def->realStoreSize) * sizeof(double));
    if (model->intStore) std::memset(model->intStore, 0, size_t(def->intStoreSize) * sizeof(int));
    if (model->intArray) std::memset(model->intArray, 0, size_t(def->intArraySize) * sizeof(int));
    return 0;
}

// The variables are cleared first, so every variable that no fixed parameter sets reads 0. For
// example, a fixed-value parameter with index 2 and varNum 7 copies fixedInit[2] into vars[7]. A
// null unknowns or discStates array skips its kind.
int modelSetInitValues(ModelInstance *model, double *unknowns, double *discStates)
{
    modelCleanVar(model);
    const ModelDef *def = model->def;
    for (int k = 0; k < def->nParams; k++) {
        const ParamInfo &p = model->paramInfo[k];
        switch (p.kind) {
        case VKR_PARAM_STATE_INIT:
            if (unknowns) unknowns[p.index] = model->stateInit[p.index];
            break;
        case VKR_PARAM_DISC_INIT:
            if (discStates) discStates[p.index] = model->discInit[p.index];
            break;
        case VKR_PARAM_FIXED_INIT:
            model->vars[p.varNum] = model->fixedInit[p.index];
            break;
        default: break;
        }
    }
    return 0;
}

int getIntParameter(ModelInstance *model, int index, int *value)
{
    const ParamInfo *p = paramAt(model, index);
    if (!p || p->kind != VKR_PARAM_INT) return -101;
    *value = model->intParams[p->index];
    return 0;
}

// Any of the four real-valued kinds fits here, through realSlot.
int getDoubleParameter(ModelInstance *model, int index, double *value)
{
    const ParamInfo *p = paramAt(model, index);
    double *slot = p ? realSlot(model, p) : nullptr;
    if (!slot) return -101;
    *value = *slot;
    return 0;
}

// The pointer is the model's own string, null until one is set; setStringParameter frees it when
// it replaces it.
int getStringParameter(ModelInstance *model, int index, char **value)
{
    const ParamInfo *p = paramAt(model, index);
    if (!p || p->kind != VKR_PARAM_TEXT) return -101;
    *value = model->textParams[p->index];
    return 0;
}

int setIntParameter(ModelInstance *model, int index, int value)
{
    const ParamInfo *p = paramAt(model, index);
    if (!p || p->kind != VKR_PARAM_INT) return -101;
    model->intParams[p->index] = value;
    return 0;
}

int setDoubleParameter(ModelInstance *model, int index, double value)
{
    const ParamInfo *p = paramAt(model, index);
    double *slot = p ? realSlot(model, p) : nullptr;
    if (!slot) return -101;
    *slot = value;
    return 0;
}

int setStringParameter(ModelInstance *model, int index, const char *value)
{
    const ParamInfo *p = paramAt(model, index);
    if (!p || p->kind != VKR_PARAM_TEXT) return -101;
    // -100 for a null value or a failed copy; the old string is freed only after the new copy
    // exists, so a failure keeps it.
    if (!value) return -100;
    char *copy = vkr::heapCopy(value);
    if (!copy) return -100;
    std::free(model->textParams[p->index]);
    model->textParams[p->index] = copy;
    return 0;
}

int isParamTunable(ModelInstance *model, int index, int *tunable)
{
    *tunable = 0;
    const ParamInfo *p = paramAt(model, index);
    if (!p) return -101;
    *tunable = p->flags & VKR_PARAM_TUNABLE;
    return 0;
}

int setParamAsUserDefined(ModelInstance *model, int index)
{
    if (!paramAt(model, index)) return -101;
    // The mark is stored under the parameter's own index, not under p->index within its kind.
    model->setByHost[index] = VKR_PARAM_SET_BY_HOST;
    return 0;
}

int getParamCType(ModelInstance *model, int index, int *category)
{
    const ParamInfo *p = paramAt(model, index);
    if (!p) return -101;
    *category = p->kind == VKR_PARAM_INT ? 0 : p->kind == VKR_PARAM_TEXT ? 2 : 1;
    return 0;
}

int findParamIdxFromVarIdx(ModelInstance *model, int var, int *index, int *kind)
{
    if (!model || !model->def || !model->paramInfo) return -101;
    // Plain parameters carry variable number -1: a caller's -1 must not match them.
    if (var < 0 || var >= model->def->nVars) return -101;
    // The first parameter whose variable number matches wins; with none the result is -101 and the
    // outputs are left untouched.
    for (int k = 0; k < model->def->nParams; k++) {
        if (model->paramInfo[k].varNum == var) {
            *index = k;
            *kind = model->paramInfo[k].kind;
            return 0;
        }
    }
    return -101;
}

}  // extern "C"
