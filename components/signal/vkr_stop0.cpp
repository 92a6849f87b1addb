// Stop and message block: a condition over the input, the time and a
// reference value ends the run in order, at once or after the next print
// time, or prints a message once.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "expressions/vkr_expr.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_runflags.h"

using namespace vkrcomp;

namespace {

// The token names of the condition, in the order stop0_ fills its values array: the input, the
// time, then the reference value held in rs[1].
const char *const condition_vars[] = {"x", "t", "xref"};

// Stop state of the print-time variant.
enum { kIdle = 0, kSeenLocked = 1, kConfirmed = 2, kPrinted = 3 };

// Prints the fatal message for the instance and ends the process with status 1; it never returns.
[[noreturn]] void fatal(int n)
{
    vkrfprintf(stderr, "\nFatal error in %s instance %d.\n", "STOP0", n);
    vkrfprintf(stderr, "Terminating the program.\n");
    VkrExit(1);
}

// ints[0] == 1 means stop, so the process exits with status 0 after the message; with 2 the
// message is printed and the run continues.
void printAndMaybeStop(int n, const int *ints, char **text, double t)
{
    stop0printMessage(n, ints[0], ints[1], ints[2], text[0], t, text[1]);
    if (ints[0] == 1) VkrExit(0);
}

}  // namespace

extern "C" {

// A messageType of 1 goes to stdout and anything else to stderr. An edit of 1 prints the default
// line naming the expression, and any other value prints userText.
void stop0printMessage(int instance, int stop, int messageType, int edit, const char *expression,
                       double time, const char *userText)
{
    FILE *stream = messageType == 1 ? stdout : stderr;
    if (stop == 1)
        vkrfprintf(stream, "Simulation stopped by %s instance %d\n", "STOP0", instance);
    else
        vkrfprintf(stream, "Message from %s instance %d:\n", "STOP0", instance);
    if (edit == 1)
        vkrfprintf(stream, "Expression '%s' is true at time %g seconds\n", expression, time);
    else
        vkrfprintf(stream, "%s \n", userText);
}

// The expression is stored with the three tokens of condition_vars and its handle is kept in
// is[0]. Each of the four options must be 1 or 2. Any failed check is fatal, so the state below is
// set only for a valid block: the message armed, the reference value copied and the print-time
// state idle.
void stop0in_(int *n, int *ints, char **text, double *rs, int *is, double *xref)
{
    int level = kLevelOk;
    is[0] = CheckExpression(text[0], 3, condition_vars);
    if (is[0] == -1) {
        vkrfprintf(stderr, "Cannot interpret expression '%s'\n", text[0]);
        raiseLevel(level, kLevelFatal);
    }
    checkOption(ints[0], 1, 2, "stop the simulation", level);
    checkOption(ints[1], 1, 2, "type of message", level);
    checkOption(ints[2], 1, 2, "edit the default message", level);
    checkOption(ints[3], 1, 2, "when to stop after condition is satisfied", level);
    if (level != kLevelOk) fatal(*n);
    is[1] = 1;
    rs[1] = *xref;
    is[2] = kIdle;
}

// The condition is evaluated on every call. The first call refreshes the reference from xref and
// records its own time in rs[0], so the condition never fires at the start time.
void stop0_(int *n, double *x, double *xref, int *ints, char **text, double *rs, int *is,
            int *flag, double *time)
{
    const double t = *time;
    const bool first = firstc_() != 0;
    if (first) rs[1] = *xref;
    const double values[3] = {*x, t, rs[1]};
    double result = 0.0;
    // A failed evaluation is silent at quiet level 2, only a warning at 1, and fatal at 0.
    if (!expeval_(&is[0], values, &result)) {
        int quiet = expgetquieteval_();
        if (quiet == 1) {
            vkrfprintf(stderr, "Please check expression '%s'\n", text[0]);
            vkrfprintf(stderr, "\nWarning in %s instance %d.\n", "STOP0", *n);
        } else if (quiet == 0) {
            vkrfprintf(stderr, "Please check expression '%s'\n", text[0]);
            fatal(*n);
        }
    }
    // Any value other than exactly 0 or 1 is fatal, even after a quiet failure.
    if (result != 0.0 && result != 1.0) {
        vkrfprintf(stderr, "Expression '%s' must supply a boolean result (0 or 1).\n", text[0]);
        fatal(*n);
    }
    int c = result == 1.0 ? 1 : 0;
    if (first) rs[0] = t;
    // While staborcs_ reports nonzero, the condition is only evaluated and checked: no state
    // changes and nothing is printed.
    if (staborcs_()) return;

    // Print-time stop. Idle becomes SeenLocked on a true condition in a flag-2 call, then
    // Confirmed on a true free call, when xref takes the input. It becomes Printed on a true print
    // call, and the first true non-print call after that prints and exits.
    if (ints[0] == 1 && ints[3] == 2) {
        int &S = is[2];
        // The condition goes to disloc_ until the state is Confirmed, and no longer after that.
        if (S != kConfirmed) disloc_(&c);
        if (c && *flag == 2 && S == kIdle) S = kSeenLocked;
        if (c && *flag == 0 && S == kSeenLocked) {
            S = kConfirmed;
            *xref = *x;
        }
        if (c && S == kConfirmed && isprint_()) S = kPrinted;
        if (c && S == kPrinted && !isprint_()) printAndMaybeStop(*n, ints, text, t);
        return;
    }
    // is[1] starts at 1. A message-only block clears it after its one message, so later true
    // conditions neither print nor go to disloc_.
    int &armed = is[1];
    if (armed) disloc_(&c);
    // Acts only on a true condition in a free evaluation (flag 0) and never at the recorded start
    // time.
    if (!c || *flag != 0 || t == rs[0]) return;
    if (ints[0] == 1) {
        printAndMaybeStop(*n, ints, text, t);
    } else if (armed) {
        stop0printMessage(*n, ints[0], ints[1], ints[2], text[0], t, text[1]);
        armed = 0;
    }
}

}  // extern "C"
