// The signal and control component types: their initialisation, calculation
// and value functions, in the argument order the model generator writes.
#pragma once

#include "components/signal/vkr_delay.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sources, splitter, junctions, gain, product and sink. Only the clock has a
// calculation; the generated evaluation computes the others inline.
void cons0in_(int *n, double *same);
void cons00in_(int *n, double *real);
void clocin_(int *n);
void cloc_(int *n, double *tout, double *time);
void splt0in_(int *n);
void mul00in_(int *n);
void jun3pin_(int *n);
void jun3min_(int *n);
void ga00in_(int *n, double *real);
void ssinkin_(int *n);

// Comparators and switch, latched in free evaluations.
void lt00in_(int *n, int *is);
void lt00_(int *n, double *a, double *output, double *b, int *is, int *flag);
void gt00in_(int *n, int *is);
void gt00_(int *n, double *a, double *output, double *b, int *is, int *flag);
void switch01in_(int *n, double *real, int *is);
void switch01_(int *n, double *output, double *control, double *first, double *second,
               double *real, int *is, int *flag);

// Divider answering a zero denominator by the expression quiet level.
void div00in_(int *n, int *is);
void div00_(int *n, double *denominator, double *out2, double *numerator, int *is);

// Dead band, saturation and variable saturation.
void dead0in_(int *n, double *real, int *is);
void dead0_(int *n, double *output, double *input, double *real, int *is);
void sat0in_(int *n, double *real, int *ints, int *is);
void sat0_(int *n, double *output, double *input, double *real, int *ints, int *is, int *flag);
void sigvsat0in_(int *n, int *is);
void sigvsat0_(int *n, double *output, double *upper, double *input, double *lower, int *is,
               int *flag);

// Integrator with limits and first-order lag.
void int0in_(int *n, double *real, int *ints, int *is, double *output);
void int0_(int *n, double *output, double *derivative, double *input, double *real, int *ints,
           int *is, int *flag);
void lag1in_(int *n, double *real, int *ints, double *output);
void lag1_(int *n, double *output, double *derivative, double *input, double *real, int *ints);

// Continuous delay with an optional lag (state and derivative may be NULL).
void cd001in_(int *n, double *real, int *ints, int *is, double *lag);
void cd001_(int *n, double *output, double *input, double *lag, double *lagDerivative,
            double *real, int *ints, int *is, double *time);

// Expression functions of one and two signals.
void fx00in_(int *n, int *ints, char **text, int *is);
void fx00_(int *n, double *fofx, double *x, int *ints, char **text, int *is);
void fxy0in_(int *n, int *ints, char **text, int *is);
void fxy0_(int *n, double *y, double *output, double *x, int *ints, char **text, int *is);

// Function of one signal from a table file through a one-axis spline.
void fxa001in_(int *n, double *real, int *ints, char **text, int *is);
void fxa001_(int *n, double *output, double *input, double *real, int *ints, char **text,
             int *is);

// Pulse-width modulation source; ton, toff, tnext and copy are its discrete
// states.
void pwm1in_(int *n, double *real, int *is, double *ton, double *toff, double *tnext,
             double *copy);
void pwm1_(int *n, double *out, double *duty, double *ton, double *toff, double *tnext,
           double *copy, double *real, int *is, int *flag, double *time);

// Staged signal source.
void ud00in_(int *n, double *real, int *ints, double *rs, int *is);
void ud00_(int *n, double *output, double *real, int *ints, double *rs, int *is, int *flag,
           double *time);

// PID controller. The states, their derivatives and the derivative part are
// NULL where the controller type has none.
void pid001in_(int *n, double *real, int *ints, int *is, double *w, double *ipart);
void pid001_(int *n, double *v, double *error, double *w, double *wDerivative, double *ipart,
             double *ipartDerivative, double *ppart, double *dpart, double *real, int *ints,
             int *is, int *flag);
// Checks shared by the PID controllers; returns the error level, 0 or 2.
int sigPIDParamChecks_(int *type, int *limit, int *method, double *minimum, double *maximum,
                       double *timeConstant, double *hysteresis);
// Limits *output and, where the anti-windup method says so, changes the
// integral derivative (NULL without an integral). latch is the IntStore from
// the saturation latch on: [0] saturation latch, [1] output clamp side.
void sigPIDSaturate_(int *type, int *method, double *minimum, double *maximum, double *gain,
                     double *hysteresis, double *error, double *output,
                     double *integralDerivative, int *latch);

// Stop and message block.
void stop0in_(int *n, int *ints, char **text, double *rs, int *is, double *xref);
void stop0_(int *n, double *x, double *xref, int *ints, char **text, double *rs, int *is,
            int *flag, double *time);
void stop0printMessage(int instance, int stop, int messageType, int edit, const char *expression,
                       double time, const char *userText);

#ifdef __cplusplus
}
#endif
