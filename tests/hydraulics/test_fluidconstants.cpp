// Atmospheric pressure, gravity, the stored reference pressure, the
// parameters of an old-formulation fluid 0 and the oil-property file.
#include "hyd_support.h"
#include "hydraulics/vkr_constants.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"

namespace {

using namespace hydtest;

// Fixture with nothing of its own; the tests rely on HydTest for the captured error text (capture,
// err()) and for stopStatus, which runs a call and reports whether it stopped the run.
class FluidConstants : public HydTest {};

// getatp_ gives 101300 even while the stored reference is 100000, and saggatp_ reads back exactly
// what sagsatp_ stored, so the two values are held apart.
TEST_F(FluidConstants, AtmosphericPressureIsAConstantBesideTheStoredReference)
{
    const double stored = 100000;
    sagsatp_(&stored);
    EXPECT_EQ(getatp_(), 101300.0);
    EXPECT_EQ(saggatp_(), 100000.0);
    // Stores 101300 again, so tests that run after this one do not inherit the 100000 set here.
    const double back = 101300;
    sagsatp_(&back);
}

TEST_F(FluidConstants, GravityVectorsFollowTheConstantOnlyInModeOne)
{
    // Each case gives the constant, the 2D and 3D modes, and the vectors the getters must then
    // return.
    struct Case {
        double g;
        int mode2, mode3;
        double g2[2];
        double g3[3];
    } cases[] = {
        {9.80665, 1, 1, {0, -9.80665}, {0, 0, -9.80665}},
        {9.81, 1, 1, {0, -9.81}, {0, 0, -9.81}},
        {9.81, 0, 2, {0, -9.80665}, {0, 0, -9.80665}},  // the stored vectors
    };
    // In the third case modes 0 and 2 return the stored vectors, which are still at standard
    // gravity after the 9.81 case. So mode 1 builds its vectors from the constant without writing
    // them into the stored ones.
    for (const Case &c : cases) {
        setgravity_(&c.g);
        set2DgravityMode_(&c.mode2);
        set3DgravityMode_(&c.mode3);
        double g2[2], g3[3];
        get2Dgravity_(g2);
        get3Dgravity_(g3);
        EXPECT_EQ(getgravity_(), c.g);
        // The failure message names the gravity constant and the component, so a bad case can be
        // found in the table.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(g2[i], c.g2[i]) << c.g << " " << i;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g3[i], c.g3[i]) << c.g << " " << i;
    }
    // The modes are still 0 and 2 from the last case, so the getters must return these tilted
    // vectors unchanged.
    const double tilted2[2] = {1, -2}, tilted3[3] = {1, 2, -3};
    set2Dgravity_(tilted2);
    set3Dgravity_(tilted3);
    double g2[2], g3[3];
    get2Dgravity_(g2);
    get3Dgravity_(g3);
    EXPECT_EQ(g2[0], 1);
    EXPECT_EQ(g3[2], -3);

    // Puts back standard gravity, the downward vectors and mode 1 on both sides, so later tests
    // see the state the first case expects.
    const double standard = 9.80665, down2[2] = {0, -9.80665}, down3[3] = {0, 0, -9.80665};
    const int one = 1;
    setgravity_(&standard);
    set2Dgravity_(down2);
    set3Dgravity_(down3);
    set2DgravityMode_(&one);
    set3DgravityMode_(&one);
}

TEST_F(FluidConstants, OldFormulationParametersOfFluidZero)
{
    // The vapour pressures are equal here, and the accessors below accept index 0 defined this
    // way.
    defineGeneral(0, General{.density = 800, .bulkModulus = 1.4e9, .viscosity = 0.04,
                             .satPressure = -30000, .airContent = 2, .temperature = 20,
                             .polytropic = 1.3, .vapourHigh = -90000, .vapourLow = -90000});
    EXPECT_EQ(getrho_(), 800);
    EXPECT_EQ(getebm_(), 1.4e9);
    EXPECT_EQ(getmu_(), 0.04);
    // Kinematic viscosity is derived as viscosity over density: 0.04 / 800 = 5e-5.
    EXPECT_DOUBLE_EQ(getnu_(), 0.04 / 800);
    EXPECT_EQ(getsap_(), -30000);
    // Air content is given in percent: 2 becomes the fraction 0.02.
    EXPECT_DOUBLE_EQ(getair_(), 0.02);
    // Temperature is given in Celsius and read back in kelvin: 20 + 273.15.
    EXPECT_DOUBLE_EQ(getemp_(), 293.15);
    EXPECT_EQ(getpol_(), 1.3);
}

TEST_F(FluidConstants, OldFormulationAccessorsRefuseOtherFluids)
{
    // All eight old-formulation getters, so each refusal is checked for every one of them.
    double (*const accessors[])() = {getrho_, getsap_, getebm_, getnu_,
                                     getmu_,  getair_, getemp_, getpol_};
    // Only fluid 1 exists, yet each getter stops over index 0, because these getters look up index
    // 0 alone.
    defineSimple(1);
    for (auto get : accessors) {
        // Cleared before each call so err() holds only that getter's message.
        capture.clear();
        EXPECT_EQ(stopStatus([&] { get(); }), 1);
        EXPECT_EQ(err(), "\nA hydraulic fluid having the index 0\nhas not been defined.\n");
    }
    defineGeneral(0);  // vapour pressures differ: formulation 1
    for (auto get : accessors) {
        capture.clear();
        EXPECT_EQ(stopStatus([&] { get(); }), 1);
        // Now index 0 exists but is of the other formulation, so the refusal comes from a
        // different check with its own message.
        EXPECT_EQ(err(), "No FPDROP icon is in the circuit.\n");
    }
}

// The oil-property file in every layout of its bytes (line ends, a
// byte-order mark): the same values, without a word.
TEST_F(FluidConstants, EveryLayoutOfTheOilFile)
{
    vkrtest::TempDir dir;
    // Each layout holds the same eight values in a different byte form, and its name labels any
    // failure.
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts("850 1.7e9\n4.5e-5 0.04 -0.5\n0.1 40 1.4\n")) {
        const std::string file = dir.write("oil.txt", l.text);
        // Cleared so values left by the previous layout cannot make this one pass.
        gOilFile = {};
        capture.clear();
        // The two strings are the messages printed for a missing file and for a bad value, as the
        // cases of the next test show.
        ReadOilFile(file.c_str(), "no oil file", "bad oil value");
        EXPECT_EQ(gOilFile.rho, 850) << l.name;
        EXPECT_EQ(gOilFile.spress, -0.5) << l.name;
        EXPECT_EQ(gOilFile.Gamma, 1.4) << l.name;
        // No layout may produce any message, not even a warning.
        EXPECT_EQ(err(), "") << l.name;
    }
}

TEST_F(FluidConstants, OilFileValuesAreStoredAsRead)
{
    vkrtest::TempDir dir;
    std::string good = dir.write("oil.txt", "850 1.7e9\n4.5e-5 0.04 -0.5\n0.1 40 1.4\n");
    gOilFile = {};
    ReadOilFile(good.c_str(), "no oil file", "bad oil value");
    EXPECT_EQ(gOilFile.rho, 850);
    EXPECT_EQ(gOilFile.bmod, 1.7e9);
    EXPECT_EQ(gOilFile.nu, 4.5e-5);
    EXPECT_EQ(gOilFile.mu, 0.04);
    EXPECT_EQ(gOilFile.spress, -0.5);
    EXPECT_EQ(gOilFile.aircon, 0.1);
    EXPECT_EQ(gOilFile.temp, 40);
    EXPECT_EQ(gOilFile.Gamma, 1.4);

    using namespace std::string_literals;
    // Values are counted from 1 across lines, so the 'x' after two numbers is reported as value 3.
    std::string shortFile = dir.write("short.txt", "850 1.7e9 x\n");
    // Only a path; nothing is written, so the read finds no file.
    std::string missing = dir.file("none.txt");
    // A NUL byte would end the text of the value it stands in or after.
    std::string lastCut = dir.write("last.txt", "850 1.7e9\n4.5e-5 0.04 -0.5\n0.1 40 1.4\0"s "5\n");
    // The NUL splits the first value, 8 and 50, and is reported as value 1.
    std::string firstCut = dir.write("first.txt", "8\0"s "50 1.7e9\n4.5e-5 0.04 -0.5\n0.1 40 1.4\n");
    // A number that stops being one would be read as the one it begins with.
    std::string typo = dir.write("typo.txt", "850OO 1.7e9\n4.5e-5 0.04 -0.5\n0.1 40 1.4\n");
    // An exponent with no digits after its sign is refused as a whole; it is not read as 4.5.
    std::string exponent = dir.write("exponent.txt", "850 1.7e9\n4.5e- 0.04 -0.5\n0.1 40 1.4\n");
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {missing, "no oil file\n"},
        {typo, "\nFile '" + typo + "' holds '850OO' at value 1, which is not a number.\nbad oil value\n"},
        {exponent, "\nFile '" + exponent + "' holds '4.5e-' at value 3, which is not a number.\nbad oil value\n"},
        {shortFile, "\nFile '" + shortFile + "' holds 'x' at value 3, which is not a number.\nbad oil value\n"},
        {lastCut, "\nFile '" + lastCut + "' holds a NUL byte at value 8.\nbad oil value\n"},
        {firstCut, "\nFile '" + firstCut + "' holds a NUL byte at value 1.\nbad oil value\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Every case stops the run. A missing file prints only the given message; the others first
        // name the file, the offending text and its value number.
        EXPECT_EQ(stopStatus([&] { ReadOilFile(c.file.c_str(), "no oil file", "bad oil value"); }), 1) << c.file;
        EXPECT_EQ(err(), c.message);
    }
    // Every form of the table as the bulk modulus: 850 1e999 40 is no bulk
    // modulus of inf. Text is refused too: eight values must stand there,
    // and a blank leaves seven.
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        SCOPED_TRACE(f.token);
        // The token takes the place of the second value, the bulk modulus, so any refusal names
        // value 2.
        const std::string file = dir.write("forms.txt", "850 " + f.token + "\n4.5e-5 0.04 -0.5\n0.1 40 1.4\n");
        capture.clear();
        gOilFile = {};
        const int status = stopStatus([&] { ReadOilFile(file.c_str(), "no oil file", "bad oil value"); });
        // Forms that read as a real must be stored exactly and print nothing; only the rest are
        // expected to stop.
        if (f.asReal == vkrtest::Reads::value) {
            EXPECT_EQ(gOilFile.bmod, f.real);
            EXPECT_EQ(err(), "");
            continue;
        }
        EXPECT_EQ(status, 1);
        // A blank token prints only the generic message, with no file detail; any other refused
        // token is quoted with its shown form, and refusalEnd supplies the rest of its sentence.
        EXPECT_EQ(err(), f.asReal == vkrtest::Reads::blank
                             ? "bad oil value\n"
                             : "\nFile '" + file + "' holds '" + f.shown() + "' at value 2" + f.refusalEnd(false) +
                                   "bad oil value\n");
    }
}

}  // namespace
