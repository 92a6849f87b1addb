/*
 * Drives the discontinuity protocol the way a generated model evaluation does. A locked evaluation
 * sets the step times, and each submodel runs between disini_ and getnfg_. resdis then merges that
 * submodel's value into the evaluation's flag and records a message. The tests pin down the merge
 * order of report values against hard and smooth time events, and which event times count inside
 * the step. They also cover fatal paths, panic step reductions, sample requests, input changes
 * turned into user-triggered events, and the end-of-run reset. Pending event times are read back
 * through GetTimeDiscon and GetTimeSmoothDiscon.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace {

// One locked evaluation at time t after an accepted step at tLast: reports
// are handed to resdis exactly as the generated evaluation does.
class Disc : public ::testing::Test {
protected:
    vkrtest::MessageCapture cap;
    vkrtest::CurrentSystem current{2, 4, 2, 0};
    VKRSystem *sys = current.get();
    // flag collects the evaluation's merged result and entry is the value each component starts
    // from. resdis sets reductionSeen once a panic reduction has been requested.
    int flag = 2, entry = 2, reductionSeen = 0;

    void SetUp() override
    {
        ASSERT_NE(sys, nullptr);
        // Clearing firstCall makes each evaluation an ordinary one. stepEndTime 10 is what
        // GetFutureTimeDiscon reports before any later event is announced.
        sys->firstCall = 0;
        sys->stepEndTime = 10.0;
        int warm = 0;
        // Value 0 keeps smooth events smooth, while ColdStartTurnsSmoothEventsHard sets 1 instead.
        SetDistimFlag(&warm);
        cap.clear();
    }

    void locked(double t, double tLast = 0.0)
    {
        // Both step times and the simulation time are set before any report, because events are
        // judged against the last accepted step and this step.
        SetTimeAtLastStep(tLast);
        SetSimTime(t);
        SetTimeAtThisStep(t);
        flag = entry = 2;
        reductionSeen = 0;
    }

    // Runs one component: its body sees old = new = working = flag.
    template <class Body> void component(const char *name, int instance, Body body)
    {
        // working starts at entry, and disini_ seeds the old and new flags with that value.
        int working = entry;
        int v = working;
        disini_(&v);
        body(working);
        // A body that wrote a report value above 2 keeps it; otherwise the value comes from the
        // new flag raised by the report calls.
        if (working <= 2)
            working = getnfg_();
        resdis(sys, &flag, &working, &entry, name, instance, &reductionSeen);
        // After resdis, working is back at entry unless a panic reduction was requested.
        EXPECT_TRUE(reductionSeen || working == entry);
    }
    void report(int value)
    {
        component("RP00", 1, [&](int &w) { w = value; });
    }
    void hard(double t)
    {
        component("HT00", 1, [&](int &) { distim_(&t); });
    }
    void smooth(double t)
    {
        component("ST00", 1, [&](int &) { sdistim_(&t); });
    }

    struct Msg {
        std::string text, name;
        int type, instance;
        double time;
    };
    // Copies the ring oldest first, together with each message's stamped time.
    std::vector<Msg> messages()
    {
        std::vector<Msg> out;
        DiscontinuityHandling *dh = sys->discHandling;
        for (int i = 0; i < dh->msgCount; ++i) {
            char text[VKR_DISC_TEXT_LEN], name[VKR_DISC_NAME_LEN] = "";
            int type = -1, inst = -1;
            GetDiscInfoFromList(i, text, &type, name, &inst);
            out.push_back({text, name, type, inst, dh->msgTime[i]});
        }
        return out;
    }
};

// A step of the sequence: a plain report value, or a time event.
struct Step {
    char kind;  // 'r' report value, 'h' hard time event, 's' smooth time event
    double v;
};

struct MergeCase {
    std::vector<Step> steps;
    int merged;
    int messages;   // recorded by the checks
    double at;      // pending event time when merged is 6 or 8
};

TEST_F(Disc, MergeRuleOverReportSequences)
{
    // Value 3 outranks 4 and 5 whichever comes first, and 5 outranks 4. A hard event (6) outranks
    // 3, 4 and any smooth event (8) at an equal or later time, but gives way to 5, while 7 merges
    // nothing. For example, h 0.5 then r 5 ends at 5 with no pending time, and r 3 then h 0.5 ends
    // at 6 with 0.5 pending.
    const std::vector<MergeCase> cases = {
        {{}, 2, 0, 0},
        {{{'r', 2}}, 2, 0, 0},
        {{{'r', 3}}, 3, 1, 0},
        {{{'r', 4}}, 4, 1, 0},
        {{{'r', 5}}, 5, 1, 0},
        {{{'r', 7}}, 2, 1, 0},   // recorded, merges nothing
        {{{'h', 0.5}}, 6, 1, 0.5},
        {{{'s', 0.5}}, 8, 1, 0.5},
        {{{'h', 0.5}, {'r', 3}}, 6, 2, 0.5},
        {{{'s', 0.5}, {'r', 3}}, 8, 2, 0.5},
        {{{'r', 3}, {'h', 0.5}}, 6, 2, 0.5},
        {{{'r', 3}, {'r', 4}}, 3, 2, 0},
        {{{'r', 4}, {'r', 3}}, 3, 2, 0},
        {{{'r', 4}, {'r', 5}}, 5, 2, 0},
        {{{'r', 5}, {'r', 4}}, 5, 2, 0},
        {{{'r', 3}, {'r', 5}}, 3, 2, 0},
        {{{'r', 5}, {'r', 3}}, 3, 2, 0},
        {{{'h', 0.5}, {'r', 4}}, 6, 2, 0.5},
        {{{'h', 0.5}, {'r', 5}}, 5, 2, 0},
        {{{'r', 3}, {'r', 7}}, 3, 2, 0},
        {{{'h', 0.5}, {'r', 7}}, 6, 2, 0.5},
        {{{'s', 0.8}, {'h', 0.5}}, 6, 2, 0.5},   // the later component wins
        {{{'h', 0.8}, {'s', 0.5}}, 8, 2, 0.5},
        {{{'h', 0.5}, {'s', 0.8}}, 6, 1, 0.5},   // later smooth event is dropped
        {{{'s', 0.5}, {'h', 0.5}}, 6, 2, 0.5},   // equal time: hard replaces smooth
        {{{'h', 0.5}, {'s', 0.5}}, 6, 1, 0.5},   // equal time: smooth is dropped
        {{{'h', 0.5}, {'h', 0.8}}, 6, 1, 0.5},   // a later hard event reports nothing
        {{{'h', 0.8}, {'h', 0.5}}, 6, 2, 0.5},
        {{{'s', 0.5}, {'s', 0.8}}, 8, 2, 0.5},   // a pending smooth event reports again
        {{{'s', 0.8}, {'s', 0.5}}, 8, 2, 0.5},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const MergeCase &c = cases[i];
        locked(1.0);
        sys->discHandling->msgCount = 0;  // a fresh ring per case
        for (const Step &s : c.steps) {
            if (s.kind == 'r')
                report(int(s.v));
            else if (s.kind == 'h')
                hard(s.v);
            else
                smooth(s.v);
        }
        EXPECT_EQ(flag, c.merged) << "case " << i;
        EXPECT_EQ(sys->discHandling->msgCount, c.messages) << "case " << i;
        // Only 6 and 8 leave a pending hard or smooth event time. Reading the time in any other
        // case would be fatal, as MissingEventTimeIsFatal shows.
        if (c.merged == 6 || c.merged == 8) {
            double at = c.merged == 6 ? GetTimeDiscon() : GetTimeSmoothDiscon();
            EXPECT_EQ(at, c.at) << "case " << i;
        }
    }
    EXPECT_EQ(cap.err(), "");
}

TEST_F(Disc, EarliestHardEventWinsAndLaterOneMergesNothing)
{
    locked(2.0);
    // The second event is earlier, so it replaces 1.0 and records a second message.
    hard(1.0);
    hard(0.5);
    EXPECT_EQ(flag, 6);
    EXPECT_EQ(GetTimeDiscon(), 0.5);
    EXPECT_EQ(messages().size(), 2u);

    locked(2.0);
    size_t before = messages().size();
    // Reversed, the event at 1.0 is later than the pending 0.5, so it merges and records nothing.
    hard(0.5);
    hard(1.0);
    EXPECT_EQ(flag, 6);
    EXPECT_EQ(GetTimeDiscon(), 0.5);
    EXPECT_EQ(messages().size(), before + 1);  // the second check merged nothing
}

TEST_F(Disc, TimeEventMessageIsStampedTwoDoublesBelowTheEvent)
{
    locked(2.0);
    hard(1.5);
    std::vector<Msg> m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].text, "HT00 instance 1 discontinuity at ");
    // The stamp is two nextnum steps from the event time and lies below it.
    EXPECT_EQ(m[0].time, nextnum(nextnum(1.5, -4.0), -4.0));
    EXPECT_LT(m[0].time, 1.5);

    locked(2.0, -3.0);
    hard(-2.0);
    EXPECT_EQ(messages().back().time, nextnum(nextnum(-2.0, -5.0), -5.0));
}

TEST_F(Disc, EventsOutsideTheStepDoNotReport)
{
    // This step runs from 0.5 to 1.0. Events after 1.0 lie in the future and events at or before
    // 0.5 are stale, so neither kind changes the flag.
    locked(1.0, 0.5);
    EXPECT_EQ(GetFutureTimeDiscon(), 10.0);  // end of the communication step
    hard(3.0);
    smooth(2.0);
    hard(4.0);   // later announcements leave the earliest one
    smooth(2.5);
    hard(0.5);   // at the last accepted step
    smooth(0.2); // before it
    EXPECT_EQ(flag, 2);
    // The future event time falls from the step end, 10.0, to the earliest announcement of either
    // kind, here the smooth one at 2.0.
    EXPECT_EQ(GetFutureTimeDiscon(), 2.0);
    // The result of 4 matches the span from 1.0 to the future event at 2.0 in steps of 0.25; at
    // 2.0 itself no steps remain.
    EXPECT_DOUBLE_EQ(EstimateNumberOfSteps(1.0, 0.25), 4.0);
    EXPECT_EQ(EstimateNumberOfSteps(2.0, 0.25), 0.0);
    // A smooth event that is still in the future does not count as declared.
    EXPECT_EQ(has_smooth_discon_been_declared(0.0, 10.0), 0);
}

TEST_F(Disc, ReportsOutsideALockedEvaluationChangeNothing)
{
    // Modes 0 and 1 are not a locked evaluation, so each report call leaves the new flag at the
    // mode and declares nothing.
    for (int mode : {0, 1}) {
        int v = mode, one = 1, zero = 0;
        double t = 0.5;
        SetTimeAtLastStep(0.0);
        SetTimeAtThisStep(1.0);
        disini_(&v);
        disloc_(&one);
        dishan_(&one, &zero);
        distim_(&t);
        sdistim_(&t);
        EXPECT_EQ(getnfg_(), mode);
        EXPECT_EQ(has_smooth_discon_been_declared(0.0, 1.0), 0);
    }
}

TEST_F(Disc, ReportCallsRaiseTheNewFlag)
{
    locked(1.0);
    int one = 1, zero = 0, two = 2;
    struct C {
        int start;
        int which;  // 0 disloc, 1 dishan locate, 2 dishan no-locate
        int changed;
        int expect;
    };
    // Each case starts from a new flag of c.start. A changed disloc_ or a locating dishan_ lowers
    // 4 or raises 2 to 3, and a non-locating dishan_ raises 2 to 4 but leaves 3 alone. An
    // unchanged report leaves 2, and 6 stays 6.
    const C cases[] = {
        {2, 0, 1, 3}, {4, 0, 1, 3}, {2, 0, 0, 2}, {6, 0, 1, 6},
        {2, 1, 1, 3}, {2, 2, 1, 4}, {4, 1, 1, 3}, {3, 2, 1, 3}, {2, 2, 0, 2},
    };
    for (const C &c : cases) {
        disini_(&two);
        sys->discHandling->newFlag = c.start;
        int changed = c.changed;
        if (c.which == 0)
            disloc_(&changed);
        else
            dishan_(&changed, c.which == 2 ? &one : &zero);
        EXPECT_EQ(getnfg_(), c.expect) << c.start << " " << c.which;
    }
    int f = 2;
    // discon_ updates its first argument directly. With a change, 2 becomes 4 when the third
    // argument is 1 and 3 when it is 0, while a flag of 1 is left as it is.
    discon_(&f, &one, &one);
    EXPECT_EQ(f, 4);
    f = 2;
    discon_(&f, &one, &zero);
    EXPECT_EQ(f, 3);
    f = 1;
    discon_(&f, &one, &zero);
    EXPECT_EQ(f, 1);

    int value = 1, latch = 0, free0 = 0;
    disini_(&two);
    // In a locked evaluation disimp_ returns 0 and raises the new flag to 3. With flag 0 it
    // returns 1 and sets the latch to 1.
    EXPECT_EQ(disimp_(&value, &latch), 0);
    EXPECT_EQ(getnfg_(), 3);
    disini_(&free0);
    EXPECT_EQ(disimp_(&value, &latch), 1);
    EXPECT_EQ(latch, 1);
}

TEST_F(Disc, IncorrectReportStopsTheRun)
{
    // Each of these values, reported over an old value of 2, stops the run.
    for (int bad : {0, 1, 9}) {
        locked(1.0);
        cap.clear();
        // Through the new flag, as a component that resets the protocol would.
        EXPECT_EQ(vkrtest::stopStatus([&] {
                      component("BD00", 1, [&](int &w) {
                          int v = bad;
                          disini_(&v);
                          w = bad;
                      });
                  }),
                  1)
            << "no stop for " << bad;
        EXPECT_EQ(cap.err(), "Submodel has set discontinuity flag to incorrect value " + std::to_string(bad) +
                            "\nOld value was 2\nTerminating program\n\n");
    }
}

TEST_F(Disc, PanicRequestStopsTheMergeOfTheEvaluation)
{
    locked(1.0);
    // stepdn_ sets reductionSeen and leaves the flag at 2. Later checks in the same evaluation
    // then merge and record nothing, so only the panic message remains.
    component("PN00", 3, [](int &) { stepdn_(); });
    EXPECT_EQ(flag, 2);
    EXPECT_EQ(reductionSeen, 1);
    hard(0.5);  // merged nothing
    report(3);
    EXPECT_EQ(flag, 2);
    std::vector<Msg> m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, 1);
    EXPECT_EQ(m[0].text, "PN00 instance 3 request for panic step reduction at ");
    // getredstep reports the request once and then clears it.
    EXPECT_EQ(getredstep(), 1);
    EXPECT_EQ(getredstep(), 0);

    stepdn_();  // same evaluation time: counted once
    getredstep();
    EXPECT_EQ(GetPanicStepDowns(), 1);
    // A request at a later evaluation time than the last counted one raises the count.
    SetTimeAtThisStep(1.5);
    stepdn_();
    EXPECT_EQ(GetPanicStepDowns(), 2);
    SetTimeAtThisStep(1.25);  // a retry before the last counted request
    stepdn_();
    EXPECT_EQ(GetPanicStepDowns(), 2);
}

TEST_F(Disc, ColdStartTurnsSmoothEventsHard)
{
    int cold = 1;
    // Value 1 marks a cold start, in which a smooth event is merged as hard and its time is read
    // through GetTimeDiscon.
    SetDistimFlag(&cold);
    EXPECT_EQ(IsRealDistim(), 1);
    locked(1.0);
    smooth(0.5);
    EXPECT_EQ(flag, 6);
    EXPECT_EQ(GetTimeDiscon(), 0.5);
}

TEST_F(Disc, DisabledSmoothHandlingIgnoresSmoothEvents)
{
    locked(1.0);
    DisableSmoothFlag();
    smooth(0.5);
    EXPECT_EQ(flag, 2);
    SetTimeAtLastStep(0.0);  // reopens smooth handling
    smooth(0.5);
    EXPECT_EQ(flag, 8);
    // The smooth event declared at 0.5 is found in the window from 0.5 to 0.5.
    EXPECT_EQ(has_smooth_discon_been_declared(0.5, 0.5), 1);
}

TEST_F(Disc, InputChangeBecomesUserTriggeredHardEvent)
{
    // The pending input change replaces the _Cosimulation component's smooth event at 10.0 with a
    // hard event at nextnum(0.25, 0.6), taken from the last step 0.25. It is recorded as a type 2
    // message under MODEL_INPUT_CHANGE, instance 0.
    SignalInputChange();
    EXPECT_EQ(HasModelInputsChanged(), 1);
    locked(1.0, 0.25);
    component("_Cosimulation", 1, [](int &) {
        double end = 10.0;
        sdistim_(&end);
    });
    EXPECT_EQ(flag, 6);
    EXPECT_EQ(GetTimeDiscon(), nextnum(0.25, 0.6));
    std::vector<Msg> m = messages();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].type, 2);
    EXPECT_EQ(m[0].text, "User triggered discontinuity at ");
    EXPECT_EQ(m[0].name, "MODEL_INPUT_CHANGE");
    EXPECT_EQ(m[0].instance, 0);
    ResetInputSignal();
    EXPECT_EQ(HasModelInputsChanged(), 0);
}

TEST_F(Disc, InputChangeIsDroppedInAStabilizingRun)
{
    if (!sys->runFlags)
        sys->runFlags = CreateVKRRunFlags();
    // In a stabilizing run the signal is consumed without an event, so the smooth event at 0.5
    // stands.
    sys->runFlags->stabilizing = 1;
    SignalInputChange();
    locked(1.0, 0.25);
    smooth(0.5);
    EXPECT_EQ(HasModelInputsChanged(), 0);
    EXPECT_EQ(flag, 8);
    EXPECT_EQ(GetTimeSmoothDiscon(), 0.5);
}

TEST_F(Disc, MissingEventTimeIsFatal)
{
    locked(1.0);
    for (int hardOne : {1, 0}) {
        cap.clear();
        // Nothing has been reported in this evaluation, so asking for either time stops the run.
        EXPECT_EQ(vkrtest::stopStatus([&] { hardOne ? GetTimeDiscon() : GetTimeSmoothDiscon(); }), 1);
        EXPECT_EQ(cap.err(), hardOne ? "Utility GetTimeDiscon reports the following error:\n"
                                  "Request for time of discontinuity when none has been reported.\n"
                                  "This error is fatal.\n"
                                : "Utility GetTimeSmoothDiscon reports the following error:\n"
                                  "Request for time of smooth discontinuity when none has been reported.\n"
                                  "This error is fatal.\n");
    }
}

TEST_F(Disc, Samples)
{
    double ts = 0.7, tlater = 0.9;
    // On the first call, vkrsample_ returns 1.
    sys->firstCall = 1;
    EXPECT_EQ(vkrsample_(&ts), 1);
    sys->firstCall = 0;
    locked(1.0);
    int two = 2;
    disini_(&two);
    EXPECT_EQ(vkrsample_(&ts), 0);
    EXPECT_EQ(vkrsample_(&tlater), 0);  // only an earlier request lowers it
    EXPECT_EQ(get_sample_time(), 0.7);
    int free0 = 0;
    double early = 0.6;
    disini_(&free0);
    EXPECT_EQ(vkrsample_(&early), 0);  // requests count only when locked
    EXPECT_EQ(get_sample_time(), 0.7);
    // The requested 0.7 lies in a step from 0.5 to 1.0 but not in one from 0.8 to 1.0.
    EXPECT_EQ(is_sample_in_step(0.5, 1.0), 1);
    EXPECT_EQ(is_sample_in_step(0.8, 1.0), 0);
    // Once 0.7 is marked as the sample time, an evaluation at 0.7 answers 1. Clearing the mark
    // resets the sample time to infinity.
    set_is_sample_time();
    SetTimeAtThisStep(0.7);  // the sampling evaluation keeps the sample time
    EXPECT_EQ(get_sample_time(), 0.7);
    EXPECT_EQ(vkrsample_(&ts), 1);
    EXPECT_EQ(is_sample_time(), 1);
    clear_is_sample_time();
    EXPECT_EQ(is_sample_time(), 0);
    EXPECT_EQ(get_sample_time(), std::numeric_limits<double>::infinity());
}

TEST_F(Disc, FlagAddressesAndTimes)
{
    int *o = nullptr, *n = nullptr;
    // The returned pointers alias the old and new flags, so a write through n is what getnfg_
    // reads.
    GetFlagAddresses(&o, &n);
    int v = 2;
    disini_(&v);
    EXPECT_EQ(*o, 2);
    *n = 3;
    EXPECT_EQ(getnfg_(), 3);
    SetTimeAtThisStep(1.25);
    EXPECT_EQ(vkrtim_(), 1.25);
    SetTimeAtLastStep(1.0);
    EXPECT_EQ(GetTimeAtLastStep(), 1.0);
}

TEST(DiscColdStart, InputComparison)
{
    double stored[] = {1.0, 2.0};
    double same[] = {1.0, 2.0};
    double moved[] = {1.0, 2.5};
    double bad[] = {1.0, std::nan("")};
    int cold = 7;
    // Step 1 is never compared. From step 2 on, equal inputs give 0 and any changed input gives 1.
    CheckIfColdStartNeed(stored, moved, 2, 1, &cold);
    EXPECT_EQ(cold, 7);  // the first steps are never tested
    CheckIfColdStartNeed(stored, same, 2, 2, &cold);
    EXPECT_EQ(cold, 0);
    CheckIfColdStartNeed(stored, moved, 2, 2, &cold);
    EXPECT_EQ(cold, 1);
    CheckIfColdStartNeed(stored, bad, 2, 3, &cold);
    EXPECT_EQ(cold, 1);
}

TEST_F(Disc, EndOfRunRegistryClearsTheRecord)
{
    locked(1.0);
    hard(0.5);
    stepdn_();
    // After a hard event and a panic request, the end-of-run call empties the ring and the panic
    // count. It also sets coldStart, smoothOn and firstPanic back to 1 and restores the ring order
    // to 0 through 19.
    VkrCallAtEnd(0);
    DiscontinuityHandling *dh = sys->discHandling;
    EXPECT_EQ(dh->msgCount, 0);
    EXPECT_EQ(dh->panicCount, 0);
    EXPECT_EQ(dh->coldStart, 1);
    EXPECT_EQ(dh->smoothOn, 1);
    EXPECT_EQ(dh->firstPanic, 1);
    for (int i = 0; i < VKR_DISC_MESSAGES; ++i)
        EXPECT_EQ(dh->msgOrder[i], i);
}

}  // namespace
