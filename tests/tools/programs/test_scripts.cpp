// The scripts as a user first meets them: their usage lines, and what a
// simulation refused by the host stand-in leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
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

// A library given without its data set is refused before an output folder
// is made, naming the files beside it that a user can supply: the host's
// current folder would be that fresh folder.
TEST(Scripts, ALibraryWithoutItsDataSetIsRefusedNamingTheFilesBesideIt)
{
    vkrtest::TempDir dir, data;
    const std::string library = dir.file("testmodel.so"), out = dir.file("out");
    fs::copy_file(buildDir() + "/lib/testmodel.so", library);
    for (const char *kind : {".sim", ".data", ".gp", ".lock"})
        fs::copy_file(buildDir() + "/lib/testmodel_" + kind, data.file(std::string("testmodel_") + kind));
    const vkrtest::ChildOutcome refused =
        script("simulate", {"--build-dir", buildDir(), "--model", library, "--out", out}, dir.path());
    EXPECT_TRUE(refused.exitedWith(2)) << refused.describe();
    EXPECT_NE(refused.output.find("scripts/simulate: no option file beside " + library + " (" +
                                  dir.file("testmodel_.sim") +
                                  "); put the model's input files there (testmodel_.sim, testmodel_.data, ...) "
                                  "or name them with --model-path=PATH or their directory with --workdir=DIR\n"),
              std::string::npos)
        << refused.describe();
    EXPECT_FALSE(fs::exists(out));
    // Named on the command line, they are the host's to find.
    const vkrtest::ChildOutcome named = script(
        "simulate", {"--build-dir", buildDir(), "--model", library, "--out", out, "--model-path", data.file("testmodel_")},
        dir.path());
    EXPECT_TRUE(named.exitedWith(0)) << named.describe();
    EXPECT_TRUE(fs::exists(out + "/testmodel_.results")) << named.describe();
}

}  // namespace
