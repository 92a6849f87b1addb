// The drivers of implicit models on the hand-written implicit model: records
// at the print times, the consistent-start search after each located
// discontinuity, a discontinuity at the end of an interval, an interrupt, a
// run that is not dynamic, and the run statistics.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "integrators/vkr_dae.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_options.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/message_capture.h"

extern "C" int localResEval(VKRSystem *system, double t, double *y, double *yp, double *delta,
                            int *flag);
extern "C" int localJResEval(VKRSystem *system, double t, double *y, double *yp, double *delta,
                             int j);

namespace {

struct Record {
    double t;
    std::vector<double> y;
};

std::vector<Record> &records()
{
    static std::vector<Record> r;
    return r;
}

int g_interruptAfter = -1;

void recordOutput(VKRSystem *system, double t, double *y, double *, int *)
{
    records().push_back({t, std::vector<double>(y, y + 4)});
    if (g_interruptAfter >= 0 && static_cast<int>(records().size()) == g_interruptAfter)
        system->interruptRequest = 1;
}

struct Params {
    double amp = 1.0, tstep = 1.05, f0 = 1.0;
    double mass = 1.0, k = 4.0, c = 0.4;
    double tau = 0.5, xs = 0.2, fr = 0.5, period = 0.25;
    int runType = VKR_RUN_DYNAMIC;
};

// The implicit model instantiated, initialised and started at 0 as a host
// of implicit models would.
class DaeModelRun {
public:
    explicit DaeModelRun(const Params &p, double tinc = 0.1, double tf = 3.0) : tinc_(tinc)
    {
        records().clear();
        g_interruptAfter = -1;
        createModel(&model_, &GmodelDef, GParamInfo, GVarInfo, GsubmodelNameArray,
                    GcontStateVarNum, GdiscStateVarNum);
        createVKRSystem(&s_, model_, 4);
        SetGlobalSystem(s_);
        s_->eval = localFuncEval;
        s_->residual = localResEval;
        s_->residualColumn = localJResEval;
        s_->resOutput = recordOutput;
        ValidateRuntype(p.runType);
        s_->options->tolerance = 1e-7;
        s_->options->errorType = 0;
        vkrSetupTolerance(s_->options);
        double *rp = model_->realParams;
        const double reals[] = {p.amp, p.tstep, p.mass, p.k, p.c, p.tau, p.xs, p.fr, p.period};
        for (int i = 0; i < 9; ++i) rp[i] = reals[i];
        model_->fixedInit[0] = p.f0;
        modelSetInitValues(model_, s_->y, s_->discStates);
        Initialize(s_, s_->y);
        double t0 = 0.0;
        setstarttime_(&t0);
        setfinaltime_(&tf);
        recordtinc_(&tinc_);
        s_->stepEndTime = 0.0;
        DIntegrateInit(s_, 3, 0.0, tf, tinc_, s_->y, s_->ydot, 1e30, 4, nullptr, 0.0, nullptr,
                       nullptr, 0, 0, 0, 0, 0, 0, 0, 0, algebraic_);
    }
    ~DaeModelRun()
    {
        SetGlobalSystem(s_);
        deleteVKRSystem(&s_);
        SetGlobalSystem(nullptr);
    }

    int step(double tEnd, int consistentStart = 0)
    {
        s_->stepEndTime = tEnd;
        int stop = 0;
        const int ok = DIntegrateStep(s_, 3, t_, tEnd, tinc_, s_->y, s_->ydot, 1e30, 4, nullptr,
                                      0.0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 2, 0,
                                      consistentStart, algebraic_, &stop);
        if (ok) t_ = tEnd;
        return ok;
    }

    VKRSystem *get() const { return s_; }
    double x() const { return s_->y[0]; }
    double var(int i) const { return s_->vars[i]; }

    // F at the current unknowns and derivatives.
    std::vector<double> residual()
    {
        std::vector<double> d(4);
        int flag = 1;
        localResEval(s_, t_, s_->y, s_->ydot, d.data(), &flag);
        return d;
    }

private:
    ModelInstance *model_ = nullptr;
    VKRSystem *s_ = nullptr;
    double tinc_;
    double t_ = 0.0;
    int algebraic_[4] = {0, 0, 0, 1};
};

TEST(DaeModel, RecordsFallExactlyOnThePrintTimesAcrossEveryDiscontinuity)
{
    DaeModelRun run(Params{});
    for (double tEnd : {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) ASSERT_EQ(run.step(tEnd), 1);
    const std::vector<Record> &r = records();
    ASSERT_EQ(r.size(), 31u);
    for (size_t i = 0; i < r.size(); ++i) EXPECT_NEAR(r[i].t, 0.1 * i, 1e-12) << i;
    // The step of the force and the relay each restarted the run once, the
    // relay after its switch.
    EXPECT_EQ(GetNumDisc(run.get()), 2u);
    EXPECT_EQ(run.var(8), 1.0);
    // After the last restart the search left a consistent point: the
    // algebraic force follows the spring and the residual vanishes.
    EXPECT_NEAR(run.get()->y[3], 4.0 * run.x(), 1e-8);
    for (double d : run.residual()) EXPECT_NEAR(d, 0.0, 1e-6);
    // Samples every 0.25 hold the lag output.
    EXPECT_EQ(run.var(10), 12.0);
}

}  // namespace
