// PID controller: its parts, the parameter checks and every anti-windup
// method in free and locked evaluations.
#include "tests/components/signal/signal_support.h"

namespace {

using namespace sigtest;
using comptest::near;
using comptest::stopStatus;

class Pid : public SignalTest {};

TEST_F(Pid, PartsFollowTheStatesThatAreGiven)
{
    // kp 2, ki 3, kd 0.2, filter time constant 0.1; no limits.
    double real[8] = {2.0, 3.0, 0.2, 0.1, -1.0, 1.0, 0.5, 0.1};
    struct Case {
        int type;
        double v, dI, dW, dpart;
    } cases[] = {
        {1, 2.0 + 0.5 + 1.0, 3.0, 5.0, 1.0},
        {2, 2.0 + 0.5, 3.0, -9.0, -9.0},
        {3, 2.0 + 1.0, -9.0, 5.0, 1.0},
        {4, 2.0, -9.0, -9.0, -9.0},
    };
    for (const Case &c : cases) {
        int n = 1, ints[3] = {c.type, 1, 4}, is[2] = {-2, 0};
        bool integral = c.type <= 2, filter = c.type == 1 || c.type == 3;
        double v = 0, e = 1.0, w = 0.5, dW = -9.0, ip = 0.5, dI = -9.0, pp = 0, dp = -9.0;
        pid001_(&n, &v, &e, filter ? &w : nullptr, filter ? &dW : nullptr, integral ? &ip : nullptr,
                integral ? &dI : nullptr, &pp, filter ? &dp : nullptr, real, ints, is, &flag);
        EXPECT_TRUE(near(v, c.v)) << c.type;
        EXPECT_EQ(pp, 2.0);
        EXPECT_EQ(dI, c.dI) << c.type;
        EXPECT_TRUE(near(dW, c.dW)) << c.type;
        EXPECT_TRUE(near(dp, c.dpart)) << c.type;
        EXPECT_EQ(is[0], -2);  // without limits nothing is latched
    }
}

TEST_F(Pid, ParameterChecks)
{
    const std::string fatal = "\nFatal error in PID001 instance 1.\nTerminating the program.\n";
    struct Case {
        int type, limit, method;
        double minimum, maximum, tau, hysteresis;
        std::string message;
    } cases[] = {
        {1, 2, 4, -1.0, 1.0, 0.1, 0.1, ""},
        {2, 1, 4, 1.0, -1.0, 0.0, 0.0, ""},  // no limits: neither limit nor hysteresis read
        {4, 2, 4, -1.0, 1.0, 0.0, 0.0, ""},  // no filter, no integral
        {3, 1, 1, 0.0, 1.0, 0.0, 0.0, "Time constant value (0.000000e+00) must be positive.\n" + fatal},
        {2, 2, 1, 1.0, 1.0, 0.0, 0.0,
         "Minimum permitted output value (1.000000e+00) must be lower than maximum permitted output "
         "value (1.000000e+00).\n" + fatal},
        {2, 2, 4, -1.0, 1.0, 0.0, 0.0, "Hysteresis must be strictly positive.\n" + fatal},
        {5, 1, 1, 0.0, 1.0, 0.0, 0.0, "\ncontroller type must be in range [1..4].\n" + fatal},
        {1, 3, 5, 0.0, 1.0, 0.1, 0.0,
         "\nlimit output must be in range [1..2].\n\nanti windup method must be in range [1..4].\n" + fatal},
    };
    for (const Case &c : cases) {
        int n = 1, ints[3] = {c.type, c.limit, c.method}, is[2] = {7, 7};
        double real[8] = {1.0, 1.0, 1.0, c.tau, c.minimum, c.maximum, 0.5, c.hysteresis};
        double w = 3.0, ip = 4.0;
        EXPECT_EQ(stopStatus([&] { pid001in_(&n, real, ints, is, &w, &ip); }),
                  c.message.empty() ? -1 : 1);
        EXPECT_EQ(TakeErr(), c.message);
        if (c.message.empty()) {  // undecided until the first free evaluation
            EXPECT_EQ(is[0], -2);
        }
        EXPECT_EQ(w, 3.0);
        EXPECT_EQ(ip, 4.0);
    }
}

TEST_F(Pid, AntiWindupMethods)
{
    const double none = -9.0;  // integral derivative not given
    struct Case {
        int type, method, mode, latch;
        double e, ipart;
        double v, dI;
        int latchAfter, newFlag;
    } cases[] = {
        // Clamping.
        {2, 1, 0, 0, 2.0, 0.0, 1.0, 0.0, 1, 0},
        {2, 1, 0, 1, 0.5, 0.0, 0.5, 1.0, 0, 0},
        {2, 1, 2, 1, 0.5, 0.0, 1.0, 0.0, 1, 3},
        {2, 1, 2, -2, 2.0, 0.0, 2.0, 4.0, -2, 3},   // undecided: free, the integral runs
        // Conditional integration.
        {2, 2, 0, 0, 0.0, 1.0, 1.0, 0.0, 1, 0},     // at the maximum with e = 0
        {2, 2, 0, 1, 0.1, 0.5, 1.0, 0.0, 1, 0},     // still pushing: held
        {2, 2, 0, 1, -0.1, 0.5, 0.4, -0.2, 0, 0},
        {2, 2, 2, 1, -0.1, 0.5, 1.0, 0.0, 1, 3},
        {2, 2, 2, -1, -0.1, 0.0, -1.0, 0.0, -1, 2},
        {2, 2, 2, -2, 2.0, 0.0, 2.0, 4.0, -2, 3},
        // Back-calculation with gain 0.5.
        {2, 3, 0, 0, 2.0, 0.0, 1.0, 3.5, 1, 0},
        {2, 3, 0, 0, -2.0, 0.0, -1.0, -3.5, -1, 0},
        {2, 3, 2, 1, 0.5, 0.0, 1.0, 1.25, 1, 3},
        {2, 3, 2, -2, 0.5, 0.0, 0.5, 1.0, -2, 2},   // undecided: not forced to the minimum
        {2, 3, 2, -2, -2.0, 0.0, -2.0, -4.0, -2, 3},
        // Hysteresis 0.1 around the maximum 1.
        {2, 4, 0, -2, 2.0, 0.0, 1.0, 0.0, 1, 0},
        {2, 4, 0, 0, 0.05, 1.0, 1.0, 0.1, 0, 0},    // 1.05: clamped, still integrating
        {2, 4, 0, 0, 0.1, 1.0, 1.0, 0.0, 1, 0},     // 1.1 enters
        {2, 4, 0, 1, 0.05, 0.85, 0.9, 0.0, 1, 0},   // 0.9 stays
        {2, 4, 0, 1, 0.05, 0.8, 0.85, 0.1, 0, 0},   // below 0.9 leaves
        {2, 4, 0, 1, 0.0, 1.5, 1.0, 0.0, 0, 0},     // e not positive leaves
        {2, 4, 2, 1, 0.05, 0.8, 1.0, 0.0, 1, 3},
        {2, 4, 2, 1, -0.05, 1.5, 1.0, 0.0, 1, 3},
        {2, 4, 2, 1, 0.0, 1.5, 1.0, 0.0, 1, 2},
        {2, 4, 2, 0, 0.1, 1.0, 1.1, 0.2, 0, 3},
        {2, 4, 2, -2, 0.5, 0.0, 0.5, 1.0, -2, 2},
        // Without an integral every method is a latched clamp.
        {4, 3, 0, 0, 3.0, 0.0, 1.0, none, 1, 0},
        {4, 2, 2, 1, 0.5, 0.0, 1.0, none, 1, 3},
    };
    for (const Case &c : cases) {
        Eval(c.mode, 1.0);
        // A locked evaluation at the maximum has the output clamp there too.
        int clamp = c.mode != 0 && c.latch == 1 ? 1 : 0;
        int n = 1, ints[3] = {c.type, 2, c.method}, is[2] = {c.latch, clamp};
        // kp 1, ki 2, kd 0; limits -1 and 1; anti-windup gain 0.5; hysteresis 0.1.
        double real[8] = {1.0, 2.0, 0.0, 0.1, -1.0, 1.0, 0.5, 0.1};
        double v = 0, e = c.e, ip = c.ipart, dI = none, pp = 0;
        bool integral = c.type <= 2;
        pid001_(&n, &v, &e, nullptr, nullptr, integral ? &ip : nullptr, integral ? &dI : nullptr,
                &pp, nullptr, real, ints, is, &flag);
        EXPECT_TRUE(near(v, c.v)) << c.method << " case " << (&c - cases) << ": " << v;
        EXPECT_TRUE(near(dI, c.dI)) << c.method << " case " << (&c - cases) << ": " << dI;
        EXPECT_EQ(is[0], c.latchAfter) << c.method << " case " << (&c - cases);
        EXPECT_EQ(NewFlag(), c.newFlag) << c.method << " case " << (&c - cases);
    }
}

}  // namespace
