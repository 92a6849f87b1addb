// The system record, the current system, property slots, data store, the
// fatal stop, state accessors and the state backup.
#include "runtime/vkr_system.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "components/common/vkr_common.h"
#include "expressions/vkr_expr.h"
#include "integrators/vkr_dae.h"
#include "integrators/vkr_integrators.h"
#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fixedstep.h"
#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_perflog.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_results.h"
#include "runtime/vkr_runfiles.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_stop.h"

// The current system. Functions without a system argument, such as IsFixed, GetNumStates, VkrExit
// and firstc_, read it, so it must be set with SetGlobalSystem before they are called.
// deleteCommonVkrsystem clears it when it deletes the current system.
VKRSystem *QRS_ZT_GlobalSystem = nullptr;

namespace {

// Position 0 is never matched. Positions of the names in use must not move.
const char *const propertyNames[VKR_PROPERTY_NAMES + 1] = {
    "",
    "VKR_STATE_STATUS",       // 1
    "PNEU_Index",
    "THERM_Index",
    "ELEC_Index",
    "HYD_Index",              // 5
    "GAS_Index",
    "PFROMRHO_TABLES",        // 7
    "TFROMRHO_TABLES",
    "MOIST_AIR_TABLES",
    "REFRIG_Index",           // 10
    "TWOPHASE_Index",
    "LUBE_Index",
    "FUEL_TABLES",
    "COOLANT_TABLES",
    "KINEMATIC_CHAINS",       // 15
    "CONTACT_LIST",
    "GEAR_MESH_LIST",
    "TIRE_DATA",
    "ROAD_PROFILES",
    "WIND_PROFILES",          // 20
    "SIGNAL_BUS",
    "CONTROL_BUFFERS",
    "SAMPLE_HOLD_LIST",
    "LOOKUP_CACHE",
    "MAP_FILES",              // 25
    "UNIT_CACHE",
    "TEXT_FUNCTIONS",
    "MOTOR_MAPS",
    "BATTERY_MODELS",
    "ACTIVITY",               // 30
    "BINARYTREE",             // 31
    "INITIAL_STATE_REGISTER", // 32
    "POWER_BALANCE",
    "ENERGY_BALANCE",
    "HEAT_EXCHANGERS",        // 35
    "THERMAL_MASSES",
    "CONVECTION_LAWS",
    "RADIATION_LIST",
    "PIPE_NETWORK",
    "ACOUSTIC_LINES",         // 40
    "VALVE_CHARTS",
    "PUMP_CHARTS",
    "COMPRESSOR_MAPS",
    "TURBINE_MAPS",
    "ENGINE_CYCLES",          // 45
    "COMBUSTION_DATA",
    "EXHAUST_LIST",
    "CHEMISTRY_Index",
    "SPECIES_TABLES",
    "MAGNETIC_CIRCUITS",      // 50
    "ELECTRIC_NETWORK",
    "SWITCH_LIST",
    "FILTER_STATES",
    "DELAY_LINES",
    "EVENT_QUEUE",            // 55
    "STATE_CHARTS",
    "COSIM_PORTS",
    "CHILD_MODELS",
    "EXTERNAL_LIBS",
    "USER_DATA",              // 60
    "PLANAR_BODIES",
    "SPATIAL_BODIES",
    "JOINT_LIST",
    "CABLE_LIST",
    "BELT_DRIVES",            // 65
    "FRICTION_TABLES",
    "WEAR_MODELS",
    "FATIGUE_DATA",
    "OPTIMIZER_DATA",
    "DOE_SAMPLES",            // 70
    "REPORT_DATA",
};

// Returns a zero-filled array of count T, or null when count is 0 or calloc fails; callers test
// for null only when they asked for a nonzero count.
template <typename T>
T *zalloc(size_t count)
{
    if (count == 0) return nullptr;
    return static_cast<T *>(std::calloc(count, sizeof(T)));
}

// The solver workspace: 13 n doubles for an explicit model, n + 21 ints for
// an implicit one. False when it could not be made.
bool createWorkspace(VKRSystem *s, bool isExplicit)
{
    // A negative unknown count is treated as 0.
    size_t un = s->nUnknowns > 0 ? size_t(s->nUnknowns) : 0;
    if (isExplicit) {
        // An explicit model with no unknowns needs no workspace and succeeds with explicitWork
        // null.
        if (un == 0) return true;
        s->explicitWork = zalloc<double>(13 * un);
        return s->explicitWork != nullptr;
    }
    // The implicit workspace is made even with no unknowns: n = 0 still gives 21 ints.
    s->implicitWork = zalloc<int>(un + 21);
    return s->implicitWork != nullptr;
}

// Frees each entry and its copied name, but not the data pointer the entry holds.
void freeDataStore(VKRSystem *s)
{
    DataStoreEntry *e = s->dataStore;
    while (e) {
        DataStoreEntry *next = e->next;
        std::free(e->name);
        std::free(e);
        e = next;
    }
    s->dataStore = nullptr;
}

// Creates the sub-records; false when one could not be made.
bool createSubRecords(VKRSystem *s)
{
    // Every creator runs before the check, so whatever was made is recorded in s and freed by
    // deleteCommonVkrsystem on failure.
    s->options = CreateSimOptions();
    s->optionsCopy = CreateSimOptions();
    s->filenames = NewGlobalFilenames();
    s->runFlags = CreateVKRRunFlags();
    s->globalParams = CreateVKRGlobalParams();
    // InitDiscontinuityHandling and InitWallClockSyncHandling set discHandling and wallClock in s
    // themselves; the check below reads those fields.
    InitDiscontinuityHandling(s);
    s->discLog = DISCLOG_Create();
    s->stats = CreateRunStatsStruct();
    s->ala = new_ALA_STUDY();
    InitWallClockSyncHandling(s);
    return s->options && s->optionsCopy && s->filenames && s->runFlags && s->globalParams &&
           s->discHandling &&
           s->discLog && s->stats && s->ala && s->wallClock;
}

// Each pointer is set to null after its record is released, so s keeps no pointer to freed memory.
void freeSubRecords(VKRSystem *s)
{
    // Owners free the contents of their records as their delete functions
    // land; plain records are freed here.
    std::free(s->options);
    s->options = nullptr;
    std::free(s->optionsCopy);
    s->optionsCopy = nullptr;
    DeleteGlobalFilenames(s->filenames);
    std::free(s->filenames);
    s->filenames = nullptr;
    DeleteVKRGlobalParams(s->globalParams);
    s->globalParams = nullptr;
    std::free(s->runFlags);
    s->runFlags = nullptr;
    DeleteRunStatsStruct(s->stats);
    s->stats = nullptr;
    DeleteDiscontinuityHandling(s->discHandling);
    s->discHandling = nullptr;
    std::free(s->wallClock);
    s->wallClock = nullptr;
    delete_ALA_STUDY(s->ala);
    s->ala = nullptr;
    DISCLOG_Delete(s->discLog);
    s->discLog = nullptr;
    FreeVKRResOutput(s->results);
    s->results = nullptr;
    FreeFixedStepState(s->fixedStep);
    s->fixedStep = nullptr;
}

// FreeBackupstatesData frees the backup arrays; the record itself is freed here.
void freeBackup(VKRSystem *s)
{
    if (!s->backup) return;
    FreeBackupstatesData(s->backup);
    std::free(s->backup);
    s->backup = nullptr;
}

}  // namespace

extern "C" {

void SetGlobalSystem(VKRSystem *system) { QRS_ZT_GlobalSystem = system; }

VKRSystem *GetGlobalSystem(void) { return QRS_ZT_GlobalSystem; }

// ---------------------------------------------------------------- creation

int createCommonVkrsystem(VKRSystem **system, int m, int v, int n, int d)
{
    // Builds the size-dependent arrays and sub-records shared by model systems and global systems.
    // m sizes locked, v the variable backup, n the unknowns and d the discrete states; a count of
    // 0 or less leaves its array null. Returns 0 and sets *system, or -402 when any allocation
    // fails.
    VKRSystem *s = zalloc<VKRSystem>(1);
    if (!s) return -402;
    bool ok = true;
    try {
        size_t un = n > 0 ? size_t(n) : 0;
        s->nExplicit = m;
        s->nUnknowns = n;
        s->nVars = v;
        s->nDisc = d;
        s->y = zalloc<double>(un);
        s->ydot = zalloc<double>(un);
        s->stepControlCount = zalloc<int>(un);
        s->lastWrittenCount = zalloc<int>(un);
        s->atolOverride = zalloc<double>(un);
        s->rtolOverride = zalloc<double>(un);
        // With no unknowns zalloc returns null by design, so these arrays are checked only when un
        // > 0.
        if (un && !(s->y && s->ydot && s->stepControlCount && s->lastWrittenCount &&
                    s->atolOverride && s->rtolOverride))
            ok = false;
        if (v > 0) {
            s->varsBackup = zalloc<double>(size_t(v));
            if (!s->varsBackup) ok = false;
        }
        if (d >= 1) {
            s->discStates = zalloc<double>(size_t(d));
            if (!s->discStates) ok = false;
        }
        if (m >= 1) {
            s->locked = zalloc<int>(size_t(m));
            if (!s->locked) ok = false;
        }
        // props[0] holds a heap int with the slot count, so property indexes, like the names,
        // start at 1.
        s->props = zalloc<void *>(VKR_PROPERTY_SLOTS);
        if (s->props) {
            int *count = zalloc<int>(1);
            if (count) *count = VKR_PROPERTY_SLOTS;
            s->props[0] = count;
            if (!count) ok = false;
        } else {
            ok = false;
        }
        if (ok) ok = createSubRecords(s);
    } catch (const vkr::StopSignal &) {
        // A sub-record creator ran out of memory (MemoryError).
        ok = false;
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) {
        // Since the record is zero-filled, every field that was never made is null.
        deleteCommonVkrsystem(&s);
        return -402;
    }
    s->eps = DBL_EPSILON;
    s->firstCall = 1;
    // firstCall and time are set to the same values that ClearGlobalSystem restores between runs.
    s->time = -1e30;
    s->stepEndTime = 1e30;
    s->lastPrintTime = 1e-30;
    s->initStep = 0.0;
    // Result-file and slave-output routines installed by default.
    s->resOutput = VKRResOutput;
    s->resWriter = VKRResOutputResults;
    s->resConstructor = InitVKRResOutput;
    s->resOpener = VkrReadFile;
    s->resCloser = CloseResultsFile;
    s->slaveWriter = VKRResOutputResultsSlave;
    s->slaveFlush = VKRResFlushResultsSlave;
    *system = s;
    return 0;
}

// An explicit model takes its unknown count from nStates when that is positive, and then m equals
// n. An implicit one keeps the given n as its unknowns and uses nStates for m. Example: implicit
// with nStates 3 and n 7 gives a locked array of 3 ints and an implicit workspace of 28 ints;
// explicit with nStates 4 and n 10 gives 4 unknowns and 52 workspace doubles.
int createVKRSystem(VKRSystem **system, ModelInstance *model, int n)
{
    if (!model || !model->def) return -402;
    const ModelDef *def = model->def;
    int m;
    if (def->isExplicit) {
        if (def->nStates > 0) n = def->nStates;
        m = n;
    } else {
        m = def->nStates;
    }
    VKRSystem *s = nullptr;
    if (createCommonVkrsystem(&s, m, def->nVars, n, def->nDisc) != 0) return -402;
    if (!createWorkspace(s, def->isExplicit)) {
        deleteCommonVkrsystem(&s);
        return -402;
    }
    // vars, inputs and outputs are borrowed from the model's arrays; deleteVKRSystem nulls them
    // after deleting the model so that they are not freed twice.
    s->model = model;
    s->vars = model->vars;
    s->inputs = model->inputs;
    s->outputs = model->outputs;
    s->nInputs = def->nInputs;
    s->nOutputs = def->nOutputs;
    *system = s;
    return 0;
}

// Makes a system with no model. It owns its vars array, which DeleteGlobalSystem frees, and it
// takes the explicit workspace when m equals n. Returns null on any allocation failure.
VKRSystem *InitGlobalSystem(int m, int v, int n, int d)
{
    VKRSystem *s = nullptr;
    if (createCommonVkrsystem(&s, m, v, n, d) != 0) return nullptr;
    bool ok = true;
    if (v > 0) {
        s->vars = zalloc<double>(size_t(v));
        ok = s->vars != nullptr;
    }
    if (ok) ok = createWorkspace(s, m == n);
    if (!ok) {
        DeleteGlobalSystem(&s);
        return nullptr;
    }
    vkrfprintf(stdout, "Instantiating a system with %d unknowns.\n", n);
    return s;
}

void deleteCommonVkrsystem(VKRSystem **system)
{
    // Tears down in this order: solver members, the flat arrays, registry and activity cleanup
    // with s as the current system, open logs and run files, the data store, property slots,
    // sub-records and the backup.
    if (!system || !*system) return;
    VKRSystem *s = *system;
    // Which solver member is freed depends on which workspace the system has.
    if (s->solver) {
        if (s->explicitWork) {
            FreeExplicitSolverMember(s);
        } else if (s->implicitWork) {
            FreeImplicitSolverMember(s);
        }
    }
    std::free(s->y);
    std::free(s->ydot);
    std::free(s->stepControlCount);
    std::free(s->lastWrittenCount);
    std::free(s->atolOverride);
    std::free(s->rtolOverride);
    std::free(s->varsBackup);
    std::free(s->discStates);
    std::free(s->explicitWork);
    std::free(s->implicitWork);
    std::free(s->fixed);
    std::free(s->locked);
    // The end-of-run registry lives in the data store, and the system's own
    // sub-records register with it at creation: a system freed without a
    // release must not leave it behind.
    VKRSystem *current = QRS_ZT_GlobalSystem;
    QRS_ZT_GlobalSystem = s;
    VkrSignalModelUnload();
    if (s->props) FreeStateStatus();
    DeleteActivityList(s);
    QRS_ZT_GlobalSystem = current;
    // A run released without terminate still holds its log files open.
    if (s->errorCountFile) std::fclose(s->errorCountFile);
    vkr::releasePerfLog(s);
    vkr::forgetRunFiles(s);
    freeDataStore(s);
    if (s->props) {
        std::free(s->props[0]);
        // The BINARYTREE slot holds a Forest that the system frees here.
        DeleteForest(static_cast<Forest *>(s->props[VkrGetPropertyIndex("BINARYTREE")]));
        std::free(s->props);
    }
    freeSubRecords(s);
    freeBackup(s);
    // When s was itself the current system, the restored pointer would dangle, so it is cleared.
    if (QRS_ZT_GlobalSystem == s) QRS_ZT_GlobalSystem = nullptr;
    std::free(s);
    *system = nullptr;
}

void deleteVKRSystem(VKRSystem **system)
{
    if (!system || !*system) return;
    VKRSystem *s = *system;
    if (s->model) {
        // The model owns vars, inputs and outputs. Deleting the model first and then nulling the
        // borrowed pointers keeps the common delete from touching them.
        deleteModel(&s->model);
        s->vars = nullptr;
        s->inputs = nullptr;
        s->outputs = nullptr;
    }
    deleteCommonVkrsystem(system);
}

void DeleteGlobalSystem(VKRSystem **system)
{
    if (!system || !*system) return;
    VKRSystem *s = *system;
    // vars is freed only when it is the system's own array and not a model's.
    if (!s->model) std::free(s->vars);
    s->vars = nullptr;
    deleteCommonVkrsystem(system);
}

void ClearGlobalSystem(VKRSystem *s)
{
    // Resets run state between runs without freeing or resizing anything: options, flags, time,
    // the unknown arrays, the variables and the workspaces are zeroed or set back to their
    // creation values.
    if (!s) return;
    s->stepEndTime = 1e30;
    s->assemblyNeeded = 0;
    if (s->options) std::memset(s->options, 0, sizeof(SimOptions));
    if (s->optionsCopy) std::memset(s->optionsCopy, 0, sizeof(SimOptions));
    CleanVKRRunFlags(s->runFlags);
    s->firstCall = 1;
    s->time = -1e30;
    size_t un = s->nUnknowns > 0 ? size_t(s->nUnknowns) : 0;
    if (s->y) std::memset(s->y, 0, un * sizeof(double));
    if (s->ydot) std::memset(s->ydot, 0, un * sizeof(double));
    if (s->stepControlCount) std::memset(s->stepControlCount, 0, un * sizeof(int));
    if (s->lastWrittenCount) std::memset(s->lastWrittenCount, 0, un * sizeof(int));
    size_t uv = s->nVars > 0 ? size_t(s->nVars) : 0;
    // A model clears its own variables through modelCleanVar.
    if (s->model)
        modelCleanVar(s->model);
    else if (s->vars)
        std::memset(s->vars, 0, uv * sizeof(double));
    if (s->varsBackup) std::memset(s->varsBackup, 0, uv * sizeof(double));
    if (s->explicitWork) std::memset(s->explicitWork, 0, size_t(13) * un * sizeof(double));
    if (s->implicitWork) std::memset(s->implicitWork, 0, (un + 21) * sizeof(int));
    // locked holds nExplicit ints, as sized at creation.
    if (s->locked) std::memset(s->locked, 0, size_t(s->nExplicit) * sizeof(int));
}

void SetGlobalSystemFixed(VKRSystem *s, int count, const int *ids)
{
    // Keeps its own copy of ids; a count of 0 or less clears the list without reading ids.
    int *copy = nullptr;
    if (count > 0) {
        copy = zalloc<int>(size_t(count));
        if (!copy) MemoryError("SetGlobalSystemFixed");
        std::memcpy(copy, ids, size_t(count) * sizeof(int));
    }
    std::free(s->fixed);
    s->fixed = copy;
    s->nFixed = count > 0 ? count : 0;
}

int IsFixed(int var)
{
    // Linear search of the current system's fixed list; returns 0 when there is no current system.
    VKRSystem *s = GetGlobalSystem();
    if (!s) return 0;
    for (int i = 0; i < s->nFixed; i++)
        if (s->fixed[i] == var) return 1;
    return 0;
}

// ------------------------------------------------- property slots and store

int VkrGetPropertyIndex(const char *name)
{
    // The search starts at 1, so the empty name in slot 0 is never found and every result is at
    // least 1.
    if (name) {
        for (int i = 1; i <= VKR_PROPERTY_NAMES; i++)
            if (std::strcmp(propertyNames[i], name) == 0) return i;
    }
    vkrfprintf(stderr,
               "VkrGetPropertyIndex: Asked for an unknown property (%s)- probably mismatch in "
               "library versions\n",
               name ? name : "");
    // VkrExit throws StopSignal, so no value is returned for an unknown name.
    VkrExit(1);
}

DataStoreEntry *VkrFindDataStore(VKRSystem *s, const char *name, int key)
{
    // An entry is identified by both name and key; the same name with another key is a separate
    // entry.
    if (!s || !name) return nullptr;
    for (DataStoreEntry *e = s->dataStore; e; e = e->next)
        if (e->key == key && std::strcmp(e->name, name) == 0) return e;
    return nullptr;
}

DataStoreEntry *VkrNewDataStore(VKRSystem *s, const char *name, int key, void *data)
{
    // An existing entry only gets the new data pointer, so a name and key pair never appears
    // twice. New entries go to the head of the list with a copied name. The data pointer is
    // stored, not copied.
    DataStoreEntry *e = VkrFindDataStore(s, name, key);
    if (e) {
        e->data = data;
        return e;
    }
    e = zalloc<DataStoreEntry>(1);
    char *copy = e ? strdup(name) : nullptr;
    if (!copy) {
        std::free(e);
        MemoryError("VkrNewDataStore");
    }
    e->name = copy;
    e->key = key;
    e->data = data;
    e->next = s->dataStore;
    s->dataStore = e;
    return e;
}

void *VkrGetDataStore(VKRSystem *s, const char *name, int key)
{
    DataStoreEntry *e = VkrFindDataStore(s, name, key);
    return e ? e->data : nullptr;
}

int VkrSetDataStore(VKRSystem *s, const char *name, int key, void *data)
{
    DataStoreEntry *e = VkrFindDataStore(s, name, key);
    // Unlike VkrNewDataStore, this never creates an entry: 1 means not found and 0 means set.
    if (!e) return 1;
    e->data = data;
    return 0;
}

// ------------------------------------------------------------- fatal stop

void ModelVkrExit(VKRSystem *system, int status)
{
    // Records the status on the given system without calling the exit hook, then unwinds.
    if (system) system->exitStatus = status;
    throw vkr::StopSignal{status};
}

void VkrExit(int status)
{
    VKRSystem *s = GetGlobalSystem();
    if (s) {
        // The status is recorded before the hook runs, so the hook can read it.
        s->exitStatus = status;
        if (s->exitHook) s->exitHook(s, status);
    }
    // No hook, or a hook that returned: the caller still must not resume.
    throw vkr::StopSignal{status};
}

// Takes the status by pointer, the way Fortran callers pass it; a null pointer stops with status
// 1.
void famexit_(int *status) { VkrExit(status ? *status : 1); }

int DisplayMessage(const char *text)
{
    VKRSystem *s = GetGlobalSystem();
    // A host message routine returns its own result. Without one, the text goes to stderr and the
    // run stops with status 1.
    if (s && s->displayMessage) return s->displayMessage(s, text);
    if (text) vkrfprintf(stderr, "%s\n", text);
    VkrExit(1);
}

// --------------------------------------------------------------- accessors

int VkrValueChanged(double x, double y)
{
    // x and y count as different when a fifth of their gap still moves x. Near 1, y = 1 + 2
    // DBL_EPSILON gives 1 plus 0.4 ulp, which rounds back to 1, so the value is unchanged; y = 1 +
    // 4 DBL_EPSILON gives 1 plus 0.8 ulp, which rounds up, so it is changed. volatile makes z a
    // stored double, so the comparison uses the rounded sum.
    volatile double z = x + (y - x) / 5.0;
    return z != x;
}

double GetVar(VKRSystem *s, int i) { return s->vars[i]; }

void SetVar(VKRSystem *s, int i, double value) { s->vars[i] = value; }

int GetNumStates(void)
{
    VKRSystem *s = GetGlobalSystem();
    return s ? s->nUnknowns : 0;
}

void CopyVars(VKRSystem *s)
{
    // Takes the snapshot that AreVarsChanged compares against; varsBackup holds nVars doubles.
    if (s->nVars > 0) std::memcpy(s->varsBackup, s->vars, size_t(s->nVars) * sizeof(double));
}

int AreVarsChanged(VKRSystem *s)
{
    // Uses VkrValueChanged, so changes below its rounding threshold do not count.
    for (int i = 0; i < s->nVars; i++)
        if (VkrValueChanged(s->varsBackup[i], s->vars[i])) return 1;
    return 0;
}

int GetIndex(const double *array, int count, const double *address)
{
    // Turns an address into an element index of array: with array at A, the address A + 24 gives 3
    // when count > 3. Addresses before array, off a double boundary or past count give -1.
    if (!array || !address || count <= 0) return -1;
    uintptr_t a = reinterpret_cast<uintptr_t>(array);
    uintptr_t p = reinterpret_cast<uintptr_t>(address);
    if (p < a) return -1;
    uintptr_t off = p - a;
    if (off % sizeof(double) != 0) return -1;
    uintptr_t i = off / sizeof(double);
    return i < uintptr_t(count) ? int(i) : -1;
}

int GetStateVarIndex(const double *address)
{
    VKRSystem *s = GetGlobalSystem();
    // Index of the address within the unknowns y, or -1.
    return s ? GetIndex(s->y, s->nUnknowns, address) : -1;
}

int GetVarIndex(const double *address)
{
    VKRSystem *s = GetGlobalSystem();
    return s ? GetIndex(s->vars, s->nVars, address) : -1;
}

// Without a system no run is under way, so no first evaluation either.
int firstc_(void)
{
    VKRSystem *s = GetGlobalSystem();
    return s ? s->firstCall : 0;
}

// Reads the current system without a null check, so a system must be current.
int ConstructionLevel_(void) { return GetGlobalSystem()->constructionLevel; }

double GetLastPrintTime(void) { return GetGlobalSystem()->lastPrintTime; }

// Activity, power and energy are computed only in printing evaluations.
static int activityBit(int bit)
{
    // options->activity is a bit mask, 1 for activity, 2 for power and 4 for energy, matching what
    // the three wrappers below pass; each also needs isprint_.
    VKRSystem *s = GetGlobalSystem();
    return s && s->options && (s->options->activity & bit) && isprint_() ? 1 : 0;
}

int isactivity_(void) { return activityBit(1); }
int ispower_(void) { return activityBit(2); }
int isenergy_(void) { return activityBit(4); }

// i is 1-based: upcount(s, 1) raises stepControlCount[0] and returns the new count.
int upcount(VKRSystem *s, int i) { return ++s->stepControlCount[i - 1]; }

// While force is set, ChangeState writes every value, even when VkrValueChanged sees no change.
void EnableForce(VKRSystem *s) { s->force = 1; }
void DisableForce(VKRSystem *s) { s->force = 0; }
void ClearStatesChanged(VKRSystem *s) { s->statesChanged = 0; }
int AreStatesChanged(VKRSystem *s) { return s->statesChanged; }

void ChangeState(VKRSystem *s, double *target, double value)
{
    // Writes the value and marks statesChanged only when forced, or when the value moves by more
    // than the VkrValueChanged threshold, so AreStatesChanged reports real changes since
    // ClearStatesChanged.
    if (s->force || VkrValueChanged(*target, value)) {
        *target = value;
        s->statesChanged = 1;
    }
}

int updateStatesFromModel(VKRSystem *s, double *y, int what)
{
    // Bit 1 of what copies the continuous states, nStates + nImplicit of them, from vars into y
    // through contStateVarNum. Bit 2 copies nDisc discrete states through discStateVarNum. Both go
    // through ChangeState. A missing model or map skips the copy, and the result is always 0.
    ModelInstance *model = s->model;
    if (!model || !model->def) return 0;
    const ModelDef *def = model->def;
    if ((what & 1) && y && model->contStateVarNum) {
        int count = def->nStates + def->nImplicit;
        for (int i = 0; i < count; i++) ChangeState(s, &y[i], s->vars[model->contStateVarNum[i]]);
    }
    if ((what & 2) && s->discStates && model->discStateVarNum) {
        for (int j = 0; j < s->nDisc; j++)
            ChangeState(s, &s->discStates[j], s->vars[model->discStateVarNum[j]]);
    }
    return 0;
}

// ------------------------------------------------------------ state backup

StatesBackup *InitBackupStates(VKRSystem *s)
{
    // The backup is made once on first use and then reused; a failed allocation frees what was
    // made and goes to MemoryError.
    if (s->backup) return s->backup;
    StatesBackup *b = zalloc<StatesBackup>(1);
    if (!b) MemoryError("InitBackupStates");
    if (s->nUnknowns > 0) b->states = zalloc<double>(size_t(s->nUnknowns));
    if (s->nDisc > 0) b->discStates = zalloc<double>(size_t(s->nDisc));
    if (s->nVars > 0) b->vars = zalloc<double>(size_t(s->nVars));
    if ((s->nUnknowns > 0 && !b->states) || (s->nDisc > 0 && !b->discStates) ||
        (s->nVars > 0 && !b->vars)) {
        FreeBackupstatesData(b);
        std::free(b);
        MemoryError("InitBackupStates");
    }
    s->backup = b;
    return b;
}

static void backupStates(VKRSystem *s, double t, double tout)
{
    // Saves time, print time, tout, y, vars and the discrete states together, so restoreStates can
    // return to this point.
    StatesBackup *b = InitBackupStates(s);
    b->tout = tout;
    b->time = t;
    b->lastPrintTime = s->lastPrintTime;
    if (s->nUnknowns > 0) std::memcpy(b->states, s->y, size_t(s->nUnknowns) * sizeof(double));
    if (s->nVars > 0) std::memcpy(b->vars, s->vars, size_t(s->nVars) * sizeof(double));
    if (s->nDisc >= 1)
        std::memcpy(b->discStates, s->discStates, size_t(s->nDisc) * sizeof(double));
}

static void restoreStates(VKRSystem *s)
{
    // Restores everything except tout, which the callers set through SetTout or DSetTout before
    // calling.
    StatesBackup *b = InitBackupStates(s);
    s->time = b->time;
    s->lastPrintTime = b->lastPrintTime;
    if (s->nUnknowns > 0) std::memcpy(s->y, b->states, size_t(s->nUnknowns) * sizeof(double));
    if (s->nVars > 0) std::memcpy(s->vars, b->vars, size_t(s->nVars) * sizeof(double));
    if (s->nDisc >= 1)
        std::memcpy(s->discStates, b->discStates, size_t(s->nDisc) * sizeof(double));
}

void DoBackupOfStatesValues(VKRSystem *s, double t)
{
    // DoBackup pairs with GetBackup and DDoBackup with DGetBackup, each pair using its own tout
    // accessor.
    backupStates(s, t, GetTout(s));
}

void DDoBackupOfStatesValues(VKRSystem *s, double t)
{
    backupStates(s, t, DGetTout(s));
}

void GetBackupOfStatesValues(VKRSystem *s)
{
    StatesBackup *b = InitBackupStates(s);
    SetTout(s, b->tout);
    restoreStates(s);
}

void DGetBackupOfStatesValues(VKRSystem *s)
{
    StatesBackup *b = InitBackupStates(s);
    DSetTout(s, b->tout);
    restoreStates(s);
}

void FreeBackupstatesData(StatesBackup *b)
{
    // Frees the arrays and nulls them but leaves the record, which the caller frees.
    if (!b) return;
    std::free(b->states);
    std::free(b->discStates);
    std::free(b->vars);
    b->states = nullptr;
    b->discStates = nullptr;
    b->vars = nullptr;
}

}  // extern "C"
