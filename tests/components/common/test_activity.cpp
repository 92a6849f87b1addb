// Activity accumulation: registration, the integral of |power| between
// calls, queries, reset, the printed index, and two runs in one process.
#include <cstring>

#include "tests/components/comp_support.h"

namespace {

using namespace comptest;

// Wraps the activity runtime, whose arguments all go by pointer, with the mechanical domain fixed
// and BAP16, instance 1, letter C as defaults.
class Activity : public CompTest {
protected:
    // A slot of 0 means not yet registered; the first call writes the entry's one-based position
    // into it, and later calls with that slot add to variable.
    void Call(int &slot, double &variable, double power, const char *code = "BAP16",
              int instance = 1, const char *letter = "C")
    {
        setactivity_(&slot, &variable, &power, code, &instance, "mechanical", letter);
    }
    // Entries registered with the end-of-run registry.
    int AtEndCount()
    {
        // A missing data store or function list counts as 0, so a count taken before anything is
        // registered still serves as a base.
        auto *r = static_cast<EndRegistry *>(VkrGetDataStore(sys, VKR_END_REGISTRY_NAME, 0));
        return r && r->funcs ? r->funcs->count : 0;
    }
};

TEST_F(Activity, IntegratesTheAbsolutePowerBetweenCalls)
{
    // p0 is the power at time 2, p1 the power dt later, and added the expected area under |power|
    // between them. Worked: 10 then -30 over 2 s crosses zero after 0.5 s, giving 0.5*10*0.5 = 2.5
    // plus 0.5*30*1.5 = 22.5.
    struct Case {
        double p0, p1, dt, added;
    } cases[] = {
        {10, 10, 1, 10},
        {10, -10, 1, 5},    // sign change: split at the zero
        {-10, 10, 1, 5},
        {0, -8, 2, 8},      // a zero end takes the trapezoid
        {4, 0, 1, 2},
        {10, -30, 2, 25},   // 2.5 before the zero, 22.5 after
        {3, 5, 0, 0},       // same time: nothing added
    };
    for (const Case &c : cases) {
        int slot = 0;
        double variable = 99;
        At(1.0);
        Call(slot, variable, 123);  // the registering call's power is not used
        EXPECT_EQ(variable, 0.0);
        At(2.0);
        Call(slot, variable, c.p0);
        double before = variable;
        // The first step runs from power 0 at time 1 to p0 at time 2, so the trapezoid gives (0 +
        // |p0|) / 2 * 1.
        EXPECT_EQ(before, 0.5 * std::fabs(c.p0));
        At(2.0 + c.dt);
        Call(slot, variable, c.p1);
        EXPECT_TRUE(near(variable - before, c.added)) << c.p0 << " " << c.p1;
        // getactivity_ takes a zero-based position, while the slot is one-based.
        int position = slot - 1;
        EXPECT_EQ(getactivity_(&position), variable);
    }
}

TEST_F(Activity, RegistrationKeysGrowthAndPrintedIndex)
{
    int slots[11] = {};
    double vars[11] = {};
    const int base = AtEndCount();
    Call(slots[0], vars[0], 0, "BAP16", 1, "C");
    EXPECT_EQ(AtEndCount(), base + 1);
    Call(slots[1], vars[1], 0, "BRP16", 1, "C");
    // Letters alternate from instance 2: even i gives C and odd i gives R, so i = 3 prints as
    // HL01_R_3.
    for (int i = 2; i < 11; i++) Call(slots[i], vars[i], 0, "HL01", i, i % 2 ? "R" : "C");
    EXPECT_EQ(AtEndCount(), base + 1);  // once per run, also across the growth to 20
    EXPECT_EQ(getnbactivity_(), 11);
    for (int i = 0; i < 11; i++) EXPECT_EQ(slots[i], i + 1);

    printactivities_();
    std::string out = Out();
    // Each line is the one-based index, then code, letter and instance joined by underscores; the
    // 15 below is the length of the last line with both its newlines.
    const std::string head = "\n INDEX LIST\n1: BAP16_C_1\n2: BRP16_C_1\n3: HL01_C_2\n4: HL01_R_3\n";
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(out.size() - 15), "\n11: HL01_C_10\n");

    At(1.0);
    // From registration at time 0 to time 1 at power 4 adds (0 + 4) / 2 * 1 = 2.
    Call(slots[0], vars[0], 4);
    resetactivity_();
    int first = 0;
    EXPECT_EQ(getactivity_(&first), 0.0);
    EXPECT_EQ(vars[0], 2.0);  // the variable keeps its value until the next call
    At(2.0);
    Call(slots[0], vars[0], 4);  // last power was reset to 0
    // The reset zeroed the activity, so this step adds (0 + 4) / 2 * 1 = 2 and the variable reads
    // 2 again rather than 6.
    EXPECT_EQ(vars[0], 2.0);
}

TEST_F(Activity, ContinuationStartsFromTheRestoredValue)
{
    // Adding bit 1 to the run type 8 of SetUp makes this a continuation run, in which registration
    // keeps the variable's 42.
    ValidateRuntype(8 | 1);
    int slot = 0;
    double variable = 42;
    Call(slot, variable, 5);
    EXPECT_EQ(variable, 42.0);
    At(2.0);
    Call(slot, variable, 5);
    // Two seconds from power 0 to 5 add 5, so the registering call's power is again not the
    // starting power.
    EXPECT_EQ(variable, 47.0);
}

TEST_F(Activity, BadRegistrationsStopTheRun)
{
    int slot = 0, zero = 0, one = 1;
    double variable = 0, power = 0;
    // A null code, a null letter and instance 0 each stop the run with status 1, leaving the slot
    // at 0 and the list empty.
    EXPECT_EQ(stopStatus([&] { setactivity_(&slot, &variable, &power, nullptr, &one, "hydraulic", "R"); }), 1);
    EXPECT_EQ(TakeErr(), "\nInvalid text string in setactivity.\n");
    EXPECT_EQ(stopStatus([&] { setactivity_(&slot, &variable, &power, "HL01", &one, "hydraulic", nullptr); }), 1);
    EXPECT_EQ(TakeErr(), "\nInvalid text string in setactivity.\n");
    EXPECT_EQ(stopStatus([&] { setactivity_(&slot, &variable, &power, "HL01", &zero, "hydraulic", "R"); }), 1);
    EXPECT_EQ(TakeErr(), "\nInvalid instance in setactivity.\n");
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(getnbactivity_(), 0);
}

TEST_F(Activity, LengthTextsAreCopiedUpToTheirLengths)
{
    int slot = 0, instance = 4;
    double variable = 1, power = 0;
    // The instance comes before the texts and their lengths come last; only the first 4, 9 and 1
    // characters count, so HL03xx prints as HL03 and RQ as R.
    fsetactivity_(&slot, &variable, &power, &instance, "HL03xx", "hydraulicXX", "RQ", 4, 9, 1);
    EXPECT_EQ(slot, 1);
    printactivities_();
    EXPECT_EQ(Out(), "\n INDEX LIST\n1: HL03_R_4\n");
}

TEST_F(Activity, QueriesOnAnEmptyListAndOutsideItAreHarmless)
{
    int position = 0;
    EXPECT_EQ(getnbactivity_(), 0);
    // On an empty list even position 0 is out of range, so it returns 0 with the message checked
    // below; reset and freeing add nothing, and printing writes only the header.
    EXPECT_EQ(getactivity_(&position), 0.0);
    resetactivity_();
    printactivities_();
    FreeAllActivities();
    EXPECT_EQ(Out(), "\n INDEX LIST\n");
    EXPECT_EQ(TakeErr(), "\nCall to getactivity with invalid position 0\n");

    int slot = 0;
    double variable = 0;
    Call(slot, variable, 1);
    // With one entry only position 0 is valid.
    for (int bad : {-1, 1, 1000}) {
        EXPECT_EQ(getactivity_(&bad), 0.0);
        EXPECT_EQ(TakeErr(), "\nCall to getactivity with invalid position " + std::to_string(bad) + "\n");
    }
}

TEST_F(Activity, SecondRunRegistersAndAllocatesAgain)
{
    for (int run = 0; run < 2; run++) {
        int slots[12] = {};
        double vars[12] = {};
        At(0.0);
        // Read anew in each run, since each run adds exactly one end-of-run entry on top of
        // whatever is there.
        const int base = AtEndCount();
        for (int i = 0; i < 12; i++) Call(slots[i], vars[i], 0, "BRI023", i + 1, "R");
        At(1.0);
        // Power 2(i+1) from 0 over one second gives entry i an activity of i + 1, so the last one
        // reads 12.
        for (int i = 0; i < 12; i++) Call(slots[i], vars[i], 2.0 * (i + 1));
        EXPECT_EQ(getnbactivity_(), 12);
        int last = 11;
        EXPECT_EQ(getactivity_(&last), 12.0);
        EXPECT_EQ(AtEndCount(), base + 1);
        EndRun();  // frees the entries; the list stays, empty
        EXPECT_EQ(getnbactivity_(), 0);
        EXPECT_EQ(getactivity_(&last), 0.0);
        resetactivity_();
        printactivities_();
    }
    // A slot left over from the earlier run registers anew.
    int stale = 5;
    double variable = 3;
    // The second EndRun emptied the list, so slot 5 names no entry and the call registers a new
    // first one, setting the slot to 1 and zeroing the variable.
    Call(stale, variable, 1);
    EXPECT_EQ(stale, 1);
    EXPECT_EQ(variable, 0.0);
}

}  // namespace
