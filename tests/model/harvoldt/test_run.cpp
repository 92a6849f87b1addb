// The shipped circuit as a host runs it: build/lib/harvoldt.so loaded with
// dlopen, initialised from its data set and advanced a few communication
// intervals, twice in one process.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_model.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path libDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return build ? fs::path(build) / "lib" : fs::path("../lib");
}

void *library()
{
    static void *h = dlopen((libDir() / "harvoldt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return h;
}

template <typename F>
F fn(const char *name)
{
    void *p = dlsym(library(), name);
    EXPECT_NE(p, nullptr) << name;
    return reinterpret_cast<F>(p);
}
#define EXPORT(name) static const auto name = fn<decltype(&::name)>(#name)

std::vector<std::vector<double>> records;
void recordValues(ResultsDispatcher *, double *values, int count) { records.emplace_back(values, values + count); }
ResultsDispatcher dispatcher = {recordValues};
std::string errors;
void recordText(ChannelsRedirector *, int channel, const char *text)
{
    if (channel == 2) errors += text;
}
ChannelsRedirector redirector = {recordText, nullptr, nullptr};

// Variable numbers by "CODE instance name", from the library's own table.
std::map<std::string, int> variableNumbers()
{
    auto def = static_cast<const ModelDef *>(dlsym(library(), "GmodelDef"));
    auto info = static_cast<const VarInfo *>(dlsym(library(), "GVarInfo"));
    std::map<std::string, int> v;
    if (!def || !info) return v;
    for (int i = 0; i < def->nVarInfo; i++)
        v[std::string(info[i].code) + " " + std::to_string(info[i].instance) + " " + info[i].name] = info[i].varNum;
    return v;
}

const double kFinal = 0.04, kInterval = 0.01;

// One run from 0 to kFinal: the records it dispatched, or none on failure.
std::vector<std::vector<double>> run(const fs::path &out)
{
    EXPORT(_setProviderHookC);
    EXPORT(_setChannelsRedirector);
    EXPORT(_constructFileNames);
    EXPORT(_changeResultFileName);
    EXPORT(VKRSetFinalTime);
    EXPORT(PLXRUNInitModel);
    EXPORT(PLXRUNdoAStep2);
    EXPORT(PLXRUNTerminate);
    EXPORT(VKRSignalModelUnload);
    records.clear();
    _setProviderHookC(&dispatcher);
    _setChannelsRedirector(&redirector);
    _constructFileNames((libDir() / "Harvoldt_").c_str(), nullptr);
    _changeResultFileName((out / "run.results").c_str());
    EXPECT_EQ(VKRSetFinalTime(kFinal), 1);
    bool ok = PLXRUNInitModel(0, kInterval, kInterval, 1e-5, 0, 2, 0, 0, 8, 0, 0, nullptr, nullptr) == 0;
    EXPECT_TRUE(ok) << errors;
    for (int k = 1; ok && k <= (int)std::lround(kFinal / kInterval); k++) {
        ok = PLXRUNdoAStep2(k * kInterval, 0, nullptr, nullptr) == 0;
        EXPECT_TRUE(ok) << "step to " << k * kInterval << "\n" << errors;
    }
    EXPECT_EQ(PLXRUNTerminate(), 0);
    EXPECT_EQ(VKRSignalModelUnload(), 0);
    if (!ok) records.clear();
    return records;
}

}  // namespace

TEST(HarvoldtRun, RunsToTheFinalTimeWithPlausibleValuesAndRepeatsBitForBit)
{
    ASSERT_NE(library(), nullptr) << dlerror();
    const auto vars = variableNumbers();
    ASSERT_EQ(vars.size(), 1859u);
    vkrtest::TempDir first, second;
    const auto a = run(first.path());
    ASSERT_FALSE(a.empty());
    const std::vector<double> &end = a.back();
    EXPECT_NEAR(end[0], kFinal, 1e-12);

    // Every pressure state stays above the lowest admissible pressure
    // (-1.013 bar gauge) and below the relief setting with margin.
    int pressures = 0;
    for (const auto &[name, v] : vars) {
        bool pressure = name.rfind("BHC11 ", 0) == 0 ? name.size() > 3 && name.substr(name.size() - 3) == " p1"
                        : name.rfind("HL", 0) == 0     ? (name.substr(name.size() - 3) == " p1" ||
                                                       name.substr(name.size() - 3) == " p2" ||
                                                       name.substr(name.size() - 2) == " p" ||
                                                       name.substr(name.size() - 5) == " pmid")
                                                    : false;
        if (!pressure) continue;
        pressures++;
        EXPECT_GT(end[v + 1], -1.013) << name;
        EXPECT_LT(end[v + 1], 200.0) << name;
    }
    EXPECT_EQ(pressures, 16 + 22 + 22 + 7 + 7 + 5);  // HL000 p2 copies its p
    // The drive spins up under the PID controller's torque, forwards, well
    // below its set-point this early; the controller output is a duty cycle.
    const double w = end[vars.at("RL01 1 w") + 1];
    EXPECT_GT(w, 1.0);
    EXPECT_LT(w, 300.0);
    const double duty = end[vars.at("PID001 1 v") + 1];
    EXPECT_GT(duty, 0.0);
    EXPECT_LT(duty, 1.5);
    // The cams turn with the shaft.
    EXPECT_GT(end[vars.at("CAM00 1 aca") + 1], 0.0);

    // A second system in the same process starts from the same state: the
    // component modules' lists, delay buffers and splines were reset.
    const auto b = run(second.path());
    ASSERT_EQ(b.size(), a.size());
    for (size_t r = 0; r < a.size(); r++)
        EXPECT_EQ(std::memcmp(a[r].data(), b[r].data(), a[r].size() * sizeof(double)), 0) << "record " << r;
}
