// The model object built from the generated description tables, typed
// parameter access by index, and the interface of the generated model code
// (its tables and its four functions) that the runtime relies on.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VKRSystem VKRSystem;

// Generated counts, 20 ints in this order.
typedef struct ModelDef {
    int isExplicit;      // 1 explicit (ODE) model, 0 implicit
    int nStates;         // continuous states
    int nImplicit;       // further solver variables of an implicit model
    int reserved;
    int nDisc;           // discrete states
    int nVars;
    int nParams;
    int nReal;
    int nInt;
    int nText;
    int nStateInit;      // continuous-state initial values
    int nDiscInit;       // discrete-state initial values
    int nFixedInit;      // fixed-variable initial values
    int nInputs;
    int nOutputs;
    int realStoreSize;
    int intStoreSize;
    int intArraySize;
    int ptrStoreSize;
    int nVarInfo;
} ModelDef;

// Parameter kinds.
enum {
    VKR_PARAM_INT = 0,
    VKR_PARAM_REAL = 1,
    VKR_PARAM_TEXT = 2,
    VKR_PARAM_FIXED_INIT = 3,
    VKR_PARAM_STATE_INIT = 4,
    VKR_PARAM_DISC_INIT = 5
};

#define VKR_PARAM_TUNABLE 1
#define VKR_PARAM_SET_BY_HOST 2

typedef struct ParamInfo {
    int kind;
    int reserved;
    int index;           // within the array of its kind
    int varNum;          // -1 for plain parameters
    int owner;           // index into the instance-name table
    int flags;           // VKR_PARAM_TUNABLE
} ParamInfo;

typedef struct VarInfo {
    int varNum;
    int flag;            // 0 power and activity bookkeeping, 1 otherwise
    int one;
    int instance;        // -1 for none
    const char *code;    // submodel (component type) name
    const char *name;    // "HIDDEN" may not be looked up
} VarInfo;

struct ModelInstance {
    const ModelDef *def;
    const ParamInfo *paramInfo;
    const VarInfo *varInfo;
    const int *contStateVarNum;
    const int *discStateVarNum;
    double *vars;
    double *inputs;
    double *outputs;
    int *setByHost;           // VKR_PARAM_SET_BY_HOST once the host set the parameter
    double *realParams;
    int *intParams;
    char **textParams;        // heap strings, owned
    double *stateInit;
    double *discInit;
    double *fixedInit;
    const char *const *instanceNames;
    double *realStore;
    int *intStore;
    int *intArray;
    void **ptrStore;
};
typedef struct ModelInstance ModelInstance;

int createModel(ModelInstance **model, const ModelDef *def, const ParamInfo *paramInfo,
                const VarInfo *varInfo, const char *const *instanceNames,
                const int *contStateVarNum, const int *discStateVarNum);
int deleteModel(ModelInstance **model);
int modelGetModelDef(ModelInstance *model, const ModelDef **def);
int modelGetParamInfo(ModelInstance *model, const ParamInfo **paramInfo);
int modelSetInput(ModelInstance *model, const double *values);
int modelGetOutput(ModelInstance *model, double *values);
int modelCleanVar(ModelInstance *model);
int modelCleanStore(ModelInstance *model);
int modelSetInitValues(ModelInstance *model, double *unknowns, double *discStates);

// Typed parameter access: 0, or -101 for a bad index or a kind that does not fit.
int getIntParameter(ModelInstance *model, int index, int *value);
int getDoubleParameter(ModelInstance *model, int index, double *value);
int getStringParameter(ModelInstance *model, int index, char **value);
int setIntParameter(ModelInstance *model, int index, int value);
int setDoubleParameter(ModelInstance *model, int index, double value);
int setStringParameter(ModelInstance *model, int index, const char *value);
int isParamTunable(ModelInstance *model, int index, int *tunable);
int setParamAsUserDefined(ModelInstance *model, int index);
int getParamCType(ModelInstance *model, int index, int *category);
int findParamIdxFromVarIdx(ModelInstance *model, int var, int *index, int *kind);

// The generated model.
extern const ModelDef GmodelDef;
extern const char GmodelBaseName[];  // its files' base name until the host names them
extern const ParamInfo GParamInfo[];
extern const VarInfo GVarInfo[];
extern const char *const GsubmodelNameArray[];
extern const int GcontStateVarNum[];
extern const int GdiscStateVarNum[];
extern const int GFixedVarNum[];
extern int FIXED[];                  // writable copy of GFixedVarNum
extern int num_fixed;
extern char **GinputVarTitles;       // NULL without inputs
extern char **GoutputVarTitles;      // NULL without outputs
extern int *GInputVarNum;
extern int *GOutputVarNum;

void PreInitialize(VKRSystem *system);
void Initialize(VKRSystem *system, double *unknowns);
void localFuncEval(VKRSystem *system, double t, double *y, double *ydot, int spare, int *flag);
void localJFuncEval(VKRSystem *system, double t, double *y, double *ydot, int spare, int column);

#ifdef __cplusplus
}
#endif
