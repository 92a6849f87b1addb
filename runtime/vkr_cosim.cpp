/*
 * Holds one lazily made co-simulation record and a few separate process-wide flags behind a C
 * interface. Setters create the record through data() on first use; the Is/Are/get queries read it
 * without creating it and report 0, NULL or false while it is absent. The slave-file ids and the
 * early-stop time live in the record. The backup, master and roll-back flags are plain globals
 * that InitZrnDpData does not reset.
 */
#include "runtime/vkr_cosim.h"

#include <stdio.h>
#include <stdlib.h>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_messages.h"

namespace {

// Made on first use and kept until the library is unloaded.
ZrnDpData *g_data = nullptr;
// Its destructor runs at static destruction and frees whatever record is current then.
struct FreedAtUnload {
    FreedAtUnload() = default;
    FreedAtUnload(const FreedAtUnload &) = delete;
    FreedAtUnload &operator=(const FreedAtUnload &) = delete;
    ~FreedAtUnload() { free(g_data); }
} freeData;
int g_backupRequest = 0;
int g_hydrMaster = 0;
int g_rollbackInSlave = 1;

// Setters go through this, so the first setter call creates the record.
ZrnDpData *data() { return g_data ? g_data : InitZrnDpData(); }

}  // namespace

extern "C" {

int AreZrnDpDataInit(void) { return g_data != nullptr; }

ZrnDpData *CreateZrnDpData(void) {
    ZrnDpData *d = static_cast<ZrnDpData *>(calloc(1, sizeof(ZrnDpData)));
    if (!d) MemoryError("CreateZrnDpData");
    return d;
}

// Replaces any existing record with a zeroed one, so every earlier setting is lost.
ZrnDpData *InitZrnDpData(void) {
    ZrnDpData *d = CreateZrnDpData();
    free(g_data);
    g_data = d;
    return d;
}

void SetZrnDpModelType(int type) { data()->modelType = type; }

int IsZrnDpModelTypeSet(void) { return g_data && g_data->modelType != 0; }
int IsZrnDpMasterModel(void) { return g_data && g_data->modelType == 1; }
int IsZrnDpSlaveModel(void) { return g_data && g_data->modelType == 2; }

void RegisterZrnDpSlaveFileIds(int id1, int id2) {
    ZrnDpData *d = data();
    d->modelType = 2;
    d->slaveFileId1 = id1;
    d->slaveFileId2 = id2;
}

int AreZrnDpFileIdsSet(void) {
    return g_data && g_data->slaveFileId1 > 0 && g_data->slaveFileId2 > 0;
}

void GetZrnDpSlaveFileIds(int *id1, int *id2) {
    *id1 = g_data ? g_data->slaveFileId1 : 0;
    *id2 = g_data ? g_data->slaveFileId2 : 0;
}

// fileNamePtr is cleared first, so it is non-null only after a successful build. For example,
// circuit "pump" with extension "3" gives "pump.zrnqx.dp.3".
int SetZrnDpFullFileName(const char *circuitName, const char *extension) {
    ZrnDpData *d = data();
    d->fileNamePtr = nullptr;
    if (!circuitName) return -1;
    int n = extension ? snprintf(d->fileName, sizeof d->fileName, "%s.zrnqx.dp.%s", circuitName,
                                 extension)
                      : snprintf(d->fileName, sizeof d->fileName, "%s.zrnqx.dp", circuitName);
    // A name that does not fit in fileName, for example a 600-character circuit name, leaves an
    // empty string and returns -1 rather than a truncated name.
    if (n < 0 || n >= static_cast<int>(sizeof d->fileName)) {
        d->fileName[0] = '\0';
        return -1;
    }
    d->fileNamePtr = d->fileName;
    return 0;
}

int InitMasterFileName(void) {
    // The extension itself tells a batch run; the guarded query would stop
    // a run whose type is not validated yet.
    return SetZrnDpFullFileName(GetCircuitName(), GetFileNameExtension());
}

const char *GetZrnDpFullFileName(void) {
    if (!g_data) return nullptr;
    // Only a master builds its name on first request; a slave or an unset type gets NULL until
    // SetZrnDpFullFileName succeeds.
    if (g_data->modelType == 1 && !g_data->fileNamePtr) InitMasterFileName();
    return g_data->fileNamePtr;
}

void notifyDpMasterStoppedBeforeEndTime(double t) {
    ZrnDpData *d = data();
    d->masterStopped = 1;
    d->newFinalTime = t;
}

int hasDpMasterStoppedBeforeEndTime(void) { return g_data ? g_data->masterStopped : 0; }
double getDpMasterNewFinalTime(void) { return g_data ? g_data->newFinalTime : 0.0; }

int isIntegrationStopRequired(void) {
    // A true IsZrnDpSlaveModel implies the record exists, so g_data is not null here.
    return IsZrnDpSlaveModel() && g_data->masterStopped ? 1 : 0;
}

void notifyStateBackup(void) { g_backupRequest = 1; }
int isStateBackupRequired(void) { return g_backupRequest; }
void resetBackupRequest(void) { g_backupRequest = 0; }

void SetHydrDPMaster(void) { g_hydrMaster = 1; }
int IsHydrDPMaster(void) { return g_hydrMaster; }

void SetSkipRollbackInSlave(void) { g_rollbackInSlave = 0; }
int IsRollbackInSlave(void) { return g_rollbackInSlave; }

}  // extern "C"
