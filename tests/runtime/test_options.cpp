/*
 * Checks the reading of simulation options from an option file or from two texts, and the calls
 * that set options one item or one record at a time. Both readers take eight reals and then ten
 * integers. On failure they return 0, leave the SimOptions untouched and write a message giving
 * the value's number, its role, its line and the reason it was refused. Options start as
 * sentinelOptions so that unchanged fields stay visible. vkrtest helpers supply temporary files,
 * number forms and byte layouts. The CurrentOptions fixture provides a current system, whose
 * options and options copy feed the setters, tolerance mapping, output-time adjustment and
 * cosimulation calls.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/vkr_options.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;
using vkrtest::TempDir;
using vkrtest::stopStatus;

namespace {

// Eighteen values. The first line holds start time, final time and print interval. The second
// holds maximum step, tolerance, fixed step and order, written "+2". The third holds the
// automatic-linear-analysis period. The fourth and fifth hold the ten integers, and the sixth line
// is never read.
const char kGoodSim[] =
    "0.5 10.0 0.01\n"
    "1e-3 1e-5 0.002 +2\n"
    "0.25\n"
    "1 2 3 4\n"
    "100 1 3 1 5 0\n"
    "trailing text is ignored\n";

// Zeroes the whole struct, then marks startTime and runType with -7, a value no test file
// supplies, so a failed read can be seen to leave the options alone.
SimOptions sentinelOptions() {
    SimOptions o;
    memset(&o, 0, sizeof o);
    o.startTime = -7.0;
    o.runType = -7;
    return o;
}

TEST(OptionFile, GoodFileMapsEveryValue) {
    TempDir dir;
    SimOptions o = sentinelOptions();
    char message[VKR_SIM_MESSAGE_SIZE] = "";
    ASSERT_EQ(readsimfile(&o, dir.write("m.sim", kGoodSim).c_str(), message), 1);
    EXPECT_STREQ(message, "");
    EXPECT_EQ(o.startTime, 0.5);
    EXPECT_EQ(o.finalTime, 10.0);
    EXPECT_EQ(o.printInterval, 0.01);
    EXPECT_EQ(o.maxStep, 1e-3);
    EXPECT_EQ(o.tolerance, 1e-5);
    EXPECT_EQ(o.fixedStep, 0.002);
    EXPECT_EQ(o.fixedOrder, 2);
    EXPECT_EQ(o.alaPeriod, 0.25);
    EXPECT_EQ(o.errorType, 1);
    EXPECT_EQ(o.monitor, 2);
    EXPECT_EQ(o.discPrintout, 3);
    EXPECT_EQ(o.statistics, 4);
    EXPECT_EQ(o.runType, 100);
    EXPECT_EQ(o.fixedStepFlag, 1);  // 100 = 4 + 32 + 64
    EXPECT_EQ(o.fixedMethod, 0);    // Runge-Kutta
    EXPECT_EQ(o.maxStepLimited, 1);
    EXPECT_EQ(o.stabOptions, 3);
    EXPECT_EQ(o.minDisHan, 1);
    EXPECT_EQ(o.activity, 5);
    EXPECT_EQ(o.alaMode, 0);
}

TEST(OptionFile, UnreadableFilesLeaveTheOptionsAndSayWhy) {
    TempDir dir;
    using namespace std::string_literals;
    struct Case {
        const char *what;
        std::optional<std::string> content;  // none: no file
        const char *message;                 // %s: the path, as often as it is named
    } cases[] = {
        {"missing file", std::nullopt, "Unable to open file %s\n"},
        {"17 values", "0 1 0.1 1 1e-6 0.1 2 0\n0 0 0 0 8 0 0 0 0\n",
         "Unable to read file %s\nValue 18 (automatic-linear-analysis mode) is missing at the end of the file.\n"},
        // Text where a value must stand is quoted as written, not as what
        // follows a sign or a point that "%le" would have taken.
        {"bad item", "0 1 0.1 1 1e-6 0.1 2 0\n0 0 x 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds 'x' at value 11 (discontinuity printout) on line 2, which is not "
         "an integer from -2147483648 to 2147483647.\n"},
        {"point alone", "0 1 . 1 1e-6 0.1 2 0\n0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '.' at value 3 (print interval) on line 1, which is not a "
         "number.\n"},
        {"sign alone", "0 1 0.1 1 1e-6 0.1 2\n-\n0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '-' at value 8 (automatic-linear-analysis period) on line 2, "
         "which is not a number.\n"},
        {"two signs", "0 +-5 0.1 1 1e-6 0.1 2 0\n0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '+-5' at value 2 (final time) on line 1, which is not a "
         "number.\n"},
        {"hexadecimal", "0 0x10 0.1 1 1e-6 0.1 2 0\n0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '0x10' at value 2 (final time) on line 1, which is not a "
         "number.\n"},
        // The fixed-step order is an integer, though it stands among the reals.
        {"order 2.5", "0 1 0.1 1 1e-6 0.1 2.5 0\n0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '2.5' at value 7 (fixed-step order) on line 1, which is not "
         "an integer from -2147483648 to 2147483647.\n"},
        {"empty file", "", "Unable to read file %s\nValue 1 (start time) is missing at the end of the file.\n"},
        {"not finite", "0 nan 0.1 1 1e-6 0.1 2 0\n0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds 'nan' at value 2 (final time) on line 1, which is not a "
         "number.\n"},
        {"too large", "0 1\n1e999 1 1e-6 0.1 2 0\n0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '1e999' at value 3 (print interval) on line 2, which is not a "
         "number.\n"},
        // A NUL byte ends the text of the value it stands in or after.
        {"last value cut", "0 1 0.1 1 1e-6 0.1 2 0\n0 0 0 0 8 0 0 0 0 1\0"s "0\n",
         "Unable to read file %s\n\nFile '%s' holds a NUL byte at value 18.\n"},
        {"real cut", "0 1\0"s "0 0.1 1 1e-6 0.1 2 0\n0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds a NUL byte at value 2.\n"},
        {"where a value starts", "0 1 0.1 1 1e-6 0.1 2 0\n\0"s "0 0 0 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds a NUL byte at value 9.\n"},
        {"after a sign", "0 1 0.1 1 1e-6 0.1 2 0\n0 0 -\0"s "1 0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds a NUL byte at value 11.\n"},
        // A number that stops being one would read as the number it begins
        // with (a tolerance of 1, a run-type word of 40, every run-type bit,
        // an error type of 1): refused where it stands.
        {"exponent without digits", "0.0 1.0 0.01 0.01 1e- 0.001 2 0.1\n0 2 0 1 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '1e-' at value 5 (tolerance) on line 1, which is not a number.\n"},
        {"run-type word past the int range", "0.0 1.0 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 4294967336 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '4294967336' at value 13 (run-type word) on line 2, which is not an integer from "
         "-2147483648 to 2147483647.\n"},
        {"run-type word of 20 digits", "0.0 1.0 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 99999999999999999999 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '99999999999999999999' at value 13 (run-type word) on line 2, which is not an integer "
         "from -2147483648 to 2147483647.\n"},
        {"error type past the int range", "0.0 1.0 0.01 0.01 1e-6 0.001 2 0.1\n4294967297 2 0 1 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '4294967297' at value 9 (error type) on line 2, which is not an integer from "
         "-2147483648 to 2147483647.\n"},
        {"letter O for a zero", "0.0 1.0 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 8 0 0 0 0 1O\n",
         "Unable to read file %s\n\nFile '%s' holds '1O' at value 18 (automatic-linear-analysis mode) on line 2, which is not an integer from "
         "-2147483648 to 2147483647.\n"},
        {"real for an integer", "0.0 1.0 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1.0 8 0 0 0 0 0\n",
         "Unable to read file %s\n\nFile '%s' holds '1.0' at value 12 (statistics) on line 2, which is not an integer from "
         "-2147483648 to 2147483647.\n"},
    };
    // Removing the file first means the "missing file" case cannot find a file left by the
    // previous case.
    for (const Case &c : cases) {
        std::string path = dir.file("case.sim");
        std::remove(path.c_str());
        if (c.content) dir.write("case.sim", *c.content);
        SimOptions o = sentinelOptions();
        char message[VKR_SIM_MESSAGE_SIZE] = "";
        EXPECT_EQ(readsimfile(&o, path.c_str(), message), 0) << c.what;
        char expected[VKR_SIM_MESSAGE_SIZE];
        // The path is passed twice; formats that name it only once ignore the extra argument.
        snprintf(expected, sizeof expected, c.message, path.c_str(), path.c_str());
        EXPECT_STREQ(message, expected) << c.what;
        EXPECT_EQ(o.startTime, -7.0) << c.what;
        EXPECT_EQ(o.runType, -7) << c.what;
        // A null message buffer is accepted, and the read still fails with 0.
        EXPECT_EQ(readsimfile(&o, path.c_str(), nullptr), 0) << c.what;
    }
}

// Every form of the table as the final time (a real), as the fixed-step
// order (a real of whole value) and as the error type (an integer), in the
// file and in its two texts.
TEST(OptionFile, EveryFormReadByTheOneRule) {
    TempDir dir;
    const std::string path = dir.file("forms.sim");
    // Value numbers count from 1 across all eighteen values: 2 is the final time, 7 the order and
    // 9 the first integer.
    const struct {
        int value;  // from 1
        const char *name;
        bool integer;
    } fields[] = {{2, "final time", false}, {7, "fixed-step order", true}, {9, "error type", true}};
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        for (const auto &field : fields) {
            SCOPED_TRACE(f.token + " as the " + field.name);
            std::string reals[8] = {"0", "1", "0.1", "1", "1e-6", "0.1", "2", "0"};
            std::string ints[10] = {"0", "2", "0", "0", "8", "0", "0", "0", "0", "0"};
            (field.value <= 8 ? reals[field.value - 1] : ints[field.value - 9]) = f.token;
            // Values 1 to 8 go into reals and 9 on into ints, so value 9 replaces ints[0]. Each
            // line is then joined with trailing spaces.
            std::string first, second;
            for (const std::string &r : reals) first += r + " ";
            for (const std::string &i : ints) second += i + " ";
            dir.write("forms.sim", first + "\n" + second + "\n");
            SimOptions o = sentinelOptions();
            char message[VKR_SIM_MESSAGE_SIZE] = "";
            char *texts[] = {first.data(), second.data()};
            SimOptions fromTexts = sentinelOptions();
            // The order is written among the reals: a real of whole value.
            const bool order = field.value == 7;
            // The order uses the whole-number reading of the form, integers use the integer
            // reading and the final time the real reading. Each reading says whether the token is
            // blank, gives a value or is refused.
            const vkrtest::Reads reads = order ? f.asWhole : field.integer ? f.asInt : f.asReal;
            // A blank token must fail exactly as the file does with that token erased, since every
            // later value moves up one place.
            if (reads == vkrtest::Reads::blank) {
                // Read as the file without it: the values after it move up one.
                EXPECT_EQ(readsimfile(&o, path.c_str(), message), 0);
                const std::string read = message;
                std::string without = first + "\n" + second + "\n";
                without.erase(without.find(f.token), f.token.size());
                dir.write("forms.sim", without);
                EXPECT_EQ(readsimfile(&o, path.c_str(), message), 0);
                EXPECT_EQ(read, message);
                EXPECT_EQ(readsimfromchararrays(&fromTexts, texts, 2), 0);
                continue;
            }
            if (reads == vkrtest::Reads::value) {
                ASSERT_EQ(readsimfile(&o, path.c_str(), message), 1) << message;
                ASSERT_EQ(readsimfromchararrays(&fromTexts, texts, 2), 1);
                // The field under test is compared with the form's expected value for that
                // reading, and the two readers must agree.
                EXPECT_EQ(field.value == 2 ? o.finalTime : order ? o.fixedOrder : o.errorType,
                          order ? f.whole : field.integer ? f.integer : f.real);
                EXPECT_EQ(fromTexts.finalTime, o.finalTime);
                EXPECT_EQ(fromTexts.fixedOrder, o.fixedOrder);
                continue;
            }
            EXPECT_EQ(readsimfile(&o, path.c_str(), message), 0);
            EXPECT_EQ(readsimfromchararrays(&fromTexts, texts, 2), 0);
            EXPECT_EQ(o.startTime, -7.0);
            EXPECT_EQ(std::string(message), "Unable to read file " + path + "\n\nFile '" + path + "' holds '" + f.shown() +
                                                "' at value " + std::to_string(field.value) + " (" + field.name +
                                                ") on line " + (field.value <= 8 ? "1" : "2") +
                                                f.refusalEnd(field.integer));
        }
    }
}

// The option file in every layout of its bytes (line ends, a byte-order
// mark): the same options; a refusal names the same line.
TEST(OptionFile, EveryLayoutReadAsWrittenWithLf) {
    TempDir dir;
    const std::string path = dir.file("m.sim");
    // Each layout of the good file must give a struct byte-equal to the one read from the plain LF
    // text.
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts(kGoodSim)) {
        SCOPED_TRACE(l.name);
        SimOptions lf = sentinelOptions(), o = sentinelOptions();
        char message[VKR_SIM_MESSAGE_SIZE] = "";
        dir.write("m.sim", kGoodSim);
        ASSERT_EQ(readsimfile(&lf, path.c_str(), message), 1) << message;
        dir.write("m.sim", l.text);
        ASSERT_EQ(readsimfile(&o, path.c_str(), message), 1) << message;
        EXPECT_EQ(memcmp(&o, &lf, sizeof o), 0);
    }
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts("0 1 0.01\n\n1e-3 1e-5 0.002 2 0\n0 2 x\n")) {
        SCOPED_TRACE(l.name);
        SimOptions o = sentinelOptions();
        char message[VKR_SIM_MESSAGE_SIZE] = "";
        dir.write("m.sim", l.text);
        EXPECT_EQ(readsimfile(&o, path.c_str(), message), 0);
        EXPECT_EQ(std::string(message), "Unable to read file " + path + "\n\nFile '" + path +
                                            "' holds 'x' at value 11 (discontinuity printout) on line 4, which is "
                                            "not an integer from -2147483648 to 2147483647.\n");
    }
}

TEST(OptionFile, MessageOfAVeryLongPathStaysInItsBuffer) {
    // A 3000-character path makes the message longer than the buffer. It must be cut to
    // VKR_SIM_MESSAGE_SIZE - 1 characters plus the NUL, leaving the guard bytes after it as '#'.
    std::string path = "/nonexistent/" + std::string(3000, 'x') + ".sim";
    char message[VKR_SIM_MESSAGE_SIZE + 16];
    memset(message, '#', sizeof message);
    SimOptions o = sentinelOptions();
    EXPECT_EQ(readsimfile(&o, path.c_str(), message), 0);
    EXPECT_EQ(strlen(message), static_cast<size_t>(VKR_SIM_MESSAGE_SIZE - 1));
    EXPECT_EQ(message[VKR_SIM_MESSAGE_SIZE], '#');
}

TEST(OptionFile, FromTwoTexts) {
    SimOptions o = sentinelOptions();
    char reals[] = "0 2 0.1 0.5 1e-6 0.01 4 0";
    char ints[] = "0 0 0 0 8 0 0 0 0 1";
    char *texts[] = {reals, ints};
    // With a count of 1 the integer text is missing, so the read fails and runType keeps its
    // sentinel.
    EXPECT_EQ(readsimfromchararrays(&o, texts, 1), 0);
    EXPECT_EQ(o.runType, -7);
    ASSERT_EQ(readsimfromchararrays(&o, texts, 2), 1);
    EXPECT_EQ(o.finalTime, 2.0);
    EXPECT_EQ(o.fixedOrder, 4);
    EXPECT_EQ(o.runType, 8);
    // Unlike kGoodSim's 100, the run type 8 lacks 32 and 64, giving fixedStepFlag 0 and
    // fixedMethod 1.
    EXPECT_EQ(o.fixedStepFlag, 0);
    EXPECT_EQ(o.fixedMethod, 1);
    EXPECT_EQ(o.alaMode, 1);
    // Nine integers are one too few, so the read fails.
    char shortInts[] = "0 0 0 0 8 0 0 0 0";
    char *bad[] = {reals, shortInts};
    EXPECT_EQ(readsimfromchararrays(&o, bad, 2), 0);
    // Each value whole, as the option file's.
    char cutReal[] = "0 2 0.1 0.5 1e- 0.01 4 0";
    char wideInt[] = "0 0 0 0 4294967336 0 0 0 0 1";
    char *cut[] = {cutReal, ints};
    char *wide[] = {reals, wideInt};
    o = sentinelOptions();
    EXPECT_EQ(readsimfromchararrays(&o, cut, 2), 0);
    EXPECT_EQ(readsimfromchararrays(&o, wide, 2), 0);
    EXPECT_EQ(o.runType, -7);
}

TEST(OptionFile, OrderThatIsNoIntegerIsNotConvertedUndefinedly) {
    // An order of 1e300 lies outside int and gives 0, while -3.9 truncates toward zero to -3.
    double reals[VKR_SIM_REALS] = {0, 1, 0.1, 1, 1e-6, 0.1, 1e300, 0};
    int ints[VKR_SIM_INTS] = {0, 0, 0, 0, 8, 0, 0, 0, 0, 0};
    SimOptions o = sentinelOptions();
    setSimOptionsFromSimFileData(&o, reals, VKR_SIM_REALS, ints);
    EXPECT_EQ(o.fixedOrder, 0);
    reals[6] = -3.9;
    setSimOptionsFromSimFileData(&o, reals, VKR_SIM_REALS, ints);
    EXPECT_EQ(o.fixedOrder, -3);
}

TEST(Options, CreationAndToleranceMapping) {
    // CreateSimOptions returns a heap struct, released with free at the end, whose final time and
    // maximum step default to 1e30.
    SimOptions *o = CreateSimOptions();
    EXPECT_EQ(o->finalTime, 1e30);
    EXPECT_EQ(o->maxStep, 1e30);
    EXPECT_EQ(o->startTime, 0.0);
    // Error type 0 uses the tolerance for both atol and rtol, 1 sets atol to 1e-16, and 2 sets
    // rtol to 0. Type 7 maps like type 2.
    struct {
        int type;
        double atol, rtol;
    } cases[] = {{0, 1e-5, 1e-5}, {1, 1e-16, 1e-5}, {2, 1e-5, 0.0}, {7, 1e-5, 0.0}};
    for (auto c : cases) {
        o->tolerance = 1e-5;
        o->errorType = c.type;
        vkrSetupTolerance(o);
        EXPECT_EQ(o->atol, c.atol) << c.type;
        EXPECT_EQ(o->rtol, c.rtol) << c.type;
    }
    free(o);
}

TEST(Options, ApiRecordsRoundTrip) {
    SimOptions o;
    memset(&o, 0, sizeof o);
    o.runType = 8;

    // A fixed-step record adds bit 32 to runType and copies step, order and method. Reading it
    // back reports fixedStep 1.
    VkrSolverParam fixed{};
    fixed.fixedStep = 1;
    fixed.u.fixed = {0.001, 3, 2};
    simOptSetSolverParam(&o, &fixed);
    EXPECT_EQ(o.runType, 8 | 32);
    EXPECT_EQ(o.fixedStep, 0.001);
    EXPECT_EQ(o.fixedOrder, 3);
    EXPECT_EQ(o.fixedMethod, 2);
    VkrSolverParam back{};
    simOptGetSolverParam(&o, &back);
    EXPECT_EQ(back.fixedStep, 1);
    EXPECT_EQ(back.u.fixed.order, 3);

    // A record with fixedStep 0 clears bit 32 and sets maximum step, tolerance and error type
    // instead.
    VkrSolverParam variable{};
    variable.u.variable = {0.5, 1e-6, 1};
    simOptSetSolverParam(&o, &variable);
    EXPECT_EQ(o.runType, 8);
    EXPECT_EQ(o.maxStep, 0.5);
    EXPECT_EQ(o.tolerance, 1e-6);
    EXPECT_EQ(o.errorType, 1);

    // Sim bit 1 or 2 is copied into runType, and the other is cleared. Bit 4 gives monitor 0, and
    // without it monitor is 2. Bit 8 turns statistics on.
    VkrSimParam sim{1.0, 5.0, 0.1, 1 | 4 | 8};
    simOptSetSimParam(&o, &sim);
    EXPECT_EQ(o.runType, 8 | 1);
    EXPECT_EQ(o.monitor, 0);
    EXPECT_NE(o.statistics, 0);
    VkrSimParam simBack{};
    simOptGetSimParam(&o, &simBack);
    EXPECT_EQ(simBack.bits, 1u | 4u | 8u);
    EXPECT_EQ(simBack.finalTime, 5.0);
    sim.bits = 2;
    simOptSetSimParam(&o, &sim);
    EXPECT_EQ(o.runType, 8 | 2);
    EXPECT_EQ(o.monitor, 2);
    EXPECT_EQ(o.statistics, 0);

    // stabKind sets runType bits 4 and 8: kind 1 gives 8, kind 2 gives 4, kind 3 gives both, and
    // kind 0 leaves the two bits as they were.
    struct {
        int kind;
        int before, after;
    } kinds[] = {{1, 8, 4}, {2, 4, 8}, {3, 4, 12}, {0, 4, 4}, {0, 12, 12}};
    for (auto k : kinds) {
        o.runType = k.before;
        VkrStdParam std{k.kind, 0};
        simOptSetStdParam(&o, &std);
        EXPECT_EQ(o.runType & 12, k.after) << k.kind;
    }

    // With all ten bits set, the items spread over runType bits 16 and 256, discPrintout,
    // stabOptions 3, maxStepLimited, minDisHan and activity 7. Reading back gives 1023.
    VkrStdParam all{3, 1023};
    simOptSetStdParam(&o, &all);
    EXPECT_EQ(o.discPrintout, 1);
    EXPECT_EQ(o.runType, 4 | 8 | 16 | 256);
    EXPECT_EQ(o.stabOptions, 3);
    EXPECT_EQ(o.maxStepLimited, 1);
    EXPECT_EQ(o.minDisHan, 1);
    EXPECT_EQ(o.activity, 7);
    VkrStdParam stdBack{};
    simOptGetStdParam(&o, &stdBack);
    EXPECT_EQ(stdBack.stabKind, 3);
    EXPECT_EQ(stdBack.bits, 1023u);

    // With kind 0 and no bits, only the stability bits 4 and 8 survive in runType.
    VkrStdParam none{0, 0};
    simOptSetStdParam(&o, &none);
    EXPECT_EQ(o.runType, 12);
    EXPECT_EQ(o.activity, 0);
    EXPECT_EQ(o.stabOptions, 0);
}

TEST(Options, SingleItems) {
    SimOptions o;
    memset(&o, 0, sizeof o);
    // Rows act on the same struct in order, so later rows see earlier ones. Item 4 then item 8
    // turn stabOptions from 1 into 3, items 128, 256 and 512 build activity 1, 5 and 7, and item 4
    // with value 0 leaves 2. A non-zero value such as 9 counts as on.
    struct {
        int item;
        int SimOptions::*field;
        int value;
        int expected;
    } std[] = {
        {1, &SimOptions::discPrintout, 5, 1},      {2, &SimOptions::runType, 1, 16},
        {4, &SimOptions::stabOptions, 1, 1},       {8, &SimOptions::stabOptions, 1, 3},
        {16, &SimOptions::maxStepLimited, 9, 1},   {32, &SimOptions::minDisHan, 1, 1},
        {64, &SimOptions::runType, 1, 16 | 256},   {128, &SimOptions::activity, 1, 1},
        {256, &SimOptions::activity, 1, 5},        {512, &SimOptions::activity, 1, 7},
        {4, &SimOptions::stabOptions, 0, 2},       {2, &SimOptions::runType, 0, 256},
    };
    for (auto c : std) {
        EXPECT_EQ(simOptSetOneOfStdParam(&o, c.item, c.value), 0) << c.item;
        EXPECT_EQ(o.*c.field, c.expected) << c.item;
    }
    SimOptions before = o;
    // Item 3 is not a single item: the call returns 1 and leaves every byte unchanged.
    EXPECT_EQ(simOptSetOneOfStdParam(&o, 3, 1), 1);
    EXPECT_EQ(memcmp(&before, &o, sizeof o), 0);

    // Sim items 1 and 2 set runType bits 1 and 2, and value 0 clears them. Item 4 on gives monitor
    // 0 and off gives 2. Item 8 with 3 stores statistics 1.
    EXPECT_EQ(simOptSetOneOfSimParam(&o, 1, 1), 0);
    EXPECT_EQ(simOptSetOneOfSimParam(&o, 2, 1), 0);
    EXPECT_EQ(o.runType, 256 | 1 | 2);
    EXPECT_EQ(simOptSetOneOfSimParam(&o, 1, 0), 0);
    EXPECT_EQ(o.runType, 256 | 2);
    EXPECT_EQ(simOptSetOneOfSimParam(&o, 4, 1), 0);
    EXPECT_EQ(o.monitor, 0);
    EXPECT_EQ(simOptSetOneOfSimParam(&o, 4, 0), 0);
    EXPECT_EQ(o.monitor, 2);
    EXPECT_EQ(simOptSetOneOfSimParam(&o, 8, 3), 0);
    EXPECT_EQ(o.statistics, 1);
    // 16 is no sim item, so the call returns 1.
    EXPECT_EQ(simOptSetOneOfSimParam(&o, 16, 1), 1);

    // Mode 3 is stored as 1. Ala item 1 sets the mode, and item 2 is refused.
    VkrAlaParam ala{0.5, 3};
    simOptSetAlaParam(&o, &ala);
    EXPECT_EQ(o.alaMode, 1);
    EXPECT_EQ(o.alaPeriod, 0.5);
    EXPECT_EQ(simOptSetOneOfAlaParam(&o, 1, 0), 0);
    EXPECT_EQ(o.alaMode, 0);
    EXPECT_EQ(simOptSetOneOfAlaParam(&o, 2, 1), 1);
}

class CurrentOptions : public ::testing::Test {
protected:
    // Tests using this fixture act on this system as the global one, reached through
    // GetGlobalSystem or the setters, and opt() gives its options.
    CurrentSystem system_{2, 4, 2, 0};
    MessageCapture capture_;
    SimOptions &opt() { return *system_->options; }
};

TEST_F(CurrentOptions, TimesStepAndTolerance) {
    double t = 2.5;
    setstarttime_(&t);
    t = 9.0;
    setfinaltime_(&t);
    EXPECT_EQ(getstarttime_(), 2.5);
    EXPECT_EQ(getfinaltime_(), 9.0);

    double h = 0.1;
    recordtinc_(&h);
    // recordtinc_ stores the interval widened by ten units of 2^-52 relative to it, and raises
    // tincChanged.
    EXPECT_EQ(gettinc_(), 0.1 * (1 + 10 * 0x1p-52));
    EXPECT_EQ(system_->tincChanged, 1);

    opt().maxStep = 1.0;
    double big = 2.0, small = 0.5, zero = 0.0;
    // setmaxstep_ only lowers the maximum step. It returns 0 for a larger value, 1 when it lowers
    // it, and -1 with a message for a non-positive value.
    EXPECT_EQ(setmaxstep_(&big), 0);
    EXPECT_EQ(opt().maxStep, 1.0);
    EXPECT_EQ(setmaxstep_(&small), 1);
    EXPECT_EQ(opt().maxStep, 0.5);
    EXPECT_EQ(setmaxstep_(&zero), -1);
    EXPECT_EQ(opt().maxStep, 0.5);
    EXPECT_EQ(capture_.err(), "Invalid value for maximum time step in setmaxstep\n");

    capture_.clear();
    double tol = 1e-4, badTol = 0.0;
    int type = 2, badType = 3;
    // Each invalid argument prints its own line; error type 3 is outside the accepted 0 to 2.
    setintol_(&badTol, &badType);
    EXPECT_EQ(capture_.err(),
              "Invalid value for error tolerance in setintol\nInvalid value error test in setintol\n");
    setintol_(&tol, &type);
    EXPECT_EQ(opt().tolerance, 1e-4);
    EXPECT_EQ(opt().errorType, 2);

    double a = -1, r = -1, maxStep = 3.0;
    opt().errorType = 1;
    // Error type 1 yields atol 1e-16 and rtol equal to the tolerance, and the 3.0 step is capped
    // to the 0.5 set above.
    CheckSimParams(system_.get(), &a, &r, &maxStep);
    EXPECT_EQ(a, 1e-16);
    EXPECT_EQ(r, 1e-4);
    EXPECT_EQ(maxStep, 0.5);
    a = r = -1;
    // Error type 5 leaves both tolerances untouched.
    MapToleranceWithError(system_.get(), &a, &r, 5);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(r, -1);
}

TEST_F(CurrentOptions, PerUnknownErrorModeAndAssignedTolerances) {
    opt().tolerance = 1e-3;
    opt().errorType = 0;
    // The pointer must lie inside y. Mode 2, absolute, stores per-unknown overrides for index 1.
    // AssignTolerances uses these overrides where they are set and the global tolerance elsewhere,
    // and returns the count.
    EnforceErrorMode_(&system_->y[1], 2);
    EXPECT_EQ(system_->atolOverride[1], 1e-3);
    EXPECT_EQ(system_->rtolOverride[1], 0.0);
    double a[2], r[2];
    EXPECT_EQ(AssignTolerances(system_.get(), a, r, 2), 2);
    EXPECT_EQ(a[0], 1e-3);
    EXPECT_EQ(r[0], 1e-3);
    EXPECT_EQ(a[1], 1e-3);
    EXPECT_EQ(r[1], 0.0);

    static double outside;
    // The lambdas cannot capture, so the pointers they need are kept in statics.
    EXPECT_EQ(stopStatus([] { EnforceErrorMode_(&outside, 0); }), 1);
    EXPECT_EQ(capture_.err(),
              "Unable to locate given variable in state array\nwhile trying to enforce error test mode.\n");
    capture_.clear();
    static VKRSystem *s;
    s = system_.get();
    EXPECT_EQ(stopStatus([] { EnforceErrorMode_(&s->y[1], 3); }), 1);
    EXPECT_EQ(capture_.err(),
              "Trying to enforce invalid mode for error test and var. rank 1.\n"
              "Valid values are 0:mixed, 1:relative, 2:absolute.\n");
    capture_.clear();
    // Without a global system the call stops. The fixture's system is restored right after, so the
    // rest of the test and the teardown still see it.
    SetGlobalSystem(nullptr);
    EXPECT_EQ(stopStatus([] { EnforceErrorMode_(&s->y[1], 0); }), 1);
    SetGlobalSystem(system_.get());
    EXPECT_EQ(capture_.err(), "no structure to record error tst. Exiting ! \n");
}

TEST_F(CurrentOptions, InitialStepAndMinimalDiscontinuityHandling) {
    // The initial step is printed and then recorded, and getVKRInitStep returns it.
    EnforceVKRInitStep(1e-4);
    EXPECT_EQ(capture_.out(), "Setting time stepping initial value to 0.0001...\n");
    EXPECT_EQ(getVKRInitStep(system_.get()), 1e-4);
    EXPECT_EQ(isMinDisHan(system_.get()), 0);
    EnableMinDisHan(system_.get());
    EXPECT_EQ(isMinDisHan(system_.get()), 1);
}

TEST_F(CurrentOptions, UpgradeToutPullsTheOutputTimeBack) {
    double h = 0.1;
    recordtinc_(&h);
    double tinc = 0, tout = 1.0;
    // After recordtinc_, UpgradeTout copies the interval into tinc, pulls tout into (0, tinc] and
    // clears tincChanged.
    UpgradeTout(system_.get(), 0.0, &tinc, &tout, 0.0);
    EXPECT_EQ(tinc, gettinc_());
    EXPECT_GT(tout, 0.0);
    EXPECT_LE(tout, tinc);
    EXPECT_EQ(system_->tincChanged, 0);

    // Flag cleared: the next upgrade leaves the output time.
    tout = 1.0;
    UpgradeTout(system_.get(), 0.0, &tinc, &tout, 0.0);
    EXPECT_EQ(tout, 1.0);

    // A far output time ends too.
    recordtinc_(&h);
    tout = 1e30;
    UpgradeTout(system_.get(), 0.0, &tinc, &tout, 0.0);
    EXPECT_LE(tout, tinc);
    EXPECT_GT(tout, 0.0);

    double bad = 0.0;
    // A zero interval is refused: the next UpgradeTout stops with status 1.
    recordtinc_(&bad);
    EXPECT_EQ(stopStatus([] {
                  double ti, to = 1;
                  UpgradeTout(GetGlobalSystem(), 0.0, &ti, &to, 0.0);
              }),
              1);
    EXPECT_EQ(capture_.err(), "\nIllegal communication interval detected (0).\nValue should be positive.\n");
}

// The margin widens the window; an output time not more than one interval
// ahead stays; t need not be 0.
TEST_F(CurrentOptions, UpgradeToutPullsBackToWithinOneIntervalAndTheMargin) {
    // The expected outputs are tout less whole intervals until it lies within t + tinc + margin.
    // With margin 0.15 the window ends at 0.25, and 1.0 less eight intervals gives 0.2. With no
    // margin, 0.15 less one interval gives 0.05.
    double h = 0.1;
    struct {
        double t, tout, margin, expected;
    } cases[] = {
        {0.0, 1.0, 0.0, 0.1},
        {3.0, 4.0, 0.0, 3.1},
        {0.0, 1.0, 0.15, 0.2},
        {0.0, 0.15, 0.0, 0.05},
        {0.0, 0.1, 0.0, 0.1},
        {0.0, 0.5, 0.5, 0.5},
        {0.0, 1e30, 0.0, 0.1},
    };
    for (auto c : cases) {
        recordtinc_(&h);
        double tinc = 0, tout = c.tout;
        UpgradeTout(system_.get(), c.t, &tinc, &tout, c.margin);
        EXPECT_EQ(tinc, gettinc_());
        EXPECT_NEAR(tout, c.expected, 1e-9) << c.t << " " << c.tout << " " << c.margin;
    }
}

TEST_F(CurrentOptions, CosimulationRunParameters) {
    // Index 10 passes through to results[7]. With settings[0] at 0 the run type gathers 8 + 1 +
    // 256 + 16, and out holds in[2], in[0], in[1].
    int settings[11] = {0, 2, 1, 0, 1, 0, 1, 0, 1, 1, 42};
    int results[8];
    double in[3] = {0.1, 1e-6, 0.5}, out[3];
    setcosimrunparams(settings, results, in, out);
    int expected[8] = {1, 0, 1, 1, 1, 0, 8 + 1 + 256 + 16, 42};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], expected[i]) << i;
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.1);
    EXPECT_EQ(out[2], 1e-6);

    // With settings[0] at 1 the call stops with this message. After the options copy is filled,
    // the same call returns the copy's values instead: out holds maximum step, print interval and
    // tolerance.
    settings[0] = 1;
    static int s[11];
    memcpy(s, settings, sizeof s);
    EXPECT_EQ(stopStatus([] {
                  int r[8];
                  double i3[3] = {}, o3[3];
                  setcosimrunparams(s, r, i3, o3);
              }),
              1);
    EXPECT_EQ(capture_.err(),
              "Impossible to load master run parameters when using this cosimulation\n"
              "interface. Change slave settings to use local run parameters.\n");

    SimOptions &c = *system_->optionsCopy;
    c.tolerance = 1e-7;
    c.errorType = 2;
    c.monitor = 2;
    c.discPrintout = 1;
    c.statistics = 1;
    c.maxStepLimited = 1;
    c.runType = 4 | 8 | 16;
    c.maxStep = 0.2;
    c.printInterval = 0.05;
    setcosimrunparams(settings, results, in, out);
    int master[8] = {2, 2, 1, 1, 1, 0, 8 | 16, 42};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(results[i], master[i]) << i;
    EXPECT_EQ(out[0], 0.2);
    EXPECT_EQ(out[1], 0.05);
    EXPECT_EQ(out[2], 1e-7);
}

}  // namespace
