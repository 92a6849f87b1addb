// The shipped circuit set up and initialised by a host that traps division
// by zero. Its spring tables start at a zero force, and making them divides
// by no ordinate. (Its evaluations do divide by zero: a rigid chamber wall's
// modulus is infinite.)
#include <gtest/gtest.h>

#include <fenv.h>

#include <cstdlib>
#include <filesystem>

#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_system.h"
#include "tests/model/child_process.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path libDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return build ? fs::path(build) / "lib" : fs::path("../lib");
}

TEST(HarvoldtInitialise, SetUpAndInitialisationRaiseNoDivisionByZero)
{
    vkrtest::TempDir outDir;
    const vkrtest::ChildOutcome out = vkrtest::runInChild(60, [&] {
        VKRSystem *s = nullptr;
        if (TelvixInstantiate(&s) != 0 || TelvixSetInputDir(s, libDir().c_str()) != 0 ||
            TelvixSetOutputDir(s, outDir.path().c_str()) != 0 ||
            TelvixSetBaseFilesName(s, "Harvoldt_", nullptr) != 0)
            return 3;
        feenableexcept(FE_DIVBYZERO);
        const bool setUp = TelvixSetUp(s, 0) == 0 &&
                           TelvixSetParamAsInitModel(s, 0.0, 0.01, 0.01, 1e-5, 0, 2, 0, 0, 8u, 0) == 0;
        const int initialised = setUp ? TelvixInitialize(s) : -1;
        fedisableexcept(FE_DIVBYZERO);
        return initialised == 0 ? 0 : 4;
    });
    EXPECT_TRUE(out.exitedWith(0)) << out.describe();
}

}  // namespace
