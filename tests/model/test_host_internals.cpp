// What a host cannot reach through a model library's exports, checked with
// the test model linked into this process and driven by the same calls: the
// run statistics while a run goes on and after its final time, and the
// message route's writing to files (numbers as in the C locale) and of
// texts longer than its buffer.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"
#include "tests/model/recording_host.h"
#include "tests/model/test_model_library.h"
#include "tests/runtime/comma_locale.h"
#include "tests/runtime/path_splits.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class RunStatistics : public ::testing::Test {
protected:
    void SetUp() override
    {
        printed.clear();
        records.clear();
    }

    // Each test leaves no system behind.
    void TearDown() override
    {
        PLXRUNTerminate();
        EXPECT_EQ(VKRSignalModelUnload(), 0);
    }

    // The test model's data set, results into this test's folder.
    void names()
    {
        _constructFileNames((vkrtest::testModelDir() / "testmodel_").c_str(), nullptr);
        _changeResultFileName((out / "run.results").c_str());
    }

    vkrtest::TempDir outDir;
    fs::path out = outDir.path();
};

TEST_F(RunStatistics, TheFixedStepIsTheRunsStepFromItsSetUpOn)
{
    // The run statistics while a fixed-step run goes on: the fixed step as
    // the current, largest and smallest step, and the counts of this run
    // only.
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    EXPECT_NE(_setProviderHookC(&dispatcher), 0);
    names();
    ASSERT_EQ(VKRSetUpFixedStepSolver(0, 0, 1, 2, 0.001, 0.01), 0) << printedOn(2);
    VKRSystem *system = GetGlobalSystem();
    ASSERT_NE(system, nullptr);
    uint64_t evaluations = 0;
    for (int k = 0; k <= 5; k++) {
        if (k > 0) {
            ASSERT_EQ(PLXRUNdoAStep2(0.01 * k, 0.0, nullptr, nullptr), 0) << k << printedOn(2);
        }
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(GetLog10Step(system), -3.0);
        EXPECT_DOUBLE_EQ(GetLog10MinStep(system), -3.0);
        EXPECT_DOUBLE_EQ(GetLog10MaxStep(system), -3.0);
        // The start record comes with the first step, then one a step.
        EXPECT_EQ(records.size(), k == 0 ? 0u : size_t(k) + 1);
        EXPECT_EQ(GetNumSteps(system), 0u);  // no Adams or BDF step is taken
        EXPECT_EQ(GetNumDisc(system), 0u);
        // Nothing is evaluated before the first step; then one evaluation
        // a step of 0.001.
        if (k == 0) {
            EXPECT_EQ(GetNumFE(system), 0u);
        } else if (k > 1) {
            EXPECT_EQ(GetNumFE(system) - evaluations, 10u);
        }
        evaluations = GetNumFE(system);
    }
}

TEST_F(RunStatistics, CallsAfterTheFinalTimeAddNothingToTheCounts)
{
    // The test model's final time is 1. Each call after it succeeds and
    // writes nothing; it adds nothing either to the statistics counts or to
    // the statistics block printed at the end, which stays the block of a
    // run without those calls.
    struct Solver {
        const char *name;
        int fixedMethod;  // 0: variable step
    };
    for (const Solver &solver : {Solver{"variable step", 0}, Solver{"fixed-step Runge-Kutta", 2},
                                 Solver{"fixed-step Adams-Bashforth", 1}}) {
        SCOPED_TRACE(solver.name);
        std::string block[2];
        for (int after : {0, 1}) {
            printed.clear();
            records.clear();
            EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
            EXPECT_NE(_setProviderHookC(&dispatcher), 0);
            names();
            ASSERT_EQ(solver.fixedMethod ? VKRSetUpFixedStepSolver2(0.0, 0.0, 8u, solver.fixedMethod, 4, 0.002, 0.1)
                                         : PLXRUNInitModel(0.0, 0.1, 0.01, 1e-6, 0, 2, 0, 1, 8u, 0, 0.0, nullptr,
                                                           nullptr),
                      0)
                << printedOn(2);
            for (int k = 1; k <= 10; k++) ASSERT_EQ(PLXRUNdoAStep2(0.1 * k, 0.0, nullptr, nullptr), 0) << k;
            VKRSystem *system = GetGlobalSystem();
            ASSERT_NE(system, nullptr);
            const std::vector<double> atTheEnd = {
                double(GetNumFE(system)), double(GetNumJacs(system)), double(GetNumSteps(system)),
                double(GetNumDisc(system)), GetLog10Step(system), GetLog10MinStep(system),
                GetLog10MaxStep(system), double(records.size())};
            if (after) {
                for (double t : {1.5, 2.0}) EXPECT_EQ(PLXRUNdoAStep2(t, 0.0, nullptr, nullptr), 0) << t;
                EXPECT_EQ(std::vector<double>({double(GetNumFE(system)), double(GetNumJacs(system)),
                                               double(GetNumSteps(system)), double(GetNumDisc(system)),
                                               GetLog10Step(system), GetLog10MinStep(system),
                                               GetLog10MaxStep(system), double(records.size())}),
                          atTheEnd);
            }
            EXPECT_EQ(PLXRUNTerminate(), 0);
            EXPECT_EQ(VKRSignalModelUnload(), 0);
            const std::string out = printedOn(1);
            const size_t from = out.find("Run statistics"), to = out.find("Total CPU time");
            ASSERT_NE(from, std::string::npos) << out;
            ASSERT_NE(to, std::string::npos) << out;
            block[after] = out.substr(from, to - from);
        }
        EXPECT_EQ(block[1], block[0]);
    }
}

TEST_F(RunStatistics, MessageRouteWritesFilesAndPassesLongTexts)
{
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    printed.clear();  // what instantiating the system said
    // Files are written as they are, not sent to the redirector.
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(vkrfprintf(file, "written %d\n", 7), 10);
    std::rewind(file);
    char line[32] = {};
    EXPECT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "written 7\n");
    std::fclose(file);
    EXPECT_TRUE(printed.empty());
    // A text longer than the layer's buffer still arrives whole.
    const std::string longText(10000, 'y');
    EXPECT_EQ(vkrfprintf(stdout, "%s|%d\n", longText.c_str(), 42), int(longText.size()) + 4);
    EXPECT_EQ(printedOn(1), longText + "|42\n");
}

// Under a host's decimal-comma locale the route writes the numbers of a
// file's text, as those of the redirector's, as in the C locale, and leaves
// the host's locale as it was.
TEST_F(RunStatistics, MessageRouteWritesNumbersAsInTheCLocale)
{
    std::string why;
    const std::string comma = vkrtest::commaLocale(&why);
    if (comma.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(_setChannelsRedirector(&redirector), 1);
    printed.clear();
    vkrtest::HostLocale host(comma);
    ASSERT_TRUE(host.ok());
    FILE *file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    vkrfprintf(file, "%g %.3f %e\n", 0.5, 1.25, -2.5e-3);
    vkrfprintf(stdout, "%g\n", 0.5);
    std::rewind(file);
    char line[64] = {};
    EXPECT_NE(std::fgets(line, sizeof line, file), nullptr);
    EXPECT_STREQ(line, "0.5 1.250 -2.500000e-03\n");
    std::fclose(file);
    EXPECT_EQ(printedOn(1), "0.5\n");
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
}

// A host's model path names the folder of the input files, its results path
// that of the output files: each the part before the path's last separator,
// the root for one that opens the path.
TEST(HostPaths, APathIsSplitAtItsLastSeparator)
{
    for (const vkrtest::PathSplit &c : vkrtest::pathSplits) {
        const std::string file = std::string(c.dir) + "/" + c.name;
        _constructFileNames(c.path, nullptr);
        _changeResultFileName(c.path);
        ASSERT_NE(GetGlobalSystem(), nullptr);
        VkrConstructFileName(GetGlobalSystem());
        EXPECT_EQ(std::string(GetSimFileName()), file + ".sim") << c.path;
        EXPECT_EQ(std::string(GetResultsFileName()), file) << c.path;
        EXPECT_EQ(std::string(GetPerfAnalyzerFileName()), file + ".vkrperf") << c.path;
        EXPECT_EQ(VKRSignalModelUnload(), 0) << c.path;
    }
}

}  // namespace
