// The fluid transfer file: the master's file byte for byte, fluids it cannot
// transfer, one file per run, batch names and write failures; the child's
// reading of every family back to the same records, its notices and its
// refusals of bad files.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hyd_support.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "runtime/vkr_filenames.h"
#include "tests/runtime/comma_locale.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace hydtest;

// Only the presence of a user function matters: it marks fluid 5 as one the file cannot carry.
double userFunction(double *, double *) { return 1.0; }

// Two table temperatures, bulk modulus in bar and viscosity in cP.
const char kTable[] =
    "# bulk modulus in bar\n"
    "1\n2\n"
    "850 0\n20\n2\n0 16000\n400 16000\n"
    "840 0\n40\n2\n0 14000\n400 14000\n"
    "# absolute viscosity in cP\n"
    "1\n2\n"
    "20\n2\n0 46\n400 50\n"
    "40\n2\n0 30\n400 34\n";

// Each test gets its own temporary directory, in which the circuit is named master_, so the
// transfer file is master_.hydp unless a batch extension is set.
class TransferFile : public HydTest {
protected:
    vkrtest::TempDir dir;
    std::string circuit = dir.file("master_");

    void SetUp() override
    {
        HydTest::SetUp();
        // The tests start with no batch extension.
        names(nullptr);
    }

    void names(const char *extension)
    {
        // A batch extension is appended after .hydp, as master_.hydp.b7 shows; run type 8 is
        // validated once the names are built.
        ConstructFileNames(sys, circuit.c_str(), extension);
        ValidateRuntype(8);
    }

    // Reads back the whole file as written in the temporary directory.
    std::string written(const char *suffix = ".hydp") const { return dir.read("master_" + std::string(suffix)); }

    // The run ends (the registry goes) and a child's run reads the file.
    void readAsChild(const std::string &name, int batch = 0, const char *extension = nullptr)
    {
        // endRun drops the master's registry so the child fills an empty one, and clearing the
        // capture keeps only the child's output.
        endRun();
        capture.clear();
        slavereadhydp(name.c_str(), batch, extension);
    }

    static std::string value(double v)
    {
        char text[40];
        // Every real in the file takes this form, 25 characters wide with 14 digits after the
        // point, so 850 is written as five blanks followed by 8.50000000000000e+02.
        std::snprintf(text, sizeof text, "%25.14e\n", v);
        return text;
    }
};

TEST_F(TransferFile, OneConstantFluidByteForByte)
{
    General g;
    g.airContent = 0.1;
    g.temperature = 40;
    defineGeneral(3, g);
    // The expected text holds the count, a header naming the record's position, index 3, kind 0,
    // and the fluid's thirteen reals, then zero counts for the other two families.
    masterwritehydp();
    EXPECT_EQ(err(), "");
    const std::string expected =
        "# Number of general properties.\n1\n"
        "# The following lines define general property 1.\n3\n0\n"
        "     8.50000000000000e+02\n     1.70000000000000e+09\n     5.10000000000000e-02\n"
        "    -5.00000000000000e+04\n     1.00000000000000e-01\n     4.00000000000000e+01\n"
        "     1.40000000000000e+00\n     2.00000000000000e-05\n    -9.00000000000000e+04\n"
        "    -9.50000000000000e+04\n     1.00000000000000e-05\n     2.00000000000000e+02\n"
        "     1.20000000000000e+00\n"
        "# Number of Kestmar properties.\n0\n"
        "# Number of simple properties.\n0\n";
    EXPECT_EQ(written(), expected);
}

// A host's decimal-comma locale changes no byte of the file.
TEST_F(TransferFile, WrittenTheSameUnderADecimalCommaLocale)
{
    std::string why;
    // An empty name means no decimal-comma locale was found; why then says what failed.
    const std::string comma = vkrtest::commaLocale(&why);
    if (comma.empty()) GTEST_SKIP() << why;
    General g;
    g.airContent = 0.1;
    defineGeneral(3, g);
    {
        // The comma locale holds only while the file is written and is put back when host leaves
        // scope.
        vkrtest::HostLocale host(comma);
        ASSERT_TRUE(host.ok());
        masterwritehydp();
    }
    EXPECT_EQ(err(), "");
    const std::string text = written();
    // The file holds no comma anywhere, and the density is still written with a point.
    EXPECT_EQ(text.find(','), std::string::npos) << text;
    EXPECT_NE(text.find("     8.50000000000000e+02\n"), std::string::npos) << text;
}

TEST_F(TransferFile, FuelAndSimpleRecordsInTheirOrder)
{
    Fuel f;
    defineFuel(4, f);
    Simple s;
    defineSimple(9, s);
    masterwritehydp();
    // A fuel record is its index and fuel number followed by eight reals in this order; a simple
    // record is its index followed by eight reals.
    std::string expected = "# Number of general properties.\n0\n# Number of Kestmar properties.\n1\n"
                           "# The following lines define Kestmar property 1.\n4\n3\n";
    for (double v : {f.vapourHigh, f.vapourLow, f.molarMass, f.airViscosity, f.vapourViscosity,
                     f.airContent, f.temperature, f.polytropic})
        expected += value(v);
    expected += "# Number of simple properties.\n1\n# The following lines define simple property 1.\n9\n";
    for (double v : {s.density, s.bulkModulus, s.viscosity, s.satPressure, s.airContent, s.temperature,
                     s.polytropic, s.spare})
        expected += value(v);
    EXPECT_EQ(written(), expected);
}

// A fluid with user functions or with a bulk-modulus slope is left out with
// a warning; the records kept keep their positions among all of them.
TEST_F(TransferFile, FluidsThatCannotBeTransferredAreLeftOut)
{
    int user = 5;
    // Fluid 5 gets a single user function, fluid 6 a bulk-modulus slope, and fluid 7 neither.
    fpuserd_(&user, userFunction, nullptr, nullptr);
    General sloped;
    sloped.slope = 8.5;
    defineGeneral(6, sloped);
    defineGeneral(7);
    masterwritehydp();
    EXPECT_EQ(err(),
              "The fluid property 5 uses user defined functions.\n"
              "This property CANNOT be transferred to a slave automatically.\n"
              "If you want to use this property, copy/paste it from\nthe master to the slave.\n"
              "The fluid property 6 uses a pressure dependent bulk modulus.\n"
              "This property CANNOT be transferred to a slave automatically.\n"
              "If you want to use this property, copy/paste it from\nthe master to the slave.\n");
    const std::string text = written();
    // rfind from position 0 tests only the prefix. The file must start with one general record,
    // headed as property 3 because fluid 7 is third of the three defined, with index 7 and kind 0.
    EXPECT_EQ(text.rfind("# Number of general properties.\n1\n"
                         "# The following lines define general property 3.\n7\n0\n",
                         0),
              0u)
        << text;

    readAsChild(circuit);
    // The child knows only fluid 7: checkhdind2_ returns 0 for fluids 5 and 6 and 1 for fluid 7.
    for (int index : {5, 6}) EXPECT_EQ(checkhdind2_(&index), 0) << index;
    int kept = 7;
    EXPECT_EQ(checkhdind2_(&kept), 1);
}

TEST_F(TransferFile, WrittenOncePerRun)
{
    defineSimple(2);
    masterwritehydp();
    ASSERT_TRUE(fs::remove(dir.file("master_.hydp")));
    // A second write in the same run does nothing, so the removed file is not made again.
    masterwritehydp();
    EXPECT_FALSE(fs::exists(dir.file("master_.hydp")));
    // The next run writes its own.
    endRun();
    defineSimple(2);
    masterwritehydp();
    EXPECT_TRUE(fs::exists(dir.file("master_.hydp")));
}

TEST_F(TransferFile, BatchRunNamesAndWriteFailures)
{
    // With extension b7 the file is master_.hydp.b7, and no plain master_.hydp is made.
    names("b7");
    defineSimple(2);
    masterwritehydp();
    EXPECT_TRUE(fs::exists(dir.file("master_.hydp.b7")));
    EXPECT_FALSE(fs::exists(dir.file("master_.hydp")));

    struct Case {
        const char *what;
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {"batch run with an empty extension", [&] { names(""); }, "batch run has invalid extension!\n"},
        {"no directory for the file",
         [&] {
             circuit = dir.file("missing/master_");
             names(nullptr);
         },
         "Unable to open file " + dir.file("missing/master_.hydp") + " for writing.\n"},
        {"a device that takes nothing",
         [&] {
             circuit = dir.file("full_");
             names(nullptr);
             fs::create_symlink("/dev/full", dir.file("full_.hydp"));
         },
         "Unable to write file " + dir.file("full_.hydp") + ".\n"},
    };
    // Each case starts a fresh run, then spoils the names or the target. The three spoilers are an
    // empty extension, a directory that does not exist, and a link to /dev/full, which opens but
    // takes no bytes, so that failure comes on writing.
    for (const Case &c : cases) {
        endRun();
        capture.clear();
        c.prepare();
        defineSimple(2);
        // Every such failure stops the run with status 1.
        EXPECT_EQ(stopStatus([] { masterwritehydp(); }), 1) << c.what;
        EXPECT_EQ(err(), c.message) << c.what;
        // A failed write is not counted as the run's file, so transferWritten stays 0.
        EXPECT_EQ(CurrentHydIndexList()->transferWritten, 0) << c.what;
    }
}

// Every family read back by a child equals the master's records to 15
// significant digits; a table fluid is defined again from its file.
TEST_F(TransferFile, RoundTripOfAllFamilies)
{
    General g;
    g.density = 861.23456789012345;
    g.bulkModulus = 1.6543210987654e9;
    g.airContent = 0.37;
    g.temperature = 57.3;
    g.vapourHigh = -91234.5;
    g.vapourLow = -96789.25;
    // An air density of 0 must also survive the trip.
    g.airDensity = 0;
    defineGeneral(0, g);
    const std::string table = dir.write("oil.tab", kTable);
    int tableIndex = 100;
    double sat = -12000, air = 1.5, temperature = 30, n = 1.3, muAir = 1.9e-5, high = -80000,
           low = -85000, muVap = 1.1e-5, m = 180, den = 1.25;
    // fptables_ returns 1 once table fluid 100 is defined from oil.tab.
    ASSERT_EQ(fptables_(&tableIndex, &sat, &air, &temperature, &n, table.c_str(), &muAir, &high, &low,
                        &muVap, &m, &den),
              1)
        << err();
    Fuel f;
    f.fuel = 7;
    f.airContent = 2.25;
    f.temperature = -12.5;
    defineFuel(41, f);
    Simple s;
    s.temperature = 91.7;
    s.airContent = 0.03;
    defineSimple(64, s);
    masterwritehydp();

    // The master's records as they were, before the run ends.
    const int i0 = 0, i41 = 41, i64 = 64;
    // Copies of the records are taken while the master's registry still exists.
    const GeneralFluidProp general = *retfprop_(&i0);
    const GeneralFluidProp tabled = *retfprop_(&tableIndex);  // its name goes with the run
    const std::string tableName = tabled.tableFileName;
    const FuelFluidProp fuel = *retkqprop_(&i41);
    const SimpleFluidProp simple = *getspind_(&i64);
    const double zero = 0.0;
    select(tableIndex);
    // The table fluid's liquid bulk modulus at 0 Pa is kept to compare with the one the child
    // builds from the table again.
    const double tableBulkModulus = bmliqonly_(&zero);

    readAsChild(circuit);
    EXPECT_EQ(err(), "");
    const HydIndexList *list = CurrentHydIndexList();
    ASSERT_NE(list, nullptr);
    // Fluids 0 and 100 are both general records, which makes two.
    EXPECT_EQ(list->generalCount, 2);
    EXPECT_EQ(list->fuelCount, 1);
    EXPECT_EQ(list->simpleCount, 1);
    // A relative tolerance of 5e-15 matches the 15 significant digits of the written form.
    auto same = [](double a, double b) { return std::fabs(a - b) <= 5e-15 * std::fabs(b); };

    const GeneralFluidProp &g2 = *retfprop_(&i0);
    EXPECT_EQ(g2.kind, 0);
    const double generalPairs[][2] = {
        {g2.density, general.density},           {g2.bulkModulus, general.bulkModulus},
        {g2.viscosity, general.viscosity},       {g2.satPressure, general.satPressure},
        {g2.airFraction, general.airFraction},   {g2.temperature, general.temperature},
        {g2.polytropicIndex, general.polytropicIndex}, {g2.airViscosity, general.airViscosity},
        {g2.vapourPressureHigh, general.vapourPressureHigh},
        {g2.vapourPressureLow, general.vapourPressureLow},
        {g2.vapourViscosity, general.vapourViscosity}, {g2.vapourMolarMass, general.vapourMolarMass},
        {g2.airDensity, general.airDensity}};
    for (const auto &p : generalPairs) EXPECT_TRUE(same(p[0], p[1])) << p[0] << " " << p[1];

    const GeneralFluidProp &t2 = *retfprop_(&tableIndex);
    EXPECT_EQ(t2.kind, 1);
    EXPECT_EQ(std::string(t2.tableFileName), tableName);
    // The table fluid's density, bulk modulus and viscosity are not compared; its liquid bulk
    // modulus at 0 Pa, checked below, stands for the table.
    const double tablePairs[][2] = {
        {t2.satPressure, tabled.satPressure},     {t2.airFraction, tabled.airFraction},
        {t2.temperature, tabled.temperature},     {t2.polytropicIndex, tabled.polytropicIndex},
        {t2.airViscosity, tabled.airViscosity},   {t2.vapourPressureHigh, tabled.vapourPressureHigh},
        {t2.vapourPressureLow, tabled.vapourPressureLow}, {t2.vapourViscosity, tabled.vapourViscosity},
        {t2.vapourMolarMass, tabled.vapourMolarMass}, {t2.airDensity, tabled.airDensity},
        {t2.tempWeightUpper, tabled.tempWeightUpper}};
    for (const auto &p : tablePairs) EXPECT_TRUE(same(p[0], p[1])) << p[0] << " " << p[1];
    select(tableIndex);
    EXPECT_TRUE(near(bmliqonly_(&zero), tableBulkModulus, 1e-13));

    const FuelFluidProp &f2 = *retkqprop_(&i41);
    // The fuel number is an integer in the file and must come back exactly.
    EXPECT_EQ(f2.fuel, 7);
    const double fuelPairs[][2] = {
        {f2.vapourPressureHigh, fuel.vapourPressureHigh}, {f2.vapourPressureLow, fuel.vapourPressureLow},
        {f2.vapourMolarMass, fuel.vapourMolarMass},       {f2.airViscosity, fuel.airViscosity},
        {f2.vapourViscosity, fuel.vapourViscosity},       {f2.airFraction, fuel.airFraction},
        {f2.temperature, fuel.temperature},               {f2.polytropicIndex, fuel.polytropicIndex}};
    for (const auto &p : fuelPairs) EXPECT_TRUE(same(p[0], p[1])) << p[0] << " " << p[1];

    const SimpleFluidProp &s2 = *getspind_(&i64);
    const double simplePairs[][2] = {
        {s2.density, simple.density},         {s2.bulkModulus, simple.bulkModulus},
        {s2.viscosity, simple.viscosity},     {s2.satPressure, simple.satPressure},
        {s2.airFraction, simple.airFraction}, {s2.temperature, simple.temperature},
        {s2.polytropicIndex, simple.polytropicIndex}, {s2.spareValue, simple.spareValue}};
    for (const auto &p : simplePairs) EXPECT_TRUE(same(p[0], p[1])) << p[0] << " " << p[1];
}

TEST_F(TransferFile, BatchNameOfTheReader)
{
    names("r2");
    defineSimple(11);
    masterwritehydp();
    // Given batch 1 and extension r2, the reader finds master_.hydp.r2.
    readAsChild(circuit, 1, "r2");
    int eleven = 11;
    EXPECT_EQ(checkhdind2_(&eleven), 1);
}

TEST_F(TransferFile, ChildWithoutTheFileGoesOnWithoutFluids)
{
    readAsChild(dir.file("nothing_"));
    // A missing file is reported on standard output, not as an error, and the child goes on with
    // an empty registry.
    EXPECT_EQ(capture.out(), "File " + dir.file("nothing_") + ".hydp does not exist.\n"
                             "Assuming there are no hydraulic fluid properties.\n");
    EXPECT_EQ(err(), "");
    const HydIndexList *list = CurrentHydIndexList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->generalCount + list->fuelCount + list->simpleCount, 0);
}

// The transfer file and a fluid table file in every layout of their bytes
// (line ends, a byte-order mark): the same fluids as from the files written
// with LF, without a word.
TEST_F(TransferFile, EveryLayoutReadAsWrittenWithLf)
{
    const std::string name = dir.file("child_");
    const std::string transfer = "# Number of general properties.\n1\n"
                                 "# The following lines define general property 1.\n4\n0\n"
                                 "850\n1.7e9\n0.05\n0\n0.1\n40\n1.4\n2e-5\n-90000\n-95000\n1e-5\n200\n1.2\n"
                                 "# Number of Kestmar properties.\n0\n# Number of simple properties.\n1\n"
                                 "# The following lines define simple property 1.\n9\n"
                                 "860\n1.6e9\n0.04\n-50000\n0.2\n50\n1.3\n0\n";
    const double zero = 0.0, p = 1e7;
    // Each read empties the child's registry, so table fluid 100 is defined again after it. For
    // fluids 4, 9 and 100 the lambda then gathers the density at 1e7 Pa and the liquid bulk
    // modulus at 0 Pa.
    auto fluids = [&] {
        int table = 100;
        double sat = -12000, air = 1.5, temperature = 30, n = 1.3, muAir = 1.9e-5, high = -80000, low = -85000,
               muVap = 1.1e-5, m = 180, den = 1.25;
        EXPECT_EQ(fptables_(&table, &sat, &air, &temperature, &n, dir.file("oil.tab").c_str(), &muAir, &high, &low,
                            &muVap, &m, &den),
                  1);
        std::vector<double> got;
        for (int index : {4, 9, 100}) {
            select(index);
            got.push_back(rhoatp_(&p));
            got.push_back(bmliqonly_(&zero));
        }
        return got;
    };
    // Writing in binary puts the bytes in the file exactly as they stand.
    std::ofstream(name + ".hydp", std::ios::binary) << transfer;
    dir.write("oil.tab", kTable);
    readAsChild(name);
    const std::vector<double> lf = fluids();
    ASSERT_EQ(err(), "");
    const std::vector<vkrtest::TextLayout> transfers = vkrtest::textLayouts(transfer), tables = vkrtest::textLayouts(kTable);
    // The k-th layout of the transfer file is read with the k-th layout of the table, and both
    // must give exactly the LF values with no message.
    for (size_t k = 0; k < transfers.size(); ++k) {
        SCOPED_TRACE(transfers[k].name);
        std::ofstream(name + ".hydp", std::ios::binary) << transfers[k].text;
        dir.write("oil.tab", tables[k].text);
        readAsChild(name);
        EXPECT_EQ(fluids(), lf);
        EXPECT_EQ(err(), "");
    }
}

TEST_F(TransferFile, ReaderRefusals)
{
    const std::string name = dir.file("bad_");
    const std::string file = name + ".hydp";
    const std::string constant = "# The following lines define general property 1.\n" + std::string("4\n0\n") +
                                 "850\n1.7e9\n0.05\n0\n0.1\n40\n1.4\n2e-5\n-90000\n-95000\n1e-5\n200\n1.2\n";
    const std::string tail = "# Number of Kestmar properties.\n0\n# Number of simple properties.\n0\n";
    const std::string invalid = "Invalid data in file " + file + ".\n";
    // The refusal of what stands in an integer field or a real one, or of a
    // NUL byte, by its line.
    enum Field { integer, real, nul };
    // Builds the expected refusal: a NUL byte is named by its line alone, and any other token is
    // quoted with its line and the kind of field it failed.
    auto told = [&](Field field, const std::string &what, int line) {
        const std::string holds = "\nFile '" + file + "' holds ";
        if (field == nul) return holds + "a NUL byte at line " + std::to_string(line) + ".\n" + invalid;
        return holds + "'" + what + "' at line " + std::to_string(line) + ", which is not " +
               (field == integer ? "an integer from -2147483648 to 2147483647" : "a number") + ".\n" + invalid;
    };
    const std::string table = dir.write("oil.tab", kTable);
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string t = constant;
        // Only the first occurrence is replaced; an empty from inserts nothing and leaves the
        // record unchanged.
        t.replace(t.find(from), from.size(), to);
        return "# Number of general properties.\n1\n" + t + tail;
    };
    // A file of one fuel or one simple record, the record's text replaced.
    const std::string fuel = "3\n7\n-90000\n-95000\n200\n2e-5\n1e-5\n0.5\n40\n1.4\n";
    const std::string simple = "9\n870\n1.5e9\n0.04\n-20000\n0.5\n30\n1.4\n7\n";
    auto alone = [](const std::string &record, const std::string &from, const std::string &to, bool isFuel) {
        std::string t = record;
        t.replace(t.find(from), from.size(), to);
        return "# Number of general properties.\n0\n# Number of Kestmar properties.\n" +
               (isFuel ? "1\n" + t : "0\n") + "# Number of simple properties.\n" + (isFuel ? "0\n" : "1\n" + t);
    };
    auto fuelReplaced = [&](const std::string &from, const std::string &to) { return alone(fuel, from, to, true); };
    auto simpleReplaced = [&](const std::string &from, const std::string &to) {
        return alone(simple, from, to, false);
    };
    // Builds the message given when a simple record is read but its laws give an unusable density
    // or viscosity.
    auto simpleFault = [](int index, const std::string &fault) {
        return "Invalid simple fluid for hydraulic fluid index " + std::to_string(index) + ": its " + fault +
               ".\nFrom absolute zero up to 5000 bar its density and viscosity must be finite, and its density "
               "at least 2.22507e-308 kg/m3.\n";
    };
    // The records the cases change are read as they stand.
    for (const std::string &text : {replaced("", ""), fuelReplaced("", ""), simpleReplaced("", "")}) {
        std::ofstream(file, std::ios::binary) << text;
        endRun();
        // Unchanged, each of the three files reads without stopping, so stopStatus gives -1 rather
        // than the 1 of the refusals below.
        EXPECT_EQ(stopStatus([&] { slavereadhydp(name.c_str(), 0, nullptr); }), -1) << text << err();
    }
    // 4294967300 is 2^32 + 4, so a read that wrapped would give the valid index 4; the cases
    // require the token itself to be named instead. std::string("3\0", 2) keeps the NUL as a real
    // character.
    struct Case {
        const char *what;
        std::string text;
        std::string message;
    } cases[] = {
        {"empty file", "", "\nFile " + file + " is empty.\n"},
        {"count past 101", "# Number of general properties.\n102\n" + tail, invalid},
        {"index past 100", replaced("4\n0\n", "101\n0\n"), invalid},
        {"kind 2", replaced("4\n0\n", "4\n2\n"), invalid},
        {"air content past 100", replaced("0.1\n40\n", "100.5\n40\n"), invalid},
        {"temperature below absolute zero", replaced("0.1\n40\n", "0.1\n-274\n"), invalid},
        {"vapour pressure too low", replaced("-90000\n", "-200001\n"), invalid},
        {"negative density", replaced("850\n", "-1\n"), invalid},
        {"density past the double range", replaced("850\n", "1e999\n"), told(real, "1e999", 6)},
        {"temperature of inf", replaced("0.1\n40\n", "0.1\ninf\n"), told(real, "inf", 11)},
        {"vapour pressure of NaN", replaced("-90000\n", "nan\n"), told(real, "nan", 14)},
        {"fuel temperature past the double range", fuelReplaced("0.5\n40\n", "0.5\n1e400\n"), told(real, "1e400", 13)},
        {"simple spare value of inf", simpleReplaced("1.4\n7\n", "1.4\ninfinity\n"), told(real, "infinity", 15)},
        {"record cut short", "# Number of general properties.\n1\n4\n0\n850\n", invalid},
        {"table file name missing", "# Number of general properties.\n1\n4\n1\n", invalid},
        {"fuel number past 20", fuelReplaced("3\n7\n", "3\n21\n"), invalid},
        // Past the int range: not wrapped into the 4 and 3 that would fit.
        {"index past the int range", replaced("4\n0\n", "4294967300\n0\n"), told(integer, "4294967300", 4)},
        {"fuel number past the int range", fuelReplaced("3\n7\n", "3\n4294967299\n"), told(integer, "4294967299", 6)},
        // Numbers that stop being numbers: not the 4, 0, 850 or 1 they begin with.
        {"index 4294967297", replaced("4\n0\n", "4294967297\n0\n"), told(integer, "4294967297", 4)},
        {"index 4x", replaced("4\n0\n", "4x\n0\n"), told(integer, "4x", 4)},
        {"kind 0O5", replaced("4\n0\n", "4\n0O5\n"), told(integer, "0O5", 5)},
        {"density 850OO", replaced("850\n", "850OO\n"), told(real, "850OO", 6)},
        {"bulk modulus 1.7e", replaced("1.7e9\n", "1.7e\n"), told(real, "1.7e", 7)},
        {"fuel temperature 1e-", fuelReplaced("0.5\n40\n", "0.5\n1e-\n"), told(real, "1e-", 13)},
        // Bulk moduli under the floor, 0 and 1e-320 Pa among them.
        {"bulk modulus of 0", replaced("850\n1.7e9\n", "850\n0\n"), invalid},
        {"bulk modulus of 1e-320 Pa", replaced("850\n1.7e9\n", "850\n1e-320\n"), invalid},
        {"simple bulk modulus of 1000 Pa", simpleReplaced("870\n1.5e9\n", "870\n1000\n"), invalid},
        // Read as they stand, refused as definitions: their laws give NaN or 0.
        {"simple fluid whose density overflows at its saturation pressure",
         "# Number of general properties.\n0\n# Number of Kestmar properties.\n0\n"
         "# Number of simple properties.\n1\n# The following lines define simple property 1.\n"
         "7\n850\n1e5\n0.03\n1e8\n0.1\n40\n1.4\n0\n",
         simpleFault(7, "density at -1.013 bar is nan kg/m3")},
        {"simple density of 0", simpleReplaced("9\n870\n", "9\n0\n"),
         simpleFault(9, "density at -1.013 bar is 0 kg/m3")},
        {"index twice", "# Number of general properties.\n2\n" + constant + constant + tail,
         "Hydraulic property index 4\nis already defined.\n"},
        {"unreadable table file", replaced("4\n0\n", "4\n1\n" + dir.file("none.tab") + "\n"), ""},
        // A NUL byte would cut what it stands in: 307 read as 3, 850 as 8,
        // the table file's name as the name of another file.
        {"index cut by a NUL byte", replaced("4\n0\n", std::string("3\0", 2) + "07\n0\n"), told(nul, "", 4)},
        {"density cut by a NUL byte", replaced("850\n", std::string("8\0", 2) + "50\n"), told(nul, "", 6)},
        {"table file name holding a NUL byte",
         replaced("4\n0\n", "4\n1\n" + table + std::string("\0.old\n", 6)), invalid},
    };
    for (const Case &c : cases) {
        // Binary writing keeps NUL bytes and line ends exactly as each case gives them.
        std::ofstream(file, std::ios::binary) << c.text;
        endRun();
        capture.clear();
        EXPECT_EQ(stopStatus([&] { slavereadhydp(name.c_str(), 0, nullptr); }), 1) << c.what;
        // Each bad file must stop a fresh run with status 1. The unreadable-table case has no
        // fixed message, only the table reader's notice about none.tab.
        if (!c.message.empty())
            EXPECT_EQ(err(), c.message) << c.what;
        else
            EXPECT_NE(err().find("Check file format for '" + dir.file("none.tab") + "'"), std::string::npos)
                << c.what << ": " << err();
    }
    // Every form of the table as the index (an integer) and as the density
    // (a real): read, or refused where it stands, text as well: a value must
    // stand there; a blank is read as the file without it.
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        for (bool integer : {false, true}) {
            SCOPED_TRACE(f.token + (integer ? " as the index" : " as the density"));
            const auto read = [&](const std::string &token) {
                std::ofstream(file, std::ios::binary)
                    << (integer ? replaced("4\n0\n", token + "\n0\n") : replaced("850\n", token + "\n"));
                endRun();
                capture.clear();
                return stopStatus([&] { slavereadhydp(name.c_str(), 0, nullptr); });
            };
            const vkrtest::Reads reads = integer ? f.asInt : f.asReal;
            // A form read as a blank must give the same status and messages as the file with
            // nothing in that place.
            if (reads == vkrtest::Reads::blank) {
                const int without = read("");
                const std::string told = err();
                EXPECT_EQ(read(f.token), without);
                EXPECT_EQ(err(), told);
                continue;
            }
            const int status = read(f.token);
            // A form read as a value may still be refused as a definition, but never as a token.
            if (reads == vkrtest::Reads::value) {
                EXPECT_EQ(err().find("holds '"), std::string::npos) << err();
                continue;
            }
            // Otherwise the token stops the read with status 1, and the message quotes its shown
            // text and line, with the ending that fits an integer or a real field.
            EXPECT_EQ(status, 1);
            // Text is refused as a token that is no number is, naming a
            // character that could pass for part of one or a blank.
            EXPECT_EQ(err(), "\nFile '" + file + "' holds '" + f.shown() + "' at line " + (integer ? "4" : "6") +
                                 f.refusalEnd(integer) + invalid);
        }
    }
}

TEST_F(TransferFile, FluidsDefinedBeforeReadingStopTheChild)
{
    // A fluid defined in the current run before reading makes the child refuse the file.
    defineSimple(3);
    capture.clear();
    EXPECT_EQ(stopStatus([&] { slavereadhydp(circuit.c_str(), 0, nullptr); }), 1);
    const char *late = "Slave is trying to install hydraulic\nfluid properties too late.\n";
    EXPECT_EQ(err(), late);
    // The same message goes to both the error text and standard output.
    EXPECT_EQ(capture.out(), late);
}

// A table file named through an environment variable is opened under the
// expanded name; a relative name found only one directory up is opened
// there.
TEST_F(TransferFile, TableFileNamesOfTheChild)
{
    dir.write("oil.tab", kTable);
    fs::create_directories(dir.file("child"));
    // Any earlier value of the variable is overwritten; it is unset at the end.
    setenv("VKR_HYDP_TABLES", dir.path().c_str(), 1);
    // A kind-1 record holds its table file name on the line after the kind, followed by these
    // thirteen reals.
    const std::string values = "0\n0\n0\n0\n0.1\n20\n1.4\n2e-5\n-90000\n-95000\n1e-5\n200\n1.2\n";
    struct Case {
        const char *what;
        std::string line;
        std::string opened;
    } cases[] = {
        {"environment variable", "$VKR_HYDP_TABLES/oil.tab", dir.file("oil.tab")},
        {"one directory up", "oil.tab", "../oil.tab"},
    };
    const fs::path before = fs::current_path();
    // The child runs in dir/child, where oil.tab does not exist, so the second case must look one
    // directory up.
    fs::current_path(dir.file("child"));
    for (const Case &c : cases) {
        std::ofstream(dir.file("child/t_.hydp"), std::ios::binary)
            << "# Number of general properties.\n1\n# general 1\n8\n1\n" << c.line << "\n" << values
            << "# Number of Kestmar properties.\n0\n# Number of simple properties.\n0\n";
        readAsChild("t_");
        EXPECT_EQ(err(), "") << c.what;
        int eight = 8;
        ASSERT_EQ(checkhdind2_(&eight), 1) << c.what;
        // The stored table name is the one actually opened: the expanded path, or ../oil.tab.
        EXPECT_EQ(std::string(retfprop_(&eight)->tableFileName), c.opened) << c.what;
    }
    // Puts back the working directory and the environment for later tests.
    fs::current_path(before);
    unsetenv("VKR_HYDP_TABLES");
}

}  // namespace
