// Linearisation of implicit models: the matrices of small residual models
// with known derivatives, their reduction, the numbered result files and
// the accurate iteration matrix.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "linalg/vkr_dlinearise.h"
#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_linpack.h"
#include "linalg/vkr_reduction.h"
#include "runtime/vkr_filenames.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tests/linalg/support_linalg.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace {

using vkrtest::MessageCapture;
using vkrtest::TempDir;
namespace fs = std::filesystem;

// y0' = a11 y0 + a12 y1 + b1 u, 0 = a21 y0 + a22 y1 + b2 u (index 1), the
// control u (variable 0) and the observer z = c0 y0 + c1 y1 + d u + f0 y0'
// (variable 1). A variable 2 that nothing uses.
struct Coefficients {
    double a11 = -1, a12 = 2, a21 = 3, a22 = -4, b1 = 5, b2 = 6;
    double c0 = 1, c1 = 2, d = 0.5, f0 = 0.25;
    double u = 1.5;
    bool fixedControl = false;
    bool plainInput = false;  // neither fixed nor computed: the host sets it
    bool algebraic = true;  // else both rows differential (E = I)
};

Coefficients g_k;

int residual(VKRSystem *s, double, double *y, double *yp, double *r, int *flag)
{
    SetGlobalSystem(s);
    if (!g_k.fixedControl && !g_k.plainInput) s->vars[0] = g_k.u;
    if (*flag == 5) DPerturbIfNecessary(s, flag);
    const double u = s->vars[0];
    r[0] = g_k.a11 * y[0] + g_k.a12 * y[1] + g_k.b1 * u - yp[0];
    r[1] = g_k.a21 * y[0] + g_k.a22 * y[1] + g_k.b2 * u - (g_k.algebraic ? 0.0 : yp[1]);
    s->vars[1] = g_k.c0 * y[0] + g_k.c1 * y[1] + g_k.d * u + g_k.f0 * yp[0];
    return 2;
}

class LinearModel {
public:
    explicit LinearModel(const Coefficients &k) : sys_(2, 3, 2, 0)
    {
        g_k = k;
        sys_->residual = residual;
        sys_->vars[0] = k.u;
        const int fixedVars[] = {0};
        SetGlobalSystemFixed(sys_.get(), k.fixedControl ? 1 : 0, fixedVars);
        const int controls[] = {0}, observers[] = {1}, table[] = {0, 1, 2};
        SetLADetailsFromIO(2, 0, 3, 3, 1, 1, controls, observers, table, table, 0, 0, 1e-6, 1e-9,
                           1.0);
    }
    VKRSystem *get() const { return sys_.get(); }

private:
    vkrtest::CurrentSystem sys_;
};

// The ways a control is set: computed by the model, fixed, or an input
// that nothing computes.
const struct ControlKind {
    const char *name;
    bool fixed, input;
    Coefficients coefficients() const
    {
        Coefficients k;
        k.fixedControl = fixed;
        k.plainInput = input;
        return k;
    }
} kControlKinds[] = {{"computed control", false, false}, {"fixed control", true, false},
                     {"plain input", false, true}};

using linalg_test::expectNear;
using linalg_test::Rows;
using linalg_test::rowsOf;

TEST(ImplicitLinearisation, MatricesOfAnIndexOneModelWithFixedComputedAndInputControls)
{
    for (const ControlKind &kind : kControlKinds) {
        SCOPED_TRACE(kind.name);
        const Coefficients k = kind.coefficients();
        LinearModel model(k);
        double y[2] = {0.3, 0.2}, yp[2] = {0.0, 0.0};
        SparseMatrix *E = GetSparseMatrixPtr(2, 2, 0), *A = GetSparseMatrixPtr(2, 2, 0);
        SparseMatrix *B = GetSparseMatrixPtr(1, 2, 0), *C = GetSparseMatrixPtr(2, 1, 0);
        SparseMatrix *D = GetSparseMatrixPtr(1, 1, 0), *F = GetSparseMatrixPtr(2, 1, 0);
        ASSERT_EQ(DComputeE(model.get(), 2, 2, 0.0, y, yp, 0, E), 1);
        ASSERT_EQ(DComputeA(model.get(), 2, 2, 0.0, y, yp, 0, A), 1);
        ASSERT_EQ(DComputeB(model.get(), 2, 2, 1, 0.0, y, yp, B), 1);
        ASSERT_EQ(DComputeC(model.get(), 2, 1, 2, 0.0, y, yp, C), 1);
        ASSERT_EQ(DComputeD(model.get(), 2, 1, 1, 0.0, y, yp, D), 1);
        ASSERT_EQ(DComputeF(model.get(), 2, 1, 2, 0.0, y, yp, F), 1);
        expectNear(rowsOf(E), {{1, 0}, {0, 0}}, 1e-6, "E");
        expectNear(rowsOf(A), {{k.a11, k.a12}, {k.a21, k.a22}}, 1e-6, "A");
        expectNear(rowsOf(B), {{k.b1}, {k.b2}}, 1e-6, "B");
        expectNear(rowsOf(C), {{k.c0, k.c1}}, 1e-6, "C");
        expectNear(rowsOf(D), {{k.d}}, 1e-6, "D");
        expectNear(rowsOf(F), {{k.f0, 0}}, 1e-6, "F");
        // The control has its value again, whichever way it was perturbed.
        EXPECT_EQ(model.get()->vars[0], k.u);
        for (SparseMatrix *m : {E, A, B, C, D, F}) FreeSparseMatrix(m);
    }
}

// An observer that is the control reads the perturbed control, whichever
// way it is perturbed: its row of D is 1.
TEST(ImplicitLinearisation, AnObserverThatIsTheControlPassesItThrough)
{
    for (const ControlKind &kind : kControlKinds) {
        SCOPED_TRACE(kind.name);
        const Coefficients k = kind.coefficients();
        LinearModel model(k);
        // Observers u and z.
        const int controls[] = {0}, observers[] = {0, 1}, table[] = {0, 1, 2};
        SetLADetailsFromIO(2, 0, 3, 3, 1, 2, controls, observers, table, table, 0, 0, 1e-6, 1e-9, 1.0);
        double y[2] = {0.3, 0.2}, yp[2] = {0.0, 0.0};
        SparseMatrix *D = GetSparseMatrixPtr(1, 2, 0);
        ASSERT_EQ(DComputeD(model.get(), 2, 2, 1, 0.0, y, yp, D), 1);
        expectNear(rowsOf(D), {{1}, {k.d}}, 1e-6, "D");
        EXPECT_EQ(model.get()->vars[0], k.u);
        FreeSparseMatrix(D);
    }
}

TEST(ImplicitLinearisation, OnDemandHandsOutTheReducedSystem)
{
    struct Case {
        const char *name;
        bool algebraic;
        int index;
    };
    for (const Case &c : {Case{"E = I", false, 0}, Case{"algebraic row", true, 1}}) {
        SCOPED_TRACE(c.name);
        Coefficients k;
        k.algebraic = c.algebraic;
        LinearModel model(k);
        double y[2] = {0.3, 0.2}, yp[2] = {0.0, 0.0};
        SparseMatrix *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
        MessageCapture capture;
        ASSERT_EQ(DDoLinearAnalysisOnDemand(model.get(), 2, 0.0, y, yp, &A, &B, &C, &D), 1);
        EXPECT_EQ(capture.out(), "Index of nilpotency is " + std::to_string(c.index) + "\n");
        Rows a, b, cc, d;
        if (!c.algebraic) {
            a = {{k.a11, k.a12}, {k.a21, k.a22}};
            b = {{k.b1}, {k.b2}};
        } else {
            a = {{k.a11, k.a12}, {-k.a21 * k.a11 / k.a22, -k.a21 * k.a12 / k.a22}};
            b = {{k.b1}, {-k.a21 * k.b1 / k.a22}};
        }
        cc = {{k.c0 + k.f0 * a[0][0], k.c1 + k.f0 * a[0][1]}};
        d = {{k.d + k.f0 * b[0][0]}};
        expectNear(rowsOf(A), a, 2e-6, "A");
        expectNear(rowsOf(B), b, 2e-6, "B");
        expectNear(rowsOf(C), cc, 2e-6, "C");
        expectNear(rowsOf(D), d, 2e-6, "D");
        for (SparseMatrix *m : {A, B, C, D}) FreeSparseMatrix(m);
    }
}

// The system's input and output files are "m_.*" in dir.
void nameFilesIn(VKRSystem *s, const TempDir &dir)
{
    VkrSetInputDir(s, dir.path().c_str());
    VkrSetOutputDir(s, dir.path().c_str());
    VkrSetModelBaseName(s, "m_", nullptr);
    VkrConstructFileName(s);
}

std::string requestFile(const TempDir &dir, const std::string &body)
{
    return dir.write("m_.la", body);
}

// Lines of a result file split into their fields.
std::vector<std::vector<double>> fieldsOf(const std::string &text, std::string *nilpotency)
{
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("Index of nilpotency is ", 0) == 0) {
            *nilpotency = line;
            rows.push_back({});
            continue;
        }
        std::istringstream fields(line);
        rows.emplace_back();
        for (double v; fields >> v;) rows.back().push_back(v);
    }
    return rows;
}

TEST(ImplicitLinearisation, ResultFilesByLayoutNumberAndFailure)
{
    TempDir dir;
    Coefficients k;
    LinearModel model(k);
    VKRSystem *s = model.get();
    nameFilesIn(s, dir);
    double y[2] = {0.3, 0.2}, yp[2] = {0.0, 0.0};

    struct Case {
        const char *name;
        std::string request;
        std::string file;
        std::vector<size_t> widths;  // fields per line; 0 for the nilpotency line
        std::string nilpotency;
    };
    const Case cases[] = {
        // Every state fixed: the header, D and the nilpotency line.
        {"no free state", "1\n0.5\n2 fixed states 0\n0 1\n1\n0\n1\n1\n", "m_.jac0", {4, 1, 0},
         "Index of nilpotency is 0"},
        // No control, no observer: header, A, nilpotency, the free values.
        {"states only", "1\n0.5\n0 fixed states 0\n0\n0\n", "m_.jac1", {4, 2, 2, 0, 1, 1},
         "Index of nilpotency is 1"},
        // Everything: A, B, C, D, nilpotency, B1, D1, values.
        {"all matrices", "1\n0.5\n0 fixed states 0\n1\n0\n1\n1\n", "m_.jac2",
         {4, 2, 2, 1, 1, 2, 1, 0, 1, 1, 1, 1, 1}, "Index of nilpotency is 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetLADetails(requestFile(dir, c.request).c_str(), 2, 3, 0.0, 1e-6, 1e-9, 1.0);
        DDoLinearAnalysis(s, 2, 0.5, y, yp);
        std::string nil;
        const auto rows = fieldsOf(dir.read(c.file), &nil);
        ASSERT_EQ(rows.size(), c.widths.size());
        for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].size(), c.widths[i]) << i;
        EXPECT_EQ(nil, c.nilpotency);
        EXPECT_EQ(rows[0][3], 0.5);
    }
    // The last file: values are the free states, A the reduced one.
    std::string nil;
    const auto rows = fieldsOf(dir.read("m_.jac2"), &nil);
    EXPECT_EQ(rows[0][0], 2);
    EXPECT_EQ(rows[0][1], 1);
    EXPECT_EQ(rows[0][2], 1);
    EXPECT_NEAR(rows[1][0], k.a11, 2e-6);
    EXPECT_NEAR(rows[2][0], -k.a21 * k.a11 / k.a22, 2e-6);
    EXPECT_NEAR(rows[11][0], 0.3, 1e-14);
    EXPECT_NEAR(rows[12][0], 0.2, 1e-14);

    // A model the reduction cannot handle: no file, and the number is used.
    Coefficients broken;
    broken.a21 = 0.0;
    broken.a22 = 0.0;
    broken.b2 = 0.0;
    g_k = broken;
    MessageCapture capture;
    DDoLinearAnalysis(s, 2, 0.5, y, yp);
    EXPECT_NE(capture.err().find("Linearization at time 5.000000e-01 unsuccessful\n"),
              std::string::npos);
    EXPECT_TRUE(dir.read("m_.jac3").empty());
    g_k = k;
    DDoLinearAnalysis(s, 2, 0.5, y, yp);
    EXPECT_FALSE(dir.read("m_.jac4").empty());
}

// A run holds the first result file it keeps until it ends. An analysis
// that fails removes its file, which then holds nothing of the set: the
// next file written takes the hold.
TEST(ImplicitLinearisation, TheHoldGoesToTheFirstFileKept)
{
    TempDir dir;
    Coefficients k;
    LinearModel model(k);
    VKRSystem *s = model.get();
    nameFilesIn(s, dir);
    double y[2] = {0.3, 0.2}, yp[2] = {0.0, 0.0};
    VkrCallAtEnd(0);
    SetLADetails(requestFile(dir, "1\n0.5\n0 fixed states 0\n0\n0\n").c_str(), 2, 3, 0.0, 1e-6, 1e-9, 1.0);
    Coefficients broken = k;
    broken.a21 = broken.a22 = broken.b2 = 0.0;
    g_k = broken;
    MessageCapture capture;
    DDoLinearAnalysis(s, 2, 0.5, y, yp);
    ASSERT_FALSE(fs::exists(dir.file("m_.jac0")));
    g_k = k;
    DDoLinearAnalysis(s, 2, 0.5, y, yp);
    ASSERT_TRUE(fs::exists(dir.file("m_.jac1")));
    EXPECT_FALSE(vkrtest::freeToLock(dir.file("m_.jac1")));
    VkrCallAtEnd(0);
    EXPECT_TRUE(vkrtest::freeToLock(dir.file("m_.jac1")));
}

// An analysis at t = 0.5 of the two-state linear model, by either road.
struct Road {
    const char *name;
    std::function<void()> analyse;
};

std::vector<Road> bothRoads(VKRSystem *s, double *y, double *yp)
{
    return {{"implicit", [=] { DDoLinearAnalysis(s, 2, 0.5, y, yp); }},
            {"explicit", [=] { LDoLinearAnalysis(s, 2, 0.5, y); }}};
}

// A system that is no longer current has no file names: an analysis asked
// for all the same reports that it has no file, leaves none behind in the
// working folder and uses up no number of the next run.
TEST(ImplicitLinearisation, AnalysisWithoutACurrentSystemWritesNoFileAndUsesNoNumber)
{
    TempDir dir, work;
    Coefficients k;
    LinearModel model(k);
    VKRSystem *s = model.get();
    nameFilesIn(s, dir);
    SetLADetails(requestFile(dir, "1\n0.5\n0 fixed states 0\n1\n0\n1\n1\n").c_str(), 2, 3, 0.0,
                 1e-6, 1e-9, 1.0);
    double y[2] = {0.3, 0.2}, yp[2] = {0.0, 0.0};
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    for (const Road &c : bothRoads(s, y, yp)) {
        SCOPED_TRACE(c.name);
        SetGlobalSystem(nullptr);
        MessageCapture capture;
        c.analyse();
        EXPECT_EQ(capture.err(), "\n\nUnable to open file for linear analysis results.\n\n");
        EXPECT_TRUE(fs::is_empty(work.path()));
        SetGlobalSystem(s);
        c.analyse();
        EXPECT_TRUE(fs::remove(dir.file("m_.jac0")));
        VkrCallAtEnd(0);
    }
    fs::current_path(before);
}

// A result file the disk cannot take whole (here /dev/full) is named in a
// warning when it is closed, on either road of the analysis.
TEST(ImplicitLinearisation, AResultFileCutShortIsNamedInAWarning)
{
    TempDir dir;
    Coefficients k;
    LinearModel model(k);
    VKRSystem *s = model.get();
    nameFilesIn(s, dir);
    SetLADetails(requestFile(dir, "1\n0.5\n0 fixed states 0\n1\n0\n1\n1\n").c_str(), 2, 3, 0.0, 1e-6, 1e-9, 1.0);
    RemoveOldLAResults();  // the run's first record: the disk fills after it
    double y[2] = {0.3, 0.2}, yp[2] = {0.0, 0.0};
    const std::string file = dir.file("m_.jac0");
    fs::create_symlink("/dev/full", file);
    for (const Road &c : bothRoads(s, y, yp)) {
        SCOPED_TRACE(c.name);
        MessageCapture capture;
        c.analyse();
        EXPECT_EQ(capture.err(), "\nWarning: the linear analysis results file '" + file +
                                     "' could not be written whole: No space left on device.\n");
        VkrCallAtEnd(0);
    }
}

// For a singular finite-difference matrix DASSL asks for the accurate one:
// M = dF/dy + cj dF/dy', factorised.
TEST(ImplicitLinearisation, AccurateIterationMatrixIsFactorised)
{
    for (int sparse : {0, 1}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        Coefficients k;
        LinearModel model(k);
        double y[2] = {0.3, 0.2}, yp[2] = {0.0, 0.0};
        const double cj = 10.0;
        SparseMatrix *m = GetSparseMatrixPtr(2, 2, sparse);
        int info = -1;
        ComputeAccurateJac(model.get(), m, 0.0, 2, cj, y, yp, &info);
        EXPECT_EQ(info, 0);
        // Solve M x = b and check against M = [[a11 - cj, a12], [a21, a22]].
        const double M[2][2] = {{k.a11 - cj, k.a12}, {k.a21, k.a22}};
        double x[2] = {1.0, -2.0};
        double b[2] = {M[0][0] * x[0] + M[0][1] * x[1], M[1][0] * x[0] + M[1][1] * x[1]};
        int n = 2;
        if (sparse)
            SparseSolve(m, b);
        else
            dgesl(m->dense, &n, m->pivots, b);
        EXPECT_NEAR(b[0], x[0], 1e-7);
        EXPECT_NEAR(b[1], x[1], 1e-7);
        FreeSparseMatrix(m);
    }
}

TEST(ImplicitLinearisation, SmallStorageHelpers)
{
    double *d = nullptr;
    EXPECT_EQ(CreateSingleMatrixStorage(&d, 0), 1);
    EXPECT_EQ(d, nullptr);
    ASSERT_EQ(CreateSingleMatrixStorage(&d, 3), 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0] + d[1] + d[2], 0.0);
    FreeMat(&d);
    EXPECT_EQ(d, nullptr);
    FreeMat(&d);
    int *p = static_cast<int *>(std::malloc(sizeof(int)));
    FreePermVectors(&p);
    EXPECT_EQ(p, nullptr);
}

// 52 unknowns, the last algebraic: y_i' = -(1 + i / 10) y_i + y_(i+1) for
// i < 51, 0 = y_0 - y_51. Above 50 free components the analysis works on
// the sparse form; the dense reduction of the same matrices must agree.
int chainResidual(VKRSystem *s, double, double *y, double *yp, double *r, int *)
{
    SetGlobalSystem(s);
    for (int i = 0; i < 51; ++i) r[i] = -(1.0 + i / 10.0) * y[i] + y[i + 1] - yp[i];
    r[51] = y[0] - y[51];
    return 52;
}

TEST(ImplicitLinearisation, SparseAnalysisAgreesWithTheDenseReduction)
{
    const int n = 52;
    vkrtest::CurrentSystem sys(51, 2, n, 0);
    sys->residual = chainResidual;
    const int none[] = {0};
    SetLADetailsFromIO(51, 1, 0, 0, 0, 0, none, none, none, none, 0, 0, 1e-6, 1e-9, 1.0);
    std::vector<double> y(n, 0.5), yp(n, 0.0);
    SparseMatrix *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
    MessageCapture capture;
    ASSERT_EQ(DDoLinearAnalysisOnDemand(sys.get(), n, 0.0, y.data(), yp.data(), &A, &B, &C, &D), 1);
    EXPECT_EQ(capture.out(), "Index of nilpotency is 1\n");
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A->sparse, 1);
    EXPECT_EQ(B, nullptr);

    SparseMatrix *E2 = GetSparseMatrixPtr(n, n, 0), *A2 = GetSparseMatrixPtr(n, n, 0);
    ASSERT_EQ(DComputeE(sys.get(), n, n, 0.0, y.data(), yp.data(), 1, E2), 1);
    ASSERT_EQ(DComputeA(sys.get(), n, n, 0.0, y.data(), yp.data(), 1, A2), 1);
    int count = 0;
    SparseMatrix *bk[3] = {}, *dk[3] = {};
    ASSERT_EQ(AttemptReduction(&count, E2, A2, nullptr, nullptr, nullptr, nullptr, &bk[0], &bk[1],
                               &bk[2], &dk[0], &dk[1], &dk[2]),
              1);
    EXPECT_EQ(count, 1);
    expectNear(rowsOf(A), rowsOf(A2), 1e-9, "A");
    // The algebraic unknown follows y_0: its row is that of y_0.
    EXPECT_NEAR(GetMatValue(A, 51, 0), -1.0, 1e-6);
    EXPECT_NEAR(GetMatValue(A, 51, 1), 1.0, 1e-6);
    for (SparseMatrix *m : {A, E2, A2}) FreeSparseMatrix(m);
}

}  // namespace
