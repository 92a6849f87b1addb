// Springs: the helical rate from the coil geometry, the linear spring with
// its preload offset and refusals, and the spring tabulated against its
// compression with its inverse.
#include <cmath>
#include <limits>

#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

const char kSpr000aFatal[] = "\nFatal error in SPR000A instance 1.\nTerminating the program.\n";
const char kSpr03Fatal[] = "\nFatal error in SPR03 instance 1.\nTerminating the program.\n";
const char kZeroRate[] = "\nThe spring rate is equal to zero !!\n";
const char kPreloadRefused[] =
    "\nA spring rate of zero cannot hold a spring force at zero displacement (preload) other "
    "than 0\n";

class Springs : public MechTest {};

TEST_F(Springs, HelicalRateFromGeometry)
{
    struct Case {
        double G, D, d, n, rate;
    } cases[] = {
        {80e9, 0.02, 0.002, 10, 2000},  // 80e9 * 1.6e-11 / (8 * 8e-6 * 10)
        {80e9, 0.01, 0.002, 10, 16000},
        {80e9, 0.02, 0.004, 5, 64000},
        {0, 0.02, 0.002, 10, 0},
    };
    for (const Case &c : cases) {
        double G = c.G, D = c.D, d = c.d, n = c.n;
        EXPECT_TRUE(near(helicspring2_(&G, &D, &d, &n), c.rate)) << c.D << " " << c.d;
        int coils = int(c.n);
        EXPECT_EQ(helicspring_(&G, &D, &d, &coils), helicspring2_(&G, &D, &d, &n));
    }
}

// Holds a spring of 10 coils, 2000 N/m and a 100 N preload, so the offset is 100 / 2000 = 0.05 m;
// real[4] and real[5] are given in millimetres.
class Spr000a : public MechTest {
protected:
    // coils, rate N/m, preload N, shear modulus Pa, spring and wire diameter mm
    double real[6] = {10, 2000, 100, 80e9, 20, 2};
    // integer[0] is the stiffness mode: 1 takes the given rate, 2 derives it from the coil
    // geometry (the "geometry" case ignores its rate of -5), and any other value is refused.
    int integer[1] = {1};
    // rs receives the offset and the rate at initialisation; the -1 starting values let a test see
    // that both were written.
    double rs[2] = {-1, -1};
    int is[5] = {};
    int n = 1;

    // stopStatus gives -1 when the initialisation returns normally and 1 when it stops the run,
    // which is what the cases below compare against.
    int Init() { return stopStatus([&] { spr000ain_(&n, real, integer, rs, is, 0, 0); }); }
};

TEST_F(Spr000a, RateGivenOrFromGeometryAndRefusals)
{
    // A NaN rate is expected to get the same refusal as a negative one, so the rate check must not
    // rely on comparisons that a NaN passes.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *what;
        int mode;
        double coils, rate, preload, G, D, d;
        std::string err;
        int status;
        double offset, k;
    } cases[] = {
        {"given", 1, 10, 2000, 100, 80e9, 20, 2, "", -1, 0.05, 2000},
        {"given, no preload", 1, 10, 2000, 0, 80e9, 20, 2, "", -1, 0, 2000},
        {"given zero", 1, 10, 0, 0, 80e9, 20, 2, kZeroRate + std::string("\nWarning in SPR000A instance 1.\n"),
         -1, 0, 0},
        {"given zero, preloaded", 1, 10, 0, 10, 80e9, 20, 2,
         kZeroRate + std::string(kPreloadRefused) + kSpr000aFatal, 1, 0, 0},
        {"given negative", 1, 10, -1, 10, 80e9, 20, 2,
         std::string("\nSpring rate cannot be < 0 !\n") + kSpr000aFatal, 1, 0, 0},
        {"given NaN", 1, 10, nan, 10, 80e9, 20, 2,
         std::string("\nSpring rate cannot be < 0 !\n") + kSpr000aFatal, 1, 0, 0},
        {"geometry", 2, 10, -5, 100, 80e9, 20, 2, "", -1, 0.05, 2000},
        {"geometry, no shear modulus", 2, 10, 0, 0, 0, 20, 2,
         kZeroRate + std::string("\nWarning in SPR000A instance 1.\n"), -1, 0, 0},
        {"geometry, no shear modulus, preloaded", 2, 10, 0, 5, 0, 20, 2,
         kZeroRate + std::string(kPreloadRefused) + kSpr000aFatal, 1, 0, 0},
        {"geometry, all wrong", 2, 0, 0, 5, -1, 0, 0,
         std::string("\nNumber of active coils must be > 0\nMaterial shear modulus must be >= 0"
                     "\nSpring diameter must be > 0\nWire diameter must be > 0") +
             kSpr000aFatal,
         1, 0, 0},
        {"mode 3", 3, 0, 2000, 0, 80e9, 20, 2,
         std::string("\nNumber of active coils must be > 0"
                     "\nspring stiffness mode must be in range [1..2].\n") +
             kSpr000aFatal,
         1, 0, 0},
    };
    // The fixture is reused across cases, so every input and every output sentinel is reset before
    // each initialisation.
    for (const Case &c : cases) {
        // Clearing the capture makes Err() hold only this case's messages, since each case
        // compares its whole error text.
        capture.clear();
        double in[6] = {c.coils, c.rate, c.preload, c.G, c.D, c.d};
        // The inputs are copied back each time because a successful initialisation converts the
        // two diameters in place, from millimetres to metres.
        std::copy(in, in + 6, real);
        integer[0] = c.mode;
        rs[0] = rs[1] = -1;
        EXPECT_EQ(Init(), c.status) << c.what;
        EXPECT_EQ(Err(), c.err) << c.what;
        // Refused cases stop before any result is written, so only the offset and the rate of
        // accepted cases are checked.
        if (c.status != -1) continue;
        EXPECT_TRUE(near(rs[0], c.offset)) << c.what;
        EXPECT_TRUE(near(rs[1], c.k)) << c.what;
        // The diameters come back converted: 20 mm becomes 0.02, the same geometry that gives 2000
        // N/m in HelicalRateFromGeometry.
        EXPECT_EQ(real[4], c.D * 0.001) << c.what;
        EXPECT_EQ(real[5], c.d * 0.001) << c.what;
        EXPECT_TRUE(std::isfinite(rs[0])) << c.what;
    }
}

TEST_F(Spr000a, CompressionRateAndPower)
{
    ASSERT_EQ(Init(), -1);  // 2000 N/m, offset 0.05 m
    struct Case {
        // bits goes to Output(); with 0 the power pointer is left at its sentinel 7. The
        // compression is offset + x1 + x2, for example 0.05 + 0.01 + 0.02 = 0.08. The power is k *
        // x * (v1 + v2), so the third case gives 2000 * -0.03 * -0.5 = 30.
        int bits;
        double v1, x1, v2, x2, x, power, absDest, signedDest;
    } cases[] = {
        {0, 1, 0.01, 0.5, 0.02, 0.08, 7, 7, 7},              // no power output
        {2, 1, 0.01, 0.5, 0.02, 0.08, 240, 7, 7},            // 2000 * 0.08 * 1.5
        {2, -1, -0.1, 0.5, 0.02, -0.03, 30, 7, 7},
    };
    for (const Case &c : cases) {
        Output(c.bits);
        double v1 = c.v1, x1 = c.x1, v2 = c.v2, x2 = c.x2, x = -1, k = -1, power = 7;
        double absDest = 7, signedDest = 7;
        spr000a_(&n, &v1, &x1, &v2, &x2, &x, &k, 0, &absDest, &power, 0, &signedDest, real,
                 integer, rs, is);
        EXPECT_TRUE(near(x, c.x));
        EXPECT_EQ(k, 2000);
        EXPECT_TRUE(near(power, c.power));
        EXPECT_EQ(absDest, c.absDest);
        EXPECT_EQ(signedDest, c.signedDest);
    }
    // Pairs: the one after the variable takes the signed power.
    Output(0);
    double v1 = -1, x1 = -0.1, v2 = 0.5, x2 = 0.02, x, k, power = 7, absDest = 7, signedDest = 7;
    // The two flag arguments of 1 route the power to the destinations instead of the power
    // pointer. With v1 = -1 the power 2000 * -0.03 * -0.5 = 30 is positive, so both destinations
    // read 30.
    spr000a_(&n, &v1, &x1, &v2, &x2, &x, &k, 1, &absDest, &power, 1, &signedDest, real, integer,
             rs, is);
    EXPECT_EQ(power, 7);
    EXPECT_TRUE(near(signedDest, 30));
    EXPECT_TRUE(near(absDest, 30));
    // With v1 = 1 the power becomes 2000 * -0.03 * 1.5 = -90. The signed destination keeps the
    // sign and the absolute one gets 90.
    v1 = 1;
    spr000a_(&n, &v1, &x1, &v2, &x2, &x, &k, 1, &absDest, &power, 1, &signedDest, real, integer,
             rs, is);
    EXPECT_TRUE(near(signedDest, -90));
    EXPECT_TRUE(near(absDest, 90));
}

class Spr03 : public MechTest {
protected:
    // integer[0] is the discontinuity handling: 0 inactive, 1 active, anything else refused.
    int integer[1] = {1};
    char name[512] = {};
    // The component takes the table path as an array of C strings; text[0] points at name, which
    // Init fills.
    char *text[1] = {name};
    // The -7 sentinels show whether a successful initialisation wrote its two state integers,
    // which are then expected to be non-negative.
    int is[2] = {-7, -7};
    int n = 1;

    int Init(const std::string &rows, const std::string &file = "spring.txt")
    {
        // An empty rows string points at a file that is never written, which produces the "no
        // file" case. Otherwise Table writes the rows and returns their path.
        std::string path = rows.empty() ? dir.file(file) : Table(file, rows);
        std::snprintf(name, sizeof name, "%s", path.c_str());
        double f1 = 0;
        return stopStatus([&] { spr03in_(&n, integer, text, is, &f1, 0, 0); });
    }
    // Returns the compression; the force rate and power through pointers.
    double Calc(double f1, double v1, double v2, double *f1dot, double *power)
    {
        // x starts at -1 and the power at 7, so a caller can see whether the component wrote them.
        double x = -1;
        *power = 7;
        spr03_(&n, &f1, f1dot, &v1, &v2, &x, 0, nullptr, power, 0, nullptr, integer, text, is);
        return x;
    }
};

TEST_F(Spr03, TableChecksAtInitialisation)
{
    struct Case {
        const char *what;
        std::string rows;
        int handling;
        int status;
        std::string errStart, errEnd;
    } cases[] = {
        {"increasing", "0 0\n0.01 100\n0.02 300\n", 1, -1, "", ""},
        {"without handling", "0 0\n0.01 100\n0.02 300\n", 0, -1, "", ""},
        {"preloaded", "0 5\n0.01 100\n", 1, -1,
         "\nSpring force is not 0 N when compression is 0 m.\n"
         "\nThis may lead to unexpected initial spring compression and stiffness computation.\n"
         "\nPlease check variable spring stiffness data file.\n"
         "\nWarning in SPR03 instance 1.\n",
         ""},
        {"flat stretch", "0 0\n0.01 100\n0.02 100\n", 1, 1, "\n\nFor linear splines",
         "\nThe problem occured in the inverse spline x=invf(F).\n"
         "\nPlease check that the data can be inverted.\n" +
             std::string(kSpr03Fatal)},
        {"no file", "", 1, 1, "\nImpossible to open file '", kSpr03Fatal},
        {"handling 2", "0 0\n0.01 100\n", 2, 1,
         "\ndiscontinuity handling for linear splines: 0 inactive 1 active must be in range "
         "[0..1].\n" + std::string(kSpr03Fatal),
         ""},
    };
    // k gives every case its own file name, so a table written for one case cannot be read by the
    // next.
    int k = 0;
    for (const Case &c : cases) {
        capture.clear();
        integer[0] = c.handling;
        EXPECT_EQ(Init(c.rows, "spring" + std::to_string(k++) + ".txt"), c.status) << c.what;
        std::string err = Err();
        // rfind with position 0 returns 0 only when err begins with errStart; an empty errStart
        // always matches.
        EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << c.what << ": " << err;
        EXPECT_GE(err.size(), c.errEnd.size()) << c.what;
        // The guard keeps substr in range when the error text is shorter than the expected ending;
        // EXPECT_GE has already reported that failure.
        if (err.size() >= c.errEnd.size()) {
            EXPECT_EQ(err.substr(err.size() - c.errEnd.size()), c.errEnd) << c.what;
        }
        if (c.status == -1) {
            EXPECT_GE(is[0], 0) << c.what;
            EXPECT_GE(is[1], 0) << c.what;
        }
    }
}

TEST_F(Spr03, ForceStateGivesCompressionAndRate)
{
    integer[0] = 0;
    ASSERT_EQ(Init("0 0\n0.01 100\n0.02 300\n"), -1);
    struct Case {
        // The table segments have slopes 100 / 0.01 = 10000 N/m and 200 / 0.01 = 20000 N/m. x
        // inverts the table: 0.01 + (200 - 100) / 20000 = 0.015. The force rate is the segment
        // slope times (v1 + v2): 20000 * 1.5 = 30000.
        double f1, v1, v2, x, f1dot;
    } cases[] = {
        {200, 1, 0.5, 0.015, 30000},   // second segment, 20000 N/m
        {50, 1, 0.5, 0.005, 15000},    // first segment, 10000 N/m
        {400, 1, 0.5, 0.025, 30000},   // beyond the table: the end segment
        {-50, -1, 0, -0.005, -10000},  // before it: the first segment
        {200, 0, 0, 0.015, 0},
        {150, 1, -1, 0.0125, 0},
    };
    for (const Case &c : cases) {
        double f1dot = -1, power;
        EXPECT_TRUE(near(Calc(c.f1, c.v1, c.v2, &f1dot, &power), c.x)) << c.f1;
        EXPECT_TRUE(near(f1dot, c.f1dot)) << c.f1;
        EXPECT_EQ(power, 7);
    }
    Output(2);
    double f1dot, power;
    Calc(200, 1, 0.5, &f1dot, &power);
    // With power output on, the power is the force times (v1 + v2): 200 * 1.5 = 300.
    EXPECT_EQ(power, 300);
}

TEST_F(Spr03, HandlingKeepsTheTableSegmentInLockedEvaluations)
{
    ASSERT_EQ(Init("0 0\n0.01 100\n0.02 300\n"), -1);
    double f1dot, power;
    // A free evaluation at 200 N places the spring on the second segment, which active handling
    // then holds during locked evaluations.
    Mode(0);
    EXPECT_TRUE(near(Calc(200, 1, 0, &f1dot, &power), 0.015));
    Mode(2);
    // Still on the second segment: 0.01 + (50 - 100) / 20000.
    EXPECT_TRUE(near(Calc(50, 1, 0, &f1dot, &power), 0.0075));
    EXPECT_TRUE(near(f1dot, 20000));
    // Leaving the held segment in a locked evaluation is reported once.
    EXPECT_EQ(Reported(), 1);
    integer[0] = 0;
    // With handling off, the same locked evaluation at 50 N moves to the first segment: 50 / 10000
    // = 0.005.
    Mode(2);
    EXPECT_TRUE(near(Calc(50, 1, 0, &f1dot, &power), 0.005));
    EXPECT_TRUE(near(f1dot, 10000));
}

}  // namespace
