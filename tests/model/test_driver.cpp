// The model driver on the test model linked into this program: the step
// adjustment of fixed-step runs, the checks of a communication step, the
// start-time evaluation, the end of the run, parameter loading failures and
// the removal of reload files.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/vkr_driver.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_fixedstep.h"
#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_results.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_system.h"
#include "tests/model/child_process.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;
using vkrtest::MessageCapture;
using vkrtest::stopStatus;

namespace {

// The test model's data set, copied beside its library by the build.
fs::path dataDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    EXPECT_NE(build, nullptr) << "VKR_BUILD_DIR is not set";
    return fs::path(build ? build : ".") / "lib";
}

const char *const dataFiles[] = {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.lock"};

class Driver : public ::testing::Test {
protected:
    VKRSystem *s = nullptr;
    vkrtest::TempDir inDir, outDir;
    fs::path in = inDir.path();
    fs::path out = outDir.path();
    MessageCapture capture;

    Driver()
    {
        for (const char *f : dataFiles) fs::copy_file(dataDir() / f, in / f);
    }

    ~Driver() override
    {
        if (s && TelvixControlRequest(s, VKR_OP_TERMINATE) == 0) TelvixTerminate(s);
        if (s) TelvixRelease(&s);
        SetGlobalSystem(nullptr);
    }

    void setUp()
    {
        ASSERT_EQ(TelvixInstantiate(&s), 0);
        ASSERT_EQ(TelvixSetInputDir(s, in.c_str()), 0);
        ASSERT_EQ(TelvixSetOutputDir(s, out.c_str()), 0);
        ASSERT_EQ(TelvixSetBaseFilesName(s, "testmodel_", nullptr), 0);
        ASSERT_EQ(TelvixSetUp(s, 0), 0);
    }

    void startFixedStep(double h = 0.001, double tinc = 0.01)
    {
        ASSERT_EQ(TelvixSetParamAsFixedStep(s, 0.0, 0u, 2, 2, h, tinc), 0);
        ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
        ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
    }

    // A run to 0.05, fixed-step unless asked for a variable-step one (which
    // writes a performance log too), ended and released: its results stay in
    // the output folder for the run after it.
    void earlierRun(bool fixed = true)
    {
        setUp();
        ASSERT_EQ(TelvixSetFinalTime(s, 0.05), 0);
        if (fixed) {
            startFixedStep();
        } else {
            ASSERT_EQ(TelvixSetParamAsInitModel(s, 0.0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, 8u, 0), 0);
            ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
            ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
        }
        for (int k = 1; k <= 5; ++k) ASSERT_EQ(TelvixStep(s, 1, 0.01 * k, nullptr, nullptr), 0);
        ASSERT_EQ(TelvixTerminate(s), 0);
        ASSERT_EQ(TelvixRelease(&s), 0);
    }
};

TEST_F(Driver, WholeNumberOfStepsPerInterval)
{
    struct Case {
        double h, interval;
        int steps;
    };
    const Case cases[] = {
        {0.01, 0.025, 2},      // 3 steps of 0.00833 differ too much: 2 of 0.0125
        {0.01, 0.03, 3},       // divides
        {0.01, 0.0300001, 3},  // within 0.1 %
        {0.01, 0.004, 1},      // shorter than the step: one shortened step
    };
    for (const Case &c : cases) {
        setUp();
        startFixedStep(c.h, c.interval);
        ASSERT_EQ(TelvixStep(s, 1, c.interval, nullptr, nullptr), 0) << capture.err();
        EXPECT_EQ(s->fixedStep->stepCount, c.steps) << c.interval;
        EXPECT_EQ(s->time, c.interval);
        ASSERT_EQ(TelvixStep(s, 1, 2 * c.interval, nullptr, nullptr), 0);
        EXPECT_EQ(s->fixedStep->stepCount, 2 * c.steps) << c.interval;
        EXPECT_EQ(s->stepCount, 2);
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
}

std::vector<std::pair<double, double>> gWritten;  // time and x of each record

void recordX(VKRSystem *s, double t) { gWritten.emplace_back(t, s->vars[2]); }

TEST_F(Driver, DivergingModelStopsTheFixedStepRun)
{
    // A negative damping makes the mass-spring grow until it overflows.
    setUp();
    int damping = 7;
    double value = -2000.0;
    ASSERT_EQ(TelvixSetDoubleParamValue(s, 1, &damping, &value), 0);
    ASSERT_EQ(TelvixSetParamAsFixedStep(s, 0.0, 0u, 2, 4, 0.001, 0.01), 0);
    ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
    ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
    gWritten.clear();
    s->resWriter = recordX;
    int k = 1;
    while (k <= 100 && TelvixStep(s, 1, 0.01 * k, nullptr, nullptr) == 0) ++k;
    ASSERT_LE(k, 100) << "the run went to its end";
    EXPECT_EQ(s->exitStatus, 1);
    const std::string err = capture.err();
    EXPECT_EQ(err.find("\n\nFixed step integration stopped at time "), 0u) << err;
    EXPECT_NE(err.find(" (MSD0 instance 1 "), std::string::npos) << err;
    EXPECT_NE(err.find(") is not a finite number.\n"), std::string::npos) << err;
    // Every record written before the stop holds finite values.
    ASSERT_GT(gWritten.size(), 10u);
    for (const auto &r : gWritten) EXPECT_TRUE(std::isfinite(r.second)) << r.first;
}

TEST_F(Driver, StepToTheCurrentTimeIntegratesNothing)
{
    setUp();
    startFixedStep();
    double x = s->y[0];
    ASSERT_EQ(TelvixStep(s, 0, 0.0, nullptr, nullptr), 0);
    EXPECT_EQ(s->fixedStep->stepCount, 0);
    EXPECT_EQ(s->y[0], x);
    EXPECT_EQ(s->stepCount, 1);
}

TEST_F(Driver, StabilizingOnlyRunTypeDoesNotAdvance)
{
    setUp();
    startFixedStep();
    s->options->runType = 4;
    EXPECT_EQ(vkrOutputs(s, 1.0, 0), 1);
    EXPECT_EQ(s->time, 0.0);
}

TEST_F(Driver, CountMismatchesStopTheRun)
{
    setUp();
    startFixedStep();
    double values[2] = {1, 2};
    EXPECT_EQ(stopStatus([&] { vkrInputs(s, 2, values); }), 1);
    EXPECT_EQ(capture.err(), "VKRInputs> Expected 0 inputs but got 2\n\n");
    capture.clear();
    EXPECT_EQ(stopStatus([&] { vkrOutputs(s, 0.01, 1); }), 1);
    EXPECT_EQ(capture.err(), "VKROutputs> Expected 0 outputs but got 1\n\n");
    capture.clear();
    EXPECT_EQ(stopStatus([&] { vkrdoAStep(s, 0.01, 1, 0, values, nullptr); }), 1);
    EXPECT_EQ(s->time, 0.01);  // outputs first, then the inputs are checked
    EXPECT_EQ(s->stepCount, 0);
}

TEST_F(Driver, AssemblyEvaluationsBeforeTheStart)
{
    for (int assembly : {0, 1}) {
        setUp();
        ASSERT_EQ(TelvixSetParamAsFixedStep(s, 0.0, 0u, 2, 2, 0.001, 0.01), 0);
        ASSERT_EQ(TelvixInitialize(s), 0);
        SetAssemblyNecessary_(&assembly);
        uint64_t before = GetNumFE(s);
        ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0);
        EXPECT_EQ(GetNumFE(s) - before, assembly ? 3u : 1u);
        EXPECT_EQ(s->constructionLevel, 0);
        EXPECT_EQ(s->firstCall, 0);
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
}

TEST_F(Driver, VariableStepRunsWithAndWithoutStabilizing)
{
    // The test model at rest: x = F0 / k = 0.5 / 40, v = 0, the lag at x.
    // A stabilizing start finds it, and the dynamic run stays there up to
    // the step of the source at 0.25.
    struct Case {
        unsigned runBits;
        double x0;
    };
    const Case cases[] = {{8u, 0.1}, {12u, 0.0125}};
    for (const Case &c : cases) {
        setUp();
        ASSERT_EQ(TelvixSetParamAsInitModel(s, 0.0, 0.01, 0.01, 1e-8, 0, 2, 0, 0, c.runBits, 0), 0);
        ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
        ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
        EXPECT_NEAR(s->y[0], c.x0, 1e-9) << c.runBits;
        for (int k = 1; k <= 20; ++k) ASSERT_EQ(TelvixStep(s, 1, 0.01 * k, nullptr, nullptr), 0) << k;
        EXPECT_EQ(s->time, 0.2);
        if (c.runBits & 4) {
            EXPECT_NEAR(s->y[0], 0.0125, 1e-9);
            EXPECT_NEAR(s->y[1], 0.0, 1e-9);
            EXPECT_NEAR(s->y[2], 0.0125, 1e-9);
        } else {
            EXPECT_LT(s->y[0], 0.1);
        }
        EXPECT_GT(GetNumSteps(s), 0u);
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
}

TEST_F(Driver, TerminateReportsTheCpuTimeOfTheWholeRun)
{
    for (int statistics : {0, 1}) {
        setUp();
        ASSERT_EQ(TelvixSetSimItem(s, 8, statistics), 0);
        startFixedStep();
        ASSERT_EQ(TelvixStep(s, 1, 0.01, nullptr, nullptr), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ASSERT_EQ(TelvixStep(s, 1, 0.02, nullptr, nullptr), 0);
        capture.clear();
        EXPECT_EQ(TelvixTerminate(s), 0);
        std::string text = capture.out();
        EXPECT_NE(text.find("\nTotal CPU time: "), std::string::npos);
        EXPECT_EQ(text.find("Run statistics") != std::string::npos, statistics == 1) << text;
        // The clocks run from the start-time evaluation, not from the last step.
        EXPECT_GE(GetWallTime(), 0.05);
        EXPECT_FALSE(s->results && s->results->fd >= 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
    // A run refused before its start has used none, whatever the runs
    // before it in the process used.
    setUp();
    ASSERT_EQ(TelvixSetParamAsFixedStep(s, 2.0, 0u, 2, 2, 0.001, 0.01), 0);
    EXPECT_NE(TelvixInitialize(s), 0);
    capture.clear();
    EXPECT_EQ(TelvixTerminate(s), 0);
    EXPECT_EQ(capture.out(), "\nTotal CPU time: 0 seconds.\n");
}

TEST_F(Driver, ParameterLoadingFailureFailsTheInitialisation)
{
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"missing", [](const fs::path &d) { fs::remove(d); },
         "Unable to open " + (in / "testmodel_.data").string() + ".\n"},
        {"truncated", [](const fs::path &d) { fs::resize_file(d, 20); },
         "Error occured while reading " + (in / "testmodel_.data").string() + ".\n"},
    };
    for (const Case &c : cases) {
        fs::copy_file(dataDir() / "testmodel_.data", in / "testmodel_.data",
                      fs::copy_options::overwrite_existing);
        c.spoil(in / "testmodel_.data");
        setUp();
        ASSERT_EQ(TelvixSetParamAsFixedStep(s, 0.0, 0u, 2, 2, 0.001, 0.01), 0);
        capture.clear();
        EXPECT_EQ(TelvixInitialize(s), -600) << c.name;
        EXPECT_EQ(capture.err(), c.message) << c.name;
        EXPECT_EQ(TelvixGetState(s), VKR_STATE_FAILED);
        EXPECT_FALSE(fs::exists(out / "testmodel_.results")) << c.name;
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
}

// Initialisation of a variable-step (fixed false) or fixed-step run from t0;
// runBits 1 asks for a continuation run.
int initialize(VKRSystem *s, bool fixed, double t0, unsigned runBits = 0u)
{
    int r = fixed ? TelvixSetParamAsFixedStep(s, t0, runBits, 2, 2, 0.001, 0.01)
                  : TelvixSetParamAsInitModel(s, t0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, runBits | 8u, 0);
    return r != 0 ? r : TelvixInitialize(s);
}

TEST_F(Driver, RunsThatWouldStartAfterTheirFinalTimeAreRefused)
{
    // An earlier run's results stay as they are.
    const std::string earlier = "results of an earlier run";
    struct Case {
        bool fixed;
        double t0;
        int result;
    };
    const Case cases[] = {{false, 2.0, -600}, {true, 2.0, -600}, {false, 1.0, 0}, {true, 1.0, 0}};
    for (const Case &c : cases) {
        std::ofstream(out / "testmodel_.results", std::ios::binary) << earlier;
        setUp();
        ASSERT_EQ(TelvixSetFinalTime(s, 1.0), 0);
        capture.clear();
        EXPECT_EQ(initialize(s, c.fixed, c.t0), c.result) << c.fixed << " " << c.t0;
        if (c.result == 0) {
            EXPECT_EQ(capture.err(), "") << c.fixed;
        } else {
            EXPECT_EQ(capture.err(), "\nThe start time (2) lies after the final time (1).\n") << c.fixed;
            EXPECT_EQ(TelvixGetState(s), VKR_STATE_FAILED);
            const std::vector<char> bytes = vkrtest::slurp(out / "testmodel_.results");
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), earlier) << c.fixed;
        }
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
}

// A continuation that finds no results file runs as a new run, refused like
// one when it would start after its final time: before it makes a results
// file, which, holding its header alone, the next continuation would refuse.
TEST_F(Driver, AContinuationWithoutResultsAfterTheFinalTimeMakesNoFile)
{
    for (const bool fixed : {false, true}) {
        setUp();
        ASSERT_EQ(TelvixSetFinalTime(s, 1.0), 0);
        capture.clear();
        EXPECT_EQ(initialize(s, fixed, 2.0, 1u), -600) << fixed;
        EXPECT_EQ(capture.err(), "\nThe start time (2) lies after the final time (1).\n") << fixed;
        EXPECT_EQ(TelvixGetState(s), VKR_STATE_FAILED);
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
        EXPECT_FALSE(fs::exists(out / "testmodel_.results")) << fixed;
        EXPECT_FALSE(fs::exists(out / "testmodel_.vkrperf")) << fixed;
    }
}

TEST_F(Driver, ContinuationFromResultsThatEndAfterTheFinalTimeIsRefused)
{
    struct Case {
        bool fixed;
        double finalTime;
        int result;
        std::string message;
    };
    const std::string empty = "\nWarning: continuation run with empty time interval\nstart time = 0.05 s\n";
    const std::string after =
        "\nThe continuation run would start at 0.05, the last time in the results file, after the final "
        "time (0.03).\n";
    // The last stored time is 0.05 give or take round-off: an empty
    // interval is only worth the warning.
    const Case cases[] = {
        {true, 0.03, -600, empty + "final time = 0.03 s\n" + after},
        {false, 0.03, -600, empty + "final time = 0.03 s\n" + after},
        {false, 0.05, 0, empty + "final time = 0.05 s\n"},
        {true, 0.05, 0, empty + "final time = 0.05 s\n"},
        // A final time below the last stored time by round-off.
        {false, 0.05 * (1 - 1e-15), 0, empty + "final time = 0.05 s\n"},
        {true, 0.05 * (1 - 1e-15), 0, empty + "final time = 0.05 s\n"},
    };
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(earlierRun());
        const std::vector<char> stored = vkrtest::slurp(out / "testmodel_.results");

        setUp();
        ASSERT_EQ(TelvixSetFinalTime(s, c.finalTime), 0);
        capture.clear();
        EXPECT_EQ(initialize(s, c.fixed, 0.0, 1u), c.result) << c.fixed << " " << c.finalTime;
        EXPECT_EQ(capture.err(), c.message) << c.fixed << " " << c.finalTime;
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
        EXPECT_EQ(vkrtest::slurp(out / "testmodel_.results"), stored) << c.fixed << " " << c.finalTime;
    }
}

// A stabilizing run whose locked-states file cannot be opened stops at
// initialisation, before it opens anything it writes: the last run's
// results, the old final values a run would start from, its performance log
// and error counts stay as they were. A file that links to itself cannot be
// opened by root either.
TEST_F(Driver, AStabilizingRunStoppedByItsLocksLeavesTheLastRunsFiles)
{
    ASSERT_NO_FATAL_FAILURE(earlierRun(false));
    std::ofstream(out / "testmodel_.err") << "error counts of the last run\n";
    const char *const kept[] = {"testmodel_.results", "testmodel_.vkrperf", "testmodel_.err"};
    std::vector<std::vector<char>> before;
    for (const char *f : kept) before.push_back(vkrtest::slurp(out / f));
    ASSERT_GT(before[0].size(), 8u);
    ASSERT_FALSE(before[1].empty());

    const fs::path lock = in / "testmodel_.lock";
    fs::remove(lock);
    fs::create_symlink(lock, lock);
    const std::string told = "Unable to open file " + lock.string() +
                             "\nToo many levels of symbolic links\n"
                             "The stabilizing run stops rather than run with no state locked.\n";
    // Stabilizing alone or before the dynamic run, each new or from old
    // final values.
    for (const unsigned runBits : {4u, 12u, 6u, 14u}) {
        setUp();
        ASSERT_EQ(TelvixSetParamAsInitModel(s, 0.0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, runBits, 0), 0);
        capture.clear();
        EXPECT_NE(TelvixInitialize(s), 0) << runBits;
        EXPECT_EQ(TelvixGetState(s), VKR_STATE_FAILED) << runBits;
        EXPECT_EQ(s->exitStatus, 1) << runBits;
        EXPECT_EQ(capture.err(), told) << runBits;
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
        for (size_t i = 0; i < std::size(kept); ++i)
            EXPECT_EQ(vkrtest::slurp(out / kept[i]), before[i]) << kept[i] << ", run type " << runBits;
    }
}

// Bytes after the counted records, which a continuation drops before it
// appends, stay with a continuation refused for starting after its final
// time: the file is left as it was.
TEST_F(Driver, AContinuationRefusedAfterTheFinalTimeLeavesWhatFollowsItsRecords)
{
    for (const bool fixed : {false, true}) {
        ASSERT_NO_FATAL_FAILURE(earlierRun());
        std::ofstream(out / "testmodel_.results", std::ios::binary | std::ios::app) << "tail";
        const std::vector<char> stored = vkrtest::slurp(out / "testmodel_.results");

        setUp();
        ASSERT_EQ(TelvixSetFinalTime(s, 0.03), 0);
        capture.clear();
        EXPECT_EQ(initialize(s, fixed, 0.0, 1u), -600) << fixed;
        EXPECT_NE(capture.err().find("after the final time (0.03).\n"), std::string::npos) << capture.err();
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
        EXPECT_EQ(vkrtest::slurp(out / "testmodel_.results"), stored) << fixed;
    }
}

TEST_F(Driver, TheRelayGoesOnWithTheSideItHadLatched)
{
    // x starts at 0.1 and crosses zero at 0.37 and 0.62: a run to 0.5 leaves
    // the relay at -1 after one switch. A continuation of it (run bits 1) or
    // a run from its final values (2) starts from that side and count, and
    // the continuation ends as a straight run to 1 does, after two switches.
    for (bool fixed : {false, true}) {
        for (unsigned runBits : {1u, 2u}) {
            SCOPED_TRACE(::testing::Message() << fixed << " " << runBits);
            fs::remove(out / "testmodel_.results");
            setUp();
            ASSERT_EQ(TelvixSetFinalTime(s, 0.5), 0);
            ASSERT_EQ(initialize(s, fixed, 0.0), 0) << capture.err();
            ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
            for (int k = 1; k <= 50; ++k) ASSERT_EQ(TelvixStep(s, 1, 0.01 * k, nullptr, nullptr), 0) << k;
            EXPECT_EQ(s->vars[6], -1.0);
            EXPECT_EQ(s->vars[7], 1.0);
            ASSERT_EQ(TelvixTerminate(s), 0);
            ASSERT_EQ(TelvixRelease(&s), 0);

            setUp();
            ASSERT_EQ(TelvixSetFinalTime(s, runBits == 1u ? 1.0 : 0.5), 0);
            ASSERT_EQ(initialize(s, fixed, 0.0, runBits), 0) << capture.err();
            ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
            EXPECT_EQ(s->vars[6], -1.0);
            EXPECT_EQ(s->vars[7], 1.0);
            if (runBits == 1u) {
                for (int k = 51; k <= 100; ++k) ASSERT_EQ(TelvixStep(s, 1, 0.01 * k, nullptr, nullptr), 0) << k;
                EXPECT_EQ(s->vars[6], 1.0);
                EXPECT_EQ(s->vars[7], 2.0);
            }
            EXPECT_EQ(TelvixTerminate(s), 0);
            EXPECT_EQ(TelvixRelease(&s), 0);
        }
    }
}

TEST_F(Driver, AStepPastTheFinalTimeEndsThere)
{
    // Final time 0.05: a step to 2 ends as a step to 0.05 does, with its
    // records, its states and the time of those states.
    for (bool fixed : {true, false}) {
        std::vector<double> exact;
        for (double end : {0.05, 2.0}) {
            setUp();
            ASSERT_EQ(TelvixSetFinalTime(s, 0.05), 0);
            ASSERT_EQ(initialize(s, fixed, 0.0), 0) << capture.err();
            gWritten.clear();
            s->resWriter = recordX;
            ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
            ASSERT_EQ(TelvixStep(s, 1, end, nullptr, nullptr), 0) << capture.err();
            EXPECT_EQ(s->time, 0.05) << fixed << " " << end;
            ASSERT_EQ(gWritten.size(), 6u) << fixed << " " << end;
            EXPECT_NEAR(gWritten.back().first, 0.05, 1e-15) << fixed << " " << end;
            const std::vector<double> y(s->y, s->y + 3);
            if (exact.empty())
                exact = y;
            else
                EXPECT_EQ(y, exact) << fixed;
            EXPECT_EQ(TelvixTerminate(s), 0);
            EXPECT_EQ(TelvixRelease(&s), 0);
        }
    }
}

void recordForce(VKRSystem *s, double t) { gWritten.emplace_back(t, s->vars[1]); }

TEST_F(Driver, EachPrintTimeHasOneRecordTheFinalTimeToo)
{
    // The force steps from 0 to 2 a hair before a print time, so that the
    // event is located within the round-off of that time: its record is
    // the one before the step, written once, at the final time as at any
    // other print time.
    struct Case {
        double tstep;
        int firstAfter;  // the first record that holds the stepped force
    };
    const Case cases[] = {{0.05 - 1e-15, 6}, {0.05, 6}, {0.03 - 1e-15, 4}};
    for (const Case &c : cases) {
        setUp();
        ASSERT_EQ(TelvixSetFinalTime(s, 0.05), 0);
        int tstep = 1;
        double value = c.tstep;
        ASSERT_EQ(TelvixSetDoubleParamValue(s, 1, &tstep, &value), 0);
        ASSERT_EQ(initialize(s, false, 0.0), 0) << capture.err();
        gWritten.clear();
        s->resWriter = recordForce;
        ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
        for (int k = 1; k <= 5; ++k) ASSERT_EQ(TelvixStep(s, 1, 0.01 * k, nullptr, nullptr), 0) << capture.err();
        ASSERT_EQ(gWritten.size(), 6u) << c.tstep;
        for (size_t k = 0; k < gWritten.size(); ++k) {
            EXPECT_NEAR(gWritten[k].first, 0.01 * double(k), 1e-15) << c.tstep << " record " << k;
            EXPECT_EQ(gWritten[k].second, int(k) >= c.firstAfter ? 2.0 : 0.0) << c.tstep << " record " << k;
        }
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
}

TEST_F(Driver, AFixedStepRunThatEndsWhereItStartsWritesItsStartRecord)
{
    setUp();
    ASSERT_EQ(TelvixSetFinalTime(s, 0.0), 0);
    startFixedStep();
    gWritten.clear();
    s->resWriter = recordX;
    // The later calls reach no further: the record stays the only one.
    for (double end : {0.0, 0.0, 1.0}) ASSERT_EQ(TelvixStep(s, 1, end, nullptr, nullptr), 0) << capture.err();
    ASSERT_EQ(gWritten.size(), 1u);
    EXPECT_EQ(gWritten[0], std::make_pair(0.0, 0.1));
    EXPECT_EQ(s->time, 0.0);
}

TEST_F(Driver, ALastRecordThatIsNotFiniteIsRefused)
{
    // A run to 0.05 whose last record is then damaged; the run that would go
    // on from it (run bits 1) or take its values (2) does not start.
    struct Case {
        bool fixed;
        unsigned runBits;
        int var;
        double value;
        const char *label, *refusal;
    };
    const char *const onward = ",\ncannot perform continuation run.\n";
    const char *const oldValues = ",\ncannot use old final values.\n";
    const Case cases[] = {
        {true, 1u, 7, NAN, "nan for variable 7 (RLY0 instance 1 count)", onward},
        {false, 1u, 7, NAN, "nan for variable 7 (RLY0 instance 1 count)", onward},
        {true, 2u, 2, -INFINITY, "-inf for variable 2 (MSD0 instance 1 x)", oldValues},
        {false, 2u, 2, NAN, "nan for variable 2 (MSD0 instance 1 x)", oldValues},
        {false, 1u, 8, INFINITY, "inf for variable 8 (MSD0 instance 1 powerSfext)", onward},
    };
    const fs::path results = out / "testmodel_.results";
    for (const Case &c : cases) {
        ASSERT_NO_FATAL_FAILURE(earlierRun());
        std::vector<char> bytes = vkrtest::slurp(results);
        std::memcpy(bytes.data() + bytes.size() - 8 * size_t(9 - c.var), &c.value, 8);
        std::ofstream(results, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

        setUp();
        ASSERT_EQ(TelvixSetFinalTime(s, 0.1), 0);
        capture.clear();
        EXPECT_EQ(initialize(s, c.fixed, 0.0, c.runBits), -2) << c.label;  // a stop
        EXPECT_EQ(capture.err(), "\nResults file '" + results.string() + "' holds the value " + c.label +
                                     " in its last record" + c.refusal);
        EXPECT_EQ(TelvixGetState(s), VKR_STATE_FAILED);
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
        EXPECT_EQ(vkrtest::slurp(results), bytes) << c.label;
    }
}

TEST_F(Driver, AStartThatIsNotFiniteIsRefused)
{
    // A mass of 1e-320 makes the acceleration -inf at the start; a start
    // position of inf is not a number to integrate from. No record is
    // written, and no step taken.
    struct Case {
        bool fixed;
        int param;
        double value;
        const char *message;
    };
    const Case cases[] = {
        {true, 5, 1e-320, "the derivative of state 2 (MSD0 instance 1 v) is not a finite number (-inf)"},
        {false, 5, 1e-320, "the derivative of state 2 (MSD0 instance 1 v) is not a finite number (-inf)"},
        {true, 8, INFINITY, "state 1 (MSD0 instance 1 x) is not a finite number (inf)"},
        {false, 8, INFINITY, "state 1 (MSD0 instance 1 x) is not a finite number (inf)"},
    };
    for (const Case &c : cases) {
        setUp();
        ASSERT_EQ(TelvixSetDoubleParamValue(s, 1, &c.param, &c.value), 0);
        ASSERT_EQ(initialize(s, c.fixed, 0.0), 0) << capture.err();
        capture.clear();
        EXPECT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), -600) << c.message;
        EXPECT_EQ(capture.err(), std::string("\nThe run cannot start at time 0: ") + c.message + ".\n");
        EXPECT_EQ(TelvixStep(s, 1, 0.01, nullptr, nullptr), -1) << c.message;
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
        EXPECT_EQ(vkrtest::intAt(vkrtest::slurp(out / "testmodel_.results"), 0), 0) << c.message;
    }
}

// The last run's results, performance log and error counts are replaced as
// a run writes its first record: a run that stops before it, at its start or
// terminated by the host, leaves them byte for byte, whether it was to
// start anew, from their final values or go on from them; and where there
// were none, it leaves none.
TEST_F(Driver, ARunThatStopsBeforeItsFirstRecordLeavesTheLastRunsFiles)
{
    ASSERT_NO_FATAL_FAILURE(earlierRun(false));
    std::ofstream(out / "testmodel_.err") << "error counts of the last run\n";
    // Bytes after the records, which a continuation drops as it appends.
    std::ofstream(out / "testmodel_.results", std::ios::binary | std::ios::app) << "tail";
    const char *const kept[] = {"testmodel_.results", "testmodel_.vkrperf", "testmodel_.err"};
    std::vector<std::vector<char>> before;
    for (const char *f : kept) before.push_back(vkrtest::slurp(out / f));
    ASSERT_GT(before[0].size(), 8u);
    ASSERT_FALSE(before[1].empty());

    enum Stop { notFinite, beforeStart, beforeFirstStep };
    for (const bool earlier : {true, false})
        for (const bool fixed : {false, true})
            for (const unsigned runBits : {0u, 2u, 1u})
                for (const Stop stop : {notFinite, beforeStart, beforeFirstStep}) {
                    // A variable-step start writes the first record.
                    if (stop == beforeFirstStep && !fixed) continue;
                    const std::string what = std::string(earlier ? "" : "no earlier files, ") +
                                             (fixed ? "fixed" : "variable") + " step, run bits " +
                                             std::to_string(runBits) + ", stop " + std::to_string(int(stop));
                    for (size_t i = 0; i < std::size(kept); ++i) {
                        if (earlier)
                            std::ofstream(out / kept[i], std::ios::binary)
                                .write(before[i].data(), std::streamsize(before[i].size()));
                        else
                            fs::remove(out / kept[i]);
                    }
                    setUp();
                    if (stop == notFinite) {
                        const int mass = 5;
                        const double tiny = 1e-320;
                        ASSERT_EQ(TelvixSetDoubleParamValue(s, 1, &mass, &tiny), 0);
                    }
                    ASSERT_EQ(initialize(s, fixed, 0.0, runBits), 0) << what << ": " << capture.err();
                    if (stop != beforeStart) {
                        EXPECT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), stop == notFinite ? -600 : 0) << what;
                    }
                    EXPECT_EQ(TelvixTerminate(s), 0) << what;
                    EXPECT_EQ(TelvixRelease(&s), 0) << what;
                    for (size_t i = 0; i < std::size(kept); ++i) {
                        if (earlier)
                            EXPECT_EQ(vkrtest::slurp(out / kept[i]), before[i]) << kept[i] << ", " << what;
                        else
                            EXPECT_FALSE(fs::exists(out / kept[i])) << kept[i] << ", " << what;
                    }
                }
}

// A run does what it would do as the first run of its process, whatever a
// run before it in the same load began and left undone: after each kind of
// run refused before its first record, each kind of run leaves the folder
// as the same run alone leaves it in a process that has run nothing (a child
// forked before this one ran anything). The refused run reads the analysis
// request, which names the earlier analyses' result files for removal at
// the first record; only a run whose own request does so removes them.
TEST_F(Driver, ARunAfterARefusedOneDoesWhatItDoesInAFreshProcess)
{
    const char *const files[] = {"testmodel_.results", "testmodel_.vkrperf", "testmodel_.err",
                                 "testmodel_.jac0",    "testmodel_.jac1",    "testmodel_.jac2"};
    using Folder = std::vector<std::optional<std::vector<char>>>;  // each file's bytes, or none
    const auto folder = [&] {
        Folder f;
        for (const char *name : files)
            f.push_back(fs::exists(out / name) ? std::optional(vkrtest::slurp(out / name)) : std::nullopt);
        return f;
    };
    const auto told = [](const std::optional<std::vector<char>> &bytes) {
        return bytes ? std::to_string(bytes->size()) + " bytes" : std::string("none");
    };
    const auto restore = [&](const Folder &f) {
        for (size_t i = 0; i < std::size(files); ++i) {
            fs::remove(out / files[i]);
            if (f[i])
                std::ofstream(out / files[i], std::ios::binary).write(f[i]->data(), std::streamsize(f[i]->size()));
        }
    };
    const fs::path request = in / "testmodel_.la";
    const auto ask = [&](bool analyses) {
        if (analyses)
            std::ofstream(request) << "3\n0.1\n0.5\n0.9\n0 fixed states\n1\n1\n1\n5\n";
        else
            fs::remove(request);
    };
    // Fails with a failure of the child's own, not one it took over.
    const auto inChild = [&](const std::function<void()> &body) {
        const vkrtest::ChildOutcome child = vkrtest::runInChild(60, [&] {
            const auto failures = [] {
                return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
            };
            const int before = failures();
            body();
            return failures() > before ? 1 : 0;
        });
        ASSERT_TRUE(child.exitedWith(0)) << child.describe();
    };

    // The earlier run's results and log, error counts and analyses.
    Folder earlier;
    ASSERT_NO_FATAL_FAILURE(inChild([&] { earlierRun(false); }));
    std::ofstream(out / "testmodel_.err") << "error counts of the last run\n";
    for (const char *jac : {"testmodel_.jac0", "testmodel_.jac1", "testmodel_.jac2"})
        std::ofstream(out / jac) << "matrices of an earlier analysis\n";
    earlier = folder();

    // Which of the earlier files each run leaves as they were; it replaces or
    // removes the others at its first record.
    struct Kept {
        bool results, log, errorCounts, analyses;
    };
    struct Next {
        const char *what;
        bool fixed, request;
        double printInterval;  // below 0: no results
        Kept kept;
    };
    const Next nexts[] = {
        // Its analysis times lie after its end: it writes none of its own.
        {"variable step", false, true, 0.01, {false, false, false, false}},
        {"variable step, results off", false, true, -0.01, {true, false, false, false}},
        {"variable step without a request", false, false, 0.01, {false, false, false, true}},
        // A fixed-step run writes no performance log, error counts or analyses.
        {"fixed step", true, true, 0.01, {false, true, true, true}},
        {"fixed step without a request", true, false, 0.01, {false, true, true, true}},
    };
    const auto runNext = [&](const Next &n) {
        ask(n.request);
        setUp();
        ASSERT_EQ(TelvixSetFinalTime(s, 0.03), 0);  // the earlier run's went to 0.05
        ASSERT_EQ(n.fixed ? TelvixSetParamAsFixedStep(s, 0.0, 0u, 2, 2, 0.001, n.printInterval)
                          : TelvixSetParamAsInitModel(s, 0.0, n.printInterval, 0.01, 1e-6, 0, 2, 0, 0, 8u, 0),
                  0);
        ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
        ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
        for (int k = 1; k <= 3; ++k) ASSERT_EQ(TelvixStep(s, 1, 0.01 * k, nullptr, nullptr), 0) << capture.err();
        ASSERT_EQ(TelvixTerminate(s), 0);
        ASSERT_EQ(TelvixRelease(&s), 0);
    };
    // Each alone, after the earlier run and in a folder without its files.
    const Folder befores[] = {earlier, Folder(std::size(files))};
    std::vector<Folder> fresh[std::size(befores)];
    for (size_t b = 0; b < std::size(befores); ++b)
        for (const Next &n : nexts) {
            restore(befores[b]);
            ASSERT_NO_FATAL_FAILURE(inChild([&] { runNext(n); })) << n.what;
            fresh[b].push_back(folder());
            const bool kept[] = {n.kept.results, n.kept.log,      n.kept.errorCounts,
                                 n.kept.analyses, n.kept.analyses, n.kept.analyses};
            for (size_t f = 0; b == 0 && f < std::size(files); ++f)
                EXPECT_EQ(fresh[b].back()[f] == earlier[f], kept[f])
                    << files[f] << ": " << n.what << " alone: " << told(fresh[b].back()[f]);
        }

    struct Refused {
        const char *what;
        bool fixed;
        unsigned runBits;  // 1 continuation, 2 from old final values, 4 stabilizing
        double finalTime;
        bool notFinite;    // a mass that makes the start not finite
        bool noLocks;      // a locked-states file that cannot be opened
        bool afterEnd;     // refused for the earlier results' end alone
    };
    const Refused refusals[] = {
        {"start not finite", false, 0u, 0.05, true, false, false},
        {"from old final values, start not finite", false, 2u, 0.05, true, false, false},
        {"continuation, start not finite", false, 1u, 0.1, true, false, false},
        {"continuation after its final time", false, 1u, 0.03, false, false, true},
        {"fixed step, first step failed", true, 0u, 0.05, true, false, false},
        {"fixed-step continuation after its final time", true, 1u, 0.03, false, false, true},
        {"stabilizing run without its locks", false, 12u, 0.05, false, true, false},
        {"stabilizing run, start not finite", false, 12u, 0.05, true, false, false},
    };
    const fs::path locks = in / "testmodel_.lock";
    const std::vector<char> lockBytes = vkrtest::slurp(locks);
    for (size_t b = 0; b < std::size(befores); ++b)
        for (const Refused &r : refusals)
            for (size_t i = 0; i < std::size(nexts) && (b == 0 || !r.afterEnd); ++i) {
                const std::string what = std::string(nexts[i].what) + " after a run refused: " + r.what +
                                         (b == 0 ? "" : ", no earlier files");
                const Folder &before = befores[b];
                restore(before);
                ask(true);
                if (r.noLocks) {
                    fs::remove(locks);
                    fs::create_symlink(locks, locks);
                }
                setUp();
                ASSERT_EQ(TelvixSetFinalTime(s, r.finalTime), 0);
                if (r.notFinite) {
                    const int mass = 5;
                    const double tiny = 1e-320;
                    ASSERT_EQ(TelvixSetDoubleParamValue(s, 1, &mass, &tiny), 0);
                }
                EXPECT_TRUE(initialize(s, r.fixed, 0.0, r.runBits) != 0 ||
                            TelvixComputeAtTstart(s, nullptr, nullptr) != 0)
                    << what;
                EXPECT_EQ(TelvixTerminate(s), 0);
                EXPECT_EQ(TelvixRelease(&s), 0);
                if (r.noLocks) {
                    fs::remove(locks);
                    std::ofstream(locks, std::ios::binary).write(lockBytes.data(), std::streamsize(lockBytes.size()));
                }
                EXPECT_TRUE(folder() == before) << what;

                ASSERT_NO_FATAL_FAILURE(runNext(nexts[i])) << what;
                const Folder after = folder();
                for (size_t f = 0; f < std::size(files); ++f)
                    EXPECT_TRUE(after[f] == fresh[b][i][f])
                        << files[f] << ": " << what << ": " << told(after[f]) << ", alone " << told(fresh[b][i][f]);
            }
}

TEST_F(Driver, VariableStepOptionsNoRunCanUseAreRefused)
{
    struct Case {
        double maxStep, tolerance;
        int errorType, maxStepLimited;
        const char *message;
    };
    const Case cases[] = {
        {0.0, 1e-6, 0, 0, "\nThe maximum step (0) of a variable-step run must be positive.\n"},
        {0.0, 1e-6, 0, 1, "\nThe maximum step (0) of a variable-step run must be positive.\n"},
        {-0.01, 1e-6, 0, 0, "\nThe maximum step (-0.01) of a variable-step run must be positive.\n"},
        {0.01, 0.0, 0, 0, "\nThe tolerance (0) of a variable-step run must be positive.\n"},
        {0.01, -1e-6, 1, 0, "\nThe tolerance (-1e-06) of a variable-step run must be positive.\n"},
        {0.01, 1e-6, 3, 0, "\nThe error type (3) must be 0 (mixed), 1 (relative) or 2 (absolute).\n"},
        {0.01, 1e-6, -1, 0, "\nThe error type (-1) must be 0 (mixed), 1 (relative) or 2 (absolute).\n"},
    };
    for (const Case &c : cases) {
        setUp();
        ASSERT_EQ(TelvixSetParamAsInitModel(s, 0.0, 0.01, c.maxStep, c.tolerance, c.errorType, 2, 0, 0, 8u,
                                            c.maxStepLimited),
                  0);
        capture.clear();
        EXPECT_EQ(TelvixInitialize(s), -600) << c.message;
        EXPECT_EQ(capture.err(), c.message);
        EXPECT_EQ(TelvixGetState(s), VKR_STATE_FAILED);
        EXPECT_FALSE(fs::exists(out / "testmodel_.results")) << c.message;
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
}

TEST_F(Driver, ReloadedFilesAreRemovedFromTheFolderTheyWereReadFrom)
{
    // A file of the same name in the current directory is not the one read.
    fs::path cwd = fs::current_path();
    fs::current_path(out);
    setUp();
    fs::copy_file(in / "testmodel_.data", in / "testmodel_.data.rld");
    fs::copy_file(in / "testmodel_.gp", in / "testmodel_.gp.rld");
    std::ofstream(out / "testmodel_.vkrgp.rld") << "not ours";
    SetReloadInputFiles();
    startFixedStep();
    EXPECT_FALSE(fs::exists(in / "testmodel_.data.rld"));
    EXPECT_TRUE(fs::exists(in / "testmodel_.data"));
    EXPECT_TRUE(fs::exists(out / "testmodel_.vkrgp.rld"));
    EXPECT_EQ(NeedReloadInputFiles(), 0);

    // The global-parameter copy goes from the input folder too.
    std::ofstream(in / "testmodel_.vkrgp.rld") << "<x/>";
    SetReloadInputFiles();
    ClearReloadedFiles();
    EXPECT_FALSE(fs::exists(in / "testmodel_.vkrgp.rld"));
    EXPECT_TRUE(fs::exists(out / "testmodel_.vkrgp.rld"));
    fs::current_path(cwd);
}

}  // namespace
