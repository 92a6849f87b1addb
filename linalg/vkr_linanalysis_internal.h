// What the request, the linearisation and the automatic analysis share
// inside linalg/ beyond their public header.
#pragma once

#include <cstdio>
#include <string>

#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_runflags.h"

namespace vkr_la {

// The control whose perturbation the evaluation applies as soon as the
// model has computed it (index -1: none).
struct Perturbation {
    int index = -1;
    double step = 0.0;
    double sign = 1.0;
};
extern Perturbation pendingPerturbation;

// Value of a control that the evaluation has not computed yet.
constexpr double kNotComputed = -1e30;

// Whether this run's request file (or the host) gave a selection of states.
bool selectionHeld();

// Free states among the first n under the current selection.
int countFree(int n);

// The state matrix over the free states (every state when allFree).
int computeStateMatrix(VKRSystem *system, int n, int nfree, double t, double *y, SparseMatrix *a,
                       bool allFree);

// One difference column refined by Richardson's extrapolation into out:
// level(column, h) fills a column with the differences at step h. Level 0
// is tried with h, 1000 h and 1000000 h until it is not all zeros, four
// more follow with the step grown by 4 each; exactly zero when no try
// moved anything. out may serve level() as scratch.
template <class Level>
void refinedColumn(double **levels, double *out, int rows, double h, Level level)
{
    constexpr int kLevels = 5;
    constexpr double kRatio = 16.0;
    bool nonzero = false;
    for (int attempt = 0; attempt < 3 && !nonzero; ++attempt) {
        if (attempt > 0) h *= 1000.0;
        level(levels[0], h);
        nonzero = !AllZeros(rows, levels[0]);
    }
    if (!nonzero) {
        for (int r = 0; r < rows; ++r) out[r] = 0.0;
        return;
    }
    for (int l = 1; l < kLevels; ++l) {
        h *= 4.0;
        level(levels[l], h);
    }
    ImproveAccuracy(levels, rows, kLevels, kRatio, out);
}

// Name of the next numbered result file of an analysis, counted by counter,
// which the end of the run puts back to 0; empty, and nothing counted,
// without file names.
std::string nextResultFileName(int &counter);

// The result files of a run are one numbered set, which two runs of the
// same names in one folder would share: the first the run writes stays held
// until the run ends, and a run that finds a file of the set held writes
// none of the set from then on.
//
// Opens the result file `name` for writing, held; nullptr when it cannot be
// opened, or, with *told set, when the set is another run's (told once).
FILE *openResultFile(const std::string &name, bool *told);
// At the run's start: no file of the set is this library's any more.
void newResultSet();
// The set is another run's: `path`, one of its files, is told.
void leaveResultSet(const char *path);

// The linearisation-in-progress flag for the length of one analysis.
struct LinearisationFlag {
    int previous = islinearization_();
    LinearisationFlag() { setislinearization_(1); }
    ~LinearisationFlag() { setislinearization_(previous); }
    LinearisationFlag(const LinearisationFlag &) = delete;
    LinearisationFlag &operator=(const LinearisationFlag &) = delete;
};

}  // namespace vkr_la

namespace vkr_la {

// The current system's study, or nullptr without a system.
AlaStudy *currentStudy();

}  // namespace vkr_la
