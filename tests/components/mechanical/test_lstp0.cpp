// LSTP0: parameter checks, the gap closing with both port velocities, and
// the contact force once the gap is negative.
#include <cmath>

#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

// The closing lines written after a failed check; each expected error stream is built by joining
// the check messages with this text or with the warning line.
const char kFatal[] = "\nFatal error in LSTP0 instance 1.\nTerminating the program.\n";
const char kGapWarning[] =
    "\nInitial value of gap is negative this may give rise to a very large contact force.";

// The fixture's arrays are shared by Init and every evaluation. Init rewrites real in place, and
// is[0] holds the latched contact state: the cases use 0 for contact and -1 for apart.
class Lstp0 : public MechTest {
protected:
    double real[3] = {1e6, 100, 0.5};  // N/m, N/(m/s), mm
    int is[1] = {0};
    int n = 1;

    // Returns stopStatus's result: the cases expect -1 when the run carries on and 1 when a fatal
    // check stops it.
    int Init(double gap = 0.001)
    {
        return stopStatus([&] { lstp0in_(&n, real, is, &gap); });
    }
};

TEST_F(Lstp0, ParameterChecks)
{
    struct Case {
        const char *what;
        double gap, k, c, x0;
        std::string err;
        int status;
    } cases[] = {
        {"sound", 0.001, 1e6, 100, 0.5, "", -1},
        {"no damping", 0, 1e6, 0, 0.5, "", -1},
        {"negative gap", -0.001, 1e6, 100, 0.5,
         kGapWarning + std::string("\nWarning in LSTP0 instance 1.\n"), -1},
        {"no stiffness", 0.001, 0, 100, 0.5, "\nEndstop stiffness must be > 0" + std::string(kFatal),
         1},
        {"all wrong", -0.001, -1, -1, 0,
         kGapWarning + std::string("\nEndstop stiffness must be > 0"
                                   "\nEndstop contact damping must be >= 0"
                                   "\nValue of lower limit contact damping \n(see documentation) "
                                   "must be > 0") +
             kFatal,
         1},
    };
    for (const Case &c : cases) {
        capture.clear();
        // The fixture's arrays are refilled each case because a successful Init turns real[2] from
        // millimetres into metres in place.
        real[0] = c.k, real[1] = c.c, real[2] = c.x0;
        EXPECT_EQ(Init(c.gap), c.status) << c.what;
        EXPECT_EQ(Err(), c.err) << c.what;
        if (c.status == -1) {
            // Only a run that carries on converts the ramp depth, so 0.5 mm is expected to become
            // 0.0005 m.
            EXPECT_EQ(real[2], c.x0 * 0.001) << c.what;
        }
    }
}

TEST_F(Lstp0, GapClosesAndContactPushesApart)
{
    ASSERT_EQ(Init(), -1);
    struct Case {
        const char *what;
        int mode;
        double v1, v2, gap;
        int state;
        double gapdot, force;
        int stateAfter, reported;
    } cases[] = {
        {"closing", 0, 1, 1, 0.001, 0, -2, 0, -1, 0},
        {"apart, latched in contact", 2, 0, 0, 0.001, 0, 0, -1000, 0, 1},
        {"touching", 0, 0.5, 0, 0, -1, -0.5, 0, 0, 0},
        {"pressed", 0, 0, 0, -0.001, -1, 0, 1000, 0, 0},
        // 1e6 * 5e-4 plus the damping ramp at one ramp depth.
        {"pressing on", 2, 1, 0, -0.0005, 0, -1, 500 + 100 * (1 - std::exp(-1.0)), 0, 0},
        {"pressed, latched apart", 2, 1, 0, -0.0005, -1, -1, 0, -1, 1},
    };
    for (const Case &c : cases) {
        Mode(c.mode);
        is[0] = c.state;
        double f1 = -99, v1 = c.v1, v2 = c.v2, gap = c.gap, gapdot = -99;
        // The flag passed to lstp0_ is the evaluation mode itself.
        int flag = c.mode;
        lstp0_(&n, &f1, &v1, &v2, &gap, &gapdot, real, is, &flag);
        // The cases expect gapdot to be -(v1 + v2): closing at 1 and 1 gives -2, and touching at
        // 0.5 and 0 gives -0.5.
        EXPECT_EQ(gapdot, c.gapdot) << c.what;
        EXPECT_TRUE(near(f1, c.force)) << c.what;
        // In locked mode (2) the latched state is kept even when the gap says otherwise, and the
        // mismatch is reported. Latched in contact with a gap of +0.001 still yields -k·gap =
        // -1000.
        EXPECT_EQ(is[0], c.stateAfter) << c.what;
        EXPECT_EQ(Reported(), c.reported) << c.what;
    }
}

}  // namespace
