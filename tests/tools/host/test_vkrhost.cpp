// The host stand-in run as a user runs it: its usage errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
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

// vkrhost with the given arguments, run in the folder `cwd`.
vkrtest::ChildOutcome host(const fs::path &cwd, const std::vector<std::string> &args)
{
    const std::string program = (buildDir() / "bin" / "vkrhost").string();
    return vkrtest::runInChild(30, [&] {
        if (::chdir(cwd.c_str()) != 0) return 97;
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 98;
    });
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
        {{"--order", longValue, "lib.so"}, "vkrhost: invalid integer for --order: ", shown},
        {{"--method=" + longValue, "lib.so"}, "vkrhost: invalid method (ab or rk): ", shown},
        {{"--final-time=" + longValue.substr(0, 40) + "x", "lib.so"},
         "vkrhost: invalid number for --final-time: ", "'" + longValue.substr(0, 40) + "x'"},
        {{"--" + longValue, "lib.so"}, "vkrhost: unrecognized option ",
         "'--" + std::string(38, '1') + "...' (5003 characters)"},
        // An unknown letter inside a group is named by itself, not by the
        // argument before it.
        {{"-m", "base_", "-fq", "lib.so"}, "vkrhost: unrecognized option ", "'-q'"},
        {{"-qf", "lib.so"}, "vkrhost: unrecognized option ", "'-q'"},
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

}  // namespace
