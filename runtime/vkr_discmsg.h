// Discontinuity messages (the ring of the last 20 kept in the
// DiscontinuityHandling record) and the per-component discontinuity counts
// that the performance log writes as "DISC" events.
#pragma once

#include <stdio.h>

struct VKRSystem;
struct DiscontinuityHandling;

struct DiscLogEntry {
    int type;        // 0 submodel, 2 input change
    char name[80];
    int instance;
    int count;
};

struct DiscLog {
    int capacity;
    int count;
    struct DiscLogEntry **order;    // sorted by name, then instance
    struct DiscLogEntry *entries;   // in order of creation
    int active;
};

// Room a caller of GetDiscInfoFromList must give the message text.
enum { VKR_DISC_TEXT_LEN = 160 };

#ifdef __cplusplus
extern "C" {
#endif

// Message ring of the current system.
void FlushMessage(int type, const char *name, int instance);
void SetSimTime(double t);
double GetSimTime(void);
void CorrectMessageCount(void);
void DisableMessages(void);
void EnableMessages(void);
int GetDiscInfoFromList(int position, char *text, int *type, char *name, int *instance);
// The same on a given record.
int vkrDiscInfoFrom(const struct DiscontinuityHandling *dh, int position, char *text, int *type,
                    char *name, int *instance);
void PrintMessages(int advice);
void PrintLastMessage(FILE *stream);

// Discontinuity log.
struct DiscLog *DISCLOG_Create(void);
void DISCLOG_Delete(struct DiscLog *log);
void DISCLOG_SetParam(int mode);
int DISCLOG_IsActive(void);
void DISCLOG_Init(struct DiscLog *log, int n);
void DISCLOG_Clean(struct DiscLog *log);
void DISCLOG_Finalize(void);
struct DiscLog *DISCLOG_IncreaseSize(struct DiscLog *log);
int DISCLOG_Insert_Adr(struct DiscLogEntry **order, int from, int to);
void DISCLOG_Add(int type, const char *name, int instance);
void DISCLOG_SaveLastDiscontinuities(void);

#ifdef __cplusplus
}

// Records a message in a given record; resdis uses it with the system it is handed.
void vkrFlushMessageTo(DiscontinuityHandling *dh, int type, const char *name, int instance);
#endif
