// Delay buffers: time-stamped samples in a growing ring, a candidate sample
// per evaluation taken over by the next output evaluation, and read-back by
// binary search and linear interpolation.
#include <cstdio>
#include <cstdlib>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_delay.h"
#include "components/signal/vkr_delay_internal.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_strings.h"

namespace vkrcomp {

// Upper bound on the capacity grow may reach. When doubling would pass it, a full ring is thinned
// instead.
int delayGrowthLimit = 99999999;

namespace {

// One array of records grown by one per delinitialize; a handle is an index into it.
DelayBuffer *delays = nullptr;
int num_delays = 0;

// Registered with VkrInstallAtEnd only when the table is still empty.
void freeAllAtEnd(int, int) { FreeAllDelays(); }

// Slot of the sample `age` places after the oldest. Age is below capacity, so at most one wrap is
// needed. Example: capacity 8, start 6, age 3 gives slot 1.
int slotOf(const DelayBuffer &d, int age)
{
    int s = d.start + age;
    return s >= d.capacity ? s - d.capacity : s;
}

int clampSlots(int slots, const char *caller)
{
    // Example: 2 becomes 4 and 200000000 becomes 100000000, each with a message.
    int clamped = slots < 4 ? 4 : slots > 100000000 ? 100000000 : slots;
    if (clamped != slots) {
        vkrfprintf(stderr, "\n\nIn call to %s number of data points is unsuitable\n", caller);
        vkrfprintf(stderr, "Supplied value %d ", slots);
        vkrfprintf(stderr, "changed to %d\n", clamped);
    }
    return clamped;
}

void ownerWarning(const DelayBuffer &d)
{
    if (d.owner) vkrfprintf(stderr, "Warning in %s instance %d\n", d.owner, d.instance);
}

DelayBuffer &checkedBuffer(int handle, const char *caller)
{
    // A handle out of range ends the program. delayBuffer below returns null instead.
    if (handle < 0 || handle >= num_delays) {
        vkrfprintf(stderr, "\n\nIllegal call to %s with index (%d)\n", caller, handle);
        vkrfprintf(stderr, "Value of index must be in range 0,...,%d\n", num_delays - 1);
        vkrfprintf(stderr, "Terminating program\n\n");
        VkrExit(1);
    }
    return delays[handle];
}

// Doubles the ring, keeping its age order: the part from start to the old
// end moves to the end of the enlarged arrays.
void grow(DelayBuffer &d)
{
    int old = d.capacity;
    size_t bytes = sizeof(double) * 2 * size_t(old);
    // Each array pointer is replaced only on success, so after a failure the record still holds
    // valid blocks for FreeAllDelays.
    auto *times = static_cast<double *>(std::realloc(d.times, bytes));
    if (times) d.times = times;
    auto *values = times ? static_cast<double *>(std::realloc(d.values, bytes)) : nullptr;
    if (values) d.values = values;
    if (!times || !values) {
        vkrfprintf(stderr, "Not enough memory for delay buffer.\n");
        ownerWarning(d);
        vkrfprintf(stderr, "Terminating program.\n");
        VkrExit(1);
    }
    // Example: capacity 4 and start 2 move slots 3 and 2 to 7 and 6, and start becomes 6, so ages
    // 0..3 map to slots 6, 7, 0, 1.
    if (d.start > 0) {
        for (int s = old - 1; s >= d.start; s--) {
            d.times[s + old] = d.times[s];
            d.values[s + old] = d.values[s];
        }
        d.start += old;
    }
    d.capacity = 2 * old;
}

// Keeps every other sample, the oldest first.
void thin(DelayBuffer &d, double t)
{
    // Example: count 7 keeps 4 samples, ages 0, 2, 4 and 6 moving to 0..3. Reading from age 2k
    // ahead of writing to age k means no sample is overwritten before it is copied.
    int kept = (d.count + 1) / 2;
    for (int k = 1; k < kept; k++) {
        int to = slotOf(d, k), from = slotOf(d, 2 * k);
        d.times[to] = d.times[from];
        d.values[to] = d.values[from];
    }
    ownerWarning(d);
    vkrfprintf(stderr, "Reduced buffer size from %d to %d at t=%f\n", d.count, kept, t);
    d.count = kept;
}

}  // namespace

DelayBuffer *delayBuffer(int handle)
{
    // Returns null for a bad handle instead of ending the program.
    return handle >= 0 && handle < num_delays ? &delays[handle] : nullptr;
}

}  // namespace vkrcomp

using vkrcomp::DelayBuffer;

namespace {

// The delayed value with the sampling rules of the run kind.
double delayedValue(DelayBuffer &d, int handle, double t, double u, double s)
{
    // Fixed step stores each call's sample at once through updatedelays, so pending is raised only
    // for that call.
    if (d.fixedStep) {
        // count −2 marks a buffer that has not seen a call yet. Fixed step goes straight to 0;
        // variable step goes to −1, meaning the first sample is still to be taken.
        if (d.count == -2) d.count = 0;
        d.pendingTime = t;
        d.pendingValue = u;
        d.pending = 1;
        updatedelays(handle, t);
        d.pending = 0;
    } else {
        int mode = getofg_();
        if (d.count == -2) {
            d.count = -1;
            // The end of the initial delay is the first call's time plus the requested delay.
            if (d.initialDelay) d.initialEvent = t + s;
        }
        // Modes 0 and 2 only record the current point as the candidate. Mode 1 commits a candidate
        // only once time has moved past it, so evaluations at the candidate's own time store
        // nothing.
        if (mode == 0 || mode == 2) {
            d.pendingTime = t;
            d.pendingValue = u;
            d.pending = 1;
        } else if (mode == 1 && d.pending && t > d.pendingTime) {
            d.pending = 0;
            // The first committed sample goes directly to slot 0 and is also the output.
            if (d.count < 0) {
                d.times[0] = d.pendingTime;
                d.values[0] = d.pendingValue;
                d.start = 0;
                d.count = 1;
                return d.pendingValue;
            }
            updatedelays(handle, t);
        }
        // Until a mode-0 call reaches it, the end of the initial delay is requested again as a
        // time event.
        if (d.initialDelay) {
            if (mode == 0 && t >= d.initialEvent)
                d.initialDelay = 0;
            else
                vkrcomp::timeEvent(d.initialEvent);
        }
        // Until a sample is committed, the input passes straight through.
        if (d.count < 1) return u;
    }
    double query;
    // A request longer than the buffer's delay is cut to it, and zero or less returns the input.
    // Example: delay 0.5, t 2.0 and s 0.8 read at 1.5.
    if (s > d.delay)
        query = t - d.delay;
    else if (s <= 0.0)
        return u;
    else
        query = t - s;
    return bisect(d.start, d.count, d.capacity, query, d.times, d.values);
}

}  // namespace

extern "C" {

int delinitialize(double delay, int slots, double minimumSpacing, const char *owner, int instance)
{
    using namespace vkrcomp;
    // A full ring must keep its two oldest samples and take a new one; the
    // other creators never go below four slots either.
    if (slots < 4) slots = 4;
    // The exit hook is installed once, while the table is still empty.
    if (!delays) VkrInstallAtEnd(freeAllAtEnd, 0);
    size_t bytes = sizeof(DelayBuffer) * size_t(num_delays + 1);
    auto *table = static_cast<DelayBuffer *>(std::realloc(delays, bytes));
    if (!table) MemoryError("delinitialize");
    delays = table;
    DelayBuffer &d = delays[num_delays];
    // The new record starts value-initialised before its fields are set.
    d = DelayBuffer{};
    d.capacity = slots;
    d.times = static_cast<double *>(std::malloc(sizeof(double) * size_t(slots)));
    d.values = static_cast<double *>(std::malloc(sizeof(double) * size_t(slots)));
    // The record counts as made, so the end of the run frees what it holds.
    num_delays++;
    // At this point num_delays already counts the record, so the end-of-run cleanup covers any
    // block that was allocated.
    if (!d.times || !d.values) MemoryError("delinitialize");
    d.count = -2;
    d.delay = delay;
    // Only a positive delay sets an initial-delay event.
    d.initialDelay = delay > 0.0 ? 1 : 0;
    d.start = 0;
    d.pending = 0;
    d.minimumSpacing = minimumSpacing;
    d.instance = instance;
    // The sampling rules are fixed at creation by the solver kind.
    d.fixedStep = isfixedstepsolver_();
    d.owner = nullptr;
    // The owner is copied with CopyString and freed in FreeAllDelays.
    if (owner) CopyString(&d.owner, owner);
    return num_delays - 1;
}

int delinit_(double *delay)
{
    // Uses 1000 slots, no minimum spacing and no owner.
    return delinitialize(*delay, 1000, 0.0, nullptr, 0);
}

int delinit2_(double *delay, int *slots)
{
    return delinitialize(*delay, vkrcomp::clampSlots(*slots, "delinit2"), 0.0, nullptr, 0);
}

int delinit3_(double *delay, int *slots, double *minimumSpacing, const char *owner, int *instance)
{
    return delinitialize(*delay, vkrcomp::clampSlots(*slots, "delinit3"), *minimumSpacing, owner,
                         *instance);
}

void updatedelays(int handle, double t)
{
    using namespace vkrcomp;
    DelayBuffer &d = delays[handle];
    const double ct = d.pendingTime, cv = d.pendingValue;
    // A candidate with the same time as the newest sample replaces that sample's value.
    if (d.count >= 1) {
        // A second sample at the same time would make a step of zero width.
        int newest = slotOf(d, d.count - 1);
        if (ct == d.times[newest]) {
            d.values[newest] = cv;
            return;
        }
    }
    // A full ring drops its oldest sample, doubles, or is thinned. Example: delay 1, t 5 and a
    // second-oldest time of 3.8 give 1.2 ≥ 1, so the oldest sample goes.
    if (d.count == d.capacity) {
        // The oldest sample may go only when the one after it still reaches
        // back a whole delay, so the value a delay ago stays interpolated.
        if (t - d.times[slotOf(d, 1)] >= d.delay) {
            d.start = slotOf(d, 1);
            d.count--;
        } else if (2.0 * d.capacity <= double(delayGrowthLimit)) {
            grow(d);
        } else {
            thin(d, t);
        }
    }
    // With three or more samples, a set minimumSpacing drops a candidate closer than that to the
    // newest sample. Without it, a candidate on the same line moves the newest sample, since
    // interpolation is unchanged. Example: (0,0), (1,1), (2,2) and candidate (3,3) move (2,2) to
    // (3,3).
    if (d.count > 2) {
        int newest = slotOf(d, d.count - 1), before = slotOf(d, d.count - 2);
        double tn = d.times[newest], vn = d.values[newest];
        if (d.minimumSpacing > 0.0) {
            if (ct - tn < d.minimumSpacing) return;
        } else if ((cv - vn) / (ct - tn) == (vn - d.values[before]) / (tn - d.times[before])) {
            d.times[newest] = ct;
            d.values[newest] = cv;
            return;
        }
    }
    // The full-ring step above left room for the append.
    int slot = slotOf(d, d.count);
    d.times[slot] = ct;
    d.values[slot] = cv;
    d.count++;
}

double bisect(int start, int count, int capacity, double query, const double *times,
              const double *values)
{
    // An empty buffer reads as 0.
    if (count < 1) return 0.0;
    auto at = [&](int age) {
        int s = start + age;
        return s >= capacity ? s - capacity : s;
    };
    int oldest = at(0), newest = at(count - 1);
    // Queries outside the stored span take the value at the nearer end.
    if (times[oldest] >= query) return values[oldest];
    if (query >= times[newest]) return values[newest];
    int lo = 0, hi = count - 1;
    // The loop keeps times[at(lo)] < query < times[at(hi)], so it ends on the two samples around
    // the query.
    while (hi - lo > 1) {
        int mid = (lo + hi) / 2;
        double tm = times[at(mid)];
        if (tm == query) return values[at(mid)];
        if (query > tm)
            lo = mid;
        else
            hi = mid;
    }
    int l = at(lo), h = at(hi);
    double vl = values[l], vh = values[h];
    // Equal values skip the arithmetic. A width of zero or less returns the newer value.
    if (vl == vh) return vl;
    double width = times[h] - times[l];
    if (!(width > 0.0)) return vh;
    // Example: samples (1,10) and (3,30) with query 2.5 give (10·0.5 + 30·1.5)/2 = 25.
    return (vl * (times[h] - query) + vh * (query - times[l])) / width;
}

double vdelay_(int *handle, double *t, double *u, double *requested)
{
    DelayBuffer &d = vkrcomp::checkedBuffer(*handle, "vdelay");
    return delayedValue(d, *handle, *t, *u, *requested);
}

double delay_(int *handle, double *t, double *u)
{
    DelayBuffer &d = vkrcomp::checkedBuffer(*handle, "delay");
    return delayedValue(d, *handle, *t, *u, d.delay);
}

void delayf_(int *handle, double *t, double *u)
{
    using namespace vkrcomp;
    DelayBuffer &d = checkedBuffer(*handle, "delay");
    // delayf_ commits each sample directly, without the candidate step of delay_ and vdelay_.
    if (d.count == -2) {
        d.count = -1;
        if (d.initialDelay) d.initialEvent = *t + d.delay;
    }
    if (d.count < 0) {
        d.times[0] = *t;
        d.values[0] = *u;
        d.start = 0;
        d.count = 1;
    } else {
        double newest = d.times[slotOf(d, d.count - 1)];
        // Times must strictly increase; a pair at or before the newest time is dropped after the
        // message.
        if (newest >= *t) {
            vkrfprintf(stderr, "\n\nAttempt to add an illegal data pair in delayf\n");
            vkrfprintf(stderr, "Time value is %g should be greater than", *t);
            vkrfprintf(stderr, " last entry time %g\n\n", newest);
        } else {
            d.pendingTime = *t;
            d.pendingValue = *u;
            updatedelays(*handle, *t);
        }
    }
    // Any candidate left by delay_ or vdelay_ is discarded.
    d.pending = 0;
}

void FreeAllDelays(void)
{
    using namespace vkrcomp;
    // Pointers are set to null after freeing, so the loop can run again on a cleared table.
    for (int i = 0; i < num_delays; i++) {
        std::free(delays[i].times);
        std::free(delays[i].values);
        std::free(delays[i].owner);
        delays[i].times = delays[i].values = nullptr;
        delays[i].owner = nullptr;
    }
    std::free(delays);
    delays = nullptr;
    // With delays null again, the next delinitialize installs the exit hook anew.
    num_delays = 0;
}

}  // extern "C"
