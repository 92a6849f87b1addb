// Conventions every component type shares: the range check, the closing
// sequence of an initialisation, option ranges, the latch rule and power
// pairs.
#include <limits>

#include "tests/components/comp_support.h"

namespace {

using namespace comptest;
using namespace vkrcomp;

// Uses the CompTest run unchanged: dynamic, free evaluations at time 0, messages captured.
class Conventions : public CompTest {};

TEST_F(Conventions, RangeCheckPrintsOutsideTheClosedRangeAndStopsWhenFatal)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The last two rows put the lower bound at -getatp_() * 1e-5; a value equal to it passes, and
    // one about 1e-4 lower is refused and stops the run.
    struct Case {
        double value, lower, upper;
        int fatal;
        bool prints;
        int status;  // -1: the run goes on
    } cases[] = {
        {1e-30, 1e-30, 1e30, 1, false, -1},   // a bound passes
        {1e30, 1e-30, 1e30, 1, false, -1},
        {0.0, 1e-30, 1e30, 0, true, -1},      // message only
        {0.0, 1e-30, 1e30, 1, true, 1},
        {2e30, -1e-30, 1e30, 1, true, 1},
        {nan, -1e30, 1e30, 0, true, -1},      // a NaN is refused too
        {nan, -1e30, 1e30, 1, true, 1},
        {-1.0130000000000001, getatp_() * -0.00001, 1e30, 1, false, -1},
        {-1.0131, getatp_() * -0.00001, 1e30, 1, true, 1},
    };
    for (const Case &c : cases) {
        // The capture accumulates, so each case starts empty and compares only its own messages.
        capture.clear();
        int status = stopStatus([&] { checkvalue(c.value, c.lower, c.upper, "XY01", 3, "Bad value", c.fatal); });
        EXPECT_EQ(status, c.status) << c.value;
        std::string expected;
        if (c.prints) {
            char value[64];
            // The message prints the value with %g, so the expectation formats it the same way.
            std::snprintf(value, sizeof value, "%g", c.value);
            expected = std::string("\nSubmodel XY01 instance 3\nBad value\nValue is ") + value + "\n\n";
            if (c.status == 1) expected += "Terminating program\n\n";
        }
        EXPECT_EQ(Err(), expected) << c.value;
    }
}

TEST_F(Conventions, EpilogueWarnsOrStopsByLevel)
{
    struct Case {
        int level;
        int status;
        const char *text;
    } cases[] = {
        {0, -1, ""},
        {1, -1, "\nWarning in OR0000 instance 2.\n"},
        {2, 1, "\nFatal error in OR0000 instance 2.\nTerminating the program.\n"},
    };
    for (const Case &c : cases) {
        capture.clear();
        // Level 0 prints nothing and continues, 1 warns and continues, and 2 prints the fatal text
        // and stops with status 1.
        EXPECT_EQ(stopStatus([&] { initEpilogue(c.level, "OR0000", 2); }), c.status);
        EXPECT_EQ(Err(), c.text);
    }
}

TEST_F(Conventions, LevelsOnlyRiseAndOptionRangesAreFatal)
{
    int level = 0;
    raiseLevel(level, kLevelWarning);
    EXPECT_EQ(level, 1);
    // raiseLevel keeps the higher of the two levels, so the warning that follows cannot bring a
    // fatal level back to 1.
    raiseLevel(level, kLevelFatal);
    raiseLevel(level, kLevelWarning);  // a warning after a fatal check
    EXPECT_EQ(level, 2);

    level = 0;
    // The range is inclusive: 3 in [1..3] passes silently, while each value outside prints its own
    // message and raises the level to fatal.
    checkOption(3, 1, 3, "computation type", level);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(Err(), "");
    checkOption(4, 1, 3, "computation type", level);
    checkOption(101, 0, 100, "index of hydraulic fluid", level);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(Err(), "\ncomputation type must be in range [1..3].\n"
                     "\nindex of hydraulic fluid must be in range [0..100].\n");
}

TEST_F(Conventions, ConversionRoundTripMayDifferInItsLastBit)
{
    double p = 235.467168;
    toSI(&p, kBar);
    fromSI(&p, kBar);
    // Multiplying by 1e5 and dividing back does not return 235.467168 exactly, so the component
    // tests compare converted inputs against the same multiply-and-divide expression.
    EXPECT_EQ(p, (235.467168 * 100000.0) / 100000.0);
    EXPECT_EQ(p, 235.46716799999996);
    double *absent = nullptr;
    toSI(absent, kBar);  // an absent variable is skipped
    fromSI(absent, kBar);
    EXPECT_DOUBLE_EQ(pminBar(), -1.0130000000000001);
}

TEST_F(Conventions, LatchDecidesOnlyInFreeEvaluations)
{
    // slot is the latched state before the call, wouldBe the state the input now calls for, and
    // newFlag the runtime flag read after the call.
    struct Case {
        int mode;
        int slot, wouldBe;
        int slotAfter, newFlag;
    } cases[] = {
        {0, 0, 1, 1, 0}, {1, 0, 1, 0, 1}, {2, 0, 1, 0, 3}, {2, 1, 1, 1, 2}, {5, 0, 1, 0, 5},
    };
    // Free mode 0 copies wouldBe into the slot and leaves the flag at 0; locked mode 2 keeps the
    // slot and sets the flag to 3 only when wouldBe differs; output mode 1 and mode 5 keep both
    // the slot and the flag.
    for (const Case &c : cases) {
        // Passing the flag by pointer or passing null must give the same results in every mode.
        for (bool byFlag : {true, false}) {
            Mode(c.mode);
            int slot = c.slot, flag = c.mode;
            EXPECT_EQ(latchState(&slot, c.wouldBe, byFlag ? &flag : nullptr), c.slotAfter);
            EXPECT_EQ(slot, c.slotAfter) << c.mode;
            EXPECT_EQ(NewFlag(), c.newFlag) << c.mode;
        }
    }
}

TEST_F(Conventions, PowerGoesWhereItsPairsAndThePowerOptionSay)
{
    struct Case {
        int bits;      // option bits in a printing evaluation (0: not printing)
        int f1, f2;    // the absolute and the signed pair's flags
        bool wanted;
        double variable, signedDest, absDest;
    } cases[] = {
        {0, 0, 0, false, 7, 7, 7},
        {1, 0, 0, false, 7, 7, 7},  // activity alone
        {2, 0, 0, true, -3, 7, 7},
        {0, 1, 0, true, 7, 7, 3},
        {0, 0, 1, true, 7, -3, 7},
        {2, 1, 1, true, -3, -3, 3},
    };
    // Power is wanted when printing with bit 2 or when either pair's flag is set. The variable is
    // written only when printing with bit 2; the absolute destination gets 3 when f1 is set, and
    // the signed one gets -3 when f2 is set.
    for (const Case &c : cases) {
        Output(c.bits);
        EXPECT_EQ(powerWanted(c.f1, c.f2), c.wanted);
        double variable = 7, signedDest = 7, absDest = 7;
        if (powerWanted(c.f1, c.f2)) writePower(-3.0, &variable, c.f2, &signedDest, c.f1, &absDest);
        EXPECT_EQ(variable, c.variable);
        EXPECT_EQ(signedDest, c.signedDest);
        EXPECT_EQ(absDest, c.absDest);
    }
    Output(2);
    double variable = 0;
    writePower(5.0, &variable, 1, nullptr, 1, nullptr);  // flags without destinations
    EXPECT_EQ(variable, 5.0);
}

}  // namespace
