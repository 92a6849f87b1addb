// Function of one signal from a table file: a one-axis linear or cubic
// spline, its value or first or second derivative, with an optional watch
// on the input leaving the table.
#include <cstdio>
#include <cstdlib>

#include "components/common/vkr_compconv.h"
#include "components/signal/vkr_signal.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "tables/vkr_splines.h"
#include "tables/vkr_tableheader.h"
#include "tables/vkr_tablereaders.h"

using namespace vkrcomp;

namespace {

// Integer parameters, in their order.
enum {
    // The enum values are positions in ints, so inserting a parameter here shifts every later
    // index used by both functions.
    kInterpolation, kLinearOutOfRange, kDiscHandling, kBoundary, kCubicOutOfRange, kColumn,
    kOutput, kOutOfRangeAction
};

// The spline through (x, y), or -1 when none can be made.
int makeSpline(const int *ints, const double *real, int count, double *x, double *y)
{
    // The discontinuity option is passed zero-based. The spline has two table ends, and both get
    // the same setting, so each pair repeats one value.
    int one = 1, disc = ints[kDiscHandling] - 1;
    const double *axes[1] = {x};
    // Type 1 builds a linear spline and type 2 a cubic one, which also receives real. Any other
    // type returns -1, and the caller treats that as fatal.
    if (ints[kInterpolation] == 1) {
        int ends[2] = {ints[kLinearOutOfRange], ints[kLinearOutOfRange]};
        return lsplinitnd_(&one, &count, axes, y, ends, &disc);
    }
    if (ints[kInterpolation] == 2) {
        int ends[2] = {ints[kBoundary], ints[kBoundary]};
        int modes[2] = {ints[kCubicOutOfRange], ints[kCubicOutOfRange]};
        return splinitnd_(&one, &count, axes, y, ends, real, modes, &disc);
    }
    return -1;
}

[[noreturn]] void fatal(int n)
{
    vkrfprintf(stderr, "\nFatal error in FXA001 instance %d.\n", n);
    vkrfprintf(stderr, "Terminating the program.\n");
    VkrExit(1);
}

}  // namespace

extern "C" {

void fxa001in_(int *n, double *real, int *ints, char **text, int *is)
{
    const char *file = text[0];
    int level = kLevelOk;
    if (ints[kInterpolation] == 1 && ints[kOutput] == 3) {
        vkrfprintf(stderr, "\nSecond derivative is always zero with linear interpolation.\n");
        raiseLevel(level, kLevelWarning);
    }
    // is[0] stays -1 until a spline is built, so any failure path leaves no handle.
    is[0] = -1;
    // Every format except TABLE_XY is read as a one-axis table. This includes the undetermined
    // format -1, which also warns.
    int format = GetTableFormat(file);
    if (format != TABLE_XY) {
        if (format == -1) {
            vkrfprintf(stderr, "\nUndetermined format in table '%s'.\nAssuming 1D table.\n", file);
            raiseLevel(level, kLevelWarning);
        }
        int count = -1;
        double *x = nullptr, *y = nullptr;
        rtable1d_(file, &count, &x, &y);
        // A count still at -1 means the read failed, and no spline is attempted. x and y start as
        // nullptr, so freeing them is harmless either way.
        if (count == -1) {
            raiseLevel(level, kLevelFatal);
        } else {
            is[0] = makeSpline(ints, real, count, x, y);
            if (is[0] < 0) raiseLevel(level, kLevelFatal);
        }
        std::free(x);
        std::free(y);
    } else {
        int rows = -1, columns = -1;
        double *data = nullptr;
        // The data holds whole columns one after another, rows values each, and the axis is the
        // first column. With rows 10 and column 3, the values start at data + 20. Column 1 makes
        // the values the axis itself.
        rtablexy_(file, &rows, &columns, &data, ";", nullptr);
        const int column = ints[kColumn];
        if (rows == -1) {
            raiseLevel(level, kLevelFatal);
        } else if (columns < column) {
            vkrfprintf(stderr,
                       "\nTrying to use column %d for u whereas the file '%s' has only %d columns.\n",
                       column, file, columns);
            raiseLevel(level, kLevelFatal);
        } else if (column >= 1) {
            is[0] = makeSpline(ints, real, rows, data, data + size_t(rows) * size_t(column - 1));
            if (is[0] < 0) raiseLevel(level, kLevelFatal);
        }
        std::free(data);
    }
    // The option checks run after the table work, so every problem raises the same level before
    // initEpilogue decides the outcome.
    checkOption(ints[kInterpolation], 1, 2, "interpolation type", level);
    checkOption(ints[kLinearOutOfRange], 1, 3, "linear data out of range mode", level);
    checkOption(ints[kDiscHandling], 1, 2, "discontinuity handling", level);
    checkOption(ints[kBoundary], 1, 3, "boundary conditions", level);
    checkOption(ints[kCubicOutOfRange], 1, 2, "cubic data out of range mode", level);
    checkOption(ints[kColumn], 1, 1000, "column to use for u", level);
    checkOption(ints[kOutput], 1, 3, "output value", level);
    checkOption(ints[kOutOfRangeAction], 1, 3, "out of range input action", level);
    initEpilogue(level, "FXA001", *n);
}

void fxa001_(int *n, double *output, double *input, double *, int *ints, char **, int *is)
{
    // These are the axis indexes for the derivative calls. With a single axis, the first
    // derivative uses axis 1 and the second uses axis 1 twice.
    static const int first = 1, both[2] = {1, 1};
    int ok;
    if (ints[kOutput] == 1)
        ok = spleval_(&is[0], input, output);
    else if (ints[kOutput] == 2)
        ok = splevald_(&is[0], &first, input, output);
    else
        ok = splevald2_(&is[0], both, input, output);
    // A failed evaluation is fatal whatever out-of-range action is set.
    if (!ok) fatal(*n);
    // Action 1 never checks the range. Action 2 warns on every evaluation whose input lies outside
    // the table, and action 3 also ends the run.
    if (ints[kOutOfRangeAction] >= 2 && splextrapol_(&is[0], input)) {
        vkrfprintf(stderr, "\nInput data (%g) are out of bounds in FXA001 instance %d (t=%g).\n",
                   *input, *n, vkrtim_());
        if (ints[kOutOfRangeAction] == 3) {
            vkrfprintf(stderr, "Terminating the program.\n");
            VkrExit(1);
        }
    }
}

}  // extern "C"
