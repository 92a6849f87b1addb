// Test helpers of the table tests: a current system, captured messages, a
// fresh current directory per test, the fixture files, and the end of the
// run that frees the store and the unit manager.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/vkr_registry.h"
#include "runtime/vkr_strings.h"
#include "tables/vkr_tablefiles.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace tabletest {

inline std::string fixturePath(const std::string &name) {
    const char *root = std::getenv("VKR_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/tables/data/" + name;
}

inline std::string fixtureText(const std::string &name) {
    std::ifstream in(fixturePath(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<double> doubles(const double *p, int n) {
    return p && n > 0 ? std::vector<double>(p, p + n) : std::vector<double>();
}

inline std::vector<int> ints(const int *p, int n) {
    return p && n > 0 ? std::vector<int>(p, p + n) : std::vector<int>();
}

inline std::vector<std::string> texts(char *const *p, int n) {
    std::vector<std::string> r;
    for (int i = 0; p && i < n; ++i) r.push_back(p[i] ? p[i] : "(null)");
    return r;
}

// Each test runs in its own current directory with the cache switch on;
// its end runs the end-of-run registry as a terminate would.
class TablesTest : public ::testing::Test {
protected:
    vkrtest::CurrentSystem current{1, 1, 1, 0};
    VKRSystem *sys = current.get();
    vkrtest::MessageCapture capture;
    vkrtest::TempDir dir;

    void SetUp() override {
        ASSERT_NE(sys, nullptr);
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        oldCwd_ = buf;
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        SetCache(1);
    }
    void TearDown() override {
        VkrCallAtEnd(0);
        SetCache(1);
        if (chdir(oldCwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << oldCwd_;
    }

    static void SetCache(int on) { rtableStoreToCache_(&on); }
    std::string Write(const std::string &name, const std::string &content) { return dir.write(name, content); }
    std::string Err() const { return capture.err(); }
    std::string Out() const { return capture.out(); }
    void Clear() { capture.clear(); }
    // Ends the run: store and unit manager freed.
    void EndRun() { VkrCallAtEnd(0); }

private:
    std::string oldCwd_;
};

}  // namespace tabletest
