// vkr_bench_dae on ROBER: each solver reaches the end time with the digits
// its tolerance asks for.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "tests/model/child_process.h"

namespace {

// Returns $VKR_BUILD_DIR/bin/vkr_bench_dae when that variable is set; otherwise
// ../bin/vkr_bench_dae, relative to the working directory.
std::string benchmark()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    const std::filesystem::path dir = build ? std::filesystem::path(build) : std::filesystem::path("..");
    return (dir / "bin" / "vkr_bench_dae").string();
}

// The value of "key=" in a line, or an empty text.
std::string field(const std::string &line, const std::string &key)
{
    // The leading space keeps "rtol=" from matching inside a longer key such as "xrtol=". A key at
    // the very start of the line is never found.
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    // Steps past the space, the key and the "=", which is 6 characters for "rtol". With no space
    // after the value, find gives npos and substr takes the rest of the line.
    at += key.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

TEST(BenchDae, RoberRunsByDasslAndByDaskrDirectToTheAskedDigits)
{
    const std::string program = benchmark();
    // execl only returns if it could not start the benchmark, so exit code 98 marks a failed
    // start.
    vkrtest::ChildOutcome out = vkrtest::runInChild(30, [&] {
        ::execl(program.c_str(), program.c_str(), "ROBER", static_cast<char *>(nullptr));
        return 98;
    });
    ASSERT_TRUE(out.exitedWith(0)) << out.describe();
    // Any "ended with" in the output counts as a failure.
    EXPECT_EQ(out.output.find("ended with"), std::string::npos) << out.output;

    // method and relative tolerance -> digits reached
    std::map<std::pair<std::string, std::string>, double> digits;
    std::istringstream lines(out.output);
    for (std::string line; std::getline(lines, line);) {
        // Only lines beginning "ROBER " are results. A later line for the same method and
        // tolerance overwrites an earlier one.
        if (line.rfind("ROBER ", 0) != 0) continue;
        digits[{field(line, "method"), field(line, "rtol")}] = std::atof(field(line, "mescd").c_str());
    }
    for (const char *method : {"DASSL", "DASKR-dense"}) {
        // The tolerance strings must match the benchmark's own spelling ("1e-06", not "1e-6"). The
        // digits asked for are one fewer than the tolerance's exponent.
        for (const auto &[rtol, least] : {std::pair<const char *, double>{"1e-06", 5.0}, {"1e-09", 8.0}}) {
            auto it = digits.find({method, rtol});
            ASSERT_NE(it, digits.end()) << "no " << method << " run at rtol " << rtol << " in\n"
                                        << out.output;
            EXPECT_GE(it->second, least) << method << " at rtol " << rtol;
        }
    }
}

}  // namespace
