// The test model run as a child model executable by a master in this
// program: both start forms against a plain run of the model, the failures
// of a start and of a run, two masters in one directory, and the capture of
// the child's output through the host's redirector. Every master runs in a
// process of its own with a time limit, in a directory with the model's
// data set; its child inherits that process's standard streams.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hydraulics/vkr_hydraulics.h"
#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_master.h"
#include "runtime/vkr_process.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"
#include "tests/model/child_process.h"
#include "tests/model/childmodel/childmodel_run.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSeconds = 60;
constexpr char kCircuit[] = "circ";
constexpr char kComponent[] = "CHILD0";

using Outputs = std::array<double, childmodel::kOutputs>;

fs::path buildDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    EXPECT_NE(build, nullptr) << "VKR_BUILD_DIR is not set";
    return fs::path(build ? build : ".");
}

fs::path childProgram() { return buildDir() / "tests" / "childmodel"; }

// The parameters a master sends, and the interval ends it asks for.
struct Plan {
    std::vector<double> reals{-1.5, 2.0, 0.6};  // amplitude, mass, final time
    std::vector<int> ints{1};                  // relay sense
    std::vector<double> times;

    Plan()
    {
        for (int i = 1; i <= 60; ++i) times.push_back(i * 0.01);
    }
};

// A directory with the model's data set (also under a batch extension) and
// the child program where the argument form looks for it.
class ChildModel : public ::testing::Test {
protected:
    vkrtest::TempDir dir;

    ChildModel()
    {
        for (const char *f : {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.lock"})
            fs::copy_file(buildDir() / "lib" / f, fs::path(dir.path()) / f);
        fs::copy_file(buildDir() / "lib" / "testmodel_.data", fs::path(dir.path()) / "testmodel_.data.b1");
        fs::create_directory(fs::path(dir.path()) / "circ.slaves_dir");
        fs::create_symlink(childProgram(), fs::path(dir.path()) / "circ.slaves_dir" / "childmodel_.exe");
    }

    // The outputs of a plain run of the model, one per interval end after
    // those of its initialisation, from a process of their own.
    std::vector<Outputs> plainRun(const Plan &run, std::string *results = nullptr)
    {
        const std::string file = dir.file("plain.bin");
        vkrtest::ChildOutcome o = vkrtest::runInChild(kSeconds, [&] {
            if (::chdir(dir.path().c_str()) != 0) return 2;
            _constructFileNames("testmodel_", nullptr);
            if (!childmodel::setUp(run.reals.data(), int(run.reals.size()), run.ints.data(),
                                   int(run.ints.size())))
                return 3;
            std::vector<Outputs> all(1);
            childmodel::outputs(all[0].data());
            for (double t : run.times) {
                all.emplace_back();
                if (!childmodel::step(t, all.back().data())) return 4;
            }
            PLXRUNTerminate();
            VKRSignalModelUnload();
            FILE *f = std::fopen(file.c_str(), "wb");
            if (!f) return 5;
            std::fwrite(all.data(), sizeof(Outputs), all.size(), f);
            return std::fclose(f) == 0 ? 0 : 6;
        });
        EXPECT_TRUE(o.exitedWith(0)) << o.describe();
        const std::string bytes = dir.read("plain.bin");
        std::vector<Outputs> all(bytes.size() / sizeof(Outputs));
        std::memcpy(all.data(), bytes.data(), all.size() * sizeof(Outputs));
        fs::remove(file);
        if (results) *results = dir.read("testmodel_.results");
        fs::remove(dir.file("testmodel_.results"));
        return all;
    }
};

// What a master saw of its child.
struct Seen {
    std::vector<Outputs> outputs;  // per interval end
    std::vector<int> flags;        // the discontinuity flag after each exchange
    int endStatus = -1;
    Outputs finalOutputs{};
};

// Fails the master's process with a line on standard error.
int fail(int code, const std::string &why)
{
    std::fprintf(stderr, "master: %s\n", why.c_str());
    return code;
}

enum class Form { File, Arguments };

void start(Form form, SlavePipes *pipes, const Plan &run, int nIn = childmodel::kInputs,
           int nOut = childmodel::kOutputs)
{
    int instance = 1;
    const int nReal = int(run.reals.size()), nInt = int(run.ints.size());
    if (form == Form::File)
        OpenPipe(kComponent, &instance, childProgram().c_str(), pipes, nReal, run.reals.data(),
                 nInt, run.ints.data(), nIn, nOut);
    else
        OpenPipeDP(kComponent, &instance, "models/childmodel", pipes, nReal, run.reals.data(), nInt,
                   run.ints.data(), nIn, nOut);
}

// One exchange in a locked evaluation (mode 2); the flag tells whether the
// child's answer reached the discontinuity protocol.
int exchange(SlavePipes *pipes, double t, Outputs &out)
{
    int instance = 1, *oldFlag = nullptr, *newFlag = nullptr;
    GetFlagAddresses(&oldFlag, &newFlag);
    *oldFlag = 2;
    *newFlag = 2;
    const int mode = 2;
    ProcessPipeStart(kComponent, &instance, pipes, 1, &t, &mode);
    ProcessPipeCollect(kComponent, &instance, pipes, childmodel::kOutputs, out.data());
    return *newFlag;
}

// The child closes its end when it exits; the master then closes its own.
void closeWhenGone(SlavePipes &pipes)
{
    char byte;
    while (::read(pipes.masterRead, &byte, 1) > 0) {
    }
    vkr::closeFd(pipes.masterRead);
    vkr::closeFd(pipes.masterWrite);
}

// Anything but 1 where the child expects the next step asks it to end the
// run now: its end status is 2.
int endEarly(SlavePipes &pipes, Seen &seen)
{
    const int end = 0;
    vkr::writeFully(pipes.masterWrite, &end, sizeof end);
    int instance = 1;
    int status = ProcessSlaveAtEnd(kComponent, &instance, &pipes, childmodel::kOutputs,
                                   seen.finalOutputs.data());
    closeWhenGone(pipes);
    return status;
}

// Runs the whole protocol as a master: start, every interval, the end
// status; the end-of-run functions then end the child.
void masterRun(Form form, const Plan &run, Seen &seen)
{
    SlavePipes pipes;
    start(form, &pipes, run);
    for (double t : run.times) {
        Outputs out{};
        seen.flags.push_back(exchange(&pipes, t, out));
        seen.outputs.push_back(out);
    }
    int instance = 1;
    seen.endStatus = ProcessSlaveAtEnd(kComponent, &instance, &pipes, childmodel::kOutputs,
                                       seen.finalOutputs.data());
    closeWhenGone(pipes);
}

// No process of ours is left, not even one waiting to be reaped.
bool noChildLeft()
{
    int status;
    return ::waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

// The checks of a run against the plain one; 0 when all hold.
int compare(const Seen &seen, const std::vector<Outputs> &plain)
{
    if (seen.outputs.size() + 1 != plain.size()) return fail(20, "number of outputs");
    int switches = 0;
    for (size_t i = 0; i < seen.outputs.size(); ++i) {
        if (std::memcmp(seen.outputs[i].data(), plain[i + 1].data(), sizeof(Outputs)) != 0)
            return fail(21, "outputs differ at interval " + std::to_string(i));
        const bool switched = plain[i + 1][childmodel::kSwitchCount] != plain[i][childmodel::kSwitchCount];
        switches += switched;
        if (seen.flags[i] != (switched ? 3 : 2))
            return fail(22, "flag " + std::to_string(seen.flags[i]) + " at interval " + std::to_string(i));
    }
    if (switches == 0) return fail(23, "the relay never switched");
    if (seen.endStatus != 1) return fail(24, "end status " + std::to_string(seen.endStatus));
    if (std::memcmp(seen.finalOutputs.data(), plain.back().data(), sizeof(Outputs)) != 0)
        return fail(25, "final outputs");
    return 0;
}

// The child's process id, from the master's "Child is %d" line.
pid_t startedChild()
{
    for (const vkrtest::Message &m : vkrtest::capturedMessages()) {
        int pid = -1;
        if (std::sscanf(m.text.c_str(), "Child is %d", &pid) == 1) return pid;
    }
    return -1;
}

// A master in a process of its own, in the directory, with a system whose
// circuit is kCircuit (a batch run with an extension). Its messages are
// captured while it runs and then passed on to the process's streams.
template <class Body>
vkrtest::ChildOutcome asMaster(const std::string &dir, const char *extension, Body body)
{
    return vkrtest::runInChild(kSeconds, [&] {
        if (::chdir(dir.c_str()) != 0) return 2;
        int code;
        {
            vkrtest::CurrentSystem system;
            ConstructFileNames(system.get(), kCircuit, extension);
            ValidateRuntype(8);
            vkrtest::MessageCapture capture;
            code = body();
            for (const vkrtest::Message &m : vkrtest::capturedMessages())
                std::fputs(m.text.c_str(), m.stream);
        }
        return code;
    });
}

// The end of the master's run ends its child; nothing of the child is left.
int endOfRun(int status)
{
    VkrCallAtEnd(status);
    if (!noChildLeft()) return fail(30, "a child is left");
    for (const char *f : {"VKRfileind", "VKRfileind.lock"})
        if (fs::exists(f)) return fail(31, std::string(f) + " is left");
    return status;
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(ChildModel, BothFormsRunLikeThePlainModelAndLeaveNothingBehind)
{
    Plan run;
    std::string plainResults;
    const std::vector<Outputs> plain = plainRun(run, &plainResults);
    ASSERT_EQ(plain.size(), run.times.size() + 1);
    ASSERT_GT(plainResults.size(), 1000u);

    for (Form form : {Form::File, Form::Arguments}) {
        vkrtest::ChildOutcome o = asMaster(dir.path(), nullptr, [&] {
            Seen seen;
            int stopped = vkrtest::stopStatus([&] { masterRun(form, run, seen); });
            if (stopped != -1) return fail(10, "stopped with " + std::to_string(stopped));
            if (int c = compare(seen, plain)) return c;
            return endOfRun(0);
        });
        EXPECT_TRUE(o.exitedWith(0)) << int(form) << ": " << o.describe();
        // The argument form's start line ends in a full stop.
        const size_t at = o.output.find("Child is ");
        ASSERT_NE(at, std::string::npos) << o.output;
        int pid = 0;
        char after = 0;
        EXPECT_EQ(std::sscanf(o.output.c_str() + at, "Child is %d%c", &pid, &after), 2);
        EXPECT_EQ(after, form == Form::File ? '\n' : '.') << int(form);
        EXPECT_NE(o.output.find("childmodel: joined its master\n"), std::string::npos) << o.output;
        if (form == Form::Arguments) {
            EXPECT_NE(o.output.find("File ./circ.hydp does not exist.\n"), std::string::npos) << o.output;
        }
        // The records the child kept back until its end are all in its file.
        EXPECT_TRUE(dir.read("testmodel_.results") == plainResults) << int(form);
        fs::remove(dir.file("testmodel_.results"));
    }
}

// A run without parameters keeps the data set's; a batch run hands the
// child "-batch" and the extension, with which it finds the master's fluid
// transfer file and names its own files.
TEST_F(ChildModel, WithoutParametersAndInABatchRun)
{
    Plan bare;
    bare.reals.clear();
    bare.ints.clear();
    bare.times.resize(10);
    const std::vector<Outputs> plain = plainRun(bare);
    ASSERT_EQ(plain.size(), bare.times.size() + 1);

    ::setenv("CHILDMODEL_COUNTS", "0 0", 1);
    vkrtest::ChildOutcome o = asMaster(dir.path(), nullptr, [&] {
        Seen seen;
        SlavePipes pipes;
        int stopped = vkrtest::stopStatus([&] {
            start(Form::File, &pipes, bare);
            for (double t : bare.times) {
                Outputs out{};
                exchange(&pipes, t, out);
                seen.outputs.push_back(out);
            }
            seen.endStatus = endEarly(pipes, seen);
        });
        if (stopped != -1) return fail(10, "stopped with " + std::to_string(stopped));
        for (size_t i = 0; i < seen.outputs.size(); ++i)
            if (std::memcmp(seen.outputs[i].data(), plain[i + 1].data(), sizeof(Outputs)) != 0)
                return fail(21, "outputs differ at interval " + std::to_string(i));
        if (seen.endStatus != 2) return fail(24, "end status " + std::to_string(seen.endStatus));
        return endOfRun(0);
    });
    ::unsetenv("CHILDMODEL_COUNTS");
    EXPECT_TRUE(o.exitedWith(0)) << o.describe();

    Plan run;
    run.times.resize(5);
    o = asMaster(dir.path(), "b1", [&] {
        const int index = 7;
        const double density = 850, bulk = 1.6e9, viscosity = 0.04, sat = -5e4, air = 0.1,
                     celsius = 40, poly = 1.4, spare = 0;
        fpspind_(&index, &density, &bulk, &viscosity, &sat, &air, &celsius, &poly, &spare);
        Seen seen;
        SlavePipes pipes;
        int stopped = vkrtest::stopStatus([&] {
            masterwritehydp();
            start(Form::Arguments, &pipes, run);
            Outputs out{};
            for (double t : run.times) exchange(&pipes, t, out);
            seen.endStatus = endEarly(pipes, seen);
        });
        if (stopped != -1) return fail(10, "stopped with " + std::to_string(stopped));
        if (seen.endStatus != 2) return fail(24, "end status " + std::to_string(seen.endStatus));
        return endOfRun(0);
    });
    EXPECT_TRUE(o.exitedWith(0)) << o.describe();
    EXPECT_NE(o.output.find("childmodel: 0 general, 0 fuel, 1 simple fluids from the master\n"),
              std::string::npos)
        << o.output;
    EXPECT_TRUE(fs::exists(dir.file("testmodel_.results.b1")));
}

// Each failure prints its messages and stops the master with status 1 well
// within the time limit; the end of the run leaves no child and no
// descriptor file.
TEST_F(ChildModel, FailuresStopTheMaster)
{
    dir.write("notes.txt", "not a program\n");
    Plan run;
    Plan two;
    two.reals.pop_back();
    Plan backwards;
    backwards.times = {0.05, 0.02};
    struct Case {
        const char *what;
        std::function<void()> master;
        std::vector<std::string> messages;
        size_t times = 1;  // how often the first message appears
    } cases[] = {
        {"missing program",
         [&] {
             SlavePipes pipes;
             int instance = 1;
             OpenPipe(kComponent, &instance, "no/such/program", &pipes, 0, nullptr, 0, nullptr, 1, 4);
         },
         {"\n\nCHILD0 instance 1\nExecutable file no/such/program does not exist.\nFatal.\n\n"}},
        {"file that is not a program",
         [&] {
             SlavePipes pipes;
             int instance = 1;
             OpenPipe(kComponent, &instance, "notes.txt", &pipes, 0, nullptr, 0, nullptr, 1, 4);
         },
         {"\n\nCHILD0 instance 1\nSpecified file is not executable or has invalid executable-file "
          "format\nCan't start notes.txt\n\n"}},
        {"3 real parameters against 2",
         [&] {
             SlavePipes pipes;
             start(Form::File, &pipes, two);
         },
         {"CHILD0 instance 1 number of real parameters is wrong\nFatal\n",
          "Executable " + childProgram().string() + " expects 3.\nCHILD0 instance 1 expects 2\n\n"}},
        {"child dying mid-run",
         [&] {
             SlavePipes pipes;
             start(Form::File, &pipes, run);
             Outputs out;
             exchange(&pipes, 0.01, out);
             const pid_t pid = startedChild();
             if (pid > 0 && ::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
             exchange(&pipes, 0.02, out);
         },
         {"CHILD0 instance 1 cannot write inputs to pipe\n"}},
        {"status 0 from the child",
         [&] {
             SlavePipes pipes;
             start(Form::Arguments, &pipes, run);
             Outputs out;
             for (double t : backwards.times) exchange(&pipes, t, out);
         },
         {"Slave associated with CHILD0 instance 1 has stopped running.\n"}, 2},
    };
    for (const Case &c : cases) {
        vkrtest::ChildOutcome o = asMaster(dir.path(), nullptr, [&] {
            const int stopped = vkrtest::stopStatus(c.master);
            return endOfRun(stopped == -1 ? 11 : stopped);
        });
        EXPECT_TRUE(o.exitedWith(1)) << c.what << ": " << o.describe();
        for (const std::string &m : c.messages)
            EXPECT_NE(o.output.find(m), std::string::npos) << c.what << ": " << o.output;
        EXPECT_EQ(occurrences(o.output, c.messages[0]), c.times) << c.what;
    }
}

fs::path handshakeChild() { return buildDir() / "tests" / "handshakechild"; }

// Takes every free descriptor of this process but the `room` lowest, so
// that its next opens fail past them, until release.
class Starved {
public:
    explicit Starved(int room)
    {
        if (room < 0) return;
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = 64;  // a bound on the descriptors taken
        limited_ = ::setrlimit(RLIMIT_NOFILE, &low) == 0;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
        for (int i = 0; i < room && !taken_.empty(); ++i) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }
    ~Starved() { release(); }
    void release()
    {
        for (int fd : taken_) ::close(fd);
        taken_.clear();
        if (limited_) ::setrlimit(RLIMIT_NOFILE, &saved_);
        limited_ = false;
    }

private:
    std::vector<int> taken_;
    rlimit saved_{};
    bool limited_ = false;
};

size_t openDescriptors()
{
    size_t n = 0;
    for (auto it = fs::directory_iterator("/proc/self/fd"); it != fs::directory_iterator(); ++it) ++n;
    return n;
}

// The host's reader of a child's captured stream: it only keeps the read
// end (the children here write nothing).
std::vector<int> &readEnds()
{
    static std::vector<int> fds;
    return fds;
}

int keepReadEnd(intptr_t handle, int)
{
    readEnds().push_back(int(handle));
    return 1;
}

// Every way a start or its handshake goes wrong, against a child that goes
// wrong so or a master short of descriptors: the messages, the stop (none
// when the start goes on), and nothing left behind by the end of the run.
// The master has 2 real and 1 integer parameters, 1 input and 1 output.
TEST_F(ChildModel, HandshakeFailures)
{
    const std::string program = handshakeChild().string();
    const std::string component = "\n\nCHILD0 instance 1\n";
    auto wrong = [&](const char *what, int child, int master) {
        return std::vector<std::string>{
            std::string("CHILD0 instance 1 number of ") + what + " is wrong\nFatal\n",
            "Executable " + program + " expects " + std::to_string(child) + ".\nCHILD0 instance 1 expects " +
                std::to_string(master) + "\n\n"};
    };
    const std::string noStderr = "Failed to create a pipe to collect stderr from a slave subsystem.\n";
    const std::string noStdout = "Failed to create a pipe to collect stdout from a slave subsystem.\n";
    // Descriptors the start takes, in order: two pipes (4), the lock on
    // the descriptor file (1), the descriptor file (1, closed at once: 5
    // remain taken), a capture pipe per stream (2 each).
    struct Case {
        const char *what;
        const char *child;  // HANDSHAKE_CHILD
        int room;           // descriptors left to the master, -1 all
        bool capture;       // with the host's reader of the child's streams
        bool argumentForm;  // OpenPipeDP in a batch run without extension
        int status;         // of the stop, -1 none
        std::vector<std::string> messages;
        std::vector<std::string> absent;
    } cases[] = {
        {"child gone at once", "gone", -1, false, false, 1,
         {"CHILD0 instance 1 cannot read from pipe\nFatal\n\n"}, {}},
        {"counts cut short", "send:2,1", -1, false, false, 1,
         {"CHILD0 instance 1 cannot read from pipe\nFatal\n\n"}, {}},
        {"real parameters", "send:3,1,1,1", -1, false, false, 1, wrong("real parameters", 3, 2), {}},
        {"integer parameters", "send:2,0,1,1", -1, false, false, 1, wrong("integer parameters", 0, 1), {}},
        {"inputs", "send:2,1,4,1", -1, false, false, 1, wrong("inputs", 4, 1), {}},
        {"outputs", "send:2,1,1,0", -1, false, false, 1, wrong("outputs", 0, 1), {}},
        {"child reading nothing", "deaf:2,1,1,1", -1, false, false, 1,
         {"CHILD0 instance 1 cannot write to pipe\nFatal\n\n"}, {}},
        {"child not confirming", "unconfirmed:2,1,1,1", -1, false, false, 1,
         {"CHILD0 instance 1 cannot get confirmation from executable\nFatal\n\n"}, {}},
        {"no descriptors for the pipes", "well:2,1,1,1", 3, false, false, 1,
         {component + "Can't establish pipe connection.\nFatal.\n\n"}, {"Child is"}},
        {"no descriptor for the descriptor file", "well:2,1,1,1", 5, false, false, 1,
         {component + "Cannot open file VKRFileint.\nFatal.\n\n"}, {"Child is"}},
        {"no descriptors to capture either stream", "well:2,1,1,1", 6, true, false, -1,
         {noStderr, noStdout}, {}},
        {"no descriptors to capture standard output", "well:2,1,1,1", 8, true, false, -1,
         {noStdout}, {noStderr}},
        {"batch run without an extension", "well:2,1,1,1", -1, false, true, 1,
         {"Batch run has invalid extension. \n"}, {"Child is"}},
    };
    for (const Case &c : cases) {
        vkrtest::ChildOutcome o = asMaster(dir.path(), c.argumentForm ? "" : nullptr, [&] {
            ::setenv("HANDSHAKE_CHILD", c.child, 1);
            if (c.capture)
                VkrNewDataStore(GetGlobalSystem(), VKR_PIPE_READER_ENTRY, 0, reinterpret_cast<void *>(&keepReadEnd));
            SlavePipes pipes{-1, -1, -1, -1};
            const double reals[2] = {1.5, 2.5};
            const int ints[1] = {3};
            int instance = 1;
            const size_t before = openDescriptors();
            Starved starved(c.room);
            const int stopped = vkrtest::stopStatus([&] {
                if (c.argumentForm)
                    OpenPipeDP(kComponent, &instance, "models/handshakechild", &pipes, 2, reals, 1, ints, 1, 1);
                else
                    OpenPipe(kComponent, &instance, program.c_str(), &pipes, 2, reals, 1, ints, 1, 1);
            });
            starved.release();
            vkr::closeFd(pipes.masterWrite);
            vkr::closeFd(pipes.masterRead);
            for (int fd : readEnds()) ::close(fd);
            if (openDescriptors() != before) return fail(32, "descriptors are left open");
            return endOfRun(stopped == -1 ? 0 : stopped);
        });
        EXPECT_TRUE(o.exitedWith(c.status == -1 ? 0 : c.status)) << c.what << ": " << o.describe();
        for (const std::string &m : c.messages)
            EXPECT_EQ(occurrences(o.output, m), 1u) << c.what << ": " << m << "\n" << o.output;
        for (const std::string &m : c.absent)
            EXPECT_EQ(o.output.find(m), std::string::npos) << c.what << ": " << m << "\n" << o.output;
    }
}

// Two masters in one directory start their children at the same moment,
// with different descriptor numbers; each child joins its own master and
// runs with its parameters. The second child reads a copy of the data set,
// as a run holds its results file for itself.
TEST_F(ChildModel, TwoMastersInOneDirectory)
{
    for (const char *suffix : {".sim", ".data", ".gp", ".lock"})
        fs::copy_file(fs::path(dir.path()) / (std::string("testmodel_") + suffix),
                      fs::path(dir.path()) / (std::string("second_") + suffix));
    Plan runs[2];
    runs[1].reals[0] = -3.0;
    const std::vector<Outputs> plain[2] = {plainRun(runs[0]), plainRun(runs[1])};

    vkrtest::ChildOutcome o = vkrtest::runInChild(kSeconds, [&] {
        if (::chdir(dir.path().c_str()) != 0) return 2;
        int gate[2];
        if (::pipe(gate) != 0) return 3;
        pid_t masters[2];
        for (int m = 0; m < 2; ++m) {
            std::fflush(nullptr);
            masters[m] = ::fork();
            if (masters[m] != 0) continue;
            ::close(gate[1]);
            // The other master's descriptors get other numbers.
            for (int k = 0; k < 3 * m; ++k) ::open("/dev/null", O_RDONLY);
            if (m == 1) ::setenv("CHILDMODEL_BASE", "second_", 1);
            char byte;
            while (::read(gate[0], &byte, 1) > 0) {
            }
            int code;
            {
                vkrtest::CurrentSystem system;
                ConstructFileNames(system.get(), kCircuit, nullptr);
                Seen seen;
                int stopped = vkrtest::stopStatus([&] { masterRun(Form::File, runs[m], seen); });
                code = stopped != -1 ? fail(10, "stopped") : compare(seen, plain[m]);
                VkrCallAtEnd(0);
            }
            std::exit(code);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        int code = 0;
        for (pid_t pid : masters) {
            int status = 0;
            if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                code = fail(40, "a master failed");
        }
        if (fs::exists("VKRfileind")) code = fail(31, "VKRfileind is left");
        return code;
    });
    EXPECT_TRUE(o.exitedWith(0)) << o.describe();
    EXPECT_EQ(occurrences(o.output, "childmodel: joined its master\n"), 2u) << o.output;
}

// The host's stand-in: the library's own text by channel, and readers of
// the child's captured streams that run until their end of file.
struct StandIn {
    ChannelsRedirector redirector{};
    std::mutex lock;
    std::string own[3], captured[3];
    bool ended[3] = {false, false, false};
    std::vector<std::thread> readers;

    StandIn()
    {
        redirector.write = [](ChannelsRedirector *self, int channel, const char *text) {
            StandIn *s = reinterpret_cast<StandIn *>(self);
            std::lock_guard<std::mutex> hold(s->lock);
            s->own[channel] += text;
        };
        redirector.startPipeReader = [](ChannelsRedirector *self, intptr_t handle, int channel) {
            StandIn *s = reinterpret_cast<StandIn *>(self);
            s->readers.emplace_back([s, fd = int(handle), channel] {
                char buffer[256];
                for (;;) {
                    ssize_t n = ::read(fd, buffer, sizeof buffer);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    std::lock_guard<std::mutex> hold(s->lock);
                    s->captured[channel].append(buffer, size_t(n));
                }
                ::close(fd);
                std::lock_guard<std::mutex> hold(s->lock);
                s->ended[channel] = true;
            });
            return 1;
        };
    }
};

TEST_F(ChildModel, OutputOfTheChildReachesTheHostsReaders)
{
    Plan run;
    vkrtest::ChildOutcome o = vkrtest::runInChild(kSeconds, [&] {
        if (::chdir(dir.path().c_str()) != 0) return 2;
        StandIn host;
        if (_setChannelsRedirector(&host.redirector) != 1) return fail(3, "no redirector");
        Seen seen;
        int stopped = vkrtest::stopStatus([&] { masterRun(Form::File, run, seen); });
        // Both readers end with the child.
        for (std::thread &t : host.readers) t.join();
        int code = 0;
        if (stopped != -1) code = fail(10, "stopped with " + std::to_string(stopped));
        if (host.readers.size() != 2 || !host.ended[1] || !host.ended[2]) code = fail(50, "readers");
        if (host.captured[1].find("childmodel: joined its master\n") == std::string::npos)
            code = fail(51, "standard output of the child: " + host.captured[1]);
        if (host.captured[2].find("childmodel: run ended at 0.6\n") == std::string::npos)
            code = fail(52, "standard error of the child: " + host.captured[2]);
        if (host.own[1].find("Child is ") == std::string::npos) code = fail(53, "own text");
        VkrCallAtEnd(0);
        VKRSignalModelUnload();
        return code;
    });
    EXPECT_TRUE(o.exitedWith(0)) << o.describe();
    // Nothing of the child went to the streams the master was started with.
    EXPECT_EQ(o.output.find("childmodel:"), std::string::npos) << o.output;
}

}  // namespace
