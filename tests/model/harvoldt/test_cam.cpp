// The shipped cam profile as CAM00 builds it (the table read with its units,
// a natural cubic spline through the points), evaluated on a fine grid of
// cam angles: it is smooth through bottom dead centre, where the table's end
// meets its start, and keeps within its 8 mm lift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/components/comp_support.h"
#include "tables/vkr_splines.h"

namespace {

constexpr double kDegPerSAt1000Rpm = 6000;
constexpr double kMmPerDegToMPerRad = 0.05729577951308232;

class HarvoldtCam : public comptest::CompTest {
protected:
    int integer[2] = {2, 1};  // cubic spline
    char name[1024] = {};
    char *text[1] = {name};
    double rs[2] = {};
    int is[2] = {};
    int n = 1;

    void SetUp() override
    {
        comptest::CompTest::SetUp();
        const char *root = std::getenv("VKR_SOURCE_DIR");
        std::snprintf(name, sizeof name, "%s/model/Harvoldt_cam.txt", root ? root : HARVOLDT_SOURCE_DIR);
        double aca = 0;
        ASSERT_EQ(comptest::stopStatus([&] { cam00in_(&n, integer, text, rs, is, &aca); }), -1) << Err();
    }
    // Lift in mm, slope in mm/degree, curvature in mm/degree2.
    double Lift(double acam) { return cam00_macro0_(&n, &acam, integer, text, rs, is) * 1000; }
    double Slope(double acam) { return cam00_macro2_(&n, &acam, integer, text, rs, is) / kMmPerDegToMPerRad; }
    double Curvature(double acam)
    {
        int interval = -2;
        return getsp2_(&is[0], &acam, &interval);
    }
};

TEST_F(HarvoldtCam, SmoothThroughBottomDeadCentreAndWithinItsLift)
{
    // The follower's velocity and acceleration at 1000 rev/min are the
    // slope and curvature times the angular rate (once and twice).
    const double toVelocity = 1e-3 * kDegPerSAt1000Rpm, toAcceleration = toVelocity * kDegPerSAt1000Rpm;
    EXPECT_NEAR(Slope(0) * toVelocity, Slope(360) * toVelocity, 1e-6) << "velocity, m/s";
    EXPECT_NEAR(Slope(0) * toVelocity, 0, 1e-6) << "velocity at bottom dead centre, m/s";

    double lowest = HUGE_VAL, highest = -HUGE_VAL, hardest = 0;
    for (int k = 0; k <= 36000; k++) {
        const double acam = k * 0.01;
        lowest = std::min(lowest, Lift(acam));
        highest = std::max(highest, Lift(acam));
        hardest = std::max(hardest, std::fabs(Curvature(acam)) * toAcceleration);
    }
    EXPECT_GT(lowest, -1e-6);
    EXPECT_LT(highest, 8 + 1e-6);
    for (double acam : {0.0, 360.0}) EXPECT_NEAR(Lift(acam), 0, 1e-9) << acam;
    for (double acam : {150.0, 180.0, 210.0}) EXPECT_NEAR(Lift(acam), 8, 1e-6) << acam;
    // A cycloid of 8 mm over 150 degrees: 2 pi 8 / 150^2 mm/degree2 at most,
    // which the spline keeps where the table meets its natural (curvature
    // free) ends.
    EXPECT_LT(hardest, 80.5) << "m/s2";
}

}  // namespace
