// Families of curves: the registry records of the two- and three-variable
// multi-curve splines.
#pragma once

#include <vector>

#include "tables/vkr_splines.h"

struct MultiSpline {
    int n = 0;                  // curves; 0 while (or when) the creation failed
    std::vector<int> curves;    // linear or cubic spline handles, by ascending y
    std::vector<double> y;      // curve parameters, ascending
    int top = 0;                // above the last y: 1 extrapolate, 2 hold, 3 cyclic
    int bottom = 0;             // below the first y: 1 extrapolate, 2 or 3 hold
    int type = 0;               // 0 linear curves, 1 cubic curves
    int valueInterval = -2;
    int ySlopeInterval = -2;
    int xSlopeInterval = -2;
    double period = 0.0;
};

struct MultiSpline3d {
    int m = 0;                  // parts; 0 while (or when) the creation failed
    std::vector<double> w;      // part parameters, ascending
    std::vector<int> parts;     // MultiSpline handles in the same order
    int top = 0;
    int bottom = 0;
    int valueInterval = -2;
    int wSlopeInterval = -2;
    int ySlopeInterval = -2;
    int xSlopeInterval = -2;
    double period = 0.0;
};

const MultiSpline *GetMultiSpline(int handle);
const MultiSpline3d *GetMultiSpline3d(int handle);
