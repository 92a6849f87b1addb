// Divider: a zero denominator gives a large value of the numerator's sign,
// reported by the expression quiet level taken at initialisation.
#include <cstdio>

#include "components/signal/vkr_signal.h"
#include "expressions/vkr_expr.h"
#include "runtime/vkr_messages.h"

extern "C" {

void div00in_(int *, int *is)
{
    is[0] = expgetquieteval_();
}

void div00_(int *n, double *denominator, double *out2, double *numerator, int *is)
{
    if (*denominator != 0.0) {
        *out2 = *numerator / *denominator;
        return;
    }
    if (is[0] == 1) {
        vkrfprintf(stderr, "\n\nEvaluation error : attempt to divide by zero.\n");
        vkrfprintf(stderr, "\nWarning in DIV00 instance %d.\n", *n);
    } else if (is[0] == 0) {
        vkrfprintf(stderr, "\n\nEvaluation error : attempt to divide by zero.\n");
        vkrfprintf(stderr, "\nFatal error in DIV00 instance %d.\n", *n);
        vkrfprintf(stderr, "Terminating the program.\n");
        VkrExit(1);
    }
    *out2 = *numerator > 0.0 ? 1e30 : -1e30;
}

}  // extern "C"
