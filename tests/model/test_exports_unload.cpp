// A host that unloads a model library and loads one again: after dlclose
// nothing of the first load is left, neither its code, nor the host objects
// installed in it, nor the memory it kept for its runs.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>

#include "integrators/vkr_daskrwork.h"
#include "integrators/vkr_dassl_work.h"
#include "integrators/vkr_stabilize_internal.h"
#include "interfaces/plxrunner/vkr_plxrunner.h"
#include "linalg/vkr_linpack.h"
#include "linalg/vkr_reduction.h"
#include "linalg/vkr_sparse.h"
#include "runtime/vkr_cosim.h"
#include "tables/vkr_hermite.h"
#include "tests/heap_in_use.h"
#include "tests/loaded_libraries.h"
#include "tests/model/test_model_library.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;
using vkrtest::testModelDir;

namespace {

// Whether the process has anything of the file mapped.
bool mapped(const fs::path &path)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path.string()) != std::string::npos) return true;
    return false;
}

// The holders of what the library keeps between runs free it when it is
// unloaded; a copy of one would free it a second time.
template <typename T>
constexpr bool kUncopyable = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T>;
static_assert(kUncopyable<vkr_stab::Vec<double>> && kUncopyable<vkr_stab::Vec<int>>);
static_assert(kUncopyable<vkr_stab::Module>);
static_assert(kUncopyable<vkr_dassl::Work>);
static_assert(kUncopyable<vkr_daskr::State>);

class Library {
public:
    explicit Library(const fs::path &path) : path_(path)
    {
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~Library() { close(); }
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    explicit operator bool() const { return handle_ != nullptr; }

    template <typename F>
    F fn(const char *name) const
    {
        void *p = handle_ ? dlsym(handle_, name) : nullptr;
        EXPECT_NE(p, nullptr) << name;
        return reinterpret_cast<F>(p);
    }

    // Closes the library; true when it is gone from the process.
    bool close()
    {
        if (handle_) dlclose(handle_);
        handle_ = nullptr;
        void *still = dlopen(path_.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!still) return !mapped(path_);
        dlclose(still);
        return false;
    }

private:
    fs::path path_;
    void *handle_ = nullptr;
};
#define FN(lib, name) (lib).fn<decltype(&::name)>(#name)

int statesOf(const Library &lib)
{
    int inputs = -1, outputs = -1, states = -1, reserved = -1;
    FN(lib, VKRGetSizes)(&inputs, &outputs, &states, &reserved);
    return states;
}

TEST(Unload, EveryModelLibraryLeavesTheProcessAtDlclose)
{
    for (const char *name : {"testmodel.so", "daemodel.so", "harvoldt.so"}) {
        Library lib(testModelDir() / name);
        ASSERT_TRUE(lib) << name;
        EXPECT_GT(statesOf(lib), 0) << name;
        EXPECT_TRUE(lib.close()) << name << " is still loaded";
    }
}

TEST(Unload, RebuiltLibraryAtTheSamePathIsLoadedAnew)
{
    vkrtest::TempDir tmp;
    const fs::path path = fs::path(tmp.path()) / "model.so";
    fs::copy_file(testModelDir() / "testmodel.so", path);
    {
        Library lib(path);
        ASSERT_TRUE(lib);
        EXPECT_EQ(statesOf(lib), 3);
    }
    fs::remove(path);
    fs::copy_file(testModelDir() / "harvoldt.so", path);
    Library lib(path);
    ASSERT_TRUE(lib);
    EXPECT_EQ(statesOf(lib), 140);
}

// A model kept loaded does not hold another that the host closes: a rebuilt
// model at the closed one's path then loads as the new one.
TEST(Unload, AModelKeptLoadedHoldsNoOther)
{
    vkrtest::TempDir tmp;
    const fs::path path = fs::path(tmp.path()) / "model.so";
    fs::copy_file(testModelDir() / "testmodel.so", path);
    Library first(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(statesOf(first), 3);
    Library kept(testModelDir() / "daemodel.so");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(first.close()) << "the first model is still loaded";
    fs::remove(path);
    fs::copy_file(testModelDir() / "harvoldt.so", path);
    Library rebuilt(path);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(statesOf(rebuilt), 140);
    EXPECT_EQ(statesOf(kept), 3);
}

int dispatched = 0;
int valuesPerRecord = 0;
void countRecord(ResultsDispatcher *, double *, int count)
{
    dispatched++;
    valuesPerRecord = count;
}
ResultsDispatcher dispatcher = {countRecord};

std::string redirected;
void keepText(ChannelsRedirector *, int, const char *text) { redirected += text; }
ChannelsRedirector redirector = {keepText, nullptr, nullptr};

// A fixed-step run of the test model from its data set in dir to 0.05;
// the size of the results file it leaves.
uintmax_t fixedStepRun(const Library &lib, const fs::path &dir)
{
    FN(lib, _constructFileNames)((dir / "testmodel_").c_str(), nullptr);
    FN(lib, _changeResultFileName)((dir / "run.results").c_str());
    EXPECT_EQ(FN(lib, VKRSetUpFixedStepSolver)(0.0, 0.0, 2, 4, 0.002, 0.01), 0) << redirected;
    for (int k = 1; k <= 5; k++) EXPECT_EQ(FN(lib, PLXRUNdoAStep2)(0.01 * k, 0.0, nullptr, nullptr), 0);
    EXPECT_EQ(FN(lib, PLXRUNTerminate)(), 0);
    EXPECT_EQ(FN(lib, VKRSignalModelUnload)(), 0);
    return fs::file_size(dir / "run.results");
}

TEST(Unload, HostObjectsOfOneLoadAreNotInstalledInTheNext)
{
    vkrtest::TempDir tmp;
    const fs::path dir = tmp.path();
    tmp.copyFrom(testModelDir(), "testmodel_.");
    const fs::path path = testModelDir() / "testmodel.so";

    Library first(path);
    ASSERT_TRUE(first);
    ASSERT_EQ(FN(first, _setChannelsRedirector)(&redirector), 1);
    ASSERT_EQ(FN(first, _setProviderHookC)(&dispatcher), 1);
    const uintmax_t headerOnly = fixedStepRun(first, dir);
    const int records = dispatched;
    ASSERT_GT(records, 0);
    EXPECT_TRUE(first.close());

    // The same run without host objects: its records go to the file.
    const std::string text = redirected;
    Library second(path);
    ASSERT_TRUE(second);
    const uintmax_t withRecords = fixedStepRun(second, dir);
    EXPECT_EQ(dispatched, records);
    EXPECT_EQ(redirected, text);
    EXPECT_EQ(withRecords - headerOnly, uintmax_t(records) * uintmax_t(valuesPerRecord) * 8u);
}

// Two loads of the model library in one process, a system each: while the
// first writes a results file the second is refused it at its
// initialisation, and takes it once the first has terminated; two files
// take both. A load initialised again after its terminate writes again.
TEST(Unload, TwoLoadsInOneProcessWriteOneResultsFileAtATime)
{
    vkrtest::TempDir tmp;
    const fs::path dir = tmp.path();
    tmp.copyFrom(testModelDir(), "testmodel_.");
    fs::copy_file(testModelDir() / "testmodel.so", dir / "first.so");
    fs::copy_file(testModelDir() / "testmodel.so", dir / "second.so");
    Library first(dir / "first.so");
    Library second(dir / "second.so");
    ASSERT_TRUE(first && second);
    const auto start = [&](const Library &lib, const char *results) {
        FN(lib, _setChannelsRedirector)(&redirector);
        FN(lib, _constructFileNames)((dir / "testmodel_").c_str(), nullptr);
        FN(lib, _changeResultFileName)((dir / results).c_str());
        return FN(lib, VKRSetUpFixedStepSolver)(0.0, 0.0, 2, 4, 0.002, 0.01);
    };
    const auto finish = [&](const Library &lib) {
        for (int k = 1; k <= 5; k++) EXPECT_EQ(FN(lib, PLXRUNdoAStep2)(0.01 * k, 0.0, nullptr, nullptr), 0);
        EXPECT_EQ(FN(lib, PLXRUNTerminate)(), 0);
        EXPECT_EQ(FN(lib, VKRSignalModelUnload)(), 0);
    };
    const auto records = [&](const char *results) {
        std::ifstream in(dir / results, std::ios::binary);
        int32_t count = -1;
        in.read(reinterpret_cast<char *>(&count), sizeof count);
        return count;
    };

    redirected.clear();
    ASSERT_EQ(start(first, "run.results"), 0) << redirected;
    EXPECT_NE(start(second, "run.results"), 0);
    EXPECT_NE(redirected.find("Results file '" + (dir / "run.results").string() +
                              "' is being written by another run\n"),
              std::string::npos)
        << redirected;
    FN(second, PLXRUNTerminate)();
    EXPECT_EQ(FN(second, VKRSignalModelUnload)(), 0);
    finish(first);
    EXPECT_EQ(records("run.results"), 6);
    ASSERT_EQ(start(second, "run.results"), 0) << redirected;
    finish(second);
    EXPECT_EQ(records("run.results"), 6);

    redirected.clear();
    ASSERT_EQ(start(first, "a.results"), 0) << redirected;
    ASSERT_EQ(start(second, "b.results"), 0) << redirected;
    finish(second);
    finish(first);
    ASSERT_EQ(start(first, "a.results"), 0) << redirected;
    finish(first);
    EXPECT_EQ(records("a.results"), 6);
    EXPECT_EQ(records("b.results"), 6);
}

// The heap that loads of a library leave behind: the bytes in use after the
// last of `cycles` load-use-unload cycles less those after the second. The
// first two settle what the loader and the C library keep from a first use;
// an even number follows them, as the loader frees and takes again the scope
// arrays of the libraries kept loaded at every other unload. Those libraries
// (the ones the model library needs) are loaded for the whole process before.
// In the sanitizers' build: 1 when their leak check finds memory that nothing
// points to any more, else 0.
template <typename Cycle>
long heapLeftByLoads(const fs::path &path, int cycles, Cycle cycle)
{
    for (const std::string &name : librariesLoadedWith(path.c_str())) dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
#if defined(__SANITIZE_ADDRESS__)
    for (int k = 1; k <= cycles; k++) cycle();
    return leaksFound() ? 1 : 0;
#else
    size_t settled = 0;
    for (int k = 1; k <= cycles; k++) {
        cycle();
        if (k == 2) settled = heapInUse();
    }
    return long(heapInUse()) - long(settled);
#endif
}

// Load, run, unload, fifty times: what the library kept between its runs
// goes with it. Each run keeps some: it starts with a stabilizing search,
// reads a linear analysis request, and the test model's lag made stiff (tau
// 1e-5) takes it to the Jacobian and its factorisation, in the sparse form
// that a circuit of more than 50 states gets.
// The sparse form is chosen through an internal entry point, which the test
// model's library of internals exports.
TEST(Unload, RepeatedLoadRunUnloadCyclesLeaveNothingBehind)
{
    vkrtest::TempDir tmp;
    const fs::path dir = tmp.path();
    tmp.copyFrom(testModelDir(), "testmodel_.");
    tmp.write("testmodel_.la", "1\n0.02\n0 fixed states\n0\n1\n4\n");
    const fs::path path = testModelDir() / "testmodel_internals.so";
    int cycle = 0;
    const long left = heapLeftByLoads(path, 50, [&] {
        Library lib(path);
        ASSERT_TRUE(lib);
        int sparse = 1;
        ASSERT_EQ(lib.fn<int (*)(int *)>("setusesparse_")(&sparse), 1);
        FN(lib, _constructFileNames)((dir / "testmodel_").c_str(), nullptr);
        FN(lib, _changeResultFileName)((dir / "run.results").c_str());
        ASSERT_EQ(FN(lib, VKRSetFinalTime)(0.05), 1);
        ASSERT_EQ(FN(lib, VKRSetParam_double)(10, 1e-5), 1);
        const unsigned stabilizingThenDynamic = 12;
        ASSERT_EQ(FN(lib, PLXRUNInitModel)(0.0, 0.01, 0.01, 1e-8, 0, 2, 0, 0, stabilizingThenDynamic, 0, 0.0,
                                           nullptr, nullptr),
                  0);
        for (int k = 1; k <= 5; k++) ASSERT_EQ(FN(lib, PLXRUNdoAStep2)(0.01 * k, 0.0, nullptr, nullptr), 0);
        ASSERT_EQ(FN(lib, PLXRUNTerminate)(), 0);
        ASSERT_EQ(FN(lib, VKRSignalModelUnload)(), 0);
        ASSERT_TRUE(lib.close()) << "cycle " << cycle;
        cycle++;
    });
    EXPECT_EQ(cycle, 50);
    EXPECT_TRUE(fs::exists(dir / "testmodel_.jac0"));
    EXPECT_EQ(left, 0);
}

void discardText(ChannelsRedirector *, int, const char *) {}
ChannelsRedirector quiet = {discardText, nullptr, nullptr};

// The same for the shipped circuit, whose components keep their own data,
// over a run long enough (1 ms) for its first Jacobians, four times.
TEST(Unload, CircuitRunLeavesNothingBehindAtUnload)
{
    vkrtest::TempDir tmp;
    const fs::path out = tmp.path();
    const fs::path path = testModelDir() / "harvoldt.so";
    int cycle = 0;
    const long left = heapLeftByLoads(path, 4, [&] {
        Library lib(path);
        ASSERT_TRUE(lib);
        ASSERT_EQ(FN(lib, _setChannelsRedirector)(&quiet), 1);
        FN(lib, _constructFileNames)((testModelDir() / "Harvoldt_").c_str(), nullptr);
        FN(lib, _changeResultFileName)((out / "run.results").c_str());
        ASSERT_EQ(FN(lib, VKRSetFinalTime)(1e-3), 1);
        ASSERT_EQ(FN(lib, PLXRUNInitModel)(0.0, 1e-3, 1e-4, 1e-5, 0, 2, 0, 0, 8, 0, 0.0, nullptr, nullptr), 0);
        ASSERT_EQ(FN(lib, PLXRUNdoAStep2)(1e-3, 0.0, nullptr, nullptr), 0);
        ASSERT_EQ(FN(lib, PLXRUNTerminate)(), 0);
        ASSERT_EQ(FN(lib, VKRSignalModelUnload)(), 0);
        ASSERT_TRUE(lib.close()) << "cycle " << cycle;
        cycle++;
    });
    EXPECT_EQ(cycle, 4);
    EXPECT_EQ(left, 0);
}

// Storage that other entry points keep for their later calls: the one-call
// solver's pivots, the matrices of the N-D cubic cells, the co-simulation
// record, the implicit solvers' workspaces and the scratch of the implicit
// linear models' reduction. Reached through the library of internals.
struct KeptStorage {
    const char *what;
    void (*call)(const Library &lib);
};

const KeptStorage keptStorage[] = {
    {"matsol",
     [](const Library &lib) {
         int n = 2;
         double a[4] = {2, 0, 0, 2}, b[2] = {1, 1}, x[2];
         FN(lib, matsol_)(&n, a, b, x);
     }},
    {"GetDAMatrix", [](const Library &lib) { lib.fn<decltype(&::GetDAMatrix)>("_Z11GetDAMatrixi")(2); }},
    {"InitZrnDpData", [](const Library &lib) { FN(lib, InitZrnDpData)(); }},
    {"DasslWork",
     [](const Library &lib) { lib.fn<decltype(&vkr_dassl::work)>("_ZN9vkr_dassl4workEiPKc")(4, "test"); }},
    {"DaskrState",
     [](const Library &lib) { lib.fn<decltype(&vkr_daskr::state)>("_ZN9vkr_daskr5stateEiPKc")(4, "test"); }},
    {"AttemptReduction",
     [](const Library &lib) {
         // E's largest entry off its first column: a column exchange.
         for (int sparse = 0; sparse <= 1; sparse++) {
             SparseMatrix *E = FN(lib, GetSparseMatrixPtr)(2, 2, sparse);
             SparseMatrix *A = FN(lib, GetSparseMatrixPtr)(2, 2, sparse);
             SparseMatrix *B = FN(lib, GetSparseMatrixPtr)(1, 2, sparse);
             FN(lib, SetMatValue)(E, 0, 1, 2.0);
             FN(lib, SetMatValue)(E, 1, 0, 1.0);
             FN(lib, SetMatValue)(A, 0, 0, -1.0);
             FN(lib, SetMatValue)(A, 1, 1, -1.0);
             FN(lib, SetMatValue)(B, 0, 0, 1.0);
             int count = 0;
             SparseMatrix *extra[6] = {};
             const auto reduce = sparse ? FN(lib, AttemptSparseReduction) : FN(lib, AttemptReduction);
             EXPECT_EQ(reduce(&count, E, A, B, nullptr, nullptr, nullptr, &extra[0], &extra[1], &extra[2],
                              &extra[3], &extra[4], &extra[5]),
                       1);
             for (SparseMatrix *m : {E, A, B}) FN(lib, FreeSparseMatrix)(m);
             for (SparseMatrix *m : extra) FN(lib, FreeSparseMatrix)(m);
         }
     }},
};

void PrintTo(const KeptStorage &k, std::ostream *os) { *os << k.what; }

class KeptStorageTest : public ::testing::TestWithParam<KeptStorage> {};

TEST_P(KeptStorageTest, GoesWithTheLibrary)
{
    const fs::path path = testModelDir() / "testmodel_internals.so";
    const long left = heapLeftByLoads(path, 4, [&] {
        Library lib(path);
        ASSERT_TRUE(lib);
        GetParam().call(lib);
        EXPECT_TRUE(lib.close());
    });
    EXPECT_EQ(left, 0);
}

INSTANTIATE_TEST_SUITE_P(Unload, KeptStorageTest, ::testing::ValuesIn(keptStorage),
                         [](const ::testing::TestParamInfo<KeptStorage> &info) { return info.param.what; });

}  // namespace
