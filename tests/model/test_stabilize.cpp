// The stabilizing search on the test model linked into this program: its
// steady state with and without locked states, the relay switch located on
// the way, the rank diagnosis of an undetermined position, and a second run
// with another lock file.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "integrators/vkr_integrators.h"
#include "integrators/vkr_stabilize.h"
#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;
using vkrtest::MessageCapture;

namespace {

enum { P_AMP = 0, P_MODE = 2, P_F0 = 4, P_STIFFNESS = 6, P_DAMPING = 7, P_X0 = 8 };

// Model files are read from VKR_BUILD_DIR/lib, or from ./lib when that variable is unset.
fs::path dataDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return fs::path(build ? build : ".") / "lib";
}

class Stabilizing : public ::testing::Test {
protected:
    VKRSystem *s = nullptr;
    vkrtest::TempDir inDir, outDir;
    fs::path in = inDir.path();
    MessageCapture capture;
    SparseMatrix *matrix = nullptr;
    uint64_t bdf[5] = {};
    uint64_t restarts = 0;
    int failures = 0;
    int result = -1;

    Stabilizing()
    {
        // The three model files are copied into a fresh input folder. The state file names the
        // states in the order of the lock flags (x, v, lag output), so "1 0 0" locks x and "0 0 1"
        // locks the lag output.
        for (const char *f : {"testmodel_.sim", "testmodel_.data", "testmodel_.gp"})
            fs::copy_file(dataDir() / f, in / f);
        inDir.write("testmodel_.state", "MSD0 x\nMSD0 v\nLAG0 output\n");
        lock("0 0 0");
    }

    ~Stabilizing() override
    {
        FreeSparseMatrix(matrix);
        end();
    }

    void lock(const char *flags) { inDir.write("testmodel_.lock", flags); }

    void end()
    {
        // Terminate is called only when the control request is accepted, but release happens
        // whenever a system exists. Clearing the global system lets a later start() in the same
        // test begin anew.
        if (s && TelvixControlRequest(s, VKR_OP_TERMINATE) == 0) TelvixTerminate(s);
        if (s) TelvixRelease(&s);
        SetGlobalSystem(nullptr);
    }

    // A stabilizing run with force F (F0 + constant source) on the spring
    // of the given stiffness, initialised at t = 0.
    void start(double force, double stiffness = 40.0, int options = 0)
    {
        ASSERT_EQ(TelvixInstantiate(&s), 0);
        ASSERT_EQ(TelvixSetInputDir(s, in.c_str()), 0);
        ASSERT_EQ(TelvixSetOutputDir(s, outDir.path().c_str()), 0);
        ASSERT_EQ(TelvixSetBaseFilesName(s, "testmodel_", nullptr), 0);
        ASSERT_EQ(TelvixSetUp(s, 0), 0);
        // With F0 at 0 and mode 1, the source gives the constant amp, so the force on the spring
        // is exactly `force`.
        setDouble(P_F0, 0.0);
        setDouble(P_AMP, force);
        setInt(P_MODE, 1);
        setDouble(P_STIFFNESS, stiffness);
        ASSERT_EQ(TelvixSetParamAsInitModel(s, 0.0, 0.01, 0.01, 1e-6, 0, 2, 0, 0,
                                            VKR_RUN_STABILIZING, 0),
                  0);
        // Options are set after the run is defined and before Initialize.
        s->options->stabOptions = options;
        ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
        // Stabilizing evaluations take their time from stabStartTime, so every residual is
        // evaluated at t = 0.
        s->options->stabStartTime = 0.0;
        s->residual = res;
        s->residualColumn = Jres;
    }

    void setDouble(int index, double value)
    {
        ASSERT_EQ(TelvixSetDoubleParamValue(s, 1, &index, &value), 0);
    }
    void setInt(int index, int value) { ASSERT_EQ(TelvixSetIntParamValue(s, 1, &index, &value), 0); }

    // One search from the initial state, as the explicit driver starts it.
    int search(int sparse = 0)
    {
        int n = s->nUnknowns;
        int nexp = s->nExplicit;
        FreeSparseMatrix(matrix);
        // A dense matrix when sparse is 0; the diagnosis test runs both kinds.
        matrix = GetSparseMatrixPtr(n, n, sparse);
        std::vector<double> rtol(n), atol(n), rwork(40);
        std::vector<int> iwork(n + 20);
        AssignTolerances(s, atol.data(), rtol.data(), n);
        double t = 0.0, span = 1.0, uround = DBL_EPSILON;
        int options = s->options->stabOptions;
        myaini(s, matrix, &nexp, &t, s->y, s->explicitWork, &n, rwork.data(), iwork.data(),
               &uround, rtol.data(), atol.data(), &span, bdf, nullptr, &failures, &restarts,
               &options, &result, s->options->minDisHan, 1);
        return result;
    }

    // State order in y is x, v, lag output; explicitWork holds the derivatives the search solves.
    double x() const { return s->y[0]; }
    double v() const { return s->y[1]; }
    double y() const { return s->y[2]; }
    double xdot() const { return s->explicitWork[0]; }
};

// k matches the default stiffness. c is the damping the locked-position test solves with.
const double k = 40.0, c = 0.8;

TEST_F(Stabilizing, SteadyStateAndTheRelaySwitchOnTheWay)
{
    struct Case {
        double force;
        uint64_t restarts;
    };
    // Steady x is force/k: 2.5/40 = 0.0625 stays on the relay's positive side with no restart, and
    // -1.5/40 = -0.0375 crosses zero once, giving one restart.
    for (Case cs : {Case{2.5, 0}, Case{-1.5, 1}}) {
        SCOPED_TRACE(cs.force);
        start(cs.force);
        // restarts is a fixture member that myaini adds to, so it is reset for each case.
        restarts = 0;
        EXPECT_EQ(search(), 0) << capture.err();
        EXPECT_NEAR(x(), cs.force / k, 1e-7);
        EXPECT_NEAR(v(), 0.0, 1e-7);
        EXPECT_NEAR(y(), x(), 1e-7);
        EXPECT_EQ(restarts, cs.restarts);
        // The relay follows the final point and counted its one switch.
        EXPECT_EQ(s->vars[6], cs.force < 0 ? -1.0 : 1.0);
        // The relay's switch count in vars[7] must equal the restarts of the search.
        EXPECT_EQ(s->vars[7], static_cast<double>(cs.restarts));
        // Neither the stabilizing nor the continuation flag may stay set after the search.
        EXPECT_EQ(isstabrun_(), 0);
        EXPECT_EQ(isconstartrun_(), 0);
        end();
    }
}

TEST_F(Stabilizing, LockedPositionIsHeldAndItsDerivativeSolved)
{
    lock("1 0 0");
    start(2.5);
    EXPECT_EQ(search(), 0) << capture.err();
    // The locked x is held exactly at its initial value, hence EXPECT_EQ. Only v is solved: vdot =
    // 0 gives v = (2.5 - 40·0.1)/0.8 = -1.875.
    EXPECT_EQ(x(), 0.1);
    EXPECT_NEAR(v(), (2.5 - k * 0.1) / c, 1e-7);
    EXPECT_NEAR(xdot(), v(), 1e-7);
    EXPECT_NEAR(y(), 0.1, 1e-7);
}

TEST_F(Stabilizing, SecondRunUsesItsOwnLockFile)
{
    lock("1 0 0");
    start(2.5);
    EXPECT_EQ(search(), 0);
    EXPECT_EQ(x(), 0.1);
    end();

    lock("0 0 1");
    start(2.5);
    // With the lag output locked, y keeps its initial value. Its derivative is then (x - y0)/0.05
    // rather than zero.
    const double y0 = y();
    EXPECT_EQ(search(), 0) << capture.err();
    EXPECT_NEAR(x(), 2.5 / k, 1e-7);
    EXPECT_NEAR(v(), 0.0, 1e-7);
    EXPECT_EQ(y(), y0);
    // The factor 1/0.05 corresponds to the lag time constant the data file gives.
    EXPECT_NEAR(s->explicitWork[2], (x() - y0) / 0.05, 1e-5);
}

TEST_F(Stabilizing, UndeterminedPositionIsDiagnosed)
{
    const std::string expected =
        "\n\nLinearization indicates that the system with\n"
        "current locked variables and starting values\n"
        "may not be solvable.\n"
        "\nThere are 3 states. Rank of Jacobian is 2.\n"
        "Cannot solve due to the following state variable(s):\n LAG0 output\n\n"
        "Locking the following state increases the rank of Jacobian: new rank is 3\n MSD0 x\n\n"
        "Locking the previous state solves the Jacobian ranking problem\n"
        "Will try to do run anyway!\n";
    // Dense and sparse matrices must give the same diagnosis text.
    for (int sparse : {0, 1}) {
        SCOPED_TRACE(sparse ? "sparse" : "dense");
        // With no force and zero stiffness, nothing fixes x. The Jacobian over x, v and y has rank
        // 2 of 3, and option 2 prints the rank diagnosis.
        start(0.0, 0.0, 2);
        // Captured messages from start() are dropped so that only the search's output is compared.
        capture.clear();
        EXPECT_EQ(search(sparse), 0);
        EXPECT_EQ(capture.err(), expected);
        EXPECT_NEAR(v(), 0.0, 1e-9);
        EXPECT_NEAR(y(), x(), 1e-7);
        end();
    }
}

}  // namespace
