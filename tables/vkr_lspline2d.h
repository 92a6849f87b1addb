// 2-D linear splines: the registry record behind a handle.
#pragma once

#include <cstddef>
#include <vector>

#include "tables/vkr_splines.h"

struct LinearSpline2d {
    int nx = 0;                      // points along x1
    int ny = 0;                      // points along x2
    std::vector<double> x1;          // strictly increasing
    std::vector<double> x2;
    std::vector<double> z;           // Z[i][j] at i*ny + j
    std::vector<double> slopes1;     // (nx-1) rows of ny, when built
    std::vector<double> slopes2;     // nx rows of (ny-1), when built
    double period1 = 0.0;
    double period2 = 0.0;
    int left1 = 0, right1 = 0;       // out-of-range indicators along x1
    int left2 = 0, right2 = 0;       // and along x2
    int valueInterval[2] = {-2, -2};
    int slopeInterval[2] = {-2, -2};

    double Z(int i, int j) const { return z[static_cast<std::size_t>(i) * ny + j]; }
};

const LinearSpline2d *GetLinearSpline2d(int handle);
int LinearSpline2dCount();
