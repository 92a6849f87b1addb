// DAM0000: the three ways of giving the damping, the table checks and the
// power of the damper.
#include "mech_support.h"

namespace {

using namespace comptest;
using namespace mechtest;

const char kFatal[] = "\nFatal error in DAM0000 instance 1.\nTerminating the program.\n";

class Dam0000 : public MechTest {
protected:
    // real[0] is the damping coefficient. integer[0] selects the computation type (1 constant, 2
    // coefficient table, 3 force table) and integer[1] the discontinuity handling.
    double real[1] = {10};
    int integer[2] = {1, 1};
    char coefName[512] = {}, forceName[512] = {};
    char *text[2] = {coefName, forceName};
    int is[1] = {-7};
    int n = 1;

    // Each name points at a new table file, or at none.txt, which is never written, when its rows
    // are empty. k keeps the file names of different cases apart.
    void Files(const std::string &coefRows, const std::string &forceRows, int k = 0)
    {
        std::string c = coefRows.empty() ? dir.file("none.txt")
                                         : Table("coef" + std::to_string(k) + ".txt", coefRows);
        std::string f = forceRows.empty() ? dir.file("none.txt")
                                          : Table("force" + std::to_string(k) + ".txt", forceRows);
        std::snprintf(coefName, sizeof coefName, "%s", c.c_str());
        std::snprintf(forceName, sizeof forceName, "%s", f.c_str());
    }
    int Init() { return stopStatus([&] { dam0000in_(&n, real, integer, text, is, 0, 0); }); }
    // f starts at -99 so an unwritten force would show. Without a power pointer the power goes to
    // a local. The 0/nullptr pairs are the two extra outputs, which PowerIsForceTimesVelocity
    // turns on with 1 and a pointer.
    double Force(double v1, double v2, double *power = nullptr)
    {
        double f = -99, p = 7;
        dam0000_(&n, &f, &v1, &v2, 0, nullptr, power ? power : &p, 0, nullptr, real, integer,
                 text, is);
        return f;
    }
};

TEST_F(Dam0000, ParameterAndTableChecks)
{
    struct Case {
        const char *what;
        int type, handling;
        double coef;
        std::string coefRows, forceRows;
        std::string errStart, errEnd;  // errEnd: the file name goes between
        int status;
    } cases[] = {
        {"constant", 1, 1, 10, "", "", "", "", -1},
        {"zero", 1, 2, 0, "", "", "", "", -1},
        {"negative", 1, 1, -1, "", "", "\nThe damping coefficient cannot be negative\n", kFatal, 1},
        {"coefficient table", 2, 1, -1, "-1 10\n1 20\n", "", "", "", -1},
        {"negative in row 3", 2, 1, 10, "-1 5\n0 5\n1 -1\n2 3\n", "",
         "\n value number 3 of the damping coefficient is negative in ", std::string("\n") + kFatal,
         1},
        {"force table", 3, 2, -1, "", "-1 -10\n1 10\n", "", "", -1},
        {"no force file", 3, 1, 10, "-1 10\n1 20\n", "", "\nImpossible to open file '", kFatal, 1},
        {"unordered", 3, 1, 10, "", "0 0\n0 1\n", "\n\nFor linear splines",
         std::string("\nPlease check the data of the table.\n") + kFatal, 1},
        {"type 4", 4, 1, 10, "", "", "\ncomputation type must be in range [1..3].\n", kFatal, 1},
        {"type 4, negative", 4, 1, -1, "", "",
         "\nThe damping coefficient cannot be negative\n"
         "\ncomputation type must be in range [1..3].\n",
         kFatal, 1},
        {"handling 0", 1, 0, 10, "", "", "\ndiscontinuity handling must be in range [1..2].\n",
         kFatal, 1},
    };
    // k numbers the files, so no case reads a table left by the one before.
    int k = 0;
    for (const Case &c : cases) {
        capture.clear();
        Files(c.coefRows, c.forceRows, k++);
        integer[0] = c.type, integer[1] = c.handling, real[0] = c.coef;
        EXPECT_EQ(Init(), c.status) << c.what;
        std::string err = Err();
        EXPECT_EQ(err.rfind(c.errStart, 0), 0u) << c.what << ": " << err;
        ASSERT_GE(err.size(), c.errEnd.size()) << c.what;
        EXPECT_EQ(err.substr(err.size() - c.errEnd.size()), c.errEnd) << c.what;
        // Only coefficient-table failures are checked for the file name, which the message follows
        // with a newline.
        if (c.type == 2 && c.status == 1) {  // the message names the file
            EXPECT_NE(err.find(std::string(coefName) + "\n"), std::string::npos) << c.what;
        }
    }
}

TEST_F(Dam0000, ForceOfTheRelativeVelocity)
{
    // The velocity used is v1 + v2: in the constant case, 10 · (1 + 0.5) = 15 N.
    struct Case {
        const char *what;
        int type;
        double coef, v1, v2, force;
    } cases[] = {
        {"constant", 1, 10, 1, 0.5, 15},
        {"constant zero", 1, 0, 1, 0.5, 0},
        {"coefficient", 2, 0, 0.25, 0.25, 8.75},   // 17.5 N/(m/s) at 0.5 m/s
        {"coefficient beyond", 2, 0, 1, 1, 50},     // 25 N/(m/s) extrapolated
        {"force", 3, 0, 0.5, 0, 5},
        {"force beyond", 3, 0, 2, 1, 20},
        {"force before", 3, 0, -2, 0, -20},
    };
    // Both tables serve every case. The coefficient at 0.5 interpolates 10..20 over -1..1 to 17.5.
    // Past 2, the force table's last slope of 5 extends 15 to 20 at 3; before -1, its first slope
    // of 10 gives -20 at -2.
    Files("-1 10\n1 20\n", "-1 -10\n0 0\n1 10\n2 15\n");
    for (const Case &c : cases) {
        integer[0] = c.type, integer[1] = 1, real[0] = c.coef;
        // Init runs per case because the type changes.
        ASSERT_EQ(Init(), -1) << c.what;
        EXPECT_TRUE(near(Force(c.v1, c.v2), c.force)) << c.what;
    }
}

TEST_F(Dam0000, PowerIsForceTimesVelocity)
{
    real[0] = 10;
    ASSERT_EQ(Init(), -1);
    double power = 7;
    // Before Output(2) the power keeps its 7; after it, 15 N · 1.5 m/s = 22.5 W.
    Force(1, 0.5, &power);
    EXPECT_EQ(power, 7);  // no power output
    Output(2);
    Force(1, 0.5, &power);
    EXPECT_EQ(power, 22.5);
    real[0] = 0;
    Force(1, 0.5, &power);
    EXPECT_EQ(power, 0);
    double f = 0, v1 = -1, v2 = 0, absDest = 7, signedDest = 7;
    real[0] = 10;
    Output(0);
    // With v1 = -1 the force is 10 · -1 = -10 N, and its power is −10 · −1 = 10 W. Both extra
    // outputs receive 10.
    dam0000_(&n, &f, &v1, &v2, 1, &absDest, &power, 1, &signedDest, real, integer, text, is);
    EXPECT_EQ(f, -10);
    EXPECT_EQ(signedDest, 10);
    EXPECT_EQ(absDest, 10);
}

}  // namespace
