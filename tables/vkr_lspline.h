// 1-D linear splines: the registry record behind a handle.
#pragma once

#include <vector>

#include "tables/vkr_splines.h"

struct LinearSpline {
    int n = 0;                      // stored points after reduction
    std::vector<double> x;          // strictly increasing
    std::vector<double> y;
    double period = 0.0;            // |last - first| of the given abscissae
    std::vector<double> slopes;     // per segment
    std::vector<double> integrals;  // from abscissa 0 to x[i]
    std::vector<double> reciprocal; // of 1/y from x[0] to x[i+1], on first need
    int reciprocalMade = 0;
    int leftMode = 0;
    int rightMode = 0;
    int valueInterval = -2;
    int slopeInterval = -2;
    int integralInterval = -2;
    int freed = 0;
    int timeMark = 0;
};

// The record of a handle, or nullptr when no such slot exists (freed slots
// still have a record). For tests and sibling modules.
const LinearSpline *GetLinearSpline(int handle);
int LinearSplineCount();
