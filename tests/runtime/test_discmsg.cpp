/*
 * Exercises the per-system record of discontinuity messages. The record has three parts: a ring of
 * the last twenty messages with their simulation times, the texts built for each message type, and
 * a log that counts discontinuities by submodel name and instance. Messages enter through
 * FlushMessage at the current simulation time. Moving the simulation time back drops the newest
 * messages stamped at or after it, and CorrectMessageCount restores one of them. DISCLOG_SetParam
 * switches the log on or off and DISCLOG_Init sizes it. Unknown types and invalid modes end the
 * run through the captured stop path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/vkr_discmsg.h"
#include "runtime/vkr_discontinuity.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace {

class DiscMsg : public ::testing::Test {
protected:
    vkrtest::MessageCapture cap;
    vkrtest::CurrentSystem current{1, 1, 1, 0};
    VKRSystem *sys = current.get();

    void SetUp() override { cap.clear(); }
    // Sets the simulation time first because FlushMessage stamps a message with the current
    // simulation time, so the message is recorded at t.
    void messageAt(double t, const char *name, int instance, int type = 0)
    {
        SetSimTime(t);
        FlushMessage(type, name, instance);
    }
    int count() const { return sys->discHandling->msgCount; }
    // Position 0 is the oldest message still kept, not the first one ever sent.
    std::string textAt(int position, int *type = nullptr)
    {
        char text[VKR_DISC_TEXT_LEN], name[VKR_DISC_NAME_LEN];
        int t = -1, inst = -1;
        GetDiscInfoFromList(position, text, &t, name, &inst);
        if (type)
            *type = t;
        return text;
    }
    // Renders the log's sorted order as name-instance(count); for example, one entry for HL01
    // instance 1 gives "HL01-1(1) ".
    std::string logOrder()
    {
        std::string s;
        DiscLog *log = sys->discLog;
        for (int i = 0; i < log->count; ++i)
            s += std::string(log->order[i]->name) + "-" + std::to_string(log->order[i]->instance) + "(" +
                 std::to_string(log->order[i]->count) + ") ";
        return s;
    }
};

TEST_F(DiscMsg, RingKeepsTheLastTwentyOldestFirst)
{
    // 25 messages go into 20 slots, so the first 5 are overwritten and position p holds instance p
    // + 6.
    for (int i = 1; i <= 25; ++i)
        messageAt(i, "OR0000", i);
    ASSERT_EQ(count(), 20);
    for (int p = 0; p < 20; ++p)
        EXPECT_EQ(textAt(p), "OR0000 instance " + std::to_string(p + 6) + " discontinuity at ");

    // Printing adds the stored time after the text and one more space. Mode 0 ends with the
    // equilibrium note, while mode 1 puts the model-error advice checked below in its place.
    PrintMessages(0);
    std::string want = "The last 20 discontinuity messages were:\n\n";
    for (int i = 6; i <= 25; ++i)
        want += "   OR0000 instance " + std::to_string(i) + " discontinuity at  " + std::to_string(i) + " s\n";
    EXPECT_EQ(cap.err(), want + "\n\nYour system may not have an equilibrium state.\n\n");

    cap.clear();
    PrintMessages(1);
    EXPECT_EQ(cap.err().substr(want.size()),
              "\n"
              "There is probably an error in your model.\n\n"
              "IF YOU HAVE JUST ADDED A NEW SUBMODEL,\n"
              "CHECK THE DISCONTINUITY HANDLING.\n\n"
              "However, you could try the following:\n\n"
              "(i)   Restart the run as a continuation run.\n"
              "(ii)  Restart the run as a continuation run\n"
              "      with a REDUCED tolerance.\n"
              "(iii) Repeat the whole run from the beginning\n"
              "      with a REDUCED tolerance.\n\n");
}

TEST_F(DiscMsg, TextsOfEveryTypeAndTheLastMessage)
{
    PrintMessages(1);
    PrintLastMessage(stdout);
    EXPECT_EQ(cap.err() + cap.out(), "");  // nothing held, nothing printed

    messageAt(0.5, "PN00", 2, 1);
    messageAt(0.6, "DYNAMIC_INPUT_CHANGE", 0, 2);
    messageAt(0.7, "none", 0, 3);
    messageAt(0.8, "CV01", 4, 0);
    struct Want {
        const char *text;
        int type;
        const char *name;
        int instance;
    };
    // Types 0 and 1 keep the submodel name. Type 2 reports under MODEL_INPUT_CHANGE whatever name
    // was sent. Type 3 leaves the caller's name and instance buffers untouched, hence "unchanged"
    // and 77.
    const Want want[] = {
        {"PN00 instance 2 request for panic step reduction at ", 1, "PN00", 2},
        {"User triggered discontinuity at ", 2, "MODEL_INPUT_CHANGE", 0},
        {"Discontinuity in unknown submodel ", 3, "unchanged", 77},
        {"CV01 instance 4 discontinuity at ", 0, "CV01", 4},
    };
    for (int p = 0; p < 4; ++p) {
        char text[VKR_DISC_TEXT_LEN], name[VKR_DISC_NAME_LEN] = "unchanged";
        int type = -1, inst = 77;
        // Besides filling the buffers, the call returns the stored type.
        EXPECT_EQ(GetDiscInfoFromList(p, text, &type, name, &inst), want[p].type);
        EXPECT_STREQ(text, want[p].text);
        EXPECT_EQ(type, want[p].type);
        EXPECT_STREQ(name, want[p].name);
        EXPECT_EQ(inst, want[p].instance);
    }
    PrintLastMessage(stdout);
    EXPECT_EQ(cap.out(), "CV01 instance 4 discontinuity at ");
}

TEST_F(DiscMsg, UnknownTypeStopsTheRun)
{
    // Type 9 is accepted when recorded; only reading it back stops the run with status 1.
    messageAt(1.0, "XX00", 1, 9);
    EXPECT_EQ(vkrtest::stopStatus([&] { textAt(0); }), 1);
    EXPECT_EQ(cap.err(), "error in discontinuities handling, the disc. type is unknown \nTerminating the program\n\n");
}

TEST_F(DiscMsg, RejectedTrialIsForgottenAndCanComeBack)
{
    messageAt(1, "A", 1);
    messageAt(2, "B", 1);
    messageAt(3, "C", 1);
    // Going back to time 2 drops B and C, the messages stamped at or after 2.
    SetSimTime(2);
    EXPECT_EQ(count(), 1);
    // Only one dropped slot comes back: B at position 1, with its original time.
    CorrectMessageCount();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(textAt(1), "B instance 1 discontinuity at ");
    EXPECT_EQ(sys->discHandling->msgTime[1], 2.0);

    // A message at or after the new time stays when an earlier one follows
    // it (time events carry their own, earlier, time).
    messageAt(5, "D", 1);
    FlushMessage(0, "E", 1);
    // E was stamped at 5 like D; rewriting its time to 4 puts an earlier message after D.
    sys->discHandling->msgTime[3] = 4;
    SetSimTime(4.5);
    EXPECT_EQ(count(), 4);
}

TEST_F(DiscMsg, RecordingOffLeavesTheRingAlone)
{
    for (int i = 1; i <= 20; ++i)
        messageAt(i, "A", i);
    // No message has been dropped, so there is nothing to restore and the count stays 20.
    CorrectMessageCount();
    EXPECT_EQ(count(), 20);

    DisableMessages();
    // While recording is off, going back in time drops nothing but still moves the simulation
    // time.
    SetSimTime(0.5);
    EXPECT_EQ(count(), 20);
    EXPECT_EQ(GetSimTime(), 0.5);
    // resdis records nothing either.
    int flag = 2, working = 3, entry = 2, seen = 0;
    resdis(sys, &flag, &working, &entry, "Z", 1, &seen);
    // resdis still merges working value 3 into the flag; only the message is skipped, so position
    // 19 still holds instance 20.
    EXPECT_EQ(flag, 3);
    EXPECT_EQ(textAt(19), "A instance 20 discontinuity at ");
    EnableMessages();
    // With recording back on, moving to 10.5 drops the ten messages stamped 11 to 20.
    SetSimTime(10.5);
    EXPECT_EQ(count(), 10);
    DisableMessages();
    // CorrectMessageCount is ignored while recording is off, and it restores one message once
    // recording is back on.
    CorrectMessageCount();
    EXPECT_EQ(count(), 10);
    EnableMessages();
    CorrectMessageCount();
    EXPECT_EQ(count(), 11);
}

TEST_F(DiscMsg, LogCountsBySortedNameAndInstance)
{
    DISCLOG_SetParam(1);
    EXPECT_EQ(DISCLOG_IsActive(), 1);
    // An initial size of 0 gives the default capacity of 20.
    DISCLOG_Init(sys->discLog, 0);
    EXPECT_EQ(sys->discLog->capacity, 20);
    DISCLOG_Add(0, "OR0000", 2);
    DISCLOG_Add(0, "HL01", 1);
    DISCLOG_Add(0, "OR0000", 1);
    DISCLOG_Add(0, "OR0000", 2);
    // Only type 0 entries are counted, so the panic request and the type 3 entry are left out. The
    // repeat of OR0000 instance 2 raises that entry's count to 2, and the order sorts by name,
    // then by instance.
    DISCLOG_Add(1, "PN00", 1);
    DISCLOG_Add(3, "none", 0);
    EXPECT_EQ(logOrder(), "HL01-1(1) OR0000-1(1) OR0000-2(2) ");

    // Cleaning empties the log but keeps its storage.
    DISCLOG_Clean(sys->discLog);
    EXPECT_EQ(sys->discLog->count, 0);
    EXPECT_EQ(sys->discLog->capacity, 20);
}

TEST_F(DiscMsg, TwentiethEntryGrowsTheLogFirst)
{
    DISCLOG_SetParam(1);
    DISCLOG_Init(sys->discLog, 0);
    // These entries are added in descending instance order but end up sorted ascending.
    for (int i = 19; i >= 1; --i)
        DISCLOG_Add(0, "AA", i);
    EXPECT_EQ(sys->discLog->capacity, 20);
    // The twentieth add into a capacity of 20 grows the store to 39 first. After growth, each
    // order pointer lines up with the same index in entries.
    DISCLOG_Add(0, "AA", 20);
    EXPECT_EQ(sys->discLog->capacity, 39);
    EXPECT_EQ(sys->discLog->count, 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(sys->discLog->order[i]->instance, i + 1);
        EXPECT_EQ(sys->discLog->order[i], &sys->discLog->entries[i]);  // copied in sorted order
    }
}

TEST_F(DiscMsg, SaveLastDiscontinuityTakesTheNewestMessage)
{
    DISCLOG_SetParam(1);
    DISCLOG_Init(sys->discLog, 0);
    DISCLOG_SaveLastDiscontinuities();  // nothing held
    EXPECT_EQ(sys->discLog->count, 0);
    messageAt(1, "CV01", 3);
    // Each save takes only the newest ring message. The panic request at time 3 is not logged, and
    // the type 2 message goes in under MODEL_INPUT_CHANGE with its type kept.
    DISCLOG_SaveLastDiscontinuities();
    messageAt(2, "DYNAMIC_INPUT_CHANGE", 0, 2);
    DISCLOG_SaveLastDiscontinuities();
    messageAt(3, "PN00", 1, 1);
    DISCLOG_SaveLastDiscontinuities();
    EXPECT_EQ(logOrder(), "CV01-3(1) MODEL_INPUT_CHANGE-0(1) ");
    EXPECT_EQ(sys->discLog->order[1]->type, 2);

    // With logging off, the save adds nothing, so CV01 instance 3 keeps a count of 1.
    DISCLOG_SetParam(0);
    messageAt(4, "CV01", 3);
    DISCLOG_SaveLastDiscontinuities();
    EXPECT_EQ(sys->discLog->order[0]->count, 1);
    // An inactive log is neither resized nor emptied.
    DISCLOG_Init(sys->discLog, 5);
    DISCLOG_Clean(sys->discLog);
    EXPECT_EQ(sys->discLog->capacity, 20);
    EXPECT_EQ(logOrder(), "CV01-3(1) MODEL_INPUT_CHANGE-0(1) ");
}

TEST_F(DiscMsg, FinalizedLogStaysUsableUntilTheSystemGoes)
{
    DISCLOG_SetParam(1);
    DISCLOG_Init(sys->discLog, 0);
    DISCLOG_Add(0, "A", 1);
    // Finalizing empties the log but keeps the system's log object in place.
    DISCLOG_Finalize();
    ASSERT_NE(sys->discLog, nullptr);
    EXPECT_EQ(sys->discLog->count, 0);
    // A later set-up and log of the same system work on it again.
    DISCLOG_SetParam(1);
    DISCLOG_Add(0, "B", 2);
    EXPECT_EQ(logOrder(), "B-2(1) ");
}

TEST_F(DiscMsg, InvalidLoggingModeStopsTheRun)
{
    EXPECT_EQ(vkrtest::stopStatus([] { DISCLOG_SetParam(2); }), 1);
    EXPECT_EQ(cap.err(), "Invalid value for discontinuity logging mode in DISCLOG_SetParam\n");
}

}  // namespace
