// The scripts as a user first meets them: their usage lines, and what a
// simulation refused by the host stand-in leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/model/child_process.h"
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

vkrtest::ChildOutcome script(const std::string &name, const std::vector<std::string> &args, const std::string &cwd)
{
    const std::string program = sourceDir() + "/scripts/" + name;
    // scripts/simulate builds its targets first: nothing to do here but look.
    return vkrtest::runInChild(vkrtest::ChildLimit::cpu(60), [&] {
        if (::chdir(cwd.c_str()) != 0) return 97;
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
// is made, naming the files beside it that a user can supply: the host's
// current folder would be that fresh folder.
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
    EXPECT_NE(refused.output.find("scripts/simulate: no option file beside " + library + " (" +
                                  dir.file("testmodel_.sim") +
                                  "); put the model's input files there (testmodel_.sim, testmodel_.data, ...) "
                                  "or name them with --model-path=PATH or their directory with --workdir=DIR\n"),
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
// script's current one there, and its option file run to 0.01 s.
struct ShippedDataSet {
    vkrtest::TempDir cwd;
    std::string data = cwd.file("data");

    explicit ShippedDataSet(int runType = 8)
    {
        const vkrtest::TempDir copy(cwd.path());
        copy.copyFrom(buildDir() + "/lib", "Harvoldt_");
        fs::rename(copy.path(), data);
        std::ofstream(data + "/Harvoldt_.sim")
            << "0.0 0.01 0.01 0.01 1e-05 0.0001 2 0.1\n0 2 0 0 " << runType << " 0 0 0 0 0\n";
    }
};

// Every path given to the host is taken from the folder the script is run
// in, however the option is spelt, and the closing line says where the
// results are.
TEST(Scripts, SimulateTakesEveryPathFromTheFolderItIsTypedIn)
{
    struct Case {
        std::vector<std::string> args;
        std::string written;  // a file the run writes, from the current folder
        std::string results;  // where the closing line puts the results; "" the output folder
    };
    const std::vector<Case> cases = {
        {{"--model-path", "data/Harvoldt_"}, "out/Harvoldt_.results", ""},
        {{"--model-path=data/Harvoldt_"}, "out/Harvoldt_.results", ""},
        {{"-mdata/Harvoldt_"}, "out/Harvoldt_.results", ""},
        {{"-m", "data/Harvoldt_"}, "out/Harvoldt_.results", ""},
        {{"--model-p=data/Harvoldt_"}, "out/Harvoldt_.results", ""},
        {{"-cm", "data/Harvoldt_"}, "out/Harvoldt_.results", ""},
        {{"--workdir", "data"}, "data/Harvoldt_.results", "data"},
        {{"-wdata"}, "data/Harvoldt_.results", "data"},
        {{"-mdata/Harvoldt_", "-r", "run.results"}, "run.results", "run.results"},
        {{"-mdata/Harvoldt_", "--results=data/run.results"}, "data/run.results", "data/run.results"},
        {{"-mdata/Harvoldt_", "-d", "run.txt"}, "run.txt", ""},
        {{"-mdata/Harvoldt_", "--disp=run.txt"}, "run.txt", ""},
        {{"-mdata/Harvoldt_", "-cdrun.txt"}, "run.txt", ""},
    };
    for (const Case &c : cases) {
        const ShippedDataSet set;
        std::vector<std::string> args = {"--build-dir", buildDir(), "--out", "out", "-e", "0.01"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const std::string what = c.args.back();
        const vkrtest::ChildOutcome out = script("simulate", args, set.cwd.path());
        ASSERT_TRUE(out.exitedWith(0)) << what << ": " << out.describe();
        EXPECT_TRUE(fs::exists(set.cwd.file(c.written))) << what;
        const std::string where = set.cwd.file(c.results.empty() ? "out" : c.results);
        EXPECT_NE(out.output.find("scripts/simulate: results in " + where + "\n"), std::string::npos)
            << what << ": " << out.output;
    }
}

// A continuation, or a run from old final values, in a fresh output folder
// would find no results file and start over: refused before any folder is
// made, unless the results file is named or the working folder holds it.
TEST(Scripts, SimulateRefusesAContinuationWithoutItsResultsFile)
{
    for (const int runType : {8 | 1, 8 | 2}) {
        const ShippedDataSet set(runType);
        const Untouched folder(set.cwd.path());
        const std::vector<std::string> args = {"--build-dir", buildDir(), "--out", "out", "-m", "data/Harvoldt_"};
        const vkrtest::ChildOutcome refused = script("simulate", args, set.cwd.path());
        EXPECT_TRUE(refused.exitedWith(2)) << runType << ": " << refused.describe();
        const std::string kind = runType & 1 ? "a continuation run" : "a run from old final values";
        EXPECT_NE(refused.output.find("scripts/simulate: the option file " + set.data + "/Harvoldt_.sim asks for " +
                                      kind + " (run-type word " + std::to_string(runType) +
                                      "), which reads back the results file of an earlier run; the fresh output "
                                      "folder holds none: name that file with --results=PATH\n"),
                  std::string::npos)
            << refused.output;
        EXPECT_TRUE(folder.still()) << runType << ": a folder was made";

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

}  // namespace
