// A host without LAPACK of its own loads a model library with dlopen; an
// illegal LAPACK or BLAS argument inside the library must reach our error
// hook, which reports and lets the process go on.

#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "interfaces/plxrunner/vkr_plxrunner.h"

namespace {

std::string captured;

// LAPACK's own hook ends the process with status 0; make that a failure.
bool callInProgress = false;
void failIfInCall() {
    if (callInProgress) _exit(3);
}

void capture(ChannelsRedirector *, int channel, const char *text) {
    if (channel == 1) captured += text;
}
ChannelsRedirector redirector = {capture, nullptr, nullptr};

TEST(LapackErrorHook, WinsInsideADlopenedModelLibrary) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "dgetrf_"), nullptr) << "this host must not bring LAPACK";
    const char *build = std::getenv("VKR_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string path = std::string(build) + "/lib/linalg_lapack_model.so";
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();

    auto install = reinterpret_cast<decltype(&_setChannelsRedirector)>(dlsym(lib, "_setChannelsRedirector"));
    auto release = reinterpret_cast<decltype(&VKRSignalModelUnload)>(dlsym(lib, "VKRSignalModelUnload"));
    auto badCall = reinterpret_cast<int (*)()>(dlsym(lib, "linalg_test_bad_lapack_call"));
    auto badBlasCall = reinterpret_cast<double (*)()>(dlsym(lib, "linalg_test_bad_blas_call"));
    ASSERT_NE(install, nullptr);
    ASSERT_NE(release, nullptr);
    ASSERT_NE(badCall, nullptr);
    ASSERT_NE(badBlasCall, nullptr);
    ASSERT_EQ(install(&redirector), 1);
    captured.clear();
    std::atexit(failIfInCall);
    callInProgress = true;
    EXPECT_EQ(badCall(), -1);
    EXPECT_EQ(badCall(), -1);  // and again: nothing was stopped
    EXPECT_EQ(badBlasCall(), 7.0);
    callInProgress = false;
    EXPECT_EQ(release(), 0);
    EXPECT_EQ(captured,
              "** On entry to DGETRF, parameter number  1 had an illegal value\n"
              "** On entry to DGETRF, parameter number  1 had an illegal value\n"
              "** On entry to DGEMV , parameter number  1 had an illegal value\n");
    dlclose(lib);
}

}  // namespace
