// Typed parameter access, the parameter data-file loader, parameters from
// texts and variable lookup, on a small model of six parameters, one of
// each kind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "runtime/vkr_globalparams.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_paramload.h"
#include "tests/model/child_process.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"
#include "tests/runtime/text_layouts.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;

namespace {

const ModelDef kDef = {1, 1, 0, 0, 1, 3, 6, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 3};
const ParamInfo kParams[] = {
    {VKR_PARAM_INT, 0, 0, -1, 0, 0},        // 0 SRC0 mode
    {VKR_PARAM_REAL, 0, 0, -1, 0, 1},       // 1 SRC0 amp, tunable
    {VKR_PARAM_TEXT, 0, 0, -1, 1, 0},       // 2 MSD0 label
    {VKR_PARAM_FIXED_INIT, 0, 0, 2, 1, 0},  // 3 MSD0 F0
    {VKR_PARAM_STATE_INIT, 0, 0, 0, 2, 0},  // 4 LAG0 y0
    {VKR_PARAM_DISC_INIT, 0, 0, 1, 2, 0},   // 5 LAG0 d0
};
const VarInfo kVars[] = {
    {0, 1, 1, 1, "LAG0", "y"},
    {1, 1, 1, 1, "LAG0", "HIDDEN"},
    {2, 1, 1, -1, "SRC0", "F"},
};
const char *const kInstances[] = {"SRC0 instance 1", "MSD0 instance 1", "LAG0 instance 1"};
const int kStates[] = {0};
const int kDisc[] = {1};

struct Fixture {
    CurrentSystem system;
    MessageCapture messages;
    ModelInstance *model = nullptr;
    vkrtest::TempDir temp;
    char message[VKR_GP_MESSAGE_SIZE] = "unchanged";

    Fixture() {
        EXPECT_EQ(createModel(&model, &kDef, kParams, kVars, kInstances, kStates, kDisc), 0);
        EXPECT_EQ(ChangeOrAddRealGlobalParamValue("k", 1.5, 1), 0);
        EXPECT_EQ(ChangeOrAddTextGlobalParamValue("tag", "steel", 1), 0);
    }
    ~Fixture() { deleteModel(&model); }
    std::string file(const std::string &content) { return temp.write("m_.data", content); }
    int loadFile(const std::string &content) { return loadParameterFromFile(model, file(content).c_str(), message); }
    double real(int index) {
        double v = NAN;
        EXPECT_EQ(getDoubleParameter(model, index, &v), 0);
        return v;
    }
    int integer() {
        int v = -999;
        EXPECT_EQ(getIntParameter(model, 0, &v), 0);
        return v;
    }
    std::string label() {
        char *v = nullptr;
        EXPECT_EQ(getStringParameter(model, 2, &v), 0);
        return v ? v : "<none>";
    }
    // Each parameter as the data file "2.9\nk*2\ntag\n  -k  \n0.25\n1\n" sets it.
    void expectEveryKindRead() {
        EXPECT_EQ(integer(), 2);
        EXPECT_EQ(real(1), 3.0);
        EXPECT_EQ(label(), "steel");
        EXPECT_EQ(real(3), -1.5);
        EXPECT_EQ(real(4), 0.25);
        EXPECT_EQ(real(5), 1.0);
    }
};

TEST(ParamLoad, DataFileSetsEveryKind) {
    Fixture f;
    ASSERT_EQ(f.loadFile("2.9\nk*2\ntag\n  -k  \n0.25\n1\nextra line\n"), 0);
    EXPECT_STREQ(f.message, "unchanged");  // may hold the global parameters' message
    f.expectEveryKindRead();

    double y[1] = {0}, d[1] = {0};
    modelSetInitValues(f.model, y, d);
    EXPECT_EQ(y[0], 0.25);
    EXPECT_EQ(d[0], 1.0);
    EXPECT_EQ(f.model->vars[2], -1.5);
}

// The data file in every layout of its bytes (line ends, a byte-order
// mark): every parameter as from the file written with LF; the line past
// the last parameter is not read, and told.
TEST(ParamLoad, EveryLayoutOfTheDataFile) {
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts("2.9\nk*2\ntag\n  -k  \n0.25\n1\nextra line\n")) {
        SCOPED_TRACE(l.name);
        Fixture f;
        ASSERT_EQ(f.loadFile(l.text), 0);
        f.expectEveryKindRead();
        EXPECT_EQ(f.messages.err(), "\nWarning: file '" + f.temp.file("m_.data") +
                                        "' holds 7 lines for 6 parameters: line 7 is not read, and a line added "
                                        "among the others moves every later value to the next parameter.\n");
    }
}

// Line k is parameter k: line ends that change within the file are told
// with the line where they change, before the file is read; each line is
// read where its line end puts it. Empty lines past the last parameter are
// not counted, with a last newline or without.
TEST(ParamLoad, LineEndsThatChangeAreTold) {
    const std::string lf = "2.9\nk*2\ntag\n  -k  \n0.25\n1\n";
    {
        Fixture f;
        for (const vkrtest::MixedLayout &l : vkrtest::mixedLayouts(lf + "\n \n", 3, f.temp.file("m_.data"))) {
            SCOPED_TRACE(l.name);
            f.messages.clear();
            ASSERT_EQ(f.loadFile(l.text), 0);
            f.expectEveryKindRead();
            EXPECT_EQ(f.messages.err(), l.told);
        }
        f.messages.clear();
        ASSERT_EQ(f.loadFile(lf.substr(0, lf.size() - 1)), 0);
        EXPECT_EQ(f.messages.err(), "");
        // Nor is a last line of Unicode blanks (no-break, ideographic, narrow
        // no-break, braille), of invisible characters (a byte-order mark a
        // joined file leaves), or of the end-of-file byte a DOS editor writes.
        for (const char *last : {"\x1A", " \x1A", "\xC2\xA0\n", "\xA0\t\n", "\xE3\x80\x80\n", "\xEF\xBB\xBF",
                                 "\xE2\x80\xAF \xE2\x80\x8B\n", "\xE2\xA0\x80\n"}) {
            f.messages.clear();
            ASSERT_EQ(f.loadFile(lf + last), 0);
            f.expectEveryKindRead();
            EXPECT_EQ(f.messages.err(), "") << last;
        }
    }
    // A stray CR ("0.2<CR>5" for 0.25) ends a line where its writer wrote
    // none: the parameters after it move, and both the change and the line
    // too many are told.
    Fixture f;
    const std::string path = f.temp.file("m_.data");
    ASSERT_EQ(f.loadFile("2.9\nk*2\ntag\n  -k  \n0.2\r5\n1\n"), 0);
    EXPECT_EQ(f.real(4), 0.2);
    EXPECT_EQ(f.real(5), 5.0);
    EXPECT_EQ(f.messages.err(), "\nWarning: line 5 of file '" + path +
                                    "' ends with a CR alone, the lines before it with LF: each ends a line.\n"
                                    "\nWarning: file '" + path +
                                    "' holds 7 lines for 6 parameters: line 7 is not read, and a line added "
                                    "among the others moves every later value to the next parameter.\n");
}

// A data file given as a FIFO is read whole: a pipe cannot be read twice,
// so its layout is not looked at, and nothing of it is taken by the look.
TEST(ParamLoad, ADataFileThroughAFifoIsReadWhole) {
    const auto outcome = vkrtest::runInChild(vkrtest::ChildLimit::cpu(10), [] {
        Fixture f;
        const std::string fifo = f.temp.file("m_.data");
        if (::mkfifo(fifo.c_str(), 0600) != 0) return 2;
        std::thread writer([&] {
            const std::string text = "2.9\nk*2\ntag\n  -k  \n0.25\n1\nextra line\n";
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd >= 0 && ::write(fd, text.data(), text.size()) != ssize_t(text.size())) std::puts("short write");
            if (fd >= 0) ::close(fd);
        });
        const int result = loadParameterFromFile(f.model, fifo.c_str(), f.message);
        writer.join();
        std::printf("%d: %d %g %s %g %g %g [%s]", result, f.integer(), f.real(1), f.label().c_str(), f.real(3),
                    f.real(4), f.real(5), f.messages.err().c_str());
        return 0;
    });
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    // After the system's own first line.
    EXPECT_EQ(outcome.output.substr(outcome.output.rfind('\n') + 1), "0: 2 3 steel -1.5 0.25 1 []");
}

// A value that cannot be evaluated is told with its parameter, its line and
// file, and a character that passes for a blank or part of a number.
TEST(ParamLoad, AValueThatCannotBeEvaluatedIsToldWithItsPlace) {
    struct Case {
        const char *line4;
        const char *told;  // after the file's place
    } cases[] = {
        {"20\u00a0000", ": it holds a no-break space (U+00A0)"},
        {"1\u2009000", ": it holds a thin space (U+2009)"},
        {"3*(", ""},
        {"", ""},
        {"nosuch", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line4);
        Fixture f;
        const std::string path = f.file(std::string("1\n2\ntag\n") + c.line4 + "\n4\n5\n");
        EXPECT_EQ(loadParameterFromFile(f.model, path.c_str(), f.message), -104);
        EXPECT_STREQ(f.message, "Check parameters of MSD0 instance 1.\n");
        const std::string err = f.messages.err();
        const std::string told = std::string("\nThe value '") + c.line4 + "' of parameter 4 of MSD0 instance 1, line 4 of file '" +
                                 path + "', cannot be evaluated" + c.told + ".\n";
        EXPECT_EQ(err.size() >= told.size() ? err.substr(err.size() - told.size()) : err, told);
    }
}

TEST(ParamLoad, TextAndIntegerRules) {
    Fixture f;
    struct Case {
        int index;
        const char *text;
        int result;
    } cases[] = {
        {0, "-2.9", 0}, {2, "plain text", 0}, {2, "${TAG}/x", 0}, {0, "1e30", -104},
        {6, "1", -101}, {-1, "1", -101},      {1, "2*", -104},    {1, nullptr, -100},
    };
    for (const Case &c : cases) EXPECT_EQ(setParameterFromString(f.model, c.index, c.text), c.result) << c.text;
    EXPECT_EQ(f.integer(), -2);  // 1e30 is no int: refused, not held in the int range
    EXPECT_EQ(f.label(), "steel/x");
    EXPECT_EQ(setParameterFromString(f.model, 0, "-2.9"), 0);
    EXPECT_EQ(f.integer(), -2);
    EXPECT_EQ(setParameterFromString(nullptr, 0, "1"), -100);
}

// An integer parameter takes its value truncated toward zero; a value that
// lies outside the int range would be clamped into it, another number: it
// is refused, naming the parameter, and the load stops there.
TEST(ParamLoad, AnIntegerOutsideTheIntRangeIsRefused) {
    struct Case {
        const char *text;
        int stored;  // when taken
        const char *value;  // as the refusal writes it; nullptr when taken
    } cases[] = {
        {"2147483647.9", 2147483647, nullptr},
        {"-2147483648.9", -2147483647 - 1, nullptr},
        {"2147483648", 0, "2147483648"},
        {"1e10", 0, "1e+10"},
        {"-2147483649", 0, "-2147483649"},
        {"-1e30", 0, "-1e+30"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f;
        ASSERT_EQ(setParameterFromString(f.model, 0, "7"), 0);
        f.messages.clear();
        EXPECT_EQ(f.loadFile(std::string(c.text) + "\n1\nx\n2\n3\n4\n"), c.value ? -104 : 0);
        if (!c.value) {
            EXPECT_EQ(f.integer(), c.stored);
            EXPECT_EQ(f.messages.err(), "");
            continue;
        }
        EXPECT_EQ(f.integer(), 7);
        EXPECT_EQ(f.real(1), 0.0);  // not read: the load stopped
        EXPECT_STREQ(f.message, "Check parameters of SRC0 instance 1.\n");
        EXPECT_EQ(f.messages.err(), std::string("\nThe value ") + c.value +
                                        " of parameter 1 of SRC0 instance 1 lies outside the int range "
                                        "(-2147483648 to 2147483647).\n");
    }
}

TEST(ParamLoad, BadInputIsReportedAndKeepsWhatWasSet) {
    struct Case {
        const char *name;
        const char *content;  // nullptr: no file
        int result;
        const char *message;  // %s: the file's path
        double amp;           // parameter 1 afterwards
    } cases[] = {
        {"no file", nullptr, -102, "Unable to open %s.\n", 0.0},
        {"missing line", "1\n2\ntag\n3\n", -103, "Error occured while reading %s.\n", 2.0},
        {"empty file", "", -103, "Error occured while reading %s.\n", 0.0},
        {"bad expression", "1\n2\ntag\n3*(\n4\n5\n", -104, "Check parameters of MSD0 instance 1.\n", 2.0},
        {"unknown name", "1\n2\ntag\n1\nnosuch\n5\n", -104, "Check parameters of LAG0 instance 1.\n", 2.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::string path = f.temp.file("m_.data");
        if (c.content) f.file(c.content);
        EXPECT_EQ(loadParameterFromFile(f.model, path.c_str(), f.message), c.result);
        char expected[4096];
        snprintf(expected, sizeof expected, c.message, path.c_str());
        EXPECT_STREQ(f.message, expected);
        EXPECT_EQ(f.real(1), c.amp);
    }
    Fixture f;
    EXPECT_EQ(loadParameterFromFile(f.model, nullptr, f.message), -100);
    EXPECT_EQ(loadParameterFromFile(nullptr, "x", f.message), -100);
}

TEST(ParamLoad, ANulByteIsRefusedWhereItCutsTheLine) {
    // Read as text, line 5 would end at its NUL: 0.2 for 0.25.
    using namespace std::string_literals;
    Fixture f;
    const std::string path = f.file("1\n2\ntag\n1\n0.2\0"
                                    "5\n5\n"s);
    EXPECT_EQ(loadParameterFromFile(f.model, path.c_str(), f.message), -103);
    EXPECT_EQ(std::string(f.message), "\nFile '" + path + "' holds a NUL byte at line 5.\n");
    EXPECT_EQ(f.real(1), 2.0);
    EXPECT_EQ(f.real(4), 0.0);
}

TEST(ParamLoad, HostValuesSurviveReload) {
    Fixture f;
    ASSERT_EQ(setDoubleParameter(f.model, 1, 42.0), 0);
    ASSERT_EQ(setParamAsUserDefined(f.model, 1), 0);
    // The host's line is not even evaluated.
    ASSERT_EQ(f.loadFile("1\nnot an expression (\ntag\n1\n2\n3\n"), 0);
    EXPECT_EQ(f.real(1), 42.0);
    ASSERT_EQ(f.loadFile("5\n6\ntag\n1\n2\n3\n"), 0);
    EXPECT_EQ(f.real(1), 42.0);
    EXPECT_EQ(f.integer(), 5);
}

TEST(ParamLoad, DataTable) {
    Fixture f;
    char *texts[] = {const_cast<char *>("3.7"), const_cast<char *>("k"), const_cast<char *>("x"),
                     const_cast<char *>("0"),   const_cast<char *>("1"), const_cast<char *>("2")};
    ASSERT_EQ(loadParameterFromDataTable(f.model, texts, f.message), 0);
    EXPECT_EQ(f.integer(), 3);
    EXPECT_EQ(f.real(1), 1.5);
    EXPECT_EQ(f.label(), "x");
    texts[4] = const_cast<char *>("1+");
    EXPECT_EQ(loadParameterFromDataTable(f.model, texts, f.message), -104);
    EXPECT_STREQ(f.message, "Check parameters of LAG0 instance 1.\n");
    texts[4] = nullptr;
    EXPECT_EQ(loadParameterFromDataTable(f.model, texts, f.message), -103);
    EXPECT_EQ(loadParameterFromDataTable(f.model, nullptr, f.message), -100);
}

TEST(ParamAccess, TypedByKind) {
    Fixture f;
    // Which operation each kind accepts: integer, real-valued and text.
    struct Case {
        int index;
        int getInt, getDouble, getString, setInt, setDouble, setString, category, tunable;
    } cases[] = {
        {0, 0, -101, -101, 0, -101, -101, 0, 0},        {1, -101, 0, -101, -101, 0, -101, 1, 1},
        {2, -101, -101, 0, -101, -101, 0, 2, 0},        {3, -101, 0, -101, -101, 0, -101, 1, 0},
        {4, -101, 0, -101, -101, 0, -101, 1, 0},        {5, -101, 0, -101, -101, 0, -101, 1, 0},
        {6, -101, -101, -101, -101, -101, -101, -7, 0}, {-1, -101, -101, -101, -101, -101, -101, -7, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.index);
        int i = -7, category = -7, tunable = -7;
        double d = -7;
        char *s = nullptr;
        EXPECT_EQ(setIntParameter(f.model, c.index, 10 + c.index), c.setInt);
        EXPECT_EQ(setDoubleParameter(f.model, c.index, 0.5 + c.index), c.setDouble);
        EXPECT_EQ(setStringParameter(f.model, c.index, "v"), c.setString);
        EXPECT_EQ(getIntParameter(f.model, c.index, &i), c.getInt);
        EXPECT_EQ(getDoubleParameter(f.model, c.index, &d), c.getDouble);
        EXPECT_EQ(getStringParameter(f.model, c.index, &s), c.getString);
        if (c.getInt == 0) {
            EXPECT_EQ(i, 10 + c.index);
        }
        if (c.getDouble == 0) {
            EXPECT_EQ(d, 0.5 + c.index);
        }
        if (c.getString == 0) {
            EXPECT_STREQ(s, "v");
        }
        EXPECT_EQ(getParamCType(f.model, c.index, &category), c.category < 0 ? -101 : 0);
        EXPECT_EQ(category, c.category);
        EXPECT_EQ(isParamTunable(f.model, c.index, &tunable), c.category < 0 ? -101 : 0);
        EXPECT_EQ(tunable, c.tunable);
        EXPECT_EQ(setParamAsUserDefined(f.model, c.index), c.category < 0 ? -101 : 0);
    }
    // Each kind's value lands in the array of its kind.
    EXPECT_EQ(f.model->realParams[0], 1.5);
    EXPECT_EQ(f.model->fixedInit[0], 3.5);
    EXPECT_EQ(f.model->stateInit[0], 4.5);
    EXPECT_EQ(f.model->discInit[0], 5.5);
    EXPECT_EQ(f.model->setByHost[5], VKR_PARAM_SET_BY_HOST);

    struct Lookup {
        int var, result, index, kind;
    } lookups[] = {
        {2, 0, 3, VKR_PARAM_FIXED_INIT}, {0, 0, 4, VKR_PARAM_STATE_INIT},
        {1, 0, 5, VKR_PARAM_DISC_INIT},  {-1, -101, -7, -7},  // plain parameters carry -1
        {3, -101, -7, -7},
    };
    for (const Lookup &c : lookups) {
        int index = -7, kind = -7;
        EXPECT_EQ(findParamIdxFromVarIdx(f.model, c.var, &index, &kind), c.result) << c.var;
        EXPECT_EQ(index, c.index) << c.var;
        EXPECT_EQ(kind, c.kind) << c.var;
    }
}

TEST(ParamLoad, VariableLookup) {
    Fixture f;
    struct Case {
        const char *submodel;
        int instance;
        const char *name;
        int var;
    } cases[] = {
        {"LAG0", 1, "y", 0},  {"LAG0", 2, "y", -1},     {"lag0", 1, "y", -1},
        {"LAG0", 1, "HIDDEN", -1}, {"SRC0", -1, "F", -1}, {"HIDDEN", 1, "y", -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetVarNumFromFullName(f.model, c.submodel, c.instance, c.name), c.var)
            << c.submodel << " " << c.instance << " " << c.name;
    EXPECT_EQ(GetVarIndexFromName("LAG0", 1, "y"), -1);  // the system has no model
    f.system->model = f.model;
    EXPECT_EQ(GetVarIndexFromName("LAG0", 1, "y"), 0);
    f.system->model = nullptr;
}

TEST(ParamLoad, ErrorTexts) {
    EXPECT_STREQ(VkrParamLoadErrorFormat(-102), "Unable to open %s.");
    EXPECT_STREQ(VkrParamLoadErrorFormat(-103), "Error occured while reading %s.");
    EXPECT_STREQ(VkrParamLoadErrorFormat(-104), "Failed to get parameter value from %s.");
    EXPECT_NE(VkrParamLoadErrorFormat(-100), nullptr);
    EXPECT_NE(VkrParamLoadErrorFormat(-101), nullptr);
    EXPECT_EQ(VkrParamLoadErrorFormat(-105), nullptr);
    EXPECT_EQ(VkrParamLoadErrorFormat(1), nullptr);
}

}  // namespace
