/*
 * Counts the work of a run in the system's RunStats and reports it, and measures process CPU and
 * elapsed time in one process-wide record. ClearStatsVars sets the step sentinels, and
 * SetStatsVars hands the integrator pointers into the same record. UpFECount, UpJacCount and
 * SetStep update that record as the run goes. WriteRunStats then prints the totals and closes the
 * performance log for variable-step runs. ProcessTime(0) starts the clocks, and later calls
 * measure from that start.
 */
#include "runtime/vkr_stats.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sys/resource.h>

#include "runtime/vkr_cnumbers.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_perflog.h"
#include "runtime/vkr_results.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"

namespace {

// An adamsSteps[0] holding all ones marks the Adams counts as absent; they are then left out of
// totals and reported as zeros.
constexpr uint64_t kNoAdams = ~uint64_t(0);
const char *const kStatsEnd = "\n\n--------------------------------------------------------------\n";

// Process-wide timing state. CPU times in 100-nanosecond units, the elapsed
// clock in milliseconds.
struct Timing {
    bool haveProcess = false;
    int64_t kernelStart = 0;
    int64_t userStart = 0;
    double clockStart = 0;
    double cpu = 0;
    double wall = 0;
} gTiming;

int64_t toTicks(const timeval &tv)
{
    // For example, 1 s and 5 µs give 10,000,050 ticks.
    return int64_t(tv.tv_sec) * 10000000 + int64_t(tv.tv_usec) * 10;
}

bool processTimes(int64_t *kernel, int64_t *user)
{
    rusage ru{};
    if (getrusage(RUSAGE_SELF, &ru) != 0)
        return false;
    *kernel = toTicks(ru.ru_stime);
    *user = toTicks(ru.ru_utime);
    return true;
}

double monotonicMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double log10OrZero(double x)
{
    // Zero or negative values give 0 rather than a log error.
    return x > 0 ? std::log10(x) : 0.0;
}

bool adamsCounted(const RunStats *s)
{
    return s->adamsSteps[0] != kNoAdams;
}

}  // namespace

extern "C" {

RunStats *CreateRunStatsStruct(void)
{
    return static_cast<RunStats *>(std::calloc(1, sizeof(RunStats)));
}

void DeleteRunStatsStruct(RunStats *stats)
{
    std::free(stats);
}

RunStats *ClearStatsVars(VKRSystem *system)
{
    RunStats *s = system->stats;
    *s = RunStats{};
    // The first real step replaces these sentinels; WriteRunStats compares against them to tell
    // whether any step was recorded.
    s->minStepUsed = 1e30;
    s->maxStepUsed = -1e30;
    return s;
}

void UpFECount(VKRSystem *system) { system->stats->functionEvals++; }
void UpJacCount(VKRSystem *system) { system->stats->jacobianEvals++; }

void SetStatsVars(VKRSystem *system, uint64_t **discontinuities, uint64_t **adams,
                  uint64_t **bdf, double **maxStepUsed, double **minStepUsed)
{
    RunStats *s = system->stats;
    *discontinuities = &s->discontinuities;
    *adams = s->adamsSteps;
    *bdf = s->bdfSteps;
    *maxStepUsed = &s->maxStepUsed;
    *minStepUsed = &s->minStepUsed;
}

void SetStep(VKRSystem *system, double h)
{
    RunStats *s = system->stats;
    s->currentStep = h;
    // 0 stands for none yet: a first h = 0.01 sets both bounds, and a later 0.02 raises only the
    // largest.
    if (s->largestStep == 0 || h > s->largestStep)
        s->largestStep = h;
    if (s->smallestStep == 0 || s->smallestStep > h)
        s->smallestStep = h;
}

uint64_t GetNumFE(VKRSystem *system) { return system->stats->functionEvals; }
uint64_t GetNumJacs(VKRSystem *system) { return system->stats->jacobianEvals; }
uint64_t GetNumDisc(VKRSystem *system) { return system->stats->discontinuities; }

uint64_t GetNumSteps(VKRSystem *system)
{
    const RunStats *s = system->stats;
    // fixedSteps is not added here, only the BDF orders and, when counted, the Adams orders.
    uint64_t n = 0;
    for (uint64_t c : s->bdfSteps)
        n += c;
    if (adamsCounted(s))
        for (uint64_t c : s->adamsSteps)
            n += c;
    return n;
}

void GetAdams(VKRSystem *system, double out[12])
{
    const RunStats *s = system->stats;
    for (int i = 0; i < 12; ++i)
        out[i] = adamsCounted(s) ? double(s->adamsSteps[i]) : 0.0;
}

void GetBDF(VKRSystem *system, double out[5])
{
    for (int i = 0; i < 5; ++i)
        out[i] = double(system->stats->bdfSteps[i]);
}

double GetLog10Step(VKRSystem *system)
{
    double h = system->stats->currentStep;
    // A zero step gives 0 instead of minus infinity.
    return h == 0 ? 0.0 : std::log10(h);
}

double GetLog10MinStep(VKRSystem *system) { return log10OrZero(system->stats->smallestStep); }
double GetLog10MaxStep(VKRSystem *system) { return log10OrZero(system->stats->largestStep); }

void WriteRunStats(VKRSystem *system)
{
    const RunStats *s = system->stats;
    vkrfprintf(stdout, "\n\n----------------------- Run statistics -----------------------\n");
    vkrfprintf(stdout, "\nNumber of function evaluations  %lld\n", (long long)s->functionEvals);
    vkrfprintf(stdout, "Number of Jacobian evaluations  %lld\n\n", (long long)s->jacobianEvals);
    // A fixed-step run takes none of the variable-step integrators' Adams or
    // BDF steps (their totals stand at 0): its own steps are its successful
    // ones, and it has no performance log.
    const bool fixed = system->runFlags && system->runFlags->fixedSolver;
    // The printed total adds fixedSteps to the Adams and BDF totals, so it exceeds GetNumSteps by
    // fixedSteps.
    uint64_t total = s->fixedSteps;
    if (adamsCounted(s)) {
        uint64_t adams = 0;
        for (int i = 0; i < 12; ++i) {
            if (s->adamsSteps[i])
                vkrfprintf(stdout, "Number of Adams steps order %d  %lld\n", i + 1,
                           (long long)s->adamsSteps[i]);
            adams += s->adamsSteps[i];
        }
        vkrfprintf(stdout, "Total number of Adams steps is %lld\n\n", (long long)adams);
        total += adams;
    }
    uint64_t bdf = 0;
    for (int i = 0; i < 5; ++i) {
        if (s->bdfSteps[i])
            vkrfprintf(stdout, "Number of BDF steps order %d   %lld\n", i + 1, (long long)s->bdfSteps[i]);
        bdf += s->bdfSteps[i];
    }
    vkrfprintf(stdout, "Total number of BDF steps is  %lld\n\n", (long long)bdf);
    total += bdf;
    vkrfprintf(stdout, "Total number of successful steps   %lld\n", (long long)total);
    // Either bound off its sentinel means at least one step was taken; only then are the bounds
    // and the error summary written.
    bool stepped = s->maxStepUsed != -1e30 || s->minStepUsed != 1e30;
    if (stepped) {
        vkrfprintf(stdout, "Maximum integration step used      %g\n", s->maxStepUsed);
        vkrfprintf(stdout, "Minimum integration step used      %g\n", s->minStepUsed);
    }
    vkrfprintf(stdout, "Discontinuities processed          %lld\n", (long long)s->discontinuities);
    if (!fixed) {
        PerfAnalyzer_SaveStateCount(system);
        PerfAnalyzer_SaveDiscontinuities(system);
        PerfAnalyzer_Close(system);
    }
    if (stepped)
        SummarizeErrors(system);
    vkrfprintf(stdout, "%s", kStatsEnd);
}

double ProcessTime(int mode)
{
    Timing &tm = gTiming;
    // Mode 0 resets the record and starts both clocks; any other mode measures from that start,
    // and mode 2 also prints the CPU time.
    if (mode == 0) {
        tm.cpu = 0;
        tm.wall = 0;
        tm.clockStart = monotonicMs();
        tm.haveProcess = processTimes(&tm.kernelStart, &tm.userStart);
        return 0.0;
    }
    int64_t kernel = 0, user = 0;
    // If getrusage failed at the start or fails now, the CPU time reads 0 rather than a difference
    // against unset start values.
    if (tm.haveProcess && processTimes(&kernel, &user))
        tm.cpu = double((kernel - tm.kernelStart) + (user - tm.userStart)) / 1e7;
    else
        tm.cpu = 0;
    tm.wall = (monotonicMs() - tm.clockStart) / 1e3;
    if (mode == 2)
        printTime(tm.cpu);
    return tm.cpu;
}

// After this the CPU time reads 0, and the elapsed time counts from the monotonic clock's origin,
// until ProcessTime(0) runs.
void ClearProcessTime(void) { gTiming = Timing{}; }

void printTime(double seconds)
{
    char text[160];
    {
        const vkr::CNumbers c;
        int n = std::snprintf(text, sizeof text, "\nTotal CPU time: %g seconds", seconds);
        // A failed format leaves n at 0, so the suffix is written at the buffer's start.
        if (n < 0)
            n = 0;
        // 3725.5 s, for example, prints as 1 hours 2 min 5.5 seconds: 125.5 s remain after the
        // hour and 5.5 after the minutes.
        if (seconds > 3600) {
            int hours = int(seconds / 3600);
            double rest = seconds - 3600.0 * hours;
            int minutes = int(rest / 60);
            std::snprintf(text + n, sizeof text - n, " (%d hours %d min %g seconds)", hours, minutes,
                          rest - 60.0 * minutes);
        } else if (seconds > 60) {
            int minutes = int(seconds / 60);
            std::snprintf(text + n, sizeof text - n, " (%d min %g seconds)", minutes, seconds - 60.0 * minutes);
        }
    }
    vkrfprintf(stdout, "%s.\n", text);
}

double GetCPUTime(void) { return gTiming.cpu; }
double GetWallTime(void) { return gTiming.wall; }

double VKRGetTime(void)
{
    // Milliseconds are floored before the conversion, so 1234.7 ms returns 1.234 s.
    return std::floor(monotonicMs()) * 0.001;
}

}  // extern "C"
