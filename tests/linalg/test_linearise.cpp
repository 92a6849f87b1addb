// Linearisation of explicit models: the result file, the columns of states
// and controls (fixed, computed, never computed), the perturbation applied
// once inside the evaluation, the dense and sparse forms, the numbering of
// the files, and the visibility of side outputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "la_support.h"
#include "linalg/vkr_linanalysis.h"
#include "runtime/vkr_runflags.h"
#include "support_linalg.h"
#include "tests/runtime/file_bytes.h"

namespace fs = std::filesystem;
using la_test::LASystem;
using la_test::numbers;
using linalg_test::MatrixPtr;

namespace {

int gEvaluations = 0;

// dx/dt = -2 x; variable 0 is x.
void decay(VKRSystem *s, double, double *y, double *ydot, int, int *)
{
    ++gEvaluations;
    s->vars[0] = y[0];
    ydot[0] = -2.0 * y[0];
}

// States x0, x1, z; variables 0 x0, 1 x1, 2 u = 3 x0 + 1 (computed),
// 3 w = u + x1, 4 p (fixed by a parameter), 5 q (an input nothing computes),
// 6 z. Nothing depends on z. In the blocks of the generated code: the hook
// follows each block while the flag is 5.
void blocks(VKRSystem *s, double, double *y, double *ydot, int, int *flag)
{
    ++gEvaluations;
    double *v = s->vars;
    auto hook = [&] {
        if (*flag == 5) LPerturbIfNecessary(s, flag);
    };
    v[0] = y[0];
    v[1] = y[1];
    v[6] = y[2];
    hook();
    v[2] = 3.0 * y[0] + 1.0;
    hook();
    ydot[0] = -y[0] + 2.0 * v[2] + v[4] + 5.0 * v[5];
    ydot[1] = v[2] - y[1];
    ydot[2] = 0.0;
    v[3] = v[2] + y[1];
    hook();
}

// The blocks with p fixed at 0.75 and the input q at -0.5.
void withEveryKindOfControl(LASystem &sys)
{
    sys->eval = blocks;
    const int fixedVars[] = {4};
    SetGlobalSystemFixed(sys.get(), 1, fixedVars);
    sys->vars[4] = 0.75;
    sys->vars[5] = -0.5;
}

// dx/dt = M x for a random M; variable i is state i.
std::vector<double> gM;
int gN = 0;
void linear(VKRSystem *s, double, double *y, double *ydot, int, int *)
{
    ++gEvaluations;
    for (int i = 0; i < gN; ++i) {
        s->vars[i] = y[i];
        double sum = 0.0;
        for (int j = 0; j < gN; ++j) sum += gM[i + size_t(j) * gN] * y[j];
        ydot[i] = sum;
    }
}

std::string resultFile(const LASystem &sys, int number)
{
    return sys.out().read("base.jac" + std::to_string(number));
}

std::string formatted(const char *format, double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

TEST(Linearisation, DecayWritesItsFileLineByLine)
{
    vkrtest::MessageCapture capture;
    LASystem sys(1, 1);
    sys->eval = decay;
    sys.request("1\n0.5\n0 fixed states\n0\n0\n");
    ASSERT_EQ(capture.err(), "");
    double y[] = {3.0};
    gEvaluations = 0;
    LDoLinearAnalysis(sys.get(), 1, 0.5, y);
    EXPECT_EQ(gEvaluations, 10);
    EXPECT_EQ(y[0], 3.0);
    EXPECT_EQ(islinearization_(), 0);
    std::string text = resultFile(sys, 0);
    std::vector<std::string> lines;
    for (size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1)
        lines.push_back(text.substr(p, e - p));
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_EQ(lines[0], "1 0 0 " + formatted("%25.14e", 0.5));
    EXPECT_EQ(lines[1].size(), 25u);
    EXPECT_NEAR(std::stod(lines[1]), -2.0, 1e-9);
    EXPECT_EQ(lines[2], formatted("%25.14e", 3.0));
}

TEST(Linearisation, ColumnsOfStatesAndOfEveryKindOfControl)
{
    vkrtest::MessageCapture capture;
    LASystem sys(3, 7);
    withEveryKindOfControl(sys);
    // Controls u, p, q; observer w.
    sys.request("1\n0.5\n0 fixed states\n3\n2 4 5\n1\n3\n");
    ASSERT_EQ(capture.err(), "");
    double y[] = {0.2, -0.4, 7.0};
    LDoLinearAnalysis(sys.get(), 3, 0.5, y);
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(y[0], 0.2);
    EXPECT_EQ(y[1], -0.4);
    EXPECT_EQ(y[2], 7.0);
    EXPECT_EQ(sys->vars[4], 0.75);  // the fixed control is restored

    const std::vector<double> expected = {
        3, 3, 1, 0.5,    // header
        5, 0, 0,         // A
        3, -1, 0,
        0, 0, 0,
        2, 1, 5,         // B: u, p, q
        1, 0, 0,
        0, 0, 0,
        3, 1, 0,         // C: w
        1, 0, 0,         // D
        0.2, -0.4, 7.0,  // free values
    };
    std::vector<double> got = numbers(resultFile(sys, 0));
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-8) << "number " << i;

    // The zero column of z took its three tries and nothing more.
    MatrixPtr a(GetSparseMatrixPtr(3, 3, 0));
    gEvaluations = 0;
    ASSERT_EQ(LComputeA(sys.get(), 3, 3, 0.5, y, a), 1);
    EXPECT_EQ(gEvaluations, 10 + 10 + 6);

    // Once the columns are done, a perturbation-mode evaluation of this or a
    // later run leaves the controls alone.
    int flag = 5;
    double ydot[3];
    blocks(sys.get(), 0.5, y, ydot, 0, &flag);
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(sys->vars[2], 3.0 * 0.2 + 1.0);
}

// An observer that is a control reads the perturbed control, whichever
// way it is perturbed: D(k, k) is 1.
TEST(Linearisation, AnObserverThatIsAControlPassesItThrough)
{
    vkrtest::MessageCapture capture;
    LASystem sys(3, 7);
    withEveryKindOfControl(sys);
    // Controls and observers u (computed), p (fixed), q (an input); no free state.
    sys.request("1\n0.5\n3 fixed states\n0 1 2\n3\n2 4 5\n3\n2 4 5\n");
    ASSERT_EQ(capture.err(), "");
    double y[] = {0.2, -0.4, 7.0};
    SparseMatrix *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    ASSERT_EQ(LDoLinearAnalysisOnDemand(sys.get(), 3, 0.5, y, &a, &b, &c, &d), 1);
    MatrixPtr pa(a), pb(b), pc(c), pd(d);
    const char *names[] = {"u", "p", "q"};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(GetMatValue(d, i, k), i == k ? 1.0 : 0.0, 1e-8) << names[i] << " by " << names[k];
    EXPECT_EQ(sys->vars[4], 0.75);
    EXPECT_EQ(sys->vars[5], -0.5);
}

TEST(Linearisation, NoFreeStateLeavesOnlyD)
{
    vkrtest::MessageCapture capture;
    LASystem sys(3, 7);
    sys->eval = blocks;
    sys.request("1\n0.5\n3 fixed states\n0 1 2\n1\n2\n1\n3\n");
    double y[] = {0.2, -0.4, 7.0};
    LDoLinearAnalysis(sys.get(), 3, 1.25, y);
    std::string text = resultFile(sys, 0);
    EXPECT_EQ(text.substr(0, 6), "0 1 1 ");
    std::vector<double> got = numbers(text);
    ASSERT_EQ(got.size(), 5u) << text;
    EXPECT_EQ(got[3], 1.25);
    EXPECT_NEAR(got[4], 1.0, 1e-9);
}

// Two runs of one data set in one folder number their result files alike,
// so the files are one set: a run holds the first it writes until it ends,
// and a run that finds a file of the set held (here the test's own lock, at
// the run's first write, when the earlier run's set goes, or at a later
// one) removes none of the set and writes none of it from then on, told
// once.
TEST(Linearisation, ResultFilesAnotherRunWritesAreLeftToIt)
{
    struct Case {
        const char *what;
        std::vector<std::string> before, during;  // the other run's, made before the start and after the first write
        std::vector<std::string> ours;  // this run's after three analyses
    };
    const Case cases[] = {
        {"held at the first write", {"base.jac0", "base.jac1"}, {}, {}},
        {"held at a later write", {}, {"base.jac1"}, {"base.jac0"}},
        // Not held: an earlier run's files, removed at the first write.
        {"no other run", {"base.jac0", "base.jac1"}, {}, {"base.jac0", "base.jac1", "base.jac2"}},
    };
    const std::string theirs = "the other run's matrices\n";
    const std::string held = "base.jac1";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vkrtest::MessageCapture capture;
        LASystem sys(1, 1);
        sys->eval = decay;
        const bool other = c.ours.size() < 3;
        int hold = -1;
        const auto make = [&](const std::vector<std::string> &files) {
            for (const std::string &f : files) {
                sys.out().write(f, theirs);
                if (other && f == held) {
                    hold = ::open(sys.out().file(f).c_str(), O_RDONLY);
                    ASSERT_EQ(::flock(hold, LOCK_EX | LOCK_NB), 0);
                }
            }
        };
        make(c.before);
        sys.request("1\n0.5\n0 fixed states\n0\n0\n");
        double y[] = {3.0};
        for (const double t : {0.5, 0.6, 0.7}) {
            LDoLinearAnalysis(sys.get(), 1, t, y);
            if (t == 0.5) make(c.during);
        }

        for (int k = 0; k < 3; ++k) {
            const std::string f = "base.jac" + std::to_string(k);
            const bool ours = std::find(c.ours.begin(), c.ours.end(), f) != c.ours.end();
            const bool made = ours || std::count(c.before.begin(), c.before.end(), f) ||
                              std::count(c.during.begin(), c.during.end(), f);
            EXPECT_EQ(fs::exists(sys.out().file(f)), made) << f;
            if (made && ours) {
                EXPECT_EQ(numbers(sys.out().read(f))[3], 0.5 + 0.1 * k) << f;
            }
            if (made && !ours) {
                EXPECT_EQ(sys.out().read(f), theirs) << f;
            }
        }
        EXPECT_EQ(capture.err(), other ? "\nWarning: the linear analysis results file '" + sys.out().file(held) +
                                             "' is being written by another run: this run leaves the linear "
                                             "analysis results files as they are and writes none.\n"
                                       : "");
        // The first file the run wrote is held until the run ends.
        if (!c.ours.empty()) {
            EXPECT_FALSE(vkrtest::freeToLock(sys.out().file(c.ours[0])));
        }
        VkrCallAtEnd(0);
        if (!c.ours.empty()) {
            EXPECT_TRUE(vkrtest::freeToLock(sys.out().file(c.ours[0])));
        }
        if (hold >= 0) ::close(hold);
    }
}

TEST(Linearisation, FilesAreNumberedFromZeroInEachRun)
{
    vkrtest::MessageCapture capture;
    LASystem sys(1, 1);
    sys->eval = decay;
    double y[] = {3.0};
    sys.request("1\n0.5\n0 fixed states\n0\n0\n");
    LDoLinearAnalysis(sys.get(), 1, 0.5, y);
    LDoLinearAnalysis(sys.get(), 1, 0.6, y);
    EXPECT_TRUE(fs::exists(sys.out().file("base.jac0")));
    EXPECT_TRUE(fs::exists(sys.out().file("base.jac1")));
    EXPECT_FALSE(fs::exists(sys.out().file("base.jac2")));

    // The next run removes them and starts again at 0, in a batch run with
    // the extension.
    sys.names("b7");
    sys.request("1\n0.5\n0 fixed states\n0\n0\n");
    LDoLinearAnalysis(sys.get(), 1, 0.7, y);
    EXPECT_TRUE(fs::exists(sys.out().file("base.jac0.b7")));
    EXPECT_EQ(numbers(sys.out().read("base.jac0.b7"))[3], 0.7);
    EXPECT_EQ(capture.err(), "");

    // A file that cannot be written is reported; its number is used up.
    fs::remove_all(sys.out().path());
    LDoLinearAnalysis(sys.get(), 1, 0.8, y);
    EXPECT_EQ(capture.err(), "\n\nUnable to open file for linear analysis results.\n\n");
    fs::create_directories(sys.out().path());
    LDoLinearAnalysis(sys.get(), 1, 0.9, y);
    EXPECT_TRUE(fs::exists(sys.out().file("base.jac2.b7")));
}

TEST(Linearisation, DenseUpToFiftyFreeStatesSparseAbove)
{
    vkrtest::MessageCapture capture;
    gN = 51;
    std::mt19937 rng(7);
    gM = linalg_test::randomDense(rng, gN, 0.2);
    LASystem sys(gN, gN);
    sys->eval = linear;
    std::vector<double> y(gN);
    for (int i = 0; i < gN; ++i) y[i] = std::sin(i + 1.0);
    struct Case {
        const char *fixed;
        int nfree, sparse;
    };
    const Case cases[] = {{"1 fixed states\n50\n", 50, 0}, {"0 fixed states\n", 51, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nfree);
        sys.request(std::string("1\n0.0\n") + c.fixed + "1\n0\n1\n0\n");
        ASSERT_EQ(capture.err(), "");
        SparseMatrix *a = nullptr, *b = nullptr, *cm = nullptr, *d = nullptr;
        ASSERT_EQ(LDoLinearAnalysisOnDemand(sys.get(), gN, 0.0, y.data(), &a, &b, &cm, &d), 1);
        MatrixPtr pa(a), pb(b), pc(cm), pd(d);
        ASSERT_TRUE(a && b && cm && d);
        for (SparseMatrix *m : {a, b, cm, d}) EXPECT_EQ(m->sparse, c.sparse);
        ASSERT_EQ(a->ncols, c.nfree);
        for (int i = 0; i < c.nfree; ++i)
            for (int j = 0; j < c.nfree; ++j)
                ASSERT_NEAR(GetMatValue(a, i, j), gM[i + size_t(j) * gN], 1e-8) << i << "," << j;
        // The observer is state 0, the control a state too: C picks row 0.
        for (int j = 0; j < c.nfree; ++j) EXPECT_NEAR(GetMatValue(cm, 0, j), j == 0 ? 1.0 : 0.0, 1e-8);
    }
}

TEST(Linearisation, SideOutputsAreVisibleInLinearisationEvaluations)
{
    LASystem sys(1, 1);
    struct Case {
        bool stabilizing, printing, perturbation, enforced;
        int visible;
    };
    const Case cases[] = {
        {false, false, false, false, 0}, {false, true, false, false, 1},
        {false, false, true, false, 1},  {false, false, false, true, 1},
        {true, true, true, true, 0},
    };
    for (const Case &c : cases) {
        if (c.stabilizing) SetStabilizingRun(); else ClearStabilizingRun();
        if (c.printing) SetIsPrinting(sys.get()); else ClearIsPrinting(sys.get());
        if (c.perturbation) SetPerturbationCall(); else ClearPerturbationCall();
        if (c.enforced) SetVisibility(sys.get()); else ClearVisibility(sys.get());
        EXPECT_EQ(PerturbationCall(), c.perturbation ? 1 : 0);
        EXPECT_EQ(isvisible_(), c.visible) << c.stabilizing << c.printing << c.perturbation << c.enforced;
    }
    ClearPerturbationCall();
    ClearStabilizingRun();
}

}  // namespace
