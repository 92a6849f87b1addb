// Every program of build/bin as a user first meets it: --help and -h print
// its usage and end with status 0; an argument it does not take is refused
// with status 2. Neither starts the program's work: a benchmark that did
// would run into the CPU limit here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/model/child_process.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/temp_dir.h"
#include "tools/vkr_cli.h"

namespace fs = std::filesystem;

namespace {

fs::path binDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return (build ? fs::path(build) : fs::path("..")) / "bin";
}

// The programs of build/bin, by name.
std::vector<std::string> programs()
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(binDir()))
        if (entry.is_regular_file() && ::access(entry.path().c_str(), X_OK) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

vkrtest::ChildOutcome run(const std::string &name, const std::vector<std::string> &args, const std::string &cwd)
{
    const std::string program = (binDir() / name).string();
    return vkrtest::runInChild(vkrtest::ChildLimit::cpu(5), [&] {
        if (::chdir(cwd.c_str()) != 0) return 97;
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        return 98;
    });
}

bool startsWithUsage(const std::string &output, const std::string &name)
{
    return output.rfind("Usage: " + name + ' ', 0) == 0 || output.rfind("Usage: " + name + '\n', 0) == 0 ||
           output.rfind("usage: " + name + ' ', 0) == 0;
}

// A refusal names the program first, or is its usage.
bool isRefusal(const std::string &output, const std::string &name)
{
    return output.rfind(name + ": ", 0) == 0 || startsWithUsage(output, name);
}

std::string shown(const std::string &name, const std::vector<std::string> &args)
{
    std::string text = name;
    for (const std::string &a : args) text += " '" + a + "'";
    return text;
}

TEST(ProgramCommandLine, HelpPrintsTheUsageAndEndsWithStatusZero)
{
    const std::vector<std::string> names = programs();
    ASSERT_NE(std::find(names.begin(), names.end(), "vkrhost"), names.end()) << "no programs in " << binDir();
    vkrtest::TempDir cwd;
    for (const std::string &name : names)
        for (const char *help : {"--help", "-h"}) {
            const vkrtest::ChildOutcome out = run(name, {help}, cwd.path());
            EXPECT_TRUE(out.exitedWith(0)) << name << ' ' << help << ": " << out.describe();
            EXPECT_TRUE(startsWithUsage(out.output, name)) << name << ' ' << help << ": " << out.describe();
        }
    EXPECT_TRUE(fs::is_empty(cwd.path())) << "a program wrote where it ran";
}

TEST(ProgramCommandLine, AnArgumentItDoesNotTakeIsRefusedWithStatusTwo)
{
    struct Case {
        std::string program;
        std::vector<std::string> args;
    };
    std::vector<Case> cases;
    for (const std::string &name : programs()) cases.push_back({name, {"--no-such-option"}});
    // Numbers are read whole: none stands for another number or the default.
    const std::vector<Case> own = {
        {"vkr_bench_sparselu", {"12x"}},
        {"vkr_bench_sparselu", {"0"}},
        {"vkr_bench_linanalysis", {"5", "5"}},
        {"vkr_expr_bench", {"2e6"}},
        {"vkr_fluid_bench", {"-1"}},
        {"vkr_flow_bench", {""}},
        {"vkr_bench_splines", {"99999999999"}},
        {"vkr_bench_splinend", {"1 000"}},
        {"vkr_bench_globalparams", {"1000", "10k"}},
        {"vkr_bench_stabilize", {"1"}},
        {"vkr_bench_intervals", {"1"}},
        {"vkr_bench_ivp", {"ROBER"}},
        {"vkr_bench_dae", {"NOSUCH"}},
        {"vkrmodelgen", {"--audi", "model.cir"}},
        {"vkrmodelgen", {"--function-prefix", "stub_", "-c", "m.cpp", "m.data"}},
        {"circuitstandins", {"a.cpp", "b.cpp"}},
        {"modelgen_stubgen", {"stub_"}},
        {"component_declcheck", {"out.cpp", "Suite"}},
    };
    for (const Case &c : own) {
        EXPECT_TRUE(fs::exists(binDir() / c.program)) << c.program;
        cases.push_back(c);
    }
    vkrtest::TempDir cwd;
    for (const Case &c : cases) {
        const vkrtest::ChildOutcome out = run(c.program, c.args, cwd.path());
        EXPECT_TRUE(out.exitedWith(2)) << shown(c.program, c.args) << ": " << out.describe();
        EXPECT_TRUE(isRefusal(out.output, c.program)) << shown(c.program, c.args) << ": " << out.describe();
    }
    EXPECT_TRUE(fs::is_empty(cwd.path())) << "a program wrote where it ran";
}

}  // namespace

namespace {

// A number given on a command line is the whole argument, read by the rule
// of every reader of numbers: every form of the table, subnormals and
// underflow included.
TEST(ProgramCommandLine, NumbersAreReadByTheOneRule)
{
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        SCOPED_TRACE(f.token);
        const std::optional<double> real = vkrcli::wholeReal(f.token.c_str());
        EXPECT_EQ(real.has_value(), f.asReal == vkrtest::Reads::value);
        if (real) {
            EXPECT_EQ(*real, f.real);
        }
        const std::optional<int> integer = vkrcli::wholeInt(f.token.c_str());
        EXPECT_EQ(integer.has_value(), f.asInt == vkrtest::Reads::value);
        if (integer) {
            EXPECT_EQ(*integer, f.integer);
        }
        // The whole argument: nothing before or after the number.
        EXPECT_FALSE(vkrcli::wholeReal((" " + f.token).c_str()));
        EXPECT_FALSE(vkrcli::wholeInt((f.token + " ").c_str()));
    }
}

}  // namespace
