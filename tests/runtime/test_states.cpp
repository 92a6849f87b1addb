#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_system.h"
#include "tests/model/child_process.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"

namespace {

class States : public ::testing::Test {
protected:
    vkrtest::MessageCapture cap;
    vkrtest::CurrentSystem current{5, 5, 5, 0};
    VKRSystem *sys = current.get();
    vkrtest::TempDir dir;

    void SetUp() override { ASSERT_NE(sys, nullptr); }
    void TearDown() override { VkrCallAtEnd(0); }
    std::string circuit() const { return dir.file("circ_"); }
    void writeLock(const std::string &content) { dir.write("circ_.lock", content); }
    std::string locked() const
    {
        std::string s;
        for (int i = 0; i < sys->nExplicit; ++i)
            s += std::to_string(sys->locked[i]);
        return s;
    }
};

TEST_F(States, LockFileVariants)
{
    using namespace std::string_literals;
    struct Case {
        std::string content;
        const char *flags;
        int unreadFrom;       // 0: every state read
        int nulAt = 0;        // the value holding a NUL byte, told first
        const char *notWhole = nullptr;  // the value that is no whole integer, told first
        int values = 0;  // more values than states, told before the file is read
        int sixthOn = 0;  // the line of value 6, the first not read
    };
    const Case cases[] = {
        {"1 0 1 1 0\n", "10110", 0},
        {"1\n0\n1\n0\n1\n9 9\n", "10101", 0, 0, nullptr, 7, 6},  // surplus not read
        // Read value by value, whatever its lines: an empty line moves nothing.
        {"1 0\n\n1\n1\n0 1\n", "10110", 0, 0, nullptr, 6, 5},
        // A last line of blanks, no-break spaces, other Unicode blanks,
        // invisible characters or the DOS end-of-file byte holds no value,
        // and such a line among the values is a blank too.
        {"1\n0\n1\n1\n0\n\xC2\xA0 \xA0\n\x1A", "10110", 0},
        {"1\n0\n1\n1\n0\n\xE3\x80\x80\xE2\x80\xAF\n\xEF\xBB\xBF\n", "10110", 0},
        {"1\n0\n1\n1\n0\n\xC2\xA0\n1\n", "10110", 0, 0, nullptr, 6, 7},
        {"1 \xC2\xA0 0 1\n\xE2\x80\x8B\n1 0 \xA0\n", "10110", 0},
        {"1 1 1", "11100", 4},                 // truncated
        {"1 x 1 1 1", "10000", 2},             // not a number
        {"", "00000", 1},
        // A NUL byte would end the text of the value it stands in or after.
        {"1 1 1 1 1\0"s "0\n", "11110", 5, 5},
        {"1 0 1\0"s "1 0\n", "10000", 3, 3},
        {"1 \0"s "1 1 1 1\n", "10000", 2, 2},
        {"1 -\0"s "1 1 1 1\n", "10000", 2, 2},
        {"1 1 1 1 1\n\0"s, "11111", 0, 0, nullptr, 6, 2},  // past the values read
        // A flag that is no whole integer would lock (4294967297 as 1) or
        // unlock (4294967296 as 0) its state without a word.
        {"0 4294967297 0 0 0\n", "00000", 2, 2, "4294967297"},
        {"1 4294967296 1 1 1\n", "10000", 2, 2, "4294967296"},
        {"1 1 1O 1 1\n", "11000", 3, 3, "1O"},
        {"1 1 1 0.5 1\n", "11100", 4, 4, "0.5"},
    };
    for (const Case &c : cases) {
        for (int i = 0; i < 5; ++i)
            sys->locked[i] = 1;
        cap.clear();
        writeLock(c.content);
        SetUpLockedStates(circuit().c_str());
        EXPECT_EQ(locked(), c.flags) << c.content;
        std::string want;
        if (c.values)
            want = "\nWarning: file '" + circuit() + ".lock' holds " + std::to_string(c.values) +
                   " values for 5 explicit states: " +
                   (c.values == 6 ? "value 6, on line " + std::to_string(c.sixthOn) + ", is"
                                  : "values 6 to " + std::to_string(c.values) + ", from line " +
                                        std::to_string(c.sixthOn) + " on, are") +
                   " not read, and a value added among the others moves every later value to the next explicit "
                   "state.\n";
        if (c.notWhole)
            want += "\nFile '" + circuit() + ".lock' holds '" + c.notWhole + "' at value " + std::to_string(c.nulAt) +
                   ", which is not an integer from -2147483648 to 2147483647.\n";
        else if (c.nulAt)
            want += "\nFile '" + circuit() + ".lock' holds a NUL byte at value " + std::to_string(c.nulAt) + ".\n";
        if (c.unreadFrom)
            want += "Cannot read file " + circuit() + ".lock.\nWill assume explicit states " +
                    std::to_string(c.unreadFrom) + " to 5 are unlocked.\n";
        EXPECT_EQ(cap.err(), want) << c.content;
    }
}

// Every form of the table as the second flag, values after it on its line:
// read, or the states from it on unlocked, a refused token told first.
TEST_F(States, EveryFormReadByTheOneRule)
{
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        SCOPED_TRACE(f.token);
        for (int i = 0; i < 5; ++i)
            sys->locked[i] = 1;
        cap.clear();
        writeLock("0 " + f.token + " 0 0 0\n");
        SetUpLockedStates(circuit().c_str());
        const vkrtest::Reads reads = f.beforeValues(f.asInt);
        if (reads == vkrtest::Reads::value) {
            EXPECT_EQ(sys->locked[1], f.integer);
            EXPECT_EQ(cap.err(), "");
            continue;
        }
        if (reads == vkrtest::Reads::blank) {
            // Skipped: four flags, the last state unlocked.
            EXPECT_EQ(locked(), "00000");
            EXPECT_EQ(cap.err(), "Cannot read file " + circuit() + ".lock.\nWill assume explicit states 5 to 5 are unlocked.\n");
            continue;
        }
        EXPECT_EQ(locked(), "00000");
        const std::string unread =
            "Cannot read file " + circuit() + ".lock.\nWill assume explicit states 2 to 5 are unlocked.\n";
        EXPECT_EQ(cap.err(), reads == vkrtest::Reads::text
                                 ? unread
                                 : "\nFile '" + circuit() + ".lock' holds '" + f.shown() + "' at value 2" +
                                       f.refusalEnd(true) + unread);
    }
}

// The locked-states file in every layout of its bytes (line ends, a
// byte-order mark): the same locks, without a word.
TEST_F(States, EveryLayoutReadAsWrittenWithLf)
{
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts("1\n0\n1\n1\n0\n")) {
        for (int i = 0; i < 5; ++i)
            sys->locked[i] = 0;
        cap.clear();
        writeLock(l.text);
        SetUpLockedStates(circuit().c_str());
        EXPECT_EQ(locked(), "10110") << l.name;
        EXPECT_EQ(cap.err(), "") << l.name;
    }
}

// Line ends that change within the file are told with the line where they
// change, and more lines than explicit states with their count; the values
// are read as before, free of lines, the rest not read.
TEST_F(States, LayoutsThatMoveValuesAreTold)
{
    const std::string path = circuit() + ".lock";
    for (const vkrtest::MixedLayout &l : vkrtest::mixedLayouts("1\n0\n1\n1\n0\n\n", 3, path)) {
        cap.clear();
        writeLock(l.text);
        SetUpLockedStates(circuit().c_str());
        EXPECT_EQ(locked(), "10110") << l.name;
        EXPECT_EQ(cap.err(), l.told) << l.name;
    }
    cap.clear();
    writeLock("1\n0\r1\n1\n0\n1\n");
    SetUpLockedStates(circuit().c_str());
    EXPECT_EQ(locked(), "10110");
    EXPECT_EQ(cap.err(), "\nWarning: line 2 of file '" + path +
                             "' ends with a CR alone, the lines before it with LF: each ends a line.\n"
                             "\nWarning: file '" + path +
                             "' holds 6 values for 5 explicit states: value 6, on line 6, is not read, and a value "
                             "added among the others moves every later value to the next explicit state.\n");
    // Values written on one line are no surplus.
    cap.clear();
    writeLock("1 0 1 1 0\n");
    SetUpLockedStates(circuit().c_str());
    EXPECT_EQ(cap.err(), "");
}

// A locked-states file given as a FIFO is read whole: a pipe cannot be read
// twice, so its values are not counted first, and none is taken by that.
TEST_F(States, ALockFileThroughAFifoIsReadWhole)
{
    const std::string fifo = circuit() + ".lock";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto outcome = vkrtest::runInChild(vkrtest::ChildLimit::cpu(10), [&] {
        std::thread writer([&] {
            const std::string text = "1\n0\n1\n1\n0\n1\n";
            const int fd = ::open(fifo.c_str(), O_WRONLY);
            if (fd >= 0 && ::write(fd, text.data(), text.size()) != ssize_t(text.size())) std::puts("short write");
            if (fd >= 0) ::close(fd);
        });
        SetUpLockedStates(circuit().c_str());
        writer.join();
        std::printf("%s [%s]", locked().c_str(), cap.err().c_str());
        return 0;
    });
    EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
    EXPECT_EQ(outcome.output, "10110 []");
}

TEST_F(States, MissingLockFileLeavesEveryStateUnlocked)
{
    SetUpLockedStates(circuit().c_str());
    EXPECT_EQ(locked(), "00000");
    EXPECT_EQ(cap.err(), "Unable to open file " + circuit() + ".lock\n");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(IsStateLocked(i), 0);
}

// A locked-states file that is there but cannot be opened is told with the
// system's reason after the line a missing one gives, which stays alone for
// a file that is not there. No state is locked, and a stabilizing run, whose
// locks the file would set, stops. A folder opens, and is a file whose
// first value cannot be read. Read by an ordinary user: root reads any
// file.
TEST_F(States, ALockFileThatCannotBeReadIsToldWithItsReason)
{
    namespace fs = std::filesystem;
    const std::string path = circuit() + ".lock";
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *reason;  // nullptr: read as no file
        bool opens = false;
    };
    const Case cases[] = {
        {"no file", [] {}, nullptr},
        {"a link to no file", [&] { fs::create_symlink(dir.file("nowhere"), path); }, nullptr},
        {"a folder", [&] { fs::create_directory(path); }, nullptr, true},
        {"a link to itself", [&] { fs::create_symlink(path, path); }, "Too many levels of symbolic links"},
        {"no read permission",
         [&] {
             writeLock("1 1 1 1 1\n");
             fs::permissions(path, fs::perms::none);
         },
         "Permission denied"},
    };
    for (const Case &c : cases) {
        fs::remove_all(path);
        c.make();
        for (const int runType : {8, 4, 4 | 8}) {
            const vkrtest::ChildOutcome out = vkrtest::runInChild(30, [&] {
                if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 3;
                ValidateRuntype(runType);
                cap.clear();
                const int status = vkrtest::stopStatus([&] { SetUpLockedStates(circuit().c_str()); });
                std::fputs((cap.err() + "locked: " + locked()).c_str(), stdout);
                return status < 0 ? 0 : status;
            });
            const bool stops = c.reason && (runType & 4);
            std::string want = c.opens ? "Cannot read file " + path +
                                             ".\nWill assume explicit states 1 to 5 are unlocked.\n"
                                       : "Unable to open file " + path + "\n";
            if (c.reason) want += std::string(c.reason) + "\n";
            if (stops) want += "The stabilizing run stops rather than run with no state locked.\n";
            EXPECT_TRUE(out.exitedWith(stops ? 1 : 0)) << c.what << ", run type " << runType << ": " << out.describe();
            EXPECT_EQ(out.output, want + "locked: 00000") << c.what << ", run type " << runType;
        }
    }
}

TEST_F(States, LockedStateQueriesOutsideTheListStop)
{
    writeLock("0 1 0 0 1");
    SetUpLockedStates(circuit().c_str());
    EXPECT_EQ(IsStateLocked(1), 1);
    EXPECT_EQ(IsStateLocked(4), 1);
    const struct {
        int index;
        const char *text;
    } cases[] = {
        {5, "Fatal error in IsStateLocked.\nRequest for status of explicit state number 6"
            " but there are 5 explicit states.\nTerminating the simulation.\n\n"},
        {-1, "Fatal error in IsStateLocked.\nRequest for status of explicit state number 0"
             ".\nTerminating the simulation.\n\n"},
    };
    for (const auto &c : cases) {
        cap.clear();
        EXPECT_EQ(vkrtest::stopStatus([&] { IsStateLocked(c.index); }), 1);
        EXPECT_EQ(cap.err(), c.text);
    }
}

TEST_F(States, LockedStatesFromMemory)
{
    const int flags[] = {1, 0, 1, 0, 1, 1};
    EXPECT_EQ(SetUpLockedStatesFromMemory(sys, 4, flags), 1);
    EXPECT_EQ(SetUpLockedStatesFromMemory(sys, 6, nullptr), 1);
    EXPECT_EQ(locked(), "00000");
    EXPECT_EQ(SetUpLockedStatesFromMemory(sys, 6, flags), 0);
    EXPECT_EQ(locked(), "10101");
}

TEST_F(States, DisabledStatesZeroTheirDerivatives)
{
    int off = 0, on = 1, bad = 2;
    EXPECT_EQ(enableState_(&sys->y[1], &off), 1);
    EXPECT_EQ(enableState_(&sys->y[1], &off), 1);
    EXPECT_EQ(enableState_(&sys->y[3], &off), 1);
    StateStatus *table = InitializeEnableStatesIfNecessary();
    EXPECT_EQ(table->disabledCount, 2);
    int i1 = 1, i2 = 2;
    EXPECT_EQ(getStateStatus_(&i1), 0);
    EXPECT_EQ(getStateStatus_(&i2), 1);

    double yd[5] = {1, 2, 3, 4, 5};
    applyStateStatus(yd, 5);
    EXPECT_EQ(yd[0], 1);
    EXPECT_EQ(yd[1], 0);
    EXPECT_EQ(yd[3], 0);
    EXPECT_EQ(yd[4], 5);

    EXPECT_EQ(enableState_(&sys->y[1], &on), 1);
    EXPECT_EQ(enableState_(&sys->y[3], &on), 1);
    EXPECT_EQ(table->disabledCount, 0);
    double again[5] = {1, 2, 3, 4, 5};
    applyStateStatus(again, 5);
    EXPECT_EQ(again[1], 2);

    EXPECT_EQ(enableState_(&sys->y[1], &bad), 0);
    EXPECT_EQ(cap.err(), "");
    double elsewhere = 0;
    EXPECT_EQ(enableState_(&elsewhere, &off), 0);
    EXPECT_EQ(cap.err(), "\nEnableState error: variable not found in Y array.\n");
    EXPECT_EQ(table->disabledCount, 0);
}

TEST_F(States, StatusTableIsFreedAtTheEndOfTheRun)
{
    int off = 0;
    enableState_(&sys->y[0], &off);
    VkrCallAtEnd(0);
    int i0 = 0;
    EXPECT_EQ(getStateStatus_(&i0), 1);  // a fresh table
    FreeStateStatus();
    double yd[2] = {1, 2};
    applyStateStatus(yd, 2);  // no table: nothing to do
    EXPECT_EQ(yd[0], 1);
}

TEST_F(States, AssemblyFlag)
{
    EXPECT_EQ(IsAssemblyNecessary_(), 0);
    int one = 1;
    SetAssemblyNecessary_(&one);
    EXPECT_EQ(IsAssemblyNecessary_(), 1);
}

}  // namespace
