// Results of fixed-step and variable-step runs as a host gets them: the
// test model library loaded with dlopen and driven only through its exports,
// the results file checked byte by byte.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "tests/model/child_process.h"
#include "tests/model/test_model_library.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;
using vkrtest::doubleAt;
using vkrtest::intAt;
using vkrtest::slurp;

namespace {

constexpr int kVars = 9;  // variables of the test model
constexpr size_t kRecord = (kVars + 1) * 8;

std::string errText;
std::string outText;

void recordText(ChannelsRedirector *, int channel, const char *text)
{
    if (channel == 2) errText += text;
    if (channel == 1) outText += text;
}

ChannelsRedirector redirector = {recordText, nullptr, nullptr};

std::vector<std::vector<double>> dispatched;

void recordValues(ResultsDispatcher *, double *values, int count)
{
    dispatched.emplace_back(values, values + count);
}

ResultsDispatcher dispatcher = {recordValues};

class ExportedResults : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(vkrtest::loadTestModel(), nullptr) << dlerror();
    }

    void SetUp() override
    {
        // The test model's data set, copied beside its library by the build.
        tmp.copyFrom(vkrtest::testModelDir(), "testmodel_.");
        errText.clear();
        outText.clear();
        dispatched.clear();
    }

    void TearDown() override { release(); }

    void release()
    {
        EXPORT(PLXRUNTerminate);
        EXPORT(VKRSignalModelUnload);
        EXPORT(_setProviderHookC);
        PLXRUNTerminate();
        VKRSignalModelUnload();
        _setProviderHookC(nullptr);
    }

    // Names the files (results into run.results of the test folder) and sets
    // up a fixed-step Runge-Kutta run printing every `tinc`.
    void setUpFixedStepRun(unsigned runBits = 0, double tinc = 0.01, bool withDispatcher = false)
    {
        EXPORT(_setChannelsRedirector);
        EXPORT(_setProviderHookC);
        EXPORT(_constructFileNames);
        EXPORT(_changeResultFileName);
        EXPORT(VKRSetUpFixedStepSolver2);
        ASSERT_NE(_setChannelsRedirector(&redirector), 0);
        if (withDispatcher) {
            ASSERT_NE(_setProviderHookC(&dispatcher), 0);
        }
        _constructFileNames((dir / "testmodel_").c_str(), nullptr);
        _changeResultFileName(results().c_str());
        ASSERT_EQ(VKRSetUpFixedStepSolver2(0.0, 0.0, runBits, 2, 4, 0.002, tinc), 0) << errText;
    }

    // A fixed-step run in communication steps of 0.01 from `first` up to
    // `last` hundredths.
    void fixedStepRun(int first, int last, unsigned runBits = 0, double tinc = 0.01,
                      bool withDispatcher = false)
    {
        EXPORT(PLXRUNdoAStep2);
        EXPORT(PLXRUNTerminate);
        setUpFixedStepRun(runBits, tinc, withDispatcher);
        if (HasFatalFailure()) return;
        for (int k = first; k <= last; ++k)
            ASSERT_EQ(PLXRUNdoAStep2(0.01 * k, 0.0, nullptr, nullptr), 0) << k << errText;
        ASSERT_EQ(PLXRUNTerminate(), 0);
        release();
    }

    // A variable-step run (tolerance 1e-8, print interval 0.01) in
    // communication steps of `interval` up to `last` of them.
    void variableStepRun(int last, double interval = 0.01, int discPrintout = 0, int monitor = 2,
                         bool withDispatcher = false)
    {
        EXPORT(_setChannelsRedirector);
        EXPORT(_setProviderHookC);
        EXPORT(_constructFileNames);
        EXPORT(_changeResultFileName);
        EXPORT(PLXRUNInitModel);
        EXPORT(PLXRUNdoAStep2);
        EXPORT(PLXRUNTerminate);
        ASSERT_NE(_setChannelsRedirector(&redirector), 0);
        if (withDispatcher) {
            ASSERT_NE(_setProviderHookC(&dispatcher), 0);
        }
        _constructFileNames((dir / "testmodel_").c_str(), nullptr);
        _changeResultFileName(results().c_str());
        ASSERT_EQ(PLXRUNInitModel(0.0, 0.01, 0.01, 1e-8, 0, monitor, discPrintout, 0, 8, 0, 0.0,
                                  nullptr, nullptr),
                  0)
            << errText;
        for (int k = 1; k <= last; ++k)
            ASSERT_EQ(PLXRUNdoAStep2(interval * k, 0.0, nullptr, nullptr), 0) << k << errText;
        ASSERT_EQ(PLXRUNTerminate(), 0);
        release();
    }

    fs::path results() const { return dir / "run.results"; }

    vkrtest::TempDir tmp;
    fs::path dir = tmp.path();
};

TEST_F(ExportedResults, EveryVariableSaved)
{
    fixedStepRun(1, 5);
    auto bytes = slurp(results());
    ASSERT_EQ(bytes.size(), 8 + 6 * kRecord);
    EXPECT_EQ(intAt(bytes, 0), 6);
    EXPECT_EQ(intAt(bytes, 4), kVars);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(doubleAt(bytes, 8 + k * kRecord), 0.01 * k, 1e-12) << k;
    // Variable 0 is fixed by a parameter; variable 2 (x) starts at 0.1.
    EXPECT_EQ(doubleAt(bytes, 8 + 8), 0.5);
    EXPECT_EQ(doubleAt(bytes, 8 + 3 * 8), 0.1);
    EXPECT_EQ(errText, "");
}

TEST_F(ExportedResults, SavedVariablesWithFullLastState)
{
    std::ofstream(dir / "testmodel_.ssf") << "0\n0\n1\n0\n0\n1\n";
    fixedStepRun(1, 3);
    auto bytes = slurp(results());
    const size_t header = 8 + 2 * 4;
    ASSERT_EQ(bytes.size(), header + 4 * 3 * 8 + kRecord);
    EXPECT_EQ(intAt(bytes, 0), 4);
    EXPECT_EQ(intAt(bytes, 4), -2);
    EXPECT_EQ(intAt(bytes, 8), 2);
    EXPECT_EQ(intAt(bytes, 12), 5);
    // The full state repeats the last record's time and saved values.
    const size_t last = header + 3 * 3 * 8;
    const size_t full = header + 4 * 3 * 8;
    EXPECT_NEAR(doubleAt(bytes, full), 0.03, 1e-12);
    EXPECT_EQ(doubleAt(bytes, full), doubleAt(bytes, last));
    EXPECT_EQ(doubleAt(bytes, full + 8 * 3), doubleAt(bytes, last + 8));
    EXPECT_EQ(doubleAt(bytes, full + 8 * 6), doubleAt(bytes, last + 16));
}

TEST_F(ExportedResults, ContinuationAppends)
{
    for (const char *flags : {"", "0\n0\n1\n0\n0\n1\n"}) {
        if (*flags)
            std::ofstream(dir / "testmodel_.ssf") << flags;
        fixedStepRun(1, 3);
        auto first = slurp(results());
        const size_t header = *flags ? 16 : 8;
        const size_t record = *flags ? 3 * 8 : kRecord;

        // The continuation starts at the last stored time, 0.03.
        fixedStepRun(4, 6, 1);
        auto bytes = slurp(results());
        EXPECT_EQ(intAt(bytes, 0), 4 + 1 + 3) << flags;
        ASSERT_EQ(bytes.size(), header + 8 * record + (*flags ? kRecord : 0)) << flags;
        // The old records are kept as they were.
        EXPECT_TRUE(std::equal(first.begin() + 4, first.begin() + long(header + 4 * record),
                               bytes.begin() + 4))
            << flags;
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(doubleAt(bytes, header + k * record), 0.01 * (k < 4 ? k : k - 1), 1e-12)
                << flags << k;
        EXPECT_EQ(errText, "");
    }
}

TEST_F(ExportedResults, StepBackIsRefusedAndTheRunGoesOn)
{
    EXPORT(_setChannelsRedirector);
    EXPORT(_constructFileNames);
    EXPORT(_changeResultFileName);
    EXPORT(VKRSetUpFixedStepSolver);
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    ASSERT_NE(_setChannelsRedirector(&redirector), 0);
    _constructFileNames((dir / "testmodel_").c_str(), nullptr);
    _changeResultFileName(results().c_str());
    ASSERT_EQ(VKRSetUpFixedStepSolver(0.0, 0.0, 1, 2, 0.002, 0.01), 0) << errText;
    ASSERT_EQ(PLXRUNdoAStep2(0.02, 0.0, nullptr, nullptr), 0);
    auto before = slurp(results());
    EXPECT_EQ(PLXRUNdoAStep2(0.01, 0.0, nullptr, nullptr), 1);
    EXPECT_EQ(errText, "trying to integrate backwards\n\n");
    EXPECT_EQ(slurp(results()), before);
    ASSERT_EQ(PLXRUNdoAStep2(0.03, 0.0, nullptr, nullptr), 0);
    ASSERT_EQ(PLXRUNTerminate(), 0);
    auto bytes = slurp(results());
    EXPECT_EQ(intAt(bytes, 0), 4);
    EXPECT_NEAR(doubleAt(bytes, 8 + 3 * kRecord), 0.03, 1e-12);
}

// A continuation of a file just under the size limit (sparse: its count
// set high, one real record at its end) reaches it in two records: the run
// stores no more and goes on, and holds the file until it is terminated.
TEST_F(ExportedResults, TheSizeLimitLeavesTheFileHeldUntilTheRunEnds)
{
    fixedStepRun(1, 3);
    const auto first = slurp(results());
    const int32_t header[2] = {26843542, kVars};  // (R + 2) records pass 2^31 - 1 bytes
    {
        const int fd = ::open(results().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, header, sizeof header), ssize_t(sizeof header));
        const off_t last = 8 + off_t(header[0] - 1) * off_t(kRecord);
        ASSERT_EQ(::pwrite(fd, first.data() + 8 + 3 * kRecord, kRecord, last), ssize_t(kRecord));
        ::close(fd);
    }
    const auto freeToOthers = [&] { return vkrtest::freeToLock(results()); };
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    setUpFixedStepRun(1);
    if (HasFatalFailure()) return;
    for (int k = 4; k <= 8; ++k) ASSERT_EQ(PLXRUNdoAStep2(0.01 * k, 0.0, nullptr, nullptr), 0) << k << errText;
    EXPECT_EQ(errText, "The result file has reached the 2 Gigabytes limit\n"
                       "and simulation results are no longer being stored.\n"
                       "To avoid this problem, reduce the number of saved variables\n"
                       "or increase the print interval.\n\n");
    int32_t count = 0;
    std::ifstream(results(), std::ios::binary).read(reinterpret_cast<char *>(&count), sizeof count);
    EXPECT_EQ(count, header[0] + 2);
    EXPECT_FALSE(freeToOthers());
    ASSERT_EQ(PLXRUNdoAStep2(0.09, 0.0, nullptr, nullptr), 0);
    EXPECT_FALSE(freeToOthers());
    ASSERT_EQ(PLXRUNTerminate(), 0);
    EXPECT_TRUE(freeToOthers());
}

// Records sent to a device (here through a link to /dev/null in a folder of
// its own) go nowhere else: the performance log stays in the output folder
// the run had before, and nothing is written beside the device.
TEST_F(ExportedResults, RecordsSentToADeviceLeaveTheRunsOtherFilesWhereTheyWere)
{
    fs::create_directory(dir / "sink");
    fs::create_symlink("/dev/null", dir / "sink" / "null");
    EXPORT(_setChannelsRedirector);
    EXPORT(VKRWorkingDir);
    EXPORT(_changeResultFileName);
    EXPORT(PLXRUNInitModel);
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    ASSERT_NE(_setChannelsRedirector(&redirector), 0);
    ASSERT_EQ(VKRWorkingDir(dir.c_str()), 0);
    _changeResultFileName((dir / "sink" / "null").c_str());
    ASSERT_EQ(PLXRUNInitModel(0.0, 0.01, 0.01, 1e-8, 0, 2, 0, 0, 8, 0, 0.0, nullptr, nullptr), 0) << errText;
    for (int k = 1; k <= 5; ++k) ASSERT_EQ(PLXRUNdoAStep2(0.01 * k, 0.0, nullptr, nullptr), 0) << k << errText;
    ASSERT_EQ(PLXRUNTerminate(), 0);
    EXPECT_EQ(errText, "");
    EXPECT_TRUE(fs::exists(dir / "testmodel_.vkrperf"));
    std::vector<std::string> beside;
    for (const auto &entry : fs::directory_iterator(dir / "sink")) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"null"});
}

TEST_F(ExportedResults, DispatcherReceivesEveryRecord)
{
    fixedStepRun(1, 5);
    auto bytes = slurp(results());
    fixedStepRun(1, 5, 0, 0.01, true);
    ASSERT_EQ(dispatched.size(), 6u);
    for (size_t k = 0; k < dispatched.size(); ++k) {
        ASSERT_EQ(dispatched[k].size(), size_t(kVars + 1));
        for (int i = 0; i <= kVars; ++i)
            EXPECT_EQ(dispatched[k][i], doubleAt(bytes, 8 + k * kRecord + i * 8)) << k << " " << i;
    }
}

TEST_F(ExportedResults, NegativePrintIntervalDisablesResults)
{
    fixedStepRun(1, 3, 0, -0.01);
    EXPECT_FALSE(fs::exists(results()));
    EXPECT_EQ(errText, "");
    // A host dispatcher still receives the records.
    fixedStepRun(1, 3, 0, -0.01, true);
    EXPECT_EQ(dispatched.size(), 4u);
}

TEST_F(ExportedResults, VariableStepRunWritesTheFixedStepLayout)
{
    fixedStepRun(1, 50);
    const auto fixed = slurp(results());
    variableStepRun(50);
    const auto variable = slurp(results());
    ASSERT_EQ(variable.size(), fixed.size());
    EXPECT_EQ(intAt(variable, 0), 51);
    EXPECT_EQ(intAt(variable, 4), kVars);
    for (int k = 0; k <= 50; ++k) {
        const size_t at = 8 + size_t(k) * kRecord;
        EXPECT_NEAR(doubleAt(variable, at), doubleAt(fixed, at), 1e-12) << k;
        // x, v and the lag agree to the accuracy of the fixed steps, which
        // pass the step of the source without locating it; the relay and
        // its count exactly.
        for (int v : {3, 4, 6})
            EXPECT_NEAR(doubleAt(variable, at + 8 * size_t(v)), doubleAt(fixed, at + 8 * size_t(v)),
                        1e-3)
                << k << " variable " << v - 1;
        for (int v : {7, 8})
            EXPECT_EQ(doubleAt(variable, at + 8 * size_t(v)), doubleAt(fixed, at + 8 * size_t(v)))
                << k << " variable " << v - 1;
    }
    EXPECT_EQ(errText, "");
}

TEST_F(ExportedResults, VariableStepRunReportsItsDiscontinuities)
{
    variableStepRun(25, 0.02, 1, 0);
    // The step of the source at 0.25, inside a communication step, printed
    // before the record of the restart there.
    EXPECT_NE(outText.find("SRC0 instance 1 discontinuity at Time = 0.25\n"), std::string::npos)
        << outText;
    EXPECT_NE(outText.find("Time = 0.5\n"), std::string::npos);
    std::ifstream log(dir / "testmodel_.vkrperf");
    ASSERT_TRUE(log.good());
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("DISC;"), std::string::npos) << text;
    EXPECT_NE(text.find("SRC0-1,1"), std::string::npos) << text;
    EXPECT_NE(text.find("SC;"), std::string::npos) << text;
    EXPECT_EQ(errText, "");
}

// A host may have closed its standard streams: the library's files keep off
// descriptors 0 to 2, or its own text ("Time = ...", the run statistics)
// would be written into them.
TEST_F(ExportedResults, FilesKeepOffTheStandardDescriptorsAHostClosed)
{
    std::ofstream(dir / "testmodel_.la") << "1\n0.02\n0 fixed states\n0\n1\n4\n";
    for (const std::vector<int> &closed : {std::vector<int>{1}, std::vector<int>{0, 1, 2}}) {
        for (const char *f : {"run.results", "testmodel_.vkrperf", "testmodel_.jac0"}) fs::remove(dir / f);
        auto outcome = vkrtest::runInChild(30, [&] {
            EXPORT(_constructFileNames);
            EXPORT(_changeResultFileName);
            EXPORT(PLXRUNInitModel);
            EXPORT(PLXRUNdoAStep2);
            for (int fd : closed) ::close(fd);
            _constructFileNames((dir / "testmodel_").c_str(), nullptr);
            _changeResultFileName(results().c_str());
            // Monitor on and statistics: text on standard output all along.
            if (PLXRUNInitModel(0.0, 0.01, 0.01, 1e-8, 0, 0, 0, 1, 8, 0, 0.0, nullptr, nullptr) != 0) return 3;
            for (int k = 1; k <= 5; ++k)
                if (PLXRUNdoAStep2(0.01 * k, 0.0, nullptr, nullptr) != 0) return 4;
            release();
            return 0;
        });
        const std::string which = std::to_string(closed.size()) + " closed";
        ASSERT_TRUE(outcome.exitedWith(0)) << which << ": " << outcome.describe();
        auto bytes = slurp(results());
        ASSERT_EQ(bytes.size(), 8 + 6 * kRecord) << which;
        EXPECT_EQ(intAt(bytes, 0), 6) << which;
        EXPECT_EQ(intAt(bytes, 4), kVars) << which;
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(doubleAt(bytes, 8 + k * kRecord), 0.01 * k, 1e-12) << which << k;
        for (const char *f : {"testmodel_.vkrperf", "testmodel_.jac0"}) {
            std::ifstream in(dir / f);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text.find("Time ="), std::string::npos) << which << " " << f << ":\n" << text;
            EXPECT_EQ(text.find("Number of"), std::string::npos) << which << " " << f << ":\n" << text;
        }
        std::ifstream log(dir / "testmodel_.vkrperf");
        std::string first;
        std::getline(log, first);
        EXPECT_EQ(first, "<vkrperf>") << which;
        EXPECT_TRUE(fs::exists(dir / "testmodel_.jac0")) << which;
    }
}

TEST_F(ExportedResults, RecordsAtDiscontinuitiesKeepTimeOrder)
{
    // Every interval end is a discontinuity on a print time: its print
    // record, then its records before and after. The source's step at 0.25
    // lies inside an interval of 0.02.
    for (double interval : {0.01, 0.02}) {
        SCOPED_TRACE(interval);
        variableStepRun(int(std::lround(0.5 / interval)), interval, 1);
        const auto bytes = slurp(results());
        const int count = intAt(bytes, 0);
        ASSERT_EQ(bytes.size(), 8 + size_t(count) * kRecord);
        std::vector<std::vector<double>> file;
        for (int k = 0; k < count; ++k) {
            std::vector<double> r;
            for (int i = 0; i <= kVars; ++i) r.push_back(doubleAt(bytes, 8 + size_t(k) * kRecord + 8 * size_t(i)));
            file.push_back(r);
        }
        dispatched.clear();
        variableStepRun(int(std::lround(0.5 / interval)), interval, 1, 2, true);
        EXPECT_EQ(dispatched, file);
        int atTheStep = 0;
        for (size_t k = 1; k < file.size(); ++k) {
            EXPECT_LE(file[k - 1][0], file[k][0]) << k;
            // Both sides of the source's step stand at its time: force 0,
            // then 2.
            if (std::fabs(file[k - 1][0] - 0.25) < 1e-12 && std::fabs(file[k][0] - 0.25) < 1e-12 &&
                file[k - 1][2] == 0 && file[k][2] == 2)
                ++atTheStep;
        }
        EXPECT_EQ(atTheStep, 1);
        // Each print time that ends an interval holds its record and both
        // sides of the restart there.
        for (int k = 1; k < 25; ++k) {
            const double end = interval * k;
            EXPECT_EQ(std::count_if(file.begin(), file.end(),
                                    [end](const std::vector<double> &r) { return std::fabs(r[0] - end) < 1e-12; }),
                      end == 0.25 ? 4 : 3)
                << end;
        }
    }
}

}  // namespace

// A run never writes a file it reads, nor two of its outputs into one file,
// by whatever name it reaches the file: the clash is refused at the
// initialisation, naming the file and both of its parts, and the file is
// left byte for byte, with nothing made beside it. An input the run opens
// after its outputs (the analysis request) is told at that open; one that
// the host holds open for writing is told as that.
TEST_F(ExportedResults, ARunNeverWritesAFileItReadsNorTwoOfItsOutputsIntoOne)
{
    struct Case {
        const char *results;  // the name given, in the test folder
        const char *watched;  // the file that must stay as it was
        const char *message;  // %D: the test folder
        bool fixedStep;
        const char *writing = nullptr;  // a file the test holds open for writing
    };
    const Case cases[] = {
        {"testmodel_.data", "testmodel_.data",
         "The results file '%D/testmodel_.data' is the data file this run reads.", false},
        {"testmodel_.data", "testmodel_.data",
         "The results file '%D/testmodel_.data' is the data file this run reads.", true},
        {"sub/../testmodel_.gp", "testmodel_.gp",
         "The results file '%D/sub/../testmodel_.gp' is the global-parameter file '%D/testmodel_.gp' this run "
         "reads.",
         false},
        {"hard.lock", "testmodel_.lock",
         "The results file '%D/hard.lock' is the locked-states file '%D/testmodel_.lock' this run reads.", false},
        {"link.sim", "testmodel_.sim",
         "The results file '%D/link.sim' is the option file '%D/testmodel_.sim' this run reads.", true},
        {"testmodel_.la", "testmodel_.la",
         "The linear-analysis request file '%D/testmodel_.la' is the results file this run writes.", false},
        {"testmodel_.vkrperf", "testmodel_.vkrperf",
         "The performance analyzer file '%D/testmodel_.vkrperf' is the results file this run writes.", false},
        {"run.results", "testmodel_.gp",
         "The global-parameter file '%D/testmodel_.gp' this run reads is open for writing in this process "
         "(descriptor %N).",
         false, "testmodel_.gp"},
    };
    EXPORT(_setChannelsRedirector);
    EXPORT(_constructFileNames);
    EXPORT(_changeResultFileName);
    EXPORT(PLXRUNInitModel);
    EXPORT(VKRSetUpFixedStepSolver2);
    for (const Case &c : cases) {
        vkrtest::TempDir fresh;
        const fs::path at = fresh.path();
        fresh.copyFrom(vkrtest::testModelDir(), "testmodel_.");
        fresh.write("testmodel_.la", "1\n0.05\n0 fixed states\n1\n1\n1\n5\n");
        fresh.write("testmodel_.vkrperf", "an earlier run's log\n");
        fs::create_directory(at / "sub");
        fs::create_hard_link(at / "testmodel_.lock", at / "hard.lock");
        fs::create_symlink("testmodel_.sim", at / "link.sim");
        const std::string before = fresh.read(c.watched);
        const int writer = c.writing ? ::open((at / c.writing).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
        errText.clear();
        ASSERT_NE(_setChannelsRedirector(&redirector), 0);
        _constructFileNames((at / "testmodel_").c_str(), nullptr);
        _changeResultFileName((at / c.results).c_str());
        const int status = c.fixedStep ? VKRSetUpFixedStepSolver2(0.0, 0.0, 0, 2, 4, 0.002, 0.01)
                                       : PLXRUNInitModel(0.0, 0.01, 0.01, 1e-8, 0, 2, 0, 0, 8, 0, 0.0, nullptr,
                                                         nullptr);
        release();
        if (writer >= 0) ::close(writer);
        std::string message = c.message;
        for (size_t p; (p = message.find("%D")) != std::string::npos;) message.replace(p, 2, at.string());
        if (const size_t p = message.find("%N"); p != std::string::npos)
            message.replace(p, 2, std::to_string(writer));
        EXPECT_NE(status, 0) << c.results;
        EXPECT_NE(errText.find(message), std::string::npos) << c.results << ": " << errText;
        EXPECT_EQ(fresh.read(c.watched), before) << c.results;
        for (const char *made : {"run.results", "testmodel_.results"})
            EXPECT_FALSE(fs::exists(at / made)) << c.results << ": " << made;
    }
}
