// The model generator's hydraulic test circuit built on the real component
// library and run by a host through the exports: a fixed-step Runge-Kutta
// run whose values stay finite and whose pressures stay between the lowest
// admissible gauge pressure and the supply.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "runtime/vkr_model.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::vector<double>> records;
std::string errors;

void recordValues(ResultsDispatcher *, double *values, int count)
{
    records.emplace_back(values, values + count);
}
void recordText(ChannelsRedirector *, int channel, const char *text)
{
    if (channel == 2) errors += text;
}

ResultsDispatcher dispatcher = {recordValues};
ChannelsRedirector redirector = {recordText, nullptr, nullptr};

class HydCircuit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char *build = std::getenv("VKR_BUILD_DIR");
        libDir = build ? fs::path(build) / "lib" : fs::path("../lib");
        library = dlopen((libDir / "components_hydcircuit.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
    }
    static void TearDownTestSuite()
    {
        if (library) dlclose(library);
        library = nullptr;
    }

    template <typename F>
    static F fn(const char *name)
    {
        void *p = dlsym(library, name);
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }

    // Position of a variable in a record (after the time), or -1.
    static int column(const char *code, int instance, const char *name)
    {
        auto def = static_cast<const ModelDef *>(dlsym(library, "GmodelDef"));
        auto info = static_cast<const VarInfo *>(dlsym(library, "GVarInfo"));
        for (int i = 0; def && info && i < def->nVarInfo; i++)
            if (info[i].instance == instance && std::strcmp(info[i].code, code) == 0 &&
                std::strcmp(info[i].name, name) == 0)
                return info[i].varNum + 1;
        return -1;
    }

    static inline void *library = nullptr;
    static inline fs::path libDir;
    vkrtest::TempDir dir;
};

TEST_F(HydCircuit, FixedStepRunKeepsPressuresFiniteAndPlausible)
{
    // Start, final time, print interval, largest step, tolerance, fixed
    // step and order, analysis period; then the option integers.
    dir.write("hydcircuit_.sim", "0.0 0.02 0.001 0.001 1e-6 2e-6 4 0\n0 2 0 0 8 0 0 0 0 0\n");
    dir.write("hydcircuit_.gp", "# integer parameters\n# real parameters\n# text parameters\n");
    fs::copy_file(libDir / "components_hydcircuit_.data", dir.file("hydcircuit_.data"));

    auto setRedirector = fn<decltype(&_setChannelsRedirector)>("_setChannelsRedirector");
    auto setDispatcher = fn<decltype(&_setProviderHookC)>("_setProviderHookC");
    auto names = fn<decltype(&_constructFileNames)>("_constructFileNames");
    auto resultName = fn<decltype(&_changeResultFileName)>("_changeResultFileName");
    auto setUp = fn<decltype(&VKRSetUpFixedStepSolver)>("VKRSetUpFixedStepSolver");
    auto step = fn<decltype(&PLXRUNdoAStep2)>("PLXRUNdoAStep2");
    auto terminate = fn<decltype(&PLXRUNTerminate)>("PLXRUNTerminate");
    auto unload = fn<decltype(&VKRSignalModelUnload)>("VKRSignalModelUnload");
    auto standins = fn<const char *(*)()>("circuit_standins_called");

    records.clear();
    errors.clear();
    setRedirector(&redirector);
    setDispatcher(&dispatcher);
    names(dir.file("hydcircuit_").c_str(), nullptr);
    resultName(dir.file("run.results").c_str());
    ASSERT_EQ(setUp(0.0, 0.0, 2, 4, 2e-6, 0.001), 0) << errors;
    for (int k = 1; k <= 20; k++) ASSERT_EQ(step(0.001 * k, 0.0, nullptr, nullptr), 0) << k << errors;
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(unload(), 0);

    // Every hydraulic type of the circuit ran for real.
    std::istringstream called(standins());
    for (std::string code; called >> code;)
        for (const char *hydraulic : {"FP01", "TK000", "OR0000", "H3NODE1", "BHC11", "QT001", "CV000",
                                      "H4NODE2", "BZQV0", "Q000", "HN221", "HL01", "PT003"})
            EXPECT_NE(code, hydraulic) << "stand-in used";

    ASSERT_EQ(records.size(), 21u);
    for (const auto &r : records)
        for (size_t i = 0; i < r.size(); i++) ASSERT_TRUE(std::isfinite(r[i])) << "column " << i << " at " << r[0];
    struct Pressure {
        const char *code;
        int instance;
        const char *name;
    } pressures[] = {{"BHC11", 1, "p1"}, {"BHC11", 1, "p4"}, {"HL01", 1, "p1"}, {"PT003", 1, "pdup"}};
    for (const auto &p : pressures) {
        int c = column(p.code, p.instance, p.name);
        ASSERT_GT(c, 0) << p.code << " " << p.name;
        for (const auto &r : records) {
            // Between the lowest admissible gauge pressure and the supply.
            EXPECT_GE(r[c], -1.0130000000000001) << p.code << " " << p.name << " at " << r[0];
            EXPECT_LE(r[c], 100.0) << p.code << " " << p.name << " at " << r[0];
        }
    }
    // The chamber, started at 1.5 bar, is first filled by the supply, which
    // always flows towards it.
    const int chamber = column("BHC11", 1, "p1"), supply = column("OR0000", 1, "qb");
    ASSERT_GT(chamber, 0);
    ASSERT_GT(supply, 0);
    EXPECT_EQ(records[0][chamber], 1.5);
    EXPECT_GT(records[1][chamber], 3.0);
    for (const auto &r : records) EXPECT_GT(r[supply], 0.0) << r[0];
}

}  // namespace
