// HL01, HL02 and HL03: parameter checks in each type's order, the stores,
// friction flows computed by hand in the laminar range, the pressure rates
// of the line volumes, the mid-point's visible outputs and the activities.
#include "volume_reference.h"

namespace {

using namespace comptest;
using namespace hydcomp;

const double kPi = 3.141592653589793;

enum Type { HL01, HL02, HL03 };
// Indexed by Type; builds the instance name used in every expected message.
const char *const kCode[] = {"HL01", "HL02", "HL03"};

class Lines : public HydComp {
protected:
    // D mm, L m, roughness, angle degree, wall mm, Young bar, user bulk bar.
    double real[7] = {6, 2, 1e-5, 0, 1, 2e6, 15000};
    int integer[2] = {1, 0};
    // rs[0] is the volume of each end volume, rs[1] the bore area, rs[2] the height difference and
    // rs[3] the wall compliance term.
    double rs[25] = {};
    int is[4] = {};
    int n = 1;

    void SetUp() override
    {
        HydComp::SetUp();
        sys->tinc = 1.0;  // a print interval beyond the wave time: no dissipation advice
        FirstEvaluation(true);  // the friction tables are set up in a run's first evaluation
    }

    // Only HL03 takes the pressure at port 2; HL01 and HL02 ignore p2.
    int Init(Type type, double p1 = 5, double p2 = 5)
    {
        return stopStatus([&] {
            if (type == HL01) hl01in_(&n, real, integer, rs, is, &p1);
            if (type == HL02) hl02in_(&n, real, integer, rs, is, &p1);
            if (type == HL03) hl03in_(&n, real, integer, rs, is, &p1, &p2);
        });
    }

    // Laminar friction flow (m3/s at 0 bar gauge) over the full length for a
    // pressure difference and a property pressure in Pa.
    double Laminar(double dp, double pp, double angle = 0)
    {
        const double d = real[0], length = real[1], area = rs[1];
        // rhoAt, muatp_ and q0top2_ give the properties of fluid 0 at property pressure pp, the
        // fluid index being set to 0 just below.
        const double rho = rhoAt(pp);
        int index = 0;
        // Make fluid 0 current before muatp_ reads its viscosity.
        sethdind_(&index);
        const double nu = muatp_(&pp) / rho;
        // Subtract the hydrostatic head ρ·g·L·sin(angle). At 30 degrees over 2 m that is ρ·g·1 m,
        // pushing flow from port 2 towards port 1.
        const double drive = dp - rho * (length * std::sin(angle * kPi / 180) * 9.80665);
        // Mean laminar velocity d²·|drive|/(32·L·ρ·ν); with ρ·ν = μ this is d²·|drive|/(32·L·μ).
        // For dp = 1000 Pa, d = 0.006 m and L = 2 m it is 0.036/(64·μ).
        double v = ((d * std::fabs(drive)) * d) / (((length * 32) * rho) * nu);
        // Refer the flow to 0 bar gauge.
        v = v / q0top2_(&rho);
        // The sign of the drive sets the direction; the area turns velocity into flow.
        return (drive < 0 ? -v : v) * area;
    }
};

TEST_F(Lines, ParameterChecksInEachTypesOrder)
{
    auto stop = [](Type t, const char *message, const char *value) {
        return std::string("\nSubmodel ") + kCode[t] + " instance 1\n" + message + "\nValue is " + value +
               "\n\nTerminating program\n\n";
    };
    auto fatal = [](Type t) {
        return std::string("\nFatal error in ") + kCode[t] + " instance 1.\nTerminating the program.\n";
    };
    // The rows fix each type's order. HL01 checks the diameter before the pressure, while HL02
    // checks the pressure first. HL03 reports port 2 before a zero diameter. -1.013 bar passes
    // both pressure bounds. The aspect-ratio row only warns.
    struct Case {
        Type type;
        const char *what;
        std::function<void(double *, int *, double &, double &)> change;
        std::string err;
    } cases[] = {
        {HL01, "valid", [](double *, int *, double &, double &) {}, ""},
        {HL03, "valid", [](double *, int *, double &, double &) {}, ""},
        {HL02, "valid", [](double *, int *, double &, double &) {}, ""},
        {HL01, "diameter before the pressure", [](double *r, int *, double &p1, double &) { r[0] = 0; p1 = -2; },
         stop(HL01, "Diameter of pipe must be greater than zero.", "0")},
        {HL01, "pressure", [](double *, int *, double &p1, double &) { p1 = -2; },
         stop(HL01, "Pressure at port 1 must not be less than -1.013 bar.", "-2")},
        {HL02, "pressure before the diameter", [](double *r, int *, double &p1, double &) { r[0] = 0; p1 = -2; },
         stop(HL02, "Pressure at mid-point must not be less than -1.013 bar.", "-2")},
        {HL03, "second pressure", [](double *r, int *, double &, double &p2) { r[0] = 0; p2 = -1.1; },
         stop(HL03, "Pressure at port 2 too low.", "-1.1")},
        {HL03, "-1.013 passes both bounds", [](double *, int *, double &p1, double &p2) { p1 = p2 = -1.013; }, ""},
        {HL01, "length", [](double *r, int *, double &, double &) { r[1] = 0; },
         stop(HL01, "Length of pipe must be greater than zero.", "0")},
        {HL01, "roughness", [](double *r, int *, double &, double &) { r[2] = -1e-3; },
         stop(HL01, "Relative roughness cannot be lower than zero.", "-0.001")},
        {HL02, "wall", [](double *r, int *, double &, double &) { r[4] = -1; },
         stop(HL02, "Thickness of pipe/hose wall must be greater than zero.", "-1")},
        {HL03, "Young", [](double *r, int *, double &, double &) { r[5] = NAN; },
         stop(HL03, "Young's modulus must be greater than zero.", "nan")},
        {HL01, "no fluid", [](double *, int *i, double &, double &) { i[1] = 8; },
         "\nHydraulic fluid with index 8 is not set.\nA Hydraulic fluid definition submodel with index 8 "
         "should be available in your circuit.\n" + fatal(HL01)},
        {HL02, "bulk modulus of the liquid", [](double *r, int *i, double &, double &) { i[0] = 2; r[6] = 17000; },
         "User supplied bulk modulus must be lower\nthan the nominal bulk modulus of the fluid.\n" + fatal(HL02)},
        {HL03, "bulk modulus 0", [](double *r, int *i, double &, double &) { i[0] = 2; r[6] = 0; },
         stop(HL03, "User supplied bulk modulus must be greater than zero.", "0")},
        {HL01, "option 3", [](double *, int *i, double &, double &) { i[0] = 3; },
         "\n1 for calculated bulk modulus value 2 for user specified value must be in range [1..2].\n" + fatal(HL01)},
        {HL01, "aspect ratio 5 warns", [](double *r, int *, double &, double &) { r[0] = 100; r[1] = 0.5; },
         "\n\nAspect ratio length/diameter of pipe/hose\nis completely unsuitable for this submodel.\n"
         "Consider using HL0000 or HLIR.\n\nWarning in HL01 instance 1.\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Fresh user units for each case, since Init converts real in place.
        double r[7] = {6, 2, 1e-5, 0, 1, 2e6, 15000}, p1 = 5, p2 = 5;
        int i[2] = {1, 0};
        c.change(r, i, p1, p2);
        std::copy(r, r + 7, real);
        std::copy(i, i + 2, integer);
        // A warning still lets Init finish, so it counts as a pass with -1.
        const bool ok = c.err.empty() || c.err.find("Warning") != std::string::npos;
        EXPECT_EQ(Init(c.type, p1, p2), ok ? -1 : 1) << kCode[c.type] << " " << c.what;
        EXPECT_EQ(Err(), c.err) << kCode[c.type] << " " << c.what;
    }
}

TEST_F(Lines, StoresOfEachType)
{
    for (Type t : {HL01, HL02, HL03}) {
        double r[7] = {6, 2, 1e-5, 30, 1, 2e6, 15000};
        std::copy(r, r + 7, real);
        integer[0] = 1;
        // Seed is[0] to see which type rewrites it: only HL02 sets -1.
        is[0] = 5;
        ASSERT_EQ(Init(t), -1) << Err();
        const double area = (0.006 * (0.006 * kPi)) * 0.25;
        EXPECT_EQ(real[0], 0.006);
        EXPECT_EQ(real[4], 0.001);
        EXPECT_EQ(real[5], 2e11);
        EXPECT_EQ(real[1], 2.0);
        EXPECT_EQ(rs[1], area);
        // HL03 splits the line volume between its two end volumes, while HL01 and HL02 keep a
        // single volume of area × length.
        EXPECT_EQ(rs[0], t == HL03 ? (area * 2) * 0.5 : area * 2);
        EXPECT_TRUE(near(rs[2], 1.0, 1e-15));  // 2 m at 30 degrees
        // A 6 mm bore with a 1 mm wall gives radii 0.003 and 0.004 m.
        const double a = 0.004 * 0.004, b = 0.003 * 0.003, e = 2e11;
        EXPECT_TRUE(near(rs[3], 2 * ((((a + b) / (a - b)) + 0.3) / e) + (((-0.6) / e) * b) / (a - b)));
        EXPECT_EQ(is[0], t == HL02 ? -1 : 5);
    }
    double r[7] = {6, 2, 1e-5, 0, 1, 2e6, 15000};
    std::copy(r, r + 7, real);
    integer[0] = 2;
    ASSERT_EQ(Init(HL01), -1);
    double zero = 0;
    // User bulk modulus 15000 bar = 1.5e9 Pa, less the liquid's own compressibility at 0 bar.
    EXPECT_TRUE(near(rs[3], 1 / 1.5e9 + (-1 / bmliqonly_(&zero))));
}

TEST_F(Lines, PortVolumeLine)
{
    ASSERT_EQ(Init(HL01), -1);
    int flag = 0;
    struct Case {
        double p1, q1, p2;
    } cases[] = {{10, 3, 10}, {10.01, 0, 10}, {10, -2, 10.02}};
    for (const Case &c : cases) {
        double p1 = c.p1, q1 = c.q1, p2 = c.p2, dp1 = -9, q2 = -9, v = -9, re = -9, actC = -9, actR = -9;
        hl01_(&n, &p1, &dp1, &q1, &q2, &p2, &v, &re, &actC, &actR, real, integer, rs, is, &flag);
        EXPECT_EQ(p1, c.p1);
        EXPECT_EQ(p2, c.p2);
        // The friction uses the properties at the higher of the two port pressures.
        const double pp = std::max(c.p1, c.p2) * 1e5;
        const double flow = Laminar((c.p1 - c.p2) * 1e5, pp);
        // hl01_ reports q2 in L/min, that is m³/s × 60000.
        EXPECT_TRUE(near(q2, flow * 60000, 1e-9)) << c.p1 << " " << c.p2;
        EXPECT_TRUE(near(v, flow / rs[1], 1e-9));
        EXPECT_GE(re, 0.0);
        EXPECT_LT(re, 2000.0);
        // The volume at port 1 gains the inflow q1 less the line flow q2.
        const double rate = pressureRate(c.p1 * 1e5, rs[3], rs[0], (c.q1 - q2) / 60000) * 0.00001;
        EXPECT_TRUE(near(dp1, rate, 1e-9)) << c.p1 << " " << c.p2;
        EXPECT_EQ(actC, -9);  // no activity asked
        if (c.p1 == c.p2) {
            EXPECT_EQ(q2, 0.0);
        }
    }
}

TEST_F(Lines, FluidColumnDrivesAFlowDownwards)
{
    // sin 30° × 2 m puts port 2 one metre above port 1.
    real[3] = 30;  // port 2 one metre above port 1
    ASSERT_EQ(Init(HL01), -1);
    int flag = 0;
    double p1 = 10, q1 = 0, p2 = 10, dp1, q2, v, re, actC, actR;
    hl01_(&n, &p1, &dp1, &q1, &q2, &p2, &v, &re, &actC, &actR, real, integer, rs, is, &flag);
    // Equal port pressures leave only the column of fluid. It drives a negative flow, from port 2
    // back to port 1.
    EXPECT_LT(q2, 0);
    EXPECT_LT(v, 0);
    EXPECT_GT(re, 0);
    EXPECT_GT(dp1, 0);  // the flow arrives in the volume at port 1
}

TEST_F(Lines, EndVolumesLine)
{
    ASSERT_EQ(Init(HL03), -1);
    int flag = 0;
    double p1 = 10.01, q1 = 1.5, p2 = 10, q2 = -0.5, dp1, dp2, qmid, v, re, actC, actR;
    hl03_(&n, &p1, &dp1, &q1, &p2, &dp2, &q2, &qmid, &v, &re, &actC, &actR, real, integer, rs, is, &flag);
    // 10.01 - 10 bar = 1000 Pa across the full length, with properties at the higher port 1.
    const double flow = Laminar(1000, 10.01e5);
    EXPECT_TRUE(near(qmid, flow * 60000, 1e-9));
    EXPECT_TRUE(near(dp1, pressureRate(10.01e5, rs[3], rs[0], (1.5 - qmid) / 60000) * 0.00001, 1e-9));
    // Port 2's volume takes qmid plus its own port flow q2 = -0.5 L/min.
    EXPECT_TRUE(near(dp2, pressureRate(10e5, rs[3], rs[0], (qmid - 0.5) / 60000) * 0.00001, 1e-9));
}

TEST_F(Lines, MidPointLineAndItsVisibleOutputs)
{
    ASSERT_EQ(Init(HL02), -1);
    int flag = 0;
    double p1 = 10.02, q1 = -9, p2 = 10, q2 = -9, pmid = 10.01, dpmid, v = 77, re = 77, actC, actR;
    hl02_(&n, &q1, &p1, &q2, &p2, &pmid, &dpmid, &v, &re, &actC, &actR, real, integer, rs, is, &flag);
    // Each half line has half the length, so it is computed as the full line with twice the
    // pressure drop. Half A uses the pressure at port 1, half B the mean of mid-point and port 2
    // in Pa.
    const double flowA = Laminar(2 * (10.02 - 10.01) * 1e5, 10.02e5);
    const double flowB = Laminar(2 * (10.01 - 10) * 1e5, (10.01 + 10) * 50000);
    EXPECT_TRUE(near(q1, -flowA * 60000, 1e-9));
    EXPECT_TRUE(near(q2, flowB * 60000, 1e-9));
    // The mid-point volume receives the negation of the sum of both port flows.
    EXPECT_TRUE(near(dpmid, pressureRate(10.01e5, rs[3], rs[0], (q1 + q2) / -60000) * 0.00001, 1e-9));
    EXPECT_EQ(v, 77);  // neither printing nor perturbing
    EXPECT_EQ(re, 77);
    SetIsPrinting(sys);
    hl02_(&n, &q1, &p1, &q2, &p2, &pmid, &dpmid, &v, &re, &actC, &actR, real, integer, rs, is, &flag);
    // Once printing, v is the mean of the two half-line velocities.
    EXPECT_TRUE(near(v, (flowA / rs[1] + flowB / rs[1]) * 0.5, 1e-9));
    EXPECT_GT(re, 0);
}

TEST_F(Lines, StabilizingRunRateIsTheNetFlowTimes6e9)
{
    ValidateRuntype(4);
    ASSERT_EQ(Init(HL01), -1);
    int flag = 0;
    double p1 = 10, q1 = 3, p2 = 10, dp1, q2, v, re, actC, actR;
    hl01_(&n, &p1, &dp1, &q1, &q2, &p2, &v, &re, &actC, &actR, real, integer, rs, is, &flag);
    // 3 L/min = 5e-5 m³/s; × 6e9 = 3e5 Pa/s = 3 bar/s.
    EXPECT_TRUE(near(dp1, 3.0 / 60000 * 6e9 * 0.00001));
}

TEST_F(Lines, ActivitiesOfTheWallAndTheFriction)
{
    ASSERT_EQ(Init(HL01), -1);
    Output(1);
    int flag = 0;
    double p1 = 10.01, q1 = 2, p2 = 10, dp1, q2, v, re, actC = 5, actR = 5;
    // At time 0 the activities start from zero, whatever the caller passed in.
    At(0.0);
    hl01_(&n, &p1, &dp1, &q1, &q2, &p2, &v, &re, &actC, &actR, real, integer, rs, is, &flag);
    EXPECT_EQ(is[2], 1);
    EXPECT_EQ(is[3], 2);
    EXPECT_EQ(actC, 0.0);
    EXPECT_EQ(actR, 0.0);
    EXPECT_EQ(p1, (10.01 * 100000) * 0.00001);  // scaled and back in place
    p1 = 10.01;
    At(2.0);
    hl01_(&n, &p1, &dp1, &q1, &q2, &p2, &v, &re, &actC, &actR, real, integer, rs, is, &flag);
    const double net = (2 - q2) / 60000;
    // Wall power: absolute pressure × net flow into the port-1 volume × q0At.
    const double c = (10.01e5 + 101300) * net * q0At(10.01e5);
    // Friction power: the 1000 Pa drop × line flow × q0At.
    const double r = (1000 - 0) * q2 / 60000 * q0At(10.01e5);
    EXPECT_TRUE(near(actC, std::fabs(c), 1e-9));  // half the interval times |power|
    EXPECT_TRUE(near(actR, std::fabs(r), 1e-9));
    EXPECT_EQ(p1, (10.01 * 100000) * 0.00001);
}

}  // namespace
