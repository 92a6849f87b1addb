// The delay buffer record, for the module and its tests.
#pragma once

namespace vkrcomp {

struct DelayBuffer {
    int count;            // -2 never called, -1 first call seen, nothing stored
    int capacity;
    double *times;
    double *values;
    double pendingTime;   // candidate sample
    double pendingValue;
    double delay;         // largest delay served
    int initialDelay;     // the first-delay time event is still to come
    double initialEvent;  // first call's time plus the delay
    int start;            // slot of the oldest sample
    int pending;
    int fixedStep;
    double minimumSpacing;
    char *owner;
    int instance;
};

// The record of a handle, NULL when there is none.
DelayBuffer *delayBuffer(int handle);

// A full buffer whose doubled capacity would pass this is thinned instead of
// grown. Tests lower it to reach the thinning without huge buffers.
extern int delayGrowthLimit;

}  // namespace vkrcomp
