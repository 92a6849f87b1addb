// Delay buffers: the recent history of one signal as time-stamped samples,
// read back a given time ago by linear interpolation. Buffers are named by
// handle (an index into one module-wide table) and live until the end of
// the run.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// A new buffer serving delays up to `delay` seconds, with `slots` samples to
// start with; a minimumSpacing of 0 or less merges collinear samples
// instead. The owner name (may be NULL) and instance appear in messages.
int delinitialize(double delay, int slots, double minimumSpacing, const char *owner,
                  int instance);
int delinit_(double *delay);
int delinit2_(double *delay, int *slots);
int delinit3_(double *delay, int *slots, double *minimumSpacing, const char *owner,
              int *instance);

// The input as it was *requested ago at time *t (the request is capped at
// the buffer's delay); *u is the current input.
double vdelay_(int *handle, double *t, double *u, double *requested);
double delay_(int *handle, double *t, double *u);
// Appends the pair (*t, *u) to the history.
void delayf_(int *handle, double *t, double *u);

// Stores a buffer's waiting sample as of time t.
void updatedelays(int handle, double t);
// The history value at `query`, by age positions 0 (oldest) to count - 1.
double bisect(int start, int count, int capacity, double query, const double *times,
              const double *values);

void FreeAllDelays(void);

#ifdef __cplusplus
}
#endif
