// A model library built from a circuit file by the build's own rule: it
// loads on its own and exports the model tables a host reads; the model's
// other tables and its functions stay inside it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/vkr_model.h"

TEST(ModelgenLibrary, LoadsAndExportsTheModelTablesAHostReads)
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    std::string lib = std::string(build) + "/lib/modelgen_hydraulic_lib.so";
    void *h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    auto def = static_cast<const ModelDef *>(dlsym(h, "GmodelDef"));
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->isExplicit, 1);
    EXPECT_EQ(def->nStates, 4);
    EXPECT_EQ(def->nVars, 101);
    EXPECT_NE(dlsym(h, "GVarInfo"), nullptr);
    for (const char *name : {"GParamInfo", "GsubmodelNameArray", "GcontStateVarNum", "GdiscStateVarNum", "GFixedVarNum",
                             "FIXED", "num_fixed", "PreInitialize", "Initialize", "localFuncEval", "localJFuncEval"})
        EXPECT_EQ(dlsym(h, name), nullptr) << name;
    EXPECT_TRUE(std::filesystem::exists(std::string(build) + "/lib/modelgen_hydraulic_lib_.data"));
    dlclose(h);
}
