/*
 * Exercises the run-flag record of the current system through its C-style query and setter
 * functions, with a fresh CurrentSystem per test and a MessageCapture collecting what the runtime
 * prints. ValidateRuntype has to run first: the guarded queries stop the program until it has,
 * while the unguarded ones work at any time. stopStatus runs a call and reports the status it
 * stopped with, or -1 when it returned, so fatal paths are checked without ending the test binary.
 * The last test checks the sizes and option words that FillWorkingArrays and
 * ProcessExtraInitializations write for the DASKR solver.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/vkr_filenames.h"
#include "runtime/vkr_numeric.h"
#include "runtime/vkr_runflags.h"
#include "runtime/vkr_stats.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;
using vkrtest::stopStatus;

namespace {

// Expected text when the continuation bit (1) and the use-old-final-values bit (2) are both set
// for a dynamic run; row 8|1|2 then keeps only the continuation flag.
const char kWarning[] =
    "\nWarning: continuation run selected with 'use old final values' option. The second one is "
    "not needed.\n";
// Expected text for a word with neither the stabilizing bit (4) nor the dynamic bit (8);
// validation then stops with status 1.
const char kInvalid[] =
    "\nThe runtype option is not valid\nDynamic or Stabilizing, or both, needs to be selected\n";

class RunFlagsTest : public ::testing::Test {
protected:
    CurrentSystem system_{2, 4, 2, 0};
    MessageCapture capture_;
    // Reaches the run-flag record directly, so fields can be set or read without going through the
    // query functions.
    RunFlags &flags() { return *system_->runFlags; }
};

TEST_F(RunFlagsTest, ValidationOfTheRunTypeWord) {
    // Each row gives a run-type word, the expected stop status and error text, and the five flags
    // the queries should then report; the rows show bit 8 selecting dynamic, 4 stabilizing, 16
    // held inputs, 1 continuation and 2 old final values.
    struct Case {
        int word;
        int stop;  // -1: no stop
        const char *err;
        int con, old, stab, dyn, hold;
    } cases[] = {
        {8, -1, "", 0, 0, 0, 1, 0},
        {4, -1, "", 0, 0, 1, 0, 0},
        {12 | 16, -1, "", 0, 0, 1, 1, 1},
        {8 | 1 | 2, -1, kWarning, 1, 0, 0, 1, 0},
        {8 | 2, -1, "", 0, 1, 0, 1, 0},
        {4 | 1 | 2, -1, "", 1, 1, 1, 0, 0},
        {1 | 2, 1, kInvalid, 0, 0, 0, 0, 0},
        {0, 1, kInvalid, 0, 0, 0, 0, 0},
        {16 | 32, 1, kInvalid, 0, 0, 0, 0, 0},
    };
    for (const Case &c : cases) {
        capture_.clear();
        // Clearing the record before each row keeps the previous word's flags from leaking in and
        // also drops the validated mark.
        CleanVKRRunFlags(system_->runFlags);
        flags().fixedSolver = 105;  // reset by a validation
        EXPECT_EQ(stopStatus([&] { ValidateRuntype(c.word); }), c.stop) << c.word;
        EXPECT_EQ(capture_.err(), c.err) << c.word;
        // A word that stops leaves the record unvalidated, so the flag queries would stop too and
        // are not checked.
        if (c.stop >= 0) {
            EXPECT_EQ(flags().validated, 0) << c.word;
            continue;
        }
        EXPECT_EQ(flags().validated, 1);
        EXPECT_EQ(flags().fixedSolver, 0);
        EXPECT_EQ(isconrun_(), c.con) << c.word;
        EXPECT_EQ(isusefinval_(), c.old) << c.word;
        EXPECT_EQ(isstabrun_(), c.stab) << c.word;
        EXPECT_EQ(isdynrun_(), c.dyn) << c.word;
        EXPECT_EQ(holdinputs_(), c.hold) << c.word;
        EXPECT_EQ(isconstartrun_(), 0);
        // Initialization is needed only when neither continuation nor old final values are used:
        // row 4|1|2 gives 0, row 8 gives 1.
        EXPECT_EQ(initnec_(), (c.con || c.old) ? 0 : 1) << c.word;
        EXPECT_EQ(staborcs_(), c.stab) << c.word;
    }
    EXPECT_EQ(IsIntOptDisabled(), 0);
    // No word in the loop sets bit 256, so IsIntOptDisabled reads 0 until this call turns it on.
    ValidateRuntype(8 | 256);
    EXPECT_EQ(IsIntOptDisabled(), 1);
}

TEST_F(RunFlagsTest, GuardedQueriesStopBeforeValidation) {
    struct {
        int (*query)();
        const char *name;
    } queries[] = {
        {isconrun_, "isconrun"},     {isusefinval_, "isusefinval"},     {isstabrun_, "isstabrun"},
        {isdynrun_, "isdynrun"},     {isconstartrun_, "isconstartrun"}, {staborcs_, "staborcs"},
        {initnec_, "initnec"},       {holdinputs_, "holdinputs"},       {isinit_, "isinit"},
        {InitPassed_, "InitPassed"}, {isbatchrun_, "isbatchrun"},
    };
    for (auto q : queries) {
        capture_.clear();
        // Every listed query stops with status 1 while the record is unvalidated, naming itself in
        // the message.
        EXPECT_EQ(stopStatus(q.query), 1) << q.name;
        EXPECT_EQ(capture_.err(), std::string("A call has been made to the function ") + q.name +
                                      " before critical variables have been initialized. \n"
                                      "Do not call this function from the initialization "
                                      " function of a submodel.\n");
    }
    ValidateRuntype(8);
    EXPECT_EQ(isbatchrun_(), 0);
    // isbatchrun_ reads 0 after validation until a model base name with a suffix, here "2", is
    // set.
    VkrSetModelBaseName(system_.get(), "m_", "2");
    EXPECT_EQ(isbatchrun_(), 1);
}

TEST_F(RunFlagsTest, UnguardedFlags) {
    EXPECT_EQ(flags().maxOrder, 5);
    EXPECT_EQ(flags().fixedTimeStep, -0.1);

    setisJacobianEvaluation_(1);
    setisJacobianEvaluation_(2);
    // A value other than 0 or 1 leaves the flag at the 1 set before it; only 0 clears it, as the
    // linearization lines show.
    EXPECT_EQ(isJacobianEvaluation_(), 1);
    setislinearization_(1);
    setislinearization_(-1);
    EXPECT_EQ(islinearization_(), 1);
    setislinearization_(0);
    EXPECT_EQ(islinearization_(), 0);

    EXPECT_EQ(isprint_(), 0);
    SetIsPrinting(system_.get());
    EXPECT_EQ(isprint_(), 1);
    ClearIsPrinting(system_.get());
    EXPECT_EQ(isprint_(), 0);
    SetVisibility(system_.get());
    EXPECT_EQ(isVisibilityEnforced_(), 1);
    ClearVisibility(system_.get());
    EXPECT_EQ(isVisibilityEnforced_(), 0);

    ValidateRuntype(8);
    SetIsInit_();
    EXPECT_EQ(isinit_(), 1);
    // InitPassed_ reads the reverse of isinit_ here: 0 during initialization, 1 once it is
    // cleared.
    EXPECT_EQ(InitPassed_(), 0);
    ClearIsInit_();
    EXPECT_EQ(isinit_(), 0);
    EXPECT_EQ(InitPassed_(), 1);

    // staborcs_ is 1 for either a consistent-state-vector run or a stabilizing run; initnec_ drops
    // to 0 with either old final values or a continuation run.
    SetConsistSVrun();
    EXPECT_EQ(staborcs_(), 1);
    ClearConsistSVrun();
    SetStabilizingRun();
    EXPECT_EQ(staborcs_(), 1);
    ClearStabilizingRun();
    EXPECT_EQ(staborcs_(), 0);
    SetUseFinalVal();
    EXPECT_EQ(initnec_(), 0);
    ClearUseFinalVal();
    SetConRun();
    EXPECT_EQ(initnec_(), 0);
    ClearConRun();
    EXPECT_EQ(initnec_(), 1);

    setDAEsolver_(1);
    EXPECT_EQ(UseDASKR_(), 1);
    EXPECT_EQ(IsCautiousCIVSearchOnly_(), 0);
}

TEST_F(RunFlagsTest, FixedStepCodeAndStep) {
    EXPECT_EQ(isfixedstepsolver_(), 0);
    // With no fixed-step solver code set, asking for the fixed step stops with status 1.
    EXPECT_EQ(stopStatus([] { getfixedtimestep_(); }), 1);
    EXPECT_EQ(capture_.err(), "getfixedtimestep> using variable step solver\n");
    EXPECT_EQ(SetIsUsingFixedSolver(204), 204);
    EXPECT_EQ(isfixedstepsolver_(), 204);
    // Setting the fixed step also sets the current step in the stats record, which the last check
    // reads.
    SetFixedTimeStep(0.001);
    EXPECT_EQ(getfixedtimestep_(), 0.001);
    EXPECT_EQ(system_->stats->currentStep, 0.001);
}

TEST(RunFlagsWithoutRecord, PrintingAndVisibilityDefaultToOn) {
    // With no global system the printing and visibility queries fall back to 1 and the fixed-step
    // code to 0, without stopping.
    SetGlobalSystem(nullptr);
    EXPECT_EQ(isprint_(), 1);
    EXPECT_EQ(isVisibilityEnforced_(), 1);
    EXPECT_EQ(isfixedstepsolver_(), 0);
}

TEST_F(RunFlagsTest, DaskrArraysForTenUnknowns) {
    // Ten unknowns at the default maximum order 5 give lrw 260 and liw 60; info starts unset, so
    // each of its 20 entries must be written by the call.
    int ipar[30] = {}, info[20], iwork[60] = {}, lrw = 0, liw = 0;
    double rpar[4] = {}, rwork[40] = {};
    FillWorkingArrays(ipar, rpar, info, iwork, rwork, &lrw, &liw, 10);
    EXPECT_EQ(lrw, 260);
    EXPECT_EQ(liw, 60);
    int expectedIpar[11] = {9, 9, 10, 10, 2, 9, 1, 1, 1, 0, 1};
    // Indexes are printed one-based to match the solver's numbering of its array entries.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(ipar[i], expectedIpar[i]) << i + 1;
    EXPECT_EQ(rpar[0], 0.005);
    EXPECT_EQ(rpar[1], 0.05);
    // With 10 unknowns, lwp = 10*32 = 320 and liwp = 10*57 + 1 = 571; they land in iwork entries
    // 27 and 28, counted one-based.
    const int lwp = 10 * (20 + 10 + 1 + 1), liwp = 10 * (30 + 20 + 2 + 4 + 1) + 1;
    EXPECT_EQ(iwork[26], lwp);
    EXPECT_EQ(iwork[27], liwp);
    int expectedInfo[20] = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 20; ++i) EXPECT_EQ(info[i], expectedInfo[i]) << i + 1;
    EXPECT_EQ(rwork[1], 1e30);
    EXPECT_EQ(rwork[2], 0.001);

    // Lowering maxOrder from 5 to 3 sets info entry 9 and shrinks lrw by 20, from 260 to 240.
    flags().maxOrder = 3;
    FillWorkingArrays(ipar, rpar, info, iwork, rwork, &lrw, &liw, 10);
    EXPECT_EQ(info[8], 1);
    EXPECT_EQ(lrw, 60 + 10 * 7 + 100 + 10);

    int algebraic[4] = {1, 0, 1, 1};
    int wide[60] = {};
    double rw[40] = {};
    info[16] = 1;
    // Four unknowns with algebraic flags {1,0,1,1} and 2 as the last argument: the first two
    // states get +1 whatever their flag, and the flagged later ones get -1.
    ProcessExtraInitializations(wide, rw, info, algebraic, 4, 2);
    EXPECT_EQ(wide[40], 1);   // differential states stay +1 even when flagged
    EXPECT_EQ(wide[41], 1);
    EXPECT_EQ(wide[42], -1);
    EXPECT_EQ(wide[43], -1);
    EXPECT_EQ(wide[2], 3);
    int expectedKrylov[5] = {10, 10, 5, lwp, liwp};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(wide[23 + i], expectedKrylov[i]) << 24 + i;
    EXPECT_EQ(wide[31], 10);
    EXPECT_EQ(wide[32], 6);
    EXPECT_EQ(wide[33], 5);
    EXPECT_EQ(rw[1], 1e30);
    // The expected value is the double epsilon 2^-52 raised to 2/3, compared within a few ulps
    // since pow may round.
    EXPECT_DOUBLE_EQ(rw[13], std::pow(0x1p-52, 2.0 / 3.0));
    EXPECT_EQ(rw[14], 0.01);
    EXPECT_EQ(rw[9], 0.05);
}

}  // namespace
