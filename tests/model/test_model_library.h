// The test model library as a host loads it: with dlopen, its exports found
// by name. Tests run against the built library, not against linked objects.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vkrtest {

inline std::filesystem::path testModelDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return build ? std::filesystem::path(build) / "lib" : std::filesystem::path("../lib");
}

inline void *&testModelLibrary()
{
    static void *library = nullptr;
    return library;
}

// Loads the library once per test program; later calls reuse it.
inline void *loadTestModel()
{
    void *&library = testModelLibrary();
    if (!library) library = dlopen((testModelDir() / "testmodel.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return library;
}

template <typename F>
F exported(void *library, const char *name)
{
    void *p = dlsym(library, name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}

template <typename F>
F exported(const char *name)
{
    return exported<F>(testModelLibrary(), name);
}

}  // namespace vkrtest

// Declares a local named like the export, bound to the library's function.
#define EXPORT(name) static const auto name = vkrtest::exported<decltype(&::name)>(#name)
// The export of another library loaded by the test, typed as declared.
#define EXPORT_OF(library, name) vkrtest::exported<decltype(&::name)>(library, #name)
