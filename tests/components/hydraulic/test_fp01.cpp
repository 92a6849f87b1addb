// FP01: parameter checks with their messages, the SI record it defines and
// the refusals of the fluid registry.
#include <functional>

#include "hydcomp_support.h"

namespace {

using namespace comptest;
using namespace hydcomp;

// Adds nothing to CompTest; each case relies on the inherited capture buffer, Err() and
// stopStatus() to see what the definition printed and whether it stopped the run.
class Fp01 : public CompTest {};

// The message fragments below are joined in the expected texts. A warning ends with kWarn and a
// fatal error with kFatal. When a warning and a fatal error come in one call, only kFatal closes
// the text, as the "warning then fatal" case shows.
const char kWarn[] = "\nWarning in FP01 instance 1.\n";
const char kFatal[] = "\nFatal error in FP01 instance 1.\nTerminating the program.\n";
const char kHighAir[] = "\nAn air content greater than 10 per cent is very high.\n";

TEST_F(Fp01, ParameterChecksAndTheirMessages)
{
    // One row per parameter check. change edits a default Oil, err is the exact text the call must
    // print, and status is what stopStatus must return. In this table -1 goes with runs that end
    // without a fatal message and 1 with a stopped run.
    struct Case {
        const char *what;
        std::function<void(Oil &)> change;
        std::string err;
        int status;
    } cases[] = {
        {"valid", [](Oil &) {}, "", -1},
        {"air 10", [](Oil &o) { o.air = 10; }, "", -1},
        {"air 0", [](Oil &o) { o.air = 0; }, "", -1},
        {"air 10.5", [](Oil &o) { o.air = 10.5; }, std::string(kHighAir) + kWarn, -1},
        {"air 100", [](Oil &o) { o.air = 100; },
         std::string(kHighAir) + "\nThe air content must between 0 and 100.\n" + kFatal, 1},
        {"air -1", [](Oil &o) { o.air = -1; }, std::string("\nThe air content must between 0 and 100.\n") + kFatal, 1},
        {"density 0", [](Oil &o) { o.rho = 0; }, std::string("\nThe density must be strictly positive.\n") + kFatal, 1},
        {"density NaN", [](Oil &o) { o.rho = NAN; }, std::string("\nThe density must be strictly positive.\n") + kFatal, 1},
        {"bulk modulus", [](Oil &o) { o.bulk = -5; }, std::string("\nThe bulk modulus must be strictly positive.\n") + kFatal, 1},
        {"viscosity", [](Oil &o) { o.visc = 0; }, std::string("\nThe absolute viscosity must be strictly positive.\n") + kFatal, 1},
        {"saturation -1.013", [](Oil &o) { o.psat = -1.013; }, "", -1},
        {"saturation -1.014", [](Oil &o) { o.psat = -1.014; },
         std::string("\nThe saturation pressure must be strictly greater than -1.013 bar.\n") + kFatal, 1},
        {"temperature -273", [](Oil &o) { o.temp = -273; },
         std::string("\nThe temperature must be greater than -273.\n") + kFatal, 1},
        {"air viscosity", [](Oil &o) { o.airVisc = 0; },
         std::string("\n\nIllegal values of absolute viscosity of air/gas.\nValue (0) must be positive.\n") + kFatal, 1},
        {"warning then fatal", [](Oil &o) { o.air = 20; o.rho = 0; },
         std::string(kHighAir) + "\nThe density must be strictly positive.\n" + kFatal, 1},
        // Positive, but below the floor.
        {"bulk modulus 0.005", [](Oil &o) { o.bulk = 0.005; },
         "Invalid bulk modulus 500 Pa for hydraulic fluid index 15: it must be finite and at least 1013 Pa.\n", 1},
    };
    // Each case gets the next index, 0 to 15, so no definition collides with an index an earlier
    // case registered. The registry refuses an index twice. The last row therefore reports index
    // 15, and its bulk modulus of 0.005 shows up as 500 Pa, which is 0.005 times 1e5.
    int index = 0;
    for (const Case &c : cases) {
        // Clear the capture so that Err() holds only this case's output.
        capture.clear();
        Oil oil;
        oil.index = index++;
        c.change(oil);
        EXPECT_EQ(stopStatus([&] { defineOil(oil); }), c.status) << c.what;
        EXPECT_EQ(Err(), c.err) << c.what;
        // The index counts as registered (1) only when the definition did not stop. A stopped
        // definition leaves it unregistered (0), even when a warning came first.
        EXPECT_EQ(checkhdind2_(&oil.index), c.status == -1 ? 1 : 0) << c.what;
    }
}

TEST_F(Fp01, DefinesAGeneralFluidInSIAndMakesItCurrent)
{
    // Density, bulk modulus in bar, viscosity, saturation pressure in bar, air content in per
    // cent, temperature in degrees, polytropic index and air viscosity, in the order of the
    // record's fields.
    double real[8] = {850, 17000, 50, -0.9, 0.1, 40, 1.4, 0.02};
    int integer[1] = {7}, n = 1;
    char *text[1] = {nullptr};
    // fp01in_ converts real in place. Bulk modulus goes 17000 bar to 1.7e9 Pa, saturation pressure
    // -0.9 bar to -90000 Pa, and both viscosities are multiplied by 1e-3. The air content and
    // temperature stay as given here but reach the record as 0.001 and 313.15 K.
    fp01in_(&n, real, integer, text);
    const double expected[8] = {850, 1.7e9, 0.05, -90000, 0.1, 40, 1.4, 2e-5};
    for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(real[i], expected[i]) << i;
    // Defining index 7 also makes it the current fluid index.
    EXPECT_EQ(gethdind_(), 7);
    EXPECT_EQ(getftype_(&integer[0]), 1);  // general, not old general
    const GeneralFluidProp *f = retfprop_(&integer[0]);
    EXPECT_DOUBLE_EQ(f->density, 850);
    EXPECT_DOUBLE_EQ(f->bulkModulus, 1.7e9);
    EXPECT_DOUBLE_EQ(f->bulkModulusSlope, 0);
    EXPECT_DOUBLE_EQ(f->viscosity, 0.05);
    EXPECT_DOUBLE_EQ(f->satPressure, -90000);
    EXPECT_DOUBLE_EQ(f->airFraction, 0.001);
    EXPECT_DOUBLE_EQ(f->temperature, 313.15);
    EXPECT_DOUBLE_EQ(f->polytropicIndex, 1.4);
    EXPECT_DOUBLE_EQ(f->airViscosity, 2e-5);
    // The upper vapour pressure equals the saturation pressure, and the lower one sits 5000 Pa
    // below it: -90000 and -95000.
    EXPECT_DOUBLE_EQ(f->vapourPressureHigh, -90000);
    EXPECT_DOUBLE_EQ(f->vapourPressureLow, -95000);
    EXPECT_DOUBLE_EQ(f->vapourViscosity, 2e-5);
    EXPECT_DOUBLE_EQ(f->vapourMolarMass, 200);
    // Calling fp01_ again must not convert the already converted array a second time.
    fp01_(&n, real, integer, text);  // the calculation does nothing
    EXPECT_DOUBLE_EQ(real[1], 1.7e9);
    EXPECT_EQ(Err(), "");
}

TEST_F(Fp01, RegistryRefusesAnIndexTwiceOrOutOfRange)
{
    // With no arguments, defineOil registers index 0, as the refusal message below names.
    defineOil();
    Oil again;
    EXPECT_EQ(stopStatus([&] { defineOil(again, 2); }), 1);
    // TakeErr() returns the captured text, so each refusal is checked on its own.
    EXPECT_EQ(TakeErr(), "Hydraulic property index 0\nis already defined.\n");
    Oil far;
    // 101 is one past the largest accepted index; 0 to 100 are valid.
    far.index = 101;
    EXPECT_EQ(stopStatus([&] { defineOil(far); }), 1);
    EXPECT_EQ(TakeErr(), "Invalid fluid index: maximum is 100 and minimum is 0.\n");
    // The next run defines its fluids anew.
    EndRun();
    // After EndRun, index 0 can be defined again without a refusal.
    EXPECT_EQ(stopStatus([&] { defineOil(); }), -1);
}

}  // namespace
