// N-D splines: the registry record behind a handle, and the grid services
// that their creation, evaluation and cubic coefficients share.
#pragma once

#include <vector>

#include "tables/vkr_splines.h"

// Grid values are stored with internal axis 0 fastest. The evaluators use the
// first n internal axes only; axes of one point are kept behind them.
struct SplineND {
    int handle = 0;
    int kind = 1;                             // 0 constant, 1 linear, 2 cubic
    int method = 1;                           // cubic: 1 spline, 2 Akima, 3 constrained, 4 monotone
    int n = 0;                                // axes in use
    int dim = 0;                              // the caller's inputs
    std::vector<int> npts;                    // per internal axis
    std::vector<std::vector<double>> axes;    // strictly increasing
    std::vector<double> values;
    std::vector<int> bc;                      // per internal axis: lower, upper
    std::vector<int> pivot;                   // internal axis i reads input pivot[i]
    std::vector<int> inverse;                 // input k feeds internal axis inverse[k]
    int corners = 0;                          // 2^n
    std::vector<int> strides;                 // of the values
    std::vector<int> coefStrides;             // 4^i
    int disc = 0;                             // 1: intervals locked outside free evaluations
    std::vector<int> remembered;              // n intervals (-2 never), then period counters
    std::vector<int> timeMarks;
    std::vector<int> outOfRange;              // -1 below, 0 inside, 1 above
    std::vector<double> cornerValues;         // 2^dim scratch of the evaluation
    std::vector<int> current;                 // intervals of the last evaluation
    std::vector<double> abscissae;            // folded and clamped inputs of the last evaluation
    std::vector<double> integrals;            // one axis: from abscissa 0 to each breakpoint

    // Cubic only. The derivative rows of orders 1 to 4 live during creation.
    std::vector<std::vector<double>> d1, d2, d3, d4;
    std::vector<double> d5;
    std::vector<int> pairs, triples, quadruples;  // the axes of each cross-derivative row
    std::vector<double> coefs;                // 4^n per cell, cells ranked with cellStrides
    std::vector<int> cellStrides;
    std::vector<int> extModes;                // per internal axis: lower, upper; 1 linear, 2 cubic
};

// The record of a handle, or nullptr when no such slot exists (a freed slot
// still has a record, with no axes and no values).
SplineND *GetSplineND(int handle);
int SplineNDCount();

// C(n, k) for n up to 6; 0 when n < k.
int NumCrossDerivatives(int n, int k);
// Positions of a strictly increasing pair, triple or quadruple of axes among
// all of them in lexicographic order; the count of them when not found.
int GetNDRankForD2u(int i, int j, int n);
int GetNDRankForD3u(int i, int j, int k, int n);
int GetNDRankForD4u(int i, int j, int k, int l, int n);

// Copies the block spanned by axes 0..last, reversing every axis whose
// increasing flag is 0.
void transfer_array_(int last, const int *npts, const double *src, double *dst,
                     const int *increasing);
// 1 when the values on the first and on the last breakpoint of axis a agree
// exactly for every combination of the other axes.
int check_ndcyclic_(int n, int a, const int *npts, const int *strides, const double *values);

// Derivative rows and cell coefficients of a cubic record whose rows and
// axis lists the creator has sized; slopes holds the given end slopes, two
// per axis in use.
int NCubicSpline(SplineND *s, const double *slopes);

extern "C" {
// One-axis cubic records: the second derivatives at the points, through
// the four first-derivative rows as tridiagonal system, into the first
// second-order row (CubicSplineCoeffs); or the slopes by the record's
// method 2, 3 or 4 into the first first-derivative row and, per interval,
// the coefficients of the powers of x - x_i (Akima1DCoeffs, returns the
// number of intervals). slopes: the given lower and upper end slopes.
void CubicSplineCoeffs(SplineND *s, const double *slopes);
int Akima1DCoeffs(SplineND *s, const double *slopes);
}
