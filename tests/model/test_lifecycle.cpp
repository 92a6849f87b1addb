// The lifecycle state machine, table-driven, and the lifecycle operations
// driven end to end on the test model linked into this program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/vkr_lifecycle.h"
#include "runtime/vkr_model.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tests/model/test_model_library.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace fs = std::filesystem;
using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;
using vkrtest::TempDir;

namespace {

// Short aliases for the two terminal states so that both tables below stay column-aligned.
constexpr unsigned FAILED = VKR_STATE_FAILED;
constexpr unsigned DEAD = VKR_STATE_DEAD;

// --------------------------------------------------------------- requests

struct RequestCase {
    unsigned state;
    // Character k gives the answer for operation code k. For example, state 1 reads
    // "01100000000000111000", so codes 1, 2, 14, 15 and 16 are accepted and every other code is
    // refused.
    const char *accepted;  // one character per code 0..19, '1' = accepted
};

// The 8 + 64 row is identical to the 8 row, so that extra bit does not change which requests are
// accepted.
const RequestCase requestCases[] = {
    //            codes 01234567890123456789
    {1, /*        */ "01100000000000111000"},
    {2, /*        */ "00011001111111110000"},
    {4, /*        */ "00001000101011110100"},
    {8, /*        */ "00001100101011110010"},
    {8 + 64, /*   */ "00001100101011110010"},
    {16, /*       */ "00001000101011100000"},
    {32, /*       */ "01000000000000100000"},
    {FAILED, /*   */ "00001000101001100000"},
    {DEAD, /*     */ "01000000000000100000"},
};

// A request only asks whether an operation is allowed. Apart from an accepted step, no state may
// change.
TEST(StateMachine, EveryStateAndOperation)
{
    CurrentSystem s;
    for (const RequestCase &c : requestCases) {
        for (int code = 0; code < 20; code++) {
            // The state is reset before every code because an accepted step adds the step mark,
            // which would otherwise leak into the next code's check.
            s->state = c.state;
            // The string encodes acceptance as 0 and refusal as -1, which are the only two results
            // the request function is expected to give.
            int expected = c.accepted[code] == '1' ? 0 : -1;
            EXPECT_EQ(TelvixControlRequest(s.get(), code), expected)
                << "state " << c.state << " code " << code;
            unsigned after = s->state;
            if (code == VKR_OP_STEP && expected == 0)
                EXPECT_EQ(after, c.state | VKR_STATE_STEP_MARK);
            else
                EXPECT_EQ(after, c.state) << "state " << c.state << " code " << code;
        }
    }
}

TEST(StateMachine, WithoutSystem)
{
    // With no system, every code except VKR_OP_ANY is refused.
    for (int code = 0; code < 20; code++)
        EXPECT_EQ(TelvixControlRequest(nullptr, code), code == VKR_OP_ANY ? 0 : -1) << code;
    EXPECT_EQ(TelvixUpdateState(nullptr, VKR_OP_STEP, 0), -1);
    EXPECT_EQ(TelvixGetState(nullptr), 0u);
}

// ---------------------------------------------------------------- updates

int atEndCalls = 0;
// This is a plain function with a global counter, because the at-end hook takes a bare function
// pointer with no context.
void countAtEnd(int, int) { atEndCalls++; }

// The first five fields are the situation before the call (state, operation code, the operation's
// own result, exit status, pending interrupt). The last three are the expected state, return value
// and pending interrupt afterwards.
struct UpdateCase {
    const char *what;
    unsigned state;
    int code;
    int result;
    int exitStatus;
    int interrupt;
    unsigned newState;
    int returned;
    int interruptAfter;
};

// Row "stop with status 0 in a step" goes from 72 with result -2 and a pending interrupt to 16,
// returning 0 and clearing the interrupt. With status 1 it falls back to 8, returns -2 and keeps
// any interrupt. Every move to DEAD returns -10000. A successful step-like (18) keeps a pending
// interrupt, while a step (5) turns it into 16 and clears it.
const UpdateCase updateCases[] = {
    {"instantiated", 0, 0, 0, 0, 0, 1, 0, 0},
    {"instantiation failed", 0, 0, -402, 0, 0, DEAD, -10000, 0},
    {"set up", 1, 2, 0, 0, 0, 2, 0, 0},
    {"option file unreadable", 1, 2, -500, 0, 0, DEAD, -10000, 0},
    {"initialised", 2, 3, 0, 0, 0, 4, 0, 0},
    {"initialisation failed", 2, 3, -600, 0, 0, FAILED, -600, 0},
    {"initialisation stopped", 2, 3, -2, 1, 0, FAILED, -2, 0},
    {"evaluated at the start", 4, 17, 0, 0, 0, 8, 0, 0},
    {"start-time evaluation failed", 4, 17, -600, 0, 0, FAILED, -600, 0},
    {"step", 72, 5, 0, 0, 0, 8, 0, 0},
    {"step after an interrupt request", 72, 5, 0, 0, 1, 16, 0, 0},
    {"stop with status 0 in a step", 72, 5, -2, 0, 1, 16, 0, 0},
    {"stop with status 1 in a step", 72, 5, -2, 1, 0, 8, -2, 0},
    {"stop with status 1 keeps the request", 72, 5, -2, 1, 1, 8, -2, 1},
    {"driver failure in a step", 72, 5, -700, 0, 0, FAILED, -700, 0},
    {"step-like", 8, 18, 0, 0, 1, 8, 0, 1},
    {"stop with status 0 in a step-like", 8, 18, -2, 0, 1, 16, 0, 1},
    {"stop with status 1 in a step-like", 8, 18, -2, 1, 0, 8, -2, 0},
    {"step-like failure", 8, 18, -700, 0, 0, FAILED, -700, 0},
    {"terminated", 8, 4, 0, 0, 0, 32, 0, 0},
    {"terminated from failed", FAILED, 4, 0, 0, 0, 32, 0, 0},
    {"terminate failed", 8, 4, -2, 1, 0, DEAD, -10000, 0},
    {"interrupt request", 2, 15, 0, 0, 1, 2, 0, 1},
    {"parameters", 4, 12, 0, 0, 0, 4, 0, 0},
    {"dead stays dead", DEAD, 14, 0, 0, 0, DEAD, -10000, 0},
};

TEST(StateMachine, Updates)
{
    CurrentSystem s;
    // The hook is installed once for every row. None of these rows may call it, whereas
    // MovingARunningSystemToDeadTerminatesItOnce shows a running system does.
    VkrInstallAtEnd(countAtEnd, 0);
    for (const UpdateCase &c : updateCases) {
        // The fields are written directly, not through the operations, so each row starts from
        // exactly its listed state, exit status and interrupt request.
        s->state = c.state;
        s->exitStatus = c.exitStatus;
        s->interruptRequest = c.interrupt;
        atEndCalls = 0;
        EXPECT_EQ(TelvixUpdateState(s.get(), c.code, c.result), c.returned) << c.what;
        EXPECT_EQ(s->state, c.newState) << c.what;
        EXPECT_EQ(s->interruptRequest, c.interruptAfter) << c.what;
        // A failed terminate is already terminated: it is not run again.
        EXPECT_EQ(atEndCalls, 0) << c.what;
    }
}

// --------------------------------------------- the test model, end to end

// Parameter indices of the test model.
enum { P_AMP = 0, P_MODE = 2, P_LABEL = 3, P_MASS = 5, P_X0 = 8, P_TSTOP = 14, P_STATUS = 15 };

// This fixture drives one system through the real entry points with the test model's files. The
// destructor tidies up whatever state a test leaves behind.
class Run : public ::testing::Test {
protected:
    VKRSystem *s = nullptr;
    TempDir outDir;
    // This is initialised from outDir, so outDir must stay declared above it.
    fs::path out = outDir.path();
    // The build copies the test model's data set beside its library.
    fs::path data = vkrtest::testModelDir();
    // Captured output lets tests compare announcements and error text exactly and clear them
    // between steps.
    MessageCapture capture;

    // Terminate is called only when the state machine accepts it, so dead or already terminated
    // systems are just released. Clearing the global system keeps this run from being seen by the
    // next test.
    ~Run() override
    {
        if (s && TelvixControlRequest(s, VKR_OP_TERMINATE) == 0) TelvixTerminate(s);
        if (s) {
            EXPECT_EQ(TelvixRelease(&s), 0);
        }
        SetGlobalSystem(nullptr);
    }

    // Directory and base-name setters are accepted only while instantiated, so they must come
    // before TelvixSetUp. An instantiate failure is returned before they are tried.
    int instantiate(const fs::path &input)
    {
        int r = TelvixInstantiate(&s);
        if (r != 0) return r;
        EXPECT_EQ(TelvixSetInputDir(s, input.c_str()), 0);
        EXPECT_EQ(TelvixSetOutputDir(s, out.c_str()), 0);
        EXPECT_EQ(TelvixSetBaseFilesName(s, "testmodel_", nullptr), 0);
        return 0;
    }

    // The data directory holds the option and data files. With an empty directory setup fails and
    // the system dies.
    void setUp()
    {
        ASSERT_EQ(instantiate(data), 0);
        ASSERT_EQ(TelvixSetUp(s, 0), 0);
    }

    // The order is required: parameters, then initialise, then the start-time evaluation. Only
    // after all three does the state reach RUNNING and steps become possible.
    void startFixedStep(double h = 0.001, double tinc = 0.01)
    {
        ASSERT_EQ(TelvixSetParamAsFixedStep(s, 0.0, 0u, 2, 2, h, tinc), 0);
        ASSERT_EQ(TelvixInitialize(s), 0) << capture.err();
        ASSERT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), 0) << capture.err();
        ASSERT_EQ(TelvixGetState(s), VKR_STATE_RUNNING);
    }

    // A failing ASSERT here returns only from the helper, not from the calling test.
    void setDouble(int index, double value)
    {
        ASSERT_EQ(TelvixSetDoubleParamValue(s, 1, &index, &value), 0);
    }

    void setInt(int index, int value) { ASSERT_EQ(TelvixSetIntParamValue(s, 1, &index, &value), 0); }
};

// A second instantiate through a non-null pointer is refused and leaves the pointer alone. The
// numeric version 170002 corresponds to the announced "17.0.2".
TEST_F(Run, InstantiateAnnouncesAndSetsDefaults)
{
    ASSERT_EQ(TelvixInstantiate(&s), 0);
    EXPECT_EQ(capture.out(),
              "Instantiating a system with 3 unknowns.\nPellastra Vekora version: 17.0.2.\n");
    EXPECT_EQ(TelvixGetState(s), VKR_STATE_INSTANTIATED);
    EXPECT_EQ(GetGlobalSystem(), s);
    EXPECT_EQ(s->exitHook, &ModelVkrExit);
    EXPECT_EQ(s->nFixed, 1);
    VKRSystem *keep = s;
    EXPECT_EQ(TelvixInstantiate(&s), -1);
    EXPECT_EQ(s, keep);
    EXPECT_EQ(TelvixGetVersion(), 170002);
}

// Ten steps of 0.01 end at 0.1. The tolerance absorbs rounding from computing 0.01 * k.
TEST_F(Run, FixedStepRunToTheEnd)
{
    setUp();
    startFixedStep();
    for (int k = 1; k <= 10; k++) {
        ASSERT_EQ(TelvixStep(s, 1, 0.01 * k, nullptr, nullptr), 0) << capture.err();
        EXPECT_EQ(TelvixGetState(s), VKR_STATE_RUNNING);
    }
    // The results file is named from the base name "testmodel_" plus ".results" and exists once
    // terminate has run.
    EXPECT_NEAR(s->time, 0.1, 1e-12);
    // The mass left its start position under the spring.
    EXPECT_LT(s->y[0], 0.1);
    EXPECT_EQ(TelvixTerminate(s), 0);
    EXPECT_EQ(TelvixGetState(s), VKR_STATE_TERMINATED);
    EXPECT_TRUE(fs::exists(out / "testmodel_.results"));
    EXPECT_EQ(TelvixRelease(&s), 0);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(GetGlobalSystem(), nullptr);
}

// A backwards step behaves like the update row "stop with status 1 in a step": it returns -2, sets
// exit status 1 and stays running.
TEST_F(Run, StepBackwardsStopsWithStatusOne)
{
    setUp();
    startFixedStep();
    ASSERT_EQ(TelvixStep(s, 1, 0.02, nullptr, nullptr), 0);
    capture.clear();
    EXPECT_EQ(TelvixStep(s, 1, 0.01, nullptr, nullptr), -2);
    EXPECT_EQ(capture.err(), "trying to integrate backwards\n\n");
    EXPECT_EQ(s->exitStatus, 1);
    EXPECT_EQ(TelvixGetState(s), VKR_STATE_RUNNING);
    // The run goes on from where it was.
    EXPECT_EQ(TelvixStep(s, 1, 0.03, nullptr, nullptr), 0);
}

// TSTOP = 0.015 lies inside the second step (0.01 to 0.02). With status 0 the run finishes and
// returns 0; with status 1 it returns -2 and keeps running. Release resets s each round, so setUp
// can instantiate again.
TEST_F(Run, ModelStopInsideAStep)
{
    struct {
        int status;
        int result;
        unsigned state;
    } cases[] = {{0, 0, VKR_STATE_FINISHED}, {1, -2, VKR_STATE_RUNNING}};
    for (const auto &c : cases) {
        setUp();
        setDouble(P_TSTOP, 0.015);
        setInt(P_STATUS, c.status);
        startFixedStep();
        ASSERT_EQ(TelvixStep(s, 1, 0.01, nullptr, nullptr), 0);
        EXPECT_EQ(TelvixStep(s, 1, 0.02, nullptr, nullptr), c.result) << c.status;
        EXPECT_EQ(s->exitStatus, c.status);
        EXPECT_EQ(TelvixGetState(s), c.state) << c.status;
        EXPECT_EQ(TelvixTerminate(s), 0);
        EXPECT_EQ(TelvixRelease(&s), 0);
    }
}

// The interrupt is accepted in state 1 (code 15) and still pending after setup and initialisation,
// so the first step finishes the run. The finished state then refuses both steps and further
// interrupt requests.
TEST_F(Run, InterruptRequestedBeforeSetUpEndsTheFirstStep)
{
    ASSERT_EQ(instantiate(data), 0);
    EXPECT_EQ(TelvixRequestRunInterrupt(s), 0);
    ASSERT_EQ(TelvixSetUp(s, 0), 0);
    startFixedStep();
    EXPECT_EQ(TelvixStep(s, 1, 0.01, nullptr, nullptr), 0);
    EXPECT_EQ(TelvixGetState(s), VKR_STATE_FINISHED);
    EXPECT_EQ(TelvixStep(s, 1, 0.02, nullptr, nullptr), -1);
    EXPECT_EQ(TelvixRequestRunInterrupt(s), -1);
}

// With no option file, setup kills the system. The dead row accepts only codes 1 and 14, so
// setters, initialise, terminate and renaming are refused, yet release still succeeds.
TEST_F(Run, UnreadableOptionFileLeavesTheSystemDead)
{
    TempDir empty;
    ASSERT_EQ(instantiate(empty.path()), 0);
    EXPECT_EQ(TelvixSetUp(s, 0), -10000);
    EXPECT_EQ(TelvixGetState(s), DEAD);
    int index = P_AMP;
    double value = 1;
    EXPECT_EQ(TelvixSetDoubleParamValue(s, 1, &index, &value), -1);
    EXPECT_EQ(TelvixInitialize(s), -1);
    EXPECT_EQ(TelvixTerminate(s), -1);
    EXPECT_EQ(TelvixSetInputDir(s, "."), -1);
    EXPECT_EQ(TelvixRelease(&s), 0);
}

TEST_F(Run, NamesOnlyWhileInstantiated)
{
    setUp();
    EXPECT_EQ(TelvixSetInputDir(s, "elsewhere"), -1);
    EXPECT_EQ(TelvixSetOutputDir(s, "elsewhere"), -1);
    EXPECT_EQ(TelvixSetBaseFilesName(s, "other", nullptr), -1);
    EXPECT_EQ(TelvixSetResultFilesName(s, "other.results"), -1);
}

// Setting stops at the first bad index. Index 0 is stored and flagged as set by the host, 9999
// gives -101, and P_MASS is never reached, so it still reads 0.0 here.
TEST_F(Run, ParameterSetsStopAtTheFirstBadIndex)
{
    setUp();
    int indices[3] = {P_AMP, 9999, P_MASS};
    double values[3] = {7.0, 8.0, 9.0};
    EXPECT_EQ(TelvixSetDoubleParamValue(s, 3, indices, values), -101);
    double got[1];
    EXPECT_EQ(TelvixGetDoubleParamValue(s, 1, &indices[0], got), 0);
    EXPECT_EQ(got[0], 7.0);
    EXPECT_EQ(TelvixGetDoubleParamValue(s, 1, &indices[2], got), 0);
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(s->model->setByHost[P_AMP], VKR_PARAM_SET_BY_HOST);
    EXPECT_EQ(s->model->setByHost[P_MASS], 0);
    // Kind mismatches.
    int wrong = P_AMP;
    int iv = 0;
    // P_AMP is a real parameter, so reading it as an integer is a kind mismatch and gives -101.
    EXPECT_EQ(TelvixGetIntParamValue(s, 1, &wrong, &iv), -101);
    int label = P_LABEL;
    const char *text = "ramp";
    EXPECT_EQ(TelvixSetStringParamValue(s, 1, &label, &text), 0);
    char *stored = nullptr;
    EXPECT_EQ(TelvixGetStringParamValue(s, 1, &label, &stored), 0);
    EXPECT_STREQ(stored, "ramp");
}

// A host value set before initialisation overrides the data file, so x0 = 0.3 becomes y[0]. After
// initialisation P_AMP refuses changes, yet still reads 2.0.
TEST_F(Run, HostValuesSurviveTheDataFileAndNonTunableParametersFreezeAtInitialisation)
{
    setUp();
    setDouble(P_X0, 0.3);
    startFixedStep();
    EXPECT_EQ(s->y[0], 0.3);
    int index = P_AMP;
    double value = 1.0;
    EXPECT_EQ(TelvixSetDoubleParamValue(s, 1, &index, &value), -1);
    double read = 0;
    EXPECT_EQ(TelvixGetDoubleParamValue(s, 1, &index, &read), 0);
    EXPECT_EQ(read, 2.0);  // from the data file through the global parameter
}

// A negative mass makes initialisation stop with -2 and leaves the system FAILED. Start-time
// evaluation is then refused, but terminate is still allowed from FAILED.
TEST_F(Run, FatalParameterFaultInInitialisation)
{
    setUp();
    setDouble(P_MASS, -1.0);
    ASSERT_EQ(TelvixSetParamAsFixedStep(s, 0.0, 0u, 2, 2, 0.001, 0.01), 0);
    EXPECT_EQ(TelvixInitialize(s), -2);
    EXPECT_EQ(TelvixGetState(s), FAILED);
    EXPECT_NE(capture.err().find("\nFatal error in MSD0 instance 1.\nTerminating the program.\n"),
              std::string::npos)
        << capture.err();
    EXPECT_EQ(TelvixComputeAtTstart(s, nullptr, nullptr), -1);
    EXPECT_EQ(TelvixTerminate(s), 0);
}

// The hook is installed after the run starts, and the counter is reset first. Forcing a running
// system to DEAD with a failed setup result must run it exactly once.
TEST_F(Run, MovingARunningSystemToDeadTerminatesItOnce)
{
    setUp();
    startFixedStep();
    atEndCalls = 0;
    VkrInstallAtEnd(countAtEnd, 0);
    EXPECT_EQ(TelvixUpdateState(s, VKR_OP_SETUP, -1), -10000);
    EXPECT_EQ(atEndCalls, 1);
    EXPECT_EQ(TelvixGetState(s), DEAD);
}

// The option record read at setup gives final time 1.0 and print interval 0.01. Item 3 is rejected
// with -300 by both item setters, while standard item 64 is accepted.
TEST_F(Run, OptionRecordsAndItems)
{
    setUp();
    VkrSimParam sim{};
    ASSERT_EQ(TelvixGetSimParam(s, &sim), 0);
    EXPECT_EQ(sim.finalTime, 1.0);
    EXPECT_EQ(sim.printInterval, 0.01);
    EXPECT_EQ(TelvixSetSimItem(s, 3, 1), -300);
    EXPECT_EQ(TelvixSetStdItem(s, 3, 1), -300);
    EXPECT_EQ(TelvixSetStdItem(s, 64, 1), 0);
    EXPECT_EQ(TelvixSetFinalTime(s, 2.5), 0);
    EXPECT_EQ(s->options->finalTime, 2.5);
    EXPECT_EQ(TelvixSetParamAsInitModel(s, 0.0, -0.01, 0.001, 1e-5, 1, 2, 1, 1, 16u | 4u | 256u,
                                        1),
              0);
    // After the init-model call, print interval and final time keep their earlier values. Of the
    // run-type bits 4, 8, 16, 32 and 256, exactly 4, 16 and 256 are set.
    EXPECT_EQ(s->options->printInterval, 0.01);
    EXPECT_EQ(s->options->resultsDisabled, 1);
    EXPECT_EQ(s->options->finalTime, 2.5);
    EXPECT_EQ(s->options->runType & (4 | 8 | 16 | 256 | 32), 4 | 16 | 256);
    EXPECT_EQ(s->options->monitor, 2);
    EXPECT_EQ(s->options->maxStepLimited, 1);
    EXPECT_EQ(TelvixEnableResult(s, 1), 0);
    EXPECT_EQ(s->options->resultsDisabled, 0);
}

// Description queries read the model's tables and need no system. Index 16 equals the parameter
// count and is one past the end, so it gives -101. Variable 4 has no parameter, so it gives -101
// too.
TEST(ModelDescription, FromTheTables)
{
    int in = -1, out = -1, states = -1, reserved = -1;
    EXPECT_EQ(TelvixGetModelInfo(&in, &out, &states, &reserved), 0);
    EXPECT_EQ(in, 0);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(states, 3);
    EXPECT_EQ(reserved, 0);
    int count = 0;
    EXPECT_EQ(TelvixGetModelNumParam(&count), 0);
    EXPECT_EQ(count, 16);
    int indices[] = {P_AMP, P_MODE, P_LABEL, P_X0};
    int categories[4] = {};
    EXPECT_EQ(TelvixGetParamType(4, indices, categories), 0);
    EXPECT_EQ(categories[0], 1);
    EXPECT_EQ(categories[1], 0);
    EXPECT_EQ(categories[2], 2);
    EXPECT_EQ(categories[3], 1);
    int bad[] = {count};
    EXPECT_EQ(TelvixGetParamType(1, bad, categories), -101);
    int vars[] = {2, 7};
    int found[2] = {}, kinds[2] = {};
    EXPECT_EQ(TelvixFindParamFromVar(2, vars, found, kinds), 0);
    EXPECT_EQ(found[0], P_X0);
    EXPECT_EQ(kinds[0], VKR_PARAM_STATE_INIT);
    EXPECT_EQ(found[1], 13);
    EXPECT_EQ(kinds[1], VKR_PARAM_DISC_INIT);
    int none[] = {4};
    EXPECT_EQ(TelvixFindParamFromVar(1, none, found, kinds), -101);
}

}  // namespace
