/*
 * Keeps the current global system's discontinuity messages in two forms. A fixed ring holds the
 * most recent messages with their simulation times. It is trimmed when time is set back and is
 * read back as text for stderr reports. A growable log counts each distinct name and instance over
 * the run. It stays sorted through an array of pointers into its entries.
 * DISCLOG_SaveLastDiscontinuities copies the newest ring message into the log, and does so only
 * while the log is active.
 */
#include "runtime/vkr_discmsg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"

namespace {

DiscontinuityHandling *current()
{
    return GetGlobalSystem()->discHandling;
}

DiscLog *currentLog()
{
    return GetGlobalSystem()->discLog;
}

// Bounded copy without formatting: messages are recorded inside model
// evaluations.
void copyName(char *to, const char *from, std::size_t room)
{
    // Copies at most room-1 characters and always terminates the result; a null source gives an
    // empty string. For example, room 4 with "ABCDE" gives "ABC".
    std::size_t n = 0;
    if (from)
        while (n + 1 < room && from[n])
            ++n;
    std::memcpy(to, from ? from : "", n);
    to[n] = '\0';
}

void freeArrays(DiscLog *log)
{
    std::free(log->order);
    std::free(log->entries);
    log->order = nullptr;
    log->entries = nullptr;
    log->capacity = 0;
    log->count = 0;
}

// Sized for n entries, both arrays zeroed; false when out of memory.
bool allocArrays(DiscLog *log, int n)
{
    // Both arrays are needed together, so if either allocation fails, both are freed, and capacity
    // and count go back to 0.
    log->order = static_cast<DiscLogEntry **>(std::calloc(n, sizeof(DiscLogEntry *)));
    log->entries = static_cast<DiscLogEntry *>(std::calloc(n, sizeof(DiscLogEntry)));
    if (!log->order || !log->entries) {
        freeArrays(log);
        return false;
    }
    log->capacity = n;
    return true;
}

}  // namespace

void vkrFlushMessageTo(DiscontinuityHandling *dh, int type, const char *name, int instance)
{
    // Until the ring is full, a message takes the next position, using the slot msgOrder already
    // names there. Once it is full, positions and their times shift down by one, dropping the
    // oldest. The new last position then takes the slot after the previous last one. With four
    // slots in order 2,3,0,1, the shift leaves 3,0,1 and the new slot is 2, the one just dropped.
    if (dh->msgCount < VKR_DISC_MESSAGES) {
        dh->msgCount++;
    } else {
        int last = dh->msgOrder[VKR_DISC_MESSAGES - 1];
        std::memmove(dh->msgOrder, dh->msgOrder + 1, (VKR_DISC_MESSAGES - 1) * sizeof(int));
        std::memmove(dh->msgTime, dh->msgTime + 1, (VKR_DISC_MESSAGES - 1) * sizeof(double));
        dh->msgOrder[VKR_DISC_MESSAGES - 1] = (last + 1) % VKR_DISC_MESSAGES;
    }
    int pos = dh->msgCount - 1;
    int slot = dh->msgOrder[pos];
    copyName(dh->msgName[slot], name, VKR_DISC_NAME_LEN);
    dh->msgType[slot] = type;
    dh->msgInstance[slot] = instance;
    // Times are indexed by position, while names, types and instances are indexed by slot, which
    // is why only msgOrder and msgTime are shifted.
    dh->msgTime[pos] = dh->simTime;
}

extern "C" {

void FlushMessage(int type, const char *name, int instance)
{
    vkrFlushMessageTo(current(), type, name, instance);
}

void SetSimTime(double t)
{
    DiscontinuityHandling *dh = current();
    dh->simTime = t;
    if (dh->recordingOff)
        return;
    // Keeps positions up to the last one stamped before t and hides the rest by lowering the count
    // only; their contents stay in the arrays. For example, times 1, 2, 3 with t = 2.5 leave two
    // messages.
    int keep = 0;
    for (int i = 0; i < dh->msgCount; ++i)
        if (dh->msgTime[i] < t)
            keep = i + 1;
    dh->msgCount = keep;
}

double GetSimTime(void) { return current()->simTime; }

void CorrectMessageCount(void)
{
    DiscontinuityHandling *dh = current();
    // Makes the next position visible again with the contents it still holds, such as one hidden
    // by SetSimTime.
    if (!dh->recordingOff && dh->msgCount < VKR_DISC_MESSAGES)
        dh->msgCount++;
}

void DisableMessages(void) { current()->recordingOff = 1; }
void EnableMessages(void) { current()->recordingOff = 0; }

int GetDiscInfoFromList(int position, char *text, int *type, char *name, int *instance)
{
    return vkrDiscInfoFrom(current(), position, text, type, name, instance);
}

int vkrDiscInfoFrom(const DiscontinuityHandling *dh, int position, char *text, int *type, char *name,
                    int *instance)
{
    // The position is mapped to its slot without a range check; PrintMessages, PrintLastMessage
    // and DISCLOG_SaveLastDiscontinuities pass positions below msgCount. Each text ends ready for
    // a time to follow.
    int slot = dh->msgOrder[position];
    int t = dh->msgType[slot];
    const char *n = dh->msgName[slot];
    int inst = dh->msgInstance[slot];
    switch (t) {
    case 0:
        std::snprintf(text, VKR_DISC_TEXT_LEN, "%s instance %d discontinuity at ", n, inst);
        break;
    case 1:
        std::snprintf(text, VKR_DISC_TEXT_LEN, "%s instance %d request for panic step reduction at ", n, inst);
        break;
    case 2:
        std::snprintf(text, VKR_DISC_TEXT_LEN, "User triggered discontinuity at ");
        // A user-triggered entry reports this fixed name and instance 0, whatever was recorded for
        // it.
        n = "MODEL_INPUT_CHANGE";
        inst = 0;
        break;
    case 3:
        std::snprintf(text, VKR_DISC_TEXT_LEN, "Discontinuity in unknown submodel ");
        break;
    default:
        vkrfprintf(stderr, "error in discontinuities handling, the disc. type is unknown \n");
        vkrfprintf(stderr, "Terminating the program\n\n");
        VkrExit(1);
        return t;
    }
    *type = t;
    // For type 3, the caller's name and instance are left as they were.
    if (t != 3) {
        copyName(name, n, VKR_DISC_NAME_LEN);
        *instance = inst;
    }
    return t;
}

void PrintMessages(int advice)
{
    DiscontinuityHandling *dh = current();
    if (dh->msgCount == 0)
        return;
    vkrfprintf(stderr, "The last %d discontinuity messages were:\n\n", dh->msgCount);
    char text[VKR_DISC_TEXT_LEN], name[VKR_DISC_NAME_LEN];
    int type = 0, instance = 0;
    for (int i = 0; i < dh->msgCount; ++i) {
        GetDiscInfoFromList(i, text, &type, name, &instance);
        vkrfprintf(stderr, "   %s %g s\n", text, dh->msgTime[i]);
    }
    // Advice 0 only suggests that no equilibrium exists; any other value prints the model-error
    // hints instead.
    if (advice == 0) {
        vkrfprintf(stderr, "\n\nYour system may not have an equilibrium state.\n\n");
        return;
    }
    vkrfprintf(stderr, "\n");
    vkrfprintf(stderr, "There is probably an error in your model.\n\n");
    vkrfprintf(stderr, "IF YOU HAVE JUST ADDED A NEW SUBMODEL,\n");
    vkrfprintf(stderr, "CHECK THE DISCONTINUITY HANDLING.\n\n");
    vkrfprintf(stderr, "However, you could try the following:\n\n");
    vkrfprintf(stderr, "(i)   Restart the run as a continuation run.\n");
    vkrfprintf(stderr, "(ii)  Restart the run as a continuation run\n");
    vkrfprintf(stderr, "      with a REDUCED tolerance.\n");
    vkrfprintf(stderr, "(iii) Repeat the whole run from the beginning\n");
    vkrfprintf(stderr, "      with a REDUCED tolerance.\n\n");
}

void PrintLastMessage(FILE *stream)
{
    DiscontinuityHandling *dh = current();
    if (dh->msgCount == 0)
        return;
    char text[VKR_DISC_TEXT_LEN], name[VKR_DISC_NAME_LEN];
    int type = 0, instance = 0;
    // Only the newest message's text is printed, without its time.
    GetDiscInfoFromList(dh->msgCount - 1, text, &type, name, &instance);
    vkrfprintf(stream, "%s", text);
}

DiscLog *DISCLOG_Create(void)
{
    return static_cast<DiscLog *>(std::calloc(1, sizeof(DiscLog)));
}

void DISCLOG_Delete(DiscLog *log)
{
    if (!log)
        return;
    freeArrays(log);
    std::free(log);
}

void DISCLOG_SetParam(int mode)
{
    if (mode != 0 && mode != 1) {
        vkrfprintf(stderr, "Invalid value for discontinuity logging mode in DISCLOG_SetParam\n");
        VkrExit(1);
        return;
    }
    currentLog()->active = mode;
}

int DISCLOG_IsActive(void)
{
    DiscLog *log = currentLog();
    return log ? log->active : 0;
}

void DISCLOG_Init(DiscLog *log, int n)
{
    if (!log || !log->active)
        return;
    freeArrays(log);
    // An inactive log gets no arrays, and n = 0 means 20 entries. Old arrays are freed first, so
    // calling this again does not leak them.
    if (!allocArrays(log, n == 0 ? 20 : n))
        MemoryError("DISCLOG_Init");
}

void DISCLOG_Clean(DiscLog *log)
{
    if (!log || !log->active || !log->entries)
        return;
    // Only the used entries are zeroed; the arrays and capacity are kept for reuse.
    std::memset(log->order, 0, log->count * sizeof(DiscLogEntry *));
    std::memset(log->entries, 0, log->count * sizeof(DiscLogEntry));
    log->count = 0;
}

// The record stays with its system until the system is freed, so that a
// later run of the same system finds a valid (empty) log.
void DISCLOG_Finalize(void)
{
    VKRSystem *sys = GetGlobalSystem();
    if (sys && sys->discLog)
        freeArrays(sys->discLog);
}

DiscLog *DISCLOG_IncreaseSize(DiscLog *log)
{
    DiscLog *grown = DISCLOG_Create();
    // Capacity becomes count + 20. Entries are copied in sorted order, so entry i of the grown log
    // is order[i]. Pointers into the old log die with it, which is why the order array is rebuilt,
    // not copied. On failure, the old log is returned as it was.
    if (!grown || !allocArrays(grown, log->count + 20)) {
        std::free(grown);
        MemoryError("DISCLOG_IncreaseSize");
        return log;
    }
    for (int i = 0; i < log->count; ++i) {
        grown->entries[i] = *log->order[i];
        grown->order[i] = &grown->entries[i];
    }
    grown->count = log->count;
    grown->active = log->active;
    DISCLOG_Delete(log);
    return grown;
}

int DISCLOG_Insert_Adr(DiscLogEntry **order, int from, int to)
{
    // Opens a hole at index to by moving order[to..from-1] up one place; from is the current
    // count, so the last pointer lands at from, which must be below capacity.
    if (from > to)
        std::memmove(order + to + 1, order + to, (from - to) * sizeof(DiscLogEntry *));
    return to;
}

void DISCLOG_Add(int type, const char *name, int instance)
{
    // Only types 0 and 2 are counted; this function does not check the log's active flag.
    if (type != 0 && type != 2)
        return;
    VKRSystem *sys = GetGlobalSystem();
    DiscLog *log = sys->discLog;
    int at = log->count;
    // Walks the order, sorted by name and then instance. A match raises its count, the first
    // greater entry gives the insertion index, and no greater entry leaves the index at the end.
    for (int i = 0; i < log->count; ++i) {
        DiscLogEntry *e = log->order[i];
        int c = std::strcmp(e->name, name);
        if (c == 0 && e->instance == instance) {
            e->count++;
            return;
        }
        if (c > 0 || (c == 0 && e->instance > instance)) {
            at = i;
            break;
        }
    }
    // A log that was never sized (capacity 0) grows here as well.
    if (log->count + 1 >= log->capacity) {
        // Growth keeps each sorted position, so at stays valid. Growing when count + 1 reaches
        // capacity, for example count 19 of 20, gives 39 places.
        log = DISCLOG_IncreaseSize(log);
        sys->discLog = log;
    }
    // The new entry takes the next free entry in the entries array; only its pointer goes into the
    // sorted order.
    DiscLogEntry *e = &log->entries[log->count];
    copyName(e->name, name, sizeof e->name);
    e->instance = instance;
    e->count = 1;
    e->type = type;
    DISCLOG_Insert_Adr(log->order, log->count, at);
    log->order[at] = e;
    log->count++;
}

void DISCLOG_SaveLastDiscontinuities(void)
{
    DiscontinuityHandling *dh = current();
    // Nothing is logged while logging is inactive or the ring is empty, and only the newest ring
    // message is taken.
    if (!DISCLOG_IsActive() || dh->msgCount == 0)
        return;
    char text[VKR_DISC_TEXT_LEN], name[VKR_DISC_NAME_LEN] = "";
    int type = 0, instance = 0;
    GetDiscInfoFromList(dh->msgCount - 1, text, &type, name, &instance);
    DISCLOG_Add(type, name, instance);
}

}  // extern "C"
