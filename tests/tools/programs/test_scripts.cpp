// The scripts as a user first meets them: their usage lines, and what a
// simulation refused by the host stand-in leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/model/child_process.h"
#include "tests/runtime/system_message.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string sourceDir()
{
    const char *source = std::getenv("VKR_SOURCE_DIR");
    return source ? source : "../..";
}

std::string buildDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return fs::absolute(build ? build : "..").string();
}

// A script run from the folder `cwd` as a shell enters it: the way typed,
// through any link on it, is the shell's current folder.
vkrtest::ChildOutcome script(const std::string &name, const std::vector<std::string> &args, const std::string &cwd)
{
    const std::string program = fs::absolute(sourceDir() + "/scripts/" + name).string();
    // scripts/simulate builds its targets first: nothing to do here but look.
    return vkrtest::runInChild(vkrtest::ChildLimit::cpu(60), [&] {
        if (::chdir(cwd.c_str()) != 0 || ::setenv("PWD", cwd.c_str(), 1) != 0) return 97;
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 98;
    });
}

TEST(Scripts, HelpPrintsTheUsageWithoutTheCommentMarks)
{
    vkrtest::TempDir cwd;
    for (const char *name : {"build", "test", "simulate"}) {
        const vkrtest::ChildOutcome out = script(name, {"--help"}, cwd.path());
        EXPECT_TRUE(out.exitedWith(0)) << name << ": " << out.describe();
        EXPECT_NE(out.output.find("Usage: scripts/" + std::string(name) + " ["), std::string::npos)
            << name << ": " << out.output;
        std::istringstream lines(out.output);
        for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind('#', 0), 0u) << name << ": " << line;
    }
}

// Two builds of one folder take turns: one that finds the folder's lock
// held (here by the test) says so and waits, then builds once it is free.
TEST(Scripts, BuildsOfOneFolderTakeTurns)
{
    const std::string folder = buildDir();
    const int lock = ::open((folder + "/.scripts-build.lock").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);  // after any build under way
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const std::string program = fs::absolute(sourceDir() + "/scripts/build").string();
    // The host stand-in is built already: the build that waits has nothing to do.
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(ends[1], 1);
        ::dup2(ends[1], 2);
        ::alarm(300);
        ::execl(program.c_str(), program.c_str(), "--build-dir", folder.c_str(), "vkrhost", nullptr);
        ::_exit(98);
    }
    ::close(ends[1]);
    const std::string waiting = "scripts/build: waiting for another build of " + folder + "\n";
    std::string said;
    const auto hear = [&] {
        char buffer[512];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n > 0) said.append(buffer, size_t(n));
        return n > 0 || (n < 0 && errno == EINTR);
    };
    // Until it says it waits, or ends without having waited.
    while (said.find(waiting) == std::string::npos && hear()) {
    }
    const bool waited = said.find(waiting) != std::string::npos;
    ::close(lock);
    while (hear()) {
    }
    ::close(ends[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(waited) << said;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ": " << said;
}

// Whatever spelling of the help option the host would take, the script
// prints its own usage and runs nothing.
TEST(Scripts, SimulateTakesEverySpellingOfHelpAsItsOwn)
{
    vkrtest::TempDir cwd;
    const vkrtest::ChildOutcome usage = script("simulate", {"--help"}, cwd.path());
    ASSERT_NE(usage.output.find("Usage: scripts/simulate ["), std::string::npos) << usage.output;
    for (const char *help : {"-h", "--he", "--h", "-ch", "-fh"}) {
        const vkrtest::ChildOutcome out = script("simulate", {"--out", "out", help}, cwd.path());
        EXPECT_TRUE(out.exitedWith(0)) << help << ": " << out.describe();
        EXPECT_EQ(out.output, usage.output) << help;
        EXPECT_FALSE(fs::exists(cwd.file("out"))) << help;
    }
}

TEST(Scripts, ARefusedSimulationLeavesNoFolderItMadeEmpty)
{
    vkrtest::TempDir dir;
    const std::string made = dir.file("out/run"), mine = dir.file("mine");
    fs::create_directory(mine);
    struct Case {
        std::string out;
        bool stays;
    };
    // The one it made goes; one the user made stays.
    for (const Case &c : {Case{made, false}, Case{mine, true}}) {
        const vkrtest::ChildOutcome out =
            script("simulate", {"--build-dir", buildDir(), "--out", c.out, "--bogus"}, dir.path());
        EXPECT_TRUE(out.exitedWith(2)) << c.out << ": " << out.describe();
        EXPECT_NE(out.output.find("vkrhost: unrecognized option '--bogus'\n"), std::string::npos) << out.describe();
        EXPECT_EQ(fs::exists(c.out), c.stays) << c.out << ": " << out.describe();
    }
}

// A folder whose modification time is set back a day: making a folder in it
// moves the time, even when the new one is removed again.
class Untouched {
public:
    explicit Untouched(const std::string &dir) : dir_(dir)
    {
        fs::last_write_time(dir_, fs::last_write_time(dir_) - std::chrono::hours(24));
        time_ = fs::last_write_time(dir_);
    }
    bool still() const { return fs::last_write_time(dir_) == time_; }

private:
    std::string dir_;
    fs::file_time_type time_;
};

// A library given without its data set is refused before an output folder
// is made, as the host refuses it, naming the files it looked for.
TEST(Scripts, ALibraryWithoutItsDataSetIsRefusedNamingTheFilesBesideIt)
{
    vkrtest::TempDir dir, data;
    const std::string library = dir.file("testmodel.so"), out = dir.file("out");
    fs::copy_file(buildDir() + "/lib/testmodel.so", library);
    data.copyFrom(buildDir() + "/lib", "testmodel_");
    const Untouched folder(dir.path());
    const vkrtest::ChildOutcome refused =
        script("simulate", {"--build-dir", buildDir(), "--model", library, "--out", out}, dir.path());
    EXPECT_TRUE(refused.exitedWith(2)) << refused.describe();
    EXPECT_NE(refused.output.find("vkrhost: no option file for '" + library + "': neither '" +
                                  dir.file("testmodel_.sim") +
                                  "' nor './testmodel_.sim' is there; name the model's input files with "
                                  "--model-path=PATH (PATH.sim, PATH.data, ...) or their directory with "
                                  "--workdir=DIR\n"),
              std::string::npos)
        << refused.describe();
    EXPECT_TRUE(folder.still()) << "a folder was made and removed";
    // Named on the command line, they are the host's to find.
    const vkrtest::ChildOutcome named = script(
        "simulate", {"--build-dir", buildDir(), "--model", library, "--out", out, "--model-path", data.file("testmodel_")},
        dir.path());
    EXPECT_TRUE(named.exitedWith(0)) << named.describe();
    EXPECT_TRUE(fs::exists(out + "/testmodel_.results")) << named.describe();
}

// The shipped circuit's data set in the folder `data` of a fresh folder, the
// script's current one there, and its option file run to 0.01 s, its lines
// ended by `lineEnd`.
struct ShippedDataSet {
    vkrtest::TempDir cwd;
    std::string data = cwd.file("data");

    explicit ShippedDataSet(const std::string &runType = "8", const std::string &lineEnd = "\n")
    {
        const vkrtest::TempDir copy(cwd.path());
        copy.copyFrom(buildDir() + "/lib", "Harvoldt_");
        fs::rename(copy.path(), data);
        std::ofstream(data + "/Harvoldt_.sim", std::ios::binary)
            << "0.0 0.01 0.01 0.01 1e-05 0.0001 2 0.1" << lineEnd << "0 2 0 0 " << runType << " 0 0 0 0 0" << lineEnd;
    }
};

// Every path given to the host means what it means in the folder the
// script is run in, however the option is spelt; the closing line says where
// the results are, or the records when a dispatcher takes them. The output
// folder is made only for results that go there.
TEST(Scripts, SimulateTakesEveryPathFromTheFolderItIsTypedIn)
{
    struct Case {
        std::vector<std::string> args;
        std::string written;  // a file the run writes, from the current folder
        std::string closing;  // the closing line, after "scripts/simulate: "
    };
    const std::string inOut = "results in out", header = "; the results file out/Harvoldt_.results holds only its header";
    const std::vector<Case> cases = {
        {{"--model-path", "data/Harvoldt_"}, "out/Harvoldt_.results", inOut},
        {{"--model-path=data/Harvoldt_"}, "out/Harvoldt_.results", inOut},
        {{"-mdata/Harvoldt_"}, "out/Harvoldt_.results", inOut},
        {{"-m", "data/Harvoldt_"}, "out/Harvoldt_.results", inOut},
        {{"--model-p=data/Harvoldt_"}, "out/Harvoldt_.results", inOut},
        {{"-cm", "data/Harvoldt_"}, "out/Harvoldt_.results", inOut},
        {{"--workdir", "data"}, "data/Harvoldt_.results", "results in data/Harvoldt_.results"},
        {{"-wdata"}, "data/Harvoldt_.results", "results in data/Harvoldt_.results"},
        {{"-mdata/Harvoldt_", "-r", "run.results"}, "run.results", "results in ./run.results"},
        {{"-mdata/Harvoldt_", "--results=data/run.results"}, "data/run.results", "results in data/run.results"},
        // The library splits a path at a backslash as at '/'.
        {{"-mdata/Harvoldt_", "-r", "data\\run.results"}, "data/run.results", "results in data/run.results"},
        {{"-mdata/Harvoldt_", "-d", "run.txt"}, "run.txt", "records in run.txt" + header},
        {{"-mdata/Harvoldt_", "--disp=run.txt"}, "run.txt", "records in run.txt" + header},
        {{"-mdata/Harvoldt_", "-cdrun.txt"}, "run.txt", "records in run.txt" + header},
        // A path through a folder made for the run, left empty and gone since,
        // leads nowhere: the closing line names the folder it led to.
        {{"-mdata/Harvoldt_", "--out", "x/../y"}, "y/Harvoldt_.results", "results in y"},
        {{"-mdata/Harvoldt_", "--out", "x/y/.."}, "x/Harvoldt_.results", "results in x"},
        {{"-mdata/Harvoldt_", "--out", "x/../y", "-d", "x/../run.txt"}, "run.txt",
         "records in run.txt; the results file y/Harvoldt_.results holds only its header"},
        // Given from the root ($PWD: the current folder), it is named so.
        {{"-mdata/Harvoldt_", "--out", "$PWD/x/../y"}, "y/Harvoldt_.results", "results in $PWD/y"},
    };
    for (const Case &c : cases) {
        const ShippedDataSet set;
        const auto placed = [&](std::string text) {
            const std::string here = fs::canonical(set.cwd.path()).string();
            for (std::size_t at; (at = text.find("$PWD")) != std::string::npos;) text.replace(at, 4, here);
            return text;
        };
        std::vector<std::string> args = {"--build-dir", buildDir(), "--out", "out", "-e", "0.01"};
        for (const std::string &a : c.args) args.push_back(placed(a));
        const std::string what = c.args.back();
        const vkrtest::ChildOutcome out = script("simulate", args, set.cwd.path());
        ASSERT_TRUE(out.exitedWith(0)) << what << ": " << out.describe();
        EXPECT_TRUE(fs::exists(set.cwd.file(c.written))) << what;
        EXPECT_EQ(fs::exists(set.cwd.file("out")), c.closing.find("out") != std::string::npos) << what;
        EXPECT_NE(out.output.find("scripts/simulate: " + placed(c.closing) + "\n"), std::string::npos)
            << what << ": " << out.output;
    }
}

// A run the model stops part way keeps the records it wrote: the closing
// line names their folder by a path that still leads there once the empty
// folders made on the way are gone, and those go.
TEST(Scripts, ARunStoppedPartWayNamesTheFolderOfItsRecords)
{
    vkrtest::TempDir cwd;
    const vkrtest::TempDir copy(cwd.path());
    copy.copyFrom(buildDir() + "/lib", "testmodel_");
    fs::rename(copy.path(), cwd.file("data"));
    // The stop block ends the run at 0.5 s with status 1.
    cwd.write("data/testmodel_.data",
              "famp\ntdelay\n0\ntag\n0.5\nmass\n40\n0.8\n0.1\n0\n0.05\n0\nnsense\n0\n0.5\n1\n");
    struct Case {
        std::string out, folder;  // the folder that holds the results file, as the closing line names it
        std::string gone;         // a folder made on the way, empty after the run
        std::string dispatch, records;  // -d, and the file that took the records as the closing line names it
    };
    // A dispatcher's file holds the records, the results file only its
    // header; one left by an earlier run holds this run's once it ran.
    cwd.write("earlier.txt", "an earlier run's records\n");
    const Case cases[] = {{"n1/n2", "n1/n2", "", "", ""},
                          {"x/../y", "y", "x", "", ""},
                          {"z/w/..", "z", "z/w", "", ""},
                          {"v/../u", "u", "v", "v/../run.txt", "run.txt"},
                          {"t", "t", "", "earlier.txt", "earlier.txt"}};
    const std::string model = buildDir() + "/lib/testmodel.so";
    for (const Case &c : cases) {
        std::vector<std::string> args = {"--build-dir", buildDir(), "--model", model, "--out", c.out,
                                         "-m", "data/testmodel_"};
        if (!c.dispatch.empty()) args.insert(args.end(), {"-d", c.dispatch});
        const vkrtest::ChildOutcome out = script("simulate", args, cwd.path());
        EXPECT_TRUE(out.exitedWith(1)) << c.out << ": " << out.describe();
        EXPECT_NE(out.output.find("STP0 instance 1 stopped the run at time 0.5.\n"), std::string::npos) << out.output;
        const std::string told = c.dispatch.empty() ? "output so far in " + c.folder
                                                    : "records so far in " + c.records + "; the results file " +
                                                          c.folder + "/testmodel_.results holds only its header";
        EXPECT_NE(out.output.find("scripts/simulate: the run failed (vkrhost exit status 1); " + told + "\n"),
                  std::string::npos)
            << c.out << ": " << out.output;
        EXPECT_TRUE(fs::exists(cwd.file(c.folder + "/testmodel_.results"))) << c.out;
        if (!c.gone.empty()) {
            EXPECT_FALSE(fs::exists(cwd.file(c.gone))) << c.out;
        }
    }
}

// From a folder entered through a link, ".." is the real folder's parent for
// every path the script is given, as it is for the host: the output folder
// checked is the one written to, and a folder of that name on the other side
// of the link is left alone.
TEST(Scripts, SimulateInAFolderReachedThroughALink)
{
    vkrtest::TempDir top;
    for (const char *lib : {"real/lib", "lib"}) {
        fs::create_directories(top.file(lib));
        fs::copy_file(buildDir() + "/lib/testmodel.so", top.file(std::string(lib) + "/testmodel.so"));
        for (const char *kind : {".sim", ".data", ".gp", ".lock"})
            fs::copy_file(buildDir() + "/lib/testmodel_" + std::string(kind),
                          top.file(std::string(lib) + "/testmodel_" + kind));
    }
    fs::create_directories(top.file("real/sub"));
    fs::create_directory_symlink(top.file("real/sub"), top.file("sub"));
    fs::create_directories(top.file("o"));
    top.write("o/testmodel_.results", "an earlier run's");
    const vkrtest::ChildOutcome out = script(
        "simulate", {"--build-dir", buildDir(), "--model", "../lib/testmodel.so", "--out", "../o", "-e", "0.02"},
        top.file("sub"));
    ASSERT_TRUE(out.exitedWith(0)) << out.describe();
    EXPECT_TRUE(fs::exists(top.file("real/o/testmodel_.results"))) << out.output;
    EXPECT_EQ(top.read("o/testmodel_.results"), "an earlier run's");
    EXPECT_NE(out.output.find("scripts/simulate: results in ../o\n"), std::string::npos) << out.output;
}

// An output folder that holds files is refused wherever the path leads
// there from: `..` after a folder the script would make is that folder's
// parent (x of x/y/..), after a link the parent of the folder it leads to.
// A path that is no folder, or leads through a file or a link to no file, is
// refused by the script itself, named as typed; so is an empty name, which
// does not stand for the default folder. The earlier results and files stay
// as they were, no folder is made on the way, and nothing runs.
TEST(Scripts, SimulateRefusesAnOutputFolderThatHoldsFilesOrIsNoFolder)
{
    const ShippedDataSet set;  // its current folder holds the data set's folder
    fs::create_directories(set.cwd.file("x/sub"));
    set.cwd.write("x/Harvoldt_.results", "an earlier run's");
    fs::create_directory_symlink(set.cwd.file("x/sub"), set.cwd.file("l"));
    set.cwd.write("f", "a file");
    set.cwd.write("e", "");
    fs::create_symlink("nowhere", set.cwd.file("dl"));
    const Untouched here(set.cwd.path()), x(set.cwd.file("x")), sub(set.cwd.file("x/sub"));
    const std::string root = fs::canonical(set.cwd.path()).string();
    struct Case {
        std::string out;
        int status;
        std::string told;  // after "scripts/simulate: output folder "
    };
    const std::vector<Case> cases = {
        {"x", 1, "x exists and is not empty"},
        {"x/../x", 1, "x/../x exists and is not empty"},
        {"l/..", 1, "l/.. exists and is not empty"},
        {"x/y/..", 1, "x/y/.. exists and is not empty"},
        {"x/y/z/../..", 1, "x/y/z/../.. exists and is not empty"},
        {"y/..", 1, "y/.. exists and is not empty"},
        {root + "/x/y/..", 1, root + "/x/y/.. exists and is not empty"},
        {"l/n/../..", 1, "l/n/../.. exists and is not empty"},
        {"f", 1, "f exists and is not a folder"},
        {"e", 1, "e exists and is not a folder"},
        {"/dev/null", 1, "/dev/null exists and is not a folder"},
        {"dl", 1, "dl is a link to no file"},
        {"f/sub", 1, "f/sub is a path through f, which is not a folder"},
        {"f/..", 1, "f/.. is a path through f, which is not a folder"},
        // After a folder the script would make, the file its parent holds.
        {"n/../f/sub", 1, "n/../f/sub is a path through n/../f, which is not a folder"},
        {"dl/sub", 1, "dl/sub is a path through dl, a link to no file"},
        {"", 2, "'' is an empty name"},
    };
    for (const Case &c : cases) {
        const vkrtest::ChildOutcome refused = script(
            "simulate", {"--build-dir", buildDir(), "--out", c.out, "-m", "data/Harvoldt_", "-e", "0.01"},
            set.cwd.path());
        EXPECT_TRUE(refused.exitedWith(c.status)) << c.out << ": " << refused.describe();
        EXPECT_NE(refused.output.find("scripts/simulate: output folder " + c.told + "\n"), std::string::npos)
            << c.out << ": " << refused.output;
        EXPECT_EQ(refused.output.find(" -> "), std::string::npos) << c.out << ": the host ran: " << refused.output;
        EXPECT_EQ(set.cwd.read("x/Harvoldt_.results"), "an earlier run's") << c.out;
        EXPECT_EQ(set.cwd.read("f"), "a file") << c.out;
        EXPECT_TRUE(fs::is_symlink(set.cwd.file("dl")) && !fs::exists(set.cwd.file("dl"))) << c.out;
        EXPECT_TRUE(here.still() && x.still() && sub.still()) << c.out << ": a folder was made";
    }
}

// A continuation, or a run from old final values, in a fresh output folder
// would find no results file and start over: refused before any folder is
// made, unless the results file is named or the working folder holds it.
// The run-type word is read as the library reads it, whatever the layout
// of the option file's lines.
TEST(Scripts, SimulateRefusesAContinuationWithoutItsResultsFile)
{
    struct Case {
        int runType;
        std::string lineEnd;
    };
    for (const Case &c : {Case{8 | 1, "\n"}, Case{8 | 2, "\n"}, Case{8 | 1, "\r"}, Case{8 | 2, "\r\n"},
                          Case{8 | 1, "\r\r\n"}}) {
        const int runType = c.runType;
        const ShippedDataSet set(std::to_string(runType), c.lineEnd);
        const Untouched folder(set.cwd.path());
        const std::vector<std::string> args = {"--build-dir", buildDir(), "--out", "out", "-m", "data/Harvoldt_"};
        const vkrtest::ChildOutcome refused = script("simulate", args, set.cwd.path());
        EXPECT_TRUE(refused.exitedWith(2)) << runType << ": " << refused.describe();
        const std::string kind = runType & 1 ? "a continuation run" : "a run from old final values";
        EXPECT_NE(refused.output.find("scripts/simulate: the option file data/Harvoldt_.sim asks for " + kind +
                                      " (run-type word " + std::to_string(runType) +
                                      "), which reads back the results file of an earlier run; the fresh output "
                                      "folder holds none: name that file with --results=PATH\n"),
                  std::string::npos)
            << refused.output;
        EXPECT_TRUE(folder.still()) << runType << ": a folder was made";
        if (c.lineEnd != "\n") continue;

        const std::vector<std::vector<std::string>> named = {{"-m", "data/Harvoldt_", "-r", "x.results"},
                                                             {"-w", "data"}};
        for (const std::vector<std::string> &files : named) {
            std::vector<std::string> run = {"--build-dir", buildDir(), "--out", "out" + files[0]};
            run.insert(run.end(), files.begin(), files.end());
            const vkrtest::ChildOutcome ran = script("simulate", run, set.cwd.path());
            EXPECT_TRUE(ran.exitedWith(0)) << runType << " " << files[0] << ": " << ran.describe();
        }
    }
}

// What the host refuses in the option file is refused before a folder is
// made; a run that fails once the folders are made leaves none of them
// empty behind, the user's own kept.
TEST(Scripts, SimulateLeavesNoFolderItMadeEmptyBehind)
{
    struct Refused {
        std::string runType, out, message;
    };
    const Refused refusals[] = {
        {"9.0", "out",
         "vkrhost: the option file 'data/Harvoldt_.sim' holds '9.0' at value 13 (run-type word) on line 2, which "
         "is not an integer"},
        // The library would take the backslash for a separator.
        {"8", "out\\1",
         "scripts/simulate: output folder out\\1 holds a backslash, which the library reads as a separator\n"},
    };
    for (const Refused &r : refusals) {
        const ShippedDataSet set(r.runType);
        const Untouched folder(set.cwd.path());
        const vkrtest::ChildOutcome refused =
            script("simulate", {"--build-dir", buildDir(), "--out", r.out, "-m", "data/Harvoldt_"}, set.cwd.path());
        EXPECT_TRUE(refused.exitedWith(2)) << r.out << ": " << refused.describe();
        EXPECT_NE(refused.output.find(r.message), std::string::npos) << refused.output;
        EXPECT_TRUE(folder.still()) << r.out << ": a folder was made";
    }
    const ShippedDataSet set;
    set.cwd.write("data/Harvoldt_.data", "not a number\n");
    fs::create_directory(set.cwd.file("mine"));
    set.cwd.write("earlier.txt", "an earlier run's records\n");
    const std::string noOutput = "scripts/simulate: the run failed (vkrhost exit status 1); no output\n";
    struct Place {
        std::vector<std::string> args;
        std::string told;
    };
    // Folders named through `..` or `.`: each made here goes, and one that was
    // there, reached through a folder made here or not, stays; empty, it is
    // no output.
    const Place places[] = {
        {{"--out", "n1/n2/n3"}, noOutput},
        {{"--out", "mine/n2"}, noOutput},
        {{"--out", "n4", "-r", "x.results"}, noOutput},
        {{"--out", "n5/../n6"}, noOutput},
        {{"--out", "n7/./n8"}, noOutput},
        {{"--out", "n9/../mine"}, noOutput},
        {{"--out", "mine"}, noOutput},
        // A dispatch file the run never began to write holds no records of it.
        {{"--out", "n12", "-d", "earlier.txt"}, noOutput},
        // A part too long for a name fails its mkdir: the folders made
        // before it go.
        {{"--out", "n10/n11/" + std::string(300, 'n')}, ": " + vkrtest::systemMessage(ENAMETOOLONG) + "\n"},
    };
    for (const Place &place : places) {
        std::vector<std::string> args = {"--build-dir", buildDir(), "-m", "data/Harvoldt_"};
        args.insert(args.end(), place.args.begin(), place.args.end());
        const std::string &out = place.args[1];
        const vkrtest::ChildOutcome failed = script("simulate", args, set.cwd.path());
        EXPECT_TRUE(failed.exitedWith(1)) << out << ": " << failed.describe();
        EXPECT_NE(failed.output.find(place.told), std::string::npos) << out << ": " << failed.output;
    }
    for (const char *made : {"n1", "n4", "n5", "n6", "n7", "n9", "n10", "n12"})
        EXPECT_FALSE(fs::exists(set.cwd.file(made))) << made;
    EXPECT_TRUE(fs::is_empty(set.cwd.file("mine")));
    EXPECT_EQ(set.cwd.read("earlier.txt"), "an earlier run's records\n");
}

}  // namespace
