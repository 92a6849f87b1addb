/*
 * Tests the units machinery: reading a units file of domains, which are '#' lines with a bracketed
 * exponent list, followed by unit lines such as "mm -> m *1e-3", and then turning unit names,
 * prefixed names and products or quotients of them into a factor and offset.
 * InitUnitsManager("$VKR") builds the shared manager on first use and returns the same one
 * afterwards. A test that rewrites the file must therefore call FreeAllUnitStuff or EndRun first,
 * and SetCache(0) where each file must be read anew. Messages are collected and compared through
 * Err and cleared with Clear.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/vkr_filenames.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/tables/tables_support.h"

using tabletest::TablesTest;

namespace {

class Units : public TablesTest {
protected:
    // With VKR unset, the file looked up is the './VKR.units' written by Write, not one from an
    // installation named in the environment.
    void SetUp() override {
        TablesTest::SetUp();
        unsetenv("VKR");
    }
    void UseFixture() { Write("VKR.units", tabletest::fixtureText("VKR.units")); }
};

TEST_F(Units, ConversionsBetweenUnitsAndCompounds) {
    UseFixture();
    const double pi = 3.141592653589793;
    // Each case satisfies to = from × factor + offset; for example 100 degC gives 100 × 1.8 + 32 =
    // 212 degF.
    struct {
        const char *from, *to;
        double factor, offset;
    } cases[] = {
        {"bar", "Pa", 1e5, 0},
        {"Pa", "bar", 1e-5, 0},
        {"degC", "K", 1, 273.15},
        {"K", "degC", 1, -273.15},
        {"degC", "degF", 1.8, 32},
        {"L/min", "m3/s", 1e-3 / 60, 0},
        {"m3/s", "L/min", 6e4, 0},
        // Prefixes, nested too; "da" is ten, "d" a tenth.
        {"mbar", "Pa", 100, 0},
        {"kPa", "bar", 0.01, 0},
        {"dam", "m", 10, 0},
        {"dm", "m", 0.1, 0},
        {"kkm", "m", 1e6, 0},
        {"cm", "mm", 10, 0},
        {"MPa", "bar", 10, 0},
        {"uN", "N", 1e-6, 0},
        // Products and quotients, numbers without dimension.
        {"N*m/s", "J/s", 1, 0},
        {"kN*m", "J", 1000, 0},
        {"bar", "N/(m*m)", 1e5, 0},
        {"1/s", "1/min", 60, 0},
        {"rad/s", "degree/s", 180 / pi, 0},
        {"kgm", "gkm", 1, 0},
        // A base unit tied to another domain's unit.
        {"Nm", "kWh", 1 / 3.6e6, 0},
        {"Nm", "J", 1, 0},
        {"h", "s", 3600, 0},
    };
    // The factor is compared relatively (1e-12 of its size) because the expected factors range
    // from about 1e-5 to 1e6; the offset is compared absolutely.
    for (auto c : cases) {
        double f = -1, o = -1;
        EXPECT_EQ(GetConvFactFromU1toU2(c.from, c.to, &f, &o), 1) << c.from << " -> " << c.to << Err();
        EXPECT_NEAR(f, c.factor, 1e-12 * std::fabs(c.factor)) << c.from << " -> " << c.to;
        EXPECT_NEAR(o, c.offset, 1e-9) << c.from << " -> " << c.to;
    }
    EXPECT_EQ(Err(), "");
}

TEST_F(Units, ConversionsThatCannotBeMade) {
    UseFixture();
    // Sixty m's and a q name no unit, so the lookup must try and reject every split of the name.
    std::string longName(60, 'm');
    longName += 'q';
    struct {
        std::string from, to, message;
    } cases[] = {
        {"bar", "m", "Unit domains 'pressure ' and 'length ' are not compatible.\n"},
        {"bar", "N/m", "\nUnits 'bar' and 'N/m' seem to be incompatible. Conversion impossible.\n"},
        {"Pa", "J", "Unit domains 'pressure ' and 'energy ' are not compatible.\n"},
        {"hr", "s",
         "\nUnable to find conversion factor for token 'hr'\nUnable to convert from unit 'hr' to unit 's'\n"},
        {"m^2", "m",
         "\nToken 'm^2' is invalid in expression: 'm^2'\nUnable to convert from unit 'm^2' to unit 'm'\n"},
        {"m", "2.5", "\nToken '2.5' is invalid in expression: '2.5'\nUnable to convert from unit 'm' to unit '2.5'\n"},
        {"2*3", "m", "\nUnable to extract any token from '2*3'\nUnable to convert from unit '2*3' to unit 'm'\n"},
        {"dq", "m", "\nUnable to find conversion factor for token 'dq'\nUnable to convert from unit 'dq' to unit 'm'\n"},
        // Found or not in time that grows with the name's length, not exponentially.
        {longName, "m",
         "\nUnable to find conversion factor for token '" + longName + "'\nUnable to convert from unit '" +
             longName + "' to unit 'm'\n"},
    };
    for (const auto &c : cases) {
        Clear();
        double f = 0, o = 0;
        EXPECT_EQ(GetConvFactFromU1toU2(c.from.c_str(), c.to.c_str(), &f, &o), 0) << c.from;
        EXPECT_EQ(Err(), c.message) << c.from;
    }
    // A unit of factor 0 in another domain gives no conversion either.
    Clear();
    // The manager is shared, so setting kWh's factor to 0 here changes what the following
    // conversion sees.
    GetUnit(InitUnitsManager("$VKR"), "kWh")->factor = 0;
    double f = 0, o = 0;
    EXPECT_EQ(GetConvFactFromU1toU2("Nm", "kWh", &f, &o), 0);
    EXPECT_EQ(Err(), "\nNull scale factor to convert unit 'kWh' to SI units.\n");
    Unit *u = nullptr;
    // 100 m's are read as 98 milli prefixes on mm: 1e-3 × (1e-3)^98 = 1e-297.
    EXPECT_EQ(GetConvFactForToken(std::string(100, 'm').c_str(), &f, &u), 1);
    // 98 prefixes on "mm".
    EXPECT_EQ(u, GetUnit(InitUnitsManager("$VKR"), "mm"));
    EXPECT_NEAR(f, 1e-297, 1e-308);
}

TEST_F(Units, ConversionsByNoFiniteNonZeroFactor) {
    // A unit of a tiny factor is a unit; converting into it overflows.
    std::string units = tabletest::fixtureText("VKR.units");
    // A replace of length 0 inserts the line "sm -> m *1e-320" ahead of the "mm -> m" line of the
    // fixture.
    units.replace(units.find("mm -> m"), 0, "sm -> m *1e-320\n");
    Write("VKR.units", units);
    const std::string T(30, 'T'), p(30, 'p');
    struct {
        std::string from, to, message;
    } cases[] = {
        {"m", "sm", "\nUnable to convert from unit 'm' to unit 'sm': factor inf, offset 0.\n"},
        // Prefix chains beyond the double range either way.
        {T + "m", "m", "\nUnable to convert from unit '" + T + "m' to unit 'm': factor inf, offset 0.\n"},
        {"m", T + "m", "\nUnable to convert from unit 'm' to unit '" + T + "m': factor 0, offset 0.\n"},
        {p + "m", "m", "\nUnable to convert from unit '" + p + "m' to unit 'm': factor 0, offset 0.\n"},
        {"kN*" + T + "m", "J", "\nUnable to convert from unit 'kN*" + T + "m' to unit 'J': factor inf, offset 0.\n"},
    };
    for (const auto &c : cases) {
        Clear();
        double f = -1, o = -1;
        EXPECT_EQ(GetConvFactFromU1toU2(c.from.c_str(), c.to.c_str(), &f, &o), 0) << c.from << " -> " << c.to;
        EXPECT_EQ(Err(), c.message) << c.from << " -> " << c.to;
    }
    double f = -1, o = -1;
    // Going the other way, the subnormal 1e-320 is a valid factor.
    EXPECT_EQ(GetConvFactFromU1toU2("sm", "m", &f, &o), 1);
    EXPECT_EQ(f, 1e-320);
    // A table read into such a unit is refused, not made of infinities.
    Clear();
    Write("f", "# Table format: 1D\n# axis1_unit = m\n0 1\n1 2\n");
    // The axis is asked for in sm while the file gives it in m, so the axis conversion overflows.
    const char *wanted[] = {"", "sm"};
    int n = 0;
    double *x = nullptr, *y = nullptr;
    rtable1du_("f", &n, &x, &y, wanted);
    // A refused read reports -1 and leaves x null, so no array of infinities is handed back.
    EXPECT_EQ(n, -1);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(Err(), "\nUnable to convert from unit 'm' to unit 'sm': factor inf, offset 0.\n"
                     "\nUnable to convert axis values from 'm' to 'sm'\n");
    free(x);
    free(y);
}

TEST_F(Units, ConversionTexts) {
    const double pi = 3.141592653589793;
    struct {
        const char *text;
        int result;
        double factor, offset;
        const char *message;
    } cases[] = {
        {"*1e5", 1, 1e5, 0, ""},
        {"/3.6", 1, 1 / 3.6, 0, ""},
        {"+273.15", 1, 1, 273.15, ""},
        {"*1.8+32", 1, 1.8, 32, ""},
        {"*1e-3", 1, 1e-3, 0, ""},
        {"*1e-3-5", 1, 1e-3, -5, ""},
        {" * M_PI / 180 ", 1, pi / 180, 0, ""},
        {"*5/9+255", 1, 5.0 / 9, 255, ""},
        {"*1", 0, 1, 0, ""},
        {"2*3", -1, 1, 0, "'2*3' is not a valid unit convertion factor. Check your units file."},
        {"+5*2", -1, 1, 0, "'+5*2' is not a valid unit convertion factor. Check your units file."},
        {"", -1, 1, 0, "'' is not a valid unit convertion factor. Check your units file."},
        {"*(2)", -1, -7, -7, "Sorry, parenthesis are not supported in unit conversion expression."},
        // No value could be converted back from a unit of factor 0.
        {"*0", -1, 1, 0, "'*0' is not a valid unit convertion factor. Check your units file."},
        {"*0+5", -1, 1, 0, "'*0+5' is not a valid unit convertion factor. Check your units file."},
        {"*M_PI*0", -1, 1, 0, "'*M_PI*0' is not a valid unit convertion factor. Check your units file."},
        // Nor from one of no finite size, which the parser does not fold
        // away when it holds a name; a tiny factor is a factor like any other.
        {"*M_PI*1e300*1e300", -1, 1, 0,
         "'*M_PI*1e300*1e300' is not a valid unit convertion factor. Check your units file."},
        {"*2+M_PI*1e300*1e300", -1, 1, 0,
         "'*2+M_PI*1e300*1e300' is not a valid unit convertion factor. Check your units file."},
        {"*M_PI*1e-300*1e-300", -1, 1, 0,
         "'*M_PI*1e-300*1e-300' is not a valid unit convertion factor. Check your units file."},
        {"*1e-320", 1, 1e-320, 0, ""},
    };
    for (auto c : cases) {
        Clear();
        double f = -7, o = -7;
        EXPECT_EQ(ExtractConvFact(c.text, &f, &o), c.result) << c.text;
        EXPECT_NEAR(f, c.factor, 1e-12) << c.text;
        EXPECT_NEAR(o, c.offset, 1e-12) << c.text;
        EXPECT_EQ(Err(), c.message) << c.text;
    }
    Clear();
    double f, o;
    // Without text there is nothing to parse; the message for it carries no trailing newline.
    EXPECT_EQ(ExtractConvFact(nullptr, &f, &o), -1);
    EXPECT_EQ(Err(), "Cannot extract conversion factor and offset, bad arguments.");
}

// An exponent that begins as a number and stops being one, or lies past the
// int range, would be read as another (4294967297 as 1): the domain line is
// refused as one whose base cannot be decoded, the exponent named first.
TEST_F(Units, ExponentsThatAreNotWholeLeaveTheBaseUndecoded) {
    const std::string notInt = ", which is not an integer from -2147483648 to 2147483647.\n";
    const struct {
        const char *domain;
        std::string message;
        // 0 when the list was refused and left undecoded, 1 when the list was read.
        int first;  // the first exponent read
    } cases[] = {
        {"force [4294967297,1,-2,0,0,0,0]", "\nFile './VKR.units' holds '4294967297' at domain 2" + notInt, 0},
        {"force [1,1,-2,0,0,0,0O]", "\nFile './VKR.units' holds '0O' at domain 2" + notInt, 0},
        {"force [1,1,-2x,0,0,0,0]", "\nFile './VKR.units' holds '-2x' at domain 2" + notInt, 0},
        {"force [1,1,-2,0,0,0,1.5]", "\nFile './VKR.units' holds '1.5' at domain 2" + notInt, 0},
        // Blanks before a number are skipped; a list whose ']' is missing keeps what it holds.
        {"force [ 1, 1,-2,0,0,0,0]", "", 1},
        {"force [1,1,-2,0,0,0,0", "", 1},
    };
    SetCache(0);  // each file read anew
    for (const auto &c : cases) {
        // Dropping the previous manager makes InitUnitsManager read the file written just after.
        FreeAllUnitStuff(0, 0);
        Write("VKR.units", std::string("#length [1,0,0,0,0,0,0]\nm\n#") + c.domain + "\nN\n");
        Clear();
        UnitsManager *m = InitUnitsManager("$VKR");
        ASSERT_NE(m, nullptr);
        const std::string undecoded = std::string("Unit base not decoded for domain '") + c.domain + "'.\n";
        // A refused exponent gives the exponent's message first and then the domain's "not
        // decoded" line; an accepted list gives no message.
        EXPECT_EQ(Err(), c.message.empty() ? "" : c.message + undecoded) << c.domain;
        // The first domain is length, so the force line under test is the second, named "domain 2"
        // in the messages.
        ASSERT_NE(m->domains->next, nullptr);
        EXPECT_EQ(m->domains->next->exponents[0], c.first) << c.domain;
    }
}

// Every form of the table as an exponent, more after it: read, refused by
// its domain, or, as text or a blank (the exponent missing), a base that
// cannot be decoded.
TEST_F(Units, EveryFormOfAnExponentReadByTheOneRule) {
    SetCache(0);
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        // A ',' ends an exponent: 5,0 is two of them.
        if (f.token == "5,0") continue;
        SCOPED_TRACE(f.token);
        const std::string domain = "force [1,1," + f.token + ",0,0,0,0]";
        FreeAllUnitStuff(0, 0);
        Write("VKR.units", "#length [1,0,0,0,0,0,0]\nm\n#" + domain + "\nN\n");
        Clear();
        UnitsManager *m = InitUnitsManager("$VKR");
        ASSERT_NE(m, nullptr);
        ASSERT_NE(m->domains->next, nullptr);
        // The helper says how this form of number reads as an int: as a value, as text, as a
        // blank, or refused with a message.
        const vkrtest::Reads reads = f.beforeValues(f.asInt);
        if (reads == vkrtest::Reads::value) {
            EXPECT_EQ(Err(), "");
            // The form stands third in the list, so the value read lands in exponents[2].
            EXPECT_EQ(m->domains->next->exponents[2], f.integer);
            continue;
        }
        const std::string undecoded = "Unit base not decoded for domain '" + domain + "'.\n";
        EXPECT_EQ(Err(), reads == vkrtest::Reads::text || reads == vkrtest::Reads::blank
                             ? undecoded
                             : "\nFile './VKR.units' holds '" + f.shown() + "' at domain 2" + f.refusalEnd(true) +
                                   undecoded);
        // A refused or unreadable exponent leaves the whole base undecoded, so even the first
        // exponent stays 0.
        EXPECT_EQ(m->domains->next->exponents[0], 0);
    }
}

TEST_F(Units, GrammarOfTheUnitsFile) {
    // Lines are crafted one per rule: blanks and tabs as separators, "<km>" marking the domain's
    // marked unit, "=> m" naming a preferred unit, malformed field counts, a parenthesis, a second
    // mm, zero, overflowing and tiny factors, a repeated length domain, an undecodable domain, and
    // a domain whose only unit is refused.
    Write("VKR.units",
          "#length [1,0,0,0,0,0,0]\n"
          "m\n"
          "mm -> m *1e-3 \n"
          "cm\t->\tm\t*1e-2\n"
          "<km> -> m *1e3 => m\n"
          "bad => m *2\n"
          "half -> m\n"
          "twofields ->\n"
          "five -> m *2 =>\n"
          "six -> m *2 x y\n"
          "huh -> m *(2)\n"
          "mm -> m *5\n"
          "zz -> m *0\n"
          "huge -> m *M_PI*1e300*1e300\n"
          "tiny -> m *1e-320\n"
          "#length [1,0,0,0,0,0,0]\n"
          "dup -> m *7\n"
          "#x[1,2]\n"
          "a\n"
          "#time [0,0,1,0,0,0,0]\n"
          "s bla J *1 => min\n"
          "min -> s *60\n"
          "#torque [2,1,-2,0,0,0,0]\n"
          "Nm is J *0\n");
    UnitsManager *m = InitUnitsManager("$VKR");
    // The messages come in the file's order and without separating newlines; the last '*0' line
    // comes from "Nm is J *0".
    EXPECT_EQ(Err(),
              "Warning in ExtractUnitsFieldsError.\nError in units file line is: bad => m *2"
              "Warning in ExtractUnitsFields.\nError in units file line is: 'twofields ->'"
              "Warning in ExtractUnitsFields.\nError in units file line is: 'five -> m *2 =>'"
              "Warning in ExtractUnitsFields.\nError in units file line is: six -> m *2 x y"
              "Sorry, parenthesis are not supported in unit conversion expression."
              "'*0' is not a valid unit convertion factor. Check your units file."
              "'*M_PI*1e300*1e300' is not a valid unit convertion factor. Check your units file."
              "Unit base not decoded for domain 'x[1,2]'.\n"
              "'*0' is not a valid unit convertion factor. Check your units file.");
    struct {
        const char *name;
        bool present;
        double factor;
    } units[] = {
        // A trailing blank or a tab never makes an identity unit.
        {"mm", true, 1e-3}, {"cm", true, 1e-2},  {"km", true, 1e3},   {"half", true, 1},
        {"bad", false, 0},  {"twofields", false, 0}, {"five", false, 0}, {"six", false, 0},
        {"huh", false, 0},  {"dup", false, 0},   {"zz", false, 0},   {"a", true, 1},      {"min", true, 60},
        // A refused line defines nothing, a base line neither.
        {"huge", false, 0}, {"tiny", true, 1e-320}, {"Nm", false, 0},
    };
    for (auto u : units) {
        Unit *unit = GetUnit(m, u.name);
        EXPECT_EQ(unit != nullptr, u.present) << u.name;
        if (unit) {
            EXPECT_DOUBLE_EQ(unit->factor, u.factor) << u.name;
        }
    }
    // The domains form a list in file order: length, x[1,2], time and torque. The repeated length
    // header adds no domain of its own, and dup is not defined.
    UnitDomain *length = m->domains;
    ASSERT_NE(length, nullptr);
    EXPECT_STREQ(length->name, "length ");
    EXPECT_EQ(length->base, GetUnit(m, "m"));
    EXPECT_EQ(length->marked, GetUnit(m, "km"));
    // "=> m" on the km line makes m its preferred unit.
    EXPECT_EQ(GetUnit(m, "km")->preferred, GetUnit(m, "m"));
    UnitDomain *x = length->next;
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->name, "x[1,2]");
    EXPECT_EQ(x->exponents[0], 0);
    UnitDomain *time = x->next;
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->exponents[2], 1);
    // The torque domain, left without units.
    ASSERT_NE(time->next, nullptr);
    EXPECT_EQ(time->next->units, nullptr);
    EXPECT_EQ(time->next->next, nullptr);
    Unit *s = GetUnit(m, "s");
    // "s bla J *1 => min" keeps J as the reference name and min as the preferred unit of s.
    EXPECT_STREQ(s->referenceName, "J");
    EXPECT_EQ(s->preferred, GetUnit(m, "min"));

    // km gives its preferred unit, mm with none gives its own name, half gives an empty name, and
    // an unknown name is returned as given.
    EXPECT_STREQ(GetPreferredUnitName(m, "km"), "m");
    EXPECT_STREQ(GetPreferredUnitName(m, "mm"), "mm");
    EXPECT_STREQ(GetPreferredUnitName(m, "half"), "");
    EXPECT_STREQ(GetPreferredUnitName(m, "nothing"), "nothing");
    // The conversion text is kept without its trailing blank; the base unit gives "*1" and half
    // gives no text.
    EXPECT_STREQ(GetConversionString(GetUnit(m, "mm")), "*1e-3");
    EXPECT_STREQ(GetConversionString(GetUnit(m, "half")), "");
    EXPECT_STREQ(GetConversionString(GetUnit(m, "m")), "*1");
    EXPECT_EQ(AreUnitsHomogeneous("mm", "km"), 1);
    EXPECT_EQ(AreUnitsHomogeneous("mm", "s"), 0);
    // Two identical names count as homogeneous even though zz was refused.
    EXPECT_EQ(AreUnitsHomogeneous("zz", "zz"), 1);
    // The manager already exists, so a different path returns it without reading anything.
    EXPECT_EQ(InitUnitsManager("elsewhere"), m);
}

// The units file in every layout of its bytes (line ends, a byte-order
// mark): the same conversions and messages as the file written with LF.
TEST_F(Units, EveryLayoutOfTheUnitsFile) {
    SetCache(0);
    // Each pair spans a different case: a plain factor, an offset, a compound, a cross-domain unit
    // and time.
    const char *pairs[][2] = {{"bar", "Pa"}, {"degC", "degF"}, {"L/min", "m3/s"}, {"Nm", "kWh"}, {"h", "s"}};
    auto conversions = [&] {
        std::vector<double> got;
        for (const auto &p : pairs) {
            double f = 0, o = 0;
            EXPECT_EQ(GetConvFactFromU1toU2(p[0], p[1], &f, &o), 1) << p[0] << " -> " << p[1];
            got.push_back(f);
            got.push_back(o);
        }
        return got;
    };
    const std::string text = tabletest::fixtureText("VKR.units");
    FreeAllUnitStuff(0, 0);
    Write("VKR.units", text);
    // The LF file sets the reference values and messages that every other layout must reproduce
    // exactly.
    const std::vector<double> lf = conversions();
    const std::string err = Err();
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts(text)) {
        SCOPED_TRACE(l.name);
        FreeAllUnitStuff(0, 0);
        Clear();
        Write("VKR.units", l.text);
        EXPECT_EQ(conversions(), lf);
        EXPECT_EQ(Err(), err);
    }
}

TEST_F(Units, AFileThatDoesNotStartWithADomain) {
    Write("VKR.units", "m\n#length [1,0,0,0,0,0,0]\nm\n");
    UnitsManager *m = InitUnitsManager("$VKR");
    // A unit line before any domain makes the whole file unreadable, so no domain is kept.
    EXPECT_EQ(Err(), "Can't read file './VKR.units'");
    EXPECT_EQ(m->domains, nullptr);
}

TEST_F(Units, TemperaturesTheFileDoesNotName) {
    Write("VKR.units", "#temperature [0,0,0,1,0,0,0]\nK\n#length [1,0,0,0,0,0,0]\nm\n");
    double f = 0, o = 0;
    // The file names only K, yet degC converts to K with factor 1 and offset 0.
    EXPECT_EQ(GetConvFactFromU1toU2("degC", "K", &f, &o), 1);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(o, 0);
    EXPECT_EQ(GetConvFactFromU1toU2("degK", "m", &f, &o), 0);
}

TEST_F(Units, WhereTheUnitsFileIsFound) {
    std::filesystem::create_directories(dir.file("install"));
    std::filesystem::create_directories(dir.file("work"));
    // The three candidate files differ only in bar's factor, 1e5, 2e5 or 3e5, so the factor shows
    // which one was read.
    Write("install/VKR.units", "#pressure [-1,1,-2,0,0,0,0]\nPa\nbar -> Pa *1e5\n");
    Write("work/VKR.units", "#pressure [-1,1,-2,0,0,0,0]\nPa\nbar -> Pa *2e5\n");
    struct {
        const char *vkr;      // the installation directory, or NULL for none
        bool inWorkingDir;
        bool inCurrentDir;
        int ok;
        double factor;
    } cases[] = {
        {"install", false, false, 1, 1e5},
        {"install", true, false, 1, 2e5},
        {"install", true, true, 1, 3e5},
        {nullptr, false, false, 0, 0},
    };
    for (auto c : cases) {
        // EndRun drops the manager so each case searches for the file anew.
        EndRun();
        Clear();
        if (c.vkr) setenv("VKR", dir.file(c.vkr).c_str(), 1);
        else unsetenv("VKR");
        // The model prefix sets the working directory, either work/ or the test's own directory.
        ConstructFileNames(sys, ((c.inWorkingDir ? dir.file("work") : dir.path()) + "/model_").c_str(), nullptr);
        // Removed each time, so only the case that asks for it finds a file in the current
        // directory.
        std::filesystem::remove(dir.file("VKR.units"));
        if (c.inCurrentDir) Write("VKR.units", "#pressure [-1,1,-2,0,0,0,0]\nPa\nbar -> Pa *3e5\n");
        double f = 0, o = 0;
        // Precedence as the cases show: the current directory over the working directory over
        // $VKR; with neither VKR nor any file, the conversion fails.
        EXPECT_EQ(GetConvFactFromU1toU2("bar", "Pa", &f, &o), c.ok) << c.vkr << c.inWorkingDir;
        EXPECT_EQ(f, c.factor) << c.vkr << c.inWorkingDir;
    }
    // Only the last case, with VKR unset, adds messages: the unresolved path, the failed open, and
    // the failed lookup.
    EXPECT_EQ(Err(),
              "Cannot interpret path of file $VKR/VKR.units. VKR is not a known environment variable.\n"
              "\nImpossible to open file '$VKR/VKR.units'.\n"
              "\nUnable to find conversion factor for token 'bar'\nUnable to convert from unit 'bar' to unit 'Pa'\n");
    unsetenv("VKR");
}

TEST_F(Units, TextHelpers) {
    struct {
        const char *text;
        int length;
    } tokens[] = {{"bar*2", 3}, {"m->s", 4}, {"1e-3*", 4}, {"a-b", 1}, {"abc", 3}, {"/x", 0}};
    for (auto t : tokens) {
        int n = -1;
        EXPECT_EQ(GetNextToken(t.text, &n), t.length) << t.text;
        EXPECT_EQ(n, t.length) << t.text;
    }
    struct {
        const char *text, *pattern;
        int result;
        const char *part;
    } seeds[] = {
        {"axis3_unit", "axis#_unit", 1, "3"},
        {"table_unit", "axis#_unit", 0, ""},
        {"a_b_c", "a_#", 1, "b_c"},
        {"x_unit_unit", "x#_unit", 1, "_unit"},
        {"abc", "abc", 0, ""},
    };
    for (auto s : seeds) {
        char part[64] = "";
        EXPECT_EQ(ExtractSeedFromExpression(s.text, s.pattern, part), s.result) << s.text;
        EXPECT_STREQ(part, s.part) << s.text;
    }
}

}  // namespace
