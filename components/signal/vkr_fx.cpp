// Expression functions of one and two signals, or one of their first
// partial derivatives.
#include <cstdio>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "expressions/vkr_expr.h"
#include "runtime/vkr_messages.h"

using namespace vkrcomp;

namespace {

// The tokens' order matches the values arrays built by fx00_ and fxy0_, so x is always value 0 and
// y is value 1.
const char *const kTokensX[] = {"x"};
const char *const kTokensXY[] = {"x", "y"};

void initExpression(const char *code, int n, int *ints, char **text, int *is, int ntokens,
                    const char *const *tokens)
{
    int level = kLevelOk;
    // is[0] keeps the expression handle that evaluate uses later; when it is -1 the expression
    // could not be read, and no discontinuity handling is set up.
    is[0] = CheckExpression(text[0], ntokens, tokens);
    if (is[0] == -1) {
        vkrfprintf(stderr, "Cannot interpret expression '%s'\n", text[0]);
        raiseLevel(level, kLevelFatal);
    } else {
        // The handling option is 1 or 2 in ints[1], but it is passed zero-based.
        int handling = ints[1] - 1;
        if (!exphandledisc_(&is[0], &handling)) raiseLevel(level, kLevelFatal);
    }
    // One token allows output 1 (value) or 2 (derivative in x); two tokens add option 3
    // (derivative in y).
    if (ntokens == 1)
        checkOption(ints[0], 1, 2, "output value", level);
    else
        checkOption(ints[0], 1, 3, "output value", level);
    checkOption(ints[1], 1, 2, "discontinuity handling", level);
    initEpilogue(level, code, n);
}

void evaluate(const char *code, int n, int *ints, char **text, int *is, const double *values,
              double *result)
{
    double r = *result;
    int ok;
    if (ints[0] == 1) {
        ok = expeval_(&is[0], values, &r);
    } else {
        // The output option is shifted by one, so option 2 gives token 1 and option 3 gives token
        // 2.
        int token = ints[0] - 1;
        ok = expevald_(&is[0], &token, values, &r);
    }
    *result = r;
    if (ok) return;
    // On failure the quiet level decides: 2 says nothing, 1 prints a warning and carries on, and
    // any other level reports at fatal level through initEpilogue.
    int quiet = expgetquieteval_();
    if (quiet == 2) return;
    if (ints[0] == 1)
        vkrfprintf(stderr, "Please check expression '%s'\n", text[0]);
    else
        vkrfprintf(stderr, "Please check derivative of expression '%s'\n", text[0]);
    if (quiet == 1) {
        vkrfprintf(stderr, "\nWarning in %s instance %d.\n", code, n);
        return;
    }
    initEpilogue(kLevelFatal, code, n);
}

}  // namespace

extern "C" {

void fx00in_(int *n, int *ints, char **text, int *is)
{
    initExpression("FX00", *n, ints, text, is, 1, kTokensX);
}

void fx00_(int *n, double *fofx, double *x, int *ints, char **text, int *is)
{
    const double values[1] = {*x};
    evaluate("FX00", *n, ints, text, is, values, fofx);
}

void fxy0in_(int *n, int *ints, char **text, int *is)
{
    initExpression("FXY0", *n, ints, text, is, 2, kTokensXY);
}

void fxy0_(int *n, double *y, double *output, double *x, int *ints, char **text, int *is)
{
    const double values[2] = {*x, *y};
    evaluate("FXY0", *n, ints, text, is, values, output);
}

}  // extern "C"
