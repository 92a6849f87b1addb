// The host stand-in run as a user runs it: its usage errors, the header of
// its dispatch file, the run type it asks for, and the results file read
// back through the layout the README gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/vkr_resultslayout.h"
#include "tests/loaded_libraries.h"
#include "tests/model/child_process.h"
#include "tests/runtime/comma_locale.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/path_splits.h"
#include "tests/runtime/system_message.h"
#include "tests/runtime/text_layouts.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path buildDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return build ? fs::path(build) : fs::path("..");
}

fs::path library(const char *name) { return buildDir() / "lib" / name; }

// vkrhost with the given arguments, run in the folder `cwd`; `prepare`
// changes its standard streams or environment.
vkrtest::ChildOutcome host(const fs::path &cwd, const std::vector<std::string> &args,
                           const std::function<void()> &prepare = {})
{
    const std::string program = (buildDir() / "bin" / "vkrhost").string();
    return vkrtest::runInChild(30, [&] {
        if (::chdir(cwd.c_str()) != 0) return 97;
        if (prepare) prepare();
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 98;
    });
}

// A dispatch file: its header names and its records.
struct Dispatched {
    std::vector<std::string> names;
    std::vector<std::vector<double>> records;
};

Dispatched readDispatch(const std::string &path)
{
    Dispatched d;
    std::ifstream in(path);
    std::string line;
    if (std::getline(in, line)) {
        std::istringstream words(line);
        for (std::string w; words >> w;) d.names.push_back(w);
    }
    while (std::getline(in, line)) {
        std::vector<double> record;
        const char *p = line.c_str();
        for (char *end = nullptr;; p = end) {
            double v = std::strtod(p, &end);
            if (end == p) break;
            record.push_back(v);
        }
        d.records.push_back(record);
    }
    return d;
}

// Column of a header name, or -1.
int column(const Dispatched &d, const std::string &name)
{
    for (size_t i = 0; i < d.names.size(); i++)
        if (d.names[i] == name) return int(i);
    return -1;
}

// The test model's input files, copied into a fresh folder.
void copyTestModel(const vkrtest::TempDir &dir)
{
    for (const char *f : {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.lock"})
        fs::copy_file(library(f), dir.file(f));
}

// ------------------------------------------------------------ usage errors

TEST(VkrHost, AFaultyArgumentIsNamedOnceAndShortened)
{
    const std::string longValue = std::string(5000, '1') + "x";
    const std::string shown = "'" + std::string(40, '1') + "...' (5001 characters)";
    struct Case {
        std::vector<std::string> args;
        std::string message;
        std::string echoed;  // the argument as the message shows it
    };
    const std::vector<Case> cases = {
        {{"--start=" + longValue, "lib.so"}, "vkrhost: invalid number for --start: ", shown},
        {{"--order", longValue, "lib.so"}, "vkrhost: invalid order (1 to 4): ", shown},
        // The fixed-step methods have orders 1 to 4 only: another is not
        // run as the nearest one.
        {{"--order=5", "lib.so"}, "vkrhost: invalid order (1 to 4): ", "'5'"},
        {{"--order=100", "lib.so"}, "vkrhost: invalid order (1 to 4): ", "'100'"},
        {{"--order=0", "lib.so"}, "vkrhost: invalid order (1 to 4): ", "'0'"},
        {{"--order=2x", "lib.so"}, "vkrhost: invalid order (1 to 4): ", "'2x'"},
        {{"--method=" + longValue, "lib.so"}, "vkrhost: invalid method (ab or rk): ", shown},
        {{"--run-type=" + longValue, "lib.so"},
         "vkrhost: invalid run type (stabilizing, dynamic or both): ", shown},
        {{"--final-time=" + longValue.substr(0, 40) + "x", "lib.so"},
         "vkrhost: invalid number for --final-time: ", "'" + longValue.substr(0, 40) + "x'"},
        {{"--" + longValue, "lib.so"}, "vkrhost: unrecognized option ",
         "'--" + std::string(38, '1') + "...' (5003 characters)"},
        // An unknown letter inside a group is named by itself, not by the
        // argument before it.
        {{"-m", "base_", "-fq", "lib.so"}, "vkrhost: unrecognized option ", "'-q'"},
        {{"-qf", "lib.so"}, "vkrhost: unrecognized option ", "'-q'"},
        {{"-f", "--run-type=both", "lib.so"},
         "vkrhost: --run-type applies to the variable-step solver only", ""},
    };
    vkrtest::TempDir dir;
    for (const Case &c : cases) {
        const std::string what = c.args[0].substr(0, 30);
        vkrtest::ChildOutcome out = host(dir.path(), c.args);
        EXPECT_TRUE(out.exitedWith(2)) << what << ": " << out.describe();
        const std::string line = c.message + c.echoed + "\n";
        // At most a few lines: a long echo is cut short here too.
        EXPECT_EQ(out.output.substr(0, 300), line + "Try 'vkrhost --help' for more information.\n") << what;
    }
}

// A path the host cannot use is named once, and whole: the part a cut
// would hide is the one that tells which file it is.
TEST(VkrHost, APathItCannotUseIsNamedOnceAndWhole)
{
    vkrtest::TempDir dir;
    copyTestModel(dir);
    // Longer than a file name may be.
    const std::string name(300, 'a');
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string message;
        std::function<void()> prepare = {};
    };
    const std::string lib = library("testmodel.so").string();
    const std::string deep = dir.path() + "/" + std::string(60, 'd') + "/lib/testmodel.so";
    const std::string nameTheFiles = "; name the model's input files with --model-path=PATH (PATH.sim, PATH.data, "
                                     "...) or their directory with --workdir=DIR\n";
    const std::string cannotOpen = vkrtest::systemText("cannot open shared object file");
    const std::string tooLong = vkrtest::systemMessage(ENAMETOOLONG), missing = vkrtest::systemMessage(ENOENT);
    const std::vector<Case> cases = {
        {"library", {"-m", dir.file("testmodel_"), name + ".so"}, 2,
         "vkrhost: cannot load '" + name + ".so': " + cannotOpen + ": " + tooLong + "\n"},
        {"library deep in folders", {deep}, 2,
         "vkrhost: cannot load '" + deep + "': " + cannotOpen + ": " + missing + "\n"},
        // The library is checked first: the option file looked for beside
        // it is not the fault.
        {"missing library", {"./nonexist.so"}, 2,
         "vkrhost: cannot load './nonexist.so': " + cannotOpen + ": " + missing + "\n"},
        {"dispatch file", {"-m", dir.file("testmodel_"), "-d", name, lib}, 1,
         "vkrhost: cannot write '" + name + "': " + tooLong + "\n"},
        {"option file", {"-m", name, lib}, 2,
         "vkrhost: cannot read the option file './" + name + ".sim': " + tooLong + "\n"},
        // A working directory that is none is told as such, not as a file missing in it.
        {"missing working directory", {"--workdir=nosuch", lib}, 2,
         "vkrhost: the --workdir directory 'nosuch' is not there\n"},
        {"working directory below a file", {"-w", "testmodel_.sim/data", lib}, 2,
         "vkrhost: the --workdir directory 'testmodel_.sim/data' is not there\n"},
        {"working directory that is a file", {"-wtestmodel_.sim", lib}, 2,
         "vkrhost: --workdir 'testmodel_.sim' is no directory\n"},
        // The root is a folder like any other: its files are looked for there.
        {"working directory the root", {"-w", "/", lib}, 2,
         "vkrhost: no option file for '" + lib + "': '/testmodel_.sim' is not there" + nameTheFiles},
        {"working directory the root, by a backslash", {"-w", "\\", lib}, 2,
         "vkrhost: no option file for '" + lib + "': '/testmodel_.sim' is not there" + nameTheFiles},
        // Neither FIFO is waited on: the dispatch FIFO has no reader, and the
        // option file would be read twice, by the host and by the library.
        {"dispatch FIFO no process reads", {"-m", dir.file("testmodel_"), "-d", "pipe", lib}, 1,
         "vkrhost: cannot write 'pipe': " + vkrtest::systemMessage(ENXIO) +
             ": no process has the FIFO open for reading\n"},
        // Written through as it is open, a descriptor open for reading
        // alone takes no record: the run does not start.
        {"dispatch descriptor open for reading alone", {"-m", dir.file("testmodel_"), "-d", "/dev/fd/9", lib}, 1,
         "vkrhost: cannot write '/dev/fd/9': " + vkrtest::systemMessage(EBADF) + "\n",
         [] { ::dup2(::open("/dev/null", O_RDONLY), 9); }},
        {"option file that is a FIFO", {"-m", "pipe", lib}, 2,
         "vkrhost: the option file './pipe.sim' is no regular file (a FIFO or a device): this host reads it, then "
         "the library reads it again\n"},
    };
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.sim").c_str(), 0600), 0);
    for (const Case &c : cases) {
        vkrtest::ChildOutcome out = host(dir.path(), c.args, c.prepare);
        EXPECT_TRUE(out.exitedWith(c.status)) << c.what << ": " << out.describe();
        EXPECT_EQ(out.output, c.message) << c.what;
    }
}

// A path the host names to the library is split where the library splits
// it: a dry run tells the results file and the option file it names.
TEST(VkrHost, APathIsSplitAtItsLastSeparator)
{
    vkrtest::TempDir dir;
    copyTestModel(dir);
    const std::string lib = library("testmodel.so").string();
    for (const vkrtest::PathSplit &c : vkrtest::pathSplits) {
        const std::string file = std::string(c.dir) + "/" + c.name;
        const vkrtest::ChildOutcome results = host(dir.path(), {"--dry-run", "-r", c.path, lib});
        EXPECT_TRUE(results.exitedWith(0)) << c.path << ": " << results.describe();
        EXPECT_NE(results.output.find("\nresults file: " + file + "\n"), std::string::npos)
            << c.path << ": " << results.output;
        const vkrtest::ChildOutcome model = host(dir.path(), {"--dry-run", "-m", c.path, lib});
        EXPECT_TRUE(model.exitedWith(2)) << c.path << ": " << model.describe();
        EXPECT_EQ(model.output,
                  "vkrhost: cannot read the option file '" + file + ".sim': " + vkrtest::systemMessage(ENOENT) + "\n")
            << c.path;
    }
}

// A dry run checks what a run checks and refuses what it refuses, then
// tells the option file, its run-type word and the results file, and
// neither runs nor makes a file.
TEST(VkrHost, ADryRunTellsWhereTheRunReadsAndWritesAndRunsNothing)
{
    vkrtest::TempDir dir, work;
    copyTestModel(dir);
    copyTestModel(work);
    dir.write("testmodel_.sim", "0.0 0.05 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 8 0 0 0 0 0\n");
    work.write("testmodel_.sim", "0.0 0.05 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 9 0 0 0 0 0\n");
    fs::copy_file(library("testmodel.so"), dir.file("testmodel.so"));
    const std::string runType = "8";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    const std::vector<Case> cases = {
        {"the data set beside the library", {"./testmodel.so"}, 0,
         "option file: ./testmodel_.sim\nrun-type word: " + runType + "\nresults file: ./testmodel_.results\n"},
        {"a batch extension", {"-x", "7", "./testmodel.so"}, 0,
         "option file: ./testmodel_.sim\nrun-type word: " + runType + "\nresults file: ./testmodel_.results.7\n"},
        {"the working directory", {"-w", work.path(), "-d", "run.txt", "./testmodel.so"}, 0,
         "option file: " + work.file("testmodel_.sim") + "\nrun-type word: 9\nresults file: " +
             work.file("testmodel_.results") + "\n"},
        {"a model path and a results file", {"-m", work.file("testmodel_"), "-r", "x.results", "./testmodel.so"}, 0,
         "option file: " + work.file("testmodel_.sim") + "\nrun-type word: 9\nresults file: ./x.results\n"},
        {"a setting it refuses", {"--interval=0", "./testmodel.so"}, 2,
         "vkrhost: the interval must be positive\nTry 'vkrhost --help' for more information.\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--dry-run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const vkrtest::ChildOutcome out = host(dir.path(), args);
        EXPECT_TRUE(out.exitedWith(c.status)) << c.what << ": " << out.describe();
        EXPECT_EQ(out.output, c.output) << c.what;
    }
    const std::set<std::string> dataSet = {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.lock"};
    std::set<std::string> withLibrary = dataSet;
    withLibrary.insert("testmodel.so");
    for (const auto &[folder, held] : {std::pair{&dir, withLibrary}, std::pair{&work, dataSet}}) {
        std::set<std::string> files;
        for (const auto &entry : fs::directory_iterator(folder->path())) files.insert(entry.path().filename().string());
        EXPECT_EQ(files, held) << folder->path();
    }
}

// ------------------------------------------------------------ dispatch file

TEST(VkrHost, DispatchFileNamesEveryColumnOnItsFirstLine)
{
    // The generator's hydraulic test circuit: 101 variables, of which the
    // model describes 96.
    vkrtest::TempDir dir;
    dir.write("hydcircuit_.sim", "0.0 0.002 0.001 0.001 1e-6 2e-6 4 0\n0 2 0 0 8 0 0 0 0 0\n");
    dir.write("hydcircuit_.gp", "# integer parameters\n# real parameters\n# text parameters\n");
    fs::copy_file(library("components_hydcircuit_.data"), dir.file("hydcircuit_.data"));
    const std::vector<std::string> args = {"-m", dir.file("hydcircuit_"), "-e", "0.002", "-i", "0.001",
                                           "-d", "run.txt", library("components_hydcircuit.so").string()};
    vkrtest::ChildOutcome out = host(dir.path(), args);
    ASSERT_TRUE(out.exitedWith(0)) << out.describe();

    Dispatched d = readDispatch(dir.file("run.txt"));
    ASSERT_EQ(d.names.size(), 102u);
    EXPECT_EQ(d.names[0], "time");
    // Variable 0 is not described: its number stands for it.
    EXPECT_EQ(d.names[1], "0");
    EXPECT_EQ(d.names[2], "OR0000.1.qa");
    EXPECT_EQ(d.names[6], "TK000.1.press");
    EXPECT_EQ(d.names[14], "13");
    EXPECT_EQ(std::set<std::string>(d.names.begin(), d.names.end()).size(), d.names.size()) << "names repeat";
    ASSERT_EQ(d.records.size(), 3u);
    for (const auto &r : d.records) EXPECT_EQ(r.size(), d.names.size());
    EXPECT_NEAR(d.records[2][0], 0.002, 1e-12);
}

// The run's first record stands at its start, whatever time that is, for
// either solver.
TEST(VkrHost, EveryRunWritesItsStartRecord)
{
    for (const char *start : {"0", "1e-30", "0.25"})
    for (const char *solver : {"--fixed-step", "--variable-step"}) {
        const std::string what = std::string(solver) + " from " + start;
        vkrtest::TempDir dir;
        copyTestModel(dir);
        const std::vector<std::string> args = {"-m", dir.file("testmodel_"), solver, "-s", start, "-e", "1",
                                               "-i", "0.5", "-d", "run.txt", library("testmodel.so").string()};
        vkrtest::ChildOutcome out = host(dir.path(), args);
        ASSERT_TRUE(out.exitedWith(0)) << what << ": " << out.describe();
        const Dispatched d = readDispatch(dir.file("run.txt"));
        const double t0 = std::strtod(start, nullptr);
        const std::vector<double> times = {t0, t0 + 0.5, 1.0};
        ASSERT_EQ(d.records.size(), times.size()) << what;
        EXPECT_EQ(d.records[0][0], t0) << what;
        for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(d.records[i][0], times[i], 1e-12) << what << " " << i;
    }
}

// ------------------------------------------------------ standard streams

// A closed standard output is no file of the run's: the "Time = ..." lines
// go nowhere, the dispatch file and the results file hold records only. Nor
// is standard error open for reading alone on the dispatch file: the records
// go through the file's own open, and the text nowhere.
TEST(VkrHost, ClosedStandardStreamsTakeNoTextIntoTheRunsFiles)
{
    struct Case {
        std::string which;
        std::vector<int> closed;
        bool errorReadsTheDispatchFile = false;
    };
    const Case cases[] = {{"1 closed", {1}}, {"3 closed", {0, 1, 2}}, {"standard error reading run.txt", {}, true}};
    for (const Case &c : cases) {
        vkrtest::TempDir dir;
        copyTestModel(dir);
        dir.write("run.txt", "a line written before the run\n");
        // Enough "Time = ..." lines to fill the stream's buffer within the run.
        const std::vector<std::string> args = {"-m", dir.file("testmodel_"), "--monitor", "--statistics", "-e", "10",
                                               "-d", "run.txt", "-r", "b.results", library("testmodel.so").string()};
        vkrtest::ChildOutcome out = host(dir.path(), args, [&] {
            for (int fd : c.closed) ::close(fd);
            if (c.errorReadsTheDispatchFile) {
                const int fd = ::open("run.txt", O_RDONLY);
                ::dup2(fd, 2);
                ::close(fd);
            }
        });
        ASSERT_TRUE(out.exitedWith(0)) << c.which << ": " << out.describe();
        const Dispatched d = readDispatch(dir.file("run.txt"));
        ASSERT_EQ(d.names.size(), 10u) << c.which;
        ASSERT_EQ(d.records.size(), 1001u) << c.which;
        for (const auto &r : d.records) EXPECT_EQ(r.size(), 10u) << c.which;
        const std::string text = dir.read("run.txt");
        EXPECT_EQ(text.find("Time ="), std::string::npos) << c.which;
        // With a dispatcher the results file holds its header only.
        const std::string results = dir.read("b.results");
        ASSERT_EQ(results.size(), 8u) << c.which;
        int32_t head[2];
        std::memcpy(head, results.data(), sizeof head);
        EXPECT_EQ(head[0], 0) << c.which;
        EXPECT_EQ(head[1], 9) << c.which;
    }
}

// A dispatch or results path that names a standard stream the caller
// closed is refused before anything is written: the null device that stands
// in for the stream would take the records without a word. With standard error
// closed the refusal is told nowhere, and only the status says it.
TEST(VkrHost, ADispatchOrResultsFileNamingAClosedStandardStreamIsRefused)
{
    struct Case {
        const char *option;
        const char *path;
        int closed;
        const char *stream;
    };
    const Case cases[] = {
        {"-d", "/dev/stdout", 1, "standard output"}, {"-d", "/dev/fd/1", 1, "standard output"},
        {"-d", "/proc/self/fd/1", 1, "standard output"}, {"-d", "out.txt", 1, "standard output"},
        {"-d", "/dev/stderr", 2, "standard error"}, {"-d", "/dev/fd/2", 2, "standard error"},
        {"-d", "/dev/stdin", 0, "standard input"}, {"-r", "/dev/stdout", 1, "standard output"},
        {"-r", "out.txt", 1, "standard output"}, {"-r", "/dev/fd/0", 0, "standard input"},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.option) + " " + c.path + " with " + std::to_string(c.closed) + " closed";
        const bool records = c.option == std::string("-d");
        vkrtest::TempDir dir;
        copyTestModel(dir);
        fs::create_symlink("/dev/stdout", dir.file("out.txt"));
        const vkrtest::ChildOutcome out =
            host(dir.path(), {"-m", dir.file("testmodel_"), "-e", "0.1", c.option, c.path,
                              library("testmodel.so").string()},
                 [&] { ::close(c.closed); });
        EXPECT_TRUE(out.exitedWith(2)) << what << ": " << out.describe();
        EXPECT_EQ(out.output, c.closed == 2 ? std::string()
                                            : std::string("vkrhost: the ") + (records ? "dispatch" : "results") +
                                                  " file '" + c.path + "' is " + c.stream +
                                                  ", which was closed when vkrhost started: the " +
                                                  (records ? "records" : "results") + " would have nowhere to go\n")
            << what;
        for (const char *file : {"testmodel_.results", "testmodel_.vkrperf"})
            EXPECT_FALSE(fs::exists(dir.file(file))) << what << ": " << file;
    }
}

// Output the host stand-in could not write ends it with a message and
// status 1, not as a run that succeeded.
TEST(VkrHost, OutputThatCannotBeWrittenFailsTheProgram)
{
    const auto fullOutput = [] {
        const int full = ::open("/dev/full", O_WRONLY);
        ::dup2(full, 1);
        ::close(full);
    };
    struct Case {
        std::string what;
        std::vector<std::string> args;
        bool fullStdout;
        std::string message;
    };
    const std::string full = vkrtest::systemMessage(ENOSPC);
    const std::vector<Case> cases = {
        {"dispatch file", {"-e", "0.1", "-d", "/dev/full"}, false,
         "vkrhost: cannot write '/dev/full': " + full + "\n"},
        {"standard output", {"-e", "0.1", "--monitor"}, true,
         "vkrhost: cannot write standard output: " + full + "\n"},
        {"help", {"--help"}, true, "vkrhost: cannot write standard output: " + full + "\n"},
    };
    for (const Case &c : cases) {
        vkrtest::TempDir dir;
        copyTestModel(dir);
        std::vector<std::string> args = {"-m", dir.file("testmodel_")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(library("testmodel.so").string());
        vkrtest::ChildOutcome out = host(dir.path(), args, c.fullStdout ? fullOutput : std::function<void()>{});
        EXPECT_TRUE(out.exitedWith(1)) << c.what << ": " << out.describe();
        EXPECT_NE(out.output.find(c.message), std::string::npos) << c.what << ": " << out.output;
    }
}

// Results or records sent to standard output by a path that names it share
// it with the host's own lines, whatever it is open on (here a file): each
// written where it stands, none over another, nothing emptied, and the
// run's other files go where they would without -r.
TEST(VkrHost, RunFilesOnStandardOutputShareItWithTheHostsLines)
{
    vkrtest::TempDir dir;
    copyTestModel(dir);
    // The output without its one line that differs from run to run.
    const auto run = [&](const char *option, const std::string &path) {
        vkrtest::ChildOutcome out = host(dir.path(), {"-m", dir.file("testmodel_"), "-e", "0.1", "--monitor", option,
                                                      path, library("testmodel.so").string()});
        const size_t cpu = out.output.find("Total CPU time: ");
        if (cpu != std::string::npos) out.output.erase(cpu, out.output.find('\n', cpu) - cpu);
        return out;
    };
    for (const char *option : {"-r", "-d"}) {
        const vkrtest::ChildOutcome toFile = run(option, "run.bin");
        ASSERT_TRUE(toFile.exitedWith(0)) << toFile.describe();
        std::string written = dir.read("run.bin");
        ASSERT_GT(written.size(), 8u);
        // Written through, R is never counted.
        if (option[1] == 'r') written.replace(0, 4, std::string(4, '\0'));
        fs::remove(dir.file("testmodel_.vkrperf"));
        for (const std::string path : {"/dev/fd/1", "/proc/self/fd/1"}) {
            const std::string what = std::string(option) + " " + path;
            const vkrtest::ChildOutcome out = run(option, path);
            ASSERT_TRUE(out.exitedWith(0)) << what << ": " << out.describe();
            // The dispatch file is named in the closing line.
            const size_t named = option[1] == 'd' ? path.size() - std::strlen("run.bin") : 0;
            EXPECT_EQ(out.output.size(), toFile.output.size() + named + written.size()) << what;
            // Records stand among the library's lines, the header with the first.
            const size_t head = option[1] == 'r' ? 8 : written.find('\n', written.find('\n') + 1) + 1;
            EXPECT_NE(out.output.find(written.substr(0, head)), std::string::npos) << what << ": " << out.output;
            EXPECT_NE(out.output.find("vkrhost: 10 steps to t = 0.1"), std::string::npos) << what << ": " << out.output;
            EXPECT_TRUE(fs::exists(dir.file("testmodel_.vkrperf"))) << what;
            fs::remove(dir.file("testmodel_.vkrperf"));
        }
    }
}

// For host()'s `prepare`: the program's standard output and error go
// through a pipe, which a process of its own copies to where they went; that
// process ends as the program does, with its status.
void standardStreamsThroughAPipe()
{
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(96);
    const pid_t writer = ::fork();
    if (writer == 0) {
        ::dup2(ends[1], 1);
        ::dup2(ends[1], 2);
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    ::close(ends[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        for (ssize_t done = 0, w; done < n; done += w)
            if ((w = ::write(1, buffer + done, size_t(n - done))) < 0) ::_exit(95);
    int status = 0;
    ::waitpid(writer, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// Records sent to the file standard output or standard error writes, by
// any name of it and whatever it is (a file, a pipe), stand there whole, each
// before the "Time = " line of its time as the library writes them, not where
// a buffer of their own happened to fill, and what the file held before the
// run stays.
TEST(VkrHost, RecordsOnStandardOutputStandWholeAmongTheLibrarysLines)
{
    vkrtest::TempDir dir;
    copyTestModel(dir);
    // Output without its one line that differs from run to run.
    const auto withoutCpuTime = [](std::string text) {
        const size_t cpu = text.find("Total CPU time: ");
        if (cpu != std::string::npos) text.erase(cpu, text.find('\n', cpu) - cpu);
        return text;
    };
    // Enough records and lines to fill any stream's buffer many times over.
    const auto run = [&](const std::string &dispatch, const std::function<void()> &prepare = {}) {
        vkrtest::ChildOutcome out = host(dir.path(), {"-m", dir.file("testmodel_"), "-e", "10", "--monitor", "-d",
                                                      dispatch, library("testmodel.so").string()},
                                         prepare);
        out.output = withoutCpuTime(out.output);
        return out;
    };
    const vkrtest::ChildOutcome apart = run("run.txt");
    ASSERT_TRUE(apart.exitedWith(0)) << apart.describe();
    // The same run's lines with its records put in before their times.
    std::istringstream records(dir.read("run.txt")), lines(apart.output);
    std::string line, header, expected;
    ASSERT_TRUE(std::getline(records, header));
    header += "\n";
    size_t placed = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("Time = ", 0) == 0) {
            std::string record;
            ASSERT_TRUE(std::getline(records, record)) << line;
            expected += header + record + "\n";
            header.clear();
            ++placed;
        }
        expected += line + "\n";
    }
    ASSERT_EQ(placed, 1001u);
    ASSERT_FALSE(std::getline(records, line)) << line;

    const std::string closing = "1001 records to run.txt\n";
    ASSERT_EQ(expected.substr(expected.size() - closing.size()), closing);
    expected.resize(expected.size() - std::strlen("run.txt\n"));
    struct Case {
        const char *dispatch;  // descriptor 5 is a copy of 1
        bool pipe;
        // Standard output and error sent to this file of the folder
        // ("> out.txt 2>&1"), or appended to the line it holds (">>");
        // nullptr: to the test.
        const char *file = nullptr;
        bool append = false;
        // Descriptor 5 opened on the file anew, with these flags ("5> out.txt");
        // 0: a copy of 1.
        int five = 0;
        // Standard output opened for reading and writing ("1<> out.txt").
        bool readWrite = false;
    };
    const Case cases[] = {
        {"/dev/stdout", false}, {"/dev/fd/1", false}, {"/proc/self/fd/1", false}, {"/dev/stderr", false},
        {"/dev/fd/5", false},   {"/dev/stdout", true}, {"/dev/fd/1", true},       {"/proc/self/fd/1", true},
        // The file by names of its own: its path, another path to it, a hard link.
        {"out.txt", false, "out.txt"}, {"out.txt", false, "out.txt", true}, {"/dev/stdout", false, "out.txt", true},
        {"sub/../out.txt", false, "out.txt"}, {"link.txt", false, "out.txt"},
        // By a descriptor opened on it anew: "> out.txt 5> out.txt", "> out.txt 5>> out.txt",
        // ">> out.txt 5>> out.txt", "1<> out.txt 5<> out.txt".
        {"/dev/fd/5", false, "out.txt", false, O_WRONLY | O_TRUNC},
        {"/dev/fd/5", false, "out.txt", false, O_WRONLY | O_APPEND},
        {"/dev/fd/5", false, "out.txt", true, O_WRONLY | O_APPEND},
        {"/proc/self/fd/5", false, "out.txt", false, O_RDWR, true},
    };
    const std::string earlier = "a line written before the run\n";
    dir.write("out.txt", "");
    fs::create_hard_link(dir.file("out.txt"), dir.file("link.txt"));
    fs::create_directory(dir.file("sub"));
    for (const Case &c : cases) {
        const std::string what = std::string(c.dispatch) + (c.pipe ? " through a pipe" : " in a file") +
                                 (c.file ? std::string(c.readWrite ? " 1<> " : c.append ? " >> " : " > ") + c.file
                                         : "") +
                                 (c.five ? " 5 opened with flags " + std::to_string(c.five) : "");
        if (c.file) dir.write(c.file, c.append ? earlier : "");
        const vkrtest::ChildOutcome out = run(c.dispatch, [&] {
            if (c.file) {
                const int fd = ::open(c.file, c.readWrite ? O_RDWR : O_WRONLY | (c.append ? O_APPEND : O_TRUNC));
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                ::close(fd);
            }
            if (c.pipe) standardStreamsThroughAPipe();
            if (!c.five) {
                ::dup2(1, 5);
                return;
            }
            const int fd = ::open(c.file, c.five);
            ::dup2(fd, 5);
            ::close(fd);
        });
        ASSERT_TRUE(out.exitedWith(0)) << what << ": " << out.describe();
        const std::string written = c.file ? withoutCpuTime(dir.read(c.file)) : out.output;
        EXPECT_EQ(written, (c.append ? earlier : "") + expected + c.dispatch + "\n") << what;
    }
}

// A results path naming the descriptor the host opened for the records
// (which lands on the lowest free one) is refused before the run, and the
// dispatch file it made goes again; any other descriptor path that names
// nothing open is a file that cannot be made.
TEST(VkrHost, AResultsPathNamingTheDispatchDescriptorIsRefused)
{
    vkrtest::TempDir dir;
    copyTestModel(dir);
    int refused = 0;
    for (int fd = 3; fd < 7; ++fd) {
        const std::string path = "/dev/fd/" + std::to_string(fd);
        const vkrtest::ChildOutcome out =
            host(dir.path(), {"-m", dir.file("testmodel_"), "-e", "0.1", "-d", "run.txt", "-r", path,
                              library("testmodel.so").string()},
                 [] {
                     for (int open = 3; open < 64; ++open) ::close(open);
                 });
        const bool named = out.output.find("vkrhost: the results file '" + path +
                                           "' names the descriptor this host writes 'run.txt' through\n") !=
                           std::string::npos;
        refused += named;
        EXPECT_TRUE(out.exitedWith(named ? 2 : 1)) << path << ": " << out.describe();
        EXPECT_FALSE(fs::exists(dir.file("run.txt"))) << path << ": " << out.output;
    }
    EXPECT_EQ(refused, 1);
}

// A results file that is the dispatch file, by any name of it or of a
// descriptor open on it, is refused before the run, which writes neither:
// the binary header would stand in the dispatch text. Only the null device,
// which keeps nothing, takes both.
TEST(VkrHost, AResultsFileThatIsTheDispatchFileIsRefused)
{
    const std::string through = "vkrhost: the results file '%R' names the descriptor this host writes '%D' through\n";
    const std::string same = "vkrhost: the results file '%R' is the file this host writes '%D' to\n";
    const auto toOutBin = [] {
        const int fd = ::open("out.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::close(fd);
    };
    struct Case {
        const char *dispatch;
        const char *results;  // none: the default, ./testmodel_.results
        std::function<void()> prepare;
        std::string message;  // empty: the run goes on
    };
    const Case cases[] = {
        {"/dev/stdout", "/dev/stdout", {}, through},
        {"/dev/stdout", "/dev/stdout", standardStreamsThroughAPipe, through},
        {"/dev/fd/1", "/proc/self/fd/1", {}, through},
        // Standard error is open on the same file as standard output here.
        {"/dev/stdout", "/dev/stderr", {}, through},
        {"/dev/fd/5", "/dev/stdout", [] { ::dup2(1, 5); }, through},
        {"/dev/stdout", "out.bin", toOutBin, same},
        {"run.txt", "run.txt", {}, same},
        {"run.txt", "sub/../run.txt", {}, same},
        {"run.txt", "link.bin", {}, same},
        {"testmodel_.results", nullptr, {}, same},
        {"/dev/null", "/dev/null", {}, ""},
        {"/dev/stdout", "/dev/stdout", [] { ::dup2(::open("/dev/null", O_WRONLY), 1); }, ""},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.dispatch) + " " + (c.results ? c.results : "(default)");
        vkrtest::TempDir dir;
        copyTestModel(dir);
        fs::create_directory(dir.file("sub"));
        fs::create_symlink("run.txt", dir.file("link.bin"));
        std::vector<std::string> args = {"-m", dir.file("testmodel_"), "-e", "0.1", "-d", c.dispatch};
        if (c.results) args.insert(args.end(), {"-r", c.results});
        args.push_back(library("testmodel.so").string());
        const vkrtest::ChildOutcome out = host(dir.path(), args, c.prepare);
        if (c.message.empty()) {
            EXPECT_TRUE(out.exitedWith(0)) << what << ": " << out.describe();
            continue;
        }
        std::string message = c.message;
        message.replace(message.find("%R"), 2, c.results ? c.results : "./testmodel_.results");
        message.replace(message.find("%D"), 2, c.dispatch);
        EXPECT_TRUE(out.exitedWith(2)) << what << ": " << out.describe();
        EXPECT_EQ(out.output, message) << what;
        for (const char *file : {"run.txt", "testmodel_.results", "testmodel_.vkrperf"})
            EXPECT_FALSE(fs::exists(dir.file(file))) << what << ": " << file;
        if (fs::exists(dir.file("out.bin"))) {
            EXPECT_EQ(dir.read("out.bin"), "") << what;
        }
    }
}

// A run never writes a file it reads, nor two of its outputs into one file,
// whatever name reaches it: a results or dispatch file that is one of the
// model's input files, the model library, the performance log, or (for the
// results) standard output's or standard error's file by a name of its own is
// refused before anything is opened or made, and the file stays byte for
// byte (what the shell's own redirection did to it aside).
TEST(VkrHost, ARunNeverWritesAFileItReadsNorTwoOfItsOutputsIntoOne)
{
    const auto toFile = [](int fd, int flags) {
        return [=] {
            const int opened = ::open("out.bin", O_WRONLY | O_CREAT | flags, 0644);
            ::dup2(opened, fd);
            ::close(opened);
        };
    };
    struct Case {
        std::vector<std::string> options;
        const char *watched;  // none: the program, which no open can write while it runs
        std::string message;
        std::function<void()> prepare = {};
        bool emptied = false;     // by the redirection, before the host starts
        bool messageIn = false;   // the message goes into the watched file too
    };
    const std::string reads = "' this run reads\n", writes = "' this run writes\n";
    const std::string program = (buildDir() / "bin" / "vkrhost").string();
    // Named again where the host names it otherwise.
    const std::string canonical = fs::canonical(program).string();
    const std::string programFile = canonical == program ? "" : " '" + canonical + "'";
    const Case cases[] = {
        {{"-r", "testmodel_.data"}, "testmodel_.data",
         "vkrhost: the results file 'testmodel_.data' is the data file './testmodel_.data" + reads},
        {{"-d", "testmodel_.sim"}, "testmodel_.sim",
         "vkrhost: the dispatch file 'testmodel_.sim' is the option file './testmodel_.sim" + reads},
        {{"-d", "testmodel_.gp"}, "testmodel_.gp",
         "vkrhost: the dispatch file 'testmodel_.gp' is the global-parameter file './testmodel_.gp" + reads},
        {{"-r", "testmodel_.lock"}, "testmodel_.lock",
         "vkrhost: the results file 'testmodel_.lock' is the locked-states file './testmodel_.lock" + reads},
        {{"-d", "sub/../testmodel_.lock"}, "testmodel_.lock",
         "vkrhost: the dispatch file 'sub/../testmodel_.lock' is the locked-states file './testmodel_.lock" + reads},
        {{"-d", "testmodel_.la"}, "testmodel_.la",
         "vkrhost: the dispatch file 'testmodel_.la' is the linear-analysis request file './testmodel_.la" + reads},
        {{"-r", "hard.data"}, "testmodel_.data",
         "vkrhost: the results file 'hard.data' is the data file './testmodel_.data" + reads},
        {{"-r", "/dev/fd/7"}, "testmodel_.data",
         "vkrhost: the results file '/dev/fd/7' is the data file './testmodel_.data" + reads,
         [] { ::dup2(::open("testmodel_.data", O_RDWR), 7); }},
        {{"-r", "/proc/self/fd/7"}, "testmodel_.sim",
         "vkrhost: the results file '/proc/self/fd/7' is the option file './testmodel_.sim" + reads,
         [] { ::dup2(::open("testmodel_.sim", O_WRONLY | O_APPEND), 7); }},
        {{"-d", "testmodel.so"}, "testmodel.so",
         "vkrhost: the dispatch file 'testmodel.so' is the model library './testmodel.so' this run runs in\n"},
        {{"-r", "testmodel.so"}, "testmodel.so",
         "vkrhost: the results file 'testmodel.so' is the model library './testmodel.so' this run runs in\n"},
        {{"-d", program}, nullptr,
         "vkrhost: the dispatch file '" + program + "' is the program" + programFile + " this run runs in\n"},
        {{"-r", program}, nullptr,
         "vkrhost: the results file '" + program + "' is the program" + programFile + " this run runs in\n"},
        {{"-d", "testmodel_.vkrperf"}, "testmodel_.vkrperf",
         "vkrhost: the dispatch file 'testmodel_.vkrperf' is the performance analyzer file './testmodel_.vkrperf" +
             writes},
        {{"-r", "testmodel_.vkrperf"}, "testmodel_.vkrperf",
         "vkrhost: the results file 'testmodel_.vkrperf' is the performance analyzer file './testmodel_.vkrperf" +
             writes},
        {{"-r", "out.bin"}, "out.bin", "vkrhost: the results file 'out.bin' is standard output's file\n",
         toFile(1, O_TRUNC), true},
        {{"-r", "out.bin"}, "out.bin", "vkrhost: the results file 'out.bin' is standard output's file\n",
         toFile(1, O_APPEND)},
        {{"-r", "sub/../out.bin"}, "out.bin", "vkrhost: the results file 'sub/../out.bin' is standard error's file\n",
         toFile(2, O_APPEND), false, true},
    };
    for (const Case &c : cases) {
        const std::string what = c.options[0] + " " + c.options[1];
        vkrtest::TempDir dir;
        copyTestModel(dir);
        fs::copy_file(library("testmodel.so"), dir.file("testmodel.so"));
        dir.write("testmodel_.la", "1\n0.05\n0 fixed states\n1\n1\n1\n5\n");
        dir.write("testmodel_.vkrperf", "an earlier run's log\n");
        dir.write("out.bin", "a line\n");
        fs::create_directory(dir.file("sub"));
        fs::create_hard_link(dir.file("testmodel_.data"), dir.file("hard.data"));
        const auto listed = [&] {
            std::set<std::string> names;
            for (const auto &entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename());
            return names;
        };
        const std::set<std::string> files = listed();
        const std::string before = c.emptied || !c.watched ? "" : dir.read(c.watched);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-e", "0.1", "./testmodel.so"});
        const vkrtest::ChildOutcome out = host(dir.path(), args, c.prepare);
        EXPECT_TRUE(out.exitedWith(2)) << what << ": " << out.describe();
        if (c.messageIn) {
            EXPECT_EQ(dir.read(c.watched), before + c.message) << what;
        } else {
            EXPECT_EQ(out.output, c.message) << what;
            if (c.watched) EXPECT_EQ(dir.read(c.watched), before) << what;
        }
        EXPECT_EQ(listed(), files) << what;
    }
}

// A file the host cannot name, a table the data set names, is the
// library's to refuse, at its initialisation, as the results file and as
// the file the host writes the records to.
TEST(VkrHost, ATableTheRunReadsTakesNeitherItsResultsNorItsRecords)
{
    for (const char *option : {"-r", "-d"}) {
        vkrtest::TempDir dir;
        dir.copyFrom(buildDir() / "lib", "Harvoldt_");
        const std::string table = dir.read("Harvoldt_cam.txt");
        ASSERT_FALSE(table.empty());
        const vkrtest::ChildOutcome out =
            host(dir.path(), {option, "Harvoldt_cam.txt", "-e", "0.02", library("harvoldt.so").string()});
        EXPECT_TRUE(out.exitedWith(1)) << option << ": " << out.describe();
        const std::string message = option == std::string("-r")
                                        ? "The results file './Harvoldt_cam.txt' is the table file "
                                          "'Harvoldt_cam.txt' this run reads.\n"
                                        : "The table file 'Harvoldt_cam.txt' this run reads is open for writing in "
                                          "this process (descriptor ";
        EXPECT_NE(out.output.find(message), std::string::npos) << option << ": " << out.output;
        EXPECT_EQ(dir.read("Harvoldt_cam.txt"), table) << option;
        EXPECT_FALSE(fs::exists(dir.file("Harvoldt_.results"))) << option;
    }
}

// ------------------------------------------------------------ run type

TEST(VkrHost, TakesTheOptionFilesRunTypeUnlessAnOptionOverridesIt)
{
    // The test model's mass starts at x = 0.1; its stabilized state has the
    // spring hold the source's force, x = 0.0125.
    const double start = 0.1, stabilized = 0.0125;
    struct Case {
        int fileRunType;  // run-type word of the option file
        const char *option;
        double firstX;
        size_t records;
    };
    const Case cases[] = {
        {12, nullptr, stabilized, 4},
        {8, nullptr, start, 4},
        {12, "--run-type=dynamic", start, 4},
        {8, "--run-type=both", stabilized, 4},
        // A stabilizing run alone hands over its end state only.
        {8, "--run-type=stabilizing", stabilized, 1},
    };
    for (const Case &c : cases) {
        vkrtest::TempDir dir;
        copyTestModel(dir);
        const std::string word = std::to_string(c.fileRunType);
        dir.write("testmodel_.sim", "0.0 1.0 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 0 " + word + " 0 0 0 0 0\n");
        std::vector<std::string> args = {"-m", dir.file("testmodel_"), "-e", "0.03", "-d", "run.txt"};
        if (c.option) args.push_back(c.option);
        args.push_back(library("testmodel.so").string());
        const std::string what = std::to_string(c.fileRunType) + " " + (c.option ? c.option : "(no option)");
        vkrtest::ChildOutcome out = host(dir.path(), args);
        ASSERT_TRUE(out.exitedWith(0)) << what << ": " << out.describe();

        Dispatched d = readDispatch(dir.file("run.txt"));
        int x = column(d, "MSD0.1.x");
        ASSERT_GT(x, 0) << what;
        ASSERT_EQ(d.records.size(), c.records) << what;
        EXPECT_NEAR(d.records[0][size_t(x)], c.firstX, 1e-6) << what;
    }
}

// ------------------------------------------------------------ run settings

// The values of the test model's option file that a run may take.
struct SimFile {
    double start = 0.0, finalTime = 0.05, interval = 0.01, maxStep = 0.01, tolerance = 1e-6, step = 0.001;
    int order = 2, errorType = 0, monitor = 2, statistics = 1, runType = 8;

    std::string text() const
    {
        std::ostringstream t;
        t.precision(17);
        t << start << ' ' << finalTime << ' ' << interval << ' ' << maxStep << ' ' << tolerance << ' ' << step
          << ' ' << order << " 0.1\n"
          << errorType << ' ' << monitor << " 0 " << statistics << ' ' << runType << " 0 0 0 0 0\n";
        return t.str();
    }
};

// What a run shows: its exit status, its messages without the CPU time
// (which varies) and the records it hands over.
std::string shown(const SimFile &sim, const std::vector<std::string> &options)
{
    vkrtest::TempDir dir;
    copyTestModel(dir);
    dir.write("testmodel_.sim", sim.text());
    std::vector<std::string> args = {"-m", dir.file("testmodel_"), "-d", "run.txt"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(library("testmodel.so").string());
    vkrtest::ChildOutcome out = host(dir.path(), args);
    std::string text = (out.exited ? "exit " : "signal ") + std::to_string(out.status) + "\n";
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Total CPU time", 0) != 0) text += line + "\n";
    return text + dir.read("run.txt");
}

TEST(VkrHost, TakesEveryRunSettingFromTheOptionFileUnlessAnOptionGivesIt)
{
    const SimFile base;
    SimFile fixed = base;
    fixed.runType = 32 | 8;
    auto with = [](SimFile s, auto change) {
        change(s);
        return s;
    };
    struct Case {
        const char *setting;
        SimFile file;   // holds the setting
        SimFile other;  // differs from it in that setting only
        std::vector<std::string> option, otherOption;  // empty: no option gives it
    };
    const std::vector<Case> cases = {
        {"start", with(base, [](SimFile &s) { s.start = 0.01; }), base, {"--start=0.01"}, {"--start=0"}},
        {"final time", with(base, [](SimFile &s) { s.finalTime = 0.03; }), base, {"-e", "0.03"}, {"-e", "0.05"}},
        {"print interval", with(base, [](SimFile &s) { s.interval = 0.025; }), base, {"-i", "0.025"},
         {"-i", "0.01"}},
        {"maximum step", with(base, [](SimFile &s) { s.maxStep = 0.002; }), base, {"--max-step=0.002"},
         {"--max-step=0.01"}},
        {"tolerance", with(base, [](SimFile &s) { s.tolerance = 1e-3; }), base, {"--tolerance=1e-3"},
         {"--tolerance=1e-6"}},
        {"error type", with(base, [](SimFile &s) { s.errorType = 1; }), base, {}, {}},
        {"statistics", base, with(base, [](SimFile &s) { s.statistics = 0; }), {"--statistics"}, {}},
        {"monitor", with(base, [](SimFile &s) { s.monitor = 0; }), base, {"--monitor"}, {}},
        {"fixed-step solver", fixed, base, {"--fixed-step"}, {"--variable-step"}},
        {"fixed-step method", with(fixed, [](SimFile &s) { s.runType |= 64; }), fixed, {"--method=rk"},
         {"--method=ab"}},
        {"fixed-step order", with(fixed, [](SimFile &s) { s.order = 4; }), fixed, {"--order=4"}, {"--order=2"}},
        {"fixed step", with(fixed, [](SimFile &s) { s.step = 0.0025; }), fixed, {"--step=0.0025"},
         {"--step=0.001"}},
    };
    for (const Case &c : cases) {
        const std::string taken = shown(c.file, {});
        EXPECT_EQ(taken.rfind("exit 0\n", 0), 0u) << c.setting << ":\n" << taken;
        // The setting shows in the run, so the comparisons below can tell.
        EXPECT_NE(taken, shown(c.other, {})) << c.setting;
        if (!c.option.empty()) {
            EXPECT_EQ(taken, shown(c.other, c.option)) << c.setting << ": the option file's is not taken";
        }
        if (!c.otherOption.empty()) {
            EXPECT_EQ(shown(c.file, c.otherOption), shown(c.other, {})) << c.setting << ": the option does not win";
        }
    }
}

// The host reads the option file the library reads, wherever the files are
// named from.
TEST(VkrHost, ReadsTheOptionFileTheLibraryReads)
{
    // A data set named after the library, with an option file of the
    // shipped circuit's data set beside it that would not do, and a data set
    // under the shipped circuit's name.
    vkrtest::TempDir own, data, bare, elsewhere;
    SimFile sim;
    sim.finalTime = 0.03;
    sim.statistics = 0;
    for (const char *kind : {"data", "gp", "lock"}) {
        fs::copy_file(library((std::string("testmodel_.") + kind).c_str()), own.file(std::string("testmodel_.") + kind));
        fs::copy_file(library((std::string("testmodel_.") + kind).c_str()), data.file(std::string("Harvoldt_.") + kind));
    }
    own.write("testmodel_.sim", sim.text());
    own.write("Harvoldt_.sim", "not an option file\n");
    data.write("Harvoldt_.sim", sim.text());
    fs::copy_file(library("testmodel.so"), own.file("testmodel.so"));
    // Named as the shipped circuit's library, whose data set that name is.
    fs::copy_file(library("testmodel.so"), data.file("harvoldt.so"));
    // Libraries with no data set beside them.
    fs::copy_file(library("testmodel.so"), bare.file("testmodel.so"));
    fs::copy_file(library("testmodel.so"), bare.file("harvoldt.so"));
    std::string backslashed = data.file("Harvoldt_");
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    struct Case {
        const char *what;
        std::string cwd;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"the library's name, from its folder", own.path(), {"./testmodel.so"}},
        // A name without a folder that names a file here is that file, not
        // one for the loader to search for.
        {"the library's name without a folder, from its folder", own.path(), {"testmodel.so"}},
        {"the library's name, from elsewhere", elsewhere.path(), {own.file("testmodel.so")}},
        {"the library's name in the working directory", elsewhere.path(),
         {"-w", own.path() + "/", library("testmodel.so").string()}},
        {"the library's name, current directory", own.path(), {bare.file("testmodel.so")}},
        // The data set beside the library comes before the current
        // directory's, for the library it belongs to.
        {"the shipped circuit's data set, beside its library", own.path(), {data.file("harvoldt.so")}},
        {"the shipped circuit's data set, current directory", data.path(), {bare.file("harvoldt.so")}},
        {"the shipped circuit's data set, working directory", elsewhere.path(),
         {"-w", data.path() + "/", bare.file("harvoldt.so")}},
        {"model path", elsewhere.path(), {"-m", data.file("Harvoldt_"), own.file("testmodel.so")}},
        {"model path with .exe", elsewhere.path(), {"-m", data.file("Harvoldt_.exe"), own.file("testmodel.so")}},
        {"model path with backslashes", elsewhere.path(), {"-m", backslashed, own.file("testmodel.so")}},
    };
    for (const Case &c : cases) {
        vkrtest::ChildOutcome out = host(c.cwd, c.args);
        EXPECT_TRUE(out.exitedWith(0)) << c.what << ": " << out.describe();
        EXPECT_NE(out.output.find("vkrhost: 3 steps to t = 0.03\n"), std::string::npos) << c.what << ": "
                                                                                         << out.describe();
    }
}

// Without a model path a library is given only a data set of its own name:
// the shipped circuit's beside it or in the current directory is not its
// own. The refusal names each file looked for and the options that name
// the files.
TEST(VkrHost, RefusesALibraryWithoutADataSetOfItsOwn)
{
    vkrtest::TempDir shipped, bare;
    shipped.copyFrom(buildDir() / "lib", "Harvoldt_");
    const std::string options = "; name the model's input files with --model-path=PATH (PATH.sim, PATH.data, ...) "
                                "or their directory with --workdir=DIR\n";
    for (const char *name : {"testmodel", "testmodel_internals", "linalg_lapack_model", "daemodel",
                             "components_hydcircuit", "modelgen_hydraulic_lib"}) {
        const std::string file = std::string(name) + ".so";
        fs::copy_file(library(file.c_str()), shipped.file(file));
        fs::copy_file(library(file.c_str()), bare.file(file));
        const struct {
            std::string cwd;
            std::vector<std::string> args;
            std::string refusal;
        } cases[] = {
            {shipped.path(), {"./" + file},
             "vkrhost: no option file for './" + file + "': './" + name + "_.sim' is not there" + options},
            {shipped.path(), {bare.file(file)},
             "vkrhost: no option file for '" + bare.file(file) + "': neither '" + bare.file(name) + "_.sim' nor './" +
                 name + "_.sim' is there" + options},
            {bare.path(), {"-w", shipped.path(), "./" + file},
             "vkrhost: no option file for './" + file + "': '" + shipped.file(name) + "_.sim' is not there" + options},
        };
        for (const auto &c : cases) {
            vkrtest::ChildOutcome out = host(c.cwd, c.args);
            EXPECT_TRUE(out.exitedWith(2)) << name << ": " << out.describe();
            EXPECT_EQ(out.output, c.refusal) << name;
        }
    }
}

// An implicit model cannot be driven through the exports: its
// initialisation is refused, by either solver, before any step.
TEST(VkrHost, RefusesAnImplicitModel)
{
    vkrtest::TempDir dir;
    dir.write("daemodel_.sim", SimFile().text());
    dir.write("daemodel_.gp", "# integer parameters\n# real parameters\n# text parameters\n");
    dir.write("daemodel_.data", "1\n0.25\n0\n1\n40\n0.8\n0.1\n0\n0.05\n0\n0.5\n1\n0\n0.1\n");
    struct Case {
        std::vector<std::string> options;
        std::string failed;
    };
    const Case cases[] = {{{}, "vkrhost: initialisation failed\n"},
                          {{"--fixed-step"}, "vkrhost: fixed-step initialisation failed\n"}};
    for (const Case &c : cases) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-m", dir.file("daemodel_"), library("daemodel.so").string()});
        const vkrtest::ChildOutcome out = host(dir.path(), args);
        EXPECT_TRUE(out.exitedWith(1)) << c.failed << out.describe();
        EXPECT_NE(out.output.find("\nThe model is implicit: the host interface runs explicit models only.\n"),
                  std::string::npos)
            << out.describe();
        EXPECT_NE(out.output.find(c.failed), std::string::npos) << out.describe();
        // A run refused at its initialisation has no statistics to print.
        EXPECT_EQ(out.output.find("Run statistics"), std::string::npos) << out.describe();
    }
}

// However the run ends, the host releases the system before it unloads the
// library: the heap holds nothing more after the unload than before the
// load. A library preloaded into the host measures it (the sanitizers'
// build checks for leaks at the host's exit instead); the libraries the
// model needs are preloaded too, as some keep heap at each load of their
// own, and the model goes by a short name, which the host copies without
// the heap.
TEST(VkrHost, ReleasesTheSystemBeforeUnloadingTheLibrary)
{
    struct Case {
        const char *model;
        std::vector<std::string> options;
        bool withData;
        int exit;
    };
    const Case cases[] = {
        {"testmodel", {}, true, 0},
        {"testmodel", {"--fixed-step"}, true, 0},
        {"testmodel", {}, false, 1},
        {"daemodel", {}, true, 1},
        {"daemodel", {"--fixed-step"}, true, 1},
    };
    for (const Case &c : cases) {
        vkrtest::TempDir dir;
        copyTestModel(dir);
        if (!c.withData) fs::remove(dir.file("testmodel_.data"));
        dir.write("daemodel_.sim", SimFile().text());
        dir.write("daemodel_.gp", "# integer parameters\n# real parameters\n# text parameters\n");
        dir.write("daemodel_.data", "1\n0.25\n0\n1\n40\n0.8\n0.1\n0\n0.05\n0\n0.5\n1\n0\n0.1\n");
        const fs::path model = library((std::string(c.model) + ".so").c_str());
        fs::create_symlink(model, dir.file("m.so"));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-m", std::string(c.model) + "_", "m.so"});
        std::vector<std::string> env;
#if !defined(__SANITIZE_ADDRESS__)
        std::string preload = "LD_PRELOAD=" + (buildDir() / "tests" / "heap_left.so").string();
        for (const std::string &name : librariesLoadedWith(model.c_str())) preload += ":" + name;
        env = {preload, "VKR_HEAP_LEFT=" + dir.file("left")};
#endif
        const vkrtest::ChildOutcome out = host(dir.path(), args, [&] {
            for (const std::string &e : env) ::putenv(const_cast<char *>(e.c_str()));
        });
        const std::string what = std::string(c.model) + (c.options.empty() ? "" : " " + c.options[0]) +
                                 (c.withData ? "" : " without its data");
        EXPECT_TRUE(out.exitedWith(c.exit)) << what << ": " << out.describe();
#if !defined(__SANITIZE_ADDRESS__)
        EXPECT_EQ(dir.read("left"), "0\n") << what << ": bytes left by the load";
#endif
    }
}

// The statistics of a fixed-step run are its own steps and evaluations.
TEST(VkrHost, FixedStepStatisticsCountTheRunsOwnStepsAndEvaluations)
{
    struct Case {
        std::vector<std::string> options;
        int steps;
        int evaluations;  // one or four per step, three at the start, one at the restart
    };
    const Case cases[] = {
        {{"--method=ab", "--order=2", "--step=0.001"}, 500, 504},
        {{"--method=rk", "--order=4", "--step=0.001"}, 500, 2004},
        {{"--method=ab", "--order=4", "--step=0.0025"}, 200, 204},
    };
    for (const Case &c : cases) {
        std::vector<std::string> options = {"--fixed-step"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        SimFile sim;
        sim.finalTime = 0.5;
        const std::string out = shown(sim, options);
        const std::string what = c.options[0] + " " + c.options[1] + " " + c.options[2];
        // The test model's relay switches once in the run: one restart.
        EXPECT_NE(out.find("\nNumber of function evaluations  " + std::to_string(c.evaluations) +
                           "\nNumber of Jacobian evaluations  0\n\nTotal number of Adams steps is 0\n\n"
                           "Total number of BDF steps is  0\n\n"
                           "Total number of successful steps   " +
                           std::to_string(c.steps) + "\nDiscontinuities processed          1\n\n\n---"),
                  std::string::npos)
            << what << ":\n" << out.substr(0, 1000);
        for (const char *variableStep : {"Adams steps order", "integration step"})
            EXPECT_EQ(out.find(variableStep), std::string::npos) << what << ": " << variableStep;
    }
}

// What the option file gives is judged as the command line is, and the
// message says where the value came from.
TEST(VkrHost, RefusesARunItCannotTakeAndNamesTheOptionFileBehindIt)
{
    const std::string help = "Try 'vkrhost --help' for more information.\n";
    const std::string from = " (option file './testmodel_.sim')\n";
    using namespace std::string_literals;
    const std::string file = "vkrhost: the option file './testmodel_.sim'";
    const std::string notInt = ", which is not an integer from -2147483648 to 2147483647\n";
    SimFile fixed;
    fixed.runType = 32 | 8;
    SimFile quietFixed = fixed;
    quietFixed.statistics = 0;
    SimFile noInterval;
    noInterval.interval = 0.0;
    SimFile late;
    late.start = 0.06;
    SimFile highOrder = fixed;
    highOrder.order = 7;
    SimFile variableHighOrder;
    variableHighOrder.order = 7;
    struct Case {
        const char *what;
        std::string file;  // empty: no option file
        std::vector<std::string> options;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"interval", noInterval.text(), {}, 2, "vkrhost: the interval must be positive" + from + help},
        {"start after final", late.text(), {}, 2, "vkrhost: the final time must lie after the start time" + from + help},
        {"start given", late.text(), {"-s", "0.01"}, 0, ""},
        // Each value named with where it came from.
        {"final time given", SimFile().text(), {"--final-time=-1"}, 2,
         "vkrhost: the final time must lie after the start time (final time from the command line, start time "
         "from the option file './testmodel_.sim')\n" + help},
        {"start time given", SimFile().text(), {"-s", "0.06"}, 2,
         "vkrhost: the final time must lie after the start time (start time from the command line, final time "
         "from the option file './testmodel_.sim')\n" + help},
        {"both times given", SimFile().text(), {"-s", "0.06", "-e", "0.05"}, 2,
         "vkrhost: the final time must lie after the start time\n" + help},
        {"interval given", SimFile().text(), {"-i", "1e-12"}, 2,
         "vkrhost: the run from 0 to 0.05 holds more than 1e+09 intervals of 1e-12 (interval from the command "
         "line, start time and final time from the option file './testmodel_.sim')\n" + help},
        {"run type", fixed.text(), {"--run-type=both"}, 2,
         "vkrhost: --run-type applies to the variable-step solver only" + from + help},
        {"run type, variable step", fixed.text(), {"--run-type=both", "--variable-step"}, 0, ""},
        {"monitor", fixed.text(), {"--monitor"}, 2,
         "vkrhost: --monitor applies to the variable-step solver only" + from + help},
        {"statistics", quietFixed.text(), {"--statistics"}, 2,
         "vkrhost: --statistics: a fixed-step run prints its statistics only when the option file's statistics "
         "switch (its fourth integer) is on" +
             from + help},
        {"order", highOrder.text(), {}, 2, "vkrhost: the fixed-step order must be 1, 2, 3 or 4" + from + help},
        {"order given", highOrder.text(), {"--order=4"}, 0, ""},
        {"order, variable step", variableHighOrder.text(), {}, 0, ""},
        {"no option file", "", {}, 2,
         "vkrhost: cannot read the option file './testmodel_.sim': " + vkrtest::systemMessage(ENOENT) + "\n"},
        {"17 values", "0 0.05 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 8 0 0 0 0\n", {}, 2,
         file + " ends before value 18 (automatic-linear-analysis mode)\n"},
        {"a real not finite", "0 inf 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 8 0 0 0 0 0\n", {}, 2,
         file + " holds 'inf' at value 2 (final time) on line 1, which is not a number\n"},
        // Numbers that are not whole, read as the library reads them: not a
        // tolerance of 1, a run-type word of 40 or of every bit, an error type of 1.
        {"exponent without digits", "0 0.05 0.01 0.01 1e- 0.001 2 0.1\n0 2 0 1 8 0 0 0 0 0\n", {}, 2,
         file + " holds '1e-' at value 5 (tolerance) on line 1, which is not a number\n"},
        {"run-type word past the int range", "0 0.05 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 4294967336 0 0 0 0 0\n", {},
         2, file + " holds '4294967336' at value 13 (run-type word) on line 2" + notInt},
        {"run-type word of 20 digits", "0 0.05 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 99999999999999999999 0 0 0 0 0\n",
         {}, 2, file + " holds '99999999999999999999' at value 13 (run-type word) on line 2" + notInt},
        {"error type past the int range", "0 0.05 0.01 0.01 1e-6 0.001 2 0.1\n4294967297 2 0 1 8 0 0 0 0 0\n", {}, 2,
         file + " holds '4294967297' at value 9 (error type) on line 2" + notInt},
        {"letter O in a real", "0 0.O5 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 8 0 0 0 0 0\n", {}, 2,
         file + " holds '0.O5' at value 2 (final time) on line 1, which is not a number\n"},
        // The fixed-step order is an integer: 2.5 would run as order 2.
        {"order 2.5", "0 0.05 0.01 0.01 1e-6 0.001 2.5 0.1\n0 2 0 1 40 0 0 0 0 0\n", {}, 2,
         file + " holds '2.5' at value 7 (fixed-step order) on line 1" + notInt},
        {"a NUL byte", "0 0.05 0.01 0.01 1e-6 0.001 2 0.1\n0 2 0 1 8 0"s + '\0' + " 0 0 0 0\n", {}, 2,
         file + " holds a NUL byte at value 14 (maximum step limited) on line 2\n"},
    };
    for (const Case &c : cases) {
        vkrtest::TempDir dir;
        copyTestModel(dir);
        if (c.file.empty())
            fs::remove(dir.file("testmodel_.sim"));
        else
            dir.write("testmodel_.sim", c.file);
        std::vector<std::string> args = {"-m", "./testmodel_"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(library("testmodel.so").string());
        vkrtest::ChildOutcome out = host(dir.path(), args);
        EXPECT_TRUE(out.exitedWith(c.status)) << c.what << ": " << out.describe();
        if (c.status != 0) {
            EXPECT_EQ(out.output, c.message) << c.what;
        }
    }
}

// ------------------------------------------------------------ the host's calls

// The library without a model beside the test programs: it announces each
// call the host makes ("stub: NAME") and fails the one VKR_STUB_FAIL names.
std::string stubLibrary() { return (buildDir() / "tests" / "vkrhost_stubmodel.so").string(); }

// The calls the stub announced, in order, and the host's last line.
struct StubRun {
    vkrtest::ChildOutcome out;
    std::vector<std::string> calls;
    std::string lastLine;
};

StubRun runStub(const std::string &failing, const std::vector<std::string> &options)
{
    vkrtest::TempDir dir;
    SimFile sim;
    sim.finalTime = 0.02;
    dir.write("stub_.sim", sim.text());
    std::vector<std::string> args = {"-m", dir.file("stub_")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(stubLibrary());
    StubRun run;
    const std::string fail = "VKR_STUB_FAIL=" + failing;
    run.out = host(dir.path(), args, [&] { ::putenv(const_cast<char *>(fail.c_str())); });
    std::istringstream lines(run.out.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("stub: ", 0) == 0) run.calls.push_back(line.substr(6));
        run.lastLine = line;
    }
    return run;
}

TEST(VkrHost, ReleasesTheSystemOnceOnEveryPath)
{
    struct Case {
        std::string failing;
        std::vector<std::string> options;
        int status;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"", {}, 0, {"VKRSetFinalTime", "init", "step", "step", "terminate", "unload"}},
        {"init", {}, 1, {"VKRSetFinalTime", "init", "terminate", "unload"}},
        {"fixed-init", {"--fixed-step"}, 1, {"VKRSetFinalTime", "fixed-init", "terminate", "unload"}},
        {"step", {}, 1, {"VKRSetFinalTime", "init", "step", "terminate", "unload"}},
        // A failed terminate still unloads.
        {"terminate", {}, 1, {"VKRSetFinalTime", "init", "step", "step", "terminate", "unload"}},
        {"unload", {}, 1, {"VKRSetFinalTime", "init", "step", "step", "terminate", "unload"}},
    };
    for (const Case &c : cases) {
        const StubRun run = runStub(c.failing, c.options);
        EXPECT_TRUE(run.out.exitedWith(c.status)) << c.failing << ": " << run.out.describe();
        EXPECT_EQ(run.calls, c.calls) << c.failing << ": " << run.out.output;
    }
}

// A dispatch file that could not be written whole is told however the run
// ends: a step, the terminate or the unload that failed, or none.
TEST(VkrHost, ChecksTheDispatchFileOnEveryPath)
{
    for (const std::string failing : {"", "step", "terminate", "unload"}) {
        const StubRun run = runStub(failing, {"-d", "/dev/full"});
        EXPECT_TRUE(run.out.exitedWith(1)) << failing << ": " << run.out.describe();
        EXPECT_NE(run.out.output.find("vkrhost: cannot write '/dev/full': " + vkrtest::systemMessage(ENOSPC) + "\n"),
                  std::string::npos)
            << failing << ": " << run.out.output;
    }
}

// The library reports a stabilizing search that found no solution only on
// its error channel: the host listens there whenever it runs one, and does
// not end such a run as a finished one.
TEST(VkrHost, AStabilizingSearchWithoutSolutionIsNoFinishedRun)
{
    struct Case {
        std::string failing;
        std::vector<std::string> options;
        int status;
        std::string lastLine;
    };
    const std::string failed = "vkrhost: the stabilizing search found no good solution (2 steps to t = 0.02)";
    const std::vector<Case> cases = {
        {"search", {"--run-type=stabilizing"}, 1, failed},
        {"search", {"--run-type=both"}, 1, failed},
        {"search", {"--run-type=both", "-d", "run.txt"}, 1,
         "vkrhost: the stabilizing search found no good solution (2 steps to t = 0.02, 2 records to run.txt)"},
        {"", {"--run-type=stabilizing"}, 0, "vkrhost: 2 steps to t = 0.02"},
    };
    for (const Case &c : cases) {
        const std::string what = c.failing + " " + c.options[0];
        const StubRun run = runStub(c.failing, c.options);
        EXPECT_TRUE(run.out.exitedWith(c.status)) << what << ": " << run.out.describe();
        EXPECT_EQ(run.lastLine, c.lastLine) << what;
        // The redirector passes the library's text on as it is.
        EXPECT_EQ(run.out.output.find("No good solution obtained for stabilizing/consistent starting values run.\n") !=
                      std::string::npos,
                  !c.failing.empty())
            << what << ": " << run.out.output;
        EXPECT_EQ(run.calls.front(), "_setChannelsRedirector") << what;
    }
}

// The test model's data set in dir, its option file running to 0.03 s; the
// arguments that run it.
std::vector<std::string> shortTestModelRun(vkrtest::TempDir &dir, SimFile &sim)
{
    copyTestModel(dir);
    sim.finalTime = 0.03;
    dir.write("testmodel_.sim", sim.text());
    return {"-m", dir.file("testmodel_"), library("testmodel.so").string()};
}

// Statistics belong to a run that has begun: one refused at its
// initialisation prints none, one whose step failed prints its own.
TEST(VkrHost, ARunRefusedAtItsStartPrintsNoStatistics)
{
    vkrtest::TempDir dir;
    SimFile sim;
    const std::vector<std::string> args = shortTestModelRun(dir, sim);
    ASSERT_TRUE(host(dir.path(), args).exitedWith(0));

    SimFile badErrorType = sim;
    badErrorType.errorType = 3;
    SimFile continued = sim;
    continued.finalTime = 0.05;
    continued.runType = 8 | 1;
    struct Case {
        const char *what;
        std::string file;
        std::vector<std::string> options;
        const char *failure;
        size_t statistics;  // blocks printed
    };
    const Case cases[] = {
        {"error type 3", badErrorType.text(), {}, "vkrhost: initialisation failed\n", 0},
        // Started, then its first step fails: integrating backwards.
        {"continuation from before the file's end", continued.text(), {"--start=0.01"},
         "vkrhost: step to t = 0.02 failed\n", 1},
    };
    for (const Case &c : cases) {
        dir.write("testmodel_.sim", c.file);
        std::vector<std::string> withOptions = c.options;
        withOptions.insert(withOptions.end(), args.begin(), args.end());
        const vkrtest::ChildOutcome out = host(dir.path(), withOptions);
        EXPECT_TRUE(out.exitedWith(1)) << c.what << ": " << out.describe();
        EXPECT_NE(out.output.find(c.failure), std::string::npos) << c.what << ": " << out.describe();
        size_t blocks = 0;
        for (size_t at = out.output.find("Run statistics"); at != std::string::npos;
             at = out.output.find("Run statistics", at + 1))
            ++blocks;
        EXPECT_EQ(blocks, c.statistics) << c.what << ": " << out.describe();
    }
}

// Every form of the table in a real field of the option file (the
// automatic-linear-analysis period, unused by these runs), in an integer one
// (the monitor mode) and as the fixed-step order (a real of whole value,
// unused by a variable-step run): read as the library reads it, or refused
// with its value, line and token.
TEST(VkrHost, ReadsEveryFormOfANumberAsTheLibraryDoes)
{
    const std::string file = "vkrhost: the option file './testmodel_.sim'";
    const std::string notInt = ", which is not an integer from -2147483648 to 2147483647";
    const struct {
        const char *name;
        const char *sim;  // @ stands for the token
        const std::string place;
        vkrtest::Reads vkrtest::NumberForm::*reads;
    } fields[] = {
        {"analysis period", "0 0.01 0.01 0.01 1e-6 0.001 2 @\n0 2 0 0 8 0 0 0 0 0\n",
         " at value 8 (automatic-linear-analysis period) on line 1, which is not a number",
         &vkrtest::NumberForm::asReal},
        {"monitor mode", "0 0.01 0.01 0.01 1e-6 0.001 2 0.1\n0 @ 0 0 8 0 0 0 0 0\n",
         " at value 10 (monitor mode) on line 2" + notInt, &vkrtest::NumberForm::asInt},
        {"fixed-step order", "0 0.01 0.01 0.01 1e-6 0.001 @ 0.1\n0 2 0 0 8 0 0 0 0 0\n",
         " at value 7 (fixed-step order) on line 1" + notInt, &vkrtest::NumberForm::asWhole},
    };
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        for (const auto &field : fields) {
            const auto run = [&](const std::string &token) {
                std::string sim = field.sim;
                sim.replace(sim.find('@'), 1, token);
                vkrtest::TempDir dir;
                copyTestModel(dir);
                dir.write("testmodel_.sim", sim);
                return host(dir.path(), {"-m", "./testmodel_", library("testmodel.so").string()});
            };
            vkrtest::ChildOutcome out = run(f.token);
            SCOPED_TRACE(f.token + " as the " + field.name + ": " + out.describe());
            if (f.*field.reads == vkrtest::Reads::blank) {
                // As the library reads it: the file without the token.
                const vkrtest::ChildOutcome without = run("");
                EXPECT_EQ(out.describe(), without.describe());
                EXPECT_EQ(out.output, without.output);
                continue;
            }
            if (f.*field.reads == vkrtest::Reads::value) {
                EXPECT_TRUE(out.exitedWith(0));
                continue;
            }
            const std::string token = f.token.size() <= 43 ? "'" + f.token + "'"
                                                             : "'" + f.token.substr(0, 40) + "...' (" +
                                                                   std::to_string(f.token.size()) + " characters)";
            EXPECT_TRUE(out.exitedWith(2));
            EXPECT_EQ(out.output, file + " holds " + token + field.place +
                                      (f.holds.empty() ? "" : ": it holds " + f.holds) + "\n");
        }
    }
}

// The test model's data set, every file of it in each layout of its bytes
// (line ends, a byte-order mark), as editors and spreadsheets write them:
// the host and the library run it as the files written with LF, and a fault
// of the option file is named on the same line.
TEST(VkrHost, RunsEveryLayoutOfTheDataSetAsWrittenWithLf)
{
    const char *files[] = {"testmodel_.sim", "testmodel_.data", "testmodel_.gp", "testmodel_.lock"};
    std::string lfOutput, lfResults;
    for (size_t k = 0; k < vkrtest::textLayouts("").size(); ++k) {
        vkrtest::TempDir dir;
        std::string name;
        for (const char *f : files) {
            std::ifstream in(library(f), std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const vkrtest::TextLayout l = vkrtest::textLayouts(text)[k];
            name = l.name;
            dir.write(f, l.text);
        }
        SCOPED_TRACE(name);
        const vkrtest::ChildOutcome out =
            host(dir.path(), {"-m", "./testmodel_", "--statistics", library("testmodel.so").string()});
        EXPECT_TRUE(out.exitedWith(0)) << out.describe();
        std::string output;
        std::istringstream lines(out.output);
        for (std::string line; std::getline(lines, line);)
            if (line.find("CPU time") == std::string::npos) output += line + "\n";
        if (k == 0) {
            lfOutput = output;
            lfResults = dir.read("testmodel_.results");
            continue;
        }
        EXPECT_EQ(output, lfOutput);
        EXPECT_TRUE(dir.read("testmodel_.results") == lfResults);
        dir.write("testmodel_.sim", vkrtest::textLayouts("0 1 0.01\n\n0.01 1e-6 0.001 2 0.1\n0 2x 0 0 8 0 0 0 0 0\n")[k].text);
        EXPECT_EQ(host(dir.path(), {"-m", "./testmodel_", library("testmodel.so").string()}).output,
                  "vkrhost: the option file './testmodel_.sim' holds '2x' at value 10 (monitor mode) on line 4, "
                  "which is not an integer from -2147483648 to 2147483647\n");
    }
}

// The shipped circuit and the test model run by a host that took a
// decimal-comma locale from its user (the stub library sees its decimal
// point): the data sets are read, and the results, the dispatched records,
// the performance log and the messages written, byte for byte as in the C
// locale.
TEST(VkrHost, RunsTheSameUnderADecimalCommaLocale)
{
    std::string why;
    const std::string comma = vkrtest::commaLocale(&why);
    if (comma.empty()) GTEST_SKIP() << why;
    for (const std::string &locale : {std::string("C"), comma}) {
        vkrtest::TempDir dir;
        dir.write("stub_.sim", SimFile{}.text());
        const vkrtest::ChildOutcome out = host(dir.path(), {"-m", dir.file("stub_"), stubLibrary()},
                                               [&] { ::setenv("LC_ALL", locale.c_str(), 1); });
        EXPECT_NE(out.output.find(std::string("stub sees the decimal point '") + (locale == "C" ? "." : ",") + "'\n"),
                  std::string::npos)
            << locale << ": " << out.describe();
    }
    struct Model {
        const char *library;
        const char *base;
        std::vector<std::string> args;
    };
    const Model models[] = {
        {"harvoldt.so", "Harvoldt_", {"-e", "0.05", "-d", "disp.txt", "--statistics"}},
        // Its text through the channels redirector.
        {"testmodel.so", "testmodel_", {"-d", "disp.txt", "--statistics", "-c"}},
    };
    for (const Model &m : models) {
        std::string seen[2];
        for (int k = 0; k < 2; ++k) {
            const std::string locale = k ? comma : "C";
            vkrtest::TempDir dir;
            for (const fs::directory_entry &e : fs::directory_iterator(buildDir() / "lib"))
                if (e.path().filename().string().rfind(m.base, 0) == 0) fs::copy_file(e.path(), dir.file(e.path().filename().string()));
            std::vector<std::string> args = {"-m", dir.file(m.base)};
            args.insert(args.end(), m.args.begin(), m.args.end());
            args.push_back(library(m.library).string());
            const vkrtest::ChildOutcome out =
                host(dir.path(), args, [&] { ::setenv("LC_ALL", locale.c_str(), 1); });
            EXPECT_TRUE(out.exitedWith(0)) << m.library << " under " << locale << ": " << out.describe();
            std::istringstream lines(out.output);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("CPU time") == std::string::npos)
                    seen[k] += line + "\n";
                else
                    EXPECT_EQ(line.find(','), std::string::npos) << line;
            }
            for (const std::string &name : {std::string(m.base) + ".results", std::string("disp.txt"),
                                           std::string(m.base) + ".vkrperf"})
                seen[k] += "--- " + name + "\n" + (fs::exists(dir.file(name)) ? dir.read(name) : "");
        }
        EXPECT_NE(seen[0].find("--- disp.txt\ntime "), std::string::npos) << m.library;
        EXPECT_TRUE(seen[0] == seen[1]) << m.library << " under " << comma << ":\n" << seen[1].substr(0, 3000);
    }
}

// ------------------------------------------------------------ results file

// A results file read through its documented layout, its records taken as
// the library takes them.
struct ResultsFile {
    int32_t count = 0;
    int32_t header = 0;
    std::vector<int32_t> saved;
    std::vector<std::vector<double>> records;
    std::vector<double> lastState;  // only when some variables are not saved
    size_t unread = 0;              // bytes after the documented parts
};

ResultsFile readResults(const std::string &path, int variables)
{
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ResultsFile r;
    size_t at = 0;
    auto take = [&](void *to, size_t n) {
        if (at + n > bytes.size()) return false;
        if (n > 0) std::memcpy(to, bytes.data() + at, n);
        at += n;
        return true;
    };
    auto doubles = [&](size_t n) {
        std::vector<double> v(n);
        if (!take(v.data(), n * sizeof(double))) v.clear();
        return v;
    };
    if (!take(&r.count, 4) || !take(&r.header, 4)) return r;
    const int64_t h = r.header;
    const vkr::ResultsLayout layout = h > 0 ? vkr::resultsLayout(h, h) : vkr::resultsLayout(-h, variables);
    const bool partial = layout.stateBytes > 0;
    r.saved.resize(partial ? size_t(-h) : 0);
    if (r.count < 0 || !take(r.saved.data(), r.saved.size() * 4)) return r;
    const vkr::RecordsTaken taken = vkr::recordsTaken(layout, r.count, int64_t(bytes.size()));
    const int32_t count = taken.what == vkr::Taken::records ? taken.count : 0;
    const size_t length = size_t(layout.recordBytes / 8);
    for (int32_t k = 0; k < count; k++) r.records.push_back(doubles(length));
    if (partial && count > 0) r.lastState = doubles(size_t(variables) + 1);
    r.unread = bytes.size() - at;
    return r;
}

TEST(ResultsFileLayout, ReadsBackTheRecordsTheHostWasHanded)
{
    // The test model has 9 variables. With a save-flag file the results
    // keep the saved ones, and the full state after the last record.
    const int n = 9;
    struct Case {
        const char *name;
        const char *saveFlags;  // nullptr: no ".ssf" file
        std::vector<int32_t> saved;
    };
    const Case cases[] = {
        {"every variable", nullptr, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"three variables", "0\n0\n1\n0\n0\n1\n0\n1\n", {2, 5, 7}},
    };
    for (const Case &c : cases) {
        vkrtest::TempDir dir;
        copyTestModel(dir);
        if (c.saveFlags) dir.write("testmodel_.ssf", c.saveFlags);
        const std::vector<std::string> run = {"-m", dir.file("testmodel_"), "-e", "0.05"};
        auto with = [&](std::vector<std::string> extra) {
            std::vector<std::string> args = run;
            args.insert(args.end(), extra.begin(), extra.end());
            args.push_back(library("testmodel.so").string());
            return args;
        };
        // The same run twice: once handing its records to the host, once
        // writing them to the file.
        ASSERT_TRUE(host(dir.path(), with({"-d", "run.txt"})).exitedWith(0)) << c.name;
        vkrtest::ChildOutcome out = host(dir.path(), with({}));
        ASSERT_TRUE(out.exitedWith(0)) << c.name << ": " << out.describe();
        Dispatched handed = readDispatch(dir.file("run.txt"));
        ASSERT_EQ(handed.records.size(), 6u) << c.name;

        ResultsFile r = readResults(dir.file("testmodel_.results"), n);
        EXPECT_EQ(r.count, 6) << c.name;
        EXPECT_EQ(r.header, c.saveFlags ? -int32_t(c.saved.size()) : n) << c.name;
        if (c.saveFlags) {
            EXPECT_EQ(r.saved, c.saved) << c.name;
        }
        EXPECT_EQ(r.unread, 0u) << c.name << ": the file is longer than its layout";
        ASSERT_EQ(r.records.size(), handed.records.size()) << c.name;
        for (size_t k = 0; k < r.records.size(); k++) {
            const std::vector<double> &h = handed.records[k];
            std::vector<double> expected = {h[0]};
            for (int32_t v : c.saved) expected.push_back(h[size_t(v) + 1]);
            EXPECT_EQ(r.records[k], expected) << c.name << ", record " << k;
        }
        if (c.saveFlags) {
            EXPECT_EQ(r.lastState, handed.records.back()) << c.name;
        } else {
            EXPECT_TRUE(r.lastState.empty()) << c.name;
        }
    }
}

// A continuation run in the option file appends to the results file.
TEST(VkrHost, ContinuesTheRunWhenTheOptionFileSaysSo)
{
    vkrtest::TempDir dir;
    SimFile sim;
    const std::vector<std::string> args = shortTestModelRun(dir, sim);
    ASSERT_TRUE(host(dir.path(), args).exitedWith(0));
    ASSERT_EQ(readResults(dir.file("testmodel_.results"), 9).count, 4);

    sim.finalTime = 0.05;
    sim.runType = 8 | 1;
    dir.write("testmodel_.sim", sim.text());
    std::vector<std::string> continued = {"--start=0.03"};
    continued.insert(continued.end(), args.begin(), args.end());
    vkrtest::ChildOutcome out = host(dir.path(), continued);
    ASSERT_TRUE(out.exitedWith(0)) << out.describe();
    // The first run's records stay; the continuation writes its start again.
    ResultsFile r = readResults(dir.file("testmodel_.results"), 9);
    ASSERT_EQ(r.count, 7);
    const double times[] = {0.0, 0.01, 0.02, 0.03, 0.03, 0.04, 0.05};
    for (size_t k = 0; k < 7; k++) EXPECT_NEAR(r.records[k][0], times[k], 1e-12) << "record " << k;
}

// A continuation starts where its results file ends: one given another start
// that fails for it (a step to before that time, or a final time not after
// it) is told that time, read from the file as the library reads it, as the
// start to give. A file the library refuses for its length tells no time.
TEST(VkrHost, AContinuationFromAnotherStartIsToldWhereItsFileEnds)
{
    vkrtest::TempDir dir;
    SimFile sim;
    const std::vector<std::string> args = shortTestModelRun(dir, sim);
    sim.finalTime = 0.05;
    sim.runType = 8 | 1;
    const std::string told = "vkrhost: the continuation starts where its results file '";
    const std::string at = "' ends, at t = 0.03: give that time as the start (--start=0.03)";
    struct Case {
        const char *what;
        const char *saveFlags;  // nullptr: every variable saved
        std::vector<std::string> files;  // options naming the files, of both runs
        std::vector<std::string> options;
        std::string failure;
        std::string hint;  // "" for none
        bool held = false;  // another run holds the file
        std::string appended = "";  // bytes after the first run's records
    };
    const std::string everyVariable = "./testmodel_.results", other = "./other.results";
    const Case cases[] = {
        {"the option file's start", nullptr, {}, {}, "vkrhost: step to t = 0.01 failed\n",
         told + everyVariable + at + "\n"},
        {"fixed step", nullptr, {}, {"-f", "--start=0.01"}, "vkrhost: step to t = 0.02 failed\n",
         told + everyVariable + at + "\n"},
        {"three variables saved", "0\n0\n1\n0\n0\n1\n0\n1\n", {}, {"--start=0.01"},
         "vkrhost: step to t = 0.02 failed\n", told + everyVariable + at + "\n"},
        {"no variable saved", "0\n0\n0\n0\n0\n0\n0\n0\n0\n", {}, {"--start=0.01"},
         "vkrhost: step to t = 0.02 failed\n", told + everyVariable + at + "\n"},
        {"a length the library refuses", "0\n0\n1\n0\n0\n1\n0\n1\n", {}, {"--start=0.01", "--final-time=0.02"},
         "vkrhost: initialisation failed\n", "", false, "twelve bytes"},
        {"a results file named", nullptr, {"-r", "other.results"}, {"--start=0.01"},
         "vkrhost: step to t = 0.02 failed\n", told + other + at + "\n"},
        // Refused by the library: it would start after its final time.
        {"final time before the file's end", nullptr, {}, {"--start=0.01", "--final-time=0.02"},
         "vkrhost: initialisation failed\n", told + everyVariable + at + ", and a final time after it\n"},
        {"final time at the file's end", nullptr, {}, {"--start=0.01", "--final-time=0.03"},
         "vkrhost: step to t = 0.02 failed\n", told + everyVariable + at + ", and a final time after it\n"},
        {"the right start", nullptr, {}, {"--start=0.03"}, "", ""},
        // Refused for the hold, whatever its start: no word of the start.
        {"held by another run", nullptr, {}, {"--start=0.01", "--final-time=0.02"},
         "vkrhost: initialisation failed\n", "", true},
    };
    for (const Case &c : cases) {
        fs::remove(dir.file("testmodel_.ssf"));
        if (c.saveFlags) dir.write("testmodel_.ssf", c.saveFlags);
        SimFile first = sim;
        first.finalTime = 0.03;
        first.runType = 8;
        dir.write("testmodel_.sim", first.text());
        std::vector<std::string> run = c.files;
        run.insert(run.end(), args.begin(), args.end());
        ASSERT_TRUE(host(dir.path(), run).exitedWith(0)) << c.what;
        const std::string results = dir.file("testmodel_.results");
        std::ofstream(results, std::ios::binary | std::ios::app) << c.appended;
        const int hold = c.held ? ::open(results.c_str(), O_RDONLY) : -1;
        if (c.held) {
            ASSERT_EQ(::flock(hold, LOCK_EX | LOCK_NB), 0);
        }
        dir.write("testmodel_.sim", sim.text());
        run.insert(run.begin(), c.options.begin(), c.options.end());
        const vkrtest::ChildOutcome out = host(dir.path(), run);
        if (hold >= 0) ::close(hold);
        EXPECT_TRUE(out.exitedWith(c.failure.empty() ? 0 : 1)) << c.what << ": " << out.describe();
        EXPECT_NE(out.output.find(c.failure + c.hint), std::string::npos) << c.what << ": " << out.output;
        EXPECT_EQ(out.output.find(told), c.hint.empty() ? std::string::npos : out.output.find(c.hint)) << c.what;
    }
}

// The start is told only from a file the library reads: not from a header
// no model of this size writes, nor through a descriptor, which the library
// writes through and never reads back.
TEST(VkrHost, NoStartIsToldFromAResultsFileTheLibraryDoesNotRead)
{
    vkrtest::TempDir dir;
    SimFile sim;
    std::vector<std::string> args = shortTestModelRun(dir, sim);
    sim.finalTime = 0.05;
    sim.runType = 8 | 1;
    dir.write("testmodel_.sim", sim.text());
    args.insert(args.begin(), {"--start=0.01", "--final-time=0.02"});
    const int variables = 9;
    struct Case {
        const char *what;
        int32_t head[2];
        int values;  // of the record after the header, its time 0.5 first
        bool descriptor;
        bool told;
    } cases[] = {
        {"every variable saved", {1, variables}, variables + 1, false, true},
        {"every variable of a larger model saved", {1, variables + 1}, variables + 2, false, false},
        {"a count of no model", {INT32_MAX, -INT32_MAX}, 8, false, false},
        {"the file through a descriptor", {1, variables}, variables + 1, true, false},
    };
    const std::string results = dir.file("testmodel_.results");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes(reinterpret_cast<const char *>(c.head), sizeof c.head);
        std::vector<double> record(size_t(c.values), 0.0);
        record[0] = 0.5;
        bytes.append(reinterpret_cast<const char *>(record.data()), record.size() * sizeof(double));
        dir.write("testmodel_.results", bytes);
        std::vector<std::string> run = args;
        if (c.descriptor) run.insert(run.begin(), {"-r", "/dev/fd/7"});
        const vkrtest::ChildOutcome out = host(dir.path(), run, [&] {
            if (!c.descriptor) return;
            const int fd = ::open(results.c_str(), O_RDWR);
            if (fd >= 0 && fd != 7) {
                ::dup2(fd, 7);
                ::close(fd);
            }
        });
        EXPECT_TRUE(out.exitedWith(1)) << out.describe();
        EXPECT_NE(out.output.find("vkrhost: initialisation failed\n"), std::string::npos) << out.output;
        EXPECT_EQ(out.output.find("ends, at t = 0.5: give that time as the start") != std::string::npos, c.told)
            << out.output;
    }
}

// A finished run of args (the short test-model run) in dir that dispatches
// its four records to run.txt; *text is that file.
void dispatchedRun(vkrtest::TempDir &dir, const std::vector<std::string> &args, std::string *text)
{
    std::vector<std::string> dispatching = {"-d", "run.txt"};
    dispatching.insert(dispatching.end(), args.begin(), args.end());
    ASSERT_TRUE(host(dir.path(), dispatching).exitedWith(0));
    *text = dir.read("run.txt");
    ASSERT_EQ(readDispatch(dir.file("run.txt")).records.size(), 4u);
}

// A results file that another run holds (here the test's own lock on it) is
// refused at initialisation, to a new run and a continuation alike, and left
// as it was, as is the dispatch file the refused run names (the first run's
// records stay; one that was not there is not made); once it is let go the
// continuation runs.
TEST(VkrHost, RefusesAResultsFileAnotherRunIsWriting)
{
    vkrtest::TempDir dir;
    SimFile sim;
    const std::vector<std::string> args = shortTestModelRun(dir, sim);
    // A run with a dispatcher hands its records over instead of writing them.
    std::string dispatched;
    ASSERT_NO_FATAL_FAILURE(dispatchedRun(dir, args, &dispatched));
    ASSERT_TRUE(host(dir.path(), args).exitedWith(0));
    const std::string results = dir.file("testmodel_.results");
    const int held = ::open(results.c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string before = dir.read("testmodel_.results");

    std::vector<std::string> continued = {"--start=0.03", "--final-time=0.05"};
    continued.insert(continued.end(), args.begin(), args.end());
    // A link to no file: the file the open makes at its end goes again.
    fs::create_symlink("linked.txt", dir.file("link.txt"));
    for (const int runType : {8, 8 | 1, 8 | 2})
        for (const char *dispatch : {"run.txt", "new.txt", "link.txt"}) {
            sim.runType = runType;
            dir.write("testmodel_.sim", sim.text());
            std::vector<std::string> refusedArgs = {"-d", dispatch};
            const std::vector<std::string> &run = runType & 1 ? continued : args;
            refusedArgs.insert(refusedArgs.end(), run.begin(), run.end());
            const vkrtest::ChildOutcome out = host(dir.path(), refusedArgs);
            EXPECT_TRUE(out.exitedWith(1)) << runType << ": " << out.describe();
            EXPECT_NE(out.output.find("esults file './testmodel_.results' is being written by another run"),
                      std::string::npos)
                << runType << ": " << out.output;
            EXPECT_NE(out.output.find("vkrhost: initialisation failed\n"), std::string::npos) << runType;
            EXPECT_EQ(dir.read("testmodel_.results"), before) << runType;
            EXPECT_EQ(dir.read("run.txt"), dispatched) << runType << " " << dispatch;
            EXPECT_FALSE(fs::exists(dir.file("new.txt"))) << runType << " " << dispatch;
            EXPECT_FALSE(fs::exists(dir.file("linked.txt"))) << runType << " " << dispatch;
            EXPECT_TRUE(fs::is_symlink(dir.file("link.txt"))) << runType << " " << dispatch;
        }
    ::close(held);
    sim.runType = 8 | 1;
    dir.write("testmodel_.sim", sim.text());
    const vkrtest::ChildOutcome out = host(dir.path(), continued);
    EXPECT_TRUE(out.exitedWith(0)) << out.describe();
    EXPECT_EQ(readResults(results, 9).count, 7);
}

// A process writing `text` into the FIFO at `path`, once it waits in its
// open for a reader; -1 when none could be started.
pid_t waitingWriter(const std::string &path, const std::string &text)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY);
        _exit(fd >= 0 && ::write(fd, text.data(), text.size()) == ssize_t(text.size()) ? 0 : 1);
    }
    if (pid < 0) return -1;
    // Its system call, as /proc tells it while the call waits.
    const std::string waiting = std::to_string(SYS_openat) + " ";
    for (int tries = 0; tries < 10000; ++tries) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
        std::string call;
        if (std::getline(in, call) && call.rfind(waiting, 0) == 0) return pid;
        ::usleep(1000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// What the FIFO at `path` gives a reader from now on: the text of a writer
// still waiting, or nothing.
std::string fifoText(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return "cannot open";
    ::fcntl(fd, F_SETFL, 0);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
    ::close(fd);
    return text;
}

// A continuation or a run from old final values refuses a results file that
// is a FIFO without opening it, in the library and in the host's hint of
// where the file ends: an open would let the FIFO's waiting writer in, to
// write to no reader once it was closed. The writer still waits, its text
// for whoever reads it.
TEST(VkrHost, AFifoGivenForOldResultsIsNotOpened)
{
    vkrtest::TempDir dir;
    SimFile sim;
    std::vector<std::string> args = shortTestModelRun(dir, sim);
    args.insert(args.begin(), {"-r", "pipe.results", "--start=0.01"});
    const std::string fifo = dir.file("pipe.results");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const int runType : {8 | 1, 8 | 2}) {
        sim.runType = runType;
        dir.write("testmodel_.sim", sim.text());
        const pid_t writer = waitingWriter(fifo, "a writer's text");
        ASSERT_GT(writer, 0);
        const vkrtest::ChildOutcome out = host(dir.path(), args);
        EXPECT_TRUE(out.exitedWith(1)) << runType << ": " << out.describe();
        EXPECT_NE(out.output.find("Results file './pipe.results' is no regular file,\ncannot " +
                                  std::string(runType & 1 ? "perform continuation run." : "use old final values.")),
                  std::string::npos)
            << runType << ": " << out.output;
        EXPECT_EQ(fifoText(fifo), "a writer's text") << runType;
        int status = -1;
        ::waitpid(writer, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runType << ": " << status;
    }
}

// A dispatch file that is there holds the run's records alone: one longer
// than the run writes (12 KB of an earlier run's lines) keeps nothing after
// them.
TEST(VkrHost, ADispatchFileThatIsThereHoldsTheNewRecordsAlone)
{
    vkrtest::TempDir dir;
    SimFile sim;
    std::vector<std::string> args = shortTestModelRun(dir, sim);
    args.insert(args.begin(), {"-d", "run.txt"});
    ASSERT_TRUE(host(dir.path(), args).exitedWith(0));
    const std::string fresh = dir.read("run.txt");
    std::string earlier = fresh.substr(0, fresh.find('\n') + 1);
    while (earlier.size() < 12 * 1024) earlier += "0.5 1 2 3 4 5 6 7 8 9\n";
    ASSERT_GT(earlier.size(), fresh.size());
    dir.write("run.txt", earlier);
    const vkrtest::ChildOutcome out = host(dir.path(), args);
    ASSERT_TRUE(out.exitedWith(0)) << out.describe();
    EXPECT_EQ(dir.read("run.txt"), fresh);
}

// Records sent to the file standard error writes apart from standard output
// ("2> err.txt"), by the descriptor's name, the file's own or another
// descriptor opened on the file ("5> err.txt"), stand there
// whole among its lines: after the warning the set-up printed, before the
// words on a failure after them (a continuation that writes its start
// record, then fails its first step), nothing the file held before lost.
TEST(VkrHost, RecordsOnStandardErrorStandWholeAmongItsLines)
{
    vkrtest::TempDir dir;
    SimFile sim;
    const std::vector<std::string> args = shortTestModelRun(dir, sim);
    // A value for a state the model does not have: a warning at set-up.
    dir.write("testmodel_.lock", "0\n0\n0\n0\n");
    ASSERT_TRUE(host(dir.path(), args).exitedWith(0));
    const std::string results = dir.read("testmodel_.results");
    sim.finalTime = 0.05;
    sim.runType = 8 | 1;
    dir.write("testmodel_.sim", sim.text());
    // "/dev/fd/5" is the file opened anew as descriptor 5 ("5> err.txt").
    const auto run = [&](const std::string &dispatch, bool append) {
        dir.write("testmodel_.results", results);
        std::vector<std::string> continued = {"--start=0.01", "-d", dispatch};
        continued.insert(continued.end(), args.begin(), args.end());
        return host(dir.path(), continued, [&] {
            for (const int standing : {2, 5}) {
                if (standing == 5 && dispatch != "/dev/fd/5") break;
                const int fd = ::open("err.txt", O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0666);
                ::dup2(fd, standing);
                ::close(fd);
            }
        });
    };
    const vkrtest::ChildOutcome apart = run("run.txt", false);
    ASSERT_TRUE(apart.exitedWith(1)) << apart.describe();
    const std::string lines = dir.read("err.txt"), records = dir.read("run.txt");
    ASSERT_EQ(readDispatch(dir.file("run.txt")).records.size(), 1u) << records;
    const size_t warning = lines.find("testmodel_.lock' holds 4 values");
    ASSERT_NE(warning, std::string::npos) << lines;
    const size_t warned = lines.find('\n', warning) + 1;
    ASSERT_NE(lines.find("vkrhost: step to t = 0.02 failed\n", warned), std::string::npos) << lines;
    const std::string expected = lines.substr(0, warned) + records + lines.substr(warned);

    const std::string earlier = "a line written before the run\n";
    for (const char *dispatch : {"/dev/stderr", "/dev/fd/2", "err.txt", "./err.txt", "/dev/fd/5"})
        for (const bool append : {false, true}) {
            const std::string what = std::string(dispatch) + (append ? " 2>> err.txt" : " 2> err.txt");
            dir.write("err.txt", earlier);
            const vkrtest::ChildOutcome out = run(dispatch, append);
            EXPECT_TRUE(out.exitedWith(1)) << what << ": " << out.describe();
            EXPECT_EQ(dir.read("err.txt"), (append ? earlier : "") + expected) << what;
        }
}

// A run that stops before its first record, refused at its initialisation
// or failing its first step (where a fixed-step run writes its start record),
// leaves the dispatch file as the last run left it, and makes none; the
// library leaves the last run's results file and performance log alike.
TEST(VkrHost, ARunStoppedBeforeItsFirstRecordLeavesTheDispatchFileAsItWas)
{
    vkrtest::TempDir dir;
    SimFile sim;
    const std::vector<std::string> args = shortTestModelRun(dir, sim);
    std::string dispatched;
    ASSERT_NO_FATAL_FAILURE(dispatchedRun(dir, args, &dispatched));
    ASSERT_TRUE(host(dir.path(), args).exitedWith(0));
    const std::string results = dir.read("testmodel_.results"), log = dir.read("testmodel_.vkrperf");
    ASSERT_GT(results.size(), 8u);
    // A time constant (line 11) so small that the start derivative is not finite.
    std::istringstream data(dir.read("testmodel_.data"));
    std::string changed;
    int number = 0;
    for (std::string line; std::getline(data, line);) changed += (++number == 11 ? "1e-320" : line) + "\n";
    ASSERT_GE(number, 11);
    dir.write("testmodel_.data", changed);
    SimFile fixedBit = sim;
    fixedBit.runType = 32 | 8;
    struct Case {
        const char *what;
        std::string file;
        std::vector<std::string> options;
        const char *failure;
    };
    const Case cases[] = {
        {"variable step", sim.text(), {}, "vkrhost: initialisation failed\n"},
        {"fixed step", sim.text(), {"-f"}, "vkrhost: step to t = 0.01 failed\n"},
        {"the option file's fixed step", fixedBit.text(), {}, "vkrhost: step to t = 0.01 failed\n"},
    };
    for (const Case &c : cases)
        for (const char *dispatch : {"run.txt", "new.txt"}) {
            const std::string what = std::string(c.what) + " -d " + dispatch;
            dir.write("testmodel_.sim", c.file);
            std::vector<std::string> run = {"-d", dispatch};
            run.insert(run.end(), c.options.begin(), c.options.end());
            run.insert(run.end(), args.begin(), args.end());
            const vkrtest::ChildOutcome out = host(dir.path(), run);
            EXPECT_TRUE(out.exitedWith(1)) << what << ": " << out.describe();
            EXPECT_NE(out.output.find(c.failure), std::string::npos) << what << ": " << out.output;
            EXPECT_EQ(dir.read("run.txt"), dispatched) << what;
            EXPECT_FALSE(fs::exists(dir.file("new.txt"))) << what;
            EXPECT_EQ(dir.read("testmodel_.results"), results) << what;
            EXPECT_EQ(dir.read("testmodel_.vkrperf"), log) << what;
        }
}

// A dispatch file another run holds (here the test's own lock on it), by
// whatever path it is named, is refused before anything is written and left
// as that run has it. A stream's file written through, and a FIFO, are held
// by no run: they take the records whatever lock stands on them.
TEST(VkrHost, ADispatchFileAnotherRunIsWritingIsRefused)
{
    vkrtest::TempDir dir;
    SimFile sim;
    const std::vector<std::string> args = shortTestModelRun(dir, sim);
    std::string dispatched;
    ASSERT_NO_FATAL_FAILURE(dispatchedRun(dir, args, &dispatched));
    fs::create_directory(dir.file("sub"));
    fs::create_symlink("run.txt", dir.file("link.txt"));
    fs::create_hard_link(dir.file("run.txt"), dir.file("hard.txt"));
    const auto withDispatch = [&](const std::string &dispatch) {
        std::vector<std::string> run = {"-d", dispatch};
        run.insert(run.end(), args.begin(), args.end());
        return run;
    };
    const int held = ::open(dir.file("run.txt").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    for (const char *dispatch : {"run.txt", "sub/../run.txt", "link.txt", "hard.txt"}) {
        fs::remove(dir.file("testmodel_.results"));
        fs::remove(dir.file("testmodel_.vkrperf"));
        const vkrtest::ChildOutcome out = host(dir.path(), withDispatch(dispatch));
        EXPECT_TRUE(out.exitedWith(2)) << dispatch << ": " << out.describe();
        EXPECT_EQ(out.output, "vkrhost: the dispatch file '" + std::string(dispatch) +
                                  "' is being written by another run\n")
            << dispatch;
        EXPECT_EQ(dir.read("run.txt"), dispatched) << dispatch;
        EXPECT_FALSE(fs::exists(dir.file("testmodel_.results"))) << dispatch;
        EXPECT_FALSE(fs::exists(dir.file("testmodel_.vkrperf"))) << dispatch;
    }
    // Standard output's file, by the stream's name and by the file's own.
    for (const char *dispatch : {"/dev/stdout", "run.txt"}) {
        const vkrtest::ChildOutcome out = host(dir.path(), withDispatch(dispatch), [] {
            const int fd = ::open("run.txt", O_WRONLY | O_TRUNC);
            ::dup2(fd, 1);
            ::close(fd);
        });
        EXPECT_TRUE(out.exitedWith(0)) << dispatch << " > run.txt: " << out.describe();
        // The records among the library's lines.
        const std::string written = dir.read("run.txt");
        std::istringstream lines(dispatched);
        for (std::string line; std::getline(lines, line);)
            EXPECT_NE(written.find(line + "\n"), std::string::npos) << dispatch << " > run.txt: " << written;
    }
    ::close(held);

    ASSERT_EQ(::mkfifo(dir.file("run.fifo").c_str(), 0666), 0);
    const int reader = ::open(dir.file("run.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_EQ(::flock(reader, LOCK_EX | LOCK_NB), 0);
    // Four records stay well within the pipe's buffer until they are read.
    const vkrtest::ChildOutcome out = host(dir.path(), withDispatch("run.fifo"));
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
    ::close(reader);
    EXPECT_TRUE(out.exitedWith(0)) << "run.fifo: " << out.describe();
    EXPECT_EQ(got, dispatched);
}

// A run that stops before its first record removes the dispatch file its
// open made only while the name still leads to it: a file made at that name
// meanwhile (here by the stub library, at the initialisation it then fails)
// is another run's, and stays.
TEST(VkrHost, ARunStoppedBeforeItsFirstRecordRemovesNoFileMadeAtItsNameMeanwhile)
{
    struct Case {
        const char *dispatch;
        const char *made;  // the file the host's open makes
        bool replaced;
    };
    const Case cases[] = {
        {"new.txt", "new.txt", true},
        {"link.txt", "made.txt", true},  // a link to no file
        {"new.txt", "new.txt", false},
        {"link.txt", "made.txt", false},
    };
    for (const Case &c : cases) {
        const std::string what = std::string(c.dispatch) + (c.replaced ? ", replaced" : "");
        vkrtest::TempDir dir;
        SimFile sim;
        dir.write("stub_.sim", sim.text());
        fs::create_symlink("made.txt", dir.file("link.txt"));
        const std::string replace = "VKR_STUB_REPLACE=" + dir.file(c.made);
        const vkrtest::ChildOutcome out =
            host(dir.path(), {"-m", dir.file("stub_"), "-d", c.dispatch, stubLibrary()}, [&] {
                ::putenv(const_cast<char *>("VKR_STUB_FAIL=init"));
                if (c.replaced) ::putenv(const_cast<char *>(replace.c_str()));
            });
        EXPECT_TRUE(out.exitedWith(1)) << what << ": " << out.describe();
        EXPECT_NE(out.output.find("vkrhost: initialisation failed\n"), std::string::npos) << what << ": "
                                                                                           << out.output;
        EXPECT_EQ(fs::exists(dir.file(c.made)), c.replaced) << what;
        if (c.replaced) {
            EXPECT_EQ(dir.read(c.made), "another run's records\n") << what;
        }
        EXPECT_TRUE(fs::is_symlink(dir.file("link.txt"))) << what;
    }
}

// ------------------------------------------------------------ runs side by side

// vkrhost started in the folder `cwd` and left running, its standard output
// and error read as they come through a pipe: a run that is not read stops
// once the pipe is full. Its CPU time is bounded, and a wall-clock guard ends
// it should it wait for ever; its pipe then ends, so no read here hangs.
class RunningHost {
public:
    RunningHost(const fs::path &cwd, const std::vector<std::string> &args)
    {
        const std::string program = (buildDir() / "bin" / "vkrhost").string();
        int ends[2];
        if (::pipe(ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ends[1], 1);
            ::dup2(ends[1], 2);
            ::close(ends[0]);
            ::close(ends[1]);
            ::alarm(120);
            const rlimit cpu{20, 21};
            ::setrlimit(RLIMIT_CPU, &cpu);
            if (::chdir(cwd.c_str()) != 0) ::_exit(97);
            std::vector<char *> argv{const_cast<char *>(program.c_str())};
            for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(98);
        }
        ::close(ends[1]);
        out_ = ends[0];
    }
    ~RunningHost()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) ::close(out_);
    }
    RunningHost(const RunningHost &) = delete;
    RunningHost &operator=(const RunningHost &) = delete;

    // Reads until its output holds `text`; false when it ended first.
    bool readUntil(const std::string &text)
    {
        while (output_.find(text) == std::string::npos)
            if (!readSome()) return false;
        return true;
    }
    // Reads to the end and waits for it: its exit status, or 128 and the
    // signal that ended it.
    int finish()
    {
        while (readSome()) {
        }
        return wait();
    }
    int kill()
    {
        ::kill(pid_, SIGKILL);
        return finish();
    }
    const std::string &output() const { return output_; }

private:
    bool readSome()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = out_ >= 0 ? ::read(out_, buffer, sizeof buffer) : 0;
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            output_.append(buffer, size_t(n));
            return true;
        }
    }
    int wait()
    {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// A parameter sweep: runs of the test model's data set in one folder, each
// with a results file of its own, two linear analyses early in the run. The
// first is long, and printing its times it stops where it is once no one
// reads them.
struct Sweep {
    vkrtest::TempDir dir;
    std::vector<std::string> first, second;

    Sweep()
    {
        copyTestModel(dir);
        dir.write("testmodel_.la", "2\n0.001\n0.002\n0 fixed states\n0\n0\n");
        const std::string lib = library("testmodel.so").string();
        first = {"-m", "testmodel_", "-r", "first.results", "--monitor", "--final-time=1", "--interval=1e-4",
                 lib};
        // Its analyses at the same times from another start: other files.
        second = {"-m", "testmodel_", "-r", "second.results", "--start=0.0005", "--final-time=0.01",
                  "--interval=0.001", lib};
    }
    // Starts the first and reads its times past its analyses.
    bool startFirst(std::unique_ptr<RunningHost> &run)
    {
        run = std::make_unique<RunningHost>(dir.path(), first);
        return run->readUntil("Time = 0.003\n");
    }
};

// Two runs at once in one folder: the second finds the performance log and
// the linear-analysis results held by the first, and an error-count file
// held too (here by the test), and leaves each as it is: the first's log
// holds its own lines alone, from one header to one closing tag, and its
// analyses are the ones in the files. Both end with status 0 and records of
// their own.
TEST(VkrHost, RunsSideBySideInOneFolderKeepTheirOwnFiles)
{
    Sweep sweep;
    vkrtest::TempDir &dir = sweep.dir;
    std::unique_ptr<RunningHost> first;
    ASSERT_TRUE(sweep.startFirst(first)) << first->output();
    const std::string jac0 = dir.read("testmodel_.jac0"), jac1 = dir.read("testmodel_.jac1");
    ASSERT_FALSE(jac0.empty());
    ASSERT_FALSE(jac1.empty());
    dir.write("testmodel_.err", "the first run's counts\n");
    const int errorCounts = ::open(dir.file("testmodel_.err").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(errorCounts, LOCK_EX | LOCK_NB), 0);

    const vkrtest::ChildOutcome second = host(dir.path(), sweep.second);
    ::close(errorCounts);
    EXPECT_TRUE(second.exitedWith(0)) << second.describe();
    const std::string leftAlone = "' is being written by another run: this run leaves it as it is and writes none "
                                  "of it.\n";
    for (const char *told : {"performance analyzer file './testmodel_.vkrperf", "error-count file './testmodel_.err"})
        EXPECT_NE(second.output.find(std::string("\nWarning: the ") + told + leftAlone), std::string::npos)
            << told << "\n" << second.output;
    // Whichever of the first's files it came upon first.
    const std::string analyses = "\nWarning: the linear analysis results file './testmodel_.jac";
    const size_t at = second.output.find(analyses);
    ASSERT_NE(at, std::string::npos) << second.output;
    EXPECT_EQ(second.output.substr(at + analyses.size() + 1, 114),
              "' is being written by another run: this run leaves the linear analysis results files as they are "
              "and writes none.\n");
    EXPECT_EQ(readResults(dir.file("second.results"), 9).count, 11);
    EXPECT_EQ(dir.read("testmodel_.jac0"), jac0);
    EXPECT_EQ(dir.read("testmodel_.jac1"), jac1);
    EXPECT_FALSE(fs::exists(dir.file("testmodel_.jac2")));
    EXPECT_EQ(dir.read("testmodel_.err"), "the first run's counts\n");

    EXPECT_EQ(first->finish(), 0) << first->output().substr(first->output().size() - 2000);
    EXPECT_EQ(first->output().find("another run"), std::string::npos);
    const std::string log = dir.read("testmodel_.vkrperf");
    EXPECT_EQ(log.rfind("<vkrperf>\n", 0), 0u);
    EXPECT_EQ(occurrences(log, "<vkrperf>"), 1u);
    EXPECT_EQ(occurrences(log, "</vkrperf>"), 1u);
    EXPECT_EQ(log.substr(log.size() - 11), "</vkrperf>\n");
    EXPECT_EQ(log.find('\0'), std::string::npos);
    EXPECT_NE(log.find("SC;000001.00000000000000e+00;"), std::string::npos);
    EXPECT_EQ(readResults(dir.file("first.results"), 9).count, 10001);
    EXPECT_EQ(dir.read("testmodel_.jac0"), jac0);
    EXPECT_EQ(dir.read("testmodel_.jac1"), jac1);
}

// Two runs at once that name one dispatch file: the second is refused while
// the first writes it, and the first's records stand there whole, its own
// alone.
TEST(VkrHost, ARunIsRefusedTheDispatchFileAnotherRunIsWriting)
{
    Sweep sweep;
    vkrtest::TempDir &dir = sweep.dir;
    sweep.first.insert(sweep.first.begin(), {"-d", "run.txt"});
    std::unique_ptr<RunningHost> first;
    ASSERT_TRUE(sweep.startFirst(first)) << first->output();
    EXPECT_FALSE(vkrtest::freeToLock(dir.file("run.txt")));
    std::vector<std::string> second = {"-d", "run.txt"};
    second.insert(second.end(), sweep.second.begin(), sweep.second.end());
    const vkrtest::ChildOutcome refused = host(dir.path(), second);
    EXPECT_TRUE(refused.exitedWith(2)) << refused.describe();
    EXPECT_EQ(refused.output, "vkrhost: the dispatch file 'run.txt' is being written by another run\n");
    EXPECT_FALSE(fs::exists(dir.file("second.results")));

    EXPECT_EQ(first->finish(), 0) << first->output().substr(first->output().size() - 2000);
    const Dispatched d = readDispatch(dir.file("run.txt"));
    ASSERT_EQ(d.names.size(), 10u);
    ASSERT_EQ(d.records.size(), 10001u);
    for (size_t k = 0; k < d.records.size(); ++k) {
        ASSERT_EQ(d.records[k].size(), 10u) << k;
        ASSERT_NEAR(d.records[k][0], double(k) * 1e-4, 1e-9) << k;
    }
}

// A performance log that is a FIFO is written to its reader; one that no
// process reads is not waited on: the run tells it with the system's reason
// and goes on, as for any log it cannot open.
TEST(VkrHost, APerformanceLogFifoIsWrittenToItsReaderAndNeverWaitedOn)
{
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "a reader" : "no reader");
        vkrtest::TempDir dir;
        SimFile sim;
        const std::vector<std::string> args = shortTestModelRun(dir, sim);
        const std::string fifo = dir.file("testmodel_.vkrperf");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        std::string got;
        std::thread reader;
        // The reader is there before the run starts, and a writer of the
        // test's own keeps the end of the stream off until the run is done:
        // a reader thread still starting when the run opened the FIFO would
        // be taken for none, and then wait for ever.
        int readEnd = -1, keep = -1;
        if (read) {
            readEnd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            ASSERT_GE(readEnd, 0);
            keep = ::open(fifo.c_str(), O_WRONLY);
            ASSERT_GE(keep, 0);
            ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) & ~O_NONBLOCK);
            reader = std::thread([&] {
                char buffer[4096];
                for (ssize_t n; (n = ::read(readEnd, buffer, sizeof buffer)) != 0;)
                    if (n > 0) got.append(buffer, size_t(n));
                    else if (errno != EINTR) break;
            });
        }
        const vkrtest::ChildOutcome out = host(dir.path(), args);
        if (read) {
            ::close(keep);
            reader.join();
            ::close(readEnd);
        }
        EXPECT_TRUE(out.exitedWith(0)) << out.describe();
        const std::string told = "\nUnable to open the performance analyzer file './testmodel_.vkrperf'\n" +
                                 vkrtest::systemMessage(ENXIO) + "\n";
        EXPECT_EQ(out.output.find(told) != std::string::npos, !read) << out.output;
        if (read) {
            EXPECT_EQ(got.rfind("<vkrperf>\n", 0), 0u) << got;
            EXPECT_EQ(occurrences(got, "</vkrperf>\n"), 1u) << got;
        }
    }
}

// The holds die with their run: one killed in the middle leaves its files
// free, and the next run writes its own log and analyses over them.
TEST(VkrHost, ARunKilledInTheMiddleLeavesNoHoldBehind)
{
    Sweep sweep;
    vkrtest::TempDir &dir = sweep.dir;
    std::unique_ptr<RunningHost> first;
    ASSERT_TRUE(sweep.startFirst(first)) << first->output();
    const std::string jac0 = dir.read("testmodel_.jac0");
    EXPECT_FALSE(vkrtest::freeToLock(dir.file("testmodel_.vkrperf")));
    EXPECT_FALSE(vkrtest::freeToLock(dir.file("testmodel_.jac0")));
    EXPECT_EQ(first->kill(), 128 + SIGKILL);
    for (const char *f : {"first.results", "testmodel_.vkrperf", "testmodel_.jac0"})
        EXPECT_TRUE(vkrtest::freeToLock(dir.file(f))) << f;

    const vkrtest::ChildOutcome second = host(dir.path(), sweep.second);
    EXPECT_TRUE(second.exitedWith(0)) << second.describe();
    EXPECT_EQ(second.output.find("another run"), std::string::npos) << second.output;
    const std::string log = dir.read("testmodel_.vkrperf");
    EXPECT_EQ(occurrences(log, "<vkrperf>"), 1u);
    EXPECT_EQ(occurrences(log, "</vkrperf>"), 1u);
    EXPECT_EQ(log.find("SC;000001.00000000000000e+00;"), std::string::npos);
    EXPECT_NE(dir.read("testmodel_.jac0"), jac0);
    EXPECT_TRUE(fs::exists(dir.file("testmodel_.jac1")));
}

}  // namespace
