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

// The shipped data set and circuit as the build put them beside the library,
// copied into `data`.
void copyDataSet(const vkrtest::TempDir &data)
{
    for (const auto &entry : fs::directory_iterator(buildDir() / "lib")) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Harvoldt_", 0) == 0 || name == "harvoldt.cir") fs::copy_file(entry.path(), data.file(name));
    }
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
    copyDataSet(data);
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

// The variables it compares are found in the circuit beside the data set,
// wherever the sources are; one that is not the circuit it was built from
// is refused before any run.
TEST(BenchCircuit, RefusesACircuitThatIsNotTheOneItWasBuiltFrom)
{
    struct Case {
        const char *what;
        std::string from, to;  // the edit of the circuit; empty: no circuit
        std::string why;
    };
    const Case cases[] = {
        {"no circuit", "", "", "cannot read the circuit"},
        // The first rail's two pressures trade numbers.
        {"renumbered", "pin HL03.7 p1 1076\npin HL03.7 p2 1092\n", "pin HL03.7 p1 1092\npin HL03.7 p2 1076\n",
         "the circuit differs from the model built into the benchmark"},
    };
    for (const Case &c : cases) {
        vkrtest::TempDir data, tmp;
        copyDataSet(data);
        const std::string circuit = data.file("harvoldt.cir");
        if (c.from.empty()) {
            fs::remove(circuit);
        } else {
            std::string text = data.read("harvoldt.cir");
            const size_t at = text.find(c.from);
            ASSERT_NE(at, std::string::npos) << c.what;
            data.write("harvoldt.cir", text.replace(at, c.from.size(), c.to));
        }
        const auto r = bench({data.path()}, tmp.path());
        EXPECT_TRUE(r.exitedWith(1)) << c.what << ": " << r.describe();
        EXPECT_EQ(r.output, "vkr_bench_circuit: " + circuit + ": " + c.why + "\n") << c.what;
    }
}
