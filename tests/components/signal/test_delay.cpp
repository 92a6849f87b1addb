// Delay buffers: start-up and read-back in variable-step runs, storage in
// fixed-step runs, merging, spacing, full buffers (drop, growth, thinning),
// explicit pairs, bad handles and the end of the run.
#include <vector>

#include "components/signal/vkr_delay_internal.h"
#include "tests/components/signal/signal_support.h"

namespace {

using namespace sigtest;
using comptest::near;
using comptest::stopStatus;
using vkrcomp::delayBuffer;

class Delay : public SignalTest {
protected:
    // Every call of a fixed-step buffer stores its sample at once.
    void FixedStep() { SetIsUsingFixedSolver(101); }
    // Reads the buffer in a free evaluation (mode 0) at time t.
    double Read(int h, double t, double u)
    {
        Eval(0, t);
        return delay_(&h, &t, &u);
    }
    std::vector<double> Times(int h)
    {
        // Walks the ring from its oldest slot, start, for count entries and wraps an index past
        // capacity back to the front, so the times come out oldest first.
        const vkrcomp::DelayBuffer *d = delayBuffer(h);
        std::vector<double> times;
        for (int k = 0; k < d->count; k++) {
            int s = d->start + k;
            times.push_back(d->times[s >= d->capacity ? s - d->capacity : s]);
        }
        return times;
    }
    double At(int h, double query)
    {
        const vkrcomp::DelayBuffer *d = delayBuffer(h);
        // Interpolates the ring's samples at the query time directly, without storing anything or
        // touching the evaluation mode.
        return bisect(d->start, d->count, d->capacity, query, d->times, d->values);
    }
};

double square(double t) { return t * t; }

TEST_F(Delay, VariableStepStoresCandidatesInOutputEvaluationsAndAnnouncesTheFirstDelay)
{
    double delay = 1.0;
    int h = delinit_(&delay);
    const double nan = std::nan("");
    struct Step {
        int mode;
        double t, u, expected;
        int count;
        double event;  // hard time event announced, NaN for none
    } steps[] = {
        {0, 0.0, 5.0, 5.0, -1, nan},   // nothing stored: the input itself
        {1, 0.1, 6.0, 5.0, 1, nan},    // the candidate becomes the first sample
        {0, 0.5, 7.0, 5.0, 1, nan},    // history too short: the oldest value
        {2, 0.6, 8.0, 5.0, 1, nan},    // first delay ends after this evaluation
        {5, 0.7, 9.0, 5.0, 1, nan},    // a perturbation stores nothing
        {1, 0.8, 10.0, 5.0, 2, nan},   // stores (0.6, 8)
        {2, 1.2, 11.0, 6.0, 2, 1.0},   // locked past the first delay: located there
        {0, 1.0, 12.0, 5.0, 2, nan},   // free at the first delay: no more events
        {1, 1.3, 13.0, 6.5, 3, nan},   // stores (1.0, 12); 0.3 between (0, 5) and (0.6, 8)
        {2, 1.5, 0.0, 7.5, 3, nan},
        {1, 1.5, 0.0, 7.5, 3, nan},    // not after the candidate: nothing stored
    };
    // Mode 1 is an output evaluation, 2 a locked one and 5 a perturbation. Where no event is
    // expected the new flag must not be 6, because HardEvent reads an event only under that flag.
    // The last-but-two step reads 0.3 from samples 0 and 0.6: 5 + 0.5 * (8 - 5) = 6.5.
    for (const Step &s : steps) {
        Eval(s.mode, s.t);
        double t = s.t, u = s.u;
        EXPECT_TRUE(near(delay_(&h, &t, &u), s.expected)) << s.t;
        EXPECT_EQ(delayBuffer(h)->count, s.count) << s.t;
        if (std::isnan(s.event))
            EXPECT_NE(NewFlag(), 6) << s.t;
        else
            EXPECT_EQ(HardEvent(), s.event) << s.t;
    }
    EXPECT_EQ(Times(h), (std::vector<double>{0.0, 0.6, 1.0}));
}

TEST_F(Delay, RequestedDelayIsCappedAtTheBuffersDelayAndZeroGivesTheInput)
{
    FixedStep();
    double delay = 2.0;
    int h = delinit_(&delay);
    for (double t : {0.0, 1.0, 2.0}) Read(h, t, square(t));
    struct Case {
        double requested, expected;
    } cases[] = {
        {0.5, 6.5},   // between (2, 4) and (3, 9)
        {1.0, 4.0},   // exactly a sample
        {2.0, 1.0},
        {5.0, 1.0},   // capped at 2
        {0.0, 9.0},   // the input
        {-1.0, 9.0},
    };
    for (const Case &c : cases) {
        // Every call repeats t = 3 with u = 9. The first stores (3, 9), and later calls replace
        // that sample instead of adding one. A request of 0.5 reads at 2.5: 4 + 0.5 * (9 - 4) =
        // 6.5.
        double t = 3.0, u = 9.0, s = c.requested;
        EXPECT_EQ(vdelay_(&h, &t, &u, &s), c.expected) << c.requested;
    }
    EXPECT_EQ(delayBuffer(h)->count, 4);  // the repeated time replaced the sample
}

TEST_F(Delay, CollinearSamplesMergeAndCloseOnesAreDroppedWithASpacing)
{
    FixedStep();
    double delay = 2.5;
    int ramp = delinit_(&delay);
    // Each new sample of the ramp 2k is collinear with the newest two, so it replaces the newest,
    // and only 0, 1 and the latest time stay.
    for (int k = 0; k <= 9; k++) Read(ramp, k, 2.0 * k);
    EXPECT_EQ(Times(ramp), (std::vector<double>{0.0, 1.0, 9.0}));
    // Delay 2.5 at t = 9 reads at 6.5, between (1, 2) and (9, 18): 2 + 5.5 * 2 = 13.
    EXPECT_EQ(Read(ramp, 9.0, 18.0), 13.0);

    int slots = 100, instance = 1;
    double spacing = 0.25;
    int spaced = delinit3_(&delay, &slots, &spacing, "CD001", &instance);
    // With spacing 0.25 the run keeps 0.5, because it lies 0.3 after 0.2, and 0.8, because it lies
    // 0.3 after 0.5. It drops 0.3, 0.4, 0.6 and 0.7, which lie closer than 0.25 to the newest
    // sample.
    for (int k = 0; k <= 8; k++) Read(spaced, 0.1 * k, square(0.1 * k));
    // The first three always; then only 0.25 or more after the newest.
    EXPECT_EQ(Times(spaced), (std::vector<double>{0.0, 0.1, 0.2, 0.5, 0.1 * 8}));
}

TEST_F(Delay, FullBufferDropsItsOldestOnlyWhenTheNextStillReachesADelayBack)
{
    FixedStep();
    auto u = [](double t) { return 10.0 * t * t + 1.0; };
    struct Case {
        const char *what;
        double delay;
        std::vector<double> times;  // the first four fill the buffer
        int capacity;
        std::vector<double> kept;
    } cases[] = {
        {"drop", 1.0, {0.0, 0.5, 1.0, 1.5, 2.0}, 4, {0.5, 1.0, 1.5, 2.0}},
        // The oldest is a delay old, the next is not: dropping it would lose
        // the value a delay ago.
        {"grow", 1.0, {0.0, 0.6, 0.7, 0.8, 1.05}, 8, {0.0, 0.6, 0.7, 0.8, 1.05}},
        {"young", 5.0, {0.0, 1.0, 2.0, 3.0, 4.0}, 8, {0.0, 1.0, 2.0, 3.0, 4.0}},
    };
    for (const Case &c : cases) {
        double delay = c.delay;
        int slots = 4;
        int h = delinit2_(&delay, &slots);
        double last = 0.0;
        // Every sample goes through Read in a fixed-step run, so each call stores it at once and
        // returns the delayed value for that time.
        for (double t : c.times) last = Read(h, t, u(t));
        EXPECT_EQ(delayBuffer(h)->capacity, c.capacity) << c.what;
        EXPECT_EQ(Times(h), c.kept) << c.what;
        double t = c.times.back(), q = t - c.delay;
        double t0 = c.kept[0], t1 = c.kept[1];
        // The expected value is the oldest kept sample when the query lies at or before it,
        // otherwise a line between the two oldest. In "drop" the query is 2 - 1 = 1, which equals
        // kept[1], so the value is u(1) = 11.
        double expected = q <= t0 ? u(t0) : (u(t0) * (t1 - q) + u(t1) * (q - t0)) / (t1 - t0);
        EXPECT_TRUE(near(last, expected)) << c.what;
    }
}

TEST_F(Delay, GrowingAWrappedRingKeepsTheAgeOrder)
{
    FixedStep();
    double delay = 3.0;
    int slots = 4;
    int h = delinit2_(&delay, &slots);
    // At t = 4 the query is 4 - 3 = 1. The second-oldest sample (1) still reaches it, so 0 is
    // dropped and 4 takes its slot, which wraps the ring.
    for (double t : {0.0, 1.0, 2.0, 3.0, 4.0}) Read(h, t, square(t));
    ASSERT_EQ(delayBuffer(h)->start, 1);  // 4 went into the slot of 0
    // At 4.5 the query is 1.5 and the second-oldest sample is 2, so nothing can be dropped and the
    // capacity doubles.
    Read(h, 4.5, square(4.5));
    EXPECT_EQ(delayBuffer(h)->capacity, 8);
    EXPECT_EQ(Times(h), (std::vector<double>{1.0, 2.0, 3.0, 4.0, 4.5}));
    struct Case {
        double query, expected;
    } cases[] = {{0.5, 1.0}, {1.0, 1.0}, {1.5, 2.5}, {3.0, 9.0}, {4.25, 18.125}, {9.0, 20.25}};
    for (const Case &c : cases) EXPECT_EQ(At(h, c.query), c.expected) << c.query;
}

TEST_F(Delay, ASecondSampleAtTheSameTimeReplacesTheNewest)
{
    FixedStep();
    double delay = 0.5;
    int h = delinit_(&delay);
    for (double t : {0.0, 1.0, 2.0}) Read(h, t, square(t));
    Read(h, 3.0, 5.0);
    EXPECT_EQ(Read(h, 3.0, 7.0), 5.5);  // halfway between (2, 4) and (3, 7)
    EXPECT_EQ(Times(h), (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
    EXPECT_EQ(At(h, 3.0), 7.0);
    // Once collinear samples merge, a repeated time must not reach the slope.
    for (double u : {9.0, 11.0}) Read(h, 4.0, u);
    EXPECT_EQ(Times(h), (std::vector<double>{0.0, 1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(At(h, 3.5), 9.0);
}

TEST_F(Delay, ABufferAtItsSizeLimitIsThinnedWithAMessage)
{
    struct Limit {
        // The RAII guard puts the global limit back when the test ends, even if an assertion
        // returns early.
        int saved = vkrcomp::delayGrowthLimit;
        Limit() { vkrcomp::delayGrowthLimit = 15; }
        ~Limit() { vkrcomp::delayGrowthLimit = saved; }
    } limit;
    FixedStep();
    struct Case {
        const char *owner;
        const char *message;
    } cases[] = {
        {"CD001", "Warning in CD001 instance 2\nReduced buffer size from 8 to 4 at t=8.000000\n"},
        {nullptr, "Reduced buffer size from 8 to 4 at t=8.000000\n"},
    };
    for (const Case &c : cases) {
        double delay = 100.0;
        int h = delinitialize(delay, 8, 0.0, c.owner, 2);
        // Delay 100 keeps every sample young, so nothing can be dropped. With the growth limit
        // lowered to 15, the full ring of 8 is thinned instead of grown: it keeps 0, 2, 4 and 6
        // and then takes 8.
        for (int k = 0; k <= 8; k++) Read(h, k, square(k));
        // An owner name adds a warning line with the instance number; a null owner gives only the
        // reduction line.
        EXPECT_EQ(TakeErr(), c.message);
        EXPECT_EQ(delayBuffer(h)->capacity, 8);
        EXPECT_EQ(Times(h), (std::vector<double>{0.0, 2.0, 4.0, 6.0, 8.0}));
    }
}

TEST_F(Delay, UnsuitableSlotNumbersAreClampedWithAMessage)
{
    double delay = 1.0;
    int three = 3, zero = 0, instance = 1;
    double spacing = 0.0;
    int a = delinit2_(&delay, &three);
    EXPECT_EQ(TakeErr(),
              "\n\nIn call to delinit2 number of data points is unsuitable\nSupplied value 3 changed to 4\n");
    int b = delinit3_(&delay, &zero, &spacing, "CD001", &instance);
    EXPECT_EQ(TakeErr(),
              "\n\nIn call to delinit3 number of data points is unsuitable\nSupplied value 0 changed to 4\n");
    // delinitialize also clamps the bad count to 4, but it prints no message.
    int c = delinitialize(delay, -5, 0.0, nullptr, 0);  // no message, still a usable ring
    EXPECT_EQ(Err(), "");
    // Handles are numbered in creation order from 0.
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{0, 1, 2}));
    for (int h : {a, b, c}) EXPECT_EQ(delayBuffer(h)->capacity, 4);
}

TEST_F(Delay, IllegalHandlesStopTheRun)
{
    double delay = 1.0;
    delinit_(&delay);
    double t = 0.0, u = 1.0, s = 1.0;
    struct Case {
        int handle;
        const char *name;
        std::function<void(int *)> call;
    } cases[] = {
        {1, "vdelay", [&](int *h) { vdelay_(h, &t, &u, &s); }},
        {-1, "delay", [&](int *h) { delay_(h, &t, &u); }},
        {7, "delay", [&](int *h) { delayf_(h, &t, &u); }},
    };
    // Only handle 0 exists, so the message gives the range 0,...,0. delayf_ reports its illegal
    // index under the name "delay".
    for (const Case &c : cases) {
        int h = c.handle;
        EXPECT_EQ(stopStatus([&] { c.call(&h); }), 1);
        EXPECT_EQ(TakeErr(), "\n\nIllegal call to " + std::string(c.name) + " with index (" +
                                 std::to_string(c.handle) +
                                 ")\nValue of index must be in range 0,...,0\nTerminating program\n\n");
    }
}

TEST_F(Delay, ExplicitPairsAppendInTimeOrderOnly)
{
    double delay = 1.0;
    int h = delinit_(&delay);
    struct Pair {
        double t, u;
        const char *message;
    } pairs[] = {
        {0.0, 1.0, ""},
        {1.0, 3.0, ""},
        {1.0, 5.0,
         "\n\nAttempt to add an illegal data pair in delayf\nTime value is 1 should be greater "
         "than last entry time 1\n\n"},
        {2.0, 4.0, ""},
    };
    for (const Pair &p : pairs) {
        double t = p.t, u = p.u;
        // Pairs are added during a locked evaluation at t = 10, far from their own times, and
        // still announce no hard event.
        Eval(2, 10.0);
        // A pair whose time is not after the newest is refused with a message and not stored, so
        // 1.0 keeps the value 3.
        delayf_(&h, &t, &u);
        EXPECT_EQ(TakeErr(), p.message) << p.t;
        EXPECT_NE(NewFlag(), 6);  // pairs announce no event
    }
    EXPECT_EQ(Times(h), (std::vector<double>{0.0, 1.0, 2.0}));
    // 1.5 lies between (1, 3) and (2, 4): 3.5.
    EXPECT_EQ(At(h, 1.5), 3.5);
    EXPECT_EQ(delayBuffer(h)->initialDelay, 1);
}

TEST_F(Delay, FixedStepBuffersAnnounceNothingAndNeverWait)
{
    FixedStep();
    double delay = 1.0;
    int h = delinit_(&delay);
    Eval(2, 5.0);
    double t = 5.0, u = 2.0;
    // The first fixed-step call stores (5, 2) and has no history yet, so it returns the input.
    EXPECT_EQ(delay_(&h, &t, &u), 2.0);
    EXPECT_EQ(delayBuffer(h)->count, 1);
    t = 7.0;
    // At t = 7 the query 6 lies after the only sample, so the read gives its value. The flag stays
    // at the mode set by Eval, with no event.
    EXPECT_EQ(delay_(&h, &t, &u), 2.0);
    EXPECT_EQ(NewFlag(), 2);
}

TEST_F(Delay, TheEndOfTheRunFreesEveryBuffer)
{
    double delay = 1.0;
    delinit_(&delay);
    delinit_(&delay);
    // The end of the run frees every buffer, so handle 0 no longer resolves, and the next delinit_
    // starts numbering from 0 again.
    EndRun();
    EXPECT_EQ(delayBuffer(0), nullptr);
    EXPECT_EQ(delinit_(&delay), 0);  // a new table, registered again
    EndRun();
    EXPECT_EQ(delayBuffer(0), nullptr);
}

}  // namespace
