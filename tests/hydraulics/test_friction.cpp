// Friction factors from the built-in tables: rows by roughness, the
// laminar and far ends, the cache of splines, the shape factors and the
// pressure-scaled splines with their limits.
#include <cmath>
#include <vector>

#include "flow_support.h"
#include "tables/vkr_splines.h"

namespace {

using namespace flowtest;
using hydtest::near;

class Friction : public FlowTest {};

// Each wrapper takes its arguments by value and hands the table functions the addresses of its own
// copies, since those functions take the handle and the Reynolds number by pointer.
double factorAt(int handle, double Re) { return getff_(&handle, &Re); }
double krect(double x, double Re) { return getkrect_(x, &Re); }
double kannu(double c, double e, double Re) { return getkannu_(c, e, &Re); }

TEST_F(Friction, RowsOfTheRoughnessAndTheEndsOfTheTable)
{
    double end;
    int smooth = SetUpPipeFrictionTable(0.0, &end);
    ASSERT_GE(smooth, 0);
    // The far end reported for a smooth pipe, 0.01, is the factor that every Reynolds number from
    // 1e8 up is held at, as the 1e8 and 1e9 cases below check.
    EXPECT_NEAR(end, 0.01, 1e-15);
    struct Case {
        double roughness, Re, f;
    } cases[] = {
        {0.0, 2000, 0.032},      // the first column is 64/Re
        {0.0, 1999.9, 64 / 1999.9},
        {0.0, 1e-7, 6.4e7},
        {0.0, 4000, 0.04},
        {0.0, 1e8, 0.01},
        {0.0, 1e9, 0.01},        // held above the table
        {5e-5, 2e5, 0.016},      // the first two rows are alike
        {3e-4, 2e6, 0.0135},     // halfway between rows 2e-4 and 4e-4
        {3e-4, 1e8, 0.015},
        {0.001, 2e5, 0.017},     // a row's own roughness: t = 1
        {0.05, 3000, 0.052},
        {0.1, 3000, 0.052},      // beyond the last row: the last row
        {0.1, 1e8, 0.072},
    };
    // Each case sets up the table for its own roughness and reads one factor from it. In the
    // laminar column the factor is exactly 64/Re, so 2000 gives 0.032 and 1e-7 gives 6.4e7, while
    // 4000 gives 0.04, not 64/4000 = 0.016.
    for (const Case &c : cases) {
        int h = SetUpPipeFrictionTable(c.roughness, &end);
        ASSERT_GE(h, 0);
        EXPECT_TRUE(near(factorAt(h, c.Re), c.f, 1e-12)) << c.roughness << " Re " << c.Re;
    }
}

TEST_F(Friction, SplinesAreSharedByGeometryAndSurviveTheCacheGrowing)
{
    double end;
    // Equal geometry arguments give back the handle already made, while changing only the last
    // argument gives a new handle.
    int first = SetUpPipeFrictionTable_Re(0.001, 3, 0.5, 0.1, &end);
    ASSERT_GE(first, 0);
    EXPECT_EQ(SetUpPipeFrictionTable_Re(0.001, 3, 0.5, 0.1, &end), first);
    int other = SetUpPipeFrictionTable_Re(0.001, 3, 0.5, 0.2, &end);
    EXPECT_NE(other, first);
    const double before = factorAt(first, 5e4);
    double limits[3];
    std::vector<int> made;
    // Twelve more splines, for roughnesses 0 to 0.011 in steps of 0.001, make the cache grow; each
    // is asked for twice and must keep its handle.
    for (int i = 0; i < 12; ++i) made.push_back(SetUpPipeFrictionTable2(0.001 * i, 1.0, 0.01, limits));
    for (int i = 0; i < 12; ++i) {
        EXPECT_GE(made[i], 0);
        EXPECT_EQ(SetUpPipeFrictionTable2(0.001 * i, 1.0, 0.01, limits), made[i]);
    }
    EXPECT_EQ(SetUpPipeFrictionTable_Re(0.001, 3, 0.5, 0.1, &end), first);
    // The comparison is exact: growing the cache neither rebuilt nor moved the first spline, so
    // its handle still reads the very same factor at Re = 5e4.
    EXPECT_EQ(factorAt(first, 5e4), before);
    // A new run starts an empty cache.
    endRun();
    // After endRun the same arguments must still make a spline; only success is checked, not which
    // handle comes back.
    int again = SetUpPipeFrictionTable_Re(0.001, 3, 0.5, 0.1, &end);
    EXPECT_GE(again, 0);
}

TEST_F(Friction, ShapeFactorsOfRectangularAndAnnularSections)
{
    struct Case {
        const char *what;
        double value, expected;
    } cases[] = {
        {"rectangle 0, laminar", krect(0, 1000.0), 1.4995},
        {"rectangle 1, turbulent", krect(1, 2500.0), 0.9976},
        {"rectangle 0.5, laminar", krect(0.5, 1500.0), 0.9700500000000001},
        {"rectangle 0.5, turbulent", krect(0.5, 1e6), 1.0458500000000002},
        {"rectangle 0.5, halfway", krect(0.5, 2000.0), 1.0079500000000001},
        {"annulus concentric, laminar", kannu(0.5, 0, 1000.0), 1.4882837599445482},
        {"annulus concentric, Re 1e4", kannu(0.5, 0, 1e4), 1.0571000000000002},
        {"annulus concentric, Re 1e5", kannu(0.5, 0, 1e5), 1.051075},
        {"annulus concentric, Re 1e7", kannu(0.5, 0, 1e7), 1.036575},
        {"annulus eccentric, laminar", kannu(0.5, 0.5, 1000.0), 0.5381393075778442},
        {"annulus eccentric, turbulent", kannu(0.5, 0.5, 4000.0), 0.9620006412500002},
        {"annulus narrow eccentric", kannu(0.8, 0.5, 4000.0), 0.9057402800000001},
    };
    // The halfway value at Re = 2000 is the mean of the laminar and turbulent values for the same
    // ratio: (0.97005 + 1.04585) / 2 = 1.00795.
    for (const Case &c : cases) EXPECT_TRUE(near(c.value, c.expected, 1e-13)) << c.what;
    // The shape factor scales the friction factor of the section's spline.
    double end;
    // Shape 2 with 1.0 takes the turbulent factor 0.9976 that krect(1, 2500) gives above, so its
    // friction factor is the table's 0.019 times that; shape 4 with zeros is left unscaled.
    int square = SetUpPipeFrictionTable_Re(0.0, 2, 1.0, 0.0, &end);
    int other = SetUpPipeFrictionTable_Re(0.0, 4, 0.0, 0.0, &end);
    double f1, f4;
    // The four unit arguments leave only the factor to compare.
    frictionterm1(1e5, 2, &f1, 1, 1, 1, 1, &square);
    frictionterm1(1e5, 4, &f4, 1, 1, 1, 1, &other);
    EXPECT_TRUE(near(f1, 0.019 * 0.9976, 1e-12));
    EXPECT_TRUE(near(f4, 0.019, 1e-12));  // the non-circular table at Re = 1e5
}

TEST_F(Friction, FrictionTermsLaminarAndTurbulent)
{
    double end;
    int h = SetUpPipeFrictionTable(0.0, &end);
    // A is the area of a circle of diameter D = 0.01, that is pi * 0.01^2 / 4.
    const double A = 7.853981633974483e-05, D = 0.01, rho = 850, mu = 0.0425;
    struct Case {
        double Re, v, term, f;
    } cases[] = {
        {0, 0, 0, 6.4e7},
        {1000, 5, -0.0425 * 32 * 5 * A / D / D / rho, 0.064},
        {1000, -5, 0.0425 * 32 * 5 * A / D / D / rho, 0.064},
        {4000, 20, -0.04 * 400 * A / D / 2, 0.04},
        {4000, -20, 0.04 * 400 * A / D / 2, 0.04},
    };
    // The laminar term is -32 mu v A / (D^2 rho), set by the viscosity rather than the factor, and
    // the turbulent term is -f v^2 A / (2 D). Both take the sign opposite to v. At Re = 0 the
    // factor is the one for Re = 1e-7, 64 / 1e-7.
    for (const Case &c : cases) {
        // f starts at -1, so a call that left it unset would fail the factor check.
        double f = -1;
        EXPECT_TRUE(near(frictionterm(c.Re, &f, c.v, mu, A, D, rho, &h), c.term, 1e-12)) << c.Re << " " << c.v;
        EXPECT_TRUE(near(f, c.f, 1e-12)) << c.Re;
    }
    // Other shapes: the quadratic law throughout, the factor of shape 4, the
    // friction factor clamped.
    int nc = SetUpPipeFrictionTable_Re(0.0, 4, 0.0, 0.0, &end);
    double f1, f2;
    double t1 = frictionterm1(4000, 4, &f1, 1, 20, A, D, &nc);
    // For shape 4 the argument after the factor scales it linearly: 2 doubles both the factor and
    // the term.
    double t2 = frictionterm1(4000, 4, &f2, 2, 20, A, D, &nc);
    EXPECT_TRUE(near(f1, 0.0404, 1e-12));
    EXPECT_DOUBLE_EQ(f2, 2 * f1);
    EXPECT_DOUBLE_EQ(t2, 2 * t1);
    // Scaling 6.4e7 by 2 would give 1.28e8; the clamp keeps the factor at 6.4e7.
    frictionterm1(1e-7, 4, &f2, 2, 1e-9, A, D, &nc);
    EXPECT_EQ(f2, 6.4e7);
    // Circular pipes in the general form take the circular law.
    frictionterm1(1000, 1, &f1, 5, 1, A, D, &h);
    EXPECT_DOUBLE_EQ(f1, 0.064);
    // These are the laminar and far limits of the table's Reynolds numbers.
    EXPECT_EQ(getminRe_(), 2000);
    EXPECT_EQ(getmaxRe_(), 1e8);
}

TEST_F(Friction, PressureScaledSplinesMeetTheirLimits)
{
    double limits[3];
    int h = SetUpPipeFrictionTable2(0.0, 1.0, 0.01, limits);
    ASSERT_GE(h, 0);
    // These are the round pipe's limits; the last one, 0.01, is the same far-end factor the smooth
    // table reported.
    EXPECT_TRUE(near(limits[0], 6.4e10, 1e-14));
    EXPECT_TRUE(near(limits[1], 5e19, 1e-14));
    EXPECT_TRUE(near(limits[2], 0.01, 1e-14));
    // A rectangle: the limits are those of its section, where its spline is.
    int r = SetUpPipeFrictionTable_ScalePress(0.0, 1.0, 2, 0.01, 0.5, 0.0, limits);
    ASSERT_GE(r, 0);
    // The rectangle's two upper limits are the round pipe's times 1.04585, the turbulent
    // krect(0.5, 1e6): 5e19 becomes 5.229e19 and 0.01 becomes 0.0104585.
    EXPECT_TRUE(near(limits[0], 43458240000.0, 1e-12));
    EXPECT_TRUE(near(limits[1], 5.229250000000001e+19, 1e-12));
    EXPECT_TRUE(near(limits[2], 0.010458500000000003, 1e-12));
    // The spline takes and gives logarithms, so the factor is the exponential of its value at the
    // log of a limit.
    double u = std::log(limits[1]);
    EXPECT_TRUE(near(std::exp(getspl_(&r, &u)), limits[2], 1e-12));
    u = std::log(limits[0]);
    // At the lower limit the spline gives the laminar 64/1400 scaled by krect(0.5, 1500), the
    // rectangle's laminar shape factor.
    EXPECT_TRUE(near(std::exp(getspl_(&r, &u)), 64.0 / 1400 * 0.9700500000000001, 1e-12));
}

TEST_F(Friction, RefusedGeometriesMakeNoSpline)
{
    // The 7s show that a refused geometry writes neither the limits nor the end.
    double limits[3] = {7, 7, 7}, end = 7;
    struct Case {
        double L, D;
        int shape;
        const char *err;
    } cases[] = {
        {0.0, 0.01, 1, "\nError in SetUpPipeFrictionTable_ScalePress: the length (0) and the diameter (0.01) must be positive.\n"},
        {1.0, -0.01, 1, "\nError in SetUpPipeFrictionTable_ScalePress: the length (1) and the diameter (-0.01) must be positive.\n"},
        {NAN, 0.01, 1, "\nError in SetUpPipeFrictionTable_ScalePress: the length (nan) and the diameter (0.01) must be positive.\n"},
        {1.0, 0.01, 5, "\nError in SetUpPipeFrictionTable_ScalePress: section shape 5 is not one of 1 to 4.\n"},
    };
    for (const Case &c : cases) {
        // Emptying the error text first leaves only this call's message to compare.
        TakeErr();
        // A length of 0 or NaN, a negative diameter and shape 5 each return -1, with a message
        // naming the values.
        EXPECT_EQ(SetUpPipeFrictionTable_ScalePress(0.0, c.L, c.shape, c.D, 0, 0, limits), -1);
        EXPECT_EQ(TakeErr(), c.err);
        EXPECT_EQ(limits[0], 7);
    }
    EXPECT_EQ(SetUpPipeFrictionTable_Re(0.0, 0, 0, 0, &end), -1);
    EXPECT_EQ(TakeErr(), "\nError in SetUpPipeFrictionTable_Re: section shape 0 is not one of 1 to 4.\n");
    EXPECT_EQ(end, 7);
    // A good geometry after them is still made and cached.
    int h = SetUpPipeFrictionTable2(0.0, 1.0, 0.01, limits);
    EXPECT_GE(h, 0);
    EXPECT_EQ(SetUpPipeFrictionTable2(0.0, 1.0, 0.01, limits), h);
}

}  // namespace
