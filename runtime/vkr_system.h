// The system record: everything one simulation holds, the process-wide
// current system, the property slots and data store in which other
// subsystems keep per-run records, the fatal stop, the state accessors and
// the state backup.
//
// Plain C layout so that C translation units can include it too.
#pragma once

#include <stdio.h>

#ifdef __cplusplus
#define VKR_NORETURN [[noreturn]]
extern "C" {
#else
#define VKR_NORETURN _Noreturn
#endif

typedef struct VKRSystem VKRSystem;
typedef struct ModelInstance ModelInstance;

// Sub-records owned by the system; each is defined by its own module.
struct SimOptions;
struct RunFlags;
struct GlobalFilenames;
struct GlobalParams;
struct ResultOutput;
struct DiscontinuityHandling;
struct RunStats;
struct FixedStepState;
struct WallClockSyncHandling;
struct AlaStudy;
struct DiscLog;

// Number of property slots and of property names (positions 1..VKR_PROPERTY_NAMES).
#define VKR_PROPERTY_SLOTS 100
#define VKR_PROPERTY_NAMES 71

typedef struct DataStoreEntry {
    char *name;                  // heap copy, owned
    int key;
    void *data;                  // not owned
    struct DataStoreEntry *next;
} DataStoreEntry;

typedef struct StatesBackup {
    double time;
    double tout;                 // next output time of the solver
    double lastPrintTime;
    double *states;              // n
    double *discStates;          // d, NULL when d < 1
    double *vars;                // v
} StatesBackup;

// Hook slots.
typedef void (*VkrExitHook)(VKRSystem *system, int status);
typedef int (*VkrDisplayMessageHook)(VKRSystem *system, const char *text);
typedef void (*VkrEvalHook)(VKRSystem *system, double t, double *y, double *ydot, int spare,
                            int *flag);
typedef void (*VkrColumnEvalHook)(VKRSystem *system, double t, double *y, double *ydot,
                                  int spare, int column);
typedef int (*VkrResidualHook)(VKRSystem *system, double t, double *y, double *yp,
                               double *delta, int *ires);
typedef int (*VkrResidualColumnHook)(VKRSystem *system, double t, double *y, double *yp,
                                     double *delta, int column);
typedef void (*VkrResOutputHook)(VKRSystem *system, double t, double *y, double *ydot,
                                 int *flag);
typedef void (*VkrResWriterHook)(VKRSystem *system, double t);
typedef struct ResultOutput *(*VkrResConstructorHook)(int nvars);
typedef int (*VkrResOpenerHook)(VKRSystem *system, double *t, double *y);
typedef int (*VkrResCloserHook)(VKRSystem *system);
typedef void (*VkrSlaveWriterHook)(VKRSystem *system, double t);
typedef void (*VkrSlaveFlushHook)(VKRSystem *system);

struct VKRSystem {
    void **props;                 // VKR_PROPERTY_SLOTS slots; slot 0 points to an int holding 100
    unsigned state;               // lifecycle state
    int exitStatus;               // status of the last VkrExit
    ModelInstance *model;         // owned
    int force;                    // state refreshes copy unconditionally
    int statesChanged;
    double eps;                   // machine epsilon
    int tincChanged;              // print interval recorded, not yet used for an output time
    double tinc;                  // print interval * (1 + 10 eps)
    double initStep;              // first variable step; 0 = the solver chooses
    double *atolOverride;         // n; 0 = none
    double *rtolOverride;         // n; 0 = none
    int firstCall;
    int assemblyNeeded;
    int constructionLevel;        // 0, or 1 and 2 during the assembly evaluations
    double time;                  // time the unknowns belong to
    int coldStart;
    int stepCount;
    int started;                  // the start-time evaluation succeeded: the run has begun
    double stepEndTime;           // end of the communication step in progress
    int interruptRequest;
    int *oldDiscFlag;             // flags of the DiscontinuityHandling
    int *newDiscFlag;
    struct SimOptions *options;   // owned
    struct SimOptions *optionsCopy; // owned; taken at variable-step initialisation
    void *solver;                 // ExplicitSolverMember or ImplicitSolverMember
    struct FixedStepState *fixedStep;
    int nExplicit;                // m
    int nUnknowns;                // n
    double *y;                    // n unknowns
    double *ydot;                 // n derivatives
    int *stepControlCount;        // n; upcount
    int *lastWrittenCount;        // n
    int nDisc;                    // d
    double *discStates;           // d; NULL when d < 1
    double *explicitWork;         // 13 n, explicit models only
    int *implicitWork;            // n + 21, implicit models only
    int nVars;                    // v
    double *vars;                 // the model's variables (own array without a model)
    double *varsBackup;           // v
    int nInputs;
    int nOutputs;
    double *inputs;
    double *outputs;
    int nFixed;
    int *fixed;                   // variable numbers fixed by parameters
    struct GlobalFilenames *filenames;          // owned
    struct GlobalParams *globalParams;          // owned
    struct ResultOutput *results;               // created through resConstructor
    struct DiscontinuityHandling *discHandling; // owned
    struct RunFlags *runFlags;                  // owned
    struct RunStats *stats;                     // owned
    DataStoreEntry *dataStore;
    FILE *errorCountFile;
    int errorCountClosed;
    VkrExitHook exitHook;
    VkrDisplayMessageHook displayMessage;
    VkrEvalHook eval;
    VkrColumnEvalHook columnEval;
    VkrResidualHook residual;
    VkrResidualColumnHook residualColumn;
    VkrResOutputHook resOutput;
    VkrResWriterHook resWriter;
    VkrResConstructorHook resConstructor;
    VkrResOpenerHook resOpener;
    VkrResCloserHook resCloser;
    int *locked;                  // m; NULL when m < 1
    struct WallClockSyncHandling *wallClock;
    FILE *perfLog;
    struct AlaStudy *ala;
    struct DiscLog *discLog;
    double lastPrintTime;
    VkrSlaveWriterHook slaveWriter;
    VkrSlaveFlushHook slaveFlush;
    StatesBackup *backup;         // created on demand
    // The last run's files stay until this run writes its first record.
    int recordsBegun;
    struct PerfLogPending *perfLogPending;  // the held log, until then written in memory
    int errorCountStale;          // the last run's error-count file, removed then
    struct RunFiles *runFiles;    // the files the run reads and writes (vkr_runfiles.h)
};

// The current system.
extern VKRSystem *QRS_ZT_GlobalSystem;
void SetGlobalSystem(VKRSystem *system);
VKRSystem *GetGlobalSystem(void);

// Creation and release. Results 0 or -402.
int createCommonVkrsystem(VKRSystem **system, int m, int v, int n, int d);
int createVKRSystem(VKRSystem **system, ModelInstance *model, int n);
VKRSystem *InitGlobalSystem(int m, int v, int n, int d);
void deleteCommonVkrsystem(VKRSystem **system);
void deleteVKRSystem(VKRSystem **system);
void DeleteGlobalSystem(VKRSystem **system);
void ClearGlobalSystem(VKRSystem *system);
void SetGlobalSystemFixed(VKRSystem *system, int count, const int *ids);
int IsFixed(int var);

// Property slots and data store.
int VkrGetPropertyIndex(const char *name);
DataStoreEntry *VkrNewDataStore(VKRSystem *system, const char *name, int key, void *data);
DataStoreEntry *VkrFindDataStore(VKRSystem *system, const char *name, int key);
void *VkrGetDataStore(VKRSystem *system, const char *name, int key);
int VkrSetDataStore(VKRSystem *system, const char *name, int key, void *data);

// Fatal stop: neither returns.
VKR_NORETURN void VkrExit(int status);
VKR_NORETURN void famexit_(int *status);
VKR_NORETURN void ModelVkrExit(VKRSystem *system, int status);
int DisplayMessage(const char *text);

// A new value y counts as changed against x when x + (y - x)/5 differs from x.
int VkrValueChanged(double x, double y);

// Accessors.
double GetVar(VKRSystem *system, int i);
void SetVar(VKRSystem *system, int i, double value);
int GetNumStates(void);
void CopyVars(VKRSystem *system);
int AreVarsChanged(VKRSystem *system);
int GetIndex(const double *array, int count, const double *address);
int GetStateVarIndex(const double *address);
int GetVarIndex(const double *address);
int firstc_(void);
int ConstructionLevel_(void);
double GetLastPrintTime(void);
int upcount(VKRSystem *system, int i);
int isactivity_(void);
int ispower_(void);
int isenergy_(void);
void EnableForce(VKRSystem *system);
void DisableForce(VKRSystem *system);
void ClearStatesChanged(VKRSystem *system);
int AreStatesChanged(VKRSystem *system);
void ChangeState(VKRSystem *system, double *target, double value);
int updateStatesFromModel(VKRSystem *system, double *y, int what);

// State backup.
StatesBackup *InitBackupStates(VKRSystem *system);
void DoBackupOfStatesValues(VKRSystem *system, double t);
void DDoBackupOfStatesValues(VKRSystem *system, double t);
void GetBackupOfStatesValues(VKRSystem *system);
void DGetBackupOfStatesValues(VKRSystem *system);
void FreeBackupstatesData(StatesBackup *backup);

#ifdef __cplusplus
}
#endif
