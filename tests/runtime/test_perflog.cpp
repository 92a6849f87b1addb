#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_perflog.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

const char *const kHeadSC = "<vkrperf>\n"
                            "   <header run_analysis=\"true\" doc_version=\"1\">\n"
                            "      <events_desc separator=\";\">\n"
                            "         <event_desc id=\"SC\">\n"
                            "            <property index=\"1\" key=\"time\" type=\"double\"/>\n"
                            "            <property index=\"2\" key=\"var_id_counts\" type=\"string\"/>\n"
                            "         </event_desc>\n";
const char *const kHeadDISC = "         <event_desc id=\"DISC\">\n"
                              "            <property index=\"1\" key=\"time\" type=\"double\"/>\n"
                              "            <property index=\"2\" key=\"submodelname_counts\" type=\"string\"/>\n"
                              "         </event_desc>\n";
const char *const kHeadEnd = "      </events_desc>\n"
                             "   </header>\n";

class PerfLog : public ::testing::Test {
protected:
    vkrtest::MessageCapture cap;
    vkrtest::CurrentSystem current{3, 3, 3, 0};
    VKRSystem *sys = current.get();
    vkrtest::TempDir dir;

    void SetUp() override
    {
        ASSERT_NE(sys, nullptr);
        ConstructFileNames(sys, dir.file("circ_").c_str(), nullptr);
        VkrConstructFileName(sys);
        cap.clear();
    }
    void TearDown() override
    {
        VkrCallAtEnd(0);
        if (sys->errorCountFile)
            std::fclose(sys->errorCountFile);
        sys->errorCountFile = nullptr;
    }
};

TEST_F(PerfLog, EventsAndClosingTagByteForByte)
{
    DISCLOG_SetParam(1);
    PerfAnalyzer_Init(sys, 0.0, 10.0);
    ASSERT_NE(sys->perfLog, nullptr);

    SetTimeAtThisStep(1.5);
    PerfAnalyzer_SaveStateCount(sys);  // nobody controlled the step yet
    vkr::beginPerfLog(sys);            // the run's first record: what came before it is kept
    upcount(sys, 1);
    upcount(sys, 1);
    upcount(sys, 3);
    PerfAnalyzer_SaveStateCount(sys);
    upcount(sys, 3);
    SetTimeAtThisStep(-0.25);
    PerfAnalyzer_SaveStateCount(sys);  // only what changed since

    PerfAnalyzer_SaveDiscontinuities(sys);  // empty log: no line
    DISCLOG_Add(0, "OR0000", 2);
    DISCLOG_Add(2, "MODEL_INPUT_CHANGE", 0);
    DISCLOG_Add(0, "HL01", 1);
    DISCLOG_Add(0, "OR0000", 2);
    PerfAnalyzer_SaveDiscontinuities(sys);
    EXPECT_EQ(sys->discLog->count, 0);
    PerfAnalyzer_SaveDiscontinuities(sys);

    PerfAnalyzer_Close(sys);
    EXPECT_EQ(sys->perfLog, nullptr);
    VkrCallAtEnd(0);  // the registry's close finds nothing open

    EXPECT_EQ(slurp(GetPerfAnalyzerFileName()),
              std::string(kHeadSC) + kHeadDISC + kHeadEnd +
                  "SC;000001.50000000000000e+00;\n"
                  "SC;000001.50000000000000e+00;1,2 3,1 \n"
                  "SC;-00002.50000000000000e-01;3,2 \n"
                  "DISC;-00002.50000000000000e-01;HL01-1,1 DYNAMIC_INPUT_CHANGE,1 OR0000-2,2 \n"
                  "</vkrperf>\n");
    EXPECT_EQ(cap.out() + cap.err(), "");
}

TEST_F(PerfLog, AliasNamesTheReportedInstance)
{
    DISCLOG_SetParam(1);
    PerfAnalyzer_Init(sys, 0.0, 1.0);
    vkr::beginPerfLog(sys);
    int from = 2, to = 7;
    blacklistsub_("ASM01", &to, "OR0000", &from);
    DISCLOG_Add(0, "OR0000", 2);
    DISCLOG_Add(0, "OR0000", 3);
    PerfAnalyzer_SaveDiscontinuities(sys);
    PerfAnalyzer_Close(sys);
    std::string log = slurp(GetPerfAnalyzerFileName());
    EXPECT_NE(log.find(";ASM01-7,1 OR0000-3,1 \n"), std::string::npos) << log;
}

// The log is held from the initialisation, but a run that stops before its
// first record, however it ends, leaves the last run's log as it was, and
// none where there was none.
TEST_F(PerfLog, ARunWithoutARecordLeavesTheLastRunsLog)
{
    const std::string path = GetPerfAnalyzerFileName();
    const std::string last = std::string(kHeadSC) + kHeadEnd + "SC;000001.00000000000000e+00;1,1 \n</vkrperf>\n";
    const std::function<void()> ends[] = {[&] { PerfAnalyzer_Close(sys); }, [&] { VkrCallAtEnd(0); },
                                          [&] { vkr::releasePerfLog(sys); }};
    for (const bool earlier : {true, false})
        for (const auto &end : ends) {
            if (earlier)
                std::ofstream(path) << last;
            else
                std::filesystem::remove(path);
            PerfAnalyzer_Init(sys, 0.0, 1.0);
            EXPECT_FALSE(vkrtest::freeToLock(path));
            SetTimeAtThisStep(0.5);
            upcount(sys, 2);
            PerfAnalyzer_SaveStateCount(sys);
            PerfAnalyzer_SaveDiscontinuities(sys);
            end();
            EXPECT_EQ(sys->perfLog, nullptr);
            if (earlier) {
                EXPECT_TRUE(vkrtest::freeToLock(path));
                EXPECT_EQ(slurp(path), last);
            } else {
                EXPECT_FALSE(std::filesystem::exists(path));
            }
        }
    EXPECT_EQ(cap.out() + cap.err(), "");
}

TEST_F(PerfLog, InactiveDiscontinuityLogLeavesOnlyTheStateCountEvent)
{
    DISCLOG_SetParam(0);
    PerfAnalyzer_Init(sys, 0.0, 1.0);
    vkr::beginPerfLog(sys);
    DISCLOG_Add(0, "A", 1);
    PerfAnalyzer_SaveDiscontinuities(sys);
    VkrCallAtEnd(0);  // closed by the registry
    EXPECT_EQ(sys->perfLog, nullptr);
    EXPECT_EQ(slurp(GetPerfAnalyzerFileName()), std::string(kHeadSC) + kHeadEnd + "</vkrperf>\n");
}

// A log that cannot be opened is told with the system's reason on the next
// line, and the run goes on without it.
TEST_F(PerfLog, UnopenableLogIsReportedAndSkipped)
{
    const std::string path = dir.file("circ_.vkrperf");
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *reason;
    };
    const Case cases[] = {
        {"a folder at its name", [&] { std::filesystem::create_directory(path); }, "Is a directory"},
        {"no output folder", [&] { std::filesystem::remove_all(dir.path()); }, "No such file or directory"},
    };
    for (const Case &c : cases) {
        c.make();
        cap.clear();
        PerfAnalyzer_Init(sys, 0.0, 1.0);
        EXPECT_EQ(cap.out(), "\nUnable to open the performance analyzer file '" + path + "'\n" + c.reason + "\n")
            << c.what;
        EXPECT_EQ(sys->perfLog, nullptr) << c.what;
        PerfAnalyzer_SaveStateCount(sys);
        PerfAnalyzer_SaveDiscontinuities(sys);
        PerfAnalyzer_Close(sys);
    }
}

TEST_F(PerfLog, ALogThatCannotBeWrittenWholeIsReported)
{
    // A full disk: the header fits the stream's buffer, the first flush fails.
    std::filesystem::create_symlink("/dev/full", dir.file("circ_.vkrperf"));
    PerfAnalyzer_Init(sys, 0.0, 1.0);
    vkr::beginPerfLog(sys);
    ASSERT_NE(sys->perfLog, nullptr);
    PerfAnalyzer_SaveStateCount(sys);
    EXPECT_EQ(cap.err(), "");
    PerfAnalyzer_Close(sys);
    EXPECT_EQ(cap.err(), "\nWarning: the performance analyzer file '" + dir.file("circ_.vkrperf") +
                             "' could not be written whole: No space left on device.\n");
    EXPECT_EQ(sys->perfLog, nullptr);
    PerfAnalyzer_Close(sys);  // once
    EXPECT_EQ(cap.err(), "\nWarning: the performance analyzer file '" + dir.file("circ_.vkrperf") +
                             "' could not be written whole: No space left on device.\n");

    // The same for the error-count file.
    cap.clear();
    std::filesystem::create_symlink("/dev/full", GetErrorFileName());
    WriteErrorCount(sys, 0);
    WriteErrorCount(sys, 1);
    // Its lines were flushed one by one: the reason went with the first.
    EXPECT_EQ(cap.err(), std::string("\nWarning: the error-count file '") + GetErrorFileName() +
                             "' could not be written whole.\n");
}

TEST_F(PerfLog, ErrorCountFile)
{
    SetTimeAtThisStep(2.0);
    upcount(sys, 2);
    WriteErrorCount(sys, 0);
    upcount(sys, 1);
    upcount(sys, 2);
    SetTimeAtThisStep(2.5);
    WriteErrorCount(sys, 1);
    WriteErrorCount(sys, 0);  // closed for good
    EXPECT_EQ(sys->errorCountFile, nullptr);
    EXPECT_EQ(slurp(GetErrorFileName()), "#2.0 11.0.0\n"
                                         "         2.00000000000000 2,1\n"
                                         "         2.50000000000000 1,1 2,2\n");
}

// Two runs of one data set in one folder name the same log files. A run
// holds each from its opening to its closing, and no program it starts keeps
// the hold; another run that finds one held leaves it as that run writes it,
// removes none of it and writes none of it, and says so once.
TEST_F(PerfLog, ALogFileAnotherRunWritesIsLeftToIt)
{
    const std::string perf = GetPerfAnalyzerFileName(), err = GetErrorFileName();
    struct Case {
        const char *what;  // as the warning names it
        std::string path;
        std::function<void()> open, write, close;  // of this run
    };
    const Case cases[] = {
        {"performance analyzer file", perf,
         [&] {
             PerfAnalyzer_Init(sys, 0.0, 1.0);
             vkr::beginPerfLog(sys);
         },
         [&] { PerfAnalyzer_SaveStateCount(sys); }, [&] { PerfAnalyzer_Close(sys); }},
        {"error-count file", err, [&] { WriteErrorCount(sys, 0); }, [&] { WriteErrorCount(sys, 0); },
         [&] { WriteErrorCount(sys, 1); }},
        // The initialisation's removal of what an earlier run left.
        {"error-count file", err, [&] { vkr::removeErrorCount(sys); }, [&] { WriteErrorCount(sys, 0); },
         [&] { WriteErrorCount(sys, 1); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sys->errorCountClosed = 0;
        upcount(sys, 1);
        // Longer than what this run writes: none of it may stay behind that.
        std::string theirs;
        for (int i = 0; i < 100; ++i) theirs += "the other run's lines\n";
        {
            std::ofstream(c.path) << theirs;
        }
        const int other = ::open(c.path.c_str(), O_RDWR);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        cap.clear();
        c.open();
        c.write();
        c.close();
        EXPECT_EQ(slurp(c.path), theirs);
        EXPECT_EQ(cap.out(), "");
        EXPECT_EQ(cap.err(), std::string("\nWarning: the ") + c.what + " '" + c.path +
                                 "' is being written by another run: this run leaves it as it is and writes "
                                 "none of it.\n");
        EXPECT_EQ(sys->perfLog, nullptr);
        EXPECT_EQ(sys->errorCountFile, nullptr);
        ::close(other);

        // Once the other run is done the file is this run's, emptied for it
        // and held by it until it is closed, whatever program it started
        // meanwhile.
        sys->errorCountClosed = 0;
        cap.clear();
        c.open();
        c.write();
        EXPECT_FALSE(vkrtest::freeToLock(c.path));
        char sleep[] = "sleep", seconds[] = "60";
        char *argv[] = {sleep, seconds, nullptr};
        pid_t child = -1;
        ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
        c.close();
        EXPECT_TRUE(vkrtest::freeToLock(c.path));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        EXPECT_EQ(slurp(c.path).find("the other run's lines"), std::string::npos) << slurp(c.path);
        EXPECT_EQ(cap.out() + cap.err(), "");
    }

    // A file no run holds goes at initialisation, even while another run
    // that starts asks about it.
    const int asking = ::open(err.c_str(), O_RDONLY);
    ASSERT_EQ(::flock(asking, LOCK_SH | LOCK_NB), 0);
    vkr::removeErrorCount(sys);
    ::close(asking);
    EXPECT_FALSE(std::filesystem::exists(err));
    EXPECT_EQ(cap.out() + cap.err(), "");
}

}  // namespace
