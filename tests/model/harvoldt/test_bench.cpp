// The circuit benchmark as a user runs it: its usage text, and the files its
// runs write, which are its own business and must not be left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/model/child_process.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path buildDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return build ? fs::path(build) : fs::path("..");
}

vkrtest::ChildOutcome bench(const std::vector<std::string> &args, const std::string &tmpdir = "")
{
    const std::string program = (buildDir() / "bin" / "vkr_bench_circuit").string();
    return vkrtest::runInChild(vkrtest::ChildLimit::cpu(120), [&] {
        if (!tmpdir.empty()) ::setenv("TMPDIR", tmpdir.c_str(), 1);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 98;
    });
}

// Modification time in nanoseconds, 0 for a file that is not there.
long long modified(const char *path)
{
    struct stat st{};
    if (::stat(path, &st) != 0) return 0;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

}  // namespace

TEST(BenchCircuit, HelpPrintsTheUsageAndAnOptionIsNotTakenForTheDataFolderNorANumber)
{
    for (const char *help : {"--help", "-h"}) {
        const auto r = bench({help});
        EXPECT_TRUE(r.exitedWith(0)) << help << ": " << r.describe();
        EXPECT_NE(r.output.find("Usage: vkr_bench_circuit [DATA_DIR [TOLERANCE]]"), std::string::npos) << help;
        EXPECT_EQ(r.output.find("Unable to open"), std::string::npos) << help;
    }
    // The tolerance is read whole and must be one: none is taken as the
    // option file's. The folder does not exist, so a run taken up fails
    // at once instead of running the benchmark.
    const std::string nowhere = "/nonexistent/vkr_bench_circuit";
    const std::vector<std::vector<std::string>> refused = {
        {"--tolerance=1e-6"}, {nowhere, "--foo"}, {nowhere, "1e-"}, {nowhere, "1e-6x"}, {nowhere, "0"},
        {nowhere, "-1e-6"}, {nowhere, "1e-6", "1"},
    };
    for (const auto &args : refused) {
        const std::string what = args.back();
        const auto r = bench(args);
        EXPECT_TRUE(r.exitedWith(2)) << what << ": " << r.describe();
        EXPECT_NE(r.output.find("Usage:"), std::string::npos) << what;
        EXPECT_EQ(r.output.find("Unable to open"), std::string::npos) << what;
    }
}

// A short run of the shipped data set: whatever the runs write goes to a
// folder of the benchmark's own under TMPDIR, removed at the end, and
// nothing lands in the system's temporary folder under fixed names.
TEST(BenchCircuit, LeavesNoFilesBehind)
{
    vkrtest::TempDir data, tmp;
    for (const auto &entry : fs::directory_iterator(buildDir() / "lib"))
        if (entry.path().filename().string().rfind("Harvoldt_", 0) == 0)
            fs::copy_file(entry.path(), data.file(entry.path().filename().string()));
    // 10 ms of the run printed every millisecond: the evaluations are timed
    // after ten print intervals, inside the run.
    data.write("Harvoldt_.sim", "0.0 0.02 0.001 0.001 1e-05 0.0001 2 0.1\n0 2 0 1 8 0 0 0 0 0\n");
    const long long resultsBefore = modified("/tmp/Harvoldt_.results");
    const long long perfBefore = modified("/tmp/Harvoldt_.vkrperf");

    const auto r = bench({data.path()}, tmp.path());
    ASSERT_TRUE(r.exitedWith(0)) << r.describe();
    EXPECT_NE(r.output.find("run_ok=1"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::is_empty(tmp.path()));
    EXPECT_EQ(modified("/tmp/Harvoldt_.results"), resultsBefore);
    EXPECT_EQ(modified("/tmp/Harvoldt_.vkrperf"), perfBefore);
}
