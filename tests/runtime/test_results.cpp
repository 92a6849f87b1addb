// Results output: the file layout byte by byte, save flags, continuation
// and old-final-values runs, refusals that keep the old file, the disabled
// switch, the size limit, the slave buffer and the state titles.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_results.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_system.h"
#include "tests/model/child_process.h"
#include "tests/runtime/fifo_writer.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;
using vkrtest::doubleAt;
using vkrtest::intAt;
using vkrtest::MessageCapture;
using vkrtest::slurp;
using vkrtest::stopStatus;

namespace {

constexpr int kVars = 10;

// The printing evaluation fills variable i with 10 t + i.
void evalVars(VKRSystem *s, double t, double *, double *, int, int *)
{
    for (int i = 0; i < kVars; ++i) s->vars[i] = 10.0 * t + i;
}

class Results : public ::testing::Test {
public:
    void SetUp() override { newSystem(8); }
    void TearDown() override
    {
        if (s) DeleteGlobalSystem(&s);
    }

    // A fresh system, as a new run of the same model would have.
    void newSystem(int runType, const char *resultsName = nullptr)
    {
        if (s) DeleteGlobalSystem(&s);
        s = InitGlobalSystem(2, kVars, 2, 0);
        ASSERT_NE(s, nullptr);
        SetGlobalSystem(s);
        s->eval = evalVars;
        VkrSetInputDir(s, dir.c_str());
        VkrSetOutputDir(s, dir.c_str());
        VkrSetModelBaseName(s, "model_", nullptr);
        if (resultsName) VkrSetResultFileName(s, resultsName);
        VkrConstructFileName(s);
        s->options->monitor = 2;
        s->options->finalTime = 100.0;
        ValidateRuntype(runType);
        capture.clear();
    }

    fs::path resultsPath() const { return dir / "model_.results"; }

    // The numbers of the variables the save flags save.
    std::vector<int> savedVariables() const
    {
        std::vector<int> saved;
        for (int i = 0; i < kVars; ++i)
            if (s->results->saveFlags[i]) saved.push_back(i);
        return saved;
    }

    void writeSaveFlags(const std::string &text)
    {
        std::ofstream(dir / "model_.ssf") << text;
    }

    int open(double *t0 = nullptr)
    {
        double t = 0.0;
        return VkrReadFile(s, t0 ? t0 : &t, s->y);
    }

    void record(double t)
    {
        evalVars(s, t, nullptr, nullptr, 0, nullptr);
        VKRResOutputResults(s, t);
    }

    // Overwrites bytes of the results file in place.
    void patch(long at, const void *data, size_t bytes)
    {
        std::fstream io(resultsPath(), std::ios::in | std::ios::out | std::ios::binary);
        io.seekp(at);
        io.write(static_cast<const char *>(data), std::streamsize(bytes));
    }

    // Appends bytes to the results file.
    void grow(size_t bytes)
    {
        std::ofstream(resultsPath(), std::ios::binary | std::ios::app) << std::string(bytes, '\x7f');
    }

    // Runs one whole results file with records at the given times.
    void run(std::initializer_list<double> times)
    {
        open();
        for (double t : times) record(t);
        CloseResultsFile(s);
    }

    bool freeToOthers() const { return vkrtest::freeToLock(resultsPath()); }

    vkrtest::TempDir temp;
    fs::path dir = temp.path();
    VKRSystem *s = nullptr;
    MessageCapture capture;
};

TEST_F(Results, EveryVariableSaved)
{
    // Made at the opening, written from the first record on.
    open();
    auto bytes = slurp(resultsPath());
    ASSERT_TRUE(bytes.empty());
    for (int k = 1; k <= 3; ++k) {
        record(0.5 * k);
        bytes = slurp(resultsPath());
        ASSERT_EQ(bytes.size(), 8u + size_t(k) * (kVars + 1) * 8);
        EXPECT_EQ(intAt(bytes, 0), k);
        EXPECT_EQ(intAt(bytes, 4), kVars);
    }
    for (int k = 0; k < 3; ++k) {
        size_t at = 8 + size_t(k) * (kVars + 1) * 8;
        EXPECT_EQ(doubleAt(bytes, at), 0.5 * (k + 1));
        for (int i = 0; i < kVars; ++i)
            EXPECT_EQ(doubleAt(bytes, at + 8 * (i + 1)), 5.0 * (k + 1) + i);
    }
    EXPECT_EQ(CloseResultsFile(s), 0);
    EXPECT_EQ(CloseResultsFile(s), -1);
}

TEST_F(Results, SavedSubsetWithFullLastState)
{
    writeSaveFlags("1\n0\n0\n0\n0\n7\n0\n0\n0\n-1\n");
    open();
    EXPECT_EQ(s->results->savedCount, 3);
    const size_t header = 8 + 3 * 4;
    const size_t full = (kVars + 1) * 8;
    auto bytes = slurp(resultsPath());
    ASSERT_TRUE(bytes.empty());
    for (int k = 1; k <= 3; ++k) {
        record(k);
        bytes = slurp(resultsPath());
        ASSERT_EQ(bytes.size(), header + size_t(k) * 4 * 8 + full);
        EXPECT_EQ(intAt(bytes, 0), k);
        EXPECT_EQ(intAt(bytes, 4), -3);
        EXPECT_EQ(intAt(bytes, 8), 0);
        EXPECT_EQ(intAt(bytes, 12), 5);
        EXPECT_EQ(intAt(bytes, 16), 9);
        size_t at = header + size_t(k - 1) * 4 * 8;
        EXPECT_EQ(doubleAt(bytes, at), double(k));
        EXPECT_EQ(doubleAt(bytes, at + 8), 10.0 * k + 0);
        EXPECT_EQ(doubleAt(bytes, at + 16), 10.0 * k + 5);
        EXPECT_EQ(doubleAt(bytes, at + 24), 10.0 * k + 9);
        size_t last = header + size_t(k) * 4 * 8;
        EXPECT_EQ(doubleAt(bytes, last), double(k));
        for (int i = 0; i < kVars; ++i) EXPECT_EQ(doubleAt(bytes, last + 8 * (i + 1)), 10.0 * k + i);
    }
}

TEST_F(Results, SaveFlagLines)
{
    using namespace std::string_literals;
    const std::string path = (dir / "model_.ssf").string();
    const std::string none = "\nWarning: no save flag can be read from '" + path + "': no variable is saved.\n";
    auto nulAt = [&](int line) { return "\nFile '" + path + "' holds a NUL byte at line " + std::to_string(line) + ".\n"; };
    auto notWhole = [&](int line, const std::string &flag) {
        return "\nFile '" + path + "' holds '" + flag + "' at line " + std::to_string(line) +
               ", which is not an integer from -2147483648 to 2147483647.\n";
    };
    // A line past the last variable is not read, and told.
    auto surplus = [&](int lines) {
        return "\nWarning: file '" + path + "' holds " + std::to_string(lines) + " lines for 10 variables: " +
               (lines == 11 ? "line 11 is" : "lines 11 to " + std::to_string(lines) + " are") +
               " not read, and a line added among the others moves every later value to the next variable.\n";
    };
    struct Case {
        std::string text;
        std::vector<int> saved;
        std::string told;
    };
    const Case cases[] = {
        {"", {}, none},
        {"1\nabc\n  3 trailing\n", {0, 2}, ""},
        {"0\n" + std::string(5000, 'x') + "\n1\n", {2}, ""},  // a long line stays one line
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, surplus(12)},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\n \n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        // A last line of blanks, no-break spaces (UTF-8 or Windows-1252),
        // other Unicode blanks, invisible characters or the DOS end-of-file
        // byte holds no flag.
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\x1A", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\xE3\x80\x80\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\xEF\xBB\xBF", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\xE2\x80\xAF\t\xE2\x80\x87\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\r\n\x1A", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\xC2\xA0\n\t\xA0 \x1A\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\xC2\xA0\n1\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, surplus(12)},
        // An empty line is a flag's line too: one among the flags moves the
        // rest, and the line it pushes out is told.
        {"1\n\n1\n1\n1\n1\n1\n1\n1\n1\n1\n", {0, 2, 3, 4, 5, 6, 7, 8, 9}, surplus(11)},
        // A NUL byte would end the line's text there: its flag is not read.
        {"1\n1\0"s "0\n1\n", {0, 2}, nulAt(2)},
        {"\0"s "1\n1\n", {1}, nulAt(1)},
        {"0\0"s "1\n", {}, nulAt(1) + none},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\0"s, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, surplus(11)},  // past the lines used
        // A flag that is no whole integer would be read as another (0O as 0,
        // 4294967296 as a flag set, 1x as 1): told, its variable not saved.
        {"1\n0O\n1\n", {0, 2}, notWhole(2, "0O")},
        {"4294967296\n1\n", {1}, notWhole(1, "4294967296")},
        {"1x\n", {}, notWhole(1, "1x") + none},
    };
    for (const Case &c : cases) {
        writeSaveFlags(c.text);
        newSystem(8);
        open();
        const std::vector<int> saved = savedVariables();
        EXPECT_EQ(saved, c.saved) << c.text.substr(0, 40);
        int expectedHeader = c.saved.size() == size_t(kVars) ? 8 : 8 + 4 * int(c.saved.size());
        EXPECT_EQ(s->results->headerBytes, expectedHeader);
        EXPECT_EQ(capture.err(), c.told) << c.text.substr(0, 40);
    }
    fs::remove(dir / "model_.ssf");
    newSystem(8);
    open();
    EXPECT_EQ(s->results->savedCount, kVars);
}

// Every form of the table as the second flag: read, or its variable left
// unsaved, a refused token told.
TEST_F(Results, EveryFormOfASaveFlagReadByTheOneRule)
{
    const std::string path = (dir / "model_.ssf").string();
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        SCOPED_TRACE(f.token);
        writeSaveFlags("1\n" + f.token + "\n1\n");
        newSystem(8);
        open();
        const bool saved = f.asInt == vkrtest::Reads::value && f.integer != 0;
        EXPECT_EQ(s->results->saveFlags[1], saved ? 1 : 0);
        EXPECT_EQ(capture.err(), f.asInt == vkrtest::Reads::refused
                                     ? "\nFile '" + path + "' holds '" + f.shown() + "' at line 2" + f.refusalEnd(true)
                                     : "");
    }
}

// The save-flag file in every layout of its bytes (line ends, a byte-order
// mark): line k still saves variable k - 1, without a word.
TEST_F(Results, EveryLayoutOfTheSaveFlagFile)
{
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts("1\n0\n0\n1\n1\n")) {
        writeSaveFlags(l.text);
        newSystem(8);
        open();
        const std::vector<int> saved = savedVariables();
        EXPECT_EQ(saved, (std::vector<int>{0, 3, 4})) << l.name;
        EXPECT_EQ(capture.err(), "") << l.name;
    }
}

// Line k is variable k - 1: line ends that change within the file are told
// with the line where they change; each line is read where its line end
// puts it. A stray CR ("1<CR>0" for 10) moves every later flag, told as
// well by the line too many.
TEST_F(Results, SaveFlagLineEndsThatChangeAreTold)
{
    const std::string path = (dir / "model_.ssf").string();
    for (const vkrtest::MixedLayout &l : vkrtest::mixedLayouts("1\n1\n0\n1\n0\n1\n1\n0\n1\n", 4, path)) {
        writeSaveFlags(l.text);
        newSystem(8);
        open();
        EXPECT_EQ(savedVariables(), (std::vector<int>{0, 1, 3, 5, 6, 8})) << l.name;
        EXPECT_EQ(capture.err(), l.told) << l.name;
    }
    writeSaveFlags("1\n0\n0\n1\r0\n0\n0\n0\n0\n0\n1\n");
    newSystem(8);
    open();
    EXPECT_EQ(savedVariables(), (std::vector<int>{0, 3}));
    EXPECT_EQ(capture.err(), "\nWarning: line 4 of file '" + path +
                                 "' ends with a CR alone, the lines before it with LF: each ends a line.\n"
                                 "\nWarning: file '" + path +
                                 "' holds 11 lines for 10 variables: line 11 is not read, and a line added among the "
                                 "others moves every later value to the next variable.\n");
}

TEST_F(Results, ContinuationAppends)
{
    for (const char *flags : {"", "1\n0\n1\n"}) {
        writeSaveFlags(flags);
        if (!*flags) fs::remove(dir / "model_.ssf");
        newSystem(8);
        run({0.0, 1.0, 2.0});

        newSystem(8 | 1);
        double t0 = 0.0;
        open(&t0);
        EXPECT_EQ(t0, 2.0) << flags;
        EXPECT_EQ(s->vars[3], 23.0) << flags;
        EXPECT_TRUE(isconrun_());
        record(3.0);
        record(4.0);
        CloseResultsFile(s);

        // Same bytes as one run writing all five records.
        auto appended = slurp(resultsPath());
        newSystem(8);
        run({0.0, 1.0, 2.0, 3.0, 4.0});
        EXPECT_EQ(appended, slurp(resultsPath())) << flags;
        EXPECT_EQ(intAt(appended, 0), 5);
        EXPECT_EQ(capture.err(), "");
    }
}

TEST_F(Results, ContinuationRefusesResultsItCannotUse)
{
    struct Case {
        const char *name;
        std::function<void(Results &)> spoil;
        const char *message;
    };
    const char *changed = "\nNumber of variables to be saved has changed,\ncannot perform continuation run.\n";
    const Case cases[] = {
        {"save flags changed", [](Results &f) { f.writeSaveFlags("1\n1\n"); }, changed},
        {"other variable count",
         [](Results &f) {
             std::fstream io(f.resultsPath(), std::ios::in | std::ios::out | std::ios::binary);
             int32_t h = kVars + 2;
             io.seekp(4);
             io.write(reinterpret_cast<const char *>(&h), 4);
         },
         changed},
        {"truncated",
         [](Results &f) { fs::resize_file(f.resultsPath(), fs::file_size(f.resultsPath()) - 5); },
         "\nResults file '%s' cannot be read back,\ncannot perform continuation run.\n"},
        {"count beyond the records",
         [](Results &f) {
             std::fstream io(f.resultsPath(), std::ios::in | std::ios::out | std::ios::binary);
             int32_t r = 9;
             io.write(reinterpret_cast<const char *>(&r), 4);
         },
         "\nResults file '%s' cannot be read back,\ncannot perform continuation run.\n"},
        {"negative count",
         [](Results &f) {
             const int32_t r = -3;
             f.patch(0, &r, sizeof r);
         },
         "\nResults file '%s' holds a negative record count (-3),\ncannot perform continuation run.\n"},
        {"unreadable", [](Results &f) { fs::permissions(f.resultsPath(), fs::perms::none); },
         "\nResults file '%s' cannot be opened: Permission denied,\ncannot perform continuation run.\n"},
    };
    for (const Case &c : cases) {
        fs::remove(dir / "model_.ssf");
        newSystem(8);
        run({0.0, 1.0, 2.0});
        auto intact = slurp(resultsPath());
        c.spoil(*this);
        bool unreadable = std::string(c.name) == "unreadable";
        if (unreadable && ::geteuid() == 0) continue;  // root reads anything
        auto before = unreadable ? intact : slurp(resultsPath());

        newSystem(8 | 1);
        EXPECT_EQ(stopStatus([&] { open(); }), 1) << c.name;
        std::string expected = c.message;
        if (auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, resultsPath().string());
        EXPECT_EQ(capture.err(), expected) << c.name;
        fs::permissions(resultsPath(), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(slurp(resultsPath()), before) << c.name;
    }
}

TEST_F(Results, AFailedWriteLeavesTheLastCommittedRecordAndItsState)
{
    // Every variable saved, the limit cutting a record; or some, cutting the
    // full state that follows the new record over the place of the last
    // one. The record written at once, or flushed from a slave's buffer.
    struct Case {
        const char *flags;
        bool slave;
        int fits;  // bytes of the failing write within the limit
    };
    const Case cases[] = {{"", false, 20}, {"", true, 100}, {"1\n0\n0\n1\n", false, 90}, {"1\n0\n0\n1\n", true, 100}};
    for (const Case &c : cases) {
        const std::string name = std::string(*c.flags ? "some saved" : "all saved") + (c.slave ? ", slave " : ", ") +
                                 std::to_string(c.fits);
        fs::remove(dir / "model_.ssf");
        if (*c.flags) writeSaveFlags(c.flags);
        newSystem(8);
        open();
        record(0.0);
        record(1.0);
        s->results->countAtFlush = s->results->recordCount;
        const auto committed = slurp(resultsPath());
        auto outcome = vkrtest::runInChild(30, [&] {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = committed.size() - (*c.flags ? (kVars + 1) * 8 : 0) + size_t(c.fits);
            setrlimit(RLIMIT_FSIZE, &limit);
            const int status = stopStatus([&] {
                if (!c.slave) {
                    record(2.0);
                    return;
                }
                for (double t : {2.0, 3.0}) {
                    evalVars(s, t, nullptr, nullptr, 0, nullptr);
                    VKRResOutputResultsSlave(s, t);
                }
                VKRResFlushResultsSlave(s);
            });
            std::fputs(capture.err().c_str(), stdout);
            return status;
        });
        EXPECT_TRUE(outcome.exitedWith(1)) << name << ": " << outcome.describe();
        EXPECT_EQ(outcome.output, "Cannot write to file `" + resultsPath().string() + "'\nFile too large\n") << name;
        EXPECT_EQ(slurp(resultsPath()), committed) << name;

        // A continuation goes on from the last committed record.
        newSystem(8 | 1);
        double t0 = 0.0;
        open(&t0);
        EXPECT_EQ(t0, 1.0) << name;
        EXPECT_EQ(s->vars[3], 13.0) << name;
        EXPECT_EQ(capture.err(), "") << name;
    }
}

TEST_F(Results, AFullStateThatIsNotTheLastRecordsIsNeverRead)
{
    // What a write cut short, or a run stopped inside it, leaves: the next
    // record over the start of the full state, with part of its own state.
    writeSaveFlags("1\n0\n0\n1\n");
    const size_t header = 8 + 2 * 4;
    const long state = long(header + 3 * 3 * 8);
    struct Case {
        const char *name;
        std::function<void(Results &)> tear;
    };
    const Case cases[] = {
        {"next record over it",
         [&](Results &f) {
             const double next[] = {3.0, 30.0, 33.0, 3.0, 30.0};
             f.patch(state, next, sizeof next);
         }},
        {"its time only", [&](Results &f) { const double t = 3.0; f.patch(state, &t, sizeof t); }},
        {"a saved value only", [&](Results &f) { const double v = 99.0; f.patch(state + 4 * 8, &v, sizeof v); }},
        // Neither the committed length nor one whole record more: a record
        // written over the full state in part, or a stranger's bytes after it.
        {"12 bytes more", [&](Results &f) { f.grow(12); }},
        {"a record less a byte more", [&](Results &f) { f.grow(3 * 8 - 1); }},
        {"a record and a byte more", [&](Results &f) { f.grow(3 * 8 + 1); }},
        {"two records more", [&](Results &f) { f.grow(2 * 3 * 8); }},
    };
    for (const Case &c : cases) {
        for (int bit : {1, 2}) {
            newSystem(8);
            run({0.0, 1.0, 2.0});
            c.tear(*this);
            const auto torn = slurp(resultsPath());
            newSystem(8 | bit);
            EXPECT_EQ(stopStatus([&] { open(); }), 1) << c.name << bit;
            EXPECT_EQ(capture.err(), "\nResults file '" + resultsPath().string() +
                                         "' ends with a full state that is not its last record's," +
                                         (bit == 1 ? "\ncannot perform continuation run.\n"
                                                   : "\ncannot use old final values.\n"))
                << c.name << bit;
            EXPECT_EQ(slurp(resultsPath()), torn) << c.name << bit;
        }
    }
}

// A run stopped as a kill stops it, at a byte of its results file's writes.
struct Stopped {};
size_t gBudget = 0;

// Writes while the budget lasts: what fits of the write that passes it is
// down (a count, 4 bytes, goes whole or not at all), and the run stops.
ssize_t writeUntilStopped(int fd, const void *data, size_t bytes)
{
    if (bytes > gBudget) {
        if (bytes > sizeof(int32_t) && gBudget > 0 && ::write(fd, data, gBudget) < 0) ADD_FAILURE();
        throw Stopped{};
    }
    gBudget -= bytes;
    return ::write(fd, data, bytes);
}

// Variable 0 keeps one value; the others move with the time and with each
// evaluation, so that two records of one time differ.
int gEvaluation = 0;
void evalEvents(VKRSystem *s, double t, double *, double *, int, int *)
{
    s->vars[0] = 7.0;
    for (int i = 1; i < kVars; ++i) s->vars[i] = 10.0 * t + i + 0.25 * gEvaluation;
}

// A record at a time already recorded (a continuation's first, the second of
// a discontinuity), stopped at every byte of its writes: a continuation and
// a run from old final values go on from the last counted record's state,
// or from the whole record after it, or refuse the file and leave it as it
// is; never from a state pieced together from two records.
TEST_F(Results, ARecordStoppedAtAnyByteLeavesAStateOrARefusal)
{
    struct Flags {
        const char *name;
        const char *text;  // nullptr: no save-flag file
    };
    const Flags flagSets[] = {{"every variable saved", nullptr},
                              {"nothing saved", "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n"},
                              {"one constant saved", "1\n"},
                              {"some saved", "1\n0\n0\n1\n"}};
    const auto put = [&](double t, int evaluation) {
        gEvaluation = evaluation;
        s->eval = evalEvents;
        evalEvents(s, t, nullptr, nullptr, 0, nullptr);
        VKRResOutputResults(s, t);
    };
    const auto stateOf = [](double t, int evaluation) {
        std::vector<double> v(kVars, 7.0);
        for (int i = 1; i < kVars; ++i) v[size_t(i)] = 10.0 * t + i + 0.25 * evaluation;
        return v;
    };
    const std::string refusal = "\nResults file '" + resultsPath().string() +
                                "' ends with a full state that is not its last record's,";
    for (const Flags &f : flagSets) {
        fs::remove(dir / "model_.ssf");
        if (f.text) writeSaveFlags(f.text);
        for (const bool continued : {true, false}) {
            // The bytes of the record's commit: the record, its full state
            // when some variables are not saved, and R.
            size_t values = 0;
            for (size_t budget = 0; budget == 0 || budget <= values + 4; ++budget) {
                // Every byte near the ends, and next to each double's bounds.
                if (budget > 8 && budget + 8 < values + 4 && budget % 8 != 0 && budget % 8 != 7) continue;
                const std::string what = std::string(f.name) +
                                         (continued ? ", a continuation's first record, "
                                                    : ", a discontinuity's second record, ") +
                                         "stopped after " + std::to_string(budget) + " bytes";
                newSystem(8);
                open();
                for (int k = 0; k < 3; ++k) put(k, k);
                const bool some = s->results->savedCount != kVars;
                values = (s->results->savedCount + 1) * 8 + (some ? (kVars + 1) * 8 : 0);
                if (continued) {
                    newSystem(8 | 1);
                    double t0 = 0.0;
                    open(&t0);
                    ASSERT_EQ(t0, 2.0) << what;
                }
                gBudget = budget;
                vkr::resultsWrite = writeUntilStopped;
                bool stopped = false;
                try {
                    put(2.0, 3);
                } catch (const Stopped &) {
                    stopped = true;
                }
                vkr::resultsWrite = ::write;
                EXPECT_EQ(stopped, budget < values + 4) << what;
                newSystem(8);  // the stopped run's file closed
                const auto left = slurp(resultsPath());

                // The evaluation whose state is read back: the last counted
                // record's (2), the stopped one's (3), or none (refused).
                const int expected = budget == values + 4       ? 3
                                     : !some                    ? 2
                                     : budget == 0              ? 2
                                     : budget >= values         ? 3
                                                                : -1;
                for (const int bit : {2, 1}) {
                    const std::string how = what + (bit == 1 ? ", continued" : ", from old final values");
                    std::ofstream(resultsPath(), std::ios::binary).write(left.data(), std::streamsize(left.size()));
                    newSystem(8 | bit);
                    double t0 = 0.0;
                    const int status = stopStatus([&] { open(&t0); });
                    if (expected < 0) {
                        EXPECT_EQ(status, 1) << how;
                        EXPECT_EQ(capture.err(), refusal + (bit == 1 ? "\ncannot perform continuation run.\n"
                                                                     : "\ncannot use old final values.\n"))
                            << how;
                        EXPECT_EQ(slurp(resultsPath()), left) << how;
                        continue;
                    }
                    ASSERT_EQ(status, -1) << how << ": " << capture.err();
                    EXPECT_EQ(std::vector<double>(s->vars, s->vars + kVars), stateOf(2.0, expected)) << how;
                    if (bit == 2) continue;
                    // The continuation's file goes on as one that was never stopped.
                    EXPECT_EQ(t0, 2.0) << how;
                    put(3.0, 4);
                    newSystem(8 | 1);
                    open(&t0);
                    EXPECT_EQ(t0, 3.0) << how;
                    EXPECT_EQ(std::vector<double>(s->vars, s->vars + kVars), stateOf(3.0, 4)) << how;
                    EXPECT_EQ(intAt(slurp(resultsPath()), 0), expected == 3 ? 5 : 4) << how;
                }
            }
        }
    }
}

TEST_F(Results, WhatFollowsTheCountedRecordsIsDropped)
{
    // Every variable saved, a run stopped after writing a record, or part of
    // one, but before counting it: the continuation goes on from the counted
    // ones, as a run that never wrote the rest.
    struct Case {
        const char *flags;
        size_t after;  // bytes after the counted records (and their full state)
    };
    const Case cases[] = {
        {"", (kVars + 1) * 8},  // a whole record
        {"", 5},
        {"", 2 * (kVars + 1) * 8 - 1},  // one and part of another
    };
    for (const Case &c : cases) {
        fs::remove(dir / "model_.ssf");
        if (*c.flags) writeSaveFlags(c.flags);
        newSystem(8);
        run({0.0, 1.0, 2.0});
        const auto counted = slurp(resultsPath());
        grow(c.after);
        const auto grown = slurp(resultsPath());

        // Old final values: those of the last counted record.
        newSystem(8 | 2);
        open();
        EXPECT_TRUE(isusefinval_()) << c.after;
        EXPECT_EQ(s->vars[3], 23.0) << c.after;
        CloseResultsFile(s);
        std::ofstream(resultsPath(), std::ios::binary).write(grown.data(), std::streamsize(grown.size()));

        newSystem(8 | 1);
        double t0 = 0.0;
        open(&t0);
        EXPECT_EQ(t0, 2.0) << c.after;
        EXPECT_EQ(s->vars[3], 23.0) << c.after;
        EXPECT_EQ(capture.err(), "") << c.after;
        // Dropped as the run writes its first record, not before.
        EXPECT_EQ(slurp(resultsPath()), grown) << c.after;
        record(3.0);
        CloseResultsFile(s);
        const auto continued = slurp(resultsPath());
        newSystem(8);
        run({0.0, 1.0, 2.0, 3.0});
        EXPECT_EQ(continued, slurp(resultsPath())) << c.after;
    }
}

// A file emptied, or stopped at its header or inside its first record,
// holds no record: a continuation refuses it for that, and a run from old
// final values starts from the initial values and replaces it.
TEST_F(Results, AFileWithoutARecordIsNamedForIt)
{
    // A file of records at 0, 1 and 2 cut to `length` bytes, its count 0
    // as the writer leaves it until its first record is down.
    struct Case {
        const char *name;
        const char *flags;
        size_t length;
    };
    const auto uncounted = [](Results &f) {
        const int32_t none = 0;
        f.patch(0, &none, sizeof none);
    };
    const size_t header = 8 + 2 * 4, record = 3 * 8, state = (kVars + 1) * 8;
    const Case cases[] = {
        {"empty", "", 0},
        {"cut in its count", "", 3},
        {"header only", "", 8},
        {"first record in part", "", 8 + 20},
        {"some saved, cut in the saved indices", "1\n0\n0\n1\n", header - 2},
        {"some saved, header only", "1\n0\n0\n1\n", header},
        {"some saved, first record in part", "1\n0\n0\n1\n", header + record + 8},
        {"some saved, first record and its state less a byte", "1\n0\n0\n1\n", header + record + state - 1},
    };
    for (const Case &c : cases) {
        fs::remove(dir / "model_.ssf");
        if (*c.flags) writeSaveFlags(c.flags);
        newSystem(8);
        run({0.0, 1.0, 2.0});
        fs::resize_file(resultsPath(), c.length);
        if (c.length >= 4) uncounted(*this);
        const auto before = slurp(resultsPath());

        newSystem(8 | 1);
        EXPECT_EQ(stopStatus([&] { open(); }), 1) << c.name;
        EXPECT_EQ(capture.err(),
                  "\nResults file '" + resultsPath().string() + "' holds no record,\ncannot perform continuation run.\n")
            << c.name;
        EXPECT_EQ(slurp(resultsPath()), before) << c.name;

        newSystem(8 | 2);
        EXPECT_EQ(stopStatus([&] { open(); }), -1) << c.name;
        EXPECT_EQ(capture.err(), "\nWarning: results file '" + resultsPath().string() +
                                     "' holds no record,\ncannot use old final values: the run starts from the "
                                     "initial values and replaces the file.\n")
            << c.name;
        EXPECT_FALSE(isusefinval_()) << c.name;
        EXPECT_EQ(slurp(resultsPath()), before) << c.name;
        this->record(0.0);
        EXPECT_EQ(slurp(resultsPath()).size(), (*c.flags ? header + record : 8) + state) << c.name;
    }

    // Its first record written whole with its full state, not yet counted,
    // is taken: what follows the header is that record.
    writeSaveFlags("1\n0\n0\n1\n");
    newSystem(8);
    run({0.0});
    uncounted(*this);
    newSystem(8 | 1);
    double t0 = -1.0;
    open(&t0);
    EXPECT_EQ(t0, 0.0);
    EXPECT_EQ(s->vars[3], 3.0);
    EXPECT_EQ(intAt(slurp(resultsPath()), 0), 0);
    EXPECT_EQ(capture.err(), "");
    // Counted as the run goes on from it.
    this->record(1.0);
    EXPECT_EQ(intAt(slurp(resultsPath()), 0), 2);
}

TEST_F(Results, ContinuationRefusesOtherSavedIndices)
{
    writeSaveFlags("1\n0\n1\n");
    run({0.0, 1.0});
    auto before = slurp(resultsPath());
    writeSaveFlags("1\n1\n0\n");
    newSystem(8 | 1);
    EXPECT_EQ(stopStatus([&] { open(); }), 1);
    EXPECT_EQ(capture.err(), "\nVariables to be saved are not the same as in the"
                    "\nprevious run: cannot perform continuation run.\n");
    EXPECT_EQ(slurp(resultsPath()), before);

    newSystem(8 | 2);
    EXPECT_EQ(stopStatus([&] { open(); }), 1);
    EXPECT_EQ(capture.err(), "\nVariables to be saved are not the same as in the"
                    "\nprevious run: cannot use old final values.\n");
}

// A results file is opened, and made where there is none, at the opening,
// and written from the first record on: a run closed before it leaves the
// file as it was, and removes the one it made, also at the end of a link to
// no file (the link stays); but not once its name leads to another file,
// which another run made there after removing this one's.
TEST_F(Results, ARunWithoutARecordLeavesTheFolderAsItWas)
{
    const fs::path target = dir / "target.results";
    struct Case {
        const char *what;
        std::function<void()> make;
        bool replaced = false;  // by another run while this one is open
    };
    const Case cases[] = {
        {"none there", [] {}},
        {"an earlier run's", [&] { run({0.0, 1.0}); }},
        {"a link to no file", [&] { fs::create_symlink(target, resultsPath()); }},
        {"none there, another run's by the end", [] {}, true},
    };
    for (const Case &c : cases) {
        fs::remove(resultsPath());
        fs::remove(target);
        c.make();
        for (const int runType : {8, 8 | 2, 8 | 1}) {
            bool there = fs::exists(fs::symlink_status(resultsPath()));
            auto before = there && fs::exists(resultsPath()) ? slurp(resultsPath()) : std::vector<char>();
            newSystem(runType);
            open();
            EXPECT_TRUE(fs::exists(resultsPath())) << c.what << ", " << runType;
            EXPECT_FALSE(freeToOthers()) << c.what << ", " << runType;
            if (c.replaced) {
                fs::remove(resultsPath());
                std::ofstream(resultsPath()) << "another run's records";
                there = true;
                before = slurp(resultsPath());
            }
            CloseResultsFile(s);
            EXPECT_EQ(fs::exists(fs::symlink_status(resultsPath())), there) << c.what << ", " << runType;
            EXPECT_FALSE(fs::exists(target)) << c.what << ", " << runType;
            if (fs::exists(resultsPath())) {
                EXPECT_EQ(slurp(resultsPath()), before) << c.what << ", " << runType;
            }
            if (c.replaced) fs::remove(resultsPath());
        }
    }
}

TEST_F(Results, ContinuationWithoutResultsRunsAsNewRun)
{
    newSystem(8 | 1);
    double t0 = 7.0;
    open(&t0);
    EXPECT_EQ(t0, 7.0);
    EXPECT_FALSE(isconrun_());
    record(7.0);
    const auto bytes = slurp(resultsPath());
    EXPECT_EQ(bytes.size(), 8u + (kVars + 1) * 8);
    EXPECT_EQ(intAt(bytes, 0), 1);
}

TEST_F(Results, ContinuationWithEmptyIntervalWarns)
{
    run({0.0, 2.5});
    newSystem(8 | 1);
    s->options->finalTime = 2.5;
    double t0 = 0.0;
    open(&t0);
    EXPECT_EQ(t0, 2.5);
    EXPECT_EQ(capture.err(), "\nWarning: continuation run with empty time interval\nstart time = 2.5 s\n"
                    "final time = 2.5 s\n");
}

TEST_F(Results, OldFinalValuesStartANewFile)
{
    writeSaveFlags("0\n1\n");
    run({0.0, 1.5});
    const auto old = slurp(resultsPath());
    newSystem(8 | 2);
    double t0 = 0.0;
    open(&t0);
    EXPECT_EQ(t0, 0.0);
    EXPECT_EQ(s->vars[4], 19.0);
    EXPECT_TRUE(isusefinval_());
    // Replaced as the run writes its first record.
    EXPECT_EQ(slurp(resultsPath()), old);
    const size_t first = 12 + 2 * 8 + (kVars + 1) * 8;
    record(0.0);
    auto bytes = slurp(resultsPath());
    ASSERT_EQ(bytes.size(), first);
    EXPECT_EQ(intAt(bytes, 0), 1);

    // Damaged old values: the run goes on without them.
    newSystem(8);
    run({0.0, 1.5});
    fs::resize_file(resultsPath(), fs::file_size(resultsPath()) - 8);
    newSystem(8 | 2);
    open();
    EXPECT_FALSE(isusefinval_());
    record(0.0);
    EXPECT_EQ(slurp(resultsPath()).size(), first);
}

// A run holds its results file while it writes it: another run, of another
// process or of this one (another library's system), is refused before it
// reads or empties the file, and the holder goes on; once the holder is
// done the file is free again.
TEST_F(Results, ARunHoldsItsResultsFileWhileItWritesIt)
{
    writeSaveFlags("1\n0\n0\n1\n");
    run({0.0, 1.0});
    newSystem(8 | 1);  // the holder, a continuation
    double t0 = 0.0;
    open(&t0);
    record(2.0);
    const auto held = slurp(resultsPath());
    const std::string name = resultsPath().string();
    struct Case {
        int runType;
        std::string message;
    };
    const Case cases[] = {
        {8, "Results file '" + name + "' is being written by another run\n"},
        {8 | 1, "\nResults file '" + name + "' is being written by another run,\ncannot perform continuation run.\n"},
        {8 | 2, "\nResults file '" + name + "' is being written by another run,\ncannot use old final values.\n"},
    };
    for (const Case &c : cases) {
        const auto outcome = vkrtest::runInChild(30, [&] {
            newSystem(c.runType);  // the child's copy of the holder closed
            const int status = stopStatus([&] { open(); });
            std::fputs(capture.err().c_str(), stdout);
            return status;
        });
        EXPECT_TRUE(outcome.exitedWith(1)) << c.runType << ": " << outcome.describe();
        EXPECT_EQ(outcome.output, c.message) << c.runType;
        EXPECT_EQ(slurp(resultsPath()), held) << c.runType;

        VKRSystem *holder = s;
        s = nullptr;
        newSystem(c.runType);
        EXPECT_EQ(stopStatus([&] { open(); }), 1) << c.runType;
        EXPECT_EQ(capture.err(), c.message) << c.runType;
        DeleteGlobalSystem(&s);
        s = holder;
        SetGlobalSystem(s);
        EXPECT_EQ(slurp(resultsPath()), held) << c.runType;
    }
    record(3.0);
    EXPECT_EQ(intAt(slurp(resultsPath()), 0), 4);
    CloseResultsFile(s);

    const auto after = vkrtest::runInChild(30, [&] {
        newSystem(8 | 1);
        double start = 0.0;
        const int status = stopStatus([&] { open(&start); });
        return status == -1 && start == 3.0 ? 0 : 1;
    });
    EXPECT_TRUE(after.exitedWith(0)) << after.describe();
    newSystem(8);
    EXPECT_EQ(open(), 0);
}

// The hold lasts from the read of a run from old final values to the end of
// the run that replaces the file, and no program the run starts keeps it
// after that.
TEST_F(Results, TheHoldIsTheRunsAloneFromItsFirstReadToItsEnd)
{
    for (const int runType : {8, 8 | 1, 8 | 2}) {
        SCOPED_TRACE(runType);
        newSystem(8);
        run({0.0, 1.0});
        newSystem(runType);
        if (runType & 2) {
            // Read, not yet emptied.
            s->results = InitVKRResOutput(kVars);
            InitSaveFlags(s);
            double t = 0.0;
            int ok = 0;
            GetOldValues(s, &t, s->y, &ok);
            ASSERT_EQ(ok, 1);
            EXPECT_FALSE(freeToOthers());
        }
        ASSERT_EQ(open(), 0);
        EXPECT_FALSE(freeToOthers());
        record(2.0);
        // A program started during the run (the host's, or a model's child).
        char sleep[] = "sleep", seconds[] = "60";
        char *argv[] = {sleep, seconds, nullptr};
        pid_t child = -1;
        ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
        CloseResultsFile(s);
        EXPECT_TRUE(freeToOthers());
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// A new run writes through a device or a FIFO: the header and the records
// in order, nothing sought, cut or read back, so R stays 0 and no full state
// follows. A FIFO that no process reads is refused at once.
TEST_F(Results, ANewRunWritesThroughADeviceOrAFifo)
{
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char *flags : {"", "1\n0\n0\n1\n"}) {
        SCOPED_TRACE(flags);
        fs::remove(dir / "model_.ssf");
        if (*flags) writeSaveFlags(flags);
        newSystem(8);
        run({0.0, 1.0, 2.0});
        auto expected = slurp(resultsPath());
        if (*flags) expected.resize(expected.size() - (kVars + 1) * 8);
        const int32_t none = 0;
        std::memcpy(expected.data(), &none, sizeof none);

        newSystem(8, "/dev/null");
        EXPECT_EQ(stopStatus([&] { run({0.0, 1.0, 2.0}); }), -1);
        EXPECT_EQ(capture.err(), "");

        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        newSystem(8, fifo.c_str());
        EXPECT_EQ(stopStatus([&] {
                      open();
                      // Written at the reader's pace.
                      EXPECT_EQ(::fcntl(s->results->fd, F_GETFL) & O_NONBLOCK, 0);
                      for (double t : {0.0, 1.0, 2.0}) record(t);
                      CloseResultsFile(s);
                  }),
                  -1);
        EXPECT_EQ(capture.err(), "");
        std::vector<char> got(expected.size() + 1);
        EXPECT_EQ(::read(reader, got.data(), got.size()), ssize_t(expected.size()));
        got.pop_back();
        EXPECT_EQ(got, expected);
        ::close(reader);
    }
    const auto unread = vkrtest::runInChild(30, [&] {
        newSystem(8, fifo.c_str());
        const int status = stopStatus([&] { open(); });
        std::fputs(capture.err().c_str(), stdout);
        return status;
    });
    EXPECT_TRUE(unread.exitedWith(1)) << unread.describe();
    EXPECT_EQ(unread.output, "Cannot open results file '" + fifo.string() +
                                 "'\nNo such device or address: no process has the FIFO open for reading\n");
}

// A path that names an open descriptor (/dev/stdout, /dev/fd/N) is written
// through that descriptor as it is open, whatever it is open on: on a file,
// the records follow what the process wrote there, nothing is cut or held,
// and what it writes next follows them. A continuation or a run from old
// final values refuses it, and the file stays as it is.
TEST_F(Results, ADescriptorIsWrittenThroughWhereItStands)
{
    run({0.0, 1.0, 2.0});
    auto records = slurp(resultsPath());
    const int32_t none = 0;
    std::memcpy(records.data(), &none, sizeof none);

    const fs::path file = dir / "host.txt";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GT(fd, 2);
    const std::string before = "the host's own line\n", after = "and its next\n";
    ASSERT_EQ(::write(fd, before.data(), before.size()), ssize_t(before.size()));
    const std::string path = "/dev/fd/" + std::to_string(fd);
    newSystem(8, path.c_str());
    EXPECT_EQ(stopStatus([&] {
                  open();
                  EXPECT_TRUE(vkrtest::freeToLock(file));
                  for (double t : {0.0, 1.0, 2.0}) record(t);
                  CloseResultsFile(s);
              }),
              -1);
    EXPECT_EQ(capture.err(), "");
    ASSERT_EQ(::write(fd, after.data(), after.size()), ssize_t(after.size()));
    std::vector<char> expected(before.begin(), before.end());
    expected.insert(expected.end(), records.begin(), records.end());
    expected.insert(expected.end(), after.begin(), after.end());
    EXPECT_EQ(slurp(file), expected);

    for (const int runType : {8 | 1, 8 | 2}) {
        const auto outcome = vkrtest::runInChild(30, [&] {
            newSystem(runType, path.c_str());
            const int status = stopStatus([&] { open(); });
            std::fputs(capture.err().c_str(), stdout);
            return status;
        });
        EXPECT_TRUE(outcome.exitedWith(1)) << runType << ": " << outcome.describe();
        EXPECT_EQ(outcome.output, "\nResults file '" + path + "' names an open descriptor," +
                                      (runType & 1 ? "\ncannot perform continuation run.\n"
                                                   : "\ncannot use old final values.\n"));
    }
    EXPECT_EQ(slurp(file), expected);
    ::close(fd);
}

// A continuation or a run from old final values refuses at once, naming the
// file and why, a results file it cannot read back and write: a device or a
// FIFO (which the run, reading it, would wait on for ever), a directory, a
// file it may read but not write. It touches none of them.
TEST_F(Results, OldValuesAreRefusedAFileThatIsNoRegularFileOrCannotBeOpened)
{
    run({0.0, 1.0});
    const fs::path fifo = dir / "fifo", folder = dir / "folder", readOnly = dir / "read-only";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder);
    fs::copy_file(resultsPath(), readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const auto kept = slurp(readOnly);
    struct Case {
        fs::path file;
        const char *why;
    };
    const Case cases[] = {
        {"/dev/null", "is no regular file"},
        {fifo, "is no regular file"},
        {folder, "cannot be opened: Is a directory"},
        {readOnly, "cannot be opened: Permission denied"},
    };
    for (const Case &c : cases) {
        for (const int runType : {8 | 1, 8 | 2}) {
            const auto outcome = vkrtest::runInChild(30, [&] {
                // Root may write any file: the run is another user's.
                if (c.file == readOnly && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                    return 3;
                newSystem(runType, c.file.c_str());
                const int status = stopStatus([&] { open(); });
                std::fputs(capture.err().c_str(), stdout);
                return status;
            });
            EXPECT_TRUE(outcome.exitedWith(1)) << c.file << " " << runType << ": " << outcome.describe();
            EXPECT_EQ(outcome.output, "\nResults file '" + c.file.string() + "' " + c.why +
                                          (runType & 1 ? ",\ncannot perform continuation run.\n"
                                                       : ",\ncannot use old final values.\n"))
                << runType;
        }
    }
    EXPECT_EQ(slurp(readOnly), kept);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(Results, DisabledResultsWriteNothing)
{
    s->options->resultsDisabled = 1;
    open();
    EXPECT_FALSE(fs::exists(resultsPath()));
    record(1.0);
    int flag = 0;
    VKRResOutput(s, 2.0, s->y, s->ydot, &flag);
    EXPECT_FALSE(fs::exists(resultsPath()));
    EXPECT_EQ(s->lastPrintTime, 1e-30);
}

void dispatcherWriter(VKRSystem *, double) {}

TEST_F(Results, EarlyRecordKeepsTheDisabledSwitchOfTheFileWriter)
{
    s->results = InitVKRResOutput(kVars);
    s->options->resultsDisabled = 1;
    open();
    EXPECT_TRUE(s->results->disabled);
    EXPECT_FALSE(fs::exists(resultsPath()));

    // A host dispatcher takes every record whatever the print interval.
    s->resWriter = dispatcherWriter;
    open();
    EXPECT_FALSE(s->results->disabled);
}

TEST_F(Results, SizeLimitStopsStoringButNotTheRun)
{
    open();
    record(0.0);
    s->results->valuesWritten = INT32_MAX / 8 - (kVars + 1);
    record(1.0);
    EXPECT_EQ(capture.err(), "The result file has reached the 2 Gigabytes limit\n"
                    "and simulation results are no longer being stored.\n"
                    "To avoid this problem, reduce the number of saved variables\n"
                    "or increase the print interval.\n\n");
    capture.clear();
    record(2.0);
    EXPECT_EQ(capture.err(), "");
    auto bytes = slurp(resultsPath());
    EXPECT_EQ(intAt(bytes, 0), 1);
    EXPECT_EQ(bytes.size(), 8u + (kVars + 1) * 8);
    // The run goes on, and holds its file until it ends.
    EXPECT_FALSE(freeToOthers());
    CloseResultsFile(s);
    EXPECT_TRUE(freeToOthers());

    // The next run on the same system stores its records again.
    capture.clear();
    open();
    record(3.0);
    bytes = slurp(resultsPath());
    EXPECT_EQ(intAt(bytes, 0), 1);
    ASSERT_EQ(bytes.size(), 8u + (kVars + 1) * 8);
    EXPECT_EQ(doubleAt(bytes, 8), 3.0);
    EXPECT_EQ(capture.err(), "");
}

TEST_F(Results, OpenAndWriteFailuresStopTheRun)
{
    newSystem(8, "/dev/full");
    EXPECT_EQ(stopStatus([&] { open(); }), 1);
    EXPECT_EQ(capture.err(), "Cannot write to file '/dev/full'\nNo space left on device\n");

    newSystem(8, (dir / "missing" / "r.results").c_str());
    EXPECT_EQ(stopStatus([&] { open(); }), 1);
    EXPECT_EQ(capture.err(),
              "Cannot open results file '" + (dir / "missing" / "r.results").string() + "'\nNo such file or directory\n");
}

// A truncation the file refuses (here a file sealed against shrinking) is a
// failed write: a continuation that would drop what follows the counted
// records, and a new run that would empty the file, stop before writing.
TEST_F(Results, ATruncationThatFailsIsAFailedWrite)
{
    run({0.0, 1.0});
    auto bytes = slurp(resultsPath());
    bytes.insert(bytes.end(), 5, '\x7f');
    const int fd = ::memfd_create("results", MFD_ALLOW_SEALING);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ASSERT_EQ(::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    // Named through another process that holds it: a descriptor of the run's
    // own is written through as it is open, never cut.
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(holder, 0);
    const std::string name = "/proc/" + std::to_string(holder) + "/fd/" + std::to_string(fd);

    // Cut as the run writes its first record.
    newSystem(8 | 1, name.c_str());
    EXPECT_EQ(stopStatus([&] {
                  open();
                  record(2.0);
              }),
              1);
    EXPECT_EQ(capture.err(), "Cannot write to file `" + name + "'\nOperation not permitted\n");

    newSystem(8, name.c_str());
    EXPECT_EQ(stopStatus([&] {
                  open();
                  record(0.0);
              }),
              1);
    EXPECT_EQ(capture.err(), "Cannot write to file '" + name + "'\nOperation not permitted\n");

    std::vector<char> left(bytes.size() + 1);
    EXPECT_EQ(::pread(fd, left.data(), left.size(), 0), ssize_t(bytes.size()));
    left.pop_back();
    EXPECT_EQ(left, bytes);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ::close(fd);
}

int gFlagSet = 0;

void evalChangingFlag(VKRSystem *s, double t, double *y, double *yp, int spare, int *flag)
{
    evalVars(s, t, y, yp, spare, flag);
    EXPECT_TRUE(isprint_());
    if (gFlagSet) *flag = 3;
}

TEST_F(Results, PrintingEvaluationThatChangesTheFlagWritesNoRecord)
{
    open();
    s->eval = evalChangingFlag;
    int flag = 1;
    gFlagSet = 1;
    VKRResOutput(s, 1.0, s->y, s->ydot, &flag);
    EXPECT_EQ(flag, 3);
    EXPECT_EQ(s->results->recordCount, 0);
    EXPECT_EQ(s->lastPrintTime, 1e-30);
    gFlagSet = 0;
    flag = 1;
    VKRResOutput(s, 2.0, s->y, s->ydot, &flag);
    EXPECT_FALSE(isprint_());
    EXPECT_EQ(s->results->recordCount, 1);
    EXPECT_EQ(s->lastPrintTime, 2.0);
    EXPECT_EQ(s->vars[1], 21.0);
}

TEST_F(Results, TimeLinesUnlessSilent)
{
    open();
    record(1.0);
    EXPECT_EQ(capture.out(), "");
    s->options->monitor = 0;
    record(1.5);
    EXPECT_EQ(capture.out(), "Time = 1.5\n");
}

TEST_F(Results, SlaveBufferMatchesDirectWriting)
{
    writeSaveFlags("0\n1\n1\n");
    run({0.0, 1.0, 2.0, 3.0});
    auto direct = slurp(resultsPath());

    newSystem(8);
    open();
    for (double t : {0.0, 1.0}) {
        evalVars(s, t, nullptr, nullptr, 0, nullptr);
        VKRResOutputResultsSlave(s, t);
    }
    VKRResFlushResultsSlave(s);
    // Records buffered since the last flush are dropped by a roll-back.
    evalVars(s, 9.0, nullptr, nullptr, 0, nullptr);
    VKRResOutputResultsSlave(s, 9.0);
    ResetPositionCount(s);
    for (double t : {2.0, 3.0}) {
        evalVars(s, t, nullptr, nullptr, 0, nullptr);
        VKRResOutputResultsSlave(s, t);
    }
    VKRResFlushResultsSlave(s);
    CloseResultsFile(s);
    EXPECT_EQ(slurp(resultsPath()), direct);
}

TEST_F(Results, StateTitles)
{
    std::ofstream(dir / "model_.state") << "first title\nsecond title\n";
    PrintStateTitle(stdout, 0);
    EXPECT_EQ(capture.err(), "Call to PrintStateTitle ignored.\nState number 0 should be in the range 1 to 2\n");
    EXPECT_EQ(capture.out(), "");
    PrintStateTitle(stdout, 2);
    EXPECT_EQ(capture.out(), " second title\n\n");

    capture.clear();
    s->stepControlCount[0] = 3;
    s->stepControlCount[1] = 12345;
    SummarizeErrors(s);
    EXPECT_EQ(capture.out(), "\nState  1 controlled step     3 times\n    first title\n"
                    "State  2 controlled step 12345 times\n    second title\n");

    fs::remove(dir / "model_.state");
    capture.clear();
    SummarizeErrors(s);
    EXPECT_EQ(capture.out(), "\nState  1 controlled step     3 times\n\nState  2 controlled step 12345 times\n\n");
    PrintStateTitle(stdout, 1);
    EXPECT_EQ(capture.err(), "Can't open file " + (dir / "model_.state").string() + "\n");
}

// Every title printed opens the state-title file anew: a FIFO there would
// give its titles to the first one and leave the next waiting for a writer
// that has gone. Such a file is refused by name, as one that cannot be
// opened is, each with its reason; the run's summary, which reads the file
// once, reads a FIFO as its writer sends it.
TEST_F(Results, StateTitlesFromAFifoOrAFileThatCannotBeOpened)
{
    const std::string path = (dir / "model_.state").string();
    const std::string titles = "first title\nsecond title\n";
    const std::string cantOpen = "Can't open file " + path + "\n";
    const std::string again =
        cantOpen + "It is no regular file (a FIFO or a device): each title printed would open it again.\n";
    const std::string denied = cantOpen + "Permission denied\n";
    const struct {
        bool fifo;
        std::string err, summary;
    } cases[] = {
        {true, again + again,
         "\nState  1 controlled step     3 times\n    first title\nState  2 controlled step 12345 times\n"
         "    second title\n"},
        {false, denied + denied, "\nState  1 controlled step     3 times\n\nState  2 controlled step 12345 times\n\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fifo ? "a FIFO" : "no read permission");
        fs::remove(path);
        if (!c.fifo) {
            std::ofstream(path) << titles;
            fs::permissions(path, fs::perms::none);
        }
        s->stepControlCount[0] = 3;
        s->stepControlCount[1] = 12345;
        const auto outcome = vkrtest::runInChild(10, [&] {
            // Root may read any file: the reading is another user's.
            if (!c.fifo && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 100;
            {
                std::optional<vkrtest::FifoWriter> writer;
                if (c.fifo && !writer.emplace(path, titles).made()) return 101;
                capture.clear();
                PrintStateTitle(stdout, 2);
                PrintStateTitle(stdout, 1);
                SummarizeErrors(s);
            }
            std::printf("%s|%s", capture.err().c_str(), capture.out().c_str());
            return 0;
        });
        EXPECT_TRUE(outcome.exitedWith(0)) << outcome.describe();
        EXPECT_EQ(outcome.output, c.err + "|" + c.summary);
    }
}

// The state-title file in every layout of its bytes: each title echoed as
// from the file written with LF, no CR of the file's line ends with it.
// Line ends that change within the file, or a title too many, are told once
// a run, however many titles are printed.
TEST_F(Results, EveryLayoutOfTheStateTitleFile)
{
    const std::string path = (dir / "model_.state").string();
    const std::string lf = "first title\nsecond title\n";
    auto expectTitles = [&](const std::string &text, const std::string &told, const std::string &name) {
        std::ofstream(dir / "model_.state", std::ios::binary) << text;
        newSystem(8);
        s->stepControlCount[0] = 3;
        s->stepControlCount[1] = 12345;
        PrintStateTitle(stdout, 2);
        PrintStateTitle(stdout, 1);
        SummarizeErrors(s);
        EXPECT_EQ(capture.out(), " second title\n\n first title\n\n"
                                 "\nState  1 controlled step     3 times\n    first title\n"
                                 "State  2 controlled step 12345 times\n    second title\n")
            << name;
        EXPECT_EQ(capture.err(), told) << name;
    };
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts(lf)) expectTitles(l.text, "", l.name);
    for (const vkrtest::MixedLayout &l : vkrtest::mixedLayouts(lf, 2, path)) expectTitles(l.text, l.told, l.name);
    expectTitles(lf + "a third\n", "\nWarning: file '" + path +
                                        "' holds 3 lines for 2 states: line 3 is not read, and a line added among "
                                        "the others moves every later value to the next state.\n",
                 "a title too many");
    expectTitles(lf + "\x1A", "", "the DOS end-of-file byte after the last title");
}

}  // namespace
