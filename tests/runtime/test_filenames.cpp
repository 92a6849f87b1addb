/*
 * Checks how the runtime builds a model run's file names. It normalises the input and output
 * directories, takes a base name from a model path, adds the batch extension only to some files
 * and places a results name set by the host. It also names, and deletes, reload copies of input
 * files. Setters and builders take the system explicitly, while the getters take no argument and
 * read the global system. The last test shows those getters give null once no global system is
 * set.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/vkr_filenames.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/path_splits.h"
#include "tests/runtime/temp_dir.h"

using vkrtest::CurrentSystem;
using vkrtest::TempDir;

namespace {

// Turns null into a printable string, so that EXPECT_EQ can compare it with a std::string and
// failures print something readable.
std::string str(const char *s) { return s ? s : "(null)"; }

class FileNames : public ::testing::Test {
protected:
    CurrentSystem system_{1, 1, 1, 0};
    // Gives the filename record that the setters fill in, so that tests can check fields no getter
    // exposes.
    GlobalFilenames &names() { return *system_->filenames; }
};

// Backslashes become '/' and only one trailing separator is dropped, so "rel//" keeps one. Null or
// empty becomes ".", and "/" becomes "", so that a file at the root still joins as "" + "/" +
// name.
TEST_F(FileNames, DirectoriesAreNormalised) {
    struct {
        const char *given, *expected;
    } cases[] = {
        {nullptr, "."},
        {"", "."},
        {".", "."},
        {"C:\\work\\run\\", "C:/work/run"},
        {"C:\\work\\run", "C:/work/run"},
        {"/home/u/run/", "/home/u/run"},
        {"rel//", "rel/"},  // one trailing '/' only
        {"/", ""},
    };
    for (auto c : cases) {
        VkrSetInputDir(system_.get(), c.given);
        EXPECT_EQ(str(names().inputDir), c.expected) << str(c.given);
        // The working directory follows the input directory as it is set.
        EXPECT_EQ(str(GetWorkingDirectory()), c.expected) << str(c.given);
        VkrSetOutputDir(system_.get(), c.given);
        EXPECT_EQ(str(names().outputDir), c.expected) << str(c.given);
    }
    // Setting the output directory afterwards leaves the working directory at the input directory.
    VkrSetInputDir(system_.get(), "in");
    VkrSetOutputDir(system_.get(), "out");
    EXPECT_EQ(str(GetWorkingDirectory()), "in");
}

// The directory is cut at either separator, and one lowercase ".exe" suffix is removed. "exe" has
// no dot and stays, ".exe" leaves an empty name, and "m.EXE" keeps its suffix because the match is
// case-sensitive.
TEST_F(FileNames, BaseNameLosesDirectoryAndExe) {
    struct {
        const char *path, *base;
    } cases[] = {
        {"model_.exe", "model_"},
        {"model_", "model_"},
        {"C:\\models\\model_.exe", "model_"},
        {"/opt/models/model_", "model_"},
        {"dir\\sub/model_.exe", "model_"},
        {"abc", "abc"},
        {"exe", "exe"},
        {".exe", ""},
        {"m.EXE", "m.EXE"},
        {"a.exe.exe", "a.exe"},
    };
    for (auto c : cases) {
        VkrSetModelBaseName(system_.get(), c.path, nullptr);
        EXPECT_EQ(str(names().baseName), c.base) << c.path;
    }
    // The second argument is the batch extension. A null path keeps the previous base name, but a
    // null extension clears the extension.
    VkrSetModelBaseName(system_.get(), "m_", "run7");
    EXPECT_EQ(str(GetFileNameExtension()), "run7");
    VkrSetModelBaseName(system_.get(), nullptr, nullptr);
    EXPECT_EQ(str(names().baseName), "m_");
    EXPECT_EQ(GetFileNameExtension(), nullptr);
}

// Files under the input directory and files under the output directory are listed separately. The
// batch extension is added only to the param, data, perf, error and results names, and the reload
// name puts ".rld" after it.
TEST_F(FileNames, EveryNameWithAndWithoutBatchExtension) {
    struct Expect {
        const char *(*getter)();
        const char *plain, *batch;
    } table[] = {
        {GetCircuitName, "I/m_", "I/m_"},
        {GetCircuitNameNoPath, "m_", "m_"},
        {GetStateFileName, "I/m_.state", "I/m_.state"},
        {GetSaveFlagsFileName, "I/m_.ssf", "I/m_.ssf"},
        {GetSimFileName, "I/m_.sim", "I/m_.sim"},
        {GetLAFileName, "I/m_.la", "I/m_.la"},
        {GetJacFileName, "O/m_.jac", "O/m_.jac"},
        {GetParamFileName, "I/m_.param", "I/m_.param.X"},
        {GetDataFileName, "I/m_.data", "I/m_.data.X"},
        {GetPerfAnalyzerFileName, "O/m_.vkrperf", "O/m_.vkrperf.X"},
        {GetErrorFileName, "O/m_.err", "O/m_.err.X"},
        {GetResultsFileName, "O/m_.results", "O/m_.results.X"},
        {GetWorkingDirectory, "I", "I"},
    };
    // "I\\" normalises to "I" and "O/" to "O", so the expected names join with a single '/'.
    VkrSetInputDir(system_.get(), "I\\");
    VkrSetOutputDir(system_.get(), "O/");
    for (int batch = 0; batch < 2; ++batch) {
        VkrSetModelBaseName(system_.get(), "m_.exe", batch ? "X" : nullptr);
        VkrConstructFileName(system_.get());
        for (const Expect &e : table) EXPECT_EQ(str(e.getter()), batch ? e.batch : e.plain);
        EXPECT_EQ(str(names().dataReloadFile), batch ? "I/m_.data.X.rld" : "I/m_.data.rld");
    }
}

// The model path's folder replaces the input directory. A bare name gives ".", as in "./model_". A
// mixed-separator path such as "C:\\mixed\\dir/model_.exe" gives "C:/mixed/dir/model_".
TEST_F(FileNames, ConstructFromAModelPath) {
    struct {
        const char *path, *ext, *circuit, *results, *data;
    } cases[] = {
        {"C:\\work\\run\\model_.exe", nullptr, "C:/work/run/model_", "C:/work/run/model_.results",
         "C:/work/run/model_.data"},
        {"/work/run/model_", "3", "/work/run/model_", "/work/run/model_.results.3",
         "/work/run/model_.data.3"},
        {"model_", nullptr, "./model_", "./model_.results", "./model_.data"},
        {"C:\\mixed\\dir/model_.exe", nullptr, "C:/mixed/dir/model_", "C:/mixed/dir/model_.results",
         "C:/mixed/dir/model_.data"},
    };
    for (auto c : cases) {
        ConstructFileNames(system_.get(), c.path, c.ext);
        EXPECT_EQ(str(GetCircuitName()), c.circuit) << c.path;
        EXPECT_EQ(str(GetResultsFileName()), c.results) << c.path;
        EXPECT_EQ(str(GetDataFileName()), c.data) << c.path;
    }
    // A null path rebuilds nothing, so the names from the last case remain.
    ConstructFileNames(system_.get(), nullptr, nullptr);
    EXPECT_EQ(str(GetCircuitName()), "C:/mixed/dir/model_");
}

// A model path names its folder up to its last separator: one that opens
// the path names the root, whose files are not the current folder's.
TEST_F(FileNames, AModelPathIsSplitIntoItsFolderAndBaseName) {
    for (const vkrtest::PathSplit &c : vkrtest::pathSplits) {
        ConstructFileNames(system_.get(), c.path, nullptr);
        const std::string file = std::string(c.dir) + "/" + c.name;
        EXPECT_EQ(str(GetSimFileName()), file + ".sim") << c.path;
        EXPECT_EQ(str(GetResultsFileName()), file + ".results") << c.path;
        EXPECT_EQ(str(GetWorkingDirectory()), c.dir) << c.path;
    }
}

// A plain name gets the output directory in front of it, while a name that already has a directory
// keeps it with its separators converted. In every case the batch extension "7" is not added.
TEST_F(FileNames, ResultsNameSetByTheHost) {
    struct {
        const char *given, *expected;
    } cases[] = {
        {"res.out", "OUT/res.out"},
        {"sub\\res.out", "sub/res.out"},
        {"/abs/res.out", "/abs/res.out"},
    };
    for (auto c : cases) {
        VkrSetOutputDir(system_.get(), "OUT");
        VkrSetModelBaseName(system_.get(), "m_", "7");
        VkrSetResultFileName(system_.get(), c.given);
        VkrConstructFileName(system_.get());
        EXPECT_EQ(str(GetResultsFileName()), c.expected) << c.given;
        // Built again, the name does not gain a second directory.
        VkrConstructFileName(system_.get());
        EXPECT_EQ(str(GetResultsFileName()), c.expected) << c.given;
    }
    // Clearing the name with null leaves the host flag set at 1.
    VkrSetResultFileName(system_.get(), nullptr);
    EXPECT_EQ(names().resultsNameByHost, 1);
}

TEST_F(FileNames, ReloadCopiesAndExtensions) {
    TempDir dir;
    std::string cwd = std::filesystem::current_path().string();
    // The input directory defaults to ".", so the reload copies are created and deleted inside the
    // temporary directory. The working directory is restored at the end of the test.
    std::filesystem::current_path(dir.path());

    struct {
        const char *ext;
        int reload;
        const char *suffix;
    } cases[] = {{nullptr, 0, ""}, {"X", 0, ".X"}, {nullptr, 1, ".rld"}, {"X", 1, ".X.rld"}};
    for (auto c : cases) {
        VkrSetModelBaseName(system_.get(), "m_", c.ext);
        VkrConstructFileName(system_.get());
        // The reload flag persists between cases, so it is reset before each one. The suffix that
        // is returned is heap memory, and the test frees it with free().
        names().reload = 0;
        if (c.reload) SetReloadInputFiles();
        EXPECT_EQ(NeedReloadInputFiles(), c.reload);
        char *suffix = GetInputFilenameExtensionWithReloadIfNeeded();
        EXPECT_STREQ(suffix, c.suffix);
        free(suffix);
    }

    // With the flag set the data file is read from the reload copy, and
    // clearing removes both reload copies.
    VkrSetModelBaseName(system_.get(), "m_", "X");
    VkrConstructFileName(system_.get());
    SetReloadInputFiles();
    EXPECT_EQ(str(GetDataFileName()), "./m_.data.X.rld");
    std::string data = dir.write("m_.data.X.rld", "1\n");
    std::string gp = dir.write("m_.vkrgp.X.rld", "<x/>");
    std::string kept = dir.write("m_.data.X", "1\n");
    // Only the ".rld" copies are deleted; the batch file "m_.data.X" stays. The flag is cleared,
    // and the data name drops its ".rld" again.
    ClearReloadedFiles();
    EXPECT_FALSE(std::filesystem::exists(data));
    EXPECT_FALSE(std::filesystem::exists(gp));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(NeedReloadInputFiles(), 0);
    EXPECT_EQ(str(GetDataFileName()), "./m_.data.X");

    std::filesystem::current_path(cwd);

    char *text = nullptr;
    // The returned count 4 comes with the heap string "rld", which the caller frees.
    EXPECT_EQ(GetReloadExtension(&text), 4);
    EXPECT_STREQ(text, "rld");
    free(text);
}

TEST_F(FileNames, DistributedPartnerReadsItsDataFileHere) {
    VkrSetInputDir(system_.get(), "I");
    VkrSetModelBaseName(system_.get(), "m_", "X");
    VkrConstructFileName(system_.get());
    // The data file loses both its directory and its batch extension.
    DPCorrectFiles();
    EXPECT_EQ(str(GetDataFileName()), "m_.data");
}

TEST(FileNamesWithoutSystem, GettersGiveNull) {
    // This test is not a fixture, so it unsets the global system itself before checking that the
    // getters give null.
    SetGlobalSystem(nullptr);
    EXPECT_EQ(GetCircuitName(), nullptr);
    EXPECT_EQ(GetDataFileName(), nullptr);
    EXPECT_EQ(NeedReloadInputFiles(), 0);
}

}  // namespace
