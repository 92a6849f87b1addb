// Function of one signal from a table file: 1D and XY tables, linear and
// cubic splines, derivatives, the out-of-range watch and the refusals.
#include "tests/components/signal/signal_support.h"
#include "tests/runtime/temp_dir.h"

namespace {

using namespace sigtest;
using comptest::near;
using comptest::stopStatus;

// Fixture holding the three parameter arrays that both fxa001in_ and fxa001_ read. A test edits
// ints, then calls Init before Value so that set-up reads the new settings.
class Table : public SignalTest {
protected:
    vkrtest::TempDir dir;
    // bcleft bcright
    double real[2] = {0.0, 6.0};
    // interpolation, linear out of range, discontinuity, boundary, cubic out
    // of range, column, output, out of range action
    int ints[8] = {1, 2, 1, 1, 1, 2, 1, 1};
    // Points into the buffer of file. Init resets it after each rewrite of file, because the old
    // pointer dies with the old string.
    char *texts[1] = {nullptr};
    std::string file;
    // Passed by address to both the set-up and the evaluation call, so Init and Value share it.
    int is = -9;
    int made = 0;

    // Returns the stop status of set-up: the tests expect -1 when it completes and 1 when it ends
    // in a fatal error.
    int Init(const std::string &content)
    {
        // A new name each time: a name already read may be served from memory.
        file = dir.write("table" + std::to_string(made++) + ".txt", content);
        texts[0] = file.data();
        int n = 1;
        return stopStatus([&] { fxa001in_(&n, real, ints, texts, &is); });
    }
    double Value(double x)
    {
        int n = 1;
        // Preset so that an output the call leaves unwritten shows as -99.
        double out = -99.0;
        fxa001_(&n, &out, &x, real, ints, texts, &is);
        return out;
    }
};

// kSquares1D holds y = x^2 at x = 0..3; kXY has three columns, the first of which is x.
const char *const kSquares1D = "# Table format: 1D\n0 0\n1 1\n2 4\n3 9\n";
const char *const kXY = "# Table format: XY\n0 1 5\n1 3 6\n2 5 9\n";

// Linear at 1.5 lies between (1,1) and (2,4): 1 + 0.5*3 = 2.5, with slope 3 and curvature 0. In
// kXY, column 3 at 1.5 lies between 6 and 9, which gives 7.5.
TEST_F(Table, ValuesAndDerivativesOfLinearAndCubicSplines)
{
    struct Case {
        const char *table;
        int interpolation, boundary, column, output;
        double x, expected;
    } cases[] = {
        {kSquares1D, 1, 1, 2, 1, 1.5, 2.5},
        {kSquares1D, 1, 1, 2, 2, 1.5, 3.0},
        {kSquares1D, 1, 1, 2, 3, 1.5, 0.0},
        // Given end slopes 0 and 6: the spline is x^2 itself.
        {kSquares1D, 2, 2, 2, 1, 1.5, 2.25},
        {kSquares1D, 2, 2, 2, 2, 1.5, 3.0},
        {kSquares1D, 2, 2, 2, 3, 1.5, 2.0},
        {kXY, 1, 1, 2, 1, 0.5, 2.0},
        {kXY, 1, 1, 3, 1, 1.5, 7.5},
        {kXY, 1, 1, 1, 1, 1.5, 1.5},  // the first column against itself
        {kXY, 1, 1, 2, 1, 7.0, 5.0},  // held beyond the end
    };
    for (const Case &c : cases) {
        // Index map of ints used here: 0 interpolation, 3 boundary, 5 column, 6 output.
        ints[0] = c.interpolation;
        ints[3] = c.boundary;
        ints[5] = c.column;
        ints[6] = c.output;
        ASSERT_EQ(Init(c.table), -1) << Err();
        EXPECT_TRUE(near(Value(c.x), c.expected, 1e-12)) << c.interpolation << c.output << " " << c.x;
        std::string err = TakeErr();
        // Only a linear table asked for its second derivative warns; every other case must leave
        // the error stream empty.
        bool warns = c.interpolation == 1 && c.output == 3;
        EXPECT_EQ(err, warns ? "\nSecond derivative is always zero with linear interpolation.\n"
                               "\nWarning in FXA001 instance 1.\n"
                             : "");
    }
}

// With action 2, going out of [0,3] is reported, and so is jumping to the other side. Staying out
// on the same side is silent: 5 after 4 says nothing, while -1 after 3.5 is reported.
TEST_F(Table, LeavingTheRangeIsReportedOnceEachTime)
{
    ints[7] = 2;
    ASSERT_EQ(Init(kSquares1D), -1);
    struct Step {
        double x;
        bool reported;
    } steps[] = {{1.0, false}, {4.0, true}, {5.0, false}, {2.0, false}, {3.5, true}, {-1.0, true}};
    for (const Step &s : steps) {
        Eval(0, 0.25);
        Value(s.x);
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "\nInput data (%g) are out of bounds in FXA001 instance 1 (t=0.25).\n", s.x);
        EXPECT_EQ(TakeErr(), s.reported ? expected : "") << s.x;
    }
    // Action 3 turns the out-of-range input into a stop with status 1.
    ints[7] = 3;
    ASSERT_EQ(Init(kSquares1D), -1);
    Eval(0, 1.0);
    EXPECT_EQ(stopStatus([&] { Value(-2.0); }), 1);
    EXPECT_EQ(TakeErr(),
              "\nInput data (-2) are out of bounds in FXA001 instance 1 (t=1).\nTerminating the program.\n");
}

// Each case sets one entry of ints to an invalid value. It expects status 1 and an error stream
// ending with the case's message and the fatal lines.
TEST_F(Table, InitialisationFaults)
{
    const std::string fatal = "\nFatal error in FXA001 instance 1.\nTerminating the program.\n";
    struct Case {
        const char *table;
        int index, value;
        std::string tail;
    } cases[] = {
        {kXY, 5, 4, "\nTrying to use column 4 for u whereas the file '%s' has only 3 columns.\n" + fatal},
        {kXY, 5, 0, "\ncolumn to use for u must be in range [1..1000].\n" + fatal},
        {kSquares1D, 0, 3, "\ninterpolation type must be in range [1..2].\n" + fatal},
        {kSquares1D, 1, 4, "\nlinear data out of range mode must be in range [1..3].\n" + fatal},
        {kSquares1D, 2, 0, "\ndiscontinuity handling must be in range [1..2].\n" + fatal},
        {kSquares1D, 6, 4, "\noutput value must be in range [1..3].\n" + fatal},
        {kSquares1D, 7, 0, "\nout of range input action must be in range [1..3].\n" + fatal},
        {"# Table format: 1D\n", -1, 0, fatal},  // nothing to read
    };
    for (const Case &c : cases) {
        int saved[8];
        std::copy(std::begin(ints), std::end(ints), saved);
        // Index -1 keeps the defaults, so only the empty table is at fault.
        if (c.index >= 0) ints[c.index] = c.value;
        EXPECT_EQ(Init(c.table), 1) << c.index;
        std::string err = TakeErr(), tail = c.tail;
        size_t at = tail.find("%s");
        // The file named in the column message is the path Init has just written.
        if (at != std::string::npos) tail.replace(at, 2, file);
        // Guards the substr below, which would throw if err were shorter than tail.
        ASSERT_GE(err.size(), tail.size()) << err;
        EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << c.index;
        // Restored so the next case starts from the defaults, not from this case's invalid value.
        std::copy(std::begin(saved), std::end(saved), ints);
    }
}

}  // namespace
