// Linear analysis of the test model linked into this program: the four
// matrices of a request with a fixed and a computed control, the numbering
// of the result files over two runs, and the automatic analysis with its
// eigenvalues, "LA" line and footer in the performance log.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The test model's parameters (data and global-parameter files).
const double kMass = 1.5, kStiffness = 40.0, kDamping = 0.8, kTau = 0.05, kF0 = 0.5;

fs::path dataDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    EXPECT_NE(build, nullptr) << "VKR_BUILD_DIR is not set";
    return fs::path(build ? build : ".") / "lib";
}

std::vector<double> numbers(const std::string &text)
{
    std::istringstream in(text);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

class TestModelAnalysis : public ::testing::Test {
protected:
    VKRSystem *s = nullptr;
    vkrtest::TempDir inDir, outDir;
    vkrtest::MessageCapture capture;

    TestModelAnalysis()
    {
        for (const char *f : {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.lock"})
            fs::copy_file(dataDir() / f, fs::path(inDir.path()) / f);
    }
    ~TestModelAnalysis() override { finish(); }

    // A variable-step run initialised up to the start time; the automatic
    // analysis on when asked for, with every eigenvalue listed.
    void startRun(const std::string &request, bool automatic = false)
    {
        inDir.write("testmodel_.la", request);
        if (automatic) {
            std::string sim = inDir.read("testmodel_.sim");
            sim.replace(sim.rfind('0'), 1, "1");  // the last option: automatic analysis on
            inDir.write("testmodel_.sim", sim);
        }
        ASSERT_EQ(TelvixInstantiate(&s), 0);
        ASSERT_EQ(TelvixSetInputDir(s, inDir.path().c_str()), 0);
        ASSERT_EQ(TelvixSetOutputDir(s, outDir.path().c_str()), 0);
        ASSERT_EQ(TelvixSetBaseFilesName(s, "testmodel_", nullptr), 0);
        ASSERT_EQ(TelvixSetUp(s, 0), 0);
        ASSERT_EQ(TelvixSetParamAsInitModel(s, 0.0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, 8u, 0), 0);
        ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
        if (automatic) s->ala->listing = 1;
    }
    void finish()
    {
        if (s && TelvixControlRequest(s, VKR_OP_TERMINATE) == 0) TelvixTerminate(s);
        if (s) TelvixRelease(&s);
        SetGlobalSystem(nullptr);
    }
};

TEST_F(TestModelAnalysis, MatricesOfFixedAndComputedControls)
{
    // Controls F0 (fixed) and u (computed by the source); observers a and y.
    startRun("1\n0.5\n0 fixed states\n2\n0 1\n2\n4 5\n");
    ASSERT_EQ(ThereIsLA(), 1);
    std::vector<double> y(s->y, s->y + 3);
    LDoLinearAnalysis(s, 3, 0.0, y.data());
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(GetVar(s, 0), kF0);

    const double km = kStiffness / kMass, cm = kDamping / kMass, im = 1.0 / kMass, it = 1.0 / kTau;
    std::vector<double> expected = {
        3, 2, 2, 0,
        0, 1, 0,  -km, -cm, 0,  it, 0, -it,  // A
        0, 0,  im, im,  0, 0,                // B
        -km, -cm, 0,  0, 0, 1,               // C
        im, im,  0, 0,                       // D
    };
    expected.insert(expected.end(), y.begin(), y.end());
    std::vector<double> got = numbers(outDir.read("testmodel_.jac0"));
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-8) << "number " << i;
}

TEST_F(TestModelAnalysis, AnObserverThatIsTheFixedControlPassesItThrough)
{
    // Control F0; observers F0 and a.
    startRun("1\n0.1\n0 fixed states\n1\n0\n2\n0\n4\n");
    std::vector<double> y(s->y, s->y + 3);
    LDoLinearAnalysis(s, 3, 0.1, y.data());
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(GetVar(s, 0), kF0);

    const double km = kStiffness / kMass, cm = kDamping / kMass, im = 1.0 / kMass, it = 1.0 / kTau;
    std::vector<double> expected = {
        3, 1, 2, 0.1,
        0, 1, 0,  -km, -cm, 0,  it, 0, -it,  // A
        0, im, 0,                            // B
        0, 0, 0,  -km, -cm, 0,               // C
        1, im,                               // D
    };
    expected.insert(expected.end(), y.begin(), y.end());
    std::vector<double> got = numbers(outDir.read("testmodel_.jac0"));
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-8) << "number " << i;
}

TEST_F(TestModelAnalysis, ResultFilesAreNumberedPerRun)
{
    const std::string request = "1\n0.5\n1 fixed states\n2\n0\n1\n5\n";
    startRun(request);
    std::vector<double> y(s->y, s->y + 3);
    LDoLinearAnalysis(s, 3, 0.1, y.data());
    LDoLinearAnalysis(s, 3, 0.2, y.data());
    EXPECT_EQ(numbers(outDir.read("testmodel_.jac0"))[3], 0.1);
    EXPECT_EQ(numbers(outDir.read("testmodel_.jac1"))[3], 0.2);
    finish();

    // The last run's files stay until this run writes a record or a file of its own.
    startRun(request);
    EXPECT_TRUE(fs::exists(outDir.file("testmodel_.jac0")));
    EXPECT_TRUE(fs::exists(outDir.file("testmodel_.jac1")));
    LDoLinearAnalysis(s, 3, 0.3, y.data());
    EXPECT_EQ(numbers(outDir.read("testmodel_.jac0"))[0], 2);  // y fixed: two free states
    EXPECT_EQ(numbers(outDir.read("testmodel_.jac0"))[3], 0.3);
    EXPECT_FALSE(fs::exists(outDir.file("testmodel_.jac1")));
}

TEST_F(TestModelAnalysis, AutomaticAnalysisReportsTheEigenvalues)
{
    // No times requested: the study looks at every state.
    startRun("0\n", true);
    ASSERT_EQ(ALA_IsActive(), 1);
    EXPECT_EQ(capture.err(), "Automatic linearization is active and this will slow down the simulation.\n");
    // The start record: the run's log is written from here on.
    ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
    std::vector<double> y(s->y, s->y + 3);
    ALA_TriggerALinearAnalysis(2, s, 3, 0.0, y.data(), nullptr);
    ALA_PostProcessList();
    AlaJob *job = s->ala->jobs;
    ASSERT_NE(job, nullptr);
    ASSERT_EQ(job->status, 3);

    const std::complex<double> root =
        std::sqrt(std::complex<double>(kDamping * kDamping - 4 * kStiffness * kMass));
    const std::vector<std::complex<double>> expected = {
        -1.0 / kTau, (-kDamping + root) / (2 * kMass), (-kDamping - root) / (2 * kMass)};
    ASSERT_EQ(job->n, 3);
    for (const auto &e : expected) {
        bool found = false;
        for (int i = 0; i < 3; ++i)
            found = found || std::abs(std::complex<double>(job->re[i], job->im[i]) - e) < 1e-7;
        EXPECT_TRUE(found) << e;
    }
    // The largest modulus is the lag's 20: frequency 20 / 2 pi, damping 1.
    EXPECT_NEAR(job->frequency, 20.0 / 6.283185307179586, 1e-9);
    EXPECT_NEAR(job->damping, 1.0, 1e-9);
    const double euler = std::fmin(2 * kTau, 2 * (kDamping / (2 * kMass)) / (kStiffness / kMass));
    EXPECT_NEAR(job->eulerStep, euler, 1e-9);

    ASSERT_EQ(TelvixTerminate(s), 0);
    std::string log = outDir.read("testmodel_.vkrperf");
    EXPECT_NE(log.find("<event_desc id=\"LA\">"), std::string::npos);
    EXPECT_NE(log.find("\nLA;0000"), std::string::npos) << log;
    size_t footer = log.find("   <footer>\n      <euler_step_computation>valid</euler_step_computation>\n"
                             "      <max_euler_step>");
    ASSERT_NE(footer, std::string::npos) << log;
    EXPECT_NE(log.find("      <numerical_instability>no</numerical_instability>\n"
                       "      <number_of_la>1</number_of_la>\n      <eigenvalues>\n",
                       footer),
              std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 24), "   </footer>\n</vkrperf>\n");
}

TEST_F(TestModelAnalysis, MissingRequestFileSwitchesTheAutomaticAnalysisOff)
{
    fs::remove(fs::path(inDir.path()) / "testmodel_.la");
    std::string sim = inDir.read("testmodel_.sim");
    sim.replace(sim.rfind('0'), 1, "1");
    inDir.write("testmodel_.sim", sim);
    ASSERT_EQ(TelvixInstantiate(&s), 0);
    ASSERT_EQ(TelvixSetInputDir(s, inDir.path().c_str()), 0);
    ASSERT_EQ(TelvixSetOutputDir(s, outDir.path().c_str()), 0);
    ASSERT_EQ(TelvixSetBaseFilesName(s, "testmodel_", nullptr), 0);
    ASSERT_EQ(TelvixSetUp(s, 0), 0);
    EXPECT_EQ(ALA_IsActive(), 1);
    ASSERT_EQ(TelvixSetParamAsInitModel(s, 0.0, 0.01, 0.01, 1e-6, 0, 2, 0, 0, 8u, 0), 0);
    ASSERT_EQ(TelvixInitialize(s), 0);
    EXPECT_EQ(capture.err(), "Can't read linear analysis file\nAutomated linearization has been disabled.\n");
    EXPECT_EQ(ALA_IsActive(), 0);
    ASSERT_EQ(TelvixTerminate(s), 0);
    EXPECT_EQ(outDir.read("testmodel_.vkrperf").find("LA"), std::string::npos);
}

}  // namespace
