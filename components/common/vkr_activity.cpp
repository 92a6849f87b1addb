// Activity accumulation: the time integral of the absolute power of each
// registered element, kept per system in the property slot "ACTIVITY".
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/common/vkr_common.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_strings.h"

namespace {

// Each entry owns its four strings, which freeEntries releases. accumulated is the running
// integral, and lastPower and lastTime hold the previous sample for the next step. variable is the
// caller's output, written at every call.
struct ActivityEntry {
    char *key;          // CODE_LETTER_INSTANCE
    char *code;
    int instance;
    char *domain;
    char *letter;
    double accumulated; // J
    double lastPower;   // W
    double lastTime;    // s
    double *variable;
};

// The record is calloc'd, so an empty list has a null array and zero count and capacity. count
// entries are in use out of capacity allocated.
struct ActivityList {
    ActivityEntry *entries;
    int count;
    int capacity;
};

int activitySlot = -1;

// Looks up the property index on first use and caches it in activitySlot (-1 until then), so every
// system shares the same slot index.
int slotIndex()
{
    if (activitySlot < 0) activitySlot = VkrGetPropertyIndex("ACTIVITY");
    return activitySlot;
}

// The current system's list, or NULL when none exists yet.
ActivityList *findList()
{
    VKRSystem *s = GetGlobalSystem();
    if (!s || !s->props) return nullptr;
    return static_cast<ActivityList *>(s->props[slotIndex()]);
}

// Unlike findList, this does not test for a missing system or property array. The record starts
// zeroed, so registerEntry sees an empty list.
ActivityList *getOrCreateList()
{
    VKRSystem *s = GetGlobalSystem();
    void *&slot = s->props[slotIndex()];
    if (!slot) {
        slot = std::calloc(1, sizeof(ActivityList));
        if (!slot) MemoryError("setactivity");
    }
    return static_cast<ActivityList *>(slot);
}

// Releases only the entries. The list record itself stays in the property slot, and a null list
// does nothing.
void freeEntries(ActivityList *list)
{
    if (!list) return;
    for (int i = 0; i < list->count; i++) {
        ActivityEntry &e = list->entries[i];
        std::free(e.key);
        std::free(e.code);
        std::free(e.domain);
        std::free(e.letter);
    }
    std::free(list->entries);
    // A second run registers and allocates afresh.
    list->entries = nullptr;
    list->count = 0;
    list->capacity = 0;
}

// Installed through VkrInstallAtEnd and ignores both arguments. It acts on whichever system's list
// is current when it runs.
void freeAllAtEnd(int, int)
{
    freeEntries(findList());
}

char *copyText(const char *text)
{
    char *c = nullptr;
    if (!CopyString(&c, text)) MemoryError("setactivity");
    return c;
}

// The array grows ten entries at a time: 0 to 10, then 20. The end handler is installed only when
// the array is null, which is on the first growth after every freeEntries.
void registerEntry(ActivityList *list, int *slot, double *variable, const char *code,
                   int instance, const char *domain, const char *letter, double t)
{
    if (list->count >= list->capacity) {
        int capacity = list->capacity + 10;
        if (!list->entries) VkrInstallAtEnd(freeAllAtEnd, 0);
        void *grown = std::realloc(list->entries, sizeof(ActivityEntry) * size_t(capacity));
        if (!grown) MemoryError("setactivity");
        list->entries = static_cast<ActivityEntry *>(grown);
        list->capacity = capacity;
    }
    ActivityEntry &e = list->entries[list->count];
    std::memset(&e, 0, sizeof e);
    e.code = copyText(code);
    e.domain = copyText(domain);
    e.letter = copyText(letter);
    // The key length is measured first and the key allocated with one byte for the terminator:
    // "BAP24", "A" and 3 give "BAP24_A_3", nine characters in ten bytes.
    int n = std::snprintf(nullptr, 0, "%s_%s_%d", code, letter, instance);
    e.key = static_cast<char *>(std::malloc(size_t(n) + 1));
    if (!e.key) MemoryError("setactivity");
    std::snprintf(e.key, size_t(n) + 1, "%s_%s_%d", code, letter, instance);
    e.instance = instance;
    // When isconrun_() is nonzero, the integral resumes from the value already in *variable;
    // otherwise both start at 0.
    if (isconrun_()) {
        e.accumulated = *variable;
    } else {
        e.accumulated = 0.0;
        *variable = 0.0;
    }
    // The registering call adds nothing. The first later call integrates from a zero power at this
    // time.
    e.lastPower = 0.0;
    e.lastTime = t;
    e.variable = variable;
    list->count++;
    *slot = list->count;
}

}  // namespace

extern "C" {

// The first call for a slot only registers the entry; every later call adds one step of the
// integral and writes it to *variable.
void setactivity_(int *slot, double *variable, double *power, const char *code, int *instance,
                  const char *domain, const char *letter)
{
    double t = vkrtim_();
    ActivityList *list = getOrCreateList();
    // A slot that names no entry of this run (the list was freed since)
    // registers anew rather than reading outside the list.
    if (*slot <= 0 || *slot > list->count) {
        // Texts and instance are checked only on registration; later calls ignore them.
        if (!code || !domain || !letter) {
            vkrfprintf(stderr, "\nInvalid text string in setactivity.\n");
            VkrExit(1);
        }
        if (*instance < 1) {
            vkrfprintf(stderr, "\nInvalid instance in setactivity.\n");
            VkrExit(1);
        }
        registerEntry(list, slot, variable, code, *instance, domain, letter, t);
        return;
    }
    // Slots count from 1, so slot 0 stays free to mean unregistered.
    ActivityEntry &e = list->entries[*slot - 1];
    double p0 = e.lastPower, p1 = *power, dt = t - e.lastTime;
    // With no sign change, the step is a trapezoid of |p|: p0=2, p1=4, dt=1 gives 3 J. With a sign
    // change, the two triangles meet where the power crosses zero: p0=2, p1=-2, dt=1 gives
    // (0.5*(4+4))/4 = 1 J.
    if (p1 * p0 >= 0.0)
        e.accumulated += (dt * 0.5) * (std::fabs(p0) + std::fabs(p1));
    else
        e.accumulated += ((dt * 0.5) * (std::fabs(p0) * p0 - std::fabs(p1) * p1)) / (p0 - p1);
    e.lastPower = p1;
    e.lastTime = t;
    *variable = e.accumulated;
}

// Each text is copied into a terminated buffer, and a negative length counts as 0. A null text
// stays null, so registration reports it as invalid. setactivity_ makes its own copies, so these
// buffers are freed on return.
void fsetactivity_(int *slot, double *variable, double *power, int *instance, const char *code,
                   const char *domain, const char *letter, int codeLength, int domainLength,
                   int letterLength)
{
    auto copy = [](const char *text, int length) -> char * {
        if (!text) return nullptr;
        size_t n = length > 0 ? size_t(length) : 0;
        char *c = static_cast<char *>(std::malloc(n + 1));
        if (!c) MemoryError("fsetactivity");
        std::memcpy(c, text, n);
        c[n] = '\0';
        return c;
    };
    char *c = copy(code, codeLength);
    char *d = copy(domain, domainLength);
    char *l = copy(letter, letterLength);
    struct Copies {
        char *c, *d, *l;
        ~Copies()
        {
            std::free(c);
            std::free(d);
            std::free(l);
        }
    } copies{c, d, l};  // freed also when setactivity_ stops the run
    setactivity_(slot, variable, power, c, instance, d, l);
}

int getnbactivity_(void)
{
    ActivityList *list = findList();
    return list ? list->count : 0;
}

// Positions count from 0, unlike slots. A bad position prints a message and returns 0 without
// stopping the run.
double getactivity_(int *position)
{
    ActivityList *list = findList();
    int count = list ? list->count : 0;
    if (!position || *position < 0 || *position >= count) {
        vkrfprintf(stderr, "\nCall to getactivity with invalid position %d\n",
                   position ? *position : -1);
        return 0.0;
    }
    return list->entries[*position].accumulated;
}

// lastTime is kept. The next setactivity_ call therefore integrates from the previous call's time
// with a zero starting power, and the output variables change only then.
void resetactivity_(void)
{
    ActivityList *list = findList();
    if (!list) return;
    for (int i = 0; i < list->count; i++) {
        list->entries[i].accumulated = 0.0;
        list->entries[i].lastPower = 0.0;
    }
}

// The printed index starts at 1, matching the slot numbers.
void printactivities_(void)
{
    ActivityList *list = findList();
    vkrfprintf(stdout, "\n INDEX LIST\n");
    for (int i = 0; list && i < list->count; i++)
        vkrfprintf(stdout, "%d: %s\n", i + 1, list->entries[i].key);
    std::fflush(stdout);
    std::fflush(stderr);
}

void FreeAllActivities(void)
{
    freeEntries(findList());
}

// Unlike FreeAllActivities, this also frees the record and clears the slot, so a later
// getOrCreateList starts a new list.
void DeleteActivityList(VKRSystem *system)
{
    if (!system || !system->props) return;
    int index = slotIndex();
    auto *list = static_cast<ActivityList *>(system->props[index]);
    freeEntries(list);
    std::free(list);
    system->props[index] = nullptr;
}

}  // extern "C"
