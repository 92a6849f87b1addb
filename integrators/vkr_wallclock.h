// Wall-clock pacing of a run: one record per system, created with it.
#pragma once

#include <stdint.h>

// A clock reading in 100-nanosecond units, in two 32-bit halves.
typedef struct VkrFileTime {
    uint32_t low;
    uint32_t high;
} VkrFileTime;

struct WallClockSyncHandling {
    VkrFileTime now;       // the last reading
    VkrFileTime start;     // taken by InitializeWallClock
    VkrFileTime last;      // copy of the last reading
    int mode;              // 1 paces; no other mode acts
    int requested;
    double factor;         // time scale of the fixed-step pacing
    double fixedStepTime;  // simulated time the fixed-step pacing has counted
    double sleepTime;      // seconds, the last one computed
    double elapsed;        // seconds since the start, as the variable-step hook read it
};
