// The exports that set and read parameters and global parameters, in every
// lifecycle state, driven on the small test model in this process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_lifecycle.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

using vkrtest::MessageCapture;
namespace fs = std::filesystem;

namespace {

// A copy of the test model's data set in a directory of its own.
class DataSet {
public:
    // The three files come from the source tree beside this file and are copied into a fresh
    // temporary directory. Each test therefore edits or removes its own copies.
    DataSet() {
        fs::path data = fs::path(__FILE__).parent_path() / "testmodel/data";
        for (const char *f : {"testmodel_.sim", "testmodel_.data", "testmodel_.gp"})
            fs::copy_file(data / f, dir_ / f);
    }
    // Terminating and then signalling unload leaves no global system behind, whatever state the
    // test ended in.
    ~DataSet() {
        PLXRUNTerminate();
        VKRSignalModelUnload();
    }
    std::string read(const char *name) const { return temp_.read(name); }
    void write(const char *name, const std::string &content) const { temp_.write(name, content); }
    void remove(const char *name) const { fs::remove(dir_ / name); }
    // Instantiates the system on these files; state 1.
    void instantiate() const {
        // The working directory is set first, and file names are then built from the full base
        // path inside it.
        ASSERT_EQ(VKRWorkingDir(dir_.string().c_str()), 0);
        _constructFileNames((dir_ / "testmodel_").string().c_str(), nullptr);
    }

private:
    vkrtest::TempDir temp_;
    // This is initialised from temp_, so temp_ must stay declared above it.
    fs::path dir_ = temp_.path();
};

// Every parameter and global-parameter export, with 1 or 0 for each.
struct Answers {
    // Each field holds one export's answer: 1 for accepted, 0 for refused.
    int setReal, setInt, setText, getReal, getInt, getText, gpReal, gpInt, gpText;
    bool operator==(const Answers &) const = default;
};

// Output is printed in three groups (setters, getters, global parameters), for example "111 000
// 111", so a failed comparison shows which group differs.
std::ostream &operator<<(std::ostream &os, const Answers &a) {
    return os << a.setReal << a.setInt << a.setText << " " << a.getReal << a.getInt << a.getText << " " << a.gpReal
              << a.gpInt << a.gpText;
}

// Parameters 6 (MSD0 stiffness, real), 2 (SRC0 mode, integer), 3 (SRC0
// label, text); global parameters of new names.
Answers askAll() {
    double d;
    int i;
    char *s;
    // Braced-list elements are evaluated left to right. The order is therefore fixed: the first
    // setter runs before the getters, and in state 1 it is the call that sets the system up.
    return {VKRSetParam_double(6, 40.0),        VKRSetParam_int(2, 1),
            VKRSetParam_string(3, "host"),      VKRGetParam_double(6, &d),
            VKRGetParam_int(2, &i),             VKRGetParam_string(3, &s),
            VKRChangeOrAddRealGlobalParamValue("gr", 1.0),
            VKRChangeOrAddIntGlobalParamValue("gi", 1),
            VKRChangeOrAddTextGlobalParamValue("gt", "t")};
}

// Returns 0 when no global system exists, which is the "no system" and "released" case.
int state() { return GetGlobalSystem() ? static_cast<int>(TelvixGetState(GetGlobalSystem())) : 0; }

TEST(ParamExports, ConventionsInEveryState) {
    MessageCapture messages;
    DataSet data;
    const Answers none = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Answers all = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const Answers readOnly = {0, 0, 0, 1, 1, 1, 0, 0, 0};

    EXPECT_EQ(askAll(), none) << "no system";
    data.instantiate();
    ASSERT_EQ(state(), 1);
    double d = 0;
    // In state 1 a getter is refused and, unlike a setter, does not trigger setup.
    EXPECT_EQ(VKRGetParam_double(6, &d), 0) << "reading does not set up";
    EXPECT_EQ(askAll(), all) << "the first setter sets up";
    ASSERT_EQ(state(), 2);

    // Initialising with the fixed-step solver moves the system to 4. From then on only reads are
    // accepted.
    ASSERT_EQ(VKRSetUpFixedStepSolver(0.0, 0.0, 1, 2, 0.001, 0.01), 0) << messages.err();
    ASSERT_EQ(state(), 4);
    EXPECT_EQ(askAll(), readOnly) << "initialised";
    ASSERT_EQ(PLXRUNdoAStep2(0.01, 0.0, nullptr, nullptr), 0) << messages.err();
    ASSERT_EQ(state(), 8);
    EXPECT_EQ(askAll(), readOnly) << "running";
    ASSERT_EQ(PLXRUNTerminate(), 0);
    ASSERT_EQ(state(), 32);
    EXPECT_EQ(askAll(), none) << "terminated";
    // After unload there is no global system, so every export is refused just as before
    // instantiation.
    EXPECT_EQ(VKRSignalModelUnload(), 0);
    EXPECT_EQ(askAll(), none) << "released";
}

TEST(ParamExports, HostValuesWinOverTheFiles) {
    MessageCapture messages;
    DataSet data;
    data.instantiate();
    // famp is 2.0 in the global-parameter file and the data file gives it to
    // parameter 0; parameter 1 is set directly and its line is skipped.
    ASSERT_EQ(VKRChangeOrAddRealGlobalParamValue("famp", 5.0), 1);
    ASSERT_EQ(VKRChangeOrAddTextGlobalParamValue("tag", "ramp"), 1);
    ASSERT_EQ(VKRSetParam_double(1, 0.75), 1);
    // A global parameter's kind is fixed by its name. famp is numeric and tag is text, so the
    // other kind is refused.
    EXPECT_EQ(VKRChangeOrAddTextGlobalParamValue("famp", "x"), 0) << "a numeric name";
    EXPECT_EQ(VKRChangeOrAddRealGlobalParamValue("tag", 1.0), 0) << "a text name";
    ASSERT_EQ(VKRSetUpFixedStepSolver(0.0, 0.0, 1, 2, 0.001, 0.01), 0) << messages.err();

    double d = 0;
    char *s = nullptr;
    int i = -1;
    ASSERT_EQ(VKRGetParam_double(0, &d), 1);
    EXPECT_EQ(d, 5.0);
    ASSERT_EQ(VKRGetParam_double(1, &d), 1);
    EXPECT_EQ(d, 0.75);
    ASSERT_EQ(VKRGetParam_string(3, &s), 1);
    EXPECT_STREQ(s, "ramp");
    ASSERT_EQ(VKRGetParam_double(5, &d), 1);
    EXPECT_EQ(d, 1.5);  // mass, from the file
    ASSERT_EQ(VKRGetParam_int(12, &i), 1);
    EXPECT_EQ(i, 1);  // nsense

    // Bad index and wrong type, while reading is allowed.
    EXPECT_EQ(VKRGetParam_double(16, &d), 0);
    EXPECT_EQ(VKRGetParam_double(-1, &d), 0);
    EXPECT_EQ(VKRGetParam_int(1, &i), 0);
    EXPECT_EQ(VKRGetParam_string(0, &s), 0);
}

TEST(ParamExports, WrongIndexOrTypeInSetUp) {
    DataSet data;
    data.instantiate();
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"real past the end", VKRSetParam_double(16, 1.0)},
        {"real, negative index", VKRSetParam_double(-1, 1.0)},
        {"integer into a real", VKRSetParam_int(1, 1)},
        {"real into an integer", VKRSetParam_double(2, 1.0)},
        {"text into a real", VKRSetParam_string(1, "1")},
        {"real into a text", VKRSetParam_double(3, 1.0)},
        {"real into a state initial value", VKRSetParam_double(8, 0.5)},
    };
    // Only the real value for the state initial value at index 8 is accepted. Every out-of-range
    // or mismatched-kind case is refused.
    int expected[] = {0, 0, 0, 0, 0, 0, 1};
    for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(cases[k].result, expected[k]) << cases[k].what;
    EXPECT_EQ(state(), 2);
}

TEST(ParamExports, FailedLoadNamesTheInstanceAndAllowsReading) {
    MessageCapture messages;
    DataSet data;
    std::string lines = data.read("testmodel_.data");
    // Line 7 is MSD0's stiffness.
    size_t at = 0;
    for (int k = 0; k < 6; ++k) at = lines.find('\n', at) + 1;
    lines.replace(at, lines.find('\n', at) - at, "mass*(");
    data.write("testmodel_.data", lines);
    data.instantiate();
    // The broken expression makes initialisation return 1 and sets the 0x40000000 flag. Reads stay
    // allowed, and values loaded before the bad line are kept.
    EXPECT_EQ(VKRSetUpFixedStepSolver(0.0, 0.0, 1, 2, 0.001, 0.01), 1);
    EXPECT_NE(messages.err().find("Check parameters of MSD0 instance 1.\n"), std::string::npos) << messages.err();
    EXPECT_EQ(state() & 0x40000000, 0x40000000);
    EXPECT_EQ(askAll(), (Answers{0, 0, 0, 1, 1, 1, 0, 0, 0})) << "failed";
    double d = 0;
    ASSERT_EQ(VKRGetParam_double(5, &d), 1);
    EXPECT_EQ(d, 1.5) << "parameters before the bad line stay set";
}

TEST(ParamExports, MissingFilesAndDeadSystem) {
    MessageCapture messages;
    {
        DataSet data;
        data.remove("testmodel_.gp");
        data.instantiate();
        // Without the global-parameter file, initialisation fails and the reader names the
        // failure.
        EXPECT_EQ(VKRSetUpFixedStepSolver(0.0, 0.0, 1, 2, 0.001, 0.01), 1);
        EXPECT_NE(messages.err().find("####### ReadGlobalParamFile: Failed to read global parameters for '"),
                  std::string::npos);
    }
    {
        DataSet data;
        data.remove("testmodel_.sim");
        data.instantiate();
        // Without the option file, the first setter's attempt to set up leaves the system in state
        // 0x80000000, and every export is refused.
        EXPECT_EQ(askAll(), (Answers{0, 0, 0, 0, 0, 0, 0, 0, 0})) << "dead";
        EXPECT_EQ(state(), static_cast<int>(0x80000000u));
    }
}

}  // namespace
