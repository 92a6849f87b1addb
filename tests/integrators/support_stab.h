// Test helpers for the stabilizing search: small models given by their
// right-hand side or residual, installed as a system's residual hooks, and
// one call of the search with the work arrays a driver would hand it.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "integrators/vkr_stabilize.h"
#include "linalg/vkr_sparse.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace stabtest {

// F(y, y') into r.
using Residual = std::function<void(const double *y, const double *yp, double *r)>;

struct Model {
    int n = 0;
    int nexp = 0;
    // Explicit models: y' = f(y) for every state, wrapped as f(y) - y'.
    std::function<void(const double *y, double *f)> rhs;
    // Implicit models: the residual itself (rhs unused).
    Residual residual;
    // Rows the column hook recomputes for each state; empty: every row.
    std::vector<std::vector<int>> columnRows;
    // Flag-2 evaluations report a switch (3) when this returns true; flag-0
    // evaluations hand it their point as well, to latch on.
    std::function<bool(const double *y, int flag)> switched;

    int evaluations = 0;
    int columnEvaluations = 0;
    std::vector<int> flags;   // entry flag of every whole evaluation
    std::vector<int> forces;  // the system's force flag at every free evaluation
};

// A system of its own around a model, current while it lives, with
// state titles "s1", "s2", ... and its run flags validated for runType.
class Harness {
public:
    Harness(Model &model, int runType, int sparse = 0);
    ~Harness();
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    // One search; returns the result.
    int search(std::vector<double> &y, std::vector<double> &yp, int options, int firstCall = 1,
               int minDisHan = 0, int *implicitFlags = nullptr);
    void validate(int runType);

    VKRSystem *sys() const { return system_.get(); }
    SparseMatrix *matrix = nullptr;
    std::vector<double> rtol, atol, rwork;
    std::vector<int> iwork;
    uint64_t bdf[5] = {};
    uint64_t restarts = 0;
    int failures = 0;
    int result = -1;
    double span = 1.0;
    double t = 0.0;
    Model &model;

private:
    vkrtest::TempDir dir_;
    vkrtest::CurrentSystem system_;
};

}  // namespace stabtest
