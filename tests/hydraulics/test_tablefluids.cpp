// Fluids defined by a fluid table file: densities, bulk moduli and
// viscosities worked out by hand from small tables, blending between table
// temperatures, range warnings, temperature changes and definition faults.
#include <cmath>
#include <string>

#include "hyd_support.h"
#include "hydraulics/vkr_fluidcache.h"
#include "hydraulics/vkr_fluidregistry.h"
#include "runtime/vkr_discontinuity.h"
#include "tests/runtime/temp_dir.h"

namespace {

using namespace hydtest;

// Bulk modulus constant over 0..400 bar: 16000 bar at 20 degC, 14000 bar at
// 40 degC; viscosity 46 cP at 20 and 30 cP at 40, rising by 4 cP at 400 bar.
const char kTwoTemperatures[] =
    "# bulk modulus in bar\n"
    "1\n2\n"
    "850 0\n20\n2\n0 16000\n400 16000\n"
    "840 0\n40\n2\n0 14000\n400 14000\n"
    "# absolute viscosity in cP\n"
    "1\n2\n"
    "20\n2\n0 46\n400 50\n"
    "40\n2\n0 30\n400 34\n";

class TableFluids : public HydTest {
protected:
    vkrtest::TempDir dir;

    // Defines a table fluid from the text, written to "fluid<index><suffix>.tab"
    // (a name read once is kept for the run); the result of the definition.
    int define(int index, const std::string &text, double temperature = 20, double air = 0,
               double sat = 0, const std::string &suffix = "")
    {
        std::string file = dir.write("fluid" + std::to_string(index) + suffix + ".tab", text);
        double n = 1.4, muAir = 2e-5, high = -90000, low = -95000, muVap = 1e-5, m = 200, den = 1.2;
        return fptables_(&index, &sat, &air, &temperature, &n, file.c_str(), &muAir, &high, &low,
                         &muVap, &m, &den);
    }
    std::string path(int index) const { return dir.file("fluid" + std::to_string(index) + ".tab"); }
    void printing(int on) { sys->runFlags->printing = on; }
};

TEST_F(TableFluids, PropertiesAtOneTableTemperature)
{
    ASSERT_EQ(define(1, kTwoTemperatures, 20), 1) << err();
    EXPECT_EQ(err(), "");
    select(1);
    struct Case {
        double p, rho, bm, mu;
    } cases[] = {
        {0, 850, 1.6e9, 0.046},
        {1e7, 850 * std::exp(1e7 / 1.6e9), 1.6e9, 0.047},
        {4e7, 850 * std::exp(4e7 / 1.6e9), 1.6e9, 0.050},
        {6e7, 850 * std::exp(6e7 / 1.6e9), 1.6e9, 0.050},  // held end values
    };
    for (const Case &c : cases) {
        EXPECT_TRUE(near(rho(c.p), c.rho, 1e-13)) << c.p;
        EXPECT_TRUE(near(bm(c.p), c.bm, 1e-13)) << c.p;
        EXPECT_TRUE(near(bmliqonly_(&c.p), c.bm, 1e-13)) << c.p;
        EXPECT_TRUE(near(mu(c.p), c.mu, 1e-13)) << c.p;
    }
    for (double p : {1e5, 1e7, 3.9e7}) EXPECT_TRUE(near(pressureAt(rho(p)), p, 1e-9)) << p;
    const int one = 1;
    EXPECT_EQ(hydgetpvapl_(&one), -95000);
}

TEST_F(TableFluids, BlendingBetweenTwoTableTemperatures)
{
    ASSERT_EQ(define(2, kTwoTemperatures, 30), 1) << err();
    select(2);
    const int two = 2;
    const GeneralFluidProp *r = retfprop_(&two);
    EXPECT_EQ(r->tempBracket, 0);
    EXPECT_EQ(r->tempWeightLower, 0.5);
    EXPECT_EQ(r->tempWeightUpper, 0.5);
    for (double p : {0.0, 2e7}) {
        double cold = 850 * std::exp(p / 1.6e9), warm = 840 * std::exp(p / 1.4e9);
        EXPECT_TRUE(near(rho(p), (cold + warm) / 2, 1e-13)) << p;
        // Compressibilities mixed by mass.
        EXPECT_TRUE(near(bm(p), (cold + warm) / (cold / 1.6e9 + warm / 1.4e9), 1e-13)) << p;
        EXPECT_TRUE(near(mu(p), 0.038 + p / 4e7 * 0.004, 1e-13)) << p;
    }

    // At 40 degC exactly the change of temperature takes the upper table alone.
    const double forty = 40;
    changeT_(&two, &forty);
    EXPECT_EQ(r->tempBracket, 0);
    EXPECT_EQ(r->tempWeightUpper, 1.0);
    EXPECT_EQ(r->tempWeightLower, 0.0);
    EXPECT_TRUE(near(rho(1e7), 840 * std::exp(1e7 / 1.4e9), 1e-13));
    EXPECT_TRUE(near(mu(0), 0.030, 1e-13));
    EXPECT_DOUBLE_EQ(tatp_(&forty), 313.15);
    // Outside the tables: the nearest temperature alone.
    const double hot = 60;
    changeT_(&two, &hot);
    EXPECT_EQ(r->tempBracket, 1);
    EXPECT_EQ(r->tempWeightUpper + r->tempWeightLower, 0.0);
    EXPECT_TRUE(near(rho(1e7), 840 * std::exp(1e7 / 1.4e9), 1e-13));
}

TEST_F(TableFluids, DensitiesAreReferredToTheirFirstPressure)
{
    // Densities from 10 bar on, kinematic viscosity of 50 cSt.
    const char text[] = "2\n1\n20\n2\n10 851\n100 856\n2\n1\n20\n2\n0 50\n100 50\n";
    ASSERT_EQ(define(3, text), 1) << err();
    select(3);
    EXPECT_TRUE(near(rho(1e6), 851, 1e-14));
    // 1/B linear between (dRho/dp)/rho at both ends: its integral is the
    // trapezoid of 1/rho times the density step.
    EXPECT_TRUE(near(rho(1e7), 851 * std::exp(2.5 * (1 / 851.0 + 1 / 856.0)), 1e-13));
    // Absolute viscosity from the density at the fluid's temperature.
    EXPECT_TRUE(near(mu(0), 50e-6 * rho(0), 1e-13));
    EXPECT_TRUE(near(mu(1e7), 50e-6 * rho(1e7), 1e-13));

    // With inner points the end slopes sit at the middles of the end intervals.
    const char three[] = "2\n1\n20\n3\n0 850\n100 855\n200 861\n1\n1\n20\n1\n0 46\n";
    ASSERT_EQ(define(14, three), 1) << err();
    select(14);
    double c0 = 2 * 5 / (1e7 * 1705), c1 = 11 / 2e7 / 855, c2 = 2 * 6 / (1e7 * 1716);
    double integral = c0 * 5e6 + (c0 + c1) / 2 * 5e6 + (c1 + c2) / 2 * 5e6 + c2 * 5e6;
    EXPECT_TRUE(near(rho(2e7), 850 * std::exp(integral), 1e-13));
    EXPECT_TRUE(near(rho(0), 850, 1e-14));
}

TEST_F(TableFluids, SpeedOfSoundIsIntegratedFromTheReferenceDensity)
{
    const char text[] = "3\n1\n850 0\n20\n2\n0 1300\n400 1300\n1\n1\n20\n1\n0 46\n";
    ASSERT_EQ(define(4, text), 1) << err();
    select(4);
    const double a2 = 1300.0 * 1300.0;
    double c0 = 1 / (a2 * 850), c1 = 1 / (a2 * (850 + 4e7 / a2));
    EXPECT_TRUE(near(rho(0), 850, 1e-14));
    EXPECT_TRUE(near(rho(4e7), 850 * std::exp((c0 + c1) / 2 * 4e7), 1e-13));
    EXPECT_TRUE(near(bm(0), 1 / c0, 1e-13));
    EXPECT_TRUE(near(bm(4e7), 1 / c1, 1e-13));
}

TEST_F(TableFluids, DissolvedAirAddsToTheTabulatedDensity)
{
    ASSERT_EQ(define(5, kTwoTemperatures, 20, 1.0, -20000), 1) << err();
    select(5);
    // Above saturation all air is dissolved: the density grows by its mass.
    double factor = 1 + (0.01 / 0.99) * 1.2 / 850;
    EXPECT_TRUE(near(rho(1e7), 850 * std::exp(1e7 / 1.6e9) * factor, 1e-13));
    // Below saturation the released air makes the fluid lighter and softer.
    EXPECT_LT(rho(-50000), 850 * std::exp(-50000 / 1.6e9));
    EXPECT_LT(bm(-50000), 1.6e9);
    for (double p : {-93000.0, -70000.0, 1e6}) EXPECT_TRUE(near(pressureAt(rho(p)), p, 1e-9)) << p;
}

TEST_F(TableFluids, RangeWarnings)
{
    // Reference density at 500 bar, above the table's 400 bar.
    const char one[] = "1\n1\n850 500\n20\n2\n0 16000\n400 16000\n1\n1\n20\n2\n0 46\n400 50\n";
    auto reference = [&](int index) {
        return "\nWarning in hydraulic fluid index " + std::to_string(index) + ": in file '" +
               path(index) +
               "' for bulk modulus,\npressure for reference density at 20 degC (500 bar) is "
               "greater than maximum pressure at this temperature (400 bar).\n";
    };
    auto temperature = [&](int index, const char *t, const char *relation, const char *name) {
        return "\nWarning in hydraulic fluid index " + std::to_string(index) +
               ": current temperature (" + t + " degC) is " + relation + " temperature (20 degC) "
               "for\n" + name + " in file '" + path(index) + "'. The " + name +
               " will be saturated to extreme values\noccurring in the file.\n";
    };
    struct Case {
        int index;
        double temperature;
        std::string message;
    } cases[] = {
        {6, 20, reference(6)},
        {7, 25,
         temperature(7, "25", "greater than maximum", "bulk modulus") + reference(7) +
             temperature(7, "25", "greater than maximum", "absolute viscosity")},
        {8, 10,
         temperature(8, "10", "lower than minimum", "bulk modulus") + reference(8) +
             temperature(8, "10", "lower than minimum", "absolute viscosity")},
    };
    for (const Case &c : cases) {
        capture.clear();
        ASSERT_EQ(define(c.index, one, c.temperature), 1);
        EXPECT_EQ(err(), c.message) << c.index;
    }

    // Pressures above the table: once per index and run, in printing evaluations.
    select(6);
    capture.clear();
    rho(5e7);
    mu(5e7);
    EXPECT_EQ(err(), "");
    printing(1);
    rho(5e7);
    bm(6e7);
    mu(5e7);
    mu(6e7);
    printing(0);
    std::string file = path(6);
    EXPECT_EQ(err(),
              "\nWarning in hydraulic fluid index 6 concerning density defined in file '" + file +
                  "': current\npressure (500 bar) is greater than maximum pressure (400 bar) at "
                  "maximum temperature (20 degC). Bulk modulus\nwill be saturated to its value at "
                  "20 degC and 400 bar.\n"
                  "\nWarning in hydraulic fluid index 6 concerning absolute viscosity defined in "
                  "file '" + file +
                  "': current\npressure (500 bar) is greater than maximum pressure (400 bar) at "
                  "maximum temperature (20 degC). Absolute viscosity\nwill be saturated to its "
                  "value at 20 degC and 400 bar.\n");
}

TEST_F(TableFluids, AHugeCompressionIsCappedWithAStepReduction)
{
    // 1 bar of bulk modulus: the exponent passes 100 above 100 bar.
    const char soft[] = "1\n1\n850 0\n20\n2\n0 1\n400 1\n1\n1\n20\n1\n0 46\n";
    ASSERT_EQ(define(9, soft), 1) << err();
    select(9);
    sys->discHandling->reductionRequest = 0;
    EXPECT_TRUE(near(rho(2e7), 850 * std::exp(100.0), 1e-13));
    EXPECT_EQ(sys->discHandling->reductionRequest, 1);
}

// The softest table the reader takes, referred to absolute zero: every
// density from there up stays within e^200 of the reference one, e^100 of
// expansion from atmospheric pressure and e^100 of capped compression.
// The floor keeps a margin: lowered, it let 1000 Pa and 200 Pa keep every
// density here finite, and they overflowed only from 167.5 Pa down. So
// 0.01 bar is refused by the floor, not for an overflow.
TEST_F(TableFluids, TheSoftestBulkModulusKeepsEveryDensityFinite)
{
    struct Case {
        const char *modulus;  // bar
        bool accepted;
    } cases[] = {{"0.0102", true}, {"0.01", false}, {"1e-320", false}};
    int index = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.modulus);
        const std::string text = std::string("1\n1\n850 -1.013\n20\n2\n0 ") + c.modulus + "\n400 " +
                                 c.modulus + "\n1\n1\n20\n1\n0 46\n";
        capture.clear();
        ASSERT_EQ(define(++index, text), c.accepted ? 1 : 0) << err();
        if (!c.accepted) continue;
        select(index);
        for (double p : {-101300.0, -1e5, -5e4, 0.0, 1e5, 4e7, 1e9}) EXPECT_TRUE(std::isfinite(rho(p))) << p;
    }
}

// Tables whose densities came out NaN, or 0 below atmospheric pressure,
// define nothing: the pair is refused as the reader refuses a bad value.
TEST_F(TableFluids, TablesDerivingPropertiesThatAreNotFiniteDefineNothing)
{
    auto refusal = [&](int index, const char *what, int pair, const char *line) {
        return "\nError when reading data pair number " + std::to_string(pair) + " for " + what +
               " at 20 degC.\nA pressure value greater than gauge pressure -1.013000 bar and a strictly "
               "positive value of " + what + " must be provided.\n(instead of string '" + line +
               "').\nRead FP04 documentation for more information.\nCheck file format for '" + path(index) + "'";
    };
    struct Case {
        int index;
        const char *text;
        std::string message;
    } cases[] = {
        {5, "3\n1\n850 0\n20\n2\n0 1e-160\n400 1e-160\n1\n1\n20\n1\n0 46\n",
         refusal(5, "speed of sound", 1, "0 1e-160")},
        {6, "2\n1\n20\n2\n0 850\n400 1e308\n1\n1\n20\n1\n0 46\n", refusal(6, "density", 2, "400 1e308")},
    };
    for (const Case &c : cases) {
        capture.clear();
        EXPECT_EQ(define(c.index, c.text), 0) << c.index;
        EXPECT_EQ(err(), c.message);
        EXPECT_EQ(checkhdind2_(&c.index), 0);
        const HydIndexList *list = CurrentHydIndexList();
        EXPECT_EQ(list->tableData[c.index].bmTempCount, 0);
        EXPECT_EQ(list->generalCount, 0);
    }
}

TEST_F(TableFluids, PreparationWarningsAndFaults)
{
    const char equal[] = "2\n1\n20\n3\n0 850\n100 850\n200 851\n1\n1\n20\n1\n0 46\n";
    ASSERT_EQ(define(10, equal), 1);
    EXPECT_EQ(err(),
              "\nWarning in Hydraulic fluid index 10.\nPlease check your data file defining the "
              "density in function of pressure at 20 degC.\n\nIn your data file, you have "
              "indicated two identical densities for successive values of pressure.\n\nBulk "
              "modulus may become infinite in your simulation, leading to infinite values or "
              "numerical problems.\n");

    // Tables whose splines cannot be made stop the run.
    const std::string refusal =
        "\n\nFor linear splines the x-values must be strictly monotonic (see items 1 and 2 which "
        "values are 0 and 0).\n\n";
    struct Case {
        int index;
        const char *text;
        std::string message;
    } cases[] = {
        {11, "2\n1\n20\n1\n0 850\n1\n1\n20\n1\n0 46\n",
         "\nUnable to initialize density tables at 20 degC. Two values of density are needed at "
         "least.\nError in Hydraulic fluid index 11.\nTerminating program.\n"},
        {15, "1\n1\n850 0\n25\n2\n0 16000\n0 17000\n1\n1\n25\n1\n0 46\n",
         refusal + "\nUnable to initialize bulk modulus tables at 25 degC.\nError in Hydraulic "
                   "fluid index 15.\nTerminating program.\n"},
        {16, "3\n1\n850 0\n20\n2\n0 1300\n0 1300\n1\n1\n20\n1\n0 46\n",
         refusal + "\nUnable to initialize speed of sound tables at 20 degC.\nError in Hydraulic "
                   "fluid index 16.\nTerminating program.\n"},
        {17, "1\n1\n850 0\n20\n2\n0 16000\n400 16000\n1\n1\n20\n2\n0 46\n0 47\n",
         refusal + "\nUnable to initialize viscosity tables.\nError in Hydraulic fluid index "
                   "17.\nTerminating program.\n"},
        // A kinematic viscosity times the density capped at 400 bar (850 e^100) is inf.
        {18, "1\n1\n850 0\n20\n2\n0 1\n400 1\n2\n1\n20\n1\n400 1e300\n",
         "\nUnable to initialize viscosity tables.\nError in Hydraulic fluid index 18.\nTerminating program.\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        EXPECT_EQ(stopStatus([&] { define(c.index, c.text, c.index == 15 ? 25 : 20); }), 1);
        EXPECT_EQ(err(), c.message) << c.index;
    }
}

TEST_F(TableFluids, AFileThatCannotBeReadDefinesNothing)
{
    defineGeneral(1);
    capture.clear();
    EXPECT_EQ(define(12, "1\n1\n850 0\n20\n2\n0 16000\n400 16000\n"), 0);
    std::string file = path(12);
    EXPECT_NE(err().find("\nError when reading viscosity definition mode."), std::string::npos);
    EXPECT_NE(err().find("Check file format for '" + file + "'"), std::string::npos);
    const int twelve = 12;
    EXPECT_EQ(checkhdind2_(&twelve), 0);
    HydIndexList *list = CurrentHydIndexList();
    EXPECT_EQ(list->generalCount, 1);
    EXPECT_EQ(list->currentIndex, -1);
    EXPECT_EQ(list->tableData[12].bmTempCount, 0);
    // The index stays free for a definition that works.
    EXPECT_EQ(define(12, kTwoTemperatures, 20, 0, 0, "b"), 1);
}

// A NaN pressure would make a spline breakpoint that no interval search
// can place; the file is refused before any spline is made.
TEST_F(TableFluids, ANanPressureInTheFileDefinesNothing)
{
    capture.clear();
    EXPECT_EQ(define(14, "1\n1\n850 0\n20\n2\n0 16000\nnan 16000\n1\n1\n20\n1\n0 46\n"), 0);
    EXPECT_EQ(err(),
              "\nError when reading data pair number 2 for bulk modulus at 20 degC.\nA pressure value greater "
              "than gauge pressure -1.013000 bar and a strictly positive value of bulk modulus must be "
              "provided.\n(instead of string 'nan 16000').\nRead FP04 documentation for more information.\n"
              "Check file format for '" + path(14) + "'");
    const int fourteen = 14;
    EXPECT_EQ(checkhdind2_(&fourteen), 0);
}

double userViscosity(double *, double *) { return 0.5; }

TEST_F(TableFluids, UserFunctionsAttachToATableFluid)
{
    ASSERT_EQ(define(13, kTwoTemperatures), 1);
    int index = 13;
    fpuserd_(&index, nullptr, nullptr, userViscosity);
    HydIndexList *list = CurrentHydIndexList();
    EXPECT_EQ(list->generalCount, 1);
    const GeneralFluidProp *r = retfprop_(&index);
    EXPECT_EQ(r->kind, 1);
    EXPECT_EQ(r->userViscosity, userViscosity);
    EXPECT_EQ(r->userTemperature, nullptr);
    select(13);
    EXPECT_EQ(mu(0), 0.5);
    EXPECT_TRUE(near(rho(0), 850, 1e-14));
}

}  // namespace
