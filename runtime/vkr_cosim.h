// Process-wide marks of a distributed co-simulation (master or slave role,
// the master's early stop, state backup and roll-back requests). Nothing in
// this model sets them; the step-wise drivers read their defaults.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define VKR_ZRNDP_NAME_SIZE 512

typedef struct ZrnDpData {
    int modelType;          // 0 not set, 1 master, 2 slave
    int slaveFileId1;
    int slaveFileId2;
    char fileName[VKR_ZRNDP_NAME_SIZE];
    char *fileNamePtr;      // fileName when valid, else NULL
    int masterStopped;
    double newFinalTime;
} ZrnDpData;

int AreZrnDpDataInit(void);
ZrnDpData *CreateZrnDpData(void);
ZrnDpData *InitZrnDpData(void);
void SetZrnDpModelType(int type);
int IsZrnDpModelTypeSet(void);
int IsZrnDpMasterModel(void);
int IsZrnDpSlaveModel(void);
void RegisterZrnDpSlaveFileIds(int id1, int id2);
int AreZrnDpFileIdsSet(void);
void GetZrnDpSlaveFileIds(int *id1, int *id2);
int SetZrnDpFullFileName(const char *circuitName, const char *extension);
int InitMasterFileName(void);
const char *GetZrnDpFullFileName(void);
void notifyDpMasterStoppedBeforeEndTime(double t);
int hasDpMasterStoppedBeforeEndTime(void);
double getDpMasterNewFinalTime(void);
int isIntegrationStopRequired(void);
void notifyStateBackup(void);
int isStateBackupRequired(void);
void resetBackupRequest(void);
void SetHydrDPMaster(void);
int IsHydrDPMaster(void);
void SetSkipRollbackInSlave(void);
int IsRollbackInSlave(void);

#ifdef __cplusplus
}
#endif
