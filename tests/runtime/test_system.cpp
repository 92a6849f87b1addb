// System record: property slots, data store, fatal stop, accessors, state
// backup and the model object behind it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "runtime/vkr_model.h"
#include "runtime/vkr_states.h"
#include "runtime/vkr_stop.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;
using vkrtest::stopStatus;

namespace {

TEST(SystemRecord, CreationDefaults)
{
    // The defaults are sentinels: time -1e30, step end 1e30 and last print 1e-30, and the first
    // property slot holds the int 100. With these counts both the discrete-state and locked arrays
    // exist.
    CurrentSystem s(3, 5, 3, 2);
    EXPECT_EQ(s->nExplicit, 3);
    EXPECT_EQ(s->nUnknowns, 3);
    EXPECT_EQ(s->nVars, 5);
    EXPECT_EQ(s->nDisc, 2);
    EXPECT_EQ(s->firstCall, 1);
    EXPECT_EQ(s->time, -1e30);
    EXPECT_EQ(s->stepEndTime, 1e30);
    EXPECT_EQ(s->lastPrintTime, 1e-30);
    EXPECT_EQ(s->eps, std::numeric_limits<double>::epsilon());
    ASSERT_NE(s->props, nullptr);
    EXPECT_EQ(*static_cast<int *>(s->props[0]), 100);
    EXPECT_NE(s->explicitWork, nullptr);  // m == n
    EXPECT_EQ(s->implicitWork, nullptr);
    EXPECT_NE(s->discStates, nullptr);
    EXPECT_NE(s->locked, nullptr);
}

TEST(SystemRecord, ImplicitAndEmptyArrays)
{
    // With an explicit count of 0 only the implicit work array exists, and here neither discStates
    // nor locked is allocated.
    CurrentSystem s(0, 4, 3, 0);
    EXPECT_EQ(s->explicitWork, nullptr);
    EXPECT_NE(s->implicitWork, nullptr);
    EXPECT_EQ(s->discStates, nullptr);
    EXPECT_EQ(s->locked, nullptr);
}

// A system released in the middle of a run (no terminate) must not keep its
// open log files or the disabled-state table; the leak checker catches both.
TEST(SystemRecord, ReleaseMidRunFreesFilesAndStateStatus)
{
    VKRSystem *s = InitGlobalSystem(2, 2, 2, 0);
    ASSERT_NE(s, nullptr);
    // InitializeEnableStatesIfNecessary takes no system argument, so the global system is set
    // first.
    SetGlobalSystem(s);
    ASSERT_NE(InitializeEnableStatesIfNecessary(), nullptr);
    s->perfLog = std::tmpfile();
    s->errorCountFile = std::tmpfile();
    ASSERT_NE(s->perfLog, nullptr);
    ASSERT_NE(s->errorCountFile, nullptr);
    // DeleteGlobalSystem releases the record, nulls the caller's pointer and leaves no global
    // system.
    DeleteGlobalSystem(&s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(GetGlobalSystem(), nullptr);
}

TEST(SystemRecord, InitGlobalSystemAnnouncesItself)
{
    MessageCapture capture;
    VKRSystem *s = InitGlobalSystem(2, 3, 2, 0);
    ASSERT_NE(s, nullptr);
    // Creation prints the number of unknowns on standard output.
    EXPECT_EQ(capture.out(), "Instantiating a system with 2 unknowns.\n");
    DeleteGlobalSystem(&s);
    EXPECT_EQ(s, nullptr);
}

TEST(PropertySlots, PositionsOfNames)
{
    CurrentSystem s;
    struct {
        const char *name;
        int position;
    } cases[] = {
        {"VKR_STATE_STATUS", 1}, {"HYD_Index", 5},   {"PFROMRHO_TABLES", 7},
        {"ACTIVITY", 30},        {"BINARYTREE", 31}, {"INITIAL_STATE_REGISTER", 32},
    };
    // Each property name maps to a fixed slot index.
    for (const auto &c : cases) EXPECT_EQ(VkrGetPropertyIndex(c.name), c.position) << c.name;
    // Reserved names keep their positions too.
    EXPECT_EQ(VkrGetPropertyIndex("PNEU_Index"), 2);
    // REPORT_DATA's index equals VKR_PROPERTY_NAMES.
    EXPECT_EQ(VkrGetPropertyIndex("REPORT_DATA"), VKR_PROPERTY_NAMES);
}

TEST(PropertySlots, UnknownNameStopsTheRun)
{
    CurrentSystem s;
    MessageCapture capture;
    // stopStatus runs the call and returns the status the fatal stop recorded. An unknown name
    // stops with status 1, names the property in the message and sets the system's exitStatus.
    EXPECT_EQ(stopStatus([] { VkrGetPropertyIndex("NO_SUCH_PROPERTY"); }), 1);
    EXPECT_EQ(capture.err(),
              "VkrGetPropertyIndex: Asked for an unknown property (NO_SUCH_PROPERTY)- probably "
              "mismatch in library versions\n");
    EXPECT_EQ(s->exitStatus, 1);
    // The empty placeholder at position 0 is never matched.
    EXPECT_EQ(stopStatus([] { VkrGetPropertyIndex(""); }), 1);
}

TEST(DataStore, NamesAndKeys)
{
    CurrentSystem s;
    int a = 1, b = 2, c = 3;
    // Adding an existing name and key returns the same entry with its data pointer replaced, while
    // a different key makes a new entry.
    DataStoreEntry *first = VkrNewDataStore(s.get(), "X", 0, &a);
    DataStoreEntry *again = VkrNewDataStore(s.get(), "X", 0, &b);
    EXPECT_EQ(first, again);
    EXPECT_EQ(VkrGetDataStore(s.get(), "X", 0), &b);
    DataStoreEntry *other = VkrNewDataStore(s.get(), "X", 1, &c);
    EXPECT_NE(other, first);
    EXPECT_EQ(s->dataStore, other);  // new entries go to the head
    EXPECT_EQ(VkrGetDataStore(s.get(), "X", 1), &c);
    // VkrSetDataStore returns 1 and creates nothing for a missing entry, and returns 0 after
    // replacing the data of an existing one.
    EXPECT_EQ(VkrSetDataStore(s.get(), "Y", 0, &a), 1);
    EXPECT_EQ(VkrFindDataStore(s.get(), "Y", 0), nullptr);
    EXPECT_EQ(VkrSetDataStore(s.get(), "X", 1, &a), 0);
    EXPECT_EQ(VkrGetDataStore(s.get(), "X", 1), &a);
    int entries = 0;
    // Exactly two entries are named X, keys 0 and 1, because the second add with key 0 reused the
    // first entry.
    for (DataStoreEntry *e = s->dataStore; e; e = e->next) entries += std::strcmp(e->name, "X") == 0;
    EXPECT_EQ(entries, 2);
}

TEST(FatalStop, RecordsStatusAndNeverReturns)
{
    CurrentSystem s;
    // VkrExit records the status on the current system before control returns to stopStatus.
    // famexit_ takes its status by pointer.
    EXPECT_EQ(stopStatus([] { VkrExit(3); }), 3);
    EXPECT_EQ(s->exitStatus, 3);
    int status = 0;
    EXPECT_EQ(stopStatus([&] { famexit_(&status); }), 0);
    EXPECT_EQ(s->exitStatus, 0);
    // The instantiation's hook stores and unwinds too.
    s->exitHook = ModelVkrExit;
    EXPECT_EQ(stopStatus([] { VkrExit(7); }), 7);
    EXPECT_EQ(s->exitStatus, 7);
}

TEST(FatalStop, WithoutSystem)
{
    SetGlobalSystem(nullptr);
    // Without a global system the status still reaches the caller.
    EXPECT_EQ(stopStatus([] { VkrExit(2); }), 2);
}

// Counts the hook's calls, so the first call returns 1.
int displayed = 0;
int displayHook(VKRSystem *, const char *) { return ++displayed; }

TEST(FatalStop, DisplayMessage)
{
    CurrentSystem s;
    MessageCapture capture;
    // Without a hook, DisplayMessage prints the text and a newline on the error stream and stops
    // with status 1. A null message prints nothing but still stops.
    EXPECT_EQ(stopStatus([] { DisplayMessage("Cannot open"); }), 1);
    EXPECT_EQ(capture.err(), "Cannot open\n");
    capture.clear();
    EXPECT_EQ(stopStatus([] { DisplayMessage(nullptr); }), 1);
    EXPECT_EQ(capture.err(), "");
    s->displayMessage = displayHook;
    // With a display hook installed, DisplayMessage returns 1 without stopping.
    EXPECT_EQ(DisplayMessage("shown by the host"), 1);
}

TEST(Accessors, GetIndexBounds)
{
    double a[4] = {};
    const char *base = reinterpret_cast<const char *>(a);
    // GetIndex accepts only pointers to whole elements inside the range. One past the end, four
    // bytes into the first element, or before the start each give -1.
    EXPECT_EQ(GetIndex(a, 4, &a[0]), 0);
    EXPECT_EQ(GetIndex(a, 4, &a[3]), 3);
    EXPECT_EQ(GetIndex(a, 4, a + 4), -1);
    EXPECT_EQ(GetIndex(a, 4, reinterpret_cast<const double *>(base + 4)), -1);
    EXPECT_EQ(GetIndex(a + 1, 3, &a[0]), -1);
    CurrentSystem s(2, 3, 2, 0);
    // The indices are measured against the system's y and vars arrays, so a y pointer is not a
    // variable index.
    EXPECT_EQ(GetStateVarIndex(&s->y[1]), 1);
    EXPECT_EQ(GetVarIndex(&s->vars[2]), 2);
    EXPECT_EQ(GetVarIndex(&s->y[0]), -1);
}

TEST(Accessors, ChangeTest)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        double x, y;
        int changed;
    } cases[] = {
        {1.0, 1.0, 0},
        {1.0, 1.0 + 1e-16, 0},  // a fifth of the difference is lost in rounding
        {1.0, 1.0 + 1e-12, 1},
        {0.0, 1e-300, 1},
        {nan, 1.0, 1},
        {1.0, nan, 1},
    };
    // Any NaN counts as a change. Adding 1e-16 to 1.0 counts as equal and adding 1e-12 as
    // different, and zero against 1e-300 differs.
    for (const auto &c : cases) EXPECT_EQ(VkrValueChanged(c.x, c.y), c.changed) << c.x << " " << c.y;
}

TEST(Accessors, ChangeStateAndForce)
{
    CurrentSystem s;
    double target = 1.0;
    // Writing an equal value leaves the changed flag clear unless force is enabled, which makes
    // even an equal write set it.
    ChangeState(s.get(), &target, 1.0);
    EXPECT_EQ(AreStatesChanged(s.get()), 0);
    EnableForce(s.get());
    ChangeState(s.get(), &target, 1.0);
    EXPECT_EQ(AreStatesChanged(s.get()), 1);
    DisableForce(s.get());
    // After force is disabled and the flag cleared, writing a different value stores it and sets
    // the flag.
    ClearStatesChanged(s.get());
    ChangeState(s.get(), &target, 2.0);
    EXPECT_EQ(target, 2.0);
    EXPECT_EQ(AreStatesChanged(s.get()), 1);
}

TEST(Accessors, CountsAndVarBackup)
{
    CurrentSystem s(2, 3, 2, 0);
    // upcount increments the counter for index 1 and returns the new count, stored in
    // stepControlCount[0].
    EXPECT_EQ(upcount(s.get(), 1), 1);
    EXPECT_EQ(upcount(s.get(), 1), 2);
    EXPECT_EQ(s->stepControlCount[0], 2);
    // GetNumStates takes no system, so it reads the global one that CurrentSystem set.
    EXPECT_EQ(GetNumStates(), 2);
    SetVar(s.get(), 1, 4.0);
    EXPECT_EQ(GetVar(s.get(), 1), 4.0);
    // CopyVars snapshots the variables, so AreVarsChanged reports 0 until one differs from the
    // snapshot.
    CopyVars(s.get());
    EXPECT_EQ(AreVarsChanged(s.get()), 0);
    SetVar(s.get(), 2, 1.0);
    EXPECT_EQ(AreVarsChanged(s.get()), 1);
}

TEST(Accessors, FixedVariables)
{
    CurrentSystem s;
    const int ids[] = {3, 7};
    // IsFixed checks an id against the list set here, and a count of 0 with a null list empties
    // it.
    SetGlobalSystemFixed(s.get(), 2, ids);
    EXPECT_EQ(IsFixed(7), 1);
    EXPECT_EQ(IsFixed(4), 0);
    SetGlobalSystemFixed(s.get(), 0, nullptr);
    EXPECT_EQ(IsFixed(7), 0);
}

// A model of two states (variables 1 and 3) and one discrete state (variable 0).
const ModelDef smallDef = {1, 2, 0, 0, 1, 4, 3, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
// The parameter kinds are a real, an int and the discrete state's initial value.
const ParamInfo smallParams[] = {
    {VKR_PARAM_REAL, 0, 0, -1, 0, 0},
    {VKR_PARAM_INT, 0, 0, -1, 0, 0},
    {VKR_PARAM_DISC_INIT, 0, 0, 0, 0, 0},
};
const int smallStates[] = {1, 3};
const int smallDisc[] = {0};

// Builds the model and its system and makes the system global. On destruction it deletes the
// system and clears the global pointer.
struct ModelSystem {
    ModelInstance *model = nullptr;
    VKRSystem *system = nullptr;
    ModelSystem()
    {
        EXPECT_EQ(createModel(&model, &smallDef, smallParams, nullptr, nullptr, smallStates,
                              smallDisc),
                  0);
        EXPECT_EQ(createVKRSystem(&system, model, 0), 0);
        SetGlobalSystem(system);
    }
    ~ModelSystem()
    {
        deleteVKRSystem(&system);
        SetGlobalSystem(nullptr);
    }
};

TEST(ModelSystem, LinksTheModelObject)
{
    ModelSystem m;
    VKRSystem *s = m.system;
    // The system uses the model's variable array and takes its counts from the model definition:
    // two unknowns, two explicit and four variables.
    EXPECT_EQ(s->model, m.model);
    EXPECT_EQ(s->vars, m.model->vars);
    EXPECT_EQ(s->nUnknowns, 2);
    EXPECT_EQ(s->nExplicit, 2);
    EXPECT_EQ(s->nVars, 4);
    EXPECT_NE(s->explicitWork, nullptr);
    VKRSystem *none = nullptr;
    // A null model fails with -402 and leaves the output null.
    EXPECT_EQ(createVKRSystem(&none, nullptr, 2), -402);
    EXPECT_EQ(none, nullptr);
}

TEST(ModelSystem, UpdateStatesFromModel)
{
    ModelSystem m;
    VKRSystem *s = m.system;
    s->vars[1] = 5.0;
    s->vars[3] = 6.0;
    s->vars[0] = 7.0;
    // With mode 1 the states are taken from variables 1 and 3 and the discrete state is left
    // alone; mode 2 also copies variable 0 into it.
    updateStatesFromModel(s, s->y, 1);
    EXPECT_EQ(s->y[0], 5.0);
    EXPECT_EQ(s->y[1], 6.0);
    EXPECT_EQ(s->discStates[0], 0.0);
    EXPECT_EQ(AreStatesChanged(s), 1);
    updateStatesFromModel(s, s->y, 2);
    EXPECT_EQ(s->discStates[0], 7.0);
    // Equal values without force leave the flag as it was.
    ClearStatesChanged(s);
    // Mode 3 writes the same values again, so the flag stays clear.
    updateStatesFromModel(s, s->y, 3);
    EXPECT_EQ(AreStatesChanged(s), 0);
}

TEST(ModelSystem, ClearForANewRun)
{
    ModelSystem m;
    VKRSystem *s = m.system;
    s->y[0] = 1.0;
    s->vars[2] = 2.0;
    s->varsBackup[2] = 3.0;
    s->explicitWork[25] = 4.0;
    s->locked[1] = 1;
    s->stepEndTime = 5.0;
    s->firstCall = 0;
    s->time = 1.0;
    // ClearGlobalSystem zeroes states, variables, backup, work and lock arrays, and restores the
    // creation values of step end, firstCall and time.
    ClearGlobalSystem(s);
    EXPECT_EQ(s->y[0], 0.0);
    EXPECT_EQ(s->vars[2], 0.0);
    EXPECT_EQ(s->varsBackup[2], 0.0);
    EXPECT_EQ(s->explicitWork[25], 0.0);
    EXPECT_EQ(s->locked[1], 0);
    EXPECT_EQ(s->stepEndTime, 1e30);
    EXPECT_EQ(s->firstCall, 1);
    EXPECT_EQ(s->time, -1e30);
}

TEST(StateBackup, RoundTrip)
{
    // Runs once without and once with discrete states. A second InitBackupStates call returns the
    // same backup, which has no discrete copy when there are no discrete states.
    for (int d : {0, 2}) {
        CurrentSystem s(2, 3, 2, d);
        StatesBackup *b = InitBackupStates(s.get());
        EXPECT_EQ(b, InitBackupStates(s.get()));
        EXPECT_EQ(b->discStates == nullptr, d == 0);
        s->y[1] = 1.5;
        s->vars[2] = 2.5;
        if (d) s->discStates[1] = 3.5;
        s->lastPrintTime = 0.25;
        // The backup records the given time, and tout keeps its 1e-30 value.
        DoBackupOfStatesValues(s.get(), 0.5);
        EXPECT_EQ(b->time, 0.5);
        EXPECT_EQ(b->tout, 1e-30);  // no solver workspace
        s->y[1] = 0;
        s->vars[2] = 0;
        if (d) s->discStates[1] = 0;
        s->lastPrintTime = 0;
        s->time = 9;
        // Restoring brings back states, variables, discrete states and print time, and sets the
        // current time to the backed-up 0.5.
        GetBackupOfStatesValues(s.get());
        EXPECT_EQ(s->y[1], 1.5);
        EXPECT_EQ(s->vars[2], 2.5);
        if (d) {
            EXPECT_EQ(s->discStates[1], 3.5);
        }
        EXPECT_EQ(s->lastPrintTime, 0.25);
        EXPECT_EQ(s->time, 0.5);
    }
}

}  // namespace
