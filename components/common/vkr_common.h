// Services every component type shares: the parameter range check, activity
// accumulation (also queried by hosts from outside the model), and the
// latched lower limiter, dead zone and angle wrap.
//
// The latched routines keep their branch in a slot of the caller's IntStore:
// it changes only in a free evaluation (getofg_() == 0); in any other mode
// the latched branch is used and a would-be change goes to disloc_.
#pragma once

#include "runtime/vkr_system.h"

#ifdef __cplusplus
extern "C" {
#endif

// Prints the range message when value lies outside [lower, upper] or is not
// a number; with fatal > 0 the run then stops with status 1.
void checkvalue(double value, double lower, double upper, const char *code, int instance,
                const char *message, int fatal);

// Activity: the time integral of |power| of one element, written into its
// activity variable at every call. *slot is the caller's IntStore slot (0
// until the element registers); texts are copied.
void setactivity_(int *slot, double *variable, double *power, const char *code, int *instance,
                  const char *domain, const char *letter);
// The same with texts given by their lengths instead of a terminator.
void fsetactivity_(int *slot, double *variable, double *power, int *instance, const char *code,
                   const char *domain, const char *letter, int codeLength, int domainLength,
                   int letterLength);
int getnbactivity_(void);
// Accumulated activity of the entry at *position, counted from 0.
double getactivity_(int *position);
void resetactivity_(void);
void printactivities_(void);
// Frees every entry; the list stays, empty, in the system's property slot.
void FreeAllActivities(void);
// Frees the list record of a system that is being released.
void DeleteActivityList(VKRSystem *system);

// Latched utilities. State of llimit_: -1 held at the limit, 0 free; of
// dead_: -1 below, 0 inside, +1 above.
double llimit_(const double *x, const double *lower, int *state);
double dead_(const double *x, const double *lower, const double *upper, int *state);
// Angle in degrees into [0, 360) with the whole revolutions in *count.
void mod360_(const double *angle, double *wrapped, int *count);

#ifdef __cplusplus
}
#endif
