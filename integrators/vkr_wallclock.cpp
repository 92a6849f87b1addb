// Wall-clock pacing: after a request, the solvers sleep whenever simulated
// time runs ahead of the time elapsed since the start of the run.
#include "integrators/vkr_wallclock.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "integrators/vkr_integrators.h"
#include "runtime/vkr_fixedstep.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"

namespace {

// Returns the record of the global system, or null when there is no system or it has no record;
// each hook below then returns without acting.
WallClockSyncHandling *current()
{
    VKRSystem *s = GetGlobalSystem();
    return s ? s->wallClock : nullptr;
}

uint64_t ticks(const VkrFileTime &t) { return (uint64_t(t.high) << 32) | t.low; }

VkrFileTime readClock()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Seconds and nanoseconds become one count of 100-nanosecond ticks, and anything under 100 ns
    // is dropped. For example, 2 s and 350 ns gives 20000000 + 3 = 20000003. Because the clock is
    // monotonic, differences between readings do not jump when the system clock is set.
    const uint64_t v = uint64_t(ts.tv_sec) * 10000000u + uint64_t(ts.tv_nsec) / 100u;
    return VkrFileTime{uint32_t(v & 0xffffffffu), uint32_t(v >> 32)};
}

}  // namespace

extern "C" {

WallClockSyncHandling *InitWallClockSyncHandling(VKRSystem *system)
{
    // An existing record is zeroed in place rather than replaced, so the at-end registration made
    // when it was created still points at it.
    if (system->wallClock) {
        ClearWallClockSyncHandling(0, system->wallClock);
        return system->wallClock;
    }
    system->wallClock = CreateWallClockSyncHandling(system);
    return system->wallClock;
}

WallClockSyncHandling *CreateWallClockSyncHandling(VKRSystem *system)
{
    auto *w = static_cast<WallClockSyncHandling *>(std::calloc(1, sizeof(WallClockSyncHandling)));
    if (!w) return nullptr;
    // Every run ends with pacing off.
    VkrInstallAtEndPtrEx(system, ClearWallClockSyncHandling, w);
    return w;
}

void ClearWallClockSyncHandling(int, void *record)
{
    // Zeroing also clears requested, so neither sync hook acts until SignalSimulationNeedSync is
    // called again.
    if (record) *static_cast<WallClockSyncHandling *>(record) = WallClockSyncHandling{};
}

void SignalSimulationNeedSync(int mode, double factor)
{
    WallClockSyncHandling *w = current();
    if (!w) return;
    w->mode = mode;
    w->factor = factor;
    w->requested = 1;
}

void InitializeWallClock(void)
{
    WallClockSyncHandling *w = current();
    if (!w) return;
    w->start = readClock();
    w->last = w->start;
}

double GetTimeSinceStart(void)
{
    WallClockSyncHandling *w = current();
    if (!w) return 0.0;
    w->now = readClock();
    w->last = w->now;
    // The tick difference times 1e-7 gives seconds. Calling this also refreshes now and last.
    return double(ticks(w->now) - ticks(w->start)) * 1e-7;
}

void SleepSimulation(double *seconds)
{
    // The sleep is truncated to whole milliseconds, and anything under 1 ms is skipped. For
    // example, 0.0025 s sleeps 2 ms.
    const int ms = int(*seconds * 1000.0);
    if (ms <= 0) return;
    timespec ts{ms / 1000, long(ms % 1000) * 1000000L};
    // After an interrupted sleep, nanosleep leaves the unslept time in ts, so the loop sleeps only
    // what is left.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

void SyncVarStepSolverWithWallClock(double t)
{
    WallClockSyncHandling *w = current();
    if (!w || w->requested != 1) return;
    w->elapsed = GetTimeSinceStart();
    if (w->mode != 1) return;
    // Simulated time, capped at the final time, is the target and factor is not used here. For
    // example, t = 5 with 3.2 s elapsed sleeps 1.8 s.
    w->sleepTime = std::min(t, getfinaltime_()) - w->elapsed;
    if (w->sleepTime > 0.0) SleepSimulation(&w->sleepTime);
}

void SyncFixedStepSolverWithWallClock(double *elapsed, double *sleep)
{
    WallClockSyncHandling *w = current();
    if (!w || w->requested != 1) return;
    *elapsed = GetTimeSinceStart();
    if (w->mode != 1) return;
    // On an intermediate step neither the counter nor *sleep changes, so the caller's previous
    // *sleep is slept again. Example: counted 1.0, h 0.1, factor 2, elapsed 1.5 gives (1.1)*2 -
    // 1.5 = 0.7 s.
    if (!isintermstep_()) {
        const double h = getfixedtimestep_();
        *sleep = (w->fixedStepTime + h) * w->factor - *elapsed;
        w->fixedStepTime += h;
    }
    if (*sleep > 0.0) SleepSimulation(sleep);
    *sleep = std::max(*sleep, 0.0);
}

void UpdateVarStepValues(double *elapsed, double *sleep)
{
    WallClockSyncHandling *w = current();
    *elapsed = GetTimeSinceStart();
    *sleep = w && w->sleepTime > 0.0 ? w->sleepTime : 0.0;
}

}  // extern "C"
