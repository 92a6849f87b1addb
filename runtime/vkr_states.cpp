/*
 * Holds per-system switches on the continuous states. Locked flags come from the circuit's ".lock"
 * file or from memory into the system's locked array, and IsStateLocked reads them back. Enable
 * flags live in a table created lazily in a property slot of the global system and freed at exit
 * or by FreeStateStatus. enableState_ keeps a count of disabled states, and applyStateStatus
 * zeroes the derivatives of disabled states only while that count is positive.
 */
#include "runtime/vkr_states.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/vkr_fileopen.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"

namespace {

// Position of "VKR_STATE_STATUS" in the property table, found on first use.
int statusSlot()
{
    // Looked up once per process; every system uses the same slot.
    static int slot = VkrGetPropertyIndex("VKR_STATE_STATUS");
    return slot;
}

void freeTable(StateStatus **where)
{
    if (!*where)
        return;
    std::free((*where)->enabled);
    std::free(*where);
    *where = nullptr;
}

void freeAtEnd(int, void *slotAddress)
{
    freeTable(reinterpret_cast<StateStatus **>(slotAddress));
}

}  // namespace

extern "C" {

int SetUpLockedStates(const char *circuitName)
{
    VKRSystem *sys = GetGlobalSystem();
    if (!sys || sys->nExplicit <= 0 || !sys->locked)
        return 0;
    std::string name = std::string(circuitName ? circuitName : "") + ".lock";
    FILE *f = vkr::openStream(name.c_str(), "r", "locked-states file");
    // errno is taken right after the failed open, before the messages below can change it.
    const int error = f ? 0 : errno;
    if (!f) {
        vkrfprintf(stderr, "Unable to open file %s\n", name.c_str());
        // No file locks nothing. One that is there but cannot be read would
        // drop the locks it holds: told with the system's reason, and a
        // stabilizing run, which would settle the states it was to keep,
        // stops.
        if (error == ENOENT || error == ENOTDIR) return 1;
        vkrfprintf(stderr, "%s\n", std::strerror(error));
        if (isstabrun_()) {
            vkrfprintf(stderr, "The stabilizing run stops rather than run with no state locked.\n");
            VkrExit(1);
        }
        return 1;
    }
    int m = sys->nExplicit;
    vkr::tellLayout(f, name.c_str(), m, "explicit states", true);
    int result = 0;
    for (int i = 0; i < m; ++i) {
        int v = 0;
        // A value that a NUL byte starts or follows may be cut short, and one
        // that is not whole is no flag: unread.
        vkr::Refusal why;
        if (!vkr::readIntValue(f, &v, &why)) {
            if (why) vkrfprintf(stderr, "%s", vkr::refusalText(name.c_str(), "value", i + 1, why).c_str());
            vkrfprintf(stderr, "Cannot read file %s.\n", name.c_str());
            // Values read before the short one stay; with m = 3 and two values, only state 3 is
            // unlocked and the message says "3 to 3".
            vkrfprintf(stderr, "Will assume explicit states %d to %d are unlocked.\n", i + 1, m);
            for (int j = i; j < m; ++j)
                sys->locked[j] = 0;
            result = 1;
            break;
        }
        sys->locked[i] = v;
    }
    std::fclose(f);
    // 0 when all m flags were read, 1 when some were assumed unlocked.
    return result;
}

int IsStateLocked(int i)
{
    VKRSystem *sys = GetGlobalSystem();
    // i is 0-based; the messages below count from 1.
    if (sys && sys->locked && i >= 0 && i < sys->nExplicit)
        return sys->locked[i];
    vkrfprintf(stderr, "Fatal error in IsStateLocked.\n");
    vkrfprintf(stderr, "Request for status of explicit state number %d", i + 1);
    if (sys && i >= sys->nExplicit)
        vkrfprintf(stderr, " but there are %d explicit states", sys->nExplicit);
    vkrfprintf(stderr, ".\nTerminating the simulation.\n\n");
    VkrExit(1);
}

int SetUpLockedStatesFromMemory(VKRSystem *system, int n, const int *flags)
{
    int m = system->nExplicit;
    // Returns 1 and changes nothing when fewer than m flags are offered; flags past m are ignored.
    if (!system->locked || m <= 0 || n < m || !flags)
        return 1;
    for (int i = 0; i < m; ++i)
        system->locked[i] = flags[i];
    return 0;
}

StateStatus *InitializeEnableStatesIfNecessary(void)
{
    VKRSystem *sys = GetGlobalSystem();
    void **slot = &sys->props[statusSlot()];
    if (*slot)
        return static_cast<StateStatus *>(*slot);
    int n = GetNumStates();
    auto *table = static_cast<StateStatus *>(std::calloc(1, sizeof(StateStatus)));
    // At least one int is allocated, so a system with no states still gets a non-null array.
    int *enabled = static_cast<int *>(std::malloc(sizeof(int) * (n > 0 ? n : 1)));
    if (!table || !enabled) {
        std::free(table);
        std::free(enabled);
        MemoryError("InitializeEnableStatesIfNecessary");
    }
    for (int i = 0; i < n; ++i)
        enabled[i] = 1;
    table->enabled = enabled;
    *slot = table;
    VkrInstallAtEndPtr(freeAtEnd, slot);
    return table;
}

int enableState_(double *stateVariable, int *enable)
{
    if (*enable != 0 && *enable != 1)
        return 0;
    int i = GetStateVarIndex(stateVariable);
    if (i < 0) {
        vkrfprintf(stderr, "\nEnableState error: variable not found in Y array.\n");
        return 0;
    }
    StateStatus *table = InitializeEnableStatesIfNecessary();
    // The count moves only on a real change: disabling an already disabled state again counts it
    // once.
    if (table->enabled[i] && !*enable)
        table->disabledCount++;
    else if (!table->enabled[i] && *enable)
        table->disabledCount--;
    table->enabled[i] = *enable;
    return 1;
}

int getStateStatus_(int *i)
{
    return InitializeEnableStatesIfNecessary()->enabled[*i];
}

void applyStateStatus(double *derivatives, int n)
{
    VKRSystem *sys = GetGlobalSystem();
    auto *table = static_cast<StateStatus *>(sys->props[statusSlot()]);
    // With no table or no disabled state the derivatives are left untouched; otherwise each is
    // multiplied by its 0 or 1 flag, so n must not exceed the table's state count.
    if (!table || table->disabledCount < 1)
        return;
    for (int i = 0; i < n; ++i)
        derivatives[i] *= table->enabled[i];
}

void FreeStateStatus(void)
{
    VKRSystem *sys = GetGlobalSystem();
    freeTable(reinterpret_cast<StateStatus **>(&sys->props[statusSlot()]));
}

void SetAssemblyNecessary_(int *flag) { GetGlobalSystem()->assemblyNeeded = *flag; }
int IsAssemblyNecessary_(void) { return GetGlobalSystem()->assemblyNeeded; }

}  // extern "C"
