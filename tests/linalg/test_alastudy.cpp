// Automatic linear analysis: start and modes, the Jacobian trigger with its
// budget and bursts, the measures of each analysis and its "LA" line, the
// analyses of a rejected step, the footer, and whole analyses of a spring-
// mass chain against its closed-form eigenvalues.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "la_support.h"
#include "linalg/bench/chain_model.h"
#include "linalg/vkr_fortran.h"
#include "linalg/vkr_linanalysis.h"
#include "tests/runtime/file_bytes.h"

using la_test::LASystem;

namespace {

using Eigen = std::vector<std::complex<double>>;

// Fills a printf-style format with up to four doubles. Arguments beyond the format's conversions
// are ignored, so the unused defaults of 0 do no harm. Output is cut at 255 characters. The tests
// use it to build expected log lines with the library's own %025.14e layout.
std::string format(const char *f, double a, double b = 0, double c = 0, double d = 0)
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, f, a, b, c, d);
    return buffer;
}

// A study on a current system with a performance log in its output folder.
class Study : public ::testing::Test {
protected:
    // Collects the run's messages so a test can compare what was written to the error stream.
    vkrtest::MessageCapture capture;
    LASystem sys{2, 2};
    // The study record of the current system. Tests reset it with `*a = AlaStudy{}` and read its
    // fields directly.
    AlaStudy *a = sys->ala;

    // Closes a log a test left open, so its file handle is not carried into the next test.
    ~Study() override { closeLog(); }

    // Mode 1 turns the study on. It must be set before ALA_Init, since an inactive study's Init
    // starts nothing (see the end of the first test). A period of 0 selects the full mode.
    void start(double t0, double tf, double period, int listing = 0)
    {
        ALA_Setparam(1, listing, period);
        ALA_Init(t0, tf);
    }
    // Analyses during post-processing and ALA_Finalize write into this file only while it is open.
    void openLog() { sys->perfLog = std::fopen(sys.out().file("log").c_str(), "w"); }
    // Returns what was written and clears the handle. With no log open it returns "" and touches
    // nothing, so calling it again from the destructor is harmless.
    std::string closeLog()
    {
        if (!sys->perfLog) return "";
        std::fclose(sys->perfLog);
        sys->perfLog = nullptr;
        return sys.out().read("log");
    }

    // A job as an analysis leaves it: eigenvalues computed (status 2).
    AlaJob *job(double t, const Eigen &values, int status = 2)
    {
        // Both arrays get size + 1 zeroed entries, so even a job without eigenvalues has non-null
        // arrays. The job is then put in the study's list at time t.
        AlaJob *j = ALA_SetJob(t, nullptr, 0);
        j->n = int(values.size());
        j->re = static_cast<double *>(std::calloc(values.size() + 1, sizeof(double)));
        j->im = static_cast<double *>(std::calloc(values.size() + 1, sizeof(double)));
        for (size_t i = 0; i < values.size(); ++i) {
            j->re[i] = values[i].real();
            j->im[i] = values[i].imag();
        }
        j->status = status;
        ALA_AddJobInList(j->n, t, j);
        return j;
    }
    std::vector<double> jobTimes()
    {
        std::vector<double> t;
        // Walks the study's list through `next`, in list order.
        for (AlaJob *j = a->jobs; j; j = j->next) t.push_back(j->time);
        return t;
    }
};

TEST_F(Study, StartChoosesTheModeTheSamplingAndTheBudget)
{
    struct Case {
        double t0, tf, period;
        int full;
        double next;
        int budget;
    };
    // Next time is t0 + period: 0 + 1 = 1 and 2 + 0.5 = 2.5. The budget is 100 for a span of 10
    // and 2000 for a span of 1000. An end of 1e30 with period 0.5 must give INT_MAX / 2 rather
    // than overflow. Periods of 0 and 5e-11 both select the full mode.
    const Case cases[] = {
        {0, 10, 1, 0, 1, 100},
        {0, 1000, 1, 0, 1, 2000},
        {2, 1e30, 0.5, 0, 2.5, INT_MAX / 2},  // no overflow
        {0, 10, 0, 1, 0, 0},
        {0, 10, 5e-11, 1, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.period);
        *a = AlaStudy{};
        capture.clear();
        start(c.t0, c.tf, c.period);
        // Every active start warns once on the error stream.
        EXPECT_EQ(capture.err(), "Automatic linearization is active and this will slow down the simulation.\n");
        EXPECT_EQ(ALA_IsActive(), 1);
        EXPECT_EQ(ALA_IsFullAnalysisMode(), c.full);
        EXPECT_EQ(ALA_GetFinalTime(), c.tf);
        // 1e20 stands for "no Euler step yet". Each explicit analysis lowers it by fmin (checked
        // at the end of MeasuresOfAnAnalysis).
        EXPECT_EQ(a->smallestEulerStep, 1e20);
        if (c.full) {
            // The full mode never samples, even at a late time.
            EXPECT_EQ(ALA_IsSamplingLinearization(1e9), 0);
            continue;
        }
        EXPECT_EQ(ALA_GetNextLATime(), c.next);
        EXPECT_EQ(a->budget, c.budget);
    }
    // An inactive study starts nothing and says nothing.
    ALA_Setparam(0, 0, 0.1);
    capture.clear();
    *a = AlaStudy{};
    ALA_Init(0, 10);
    EXPECT_EQ(capture.err(), "");
    // Still 0 from the reset, which shows the inactive Init did not run its setup.
    EXPECT_EQ(a->smallestEulerStep, 0.0);
}

TEST_F(Study, InvalidModeStopsTheRun)
{
    for (int mode : {2, -1}) {
        capture.clear();
        // Any mode other than 0 or 1 stops the run with status 1. stopStatus runs the call and
        // returns that status.
        EXPECT_EQ(vkrtest::stopStatus([mode] { ALA_Setparam(mode, 0, 0.1); }), 1);
        EXPECT_EQ(capture.err(), "Invalid value for Automatic Linear analysis mode in LASetParam\n");
    }
}

TEST_F(Study, SamplingTimes)
{
    start(0, 10, 1);
    // The first sampling time is t0 + period = 1, so 0.5 is not sampled.
    EXPECT_EQ(ALA_IsSamplingLinearization(0.5), 0);
    EXPECT_EQ(ALA_IsSamplingLinearization(1.0), 1);
    ALA_SetNextLATime();
    // Advancing moves the sampling time one period, from 1 to 2.
    EXPECT_EQ(ALA_GetNextLATime(), 2.0);
    EXPECT_EQ(ALA_IsSamplingLinearization(1.5), 0);
    ALA_SetFinalTime(1.5);
    EXPECT_EQ(ALA_IsSamplingLinearization(1.5), 1);  // the final time is always sampled
    ALA_HibernateStart();
    EXPECT_EQ(ALA_IsHibernating(), 1);
    EXPECT_EQ(ALA_IsSamplingLinearization(5.0), 0);
    ALA_HibernateStop();
    // After hibernation 5.0 is sampled again, since it lies past the pending time 2.
    EXPECT_EQ(ALA_IsSamplingLinearization(5.0), 1);
}

TEST_F(Study, JacobianEvaluationsTriggerEarlyThenInBursts)
{
    start(0, 10, 1);
    // Steady at first, then a burst, a jump (no burst, the burst count is
    // kept) and a second burst once the ring has forgotten the jump.
    std::vector<double> times;
    for (int c = 0; c <= 10; ++c) times.push_back(1.0 + c);
    for (int c = 11; c <= 31; ++c) times.push_back(11.0 + 0.001 * (c - 10));
    for (int c = 32; c <= 46; ++c) times.push_back(50.0 + 0.001 * (c - 32));
    std::vector<int> fired;
    for (size_t c = 0; c < times.size(); ++c)
        if (ALA_IsJacTriggerALinearization(times[c])) fired.push_back(int(c));
    // Expected pattern: every other evaluation of the eleven evenly spaced ones fires (0, 2, …,
    // 10). In the run spaced 0.001 apart, 19, 24/25 and 30/31 fire. After the jump at index 32,
    // nothing fires until 45/46.
    EXPECT_EQ(fired, (std::vector<int>{0, 2, 4, 6, 8, 10, 19, 24, 25, 30, 31, 45, 46}));

    // Asleep, nothing triggers, but the evaluations are seen.
    ALA_HibernateStart();
    int count = a->jacCount;
    EXPECT_EQ(ALA_IsJacTriggerALinearization(60.0), 0);
    // The evaluation is still counted while hibernating, so the count stays current when the study
    // wakes.
    EXPECT_EQ(a->jacCount, count + 1);
    ALA_HibernateStop();
}

TEST_F(Study, BudgetCapsTheJacobianTriggers)
{
    start(0, 50, 1);  // budget 100
    int fired = 0;
    // Two thousand nearly equal times fire 101 triggers against the budget of 100, as the expected
    // count fixes it.
    for (int c = 0; c < 2000; ++c) fired += ALA_IsJacTriggerALinearization(1.0 + 1e-9 * c);
    EXPECT_EQ(fired, 101);
    // The full mode leaves every Jacobian evaluation to the integrator.
    start(0, 50, 0);
    EXPECT_EQ(ALA_IsJacTriggerALinearization(1.0), 0);
}

TEST_F(Study, MeasuresOfAnAnalysis)
{
    const double twoPi = 6.283185307179586;
    struct Case {
        Eigen values;
        double euler, frequency, damping;
        int unstable;
    };
    // The expected numbers fit these worked values. For -2: Euler step 2·2/2² = 1, frequency 2/2π,
    // damping 2/2 = 1. For -1±i: 2·1/2 = 1, √2/2π, 1/√2. For -5 alongside -1e-13: step 2·5/25 =
    // 0.4, and the near-zero eigenvalue flags instability. With -1 and -2±2i, the step is min(2,
    // 4/8) = 0.5, while frequency and damping come from -2±2i, the largest modulus √8.
    const Case cases[] = {
        {{{-2, 0}}, 1.0, 2 / twoPi, 1.0, 0},
        {{{-1, 1}, {-1, -1}}, 1.0, std::sqrt(2.0) / twoPi, 1 / std::sqrt(2.0), 0},
        {{{-1e-13, 0}, {-5, 0}}, 0.4, 5 / twoPi, 1.0, 1},
        {{{0, 0}, {0, 0}}, 1e30, 0.0, -1.0, 1},
        {{{-1, 0}, {-2, 2}, {-2, -2}}, 0.5, std::sqrt(8.0) / twoPi, 2 / std::sqrt(8.0), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.values.size());
        start(0, 10, 1);
        // Kind 1 marks explicit analyses. Kind 2 (below) gives no Euler step.
        a->kind = 1;
        openLog();
        AlaJob *j = job(0.25, c.values);
        ALA_PostProcessList();
        // Post-processing moves a computed job from status 2 to 3.
        EXPECT_EQ(j->status, 3);
        EXPECT_DOUBLE_EQ(j->eulerStep, c.euler);
        EXPECT_DOUBLE_EQ(j->frequency, c.frequency);
        EXPECT_DOUBLE_EQ(j->damping, c.damping);
        EXPECT_EQ(a->instability, c.unstable);
        EXPECT_EQ(a->smallestEulerStep, std::fmin(1e20, j->eulerStep));
        EXPECT_EQ(a->largestFrequency, j->frequency);
        // An "LA" line holds the time, the frequency twice and the damping.
        EXPECT_EQ(closeLog(), format("LA;%025.14e;%025.14e;%025.14e;%025.14e\n", 0.25, j->frequency,
                                     j->frequency, j->damping));
        // Finalizing between cases empties the job list (the footer test checks it ends null).
        ALA_Finalize();
    }
    // The study keeps the extremes over its analyses; implicit ones have no
    // Euler step.
    start(0, 10, 1);
    a->kind = 1;
    job(1, {{-2, 0}});
    job(2, {{-1, 0}, {-2, 2}, {-2, -2}});
    ALA_PostProcessList();
    // The smaller of the two steps, 1 and 0.5.
    EXPECT_EQ(a->smallestEulerStep, 0.5);
    EXPECT_DOUBLE_EQ(a->largestFrequency, std::sqrt(8.0) / twoPi);
    a->kind = 2;
    AlaJob *implicit = job(3, {{-4, 0}});
    ALA_PostProcessList();
    EXPECT_EQ(implicit->eulerStep, 0.0);
    // The implicit job's zero step does not lower the study's smallest step.
    EXPECT_EQ(a->smallestEulerStep, 0.5);
}

TEST_F(Study, RejectedStepDropsItsAnalyses)
{
    struct Case {
        std::vector<double> times;  // in the order of creation
        double back;
        std::vector<double> kept;
        int index;
        double next;  // sampling time afterwards; it was 4
    };
    const Case cases[] = {
        {{1, 2, 3}, 2, {1}, 1, 2},
        {{2.5, 1, 3}, 2, {1}, 2, 2},  // the head goes too
        {{1, 1.5, 3.5}, 2, {1, 1.5}, 2, 2},
        {{3, 3.5}, 2, {}, 0, 2},
        {{3, 3.5}, 0.5, {}, 0, 1},  // never before the first sampling time
        {{1, 2}, 5, {1, 2}, 2, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.back);
        start(0, 10, 1);
        // Three advances move the next sampling time from 1 to 4, the "it was 4" of each case.
        for (int k = 0; k < 3; ++k) ALA_SetNextLATime();
        for (double t : c.times) job(t, {{-1, 0}});
        ALA_ClearJob_After_Time(c.back);
        // Jobs at or after the rejected time go: with back = 2, the jobs at 2 and 3 are dropped
        // and 1 and 1.5 stay.
        EXPECT_EQ(jobTimes(), c.kept);
        EXPECT_EQ(ALA_GetIndex(), c.index);
        EXPECT_EQ(ALA_GetNextLATime(), c.next);
        ALA_Finalize();
    }
    // Inactive: nothing is dropped.
    start(0, 10, 1);
    job(3, {{-1, 0}});
    // Mode 0 makes the clear below a no-op even for back = 0.
    ALA_Setparam(0, 0, 1);
    ALA_ClearJob_After_Time(0);
    EXPECT_EQ(jobTimes(), std::vector<double>{3});
}

TEST_F(Study, SamplingTimeGoesBackToTheGridAfterATime)
{
    start(0, 10, 1);
    for (int k = 0; k < 4; ++k) ALA_SetNextLATime();  // 5
    ALA_ResetTime(2.5);
    // From 5, a reset to 2.5 goes to the next grid point, 3. A reset to exactly 3.0 goes past it
    // to 4.
    EXPECT_EQ(ALA_GetNextLATime(), 3.0);
    for (int k = 0; k < 2; ++k) ALA_SetNextLATime();
    ALA_ResetTime(3.0);
    EXPECT_EQ(ALA_GetNextLATime(), 4.0);
    ALA_IncrementIndex();
    ALA_ResetIndex(7);
    ALA_IncrementIndex();
    // ResetIndex replaces the earlier increment's effect, so one increment after it gives 8.
    EXPECT_EQ(ALA_GetIndex(), 8);
}

TEST_F(Study, FooterOfTheLog)
{
    const std::string open = "   <footer>\n", close = "   </footer>\n";
    const std::string valid = "      <euler_step_computation>valid</euler_step_computation>\n";
    const std::string stable = "      <numerical_instability>no</numerical_instability>\n";

    // Explicit analyses listed in time order, a failed one without points.
    start(0, 10, 1, 1);
    a->kind = 1;
    job(2, {{-2, 0}});
    job(1, {{-1, 1}, {-1, -1}});
    // A failed job (status 0, no values) is still listed and counted. The jobs added at 2, 1 and
    // 1.5 appear sorted as 1, 1.5, 2. Both explicit steps are 1, hence max_euler_step 1.
    job(1.5, {}, 0);
    ALA_PostProcessList();
    // Opened only after post-processing, so the log holds the footer without any LA lines.
    openLog();
    ALA_Finalize();
    std::string expected = open + valid + format("      <max_euler_step>%025.14e</max_euler_step>\n", 1.0) +
                           stable + "      <number_of_la>3</number_of_la>\n" + "      <eigenvalues>\n" +
                           format("         <eigenvalue t=\"%025.14e\">\n", 1.0) +
                           format("            <point x=\"%025.14e\" y=\"%025.14e\"/>\n", -1, 1) +
                           format("            <point x=\"%025.14e\" y=\"%025.14e\"/>\n", -1, -1) +
                           "         </eigenvalue>\n" + format("         <eigenvalue t=\"%025.14e\">\n", 1.5) +
                           "         </eigenvalue>\n" + format("         <eigenvalue t=\"%025.14e\">\n", 2.0) +
                           format("            <point x=\"%025.14e\" y=\"%025.14e\"/>\n", -2, 0) +
                           "         </eigenvalue>\n" + "      </eigenvalues>\n" + close;
    EXPECT_EQ(closeLog(), expected);
    // Finalizing frees the job list.
    EXPECT_EQ(a->jobs, nullptr);

    struct Case {
        int kind;
        Eigen values;
        std::string verdict;
    };
    // The eigenvalues ±i give an invalid Euler step and instability "yes". An implicit analysis
    // reports "not_available" and no instability line. No analysis gives neither line and a count
    // of 0. Listing is 0 here, so no eigenvalue section appears.
    const Case cases[] = {
        {1, {{0, 1}, {0, -1}},
         "      <euler_step_computation>invalid</euler_step_computation>\n"
         "      <numerical_instability>yes</numerical_instability>\n"},
        {2, {{-3, 0}}, "      <euler_step_computation>not_available</euler_step_computation>\n"},
        {0, {}, ""},  // no analysis
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        start(0, 10, 1);
        a->kind = c.kind;
        if (c.kind) job(1, c.values);
        ALA_PostProcessList();
        openLog();
        ALA_Finalize();
        std::string count = c.kind ? "1" : "0";
        EXPECT_EQ(closeLog(), open + c.verdict + "      <number_of_la>" + count + "</number_of_la>\n" + close);
    }
    // An inactive study writes nothing.
    ALA_Setparam(0, 0, 1);
    openLog();
    ALA_Finalize();
    EXPECT_EQ(closeLog(), "");
}

// Pairs each computed eigenvalue with the nearest unused expected one.
void expectSameEigenvalues(const AlaJob *job, Eigen expected, double tolerance)
{
    // With equal counts, every computed value finds an unused expected one. The tolerance grows
    // with 1 + |expected|.
    ASSERT_EQ(job->n, int(expected.size()));
    std::vector<bool> used(expected.size());
    for (int i = 0; i < job->n; ++i) {
        std::complex<double> z(job->re[i], job->im[i]);
        size_t best = 0;
        double distance = 1e300;
        for (size_t k = 0; k < expected.size(); ++k)
            if (!used[k] && std::abs(z - expected[k]) < distance) {
                distance = std::abs(z - expected[k]);
                best = k;
            }
        used[best] = true;
        EXPECT_LT(distance, tolerance * (1.0 + std::abs(expected[best]))) << z;
    }
}

// The chain of 70 masses (140 states, sparse form) and of 3 masses (dense).
TEST(StudyOfAChain, EigenvaluesOfTheWholeModelInClosedForm)
{
    for (int masses : {3, 70}) {
        SCOPED_TRACE(masses);
        vkrtest::MessageCapture capture;
        chain::params() = chain::Params{};
        chain::params().masses = masses;
        const int n = 2 * masses;
        LASystem sys(n, n);
        sys->eval = chain::eval;
        // A request file without times: no selection, every state is free.
        sys.request("0\n");
        // Active, with listing on, over 0..1.
        ALA_Setparam(1, 1, 0.1);
        ALA_Init(0, 1);
        std::vector<double> y(n);
        // Nonzero states so that restoring them is actually tested.
        for (int i = 0; i < n; ++i) y[i] = 0.01 * std::cos(i);
        std::vector<double> y0 = y;
        // Selector 2 with no derivative array runs the explicit analysis (kind 1). The implicit
        // test passes 1 with yp and gets kind 2.
        ALA_TriggerALinearAnalysis(2, sys.get(), n, 0.3, y.data(), nullptr);
        // The analysis hands back the state vector exactly as it got it.
        EXPECT_EQ(y, y0);
        AlaJob *job = sys->ala->jobs;
        ASSERT_NE(job, nullptr);
        // Status 2: eigenvalues computed, not yet post-processed.
        EXPECT_EQ(job->status, 2);
        EXPECT_EQ(sys->ala->kind, 1);
        expectSameEigenvalues(job, chain::eigenvalues(), 1e-7);
        ALA_Finalize();
    }
}

TEST(StudyOfAChain, FixedStatesOfARequestAreLeftOut)
{
    vkrtest::MessageCapture capture;
    chain::params() = chain::Params{};
    chain::params().masses = 3;
    LASystem sys(6, 6);
    sys->eval = chain::eval;
    // The first mass held: the other two are a chain of two between walls.
    sys.request("1\n1.0\n2 fixed states\n0 1\n0\n1\n0\n");
    ALA_Setparam(1, 0, 0.1);
    ALA_Init(0, 1);
    std::vector<double> y(6, 0.0);
    ALA_TriggerALinearAnalysis(2, sys.get(), 6, 0.3, y.data(), nullptr);
    AlaJob *job = sys->ala->jobs;
    ASSERT_NE(job, nullptr);
    // Switched to two masses only after the analysis, so chain::eigenvalues gives the reduced
    // chain's values.
    chain::params().masses = 2;
    expectSameEigenvalues(job, chain::eigenvalues(), 1e-7);
    ALA_Finalize();
}

// Its state matrix has a row of NaNs.
void notANumber(VKRSystem *, double, double *y, double *ydot, int, int *)
{
    // Rows 0 and 2 match the columns of m above, so the model's state matrix is the probed matrix.
    ydot[0] = y[0] + 4 * y[1] + 7 * y[2];
    ydot[1] = std::nan("");
    ydot[2] = 3 * y[0] + 6 * y[1] + 9 * y[2];
}

TEST(StudyOfAChain, FailedEigenvaluesGiveNoLine)
{
    // Whether this LAPACK fails on that matrix at all.
    const double nan = std::nan("");
    // lwork 27 is n·(n + 6), LAPACK's minimum for sense "V". The four trailing 1s are the lengths
    // of the character arguments.
    int n = 3, lwork = 27, ilo, ihi, info = 0, iwork[6];
    double m[] = {1, nan, 3, 4, nan, 6, 7, nan, 9}, wr[3], wi[3], v[9], s[3], rce[3], rcv[3], w[27], ab;
    dgeevx_("N", "N", "V", "V", &n, m, &n, wr, wi, v, &n, v, &n, &ilo, &ihi, s, &ab, rce, rcv, w, &lwork,
            iwork, &info, 1, 1, 1, 1);
    if (info == 0) GTEST_SKIP() << "this LAPACK computes eigenvalues of NaN";

    vkrtest::MessageCapture capture;
    LASystem sys(3, 3);
    sys->eval = notANumber;
    sys.request("0\n");
    ALA_Setparam(1, 0, 0.1);
    ALA_Init(0, 1);
    sys->perfLog = std::fopen(sys.out().file("log").c_str(), "w");
    double y[] = {0.0, 0.0, 0.0};
    // Cleared so only the analysis's own messages are checked.
    capture.clear();
    ALA_TriggerALinearAnalysis(2, sys.get(), 3, 0.5, y, nullptr);
    ALA_PostProcessList();
    ASSERT_NE(sys->ala->jobs, nullptr);
    // Status 0 marks the failed analysis.
    EXPECT_EQ(sys->ala->jobs->status, 0);
    EXPECT_NE(capture.err().find("could not be computed"), std::string::npos) << capture.err();
    std::fclose(sys->perfLog);
    sys->perfLog = nullptr;
    // Post-processing writes no LA line for the failed job.
    EXPECT_EQ(sys.out().read("log"), "");
    ALA_Finalize();
}

// The chain as an implicit model: r(t, y, y') = f(y) - y'.
int chainResidual(VKRSystem *s, double t, double *y, double *yp, double *delta, int *)
{
    // chain::eval writes f(y) into delta; subtracting yp gives the residual.
    chain::eval(s, t, y, delta, 0, nullptr);
    for (int i = 0; i < 2 * chain::params().masses; ++i) delta[i] -= yp[i];
    return 0;
}

TEST(StudyOfAChain, ImplicitAnalysisOfEveryState)
{
    vkrtest::MessageCapture capture;
    chain::params() = chain::Params{};
    chain::params().masses = 3;
    LASystem sys(6, 6);
    sys->residual = chainResidual;
    // A request fixing states does not narrow the implicit analysis.
    sys.request("1\n1.0\n2 fixed states\n0 1\n0\n1\n0\n");
    ALA_Setparam(1, 0, 0.1);
    ALA_Init(0, 1);
    std::vector<double> y(6, 0.0), yp(6, 0.0);
    for (int i = 0; i < 6; ++i) y[i] = 0.01 * i;
    // Selector 1 with yp runs the implicit analysis on all six states, so the full three-mass
    // eigenvalues are expected.
    ALA_TriggerALinearAnalysis(1, sys.get(), 6, 0.5, y.data(), yp.data());
    AlaJob *job = sys->ala->jobs;
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(sys->ala->kind, 2);
    ASSERT_EQ(job->status, 2);
    expectSameEigenvalues(job, chain::eigenvalues(), 1e-7);
    ALA_PostProcessList();
    EXPECT_EQ(job->eulerStep, 0.0);

    sys->perfLog = std::fopen(sys.out().file("log").c_str(), "w");
    ALA_Finalize();
    std::fclose(sys->perfLog);
    sys->perfLog = nullptr;
    // Listing is off, and implicit analyses have no instability verdict, so only the step verdict
    // and the count appear.
    EXPECT_EQ(sys.out().read("log"), "   <footer>\n"
                                     "      <euler_step_computation>not_available</euler_step_computation>\n"
                                     "      <number_of_la>1</number_of_la>\n"
                                     "   </footer>\n");
}

}  // namespace
