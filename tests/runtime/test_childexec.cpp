// Child model executables without a child program: the bytes each side of
// the exchange reads and writes (the peer's part written into or read from
// the pipes here), the statuses of the master's collection and of the
// child's end, transfers larger than a pipe holds, a dead peer without a
// SIGPIPE death, the descriptor file, starting programs that run to
// completion, and the end of children not yet reaped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_master.h"
#include "runtime/vkr_process.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_slave.h"
#include "tests/model/child_process.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;
using vkrtest::stopStatus;

namespace {

// The time limit each runInChild process gets, and the alarm that ends the stray process in
// KillChild if nothing else does.
constexpr unsigned kSeconds = 30;

// One pipe, both ends closed at the end of the test.
struct Pipe {
    int fd[2] = {-1, -1};
    // A failed pipe only marks the test failed; the ends stay -1.
    Pipe() { EXPECT_EQ(::pipe(fd), 0); }
    ~Pipe()
    {
        vkr::closeFd(fd[0]);
        vkr::closeFd(fd[1]);
    }
    int r() const { return fd[0]; }
    int w() const { return fd[1]; }
    void closeWrite() { vkr::closeFd(fd[1]); }
    void closeRead() { vkr::closeFd(fd[0]); }
};

template <typename T>
void put(int fd, std::initializer_list<T> values)
{
    // Each value goes out as its raw native bytes, the layout the code under test reads. An ASSERT
    // here returns only from put, so the calling test goes on.
    for (T v : values) ASSERT_EQ(::write(fd, &v, sizeof v), ssize_t(sizeof v));
}

// Whatever the pipe holds now (its write end still open elsewhere).
std::vector<char> drain(int fd)
{
    std::vector<char> bytes;
    // Non-blocking mode makes the loop stop when the pipe is empty (read gives -1) instead of
    // waiting on a writer that is still open; the old flags are put back afterwards.
    int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + n);
    ::fcntl(fd, F_SETFL, flags);
    return bytes;
}

// Builds the bytes a side is expected to write: the ints, then the doubles, then the trailing
// ints, each in native size and order. With 4-byte ints and 8-byte doubles, bytesOf({}, {0.1, 0.2,
// 0.3}, {2}) is 3*8 + 4 = 28 bytes.
std::vector<char> bytesOf(std::initializer_list<int> ints, std::initializer_list<double> doubles = {},
                          std::initializer_list<int> after = {})
{
    std::vector<char> b;
    auto add = [&](const void *p, size_t n) {
        const char *c = static_cast<const char *>(p);
        b.insert(b.end(), c, c + n);
    };
    for (int i : ints) add(&i, sizeof i);
    for (double d : doubles) add(&d, sizeof d);
    for (int i : after) add(&i, sizeof i);
    return b;
}

class ChildExec : public ::testing::Test {
protected:
    vkrtest::CurrentSystem current;
    vkrtest::MessageCapture capture;
    Pipe toChild, fromChild;
    // The test plays the child: it writes replies into fromChild.w() and reads what the master
    // sent from toChild.r(). The other two slots are -1.
    SlavePipes pipes{-1, toChild.w(), fromChild.r(), -1};
    int *oldFlag = nullptr;
    int *newFlag = nullptr;
    // Shows up in every expected message as "instance 2".
    int instance = 2;

    void SetUp() override
    {
        // Both flags start at 2 before each test; only an answer of 1 from the child moves the new
        // flag, to 3.
        GetFlagAddresses(&oldFlag, &newFlag);
        *oldFlag = 2;
        *newFlag = 2;
    }
};

TEST_F(ChildExec, MasterExchangeBytesAndTheAnswerToTheDiscontinuityProtocol)
{
    struct Case {
        int answer;
        int flagAfter;
    } cases[] = {{0, 2}, {1, 3}};
    for (const Case &c : cases) {
        *newFlag = 2;
        // The child's reply is queued before the call, two outputs then the answer, so ProcessPipe
        // can read it without blocking.
        put<double>(fromChild.w(), {1.25, -2.5});
        put<int>(fromChild.w(), {c.answer});
        const double inputs[3] = {0.1, 0.2, 0.3};
        double outputs[2] = {0, 0};
        const int mode = 2;
        ProcessPipe("CHLD", &instance, &pipes, 3, inputs, 2, outputs, &mode);
        // In this form the master sends only the three inputs and then the mode 2, with no leading
        // integer.
        EXPECT_EQ(drain(toChild.r()), bytesOf({}, {0.1, 0.2, 0.3}, {2}));
        EXPECT_EQ(outputs[0], 1.25);
        EXPECT_EQ(outputs[1], -2.5);
        EXPECT_EQ(*newFlag, c.flagAfter) << c.answer;
    }
    // The form with statuses: a leading 1 from the master, a status from the child.
    put<int>(fromChild.w(), {1});
    put<double>(fromChild.w(), {4.5});
    put<int>(fromChild.w(), {0});
    const double input = 0.4;
    double output = 0;
    const int mode = 1;
    // Start and collect are separate calls; the expected bytes are the leading 1, the input 0.4
    // and the mode 1, and the reply 4.5 with status 0 gives the output.
    ProcessPipeStart("CHLD", &instance, &pipes, 1, &input, &mode);
    ProcessPipeCollect("CHLD", &instance, &pipes, 1, &output);
    EXPECT_EQ(drain(toChild.r()), bytesOf({1}, {0.4}, {1}));
    EXPECT_EQ(output, 4.5);
    EXPECT_EQ(capture.err(), "");
}

TEST_F(ChildExec, MasterTransferFailuresStopTheRun)
{
    const double input = 1.0;
    double output = 0.0;
    const int mode = 0;
    // Points at the fixture's instance, so every message below names instance 2.
    int *n = &instance;
    struct Case {
        const char *what;
        std::function<void(Pipe &to, Pipe &from)> prepare;
        std::function<void(SlavePipes *)> call;
        const char *message;
        const char *out;
    } cases[] = {
        {"status 0 from the child", [](Pipe &, Pipe &from) { put<int>(from.w(), {0}); },
         [&](SlavePipes *p) { ProcessPipeCollect("CHLD", n, p, 1, &output); },
         "Slave associated with CHLD instance 2 has stopped running.\n",
         "Slave associated with CHLD instance 2 has stopped running.\n"},
        {"outputs cut short",
         [](Pipe &, Pipe &from) {
             put<double>(from.w(), {1.0});
             // One double where two are asked for, then end of file, so the read falls short.
             from.closeWrite();
         },
         [&](SlavePipes *p) { ProcessPipeCollect2("CHLD", n, p, 2, &output); },
         "CHLD instance 2 cannot read output from pipe\n", ""},
        {"no status at all", [](Pipe &, Pipe &from) { from.closeWrite(); },
         [&](SlavePipes *p) { ProcessPipeCollect("CHLD", n, p, 1, &output); },
         "CHLD instance 2 cannot read output from pipe\n", ""},
        {"inputs to a child that is gone", [](Pipe &to, Pipe &) { to.closeRead(); },
         [&](SlavePipes *p) { ProcessPipe("CHLD", n, p, 1, &input, 1, &output, &mode); },
         "CHLD instance 2 cannot write inputs to pipe\n", ""},
        {"the mode to a child that is gone", [](Pipe &to, Pipe &) { to.closeRead(); },
         [&](SlavePipes *p) { ProcessPipeStart2("CHLD", n, p, 0, nullptr, &mode); },
         "CHLD instance 2 cannot write discontinuity variable to pipe\n", ""},
        {"the leading 1 to a child that is gone", [](Pipe &to, Pipe &) { to.closeRead(); },
         [&](SlavePipes *p) { ProcessPipeStart("CHLD", n, p, 1, &input, &mode); },
         "CHLD instance 2 cannot write inputs to pipe\n", ""},
    };
    for (const Case &c : cases) {
        // Fresh pipes for each case, so an end closed by one case does not reach the next.
        Pipe to, from;
        c.prepare(to, from);
        SlavePipes p{-1, to.w(), from.r(), -1};
        capture.clear();
        // stopStatus gives the status the run stopped with. Every case here must stop with 1;
        // elsewhere -1 marks a call that returned normally.
        EXPECT_EQ(stopStatus([&] { c.call(&p); }), 1) << c.what;
        EXPECT_EQ(capture.err(), c.message) << c.what;
        // Only the status-0 case also prints to standard output.
        EXPECT_EQ(capture.out(), c.out) << c.what;
    }
}

TEST_F(ChildExec, EndStatusOfTheChild)
{
    // The status opens the bytes: 1 is followed by the outputs, a 0 and the final result. "final
    // outputs and status" gives output 7.5 and result 5; a final 0 gives result 0 and the "did not
    // terminate" line on standard output. "gone without a word" sends nothing and closes the pipe,
    // and the expected message is the same as for a 0.
    struct Case {
        const char *what;
        std::vector<char> bytes;
        bool closed;
        int result;
        double output;
        const char *err;
        const char *out;
    } cases[] = {
        {"ended at once", bytesOf({2}), false, 2, 0.0, "", ""},
        {"final outputs and status", bytesOf({1}, {7.5}, {0, 5}), false, 5, 7.5, "", ""},
        {"terminate failed", bytesOf({1}, {7.5}, {0, 0}), false, 0, 7.5, "",
         "ProcessSlaveAtEnd: Slave did not terminate successfully.\n"},
        {"stopped", bytesOf({0}), false, 0, 0.0,
         "ProcessSlaveAtEnd: Slave associated with CHLD instance 2 has stopped running.\n"
         "A continuation run might not be possible.\n",
         ""},
        {"gone without a word", {}, true, 0, 0.0,
         "ProcessSlaveAtEnd: Slave associated with CHLD instance 2 has stopped running.\n"
         "A continuation run might not be possible.\n",
         ""},
        {"another value", bytesOf({9}), false, 9, 0.0, "", ""},
    };
    for (const Case &c : cases) {
        Pipe from;
        // A fresh reply pipe for each case; nothing the call may write toward the child is checked
        // here.
        SlavePipes p{-1, toChild.w(), from.r(), -1};
        // The closed case has no bytes, so nothing is written for it.
        if (!c.bytes.empty()) {
            ASSERT_EQ(::write(from.w(), c.bytes.data(), c.bytes.size()), ssize_t(c.bytes.size()));
        }
        if (c.closed) from.closeWrite();
        capture.clear();
        double output = 0.0;
        EXPECT_EQ(ProcessSlaveAtEnd("CHLD", &instance, &p, 1, &output), c.result) << c.what;
        EXPECT_EQ(output, c.output) << c.what;
        EXPECT_EQ(capture.err(), c.err) << c.what;
        EXPECT_EQ(capture.out(), c.out) << c.what;
    }
}

// The child's half: handshake and exchange bytes, its answer by the
// master's mode, and the child mark. The mark stays for the process.
TEST_F(ChildExec, ChildHandshakeAndExchange)
{
    // The mark is checked before the first handshake, so this expects nothing earlier in the
    // process to have made it.
    EXPECT_EQ(IsSlaveSystem(), 0);
    // The child's view: the end it reads from first, then the end it writes to.
    int fds[2] = {toChild.r(), fromChild.w()};
    // The parameters the child reads, two reals and one integer, matching nReal and nInt.
    put<double>(toChild.w(), {3.5, 4.5});
    put<int>(toChild.w(), {7});
    int nReal = 2, nInt = 1, nIn = 1, nOut = 2;
    double reals[2] = {0, 0};
    int ints[1] = {0};
    connecDP_(fds, &nReal, reals, &nInt, ints, &nIn, &nOut);
    // The child sends nReal, nInt, nIn, nOut (2, 1, 1, 2) and then a 1; the call without
    // parameters gives 0, 0, 1, 2, 1 in the same order.
    EXPECT_EQ(drain(fromChild.r()), bytesOf({2, 1, 1, 2, 1}));
    EXPECT_EQ(reals[0], 3.5);
    EXPECT_EQ(reals[1], 4.5);
    EXPECT_EQ(ints[0], 7);
    EXPECT_EQ(IsSlaveSystem(), 1);

    // Without parameters nothing follows the counts but the confirmation.
    int none = 0;
    connecDP_(fds, &none, nullptr, &none, nullptr, &nIn, &nOut);
    EXPECT_EQ(drain(fromChild.r()), bytesOf({0, 0, 1, 2, 1}));

    struct Case {
        int mode, changed, answer;
    } cases[] = {{2, 1, 1}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    for (const Case &c : cases) {
        put<double>(toChild.w(), {0.75});
        put<int>(toChild.w(), {c.mode});
        double input = 0;
        int mode = -1;
        getinp_(fds, &nIn, &input, &mode);
        EXPECT_EQ(input, 0.75);
        EXPECT_EQ(mode, c.mode);
        int changed = c.changed;
        chedis_(&changed);
        const double outputs[2] = {1.5, 2.5};
        senout_(fds, &nOut, outputs);
        // senout_ writes the outputs and then the answer.
        EXPECT_EQ(drain(fromChild.r()), bytesOf({}, {1.5, 2.5}, {c.answer})) << c.mode << " " << c.changed;
    }
}

// Transfers go on until complete, also past what a pipe holds at once, and
// a short one stops the run with its own message.
TEST_F(ChildExec, RawTransfers)
{
    // 100000 doubles are 800000 bytes, far more than a pipe holds at once. The writer thread has
    // to run while getdouble reads, or sendouble would block with no reader.
    std::vector<double> sent(100000);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = double(i) * 0.5;
    std::vector<double> got(sent.size());
    int count = int(sent.size());
    int writeFd = toChild.w();
    int readFd = toChild.r();
    std::thread writer([&] {
        // The thread passes its own count, so the two calls never share an int.
        int n = count;
        sendouble(&writeFd, &n, sent.data());
    });
    getdouble(&readFd, &count, got.data());
    writer.join();
    EXPECT_EQ(got, sent);

    std::vector<int> ints = {1, -2, 3};
    int three = 3;
    // Three ints fit in the pipe, so the send finishes before the read without a thread.
    sendinteger(&writeFd, &three, ints.data());
    std::vector<int> back(3);
    getinteger(&readFd, &three, back.data());
    EXPECT_EQ(back, ints);

    struct Case {
        const char *what;
        std::function<void(int *fd, int *n)> call;
        bool reader;
        const char *message;
    } cases[] = {
        {"reals cut short", [](int *fd, int *n) { double d[2]; getdouble(fd, n, d); }, true,
         "\n\nCannot read real numbers from pipe.\nFatal.\n"},
        {"integers cut short", [](int *fd, int *n) { int i[2]; getinteger(fd, n, i); }, true,
         "\n\nCannot read integer numbers from pipe.\nFatal.\n"},
        {"reals to nobody", [](int *fd, int *n) { double d[2] = {1, 2}; sendouble(fd, n, d); }, false,
         "\n\nCannot write real numbers to pipe.\nFatal.\n"},
        {"integers to nobody", [](int *fd, int *n) { int i[2] = {1, 2}; sendinteger(fd, n, i); }, false,
         "\n\nCannot write integer numbers to pipe.\nFatal.\n"},
    };
    for (const Case &c : cases) {
        Pipe p;
        int fd;
        // Reader cases get one int and then end of file, short of the two asked for. Writer cases
        // write into a pipe whose read end is closed.
        if (c.reader) {
            put<int>(p.w(), {1});
            p.closeWrite();
            fd = p.r();
        } else {
            p.closeRead();
            fd = p.w();
        }
        int two = 2;
        capture.clear();
        EXPECT_EQ(stopStatus([&] { c.call(&fd, &two); }), 1) << c.what;
        EXPECT_EQ(capture.err(), c.message) << c.what;
    }
    // The writes to nobody raised no signal that is still waiting.
    sigset_t pending;
    sigpending(&pending);
    // A write to a closed pipe raises SIGPIPE; this checks that none is left pending in this
    // process.
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST_F(ChildExec, DescriptorFile)
{
    vkrtest::TempDir dir;
    const fs::path before = fs::current_path();
    // getfino reads the descriptor file from the current directory, so the test works inside the
    // temporary directory.
    fs::current_path(dir.path());
    using namespace std::string_literals;
    const std::string unread = "\n\nCannot read file numbers from VKRfilind\nFatal\n\n";
    struct Case {
        const char *what;
        std::optional<std::string> content;  // none: no file
        int status;
        std::string message;
    } cases[] = {
        {"two numbers", "12\n13\n", -1, ""},
        {"no file", std::nullopt, 1, "\n\nCannot open file VKRfilind\nFatal\n\n"},
        {"one number", "12\n", 1, unread},
        {"no number", "read\nwrite\n", 1, unread},
        // A NUL byte would end the text of the descriptor it stands after.
        {"second cut", "12\n13\0"s "4\n", 1, "\nFile 'VKRfileind' holds a NUL byte at value 2.\n" + unread},
        {"first cut", "1\0"s "2\n13\n", 1, "\nFile 'VKRfileind' holds a NUL byte at value 1.\n" + unread},
        // A descriptor that is no whole integer would be another one (4294967309 as 13).
        {"second past the int range", "12\n4294967309\n", 1,
         "\nFile 'VKRfileind' holds '4294967309' at value 2, which is not an integer from -2147483648 to "
         "2147483647.\n" + unread},
        {"first with a letter", "1O\n13\n", 1,
         "\nFile 'VKRfileind' holds '1O' at value 1, which is not an integer from -2147483648 to 2147483647.\n" +
             unread},
    };
    for (const Case &c : cases) {
        // remove does not throw on a missing file, and it makes sure the "no file" case really has
        // none.
        fs::remove(VKR_FILEIND_NAME);
        if (c.content) dir.write(VKR_FILEIND_NAME, *c.content);
        capture.clear();
        int fds[2] = {-1, -1};
        // Only a case that returned without stopping (-1) has its descriptors checked.
        EXPECT_EQ(stopStatus([&] { getfino(fds); }), c.status) << c.what;
        EXPECT_EQ(capture.err(), c.message) << c.what;
        if (c.status == -1) {
            EXPECT_EQ(fds[0], 12);
            EXPECT_EQ(fds[1], 13);
        }
    }
    // The file in every layout of its bytes (line ends, a byte-order mark).
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts("12\n13\n")) {
        dir.write(VKR_FILEIND_NAME, l.text);
        capture.clear();
        int fds[2] = {-1, -1};
        EXPECT_EQ(stopStatus([&] { getfino(fds); }), -1) << l.name;
        EXPECT_EQ(fds[0], 12) << l.name;
        EXPECT_EQ(fds[1], 13) << l.name;
        EXPECT_EQ(capture.err(), "") << l.name;
    }
    // Every form of the table as the second descriptor: a blank leaves it missing.
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        dir.write(VKR_FILEIND_NAME, "12\n" + f.token + "\n");
        capture.clear();
        int fds[2] = {-1, -1};
        const int status = stopStatus([&] { getfino(fds); });
        // Forms that read as a value must be taken as that descriptor. Text and blank forms stop
        // with only the generic message; any other refused form first gets a line that quotes it.
        if (f.asInt == vkrtest::Reads::value) {
            EXPECT_EQ(status, -1) << f.token;
            EXPECT_EQ(fds[1], f.integer) << f.token;
            continue;
        }
        EXPECT_EQ(status, 1) << f.token;
        EXPECT_EQ(capture.err(), (f.asInt == vkrtest::Reads::text || f.asInt == vkrtest::Reads::blank
                                      ? ""
                                      : "\nFile 'VKRfileind' holds '" + f.shown() + "' at value 2" + f.refusalEnd(true)) +
                                     unread)
            << f.token;
    }
    // The old directory is restored before dir is destroyed, so the process is not left in a
    // removed directory.
    fs::current_path(before);
}

// Programs that run to completion: their exit status, a signal, and the
// starts that fail, each in a process of its own with a time limit.
TEST(StartExec, StatusesAndFailures)
{
    vkrtest::TempDir dir;
    // Marked executable, but its content is no program, so starting it must fail on format.
    const std::string garbage = dir.write("garbage", "this is no program\n");
    ::chmod(garbage.c_str(), 0755);
    // A valid script left without execute permission, for the "not executable" case.
    const std::string plain = dir.write("plain", "#!/bin/sh\nexit 0\n");
    ::chmod(plain.c_str(), 0644);
    struct Case {
        const char *what;
        std::vector<std::string> argv;  // argv[0] is the executable
        bool search;
        std::string result;             // "stop=<status>" or "result=<value>"
        std::vector<std::string> messages;
    } cases[] = {
        {"success", {"/bin/sh", "-c", "exit 0"}, false, "result=0", {"Child is "}},
        {"exit status", {"/bin/sh", "-c", "exit 3"}, false, "result=3",
         {"\n\nEXEC instance 4\n", "Executable /bin/sh ended with status 3.\n"}},
        {"signal", {"/bin/sh", "-c", "kill -9 $$"}, false, "result=-1",
         {"Executable /bin/sh was ended by signal 9.\n"}},
        {"searched along the path", {"sh", "-c", "exit 0"}, true, "result=0", {"Child is "}},
        {"missing file", {dir.file("none")}, false, "stop=1",
         {"\n\nEXEC instance 4\n", "File '" + dir.file("none") + "' does not exist or is not an executable.\nFatal.\n\n"}},
        {"not executable", {plain}, false, "stop=1",
         {"File '" + plain + "' does not exist or is not an executable.\nFatal.\n\n"}},
        {"not found along the path", {"vkr-no-such-program"}, true, "stop=1",
         {"\n\nEXEC instance 4\n", "File or path is not found\n", "Can't start vkr-no-such-program\n\n"}},
        {"no program format", {garbage}, false, "stop=1",
         {"Specified file is not executable or has invalid executable-file format\n",
          "Can't start " + garbage + "\n\n"}},
    };
    for (const Case &c : cases) {
        // Each start runs in its own process under the time limit, so a run that stops or a
        // started program cannot affect the test process.
        vkrtest::ChildOutcome o = vkrtest::runInChild(kSeconds, [&] {
            vkrtest::CurrentSystem current;
            std::vector<std::string> args = c.argv;
            std::vector<char *> argv;
            // The char pointers point into args, which outlives the call; the null entry ends the
            // list as exec expects.
            for (std::string &a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            int instance = 4;
            int result = 0;
            int status = stopStatus([&] {
                result = c.search ? startexecp("EXEC", &instance, argv[0], argv.data())
                                  : startexec("EXEC", &instance, argv[0], argv.data());
            });
            // Printed to standard output, which the outcome collects, so a stop can be told apart
            // from a returned value.
            if (status >= 0)
                std::printf("stop=%d\n", status);
            else
                std::printf("result=%d\n", result);
            // The program is reaped, and nothing ends it again at the end.
            VkrCallAtEnd(0);
            errno = 0;
            // -1 with ECHILD means no child is left unreaped; any other result exits 2 and fails
            // exitedWith(0).
            const bool noChild = ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
            return noChild ? 0 : 2;
        });
        EXPECT_TRUE(o.exitedWith(0)) << c.what << ": " << o.describe();
        EXPECT_NE(o.output.find(c.result + "\n"), std::string::npos) << c.what << ": " << o.output;
        for (const std::string &m : c.messages)
            EXPECT_NE(o.output.find(m), std::string::npos) << c.what << ": " << m << "\n" << o.output;
    }
}

// Descriptors opened without close-on-exec, below and above the kept one,
// stay with this process; the kept one reaches the program.
TEST(SpawnProgram, OnlyTheKeptDescriptorsReachTheProgram)
{
    vkrtest::ChildOutcome o = vkrtest::runInChild(kSeconds, [&] {
        // The descriptor opened before the pipe and the one opened after it lie on both sides of
        // the pipe's numbers. The script checks through /proc/self/fd that, of these four, only
        // pipeFds[1] exists in the shell.
        const int below = ::open("/dev/null", O_RDONLY);
        int pipeFds[2];
        if (below < 0 || ::pipe(pipeFds) != 0) return 2;
        const int above = ::open("/dev/null", O_RDONLY);
        if (above < 0) return 2;
        auto present = [](int fd, bool yes) {
            return std::string(yes ? "[ -e" : "[ ! -e") + " /proc/self/fd/" + std::to_string(fd) + " ]";
        };
        std::string script = present(pipeFds[1], true) + " && " + present(below, false) + " && " +
                             present(pipeFds[0], false) + " && " + present(above, false);
        char sh[] = "/bin/sh", dashC[] = "-c";
        char *argv[] = {sh, dashC, script.data(), nullptr};
        vkr::SpawnRequest request;
        request.path = "/bin/sh";
        request.argv = argv;
        // The single descriptor the program may inherit.
        request.keep = &pipeFds[1];
        request.keepCount = 1;
        pid_t pid = -1;
        int status = 0;
        // Exit codes 2, 3 and 4 mark setup or spawn failures; the shell exits 0 only when all four
        // checks hold.
        if (vkr::spawnProgram(request, &pid) != 0 || !vkr::waitProgram(pid, &status)) return 3;
        std::printf("%s\n", script.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
    });
    EXPECT_TRUE(o.exitedWith(0)) << o.describe();
}

// Only a child not yet reaped is ended: never a pid <= 0, never a process
// that is not a child of this one (a reaped child's id may be reused).
TEST(KillChild, EndsOnlyLiveChildrenOfItsOwn)
{
    // A process that is not a child of the one that calls killchild.
    pid_t stranger = ::fork();
    // Forked by the test process before runInChild, so it is a sibling of the process that calls
    // killchild, not its child. The alarm ends it if nothing else does; pause waits for a signal.
    if (stranger == 0) {
        ::alarm(kSeconds);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(stranger, 0);
    vkrtest::ChildOutcome o = vkrtest::runInChild(kSeconds, [&] {
        vkrtest::MessageCapture capture;
        killchild(0, 0);
        killchild(0, -1);
        killchild(0, int(stranger));
        // A signal of 0 only checks that the process still exists; all three calls above must have
        // left it alone.
        if (::kill(stranger, 0) != 0) return 3;

        // A live child is ended and reaped; an ended one only reaped.
        char sleep[] = "/bin/sleep", seconds[] = "30";
        char *argv[] = {sleep, seconds, nullptr};
        vkr::SpawnRequest request;
        request.path = "/bin/sleep";
        request.argv = argv;
        pid_t live = -1;
        if (vkr::spawnProgram(request, &live) != 0) return 4;
        pid_t ended = ::fork();
        if (ended == 0) ::_exit(0);
        siginfo_t info{};
        ::waitid(P_PID, id_t(ended), &info, WEXITED | WNOWAIT);
        killchild(0, int(live));
        killchild(0, int(ended));
        errno = 0;
        // No child may be left to reap: killchild must have reaped both.
        if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) return 5;
        return capture.err().empty() ? 0 : 6;
    });
    EXPECT_TRUE(o.exitedWith(0)) << o.describe();
    // The stranger has to survive the child's calls; afterwards it is killed and reaped so that no
    // process is left behind.
    EXPECT_EQ(::kill(stranger, 0), 0) << "the stranger was ended";
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

}  // namespace
