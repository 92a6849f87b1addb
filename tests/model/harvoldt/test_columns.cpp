// Jacobian columns of the shipped circuit against whole evaluations: every
// row of a column agrees with a whole output-mode evaluation at the
// perturbed state, and no column moves a latch or leaves a variable changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path libDir()
{
    const char *build = std::getenv("VKR_BUILD_DIR");
    return build ? fs::path(build) / "lib" : fs::path("../lib");
}

class HarvoldtColumns : public ::testing::Test {
protected:
    VKRSystem *s = nullptr;
    vkrtest::TempDir outDir;
    vkrtest::MessageCapture capture;
    int n = 0;
    double t = 0.02;

    void SetUp() override
    {
        ASSERT_EQ(TelvixInstantiate(&s), 0);
        ASSERT_EQ(TelvixSetInputDir(s, libDir().c_str()), 0);
        ASSERT_EQ(TelvixSetOutputDir(s, outDir.path().c_str()), 0);
        ASSERT_EQ(TelvixSetBaseFilesName(s, "Harvoldt_", nullptr), 0);
        ASSERT_EQ(TelvixSetUp(s, 0), 0) << capture.err();
        ASSERT_EQ(TelvixSetParamAsInitModel(s, 0.0, 0.01, 0.01, 1e-5, 0, 2, 0, 0, 8u, 0), 0);
        ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
        ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
        // Under way: the drive turning, valves moving.
        ASSERT_EQ(TelvixStep(s, 1, t, nullptr, nullptr), 0) << capture.err();
        n = s->nExplicit;
    }
    void TearDown() override
    {
        if (s && TelvixControlRequest(s, VKR_OP_TERMINATE) == 0) TelvixTerminate(s);
        if (s) {
            EXPECT_EQ(TelvixRelease(&s), 0);
        }
        SetGlobalSystem(nullptr);
    }

    std::vector<double> whole(const std::vector<double> &y, int mode = 1)
    {
        std::vector<double> yc = y, f(n, 0.0);
        int flag = mode;
        s->eval(s, t, yc.data(), f.data(), 0, &flag);
        return f;
    }
};

TEST_F(HarvoldtColumns, EveryRowAgreesWithAWholeEvaluationAndTheJacobiansMatch)
{
    ASSERT_EQ(n, 140);
    const std::vector<double> y(s->y, s->y + n);
    const std::vector<double> f0 = whole(y);
    std::vector<double> byColumns(size_t(n) * n), byWhole(size_t(n) * n);
    int recomputed = 0;
    for (int k = 0; k < n; k++) {
        const double h = 1e-6 * std::max(1.0, std::fabs(y[k]));
        std::vector<double> y1 = y;
        y1[k] += h;
        const std::vector<double> f1 = whole(y1);
        whole(y);  // the variables the column starts from
        std::vector<double> col = f0;
        s->columnEval(s, t, y1.data(), col.data(), 0, k);
        for (int i = 0; i < n; i++) {
            // Rows the column leaves alone must not move in the whole
            // evaluation either: the dependency sets are complete.
            EXPECT_NEAR(col[i], f1[i], 1e-9 * (1 + std::fabs(f1[i]))) << "column " << k << " row " << i;
            if (col[i] != f0[i]) recomputed++;
            byColumns[size_t(k) * n + i] = (col[i] - f0[i]) / h;
            byWhole[size_t(k) * n + i] = (f1[i] - f0[i]) / h;
        }
    }
    EXPECT_GT(recomputed, n);
    // The two Jacobians agree to rounding, column by column.
    for (int k = 0; k < n; k++) {
        double scale = 0, diff = 0;
        for (int i = 0; i < n; i++) {
            scale = std::max(scale, std::fabs(byWhole[size_t(k) * n + i]));
            diff = std::max(diff, std::fabs(byColumns[size_t(k) * n + i] - byWhole[size_t(k) * n + i]));
        }
        EXPECT_LE(diff, 1e-6 * std::max(scale, 1.0)) << "column " << k;
    }
}

TEST_F(HarvoldtColumns, ColumnsMoveNoLatchAndPutEveryVariableBack)
{
    const std::vector<double> y(s->y, s->y + n);
    whole(y, 0);
    const ModelDef *def = nullptr;
    ASSERT_EQ(modelGetModelDef(s->model, &def), 0);
    const std::vector<int> latches(s->model->intStore, s->model->intStore + def->intStoreSize);
    const std::vector<double> vars(s->vars, s->vars + s->nVars);
    // Large steps carry commands across their limits and signals across
    // their thresholds: only a free evaluation may latch that. Components
    // convert their inputs in place, so every variable a column reaches must
    // come back bit for bit, not only those it computes.
    for (int k = 0; k < n; k++)
        for (double step : {-50.0, 50.0}) {
            std::vector<double> y1 = y, col(n, 0.0);
            y1[k] += step * std::max(1.0, std::fabs(y[k]));
            s->columnEval(s, t, y1.data(), col.data(), 0, k);
            ASSERT_EQ(std::memcmp(s->vars, vars.data(), vars.size() * sizeof(double)), 0) << "column " << k;
        }
    const std::vector<int> after(s->model->intStore, s->model->intStore + def->intStoreSize);
    for (size_t i = 0; i < latches.size(); i++) EXPECT_EQ(after[i], latches[i]) << "IntStore " << i;
}

}  // namespace
