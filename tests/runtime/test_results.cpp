// Results output: the file layout byte by byte, save flags, continuation
// and old-final-values runs, refusals that keep the old file, the disabled
// switch, the size limit, the slave buffer and the state titles.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

    // Runs one whole results file with records at the given times.
    void run(std::initializer_list<double> times)
    {
        open();
        for (double t : times) record(t);
        CloseResultsFile(s);
    }

    vkrtest::TempDir temp;
    fs::path dir = temp.path();
    VKRSystem *s = nullptr;
    MessageCapture capture;
};

TEST_F(Results, EveryVariableSaved)
{
    open();
    auto bytes = slurp(resultsPath());
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(intAt(bytes, 0), 0);
    EXPECT_EQ(intAt(bytes, 4), kVars);
    for (int k = 1; k <= 3; ++k) {
        record(0.5 * k);
        bytes = slurp(resultsPath());
        ASSERT_EQ(bytes.size(), 8u + size_t(k) * (kVars + 1) * 8);
        EXPECT_EQ(intAt(bytes, 0), k);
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
    ASSERT_EQ(bytes.size(), header);
    EXPECT_EQ(intAt(bytes, 4), -3);
    EXPECT_EQ(intAt(bytes, 8), 0);
    EXPECT_EQ(intAt(bytes, 12), 5);
    EXPECT_EQ(intAt(bytes, 16), 9);
    for (int k = 1; k <= 3; ++k) {
        record(k);
        bytes = slurp(resultsPath());
        ASSERT_EQ(bytes.size(), header + size_t(k) * 4 * 8 + full);
        EXPECT_EQ(intAt(bytes, 0), k);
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
    struct Case {
        std::string text;
        std::vector<int> saved;
        std::string told;
    };
    const Case cases[] = {
        {"", {}, none},
        {"1\nabc\n  3 trailing\n", {0, 2}, ""},
        {"0\n" + std::string(5000, 'x') + "\n1\n", {2}, ""},  // a long line stays one line
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
        // A NUL byte would end the line's text there: its flag is not read.
        {"1\n1\0"s "0\n1\n", {0, 2}, nulAt(2)},
        {"\0"s "1\n1\n", {1}, nulAt(1)},
        {"0\0"s "1\n", {}, nulAt(1) + none},
        {"1\n1\n1\n1\n1\n1\n1\n1\n1\n1\n\0"s, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},  // past the lines used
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
        std::vector<int> saved;
        for (int i = 0; i < kVars; ++i)
            if (s->results->saveFlags[i]) saved.push_back(i);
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
        std::vector<int> saved;
        for (int i = 0; i < kVars; ++i)
            if (s->results->saveFlags[i]) saved.push_back(i);
        EXPECT_EQ(saved, (std::vector<int>{0, 3, 4})) << l.name;
        EXPECT_EQ(capture.err(), "") << l.name;
    }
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
        {"no records",
         [](Results &f) {
             std::fstream io(f.resultsPath(), std::ios::in | std::ios::out | std::ios::binary);
             int32_t r = 0;
             io.write(reinterpret_cast<const char *>(&r), 4);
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
        {"unreadable", [](Results &f) { fs::permissions(f.resultsPath(), fs::perms::none); },
         "\nResults file '%s' cannot be read back,\ncannot perform continuation run.\n"},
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
        EXPECT_EQ(outcome.output, "Cannot write to file `" + resultsPath().string() + "'\n") << name;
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
        // A record written whole but not yet counted: the full state after
        // the counted ones is gone.
        {"uncounted record",
         [&](Results &f) {
             f.newSystem(8);
             f.run({0.0, 1.0, 2.0, 3.0});
             const int32_t counted = 3;
             f.patch(0, &counted, sizeof counted);
         }},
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

TEST_F(Results, WhatFollowsTheCountedRecordsIsDropped)
{
    // A run stopped after writing a record, or part of one, but before
    // counting it: the continuation goes on from the counted ones, as a run
    // that never wrote the rest.
    struct Case {
        const char *flags;
        size_t after;  // bytes after the counted records (and their full state)
    };
    const Case cases[] = {
        {"", (kVars + 1) * 8},  // a whole record
        {"", 5},
        {"", 2 * (kVars + 1) * 8 - 1},  // one and part of another
        {"1\n0\n0\n1\n", 12},
    };
    for (const Case &c : cases) {
        fs::remove(dir / "model_.ssf");
        if (*c.flags) writeSaveFlags(c.flags);
        newSystem(8);
        run({0.0, 1.0, 2.0});
        const auto counted = slurp(resultsPath());
        std::ofstream(resultsPath(), std::ios::binary | std::ios::app) << std::string(c.after, '\x7f');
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
        EXPECT_EQ(slurp(resultsPath()), counted) << c.after;
        record(3.0);
        CloseResultsFile(s);
        const auto continued = slurp(resultsPath());
        newSystem(8);
        run({0.0, 1.0, 2.0, 3.0});
        EXPECT_EQ(continued, slurp(resultsPath())) << c.after;
    }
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

TEST_F(Results, ContinuationWithoutResultsRunsAsNewRun)
{
    newSystem(8 | 1);
    double t0 = 7.0;
    open(&t0);
    EXPECT_EQ(t0, 7.0);
    EXPECT_FALSE(isconrun_());
    EXPECT_EQ(slurp(resultsPath()).size(), 8u);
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
    newSystem(8 | 2);
    double t0 = 0.0;
    open(&t0);
    EXPECT_EQ(t0, 0.0);
    EXPECT_EQ(s->vars[4], 19.0);
    EXPECT_TRUE(isusefinval_());
    auto bytes = slurp(resultsPath());
    ASSERT_EQ(bytes.size(), 12u);
    EXPECT_EQ(intAt(bytes, 0), 0);

    // No readable header: stopped like a changed model.
    fs::resize_file(resultsPath(), 6);
    newSystem(8 | 2);
    EXPECT_EQ(stopStatus([&] { open(); }), 1);
    // Damaged old values: the run goes on without them.
    newSystem(8);
    run({0.0, 1.5});
    fs::resize_file(resultsPath(), fs::file_size(resultsPath()) - 8);
    newSystem(8 | 2);
    open();
    EXPECT_FALSE(isusefinval_());
    EXPECT_EQ(slurp(resultsPath()).size(), 12u);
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
    EXPECT_EQ(s->results->fd, -1);
    capture.clear();
    record(2.0);
    EXPECT_EQ(capture.err(), "");
    auto bytes = slurp(resultsPath());
    EXPECT_EQ(intAt(bytes, 0), 1);
    EXPECT_EQ(bytes.size(), 8u + (kVars + 1) * 8);
}

TEST_F(Results, OpenAndWriteFailuresStopTheRun)
{
    newSystem(8, "/dev/full");
    EXPECT_EQ(stopStatus([&] { open(); }), 1);
    EXPECT_EQ(capture.err(), "Cannot write to file '/dev/full'\n");

    newSystem(8, (dir / "missing" / "r.results").c_str());
    EXPECT_EQ(stopStatus([&] { open(); }), 1);
    EXPECT_EQ(capture.err(), "Cannot open results file '" + (dir / "missing" / "r.results").string() + "'\n");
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

}  // namespace
