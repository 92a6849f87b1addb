// The host export layer as a host sees it: the test model library loaded
// with dlopen and driven only through its exported functions.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_system.h"
#include "tests/model/child_process.h"
#include "tests/model/recording_host.h"
#include "tests/model/test_model_library.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Base path of the test model's data set, without an extension; the exports add suffixes to it, so
// with a set-up system error -1 reads "Unable to open <this path>.data.".
fs::path dataPath() { return vkrtest::testModelDir() / "testmodel_"; }

// Each test uses the library loaded once for the suite, starts with empty recorded output, gets
// its own temporary results folder and ends with no system left.
class Exports : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A failed load stops the suite here, with the loader's own reason.
        ASSERT_NE(vkrtest::loadTestModel(), nullptr) << dlerror();
    }

    void SetUp() override
    {
        // The recorded channel text and records are shared with the recording host, so they are
        // emptied to let printedOn and records see only this test's calls.
        printed.clear();
        records.clear();
    }

    // Each test leaves no system behind.
    void TearDown() override
    {
        // After EXPORT the export can be called under its own name in this scope.
        EXPORT(PLXRUNTerminate);
        EXPORT(VKRSignalModelUnload);
        // Termination comes before unload so a run left open is ended first; unload must then
        // report 0 whether or not a system was still there.
        PLXRUNTerminate();
        EXPECT_EQ(VKRSignalModelUnload(), 0);
    }

    // The test model's data set, results into this test's folder.
    void names(const fs::path &model = dataPath())
    {
        EXPORT(_constructFileNames);
        EXPORT(_changeResultFileName);
        // A null second argument adds no suffix; FileNamesFromHostPaths passes "b7" and gets
        // ".data.b7".
        _constructFileNames(model.c_str(), nullptr);
        // Results go to out/run.results, the file that later tests check for.
        _changeResultFileName((out / "run.results").c_str());
    }

    // outDir must stay declared before out: members are initialised in declaration order, and out
    // is taken from outDir.path().
    vkrtest::TempDir outDir;
    fs::path out = outDir.path();
};

TEST_F(Exports, VersionAndSizes)
{
    EXPORT(VKRGetTemplateVersion);
    EXPORT(VKRGetSizes);
    EXPORT(VKRInitSizes);
    // The test model reports 0 inputs, 0 outputs and 3 states.
    EXPECT_EQ(VKRGetTemplateVersion(), 170002);
    int in = -1, outs = -1, states = -1, reserved = -1;
    EXPECT_EQ(VKRGetSizes(&in, &outs, &states, &reserved), 1);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(outs, 0);
    EXPECT_EQ(states, 3);
    EXPECT_EQ(reserved, 0);
    // Reset so the check below proves VKRInitSizes wrote the count itself.
    states = -1;
    EXPECT_EQ(VKRInitSizes(&in, &outs, &states, &reserved), 1);
    EXPECT_EQ(states, 3);
}

// With no system, stepping and solver set-up return 1, an interrupt request returns -1, terminate
// and unload return 0, and every parameter and option call is refused with 0.
TEST_F(Exports, ConventionsWithoutSystem)
{
    EXPORT(PLXRUNInitModel);
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    EXPORT(VKRSetUpFixedStepSolver);
    EXPORT(VKRSetUpFixedStepSolver2);
    EXPORT(VKRRequestSimulationInterupt);
    EXPORT(VKRSignalModelUnload);
    EXPORT(VKRSetParam_int);
    EXPORT(VKRSetParam_double);
    EXPORT(VKRSetParam_string);
    EXPORT(VKRGetParam_int);
    EXPORT(VKRGetParam_double);
    EXPORT(VKRGetParam_string);
    EXPORT(VKRChangeOrAddRealGlobalParamValue);
    EXPORT(VKRChangeOrAddIntGlobalParamValue);
    EXPORT(VKRChangeOrAddTextGlobalParamValue);
    EXPORT(VKRDisableOptimizedSolver);
    EXPORT(VKRSetStabilizingOptions);
    EXPORT(VKRSetMinDisHanOption);
    EXPORT(VKRGetParam_type);
    EXPORT(VKRFindParamFromVariable);

    EXPECT_EQ(PLXRUNInitModel(0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, 8, 0, 0, nullptr, nullptr), 1);
    EXPECT_EQ(PLXRUNdoAStep2(0.01, 0, nullptr, nullptr), 1);
    EXPECT_EQ(VKRSetUpFixedStepSolver(0, 0, 1, 2, 0.001, 0.01), 1);
    EXPECT_EQ(VKRSetUpFixedStepSolver2(0, 0, 0, 1, 2, 0.001, 0.01), 1);
    EXPECT_EQ(VKRRequestSimulationInterupt(), -1);
    EXPECT_EQ(PLXRUNTerminate(), 0);
    EXPECT_EQ(VKRSignalModelUnload(), 0);
    int iv = 0;
    double dv = 0;
    char *sv = nullptr;
    EXPECT_EQ(VKRSetParam_int(2, 1), 0);
    EXPECT_EQ(VKRSetParam_double(0, 1.0), 0);
    EXPECT_EQ(VKRSetParam_string(3, "x"), 0);
    EXPECT_EQ(VKRGetParam_int(2, &iv), 0);
    EXPECT_EQ(VKRGetParam_double(0, &dv), 0);
    EXPECT_EQ(VKRGetParam_string(3, &sv), 0);
    EXPECT_EQ(VKRChangeOrAddRealGlobalParamValue("famp", 1.0), 0);
    EXPECT_EQ(VKRChangeOrAddIntGlobalParamValue("nsense", 1), 0);
    EXPECT_EQ(VKRChangeOrAddTextGlobalParamValue("tag", "x"), 0);
    EXPECT_EQ(VKRDisableOptimizedSolver(1), 0);
    EXPECT_EQ(VKRSetStabilizingOptions(3), 0);
    EXPECT_EQ(VKRSetMinDisHanOption(1), 0);

    // These read only the generated tables.
    int type = -1;
    // Parameter 3, the one set as text in SetUpStateTakesOptionsAndRefusesNames, reports type 2;
    // index 16 gives 0.
    EXPECT_EQ(VKRGetParam_type(3, &type), 1);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(VKRGetParam_type(16, &type), 0);
    int index = -1, category = -1;
    // Variable 0 maps to parameter 4 in category 2, variable 5 to parameter 11 in category 1, and
    // variable 1 to nothing.
    EXPECT_EQ(VKRFindParamFromVariable(0, &index, &category), 1);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(category, 2);
    EXPECT_EQ(VKRFindParamFromVariable(5, &index, &category), 1);
    EXPECT_EQ(index, 11);
    EXPECT_EQ(category, 1);
    EXPECT_EQ(VKRFindParamFromVariable(1, &index, &category), 0);
    // Plain parameters carry variable number -1; numbers outside the variables match nothing.
    for (int variable : {-1, -7, 1 << 20}) {
        index = category = 42;
        EXPECT_EQ(VKRFindParamFromVariable(variable, &index, &category), 0) << variable;
    }
}

TEST_F(Exports, UnreadableOptionFileLeavesADeadSystem)
{
    EXPORT(_setChannelsRedirector);
    EXPORT(VKRSetParam_double);
    EXPORT(VKRSetFinalTime);
    EXPORT(PLXRUNInitModel);
    EXPORT(VKRDisableOptimizedSolver);
    EXPORT(VKRWorkingDir);
    EXPORT(VKRSignalModelUnload);
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    // No data set exists under this base name, so set-up fails and leaves a system that refuses
    // calls.
    names(out / "nothing_here_");
    EXPECT_EQ(VKRSetParam_double(0, 1.0), 0);  // set-up fails: the system is dead
    EXPECT_EQ(VKRSetFinalTime(1.0), 0);
    // Like the case with no system, model initialisation still returns 1.
    EXPECT_EQ(PLXRUNInitModel(0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, 8, 0, 0, nullptr, nullptr), 1);
    // A dead system answers option and directory calls with 0x80000000, where no system at all
    // gives 0.
    EXPECT_EQ(unsigned(VKRDisableOptimizedSolver(1)), 0x80000000u);
    EXPECT_EQ(unsigned(VKRWorkingDir(out.c_str())), 0x80000000u);
    // Unload releases the dead system; only after that does the next call create a new one.
    EXPECT_EQ(VKRSignalModelUnload(), 0);
    // Release and re-instantiation: a new system in state 1 takes directories again.
    EXPECT_EQ(VKRWorkingDir(out.c_str()), 0);
    EXPECT_EQ(VKRSignalModelUnload(), 0);
    // A second unload with nothing left also returns 0.
    EXPECT_EQ(VKRSignalModelUnload(), 0);
}

TEST_F(Exports, SetUpStateTakesOptionsAndRefusesNames)
{
    EXPORT(_setChannelsRedirector);
    EXPORT(_setProviderHookC);
    EXPORT(VKRSetFinalTime);
    EXPORT(VKRDisableOptimizedSolver);
    EXPORT(VKRSetStabilizingOptions);
    EXPORT(VKRSetMinDisHanOption);
    EXPORT(VKRWorkingDir);
    EXPORT(VKRChangeOrAddRealGlobalParamValue);
    EXPORT(VKRSetParam_double);
    EXPORT(VKRGetParam_double);
    EXPORT(VKRSetParam_int);
    EXPORT(VKRGetParam_int);
    EXPORT(VKRSetParam_string);
    EXPORT(VKRGetParam_string);
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    names();
    // From here the system is set up.
    EXPECT_EQ(VKRSetFinalTime(0.5), 1);  // sets the system up
    EXPECT_EQ(VKRDisableOptimizedSolver(1), 0);
    EXPECT_EQ(VKRSetStabilizingOptions(3), 0);
    EXPECT_EQ(VKRSetMinDisHanOption(1), 0);
    // Global-parameter changes are accepted with 1 once set up, against 0 without a system.
    EXPECT_EQ(VKRChangeOrAddRealGlobalParamValue("famp", 3.0), 1);
    // In the set-up state the directory and both hook setters return 2, where before set-up they
    // returned 0 or 1.
    EXPECT_EQ(VKRWorkingDir(out.c_str()), 2);
    EXPECT_EQ(_setProviderHookC(&dispatcher), 2);
    EXPECT_EQ(_setChannelsRedirector(&redirector), 2);
    EXPECT_EQ(VKRSetParam_double(5, 2.5), 1);
    double mass = 0;
    EXPECT_EQ(VKRGetParam_double(5, &mass), 1);
    EXPECT_EQ(mass, 2.5);
    EXPECT_EQ(VKRSetParam_int(2, 1), 1);
    int mode = 0;
    EXPECT_EQ(VKRGetParam_int(2, &mode), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(VKRSetParam_double(2, 1.0), 0);  // an integer parameter
    EXPECT_EQ(VKRSetParam_string(3, "ramp"), 1);
    char *label = nullptr;
    EXPECT_EQ(VKRGetParam_string(3, &label), 1);
    EXPECT_STREQ(label, "ramp");
}

TEST_F(Exports, UnexpectedCallsReportThemselves)
{
    EXPORT(_setChannelsRedirector);
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    // Emptied after installing the redirector, so only the stub calls below are counted.
    printed.clear();
    struct {
        const char *name;
        bool returnsPrintResult;
    } cases[] = {
        {"VKRInputs", false},
        {"VKROutputs", false},
        {"VKRdoAStep", false},
        {"VKRdoAStep2", false},
        {"VKRInitializeConditions", false},
        {"VKRLoadParameters", false},
        {"VKRGetDisplayVariableValues", false},
        {"VKRModelGetInputVariables", false},
        {"VKRModelGetOutputVariables", false},
        {"VKRTerminate", true},
        {"VKRDerivatives", true},
        {"VKRModelFreeVariableLablesAndUnits", true},
    };
    for (const auto &c : cases) {
        printed.clear();
        auto f = vkrtest::exported<int (*)(void)>(c.name);
        std::string text = std::string("Unexpected call to ") + c.name + "...\n";
        // For "VKRTerminate" the text is 19 + 12 + 4 = 35 characters, so that stub must return 35;
        // the others return 1.
        int expected = c.returnsPrintResult ? int(text.size()) : 1;
        EXPECT_EQ(f(), expected) << c.name;
        ASSERT_EQ(printed.size(), 1u) << c.name;
        // Every stub prints once, on channel 2.
        EXPECT_EQ(printed[0].first, 2) << c.name;
        EXPECT_EQ(printed[0].second, text);
    }
}

TEST_F(Exports, ErrorMessages)
{
    EXPORT(VKRGetErrorMsg);
    EXPORT(VKRSetFinalTime);
    char buffer[200];
    // Without a system the data-file name is empty.
    struct {
        int code;
        const char *text;
    } cases[] = {
        {1, "No error."},
        {-1, "Unable to open ."},
        {-2, "Error occured while reading ."},
        {-3, "Invalid parameter index."},
        {-4, "Unexpected parameter type."},
        {-5, "Failed to get parameter value from ."},
        {0, "Unknown error"},
        {-6, "Unknown error"},
        // The data-file loader's own codes.
        {-100, "Memory allocation failed or an argument is missing."},
        {-101, "Invalid parameter index or unexpected parameter type."},
        {-102, "Unable to open ."},
        {-103, "Error occured while reading ."},
        {-104, "Failed to get parameter value from ."},
        {-99, "Unknown error"},
        {-105, "Unknown error"},
    };
    for (const auto &c : cases) {
        // Filling with 'x' makes EXPECT_STREQ prove that a terminator was written.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(VKRGetErrorMsg(c.code, buffer, int(sizeof buffer)), 1);
        EXPECT_STREQ(buffer, c.text) << c.code;
    }
    // A short buffer is never overrun.
    std::memset(buffer, 'x', sizeof buffer);
    // With size 10 the nine characters "Failed to" and a terminator fill the buffer exactly;
    // buffer[10] must stay 'x'.
    EXPECT_EQ(VKRGetErrorMsg(-5, buffer, 10), 1);
    EXPECT_EQ(std::string(buffer, 10), std::string("Failed to\0", 10));
    EXPECT_EQ(buffer[10], 'x');
    // With a set-up system it names the data file.
    names();
    ASSERT_EQ(VKRSetFinalTime(1.0), 1);
    EXPECT_EQ(VKRGetErrorMsg(-1, buffer, int(sizeof buffer)), 1);
    // The name is dataPath() with ".data" appended, and the message ends in a full stop.
    EXPECT_EQ(std::string(buffer), "Unable to open " + dataPath().string() + ".data.");
}

TEST_F(Exports, PrintHookWithoutRedirectorDropsConsoleText)
{
    EXPORT(VKRInstallfprintf);
    EXPORT(VKRInputs);
    EXPORT(_setChannelsRedirector);
    // A redirector once installed stays; clear it to see the dropping.
    EXPECT_EQ(_setChannelsRedirector(nullptr), 1);
    // With no redirector the installed print hook neither reaches stderr nor records anything.
    EXPECT_EQ(VKRInstallfprintf(), 1);
    printed.clear();
    testing::internal::CaptureStderr();
    EXPECT_EQ(VKRInputs(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(printed.empty());
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);  // the system is still instantiated
    EXPECT_EQ(VKRInputs(), 1);
    EXPECT_EQ(printedOn(2), "Unexpected call to VKRInputs...\n");
}

TEST_F(Exports, FixedStepRunWithDispatcher)
{
    EXPORT(_setChannelsRedirector);
    EXPORT(_setProviderHookC);
    EXPORT(VKRSetUpFixedStepSolver);
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    EXPORT(VKRRequestSimulationInterupt);
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    // Installing the dispatcher before the names are set sends records to the test instead of the
    // results file.
    EXPECT_NE(_setProviderHookC(&dispatcher), 0);
    names();
    // The solver set-up returns 0 on success; on failure the assertion shows the channel-2 text.
    ASSERT_EQ(VKRSetUpFixedStepSolver(0.0, 0.0, 2, 2, 0.001, 0.01), 0) << printedOn(2);
    // The first step runs the start-time evaluation first.
    for (int k = 1; k <= 5; k++)
        ASSERT_EQ(PLXRUNdoAStep2(0.01 * k, 0.0, nullptr, nullptr), 0) << k << printedOn(2);
    ASSERT_FALSE(records.empty());
    // Each record holds the time and the 9 variables, 10 values.
    for (const auto &r : records) EXPECT_EQ(r.size(), 10u);
    // The last record is at 0.05, the end of the fifth step.
    EXPECT_NEAR(records.back()[0], 0.05, 1e-9);
    // Going back stops the step with status 1; the run stays usable.
    printed.clear();
    // 0.04 lies before the current time 0.05.
    EXPECT_EQ(PLXRUNdoAStep2(0.04, 0.0, nullptr, nullptr), 1);
    EXPECT_EQ(printedOn(2), "trying to integrate backwards\n\n");
    // With a system an interrupt request returns 0, where no system gives -1.
    EXPECT_EQ(VKRRequestSimulationInterupt(), 0);
    EXPECT_EQ(PLXRUNdoAStep2(0.06, 0.0, nullptr, nullptr), 0);
    EXPECT_EQ(PLXRUNdoAStep2(0.07, 0.0, nullptr, nullptr), 1);  // finished
    EXPECT_EQ(PLXRUNTerminate(), 0);
    // A second terminate does nothing more and still returns 0.
    EXPECT_EQ(PLXRUNTerminate(), 0);  // refused, still 0
    // The results file exists once the run is terminated.
    EXPECT_TRUE(fs::exists(out / "run.results"));
}

TEST_F(Exports, AModelThatEndsTheRunLeavesItFinished)
{
    // The test model's stop block ends the run with status 0 at its time,
    // 0.015 or 0.505, with both solvers: a variable step past that time is
    // located back to it. The step that holds it succeeds after the records
    // before it and leaves the run finished, which the option exports tell;
    // a further step is refused with a message.
    EXPORT(_setChannelsRedirector);
    EXPORT(_setProviderHookC);
    EXPORT(VKRSetFinalTime);
    EXPORT(VKRSetParam_double);
    EXPORT(VKRSetUpFixedStepSolver);
    EXPORT(PLXRUNInitModel);
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    EXPORT(VKRSignalModelUnload);
    EXPORT(VKRWorkingDir);
    // tstop goes to parameter 14; message is expected on channel 1; next is the step tried after
    // the end, and refusal is its channel-2 text.
    struct Case {
        double tstop;
        int lastStep;  // the step to 0.01 x lastStep holds the stop
        const char *message;
        double next;
        const char *refusal;
    };
    // 0.015 lies in the step to 0.02, step 2; 0.505 lies in the step to 0.51, step 51.
    const Case cases[] = {
        {0.015, 2, "STP0 instance 1 stopped the run at time 0.015.\n", 0.03,
         "PLXRUNdoAStep2: the run has ended; the step to 0.03 is not taken.\n"},
        {0.505, 51, "STP0 instance 1 stopped the run at time 0.505.\n", 0.52,
         "PLXRUNdoAStep2: the run has ended; the step to 0.52 is not taken.\n"},
    };
    for (const Case &c : cases) {
        for (bool fixed : {true, false}) {
            SCOPED_TRACE(::testing::Message() << c.tstop << (fixed ? " fixed" : " variable"));
            printed.clear();
            records.clear();
            EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
            EXPECT_NE(_setProviderHookC(&dispatcher), 0);
            names();
            // The final time 1.0 lies well past both stop times, so only the stop block can end
            // these runs.
            ASSERT_EQ(VKRSetFinalTime(1.0), 1);
            ASSERT_EQ(VKRSetParam_double(14, c.tstop), 1);
            ASSERT_EQ(fixed ? VKRSetUpFixedStepSolver(0.0, 0.0, 2, 2, 0.001, 0.01)
                            : PLXRUNInitModel(0.0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, 8u, 0, 0.0, nullptr, nullptr),
                      0)
                << printedOn(2);
            for (int k = 1; k <= c.lastStep; k++) {
                ASSERT_EQ(PLXRUNdoAStep2(0.01 * k, 0.0, nullptr, nullptr), 0) << k << printedOn(2);
                // A null directory is used here as a status query: 8 while the run goes on, 16
                // after the step that ended it.
                EXPECT_EQ(VKRWorkingDir(nullptr), k < c.lastStep ? 8 : 16) << k;
            }
            EXPECT_NE(printedOn(1).find(std::string("\n") + c.message), std::string::npos) << printedOn(1);
            EXPECT_EQ(printedOn(2), "");
            // The start record and one for each print time before the stop.
            ASSERT_EQ(records.size(), size_t(c.lastStep));
            // The last record's time is one print interval before the end of the last step: 0.01
            // or 0.50.
            EXPECT_NEAR(records.back()[0], 0.01 * (c.lastStep - 1), 1e-12);
            EXPECT_EQ(PLXRUNdoAStep2(c.next, 0.0, nullptr, nullptr), 1);
            EXPECT_EQ(printedOn(2), c.refusal);
            EXPECT_EQ(PLXRUNTerminate(), 0);
            // Each pass releases its system so the next one builds a new one; TearDown covers the
            // last.
            EXPECT_EQ(VKRSignalModelUnload(), 0);
        }
    }
}

TEST_F(Exports, TheHostStandInEndsWhereTheModelEndsTheRun)
{
    fs::path data = out / "data";
    fs::create_directories(data);
    // The data set is copied so that editing it leaves the shared test data untouched.
    for (const char *f : {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.lock"})
        fs::copy_file(vkrtest::testModelDir() / f, data / f);
    // Line 15 of the data file: the stop block's time.
    {
        std::ifstream in(data / "testmodel_.data");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        // at() throws if the file has fewer than 15 lines; the same stop time as parameter 14
        // above.
        lines.at(14) = "0.505";
        // Binary mode writes each '\n' as it stands.
        std::ofstream file(data / "testmodel_.data", std::ios::binary);
        for (const std::string &l : lines) file << l << '\n';
    }
    const std::string host = (vkrtest::testModelDir().parent_path() / "bin" / "vkrhost").string();
    const std::string model = (data / "testmodel_").string();
    const std::string lib = (vkrtest::testModelDir() / "testmodel.so").string();
    const std::string results = "--results=" + (out / "run.results").string();
    for (const char *solver : {"--fixed-step", "--tolerance=1e-6"}) {
        // The host runs as a child process with a limit of 60, once with the fixed-step solver and
        // once with a tolerance.
        vkrtest::ChildOutcome run = vkrtest::runInChild(60, [&] {
            execl(host.c_str(), host.c_str(), "-m", model.c_str(), results.c_str(), "-e", "1", "-i", "0.01",
                  solver, lib.c_str(), static_cast<char *>(nullptr));
            // Reached only if execl fails, since on success execl replaces the child process.
            return 98;
        });
        EXPECT_TRUE(run.exitedWith(0)) << solver << ": " << run.describe();
        EXPECT_NE(run.output.find("\nSTP0 instance 1 stopped the run at time 0.505.\n"), std::string::npos)
            << solver << ": " << run.describe();
        // With -e 1 and -i 0.01 the run has 100 steps, and 0.505 falls in the step to 0.51, number
        // 51.
        EXPECT_NE(run.output.find("vkrhost: the model ended the run in the step to t = 0.51 (step 51 of 100)\n"),
                  std::string::npos)
            << solver << ": " << run.describe();
        // No "failed" may appear anywhere in the output.
        EXPECT_EQ(run.output.find("failed"), std::string::npos) << run.describe();
    }
}

TEST_F(Exports, RemovingTheDispatcherPutsTheResultsFileBack)
{
    EXPORT(_setChannelsRedirector);
    EXPORT(_setProviderHookC);
    EXPORT(VKRSetUpFixedStepSolver);
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    // Installing returns 1, removing with nullptr returns 0.
    EXPECT_EQ(_setProviderHookC(&dispatcher), 1);
    EXPECT_EQ(_setProviderHookC(nullptr), 0);
    names();
    ASSERT_EQ(VKRSetUpFixedStepSolver(0.0, 0.0, 2, 2, 0.001, 0.01), 0) << printedOn(2);
    ASSERT_EQ(PLXRUNdoAStep2(0.01, 0.0, nullptr, nullptr), 0) << printedOn(2);
    EXPECT_EQ(PLXRUNTerminate(), 0);
    // With the dispatcher gone nothing reaches the test's records; the run goes to the results
    // file.
    EXPECT_TRUE(records.empty());
    // Record count, header, then records of the time and the 9 variables.
    EXPECT_GT(fs::file_size(out / "run.results"), 8u + 10 * 8);
}

TEST_F(Exports, FileNamesFromHostPaths)
{
    EXPORT(_setChannelsRedirector);
    EXPORT(_constructFileNames);
    EXPORT(VKRSetFinalTime);
    EXPORT(VKRGetErrorMsg);
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    // Backslashes split first; the base name is what follows the last '/'.
    _constructFileNames("C:\\models\\run/sub/testmodel_.exe", "b7");
    // No option file exists at that path, so set-up fails and returns 0.
    ASSERT_EQ(VKRSetFinalTime(1.0), 0);  // no option file there: dead
    char buffer[200];
    EXPECT_EQ(VKRGetErrorMsg(-1, buffer, int(sizeof buffer)), 1);
    EXPECT_STREQ(buffer, "Unable to open C:/models/testmodel_.data.b7.");
}

// Each model library names its files after its own model until the host
// names them: in a directory holding the shipped circuit's data set, only
// the shipped circuit's library reads it.
TEST(ExportsOfEachLibrary, TheDefaultBaseNameIsTheModelsOwn)
{
    vkrtest::TempDir shipped;
    // The directory holds only the shipped circuit's data set, under base name "Harvoldt_".
    shipped.copyFrom(vkrtest::testModelDir(), "Harvoldt_");
    const struct {
        const char *library, *base;
    } cases[] = {{"harvoldt.so", "Harvoldt_"},
                 {"testmodel.so", "testmodel_"},
                 {"testmodel_internals.so", "testmodel_"},
                 {"linalg_lapack_model.so", "testmodel_"},
                 {"daemodel.so", "daemodel_"},
                 {"components_hydcircuit.so", "components_hydcircuit_"},
                 {"modelgen_hydraulic_lib.so", "modelgen_hydraulic_lib_"}};
    for (const auto &c : cases) {
        // RTLD_LOCAL keeps each library's exports apart; every library is opened and closed in
        // turn.
        void *library = dlopen((vkrtest::testModelDir() / c.library).c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        // This test has no fixture, so recorded output is emptied by hand for each library.
        printed.clear();
        EXPORT_OF(library, _setChannelsRedirector)(&redirector);
        // Before set-up every library takes the directory with 0.
        EXPECT_EQ(EXPORT_OF(library, VKRWorkingDir)(shipped.path().c_str()), 0);
        const bool shippedOne = std::string(c.base) == "Harvoldt_";
        // Only harvoldt.so finds its data set and returns 1; the others return 0 and name their
        // own .sim file in that directory on channel 2.
        EXPECT_EQ(EXPORT_OF(library, VKRSetFinalTime)(0.01), shippedOne ? 1 : 0) << c.library << ": " << printedOn(2);
        if (!shippedOne) {
            EXPECT_NE(printedOn(2).find(shipped.file(std::string(c.base) + ".sim")), std::string::npos)
                << c.library << ": " << printedOn(2);
        }
        // Each system is ended and released before dlclose, so none outlives its library.
        EXPORT_OF(library, PLXRUNTerminate)();
        EXPECT_EQ(EXPORT_OF(library, VKRSignalModelUnload)(), 0) << c.library;
        dlclose(library);
    }
}

}  // namespace
