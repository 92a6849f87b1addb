// A host without LAPACK of its own loads a model library with dlopen; an
// illegal LAPACK argument inside the library must reach our error hook,
// which reports and lets the process go on.

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string captured;

// LAPACK's own hook ends the process with status 0; make that a failure.
bool callInProgress = false;
void failIfInCall() {
    if (callInProgress) _exit(3);
}

int captureHook(FILE *stream, const char *format, va_list args) {
    char text[512];
    const int len = vsnprintf(text, sizeof text, format, args);
    if (stream == stdout) captured += text;
    return len;
}

typedef int (*PrintHook)(FILE *, const char *, va_list);

TEST(LapackErrorHook, WinsInsideADlopenedModelLibrary) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "dgetrf_"), nullptr) << "this host must not bring LAPACK";
    const char *build = std::getenv("VKR_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string path = std::string(build) + "/lib/linalg_lapack_model.so";
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    auto install = reinterpret_cast<void (*)(PrintHook)>(dlsym(lib, "vkrInstallFprintf"));
    auto badCall = reinterpret_cast<int (*)()>(dlsym(lib, "linalg_test_bad_lapack_call"));
    ASSERT_NE(install, nullptr);
    ASSERT_NE(badCall, nullptr);
    install(captureHook);
    std::atexit(failIfInCall);
    callInProgress = true;
    EXPECT_EQ(badCall(), -1);
    EXPECT_EQ(badCall(), -1);  // and again: nothing was stopped
    callInProgress = false;
    install(vfprintf);
    EXPECT_EQ(captured,
              "** On entry to DGETRF, parameter number  1 had an illegal value\n"
              "** On entry to DGETRF, parameter number  1 had an illegal value\n");
    dlclose(lib);
}

}  // namespace
