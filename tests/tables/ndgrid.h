// Test helpers of the N-D splines: a grid tabulated from a function with
// the first axis fastest, creation of each kind, and evaluations by value.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tables/vkr_splines.h"

namespace ndtest {

using Point = std::vector<double>;

// Holds a tabulated grid: one abscissa vector per axis and, once Tabulate has filled it, one value
// per grid point with the first axis varying fastest. values.size() is then the product of the
// axis sizes.
struct Grid {
    std::vector<std::vector<double>> axes;
    std::vector<double> values;

    int dim() const { return static_cast<int>(axes.size()); }
    std::vector<int> npts() const
    {
        std::vector<int> n;
        for (const auto &a : axes) n.push_back(static_cast<int>(a.size()));
        return n;
    }
    // The pointers address each axis's own storage, so they stay usable only while axes is not
    // resized or replaced.
    std::vector<const double *> pointers() const
    {
        std::vector<const double *> p;
        for (const auto &a : axes) p.push_back(a.data());
        return p;
    }
};

// Walks the grid like an odometer. For axis sizes 2 and 3 the index runs (0,0), (1,0), (0,1),
// (1,1), (0,2), (1,2), and f is called once per point in that order.
inline Grid Tabulate(std::vector<std::vector<double>> axes,
                     const std::function<double(const Point &)> &f)
{
    Grid g{std::move(axes), {}};
    const int N = g.dim();
    std::vector<int> i(N, 0);
    for (;;) {
        Point x(N);
        for (int d = 0; d < N; ++d) x[d] = g.axes[d][i[d]];
        g.values.push_back(f(x));
        // Carry step: an axis that runs past its end resets to 0 and the next axis steps. When
        // every axis has run past its end, d reaches N and the grid is complete. With no axes the
        // loop stores a single value, f of an empty point.
        int d = 0;
        for (; d < N; ++d) {
            if (++i[d] < static_cast<int>(g.axes[d].size())) break;
            i[d] = 0;
        }
        if (d == N) return g;
    }
}

inline int Constant(const Grid &g, std::vector<int> bc, int disc = 0)
{
    const int N = g.dim();
    // The vectors returned by npts() and pointers() are temporaries that live until the end of
    // this full expression, so their data pointers stay valid for the whole call.
    return csplinitnd_(&N, g.npts().data(), g.pointers().data(), g.values.data(), bc.data(), &disc);
}

inline int Linear(const Grid &g, std::vector<int> bc, int disc = 0)
{
    const int N = g.dim();
    return lsplinitnd_(&N, g.npts().data(), g.pointers().data(), g.values.data(), bc.data(), &disc);
}

inline int Cubic(const Grid &g, std::vector<int> bc, std::vector<double> ends, std::vector<int> ext,
                 int method = 1, int disc = 0)
{
    const int N = g.dim();
    return vkrsplinitnd_(&method, &N, g.npts().data(), g.pointers().data(), g.values.data(),
                         bc.data(), ends.data(), ext.data(), &disc);
}

inline double Value(int h, const Point &x)
{
    // The caller sees -999 if the evaluation does not write r. The EXPECT records a failure but
    // does not end the test.
    double r = -999;
    EXPECT_EQ(spleval_(&h, x.data(), &r), 1);
    return r;
}

inline double D1(int h, int direction, const Point &x)
{
    double r = -999;
    EXPECT_EQ(splevald_(&h, &direction, x.data(), &r), 1);
    return r;
}

inline double D2(int h, int a, int b, const Point &x)
{
    const int dirs[2] = {a, b};
    double r = -999;
    EXPECT_EQ(splevald2_(&h, dirs, x.data(), &r), 1);
    return r;
}

inline std::vector<double> AllD1(int h, const Point &x)
{
    std::vector<double> r(x.size(), -999);
    EXPECT_EQ(splevalalld_(&h, x.data(), r.data()), 1);
    return r;
}

inline std::vector<double> AllD2(int h, const Point &x)
{
    // One entry per unordered pair of directions, diagonal included: 3 dimensions give 3·4/2 = 6.
    std::vector<double> r(x.size() * (x.size() + 1) / 2, -999);
    EXPECT_EQ(splevalalld2_(&h, x.data(), r.data()), 1);
    return r;
}

}  // namespace ndtest
