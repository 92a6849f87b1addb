// CAM00: profile checks, the wrapped angle, lift and torque ratio from a
// small linear and a cubic profile, and the angle's rate.
#include "mech_support.h"
#include "tables/vkr_splines.h"

namespace {

using namespace comptest;
using namespace mechtest;

// Table errors end with kTerminating and option errors with kFatal. The tests match only the start
// and end of the text because the file path can sit in between.
const char kTerminating[] = "\nCAM00 instance 1 terminating program\n";
const char kFatal[] = "\nFatal error in CAM00 instance 1.\nTerminating the program.\n";
const double kRatio = 0.05729577951308232;  // m/rad for 1 mm/degree

class Cam00 : public MechTest {
protected:
    // integer[0] picks the spline type (1 linear, 2 cubic) and integer[1] the discontinuity
    // handling, as the range messages name them. text carries the one file name.
    int integer[2] = {1, 1};
    char name[512] = {};
    char *text[1] = {name};
    // rs at -1 and is[0] at -7 show what Init writes. is[1] receives the count of full turns Wrap
    // removes.
    double rs[2] = {-1, -1};
    int is[2] = {-7, 0};
    int n = 1;
    int files = 0;

    // Rows go to a new numbered table file; empty rows point at a file that is never written. The
    // result is the stopStatus of the initialisation.
    int Init(const std::string &rows)
    {
        std::string path = rows.empty() ? dir.file("missing.txt")
                                        : Table("cam" + std::to_string(files++) + ".txt", rows);
        std::snprintf(name, sizeof name, "%s", path.c_str());
        double aca = 0;
        return stopStatus([&] { cam00in_(&n, integer, text, rs, is, &aca); });
    }
    // Wrap brings an angle into the profile's range and records the turns in is[1]. Lift and Ratio
    // take the wrapped angle.
    double Wrap(double aca) { return cam00_macro1_(&n, &aca, integer, text, rs, is); }
    double Lift(double acam) { return cam00_macro0_(&n, &acam, integer, text, rs, is); }
    double Ratio(double acam) { return cam00_macro2_(&n, &acam, integer, text, rs, is); }
};

TEST_F(Cam00, ProfileAndOptionChecks)
{
    const std::string profile = "10 0\n20 10\n350 10\n360 0\n";
    struct Case {
        const char *what;
        int type, handling;
        std::string rows;
        std::string errStart, errEnd;
        int status;
    } cases[] = {
        {"linear", 1, 1, profile, "", "", -1},
        {"linear within 10..350", 1, 0, "10 0\n180 5\n350 0\n", "", "", -1},
        {"cubic", 2, 1, "0 0\n90 10\n180 0\n270 -10\n360 0\n", "", "", -1},
        {"lifts differ", 1, 1, "0 0\n180 10\n360 1\n",
         "\nThe first and last displacement values should be the same.", kTerminating, 1},
        {"linear, negative start", 1, 1, "-10 0\n180 10\n360 0\n",
         "\nThe first angle value must not be negative.", kTerminating, 1},
        {"linear, past 360", 1, 1, "0 0\n180 10\n361 0\n",
         "\nThe last angle value must not be greater than 360.", kTerminating, 1},
        {"cubic ends at 359", 2, 1, "0 0\n90 5\n180 10\n359 0\n",
         "\nThe last angle value must be 360.", kTerminating, 1},
        {"cubic starts at 10", 2, 1, "10 0\n90 5\n180 10\n360 0\n",
         "\nThe first angle value must be 0.", kTerminating, 1},
        {"no file", 1, 1, "", "\nImpossible to open file '", kTerminating, 1},
        {"spline type 3", 3, 1, profile,
         "\n1 for linear splines 2 for cubic splines must be in range [1..2].\n", kFatal, 1},
        {"handling 2", 1, 2, profile,
         "\ndiscontinuity handling for linear splines: 0 inactive 1 active must be in range "
         "[0..1].\n",
         kFatal, 1},
    };
    for (const Case &c : cases) {
        capture.clear();
        integer[0] = c.type, integer[1] = c.handling, rs[0] = rs[1] = -1;
        EXPECT_EQ(Init(c.rows), c.status) << c.what;
        std::string err = Err();
        // rfind(errStart, 0) == 0 tests that err begins with errStart, and an empty errStart
        // always matches.
        EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << c.what << ": " << err;
        ASSERT_GE(err.size(), c.errEnd.size()) << c.what;
        EXPECT_EQ(err.substr(err.size() - c.errEnd.size()), c.errEnd) << c.what;
        if (c.status == -1) {
            // After a good Init, both factors in rs are set exactly.
            EXPECT_EQ(rs[0], 0.10471975511965977) << c.what;
            EXPECT_EQ(rs[1], kRatio) << c.what;
            EXPECT_GE(is[0], 0) << c.what;
        }
    }
}

TEST_F(Cam00, LiftAndRatioFromALinearProfile)
{
    // 1 mm/degree up from 10 to 20 degree, a dwell, 1 mm/degree down.
    ASSERT_EQ(Init("10 0\n20 10\n350 10\n360 0\n"), -1);
    struct Case {
        double aca, acam, lift, ratio;
        int count;
    } cases[] = {
        {15, 15, 0.005, kRatio, 0},
        {725, 5, -0.005, kRatio, 2},    // below the first angle: the first segment
        {-5, 355, 0.005, -kRatio, -1},
        {200, 200, 0.01, 0, 0},
    };
    // 725 = 2 · 360 + 5, so it wraps to 5 with count 2, and -5 wraps to 355 with count -1. At 5
    // degrees, before the first row at 10, the first segment's 1 mm/degree slope extends to -5 mm.
    for (const Case &c : cases) {
        const double acam = Wrap(c.aca);
        EXPECT_EQ(acam, c.acam) << c.aca;
        EXPECT_EQ(is[1], c.count) << c.aca;
        // Lift is in metres: 5 mm on the rising flank at 15 degrees gives 0.005.
        EXPECT_TRUE(near(Lift(acam), c.lift)) << c.aca;
        EXPECT_TRUE(near(Ratio(acam), c.ratio)) << c.aca;
    }
}

TEST_F(Cam00, CubicProfileAndShaftRate)
{
    integer[0] = 2;
    ASSERT_EQ(Init("0 0\n90 10\n180 0\n270 -10\n360 0\n"), -1);
    const double angle[] = {0, 90, 180, 270, 360}, lift[] = {0, 10, 0, -10, 0};
    int count = 5, natural = 1, cubic = 2;
    double slope = 0;
    // A separate spline built from the same rows gives the reference values. Lift is scaled from
    // mm to m by 0.001, and the slope from mm/degree by kRatio.
    int reference = splinit_(&count, angle, lift, &natural, &slope, &natural, &slope, &cubic, &cubic);
    for (double acam : {90.0, 45.0, 135.0, 300.0}) {
        EXPECT_TRUE(near(Lift(acam), getspl_(&reference, &acam) * 0.001)) << acam;
        EXPECT_TRUE(near(Ratio(acam), getspd_(&reference, &acam) * kRatio)) << acam;
    }
    EXPECT_TRUE(near(Lift(90), 0.01));
    double lca = 0, force = 100, w = 1000, aca = 30, acadot = -1, acam = 30, tf = 0;
    // At w = 1000 rev/min, 1000 · 360 / 60 = 6000 degree/s is written over the -1 in acadot.
    cam00_(&n, &lca, &force, &w, &aca, &acadot, &acam, &tf, integer, text, rs, is);
    EXPECT_EQ(acadot, 6000);  // degree/s at 1000 rev/min
}

}  // namespace
