// 1-D cubic splines: the registry record behind a handle.
#pragma once

#include <vector>

#include "tables/vkr_splines.h"

struct CubicSpline {
    int n = 0;
    std::vector<double> x;  // strictly increasing
    std::vector<double> y;
    std::vector<double> M;  // second derivatives at the points
    int leftMode = 0;       // 1: continue linearly below x[0]; else the first cubic
    int rightMode = 0;      // 1: continue linearly above x[n-1]; else the last cubic
    int cyclic = 0;
    int freed = 0;
};

// The record of a handle, or nullptr when no such slot exists.
const CubicSpline *GetCubicSpline(int handle);
int CubicSplineCount();
