// Response surfaces: the registry record behind a handle.
#pragma once

#include <string>
#include <vector>

#include "tables/vkr_splines.h"

struct ResponseSurface {
    int order = 0;                        // 0..2 quadratic form, m >= 3 polynomial of degree m
    int n = 0;                            // inputs
    int responses = 0;
    std::vector<std::string> inputNames;  // empty when none were given
    std::vector<std::string> responseNames;
    std::vector<double> coefs;            // per response rows x columns, row after row
    std::vector<double> work;             // rows
    int rows = 0;                         // n + 1, or the monomials of degree m at most
    int columns = 0;                      // n + 1, or 1
    std::vector<int> powers;              // order >= 3: power of input i in monomial j at i * rows + j
    int handle = 0;
    bool inUse = false;
};

const ResponseSurface *GetResponseSurface(int handle);
int ResponseSurfaceCount();

// The monomials of degree m at most in n inputs, less one; -1 when they do
// not fit an int.
int rsmGetNewInputDim(int n, int m);
