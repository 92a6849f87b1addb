// The drivers of implicit models on the hand-written implicit model: records
// at the print times, the consistent-start search after each located
// discontinuity, a discontinuity at the end of an interval, an interrupt, a
// run that is not dynamic, and the run statistics.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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
    std::vector<double> y, yp;
};

std::vector<Record> &records()
{
    static std::vector<Record> r;
    return r;
}

int g_interruptAfter = -1;

void recordOutput(VKRSystem *system, double t, double *y, double *yp, int *)
{
    records().push_back({t, std::vector<double>(y, y + 4), std::vector<double>(yp, yp + 4)});
    if (g_interruptAfter >= 0 && static_cast<int>(records().size()) == g_interruptAfter)
        system->interruptRequest = 1;
}

struct Params {
    double amp = 1.0, tstep = 1.05, f0 = 1.0;
    double mass = 1.0, k = 4.0, c = 0.4;
    double tau = 0.5, xs = 0.2, fr = 0.5, period = 0.25;
    double x0 = 0.0, v0 = 0.0;
    int runType = VKR_RUN_DYNAMIC;
    int daskr = 0;  // the implicit solver: DASSL, or DASKR when set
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
        setDAEsolver_(p.daskr);
        s_->options->tolerance = 1e-7;
        s_->options->errorType = 0;
        vkrSetupTolerance(s_->options);
        double *rp = model_->realParams;
        const double reals[] = {p.amp, p.tstep, p.mass, p.k, p.c, p.tau, p.xs, p.fr, p.period};
        for (int i = 0; i < 9; ++i) rp[i] = reals[i];
        model_->fixedInit[0] = p.f0;
        model_->stateInit[0] = p.x0;
        model_->stateInit[1] = p.v0;
        modelSetInitValues(model_, s_->y, s_->discStates);
        Initialize(s_, s_->y);
        double t0 = 0.0;
        setstarttime_(&t0);
        setfinaltime_(&tf);
        recordtinc_(&tinc_);
        started_ = DIntegrateInit(s_, 3, 0.0, tf, tinc_, s_->y, s_->ydot, 1e30, 4, nullptr, 0.0,
                                  nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, algebraic_);
    }
    ~DaeModelRun()
    {
        SetGlobalSystem(s_);
        deleteVKRSystem(&s_);
        SetGlobalSystem(nullptr);
    }

    int step(double tEnd, int consistentStart = 0, int discPrintout = 0)
    {
        s_->stepEndTime = tEnd;
        int stop = 0;
        const int ok = DIntegrateStep(s_, 3, t_, tEnd, tinc_, s_->y, s_->ydot, 1e30, 4, nullptr,
                                      0.0, nullptr, nullptr, 0, discPrintout, 0, 0, 0, 0, 2, 0,
                                      consistentStart, algebraic_, &stop);
        if (ok) t_ = tEnd;
        return ok;
    }

    VKRSystem *get() const { return s_; }
    int started() const { return started_; }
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
    int started_ = 0;
    int algebraic_[4] = {0, 0, 0, 1};
};

// Without cold starts the interval ends are smooth events and the run goes
// on through them.
void noColdStarts()
{
    int off = 0;
    SetDistimFlag(&off);
}

TEST(DaeModel, RecordsFallExactlyOnThePrintTimesAcrossEveryDiscontinuity)
{
    DaeModelRun run(Params{});
    noColdStarts();
    for (double tEnd : {0.5, 1.0, 1.5, 2.0, 2.5, 3.0}) ASSERT_EQ(run.step(tEnd), 1);
    const std::vector<Record> &r = records();
    // The search reports its start once, then the start record.
    ASSERT_EQ(r.size(), 32u);
    EXPECT_EQ(r[0].t, 0.0);
    for (size_t i = 1; i < r.size(); ++i) EXPECT_NEAR(r[i].t, 0.1 * (i - 1), 1e-12) << i;
    // The relay switched once; the step of the force is on.
    EXPECT_EQ(run.var(8), 1.0);
    EXPECT_EQ(run.var(1), 2.0);
    // After each restart the search left a consistent point: the algebraic
    // force follows the spring and the residual vanishes.
    EXPECT_NEAR(run.get()->y[3], 4.0 * run.x(), 1e-8);
    for (double d : run.residual()) EXPECT_NEAR(d, 0.0, 1e-6);
    // Samples every 0.25 hold the lag output.
    EXPECT_EQ(run.var(10), 12.0);
}

TEST(DaeModel, AStartThatIsNotFiniteIsRefusedBeforeItsRecord)
{
    // A start position that is not a number, an infinite start speed, a
    // fixed force that is not a number: the search finds no consistent
    // start from any of them. No record is written, and no later step
    // succeeds from what it left.
    struct Case {
        const char *name;
        double x0, v0, f0;
        const char *refusal;
    };
    const Case cases[] = {
        {"x0 NaN", NAN, 0.0, 1.0, "state 1 (MSD1 instance 1 x) is not a finite number (nan)"},
        {"v0 inf", 0.0, INFINITY, 1.0, "state 2 (MSD1 instance 1 v) is not a finite number (inf)"},
        {"F0 NaN", 0.0, 0.0, NAN,
         "the derivative of state 2 (MSD1 instance 1 v) is not a finite number (nan)"},
    };
    for (int daskr : {0, 1})
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + (daskr ? " DASKR" : " DASSL"));
        Params p;
        p.daskr = daskr;
        p.x0 = c.x0;
        p.v0 = c.v0;
        p.f0 = c.f0;
        vkrtest::MessageCapture capture;
        DaeModelRun run(p);
        EXPECT_EQ(UseDASKR_(), daskr);
        EXPECT_EQ(run.started(), 0);
        EXPECT_EQ(capture.err(), std::string("No good solution obtained for stabilizing/consistent"
                                             " starting values run.\n\nThe run cannot start at time 0: ") +
                                     c.refusal + ".\n");
        capture.clear();
        const std::vector<double> y(run.get()->y, run.get()->y + 4);
        for (double tEnd : {0.1, 0.2}) EXPECT_EQ(run.step(tEnd), 0) << tEnd;
        // Refused without a solver call: nothing printed, nothing moved.
        EXPECT_EQ(capture.err(), "");
        EXPECT_TRUE(records().empty());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&run.get()->y[i], &y[i], sizeof(double)), 0) << i;
    }
}

TEST(DaeModel, DaskrRecordsThePrintTimesAsDasslDoes)
{
    // Intervals that end between print times, so that the print interval
    // overruns an interval end by its roundoff margin.
    std::vector<Record> byDassl, byDaskr;
    for (int daskr : {0, 1}) {
        Params p;
        p.daskr = daskr;
        DaeModelRun run(p);
        noColdStarts();
        for (double tEnd : {0.45, 1.0, 1.55, 2.2, 3.0}) ASSERT_EQ(run.step(tEnd), 1);
        EXPECT_EQ(UseDASKR_(), daskr);
        (daskr ? byDaskr : byDassl) = records();
    }
    ASSERT_EQ(byDaskr.size(), byDassl.size());
    for (size_t i = 0; i < byDassl.size(); ++i) {
        SCOPED_TRACE(byDassl[i].t);
        EXPECT_EQ(byDaskr[i].t, byDassl[i].t);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(byDaskr[i].y[k], byDassl[i].y[k], 1e-4);
    }
}

TEST(DaeModel, ADiscontinuityAtAnIntervalEndRestartsAtTheStartOfTheNext)
{
    Params p;
    p.tstep = 1.0;
    // Reference: the step falls inside an interval.
    DaeModelRun reference(p);
    noColdStarts();
    for (double tEnd : {0.3, 0.6, 0.9, 1.2, 1.5, 1.8, 2.1}) ASSERT_EQ(reference.step(tEnd), 1);
    const double x = reference.x(), v = reference.get()->y[1];
    const uint64_t restarts = GetNumDisc(reference.get());

    struct Case {
        const char *name;
        bool coldStarts;
        uint64_t moreRestarts;
    };
    // With cold starts every other interval end is a hard event and a
    // restart of its own.
    for (const Case &c : {Case{"smooth interval ends", false, 0}, Case{"cold starts", true, 3}}) {
        SCOPED_TRACE(c.name);
        DaeModelRun run(p);
        if (!c.coldStarts) noColdStarts();
        for (double tEnd : {0.7, 1.0, 1.4, 2.1}) ASSERT_EQ(run.step(tEnd), 1);
        // The step is located at 1.0 and restarted once, not found again as
        // a switch of its latch in the next interval.
        EXPECT_EQ(GetNumDisc(run.get()), restarts + c.moreRestarts);
        EXPECT_NEAR(run.x(), x, 1e-5);
        EXPECT_NEAR(run.get()->y[1], v, 1e-5);
    }
}

// Everything the statistics block and a host's statistics queries read.
struct Counts {
    RunStats stats;
    std::vector<int> stepControl;
};

Counts counts(const VKRSystem *s)
{
    return {*s->stats, std::vector<int>(s->stepControlCount, s->stepControlCount + s->nUnknowns)};
}

void expectSameCounts(const Counts &a, const Counts &b)
{
    EXPECT_EQ(a.stats.functionEvals, b.stats.functionEvals);
    EXPECT_EQ(a.stats.jacobianEvals, b.stats.jacobianEvals);
    EXPECT_EQ(a.stats.discontinuities, b.stats.discontinuities);
    EXPECT_EQ(a.stepControl, b.stepControl);
    EXPECT_EQ(std::memcmp(&a.stats, &b.stats, sizeof a.stats), 0) << "steps or step sizes";
}

TEST(DaeModel, OneRecordStandsAtTheFinalTime)
{
    // An event at the final time, the intervals reaching it, then calls
    // after the end: to the final time again, from it, and from further on
    // (the caller's time moves on with its calls). Every call succeeds; one record stands
    // at the final time, within a millionth of a millionth, and none after.
    // With records at discontinuities the event's left record is that one,
    // unless a print time just short of the final time has its own. It holds
    // the values before the event, and the calls after the end add nothing
    // to the counts.
    struct Case {
        double tinc, tFinal;
        bool discRecordsToo;
        const char *what;
    };
    const Case cases[] = {
        {0.1, 1.0, true, "print times on the final time"},
        {0.3, 1.0, true, "the final time between print times"},
        {0.01, 1.0, true, "print times written inside the solver's steps"},
        {0.1, 1.0 + 5e-13, false, "a print time just short of the final time"},
    };
    for (const Case &c : cases)
    for (int daskr : {0, 1})
    for (int discPrintout : {0, 1}) {
        if (discPrintout && !c.discRecordsToo) continue;
        SCOPED_TRACE(std::string(c.what) + (daskr ? ", DASKR" : ", DASSL") +
                     (discPrintout ? ", records at discontinuities" : ""));
        Params p;
        p.daskr = daskr;
        p.tstep = c.tFinal;
        DaeModelRun run(p, c.tinc, c.tFinal);
        for (double tEnd : {0.5, c.tFinal}) EXPECT_EQ(run.step(tEnd, 0, discPrintout), 1) << tEnd;
        const Counts countsAtTheEnd = counts(run.get());
        const size_t recordsAtTheEnd = records().size();
        for (double tEnd : {c.tFinal, 1.5, 2.0}) EXPECT_EQ(run.step(tEnd, 0, discPrintout), 1) << tEnd;
        EXPECT_EQ(records().size(), recordsAtTheEnd);
        expectSameCounts(counts(run.get()), countsAtTheEnd);
        int atTheEnd = 0;
        for (const Record &r : records()) {
            EXPECT_LE(r.t, c.tFinal);
            if (std::fabs(r.t - c.tFinal) > 1e-12 * c.tFinal) continue;
            ++atTheEnd;
            // Before the event the step of the force is off: the mass is
            // accelerated by the fixed force (and the relay's) alone, by
            // amp / mass less than after it.
            const double relay = run.var(7);
            EXPECT_NEAR(r.yp[1], (p.f0 + relay * p.fr - r.y[3] - p.c * r.y[1]) / p.mass, 1e-6);
        }
        EXPECT_EQ(atTheEnd, 1);
    }
}

TEST(DaeModel, AnInterruptEndsTheIntervalAtTheLastAcceptedPoint)
{
    DaeModelRun run(Params{});
    noColdStarts();
    g_interruptAfter = 8;
    EXPECT_EQ(run.step(3.0), 1);
    EXPECT_EQ(records().size(), 8u);
    EXPECT_EQ(records().back().t, records()[7].t);
    // The solver stopped on a step at or past that record, not at the end.
    EXPECT_LT(run.get()->y[0], 0.657);
}

TEST(DaeModel, ARunThatIsNotDynamicOnlySearchesTheSteadyState)
{
    Params p;
    p.runType = VKR_RUN_STABILIZING;
    DaeModelRun run(p);
    EXPECT_EQ(run.step(1.0), 1);
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records()[0].t, 0.0);
    // The relay is on at the steady state: x = (F0 + Fr) / k, at rest.
    EXPECT_EQ(run.var(7), 1.0);
    EXPECT_NEAR(run.x(), (1.0 + 0.5) / 4.0, 1e-8);
    EXPECT_NEAR(run.get()->y[1], 0.0, 1e-10);
    EXPECT_NEAR(run.get()->y[2], run.x(), 1e-8);
    EXPECT_NEAR(run.get()->y[3], 4.0 * run.x(), 1e-8);
}

TEST(DaeModel, RunStatisticsHaveNoAdamsLines)
{
    DaeModelRun run(Params{});
    noColdStarts();
    ASSERT_EQ(run.step(1.5), 1);
    vkrtest::MessageCapture capture;
    WriteRunStats(run.get());
    const std::string out = capture.out();
    EXPECT_EQ(out.find("Adams"), std::string::npos);
    EXPECT_NE(out.find("Total number of BDF steps is"), std::string::npos);
    EXPECT_NE(out.find("Discontinuities processed"), std::string::npos);
}

TEST(DaeModel, TheWholeRunDriverWritesEveryPrintTime)
{
    for (int daskr : {0, 1})
    for (int runType : {VKR_RUN_DYNAMIC, VKR_RUN_STABILIZING}) {
        SCOPED_TRACE(std::to_string(runType) + (daskr ? " DASKR" : " DASSL"));
        Params p;
        p.runType = runType;
        DaeModelRun run(p);
        noColdStarts();
        records().clear();
        // A run of its own: the start's search ended the run type's flags.
        ValidateRuntype(runType);
        setDAEsolver_(daskr);
        std::vector<int> iwork(4 + 40, 0);
        std::vector<double> rtol(4, 1e-7), atol(4, 1e-7), y(run.get()->y, run.get()->y + 4),
            yp(4, 0.0);
        int algebraic[4] = {0, 0, 0, 1};
        double t0 = 0.0;
        setstarttime_(&t0);
        ASSERT_EQ(DIntegrate(run.get(), 3, 0.0, 2.0, 0.1, y.data(), yp.data(), 1e30, 4,
                             iwork.data(), 2.2e-16, rtol.data(), atol.data(), 0, 44, 40, 0, 0, 2,
                             0, algebraic),
                  1);
        const std::vector<Record> &r = records();
        if (runType == VKR_RUN_STABILIZING) {
            ASSERT_EQ(r.size(), 1u);
            continue;
        }
        ASSERT_EQ(r.size(), 22u);
        for (size_t i = 1; i < r.size(); ++i) EXPECT_NEAR(r[i].t, 0.1 * (i - 1), 1e-12) << i;
        EXPECT_EQ(run.var(8), 1.0);
        EXPECT_NEAR(y[3], 4.0 * y[0], 1e-6);
    }
}

}  // namespace

TEST(DaeModel, RecordsAtDiscontinuitiesKeepTimeOrder)
{
    // Intervals ending on print times and between them, with and without
    // cold starts: the records on both sides of every discontinuity stay in
    // order with those of the print times.
    for (int daskr : {0, 1})
    for (bool coldStarts : {false, true})
    for (const std::vector<double> &ends : {std::vector<double>{0.5, 1.0, 1.5, 2.0, 2.5, 3.0},
                                            std::vector<double>{0.45, 1.0, 1.55, 2.2, 3.0}}) {
        SCOPED_TRACE(std::string(daskr ? "DASKR" : "DASSL") + (coldStarts ? ", cold starts" : "") +
                     ", first interval end " + std::to_string(ends[0]));
        Params p;
        p.daskr = daskr;
        DaeModelRun run(p);
        if (!coldStarts) noColdStarts();
        for (double tEnd : ends) ASSERT_EQ(run.step(tEnd, 0, 1), 1);
        const std::vector<Record> &r = records();
        for (size_t i = 1; i < r.size(); ++i) EXPECT_LE(r[i - 1].t, r[i].t) << i;
    }
}
