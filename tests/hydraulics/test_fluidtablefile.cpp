// The reader of fluid table files: what a well-formed file fills in, and
// every fault of the grammar with its message.
#include <string>
#include <vector>

#include "hyd_support.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "hydraulics/vkr_fluidtables.h"
#include "tests/runtime/number_forms.h"

namespace {

using namespace hydtest;

const int kIndex = 30;

// Bulk modulus in bar at two temperatures, absolute viscosity at one.
const std::vector<std::string> kBulkFile = {
    "1", "2",
    "850 0", "20", "3", "0 15000", "100 16000 # a comment", "200 17000",
    "845 -1.013", "40", "2", "0 14000", "300 16500",
    "1", "1", "20", "2", "0 46", "200 50",
};

const char kFp04[] = "').\nRead FP04 documentation for more information.\n";

// The refusal of a data pair, the line quoted.
std::string pairRefusal(int n, const std::string &what, const char *at, const char *line)
{
    return "\nError when reading data pair number " + std::to_string(n) + " for " + what + " at " + at +
           " degC.\nA pressure value greater than gauge pressure -1.013000 bar and a strictly positive "
           "value of " + what + " must be provided.\n(instead of string '" + line + kFp04;
}

// One line of kBulkFile replaced, and the message that refuses it.
struct LineCase {
    int line;
    const char *text;
    std::string message;
};

class FluidTableFile : public HydTest {
protected:
    HydIndexList *list = nullptr;

    void SetUp() override
    {
        HydTest::SetUp();
        list = inifprop_();
        list->currentIndex = kIndex;
    }
    void TearDown() override
    {
        FreeFluidTableData(&list->tableData[kIndex]);
        HydTest::TearDown();
    }

    int parse(std::vector<std::string> lines)
    {
        FreeFluidTableData(&list->tableData[kIndex]);
        std::vector<char *> pointers;
        for (std::string &l : lines) pointers.push_back(l.data());
        return ReadDataFromList("oil.tab", pointers.data(), int(pointers.size()));
    }
    const FluidTableData &data() const { return list->tableData[kIndex]; }

    void expectRefused(const std::vector<LineCase> &cases)
    {
        for (const LineCase &c : cases) {
            std::vector<std::string> lines = kBulkFile;
            lines[c.line] = c.text;
            capture.clear();
            EXPECT_EQ(parse(lines), 0) << c.text;
            EXPECT_EQ(err(), c.message) << c.text;
        }
    }
};

TEST_F(FluidTableFile, AWellFormedFileIsReadInSIUnits)
{
    ASSERT_EQ(parse(kBulkFile), 1) << err();
    const FluidTableData &d = data();
    EXPECT_EQ(d.bmMode, 1);
    ASSERT_EQ(d.bmTempCount, 2);
    EXPECT_EQ(d.bmTemperatures[0], 20);
    EXPECT_EQ(d.bmTemperatures[1], 40);
    EXPECT_EQ(d.refDensities[1], 845);
    EXPECT_DOUBLE_EQ(d.refPressures[1], -101300);
    ASSERT_EQ(d.bmPairCounts[0], 3);
    EXPECT_EQ(d.bmPressures[0][2], 2e7);
    EXPECT_EQ(d.bmValues[0][1], 1.6e9);
    EXPECT_EQ(d.viscMode, 1);
    ASSERT_EQ(d.viscTempCount, 1);
    EXPECT_DOUBLE_EQ(d.viscValues[0][0], 0.046);
    EXPECT_EQ(d.viscPressures[0][1], 2e7);
    EXPECT_EQ(err(), "");

    // Densities take no reference lines; kinematic viscosities are in cSt.
    std::vector<std::string> density = {"2", "1", "-273.15", "2", "0 850", "100 855",
                                        "2", "1", "20",      "1", "0 60"};
    ASSERT_EQ(parse(density), 1) << err();
    EXPECT_EQ(data().refDensities, nullptr);
    EXPECT_EQ(data().bmValues[0][1], 855);
    EXPECT_DOUBLE_EQ(data().viscValues[0][0], 6e-5);
}

TEST_F(FluidTableFile, EveryFaultIsReportedWithItsMessage)
{
    const std::string fp04 = "').\nRead FP04 documentation for more information.\n";
    const std::string eof = "End of file has been reached.\n";
    struct Case {
        int line;           // the line replaced by text, or where the file is cut
        const char *text;   // NULL: the file ends before the line
        std::string message;
        size_t keep = 0;    // lines kept after the replacement, 0 for all
    } cases[] = {
        {0, "4",
         "\nError when reading definition mode for bulk and density.\nA positive integer equal "
         "to 1, 2, or 3 must be provided in the file.\n(instead of string '4" + fp04},
        {1, "0",
         "\nError when reading the number of different temperatures for bulk modulus "
         "definition.\nA valid positive integer must be provided in the file.\n(instead of "
         "string '0" + fp04},
        {2, "850",
         "\nError: no reference density number 1 and corresponding pressure provided.\nA "
         "strictly positive density value and a pressure greater than gauge pressure -1.013000 "
         "bar must be provided.\n(instead of string '850" + fp04},
        {8, "0 0", "\nReference density number 2 must be strictly positive (string '0 0').\n"},
        {8, "845 -1.02",
         "\nReference pressure number 2 must be greater or equal to gauge pressure -1.013000 bar "
         "(string '845 -1.02').\n"},
        {3, "-273.16",
         "\nError when reading temperature value number 1 for bulk modulus definition.\nA "
         "temperature greater than -273.15 degC must be provided.\n(instead of string '-273.16" +
             fp04},
        {4, "0",
         "\nError when reading number of data pairs for bulk modulus at 20 degC.\nA valid "
         "positive integer must be provided in the file.\n(instead of string '0" + fp04},
        {6, "100",
         "\nError: no data pair number 2 provided for bulk modulus at 20 degC.\n"},
        {6, "100 16000 x",
         "\nError when reading data pair number 2 for bulk modulus at 20 degC.\nA pressure value "
         "greater than gauge pressure -1.013000 bar and a strictly positive value of bulk modulus "
         "must be provided.\n(instead of string '100 16000 x" + fp04},
        {6, "-1.02 16000",
         "\nError when reading data pair number 2 for bulk modulus at 20 degC.\nA pressure value "
         "greater than gauge pressure -1.013000 bar and a strictly positive value of bulk modulus "
         "must be provided.\n(instead of string '-1.02 16000" + fp04},
        {6, "100 0",
         "\nError when reading data pair number 2 for bulk modulus at 20 degC.\nA pressure value "
         "greater than gauge pressure -1.013000 bar and a strictly positive value of bulk modulus "
         "must be provided.\n(instead of string '100 0" + fp04},
        {7, nullptr, "\nError: no data pair number 3 provided for bulk modulus at 20 degC.\n" + eof},
        {13, "3",
         "\nError when reading viscosity definition mode.\nA positive integer equal to 1 or 2 "
         "must be provided in the file.\n(instead of string '3" + fp04},
        {14, "x",
         "\nError when reading the number of different temperatures for viscosity definition.\nA "
         "valid positive integer must be provided in the file.\n(instead of string 'x" + fp04},
        {15, nullptr,
         "\nError when reading temperature value number 1 for viscosity definition.\nA "
         "temperature greater than -273.15 degC must be provided.\n" + eof},
        {16, "-2",
         "\nError when reading number of data pairs for viscosity at 20 degC.\nA valid positive "
         "integer must be provided in the file.\n(instead of string '-2" + fp04},
        {17, "0 -46",
         "\nError when reading data pair number 1 for viscosity at 20 degC.\nA pressure value "
         "greater than gauge pressure -1.013000 bar and a strictly positive value of viscosity "
         "must be provided.\n(instead of string '0 -46" + fp04},
        {18, nullptr, "\nError: no data pair number 2 provided for viscosity at 20 degC.\n" + eof},
        // Past the int range: not wrapped into the 1 or 3 that would fit.
        {0, "4294967297",
         "\nError when reading definition mode for bulk and density.\nA positive integer equal "
         "to 1, 2, or 3 must be provided in the file.\n(instead of string '4294967297" + fp04},
        {4, "4294967299",
         "\nError when reading number of data pairs for bulk modulus at 20 degC.\nA valid "
         "positive integer must be provided in the file.\n(instead of string '4294967299" + fp04},
        // A count far beyond the lines left fails at the first missing line.
        {1, "2000000000",
         "\nError: no data pair number 2 provided for bulk modulus at 40 degC.\n" + eof, 12},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = kBulkFile;
        if (c.text)
            lines[c.line] = c.text;
        else
            lines.resize(c.line);
        if (c.keep) lines.resize(c.keep);
        capture.clear();
        EXPECT_EQ(parse(lines), 0) << c.message;
        EXPECT_EQ(err(), c.message);
    }

    std::vector<std::string> longer = kBulkFile;
    longer.push_back("extra 1");
    longer.push_back("extra 2");
    capture.clear();
    EXPECT_EQ(parse(longer), 0);
    EXPECT_EQ(err(),
              "Some lines of the file have not been read.\nThe remaining lines are:\n| extra 1\n| "
              "extra 2\n");
    capture.clear();
    EXPECT_EQ(parse({}), 0);
    EXPECT_EQ(err(), "\nFile oil.tab is empty.\n");
}

// A number that begins as one and stops being one, or a count past the int
// range, would be read as the number it begins with (2e- as 2): it is
// refused as a line with text after its numbers, quoted.
TEST_F(FluidTableFile, NumbersThatAreNotWholeAreRefused)
{
    auto pair = pairRefusal;
    const std::string mode = "\nError when reading definition mode for bulk and density.\nA positive integer equal "
                             "to 1, 2, or 3 must be provided in the file.\n(instead of string '";
    const std::string count = "\nError when reading the number of different temperatures for bulk modulus "
                              "definition.\nA valid positive integer must be provided in the file.\n(instead of string '";
    expectRefused({
        {0, "1x", mode + "1x" + kFp04},
        {1, "4294967298", count + "4294967298" + kFp04},
        {1, "2.0", count + "2.0" + kFp04},
        {5, "0 14OOO", pair(1, "bulk modulus", "20", "0 14OOO")},
        {6, "100 2e-", pair(2, "bulk modulus", "20", "100 2e-")},
        {6, "1e- 16000", pair(2, "bulk modulus", "20", "1e- 16000")},
        {7, "200 1\x01" "6500", pair(3, "bulk modulus", "20", "200 1\x01" "6500")},
    });
    // A comment may follow a number at once: '#' ends it.
    std::vector<std::string> lines = kBulkFile;
    lines[3] += "# degC";
    lines[5] += "\t# first pair";
    capture.clear();
    EXPECT_EQ(parse(lines), 1) << err();
    // A token of blanks after the numbers is a blank.
    lines = kBulkFile;
    lines[3] += " \xC2\xA0";
    lines[5] += " \xE2\x80\x8B # first pair";
    capture.clear();
    EXPECT_EQ(parse(lines), 1) << err();
}

// Every form of the table as a bulk modulus (a real) and as the number of
// temperatures (an integer): a value in range read, anything else refused
// with the message of its item, its line quoted as written; text or a
// blank after the pressure leaves the pair without its value.
TEST_F(FluidTableFile, EveryFormReadByTheOneRule)
{
    const std::string count = "\nError when reading the number of different temperatures for bulk modulus "
                              "definition.\nA valid positive integer must be provided in the file.\n(instead of string '";
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        SCOPED_TRACE(f.token);
        std::vector<std::string> lines = kBulkFile;
        lines[6] = "100 " + f.token;
        capture.clear();
        const int read = parse(lines);
        if (f.asReal == vkrtest::Reads::refused) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(err(), pairRefusal(2, "bulk modulus", "20", lines[6].c_str()));
        } else if (f.asReal == vkrtest::Reads::text || f.asReal == vkrtest::Reads::blank) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(err(), "\nError: no data pair number 2 provided for bulk modulus at 20 degC.\n");
        } else if (f.real >= 1 && f.real < 1e6) {
            EXPECT_EQ(read, 1) << err();
        }
        lines = kBulkFile;
        lines[1] = f.token;
        capture.clear();
        if (f.asInt != vkrtest::Reads::value) {
            EXPECT_EQ(parse(lines), 0);
            EXPECT_EQ(err(), count + f.token + kFp04);
        }
    }
}

// NaN fails every comparison with a limit, and a number past the double
// range (as read, or once in SI units) is inf: neither may become a table
// entry. Each is refused with the message of its item and the line.
TEST_F(FluidTableFile, NumbersThatAreNotFiniteAreRefused)
{
    auto pair = pairRefusal;
    auto temperature = [&](int n, const std::string &what, const char *line) {
        return "\nError when reading temperature value number " + std::to_string(n) + " for " + what +
               " definition.\nA temperature greater than -273.15 degC must be provided.\n(instead of string '" +
               line + kFp04;
    };
    auto reference = [&](int n, const char *line) {
        return "\nError: no reference density number " + std::to_string(n) +
               " and corresponding pressure provided.\nA strictly positive density value and a pressure "
               "greater than gauge pressure -1.013000 bar must be provided.\n(instead of string '" + line + kFp04;
    };
    expectRefused({
        {6, "nan 16000", pair(2, "bulk modulus", "20", "nan 16000")},
        {6, "100 -nan", pair(2, "bulk modulus", "20", "100 -nan")},
        {5, "1e999 15000", pair(1, "bulk modulus", "20", "1e999 15000")},
        {5, "1e304 15000", pair(1, "bulk modulus", "20", "1e304 15000")},   // inf as Pa
        {7, "200 inf", pair(3, "bulk modulus", "20", "200 inf")},
        {7, "200 1e304", pair(3, "bulk modulus", "20", "200 1e304")},       // inf as Pa
        {17, "nan 46", pair(1, "viscosity", "20", "nan 46")},
        {18, "200 1e999", pair(2, "viscosity", "20", "200 1e999")},
        {3, "nan", temperature(1, "bulk modulus", "nan")},
        {9, "infinity", temperature(2, "bulk modulus", "infinity")},
        {15, "1e999 # hot", temperature(1, "viscosity", "1e999 # hot")},
        {2, "nan 0", reference(1, "nan 0")},
        {8, "inf -1", reference(2, "inf -1")},
        {8, "845 nan", reference(2, "845 nan")},
        {8, "845 1e304", reference(2, "845 1e304")},  // inf as Pa
    });
}

// A bulk modulus below the floor is refused, though densities overflow
// only several times lower; 1e-320 bar has no finite reciprocal at all.
TEST_F(FluidTableFile, BulkModuliTooSmallForFiniteDensitiesAreRefused)
{
    const std::string what = "bulk modulus";
    expectRefused({
        {6, "100 1e-320", pairRefusal(2, what, "20", "100 1e-320")},
        {5, "0 1e-313", pairRefusal(1, what, "20", "0 1e-313")},
        {7, "200 0.01", pairRefusal(3, what, "20", "200 0.01")},
        {12, "300 1e-300", pairRefusal(2, what, "40", "300 1e-300")},
    });
}

// Values each within its limits, in tables whose derived properties are
// still not finite somewhere from absolute zero up: a compressibility that
// is no number, or a density that vanishes or overflows. The pair with
// which the table stops deriving finite values is the one refused.
TEST_F(FluidTableFile, TablesDerivingPropertiesThatAreNotFiniteAreRefused)
{
    const std::vector<std::string> viscosity = {"1", "1", "20", "1", "0 46"};
    struct Case {
        std::vector<std::string> lines;  // before the viscosity part
        std::string message;
    } cases[] = {
        // 1/a^2 overflows: every density NaN.
        {{"3", "1", "850 0", "20", "2", "0 1e-160", "400 1e-160"},
         pairRefusal(1, "speed of sound", "20", "0 1e-160")},
        // 1/a^2 finite, the density 0 just below the reference.
        {{"3", "1", "850 0", "20", "2", "0 1e-100", "400 1e-100"},
         pairRefusal(1, "speed of sound", "20", "0 1e-100")},
        {{"3", "1", "850 0", "20", "4", "0 1300", "100 1300", "200 1e-160", "300 1300"},
         pairRefusal(3, "speed of sound", "20", "200 1e-160")},
        // A density rising 1e305-fold over 400 bar is 0 below atmospheric
        // pressure; falling as much, it is 0 at 400 bar.
        {{"2", "1", "20", "2", "0 850", "400 1e308"}, pairRefusal(2, "density", "20", "400 1e308")},
        {{"2", "1", "20", "2", "0 1e308", "400 850"}, pairRefusal(2, "density", "20", "400 850")},
        // The softest modulus taken, referred to 300 bar: 0 at atmospheric
        // pressure. Only the second temperature is at fault.
        {{"1", "2", "850 0", "20", "2", "0 16000", "400 16000", "845 300", "40", "2", "0 0.0102",
          "300 16500"},
         pairRefusal(1, "bulk modulus", "40", "0 0.0102")},
    };
    for (const Case &c : cases) {
        std::vector<std::string> lines = c.lines;
        lines.insert(lines.end(), viscosity.begin(), viscosity.end());
        capture.clear();
        EXPECT_EQ(parse(lines), 0) << c.message;
        EXPECT_EQ(err(), c.message);
    }
}

}  // namespace
