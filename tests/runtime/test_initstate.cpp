/*
 * Tests the register that overwrites initial states: declarations bind labels to state slots, set
 * requests target labels, and OverloadStatesWithRegister applies them. It works silently when each
 * request finds the targets its flags demand. Otherwise it prints the before and after blocks to
 * stdout and the failure to stderr, then stops with status 1. Callbacks listed by label run after
 * the changes only when one of their labels matched. The fixture seeds three states and frees the
 * register at each test's end. Further tests cover the int multimap's per-key order and how it
 * detects a broken chain.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/vkr_initstate.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_system.h"
#include "tests/runtime/file_bytes.h"
#include "tests/runtime/message_capture.h"

namespace {

// One entry per callback run, holding the first two values handed to it, so the test can count
// runs and check their values.
std::vector<std::vector<double>> gCalls;
std::vector<int> gArgs;

// Overwrites gArgs on each run, so only the last run's integers survive; reads two values because
// the tests pass two state pointers.
void recordCall(int a1, int a2, int a3, int a4, int a5, int a6, double *values)
{
    gArgs = {a1, a2, a3, a4, a5, a6};
    gCalls.push_back({values[0], values[1]});
}

class Register : public ::testing::Test {
protected:
    vkrtest::MessageCapture cap;
    vkrtest::CurrentSystem current{3, 3, 3, 0};
    VKRSystem *sys = current.get();

    void SetUp() override
    {
        ASSERT_NE(sys, nullptr);
        // Distinct seeds show which state a request changed, and they appear in the printed
        // blocks, e.g. "[x] = 1.500000".
        sys->y[0] = 1.5;
        sys->y[1] = 2.5;
        sys->y[2] = 3.5;
        cap.clear();
        gCalls.clear();
    }
    void TearDown() override
    {
        // Ends the run so the register is freed and the next test starts with an empty one.
        VkrCallAtEnd(0);
    }
    // Applies the register; the stop status, or -1 when the run goes on.
    int apply()
    {
        // stopStatus runs the call and reports the stop's status if it stops, else -1.
        return vkrtest::stopStatus([this] { OverloadStatesWithRegister(nullptr, sys->y, 0); });
    }
};

const char *const kHeader = "==================================\n"
                            "succesfully applied set requests\n"
                            "original initial values visible in Vekora\n"
                            "->\n"
                            "have been replaced with new initial values\n"
                            "[LABEL] = value   freeText\n";
const char *const kFailure = "problems were found while overwriting some initial states,\n"
                             "see log window for details.\n"
                             "Error encountered while processing set value requests.\n"
                             "Terminating.\n";

TEST_F(Register, NothingDeclaredReturnsAtOnce)
{
    EXPECT_EQ(apply(), -1);
    EXPECT_EQ(sys->y[0], 1.5);
}

TEST_F(Register, MatchingRequestSetsTheStateSilently)
{
    declareRegisterVariable(nullptr, "x", &sys->y[1], 0, "decl x");
    declareRegisterVariable(nullptr, "y", &sys->y[2], 0, "decl y");
    setRegisterValue(nullptr, "x", 2.0, registerSetReadAtLeastOnce(registerSetReadAtMostOnce(0)), "set x");
    EXPECT_EQ(apply(), -1);
    EXPECT_EQ(sys->y[1], 2.0);
    EXPECT_EQ(sys->y[2], 3.5);
    EXPECT_EQ(cap.out() + cap.err(), "");
}

TEST_F(Register, TwoRequestsOnAStateStopTheRun)
{
    // Two values for one state are a problem whatever the declaration's
    // flags; read at most once makes it a second one and marks the block.
    const struct {
        int declFlags;
        const char *mark;
    } cases[] = {
        {registerSetReadAtMostOnce(0), "xxxxxx erroneous multiple affectations xxxxxx\n"},
        {0, "----------------------------------\n"},
    };
    // Each pass reseeds y[0] and frees the register at its end, so the second case sees only its
    // own declarations.
    for (const auto &c : cases) {
        cap.clear();
        sys->y[0] = 1.5;
        declareRegisterVariable(nullptr, "x", &sys->y[0], c.declFlags, "decl x");
        declareRegisterVariable(nullptr, "idle", &sys->y[2], 0, "decl idle");
        setRegisterValue(nullptr, "x", 2.0, 0, "r1");
        setRegisterValue(nullptr, "x", 3.0, 0, "r2");
        EXPECT_EQ(apply(), 1);
        // Both requests are applied in order, so the later one wins: 3.0.
        EXPECT_EQ(sys->y[0], 3.0);
        EXPECT_EQ(cap.out(), std::string(kHeader) + c.mark +
                                 "[x] = 1.500000   decl x\n"
                                 "->\n"
                                 "[x] = 2.000000   r1\n"
                                 "[x] = 3.000000   r2\n"
                                 "final value 3.000000\n"
                                 "==================================\n"
                                 "==================================\n"
                                 "registered variables that were not the target\n"
                                 "of a set request (this is probably normal)\n"
                                 "[idle] = 3.500000   decl idle\n"
                                 "==================================\n");
        EXPECT_EQ(cap.err(), kFailure);
        freeRegister();
    }
}

// A request flagged read-at-least-once with no target, or read-at-most-once with two, is an error.
// Without flags, either count passes silently.
TEST_F(Register, RequestProblems)
{
    struct Case {
        int requestFlags;
        int declarations;  // declared variables labelled "x"
        const char *out;   // after the header part; nullptr: no problem
    };
    const Case cases[] = {
        {registerSetReadAtLeastOnce(0), 0,
         "no target found (error)\n[x] = 4.000000   req\n"},
        {registerSetReadAtMostOnce(0), 2,
         "multiple targets matched (error)\n[x] = 4.000000   req\nfirst\nsecond\n"},
        {0, 0, nullptr},
        {0, 2, nullptr},
    };
    for (const Case &c : cases) {
        cap.clear();
        if (c.declarations > 0)
            declareRegisterVariable(nullptr, "x", &sys->y[0], 0, "first");
        if (c.declarations > 1)
            declareRegisterVariable(nullptr, "x", &sys->y[1], 0, "second");
        setRegisterValue(nullptr, "x", 4.0, c.requestFlags, "req");
        if (!c.out) {
            EXPECT_EQ(apply(), -1);
            EXPECT_EQ(cap.out() + cap.err(), "");
            // With no declaration y[0] keeps its seed of 1.5; with one or two declarations, the
            // first is y[0] and takes 4.0.
            EXPECT_EQ(sys->y[0], c.declarations > 0 ? 4.0 : 1.5);
            freeRegister();
            sys->y[0] = 1.5;
            sys->y[1] = 2.5;
            continue;
        }
        EXPECT_EQ(apply(), 1);
        std::string out = cap.out();
        // When targets exist, one changed-value block per declaration is printed before the
        // problem text. It is checked and cut off so that c.out compares only the rest.
        if (c.declarations > 0) {
            std::string block = std::string(kHeader) +
                                "----------------------------------\n[x] = 1.500000   first\n->\n[x] = 4.000000   req\n"
                                "----------------------------------\n[x] = 2.500000   second\n->\n[x] = 4.000000   req\n"
                                "==================================\n";
            ASSERT_EQ(out.substr(0, block.size()), block);
            out = out.substr(block.size());
        }
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(cap.err(), kFailure);
        freeRegister();
        sys->y[0] = 1.5;
        sys->y[1] = 2.5;
    }
}

TEST_F(Register, CallbacksRunOnlyForRequestsThatMatched)
{
    declareRegisterVariable(nullptr, "x", &sys->y[0], 0, "decl x");
    setRegisterValue(nullptr, "x", 7.0, 0, "set x");
    setRegisterValue(nullptr, "nowhere", 8.0, 0, "set nowhere");
    const char *hit[] = {"nowhere", "x", nullptr};
    const char *miss[] = {"nowhere", nullptr};
    double *states[] = {&sys->y[0], &sys->y[2], nullptr};
    // "miss" is registered first but names only an unmatched label, so it never fires. "hit" fires
    // because "x" matched, even though "nowhere" did not; the arguments 1 to 6 prove which one
    // ran.
    requestCallbackAfterChanges(nullptr, miss, recordCall, 9, 9, 9, 9, 9, 9, states, "miss");
    requestCallbackAfterChanges(nullptr, hit, recordCall, 1, 2, 3, 4, 5, 6, states, "hit");
    EXPECT_EQ(apply(), -1);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], (std::vector<double>{7.0, 3.5}));
    EXPECT_EQ(gArgs, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(Register, RegisterIsFreedAtTheEndOfTheRun)
{
    // Returns the declaration's free text, equal to the given "decl x".
    char *text = declareRegisterVariable(nullptr, "x", &sys->y[0], 0, "decl x");
    EXPECT_STREQ(text, "decl x");
    EXPECT_EQ(getSvreg(sys)->count, 1);
    // Ending the run before apply frees the register, so apply finds nothing declared and leaves a
    // new register with count 0.
    VkrCallAtEnd(0);
    EXPECT_EQ(apply(), -1);
    EXPECT_EQ(getSvreg(sys)->count, 0);  // a new, empty register

    // With 1, the copy is handed to the registry, which frees it instead of the caller.
    char *kept = getCopyOfString("at end", 1);
    EXPECT_STREQ(kept, "at end");  // freed by the registry
}

TEST(Multimap, ValuesKeepInsertionOrderPerKey)
{
    MultimapIntInt map;
    initMultimapIntInt(&map);
    // Keys first appear in the order 5, 2, 7. Key 5 collects the values 1, 3 and 6 in that order,
    // which the find below returns.
    const int pairs[][2] = {{5, 1}, {2, 2}, {5, 3}, {7, 4}, {2, 5}, {5, 6}};
    for (const auto &p : pairs)
        EXPECT_EQ(insertMultimapIntInt(&map, p[0], p[1]), p[1]);
    int n = 0, out[8];
    EXPECT_EQ(findMultimapIntInt(&map, 5, &n, out), 3);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{1, 3, 6}));
    EXPECT_EQ(findMultimapIntInt(&map, 2, &n, out), 2);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{2, 5}));
    EXPECT_EQ(countMultimapIntInt(&map, 9), 0);
    keyMultimapIntInt(&map, &n, out);
    EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{5, 2, 7}));
    EXPECT_EQ(keySizeMultimapIntInt(&map), 3);
    EXPECT_EQ(sizeMultimapIntInt(&map), 6);
    // 7 is the third distinct key, so its index is 2; an unknown key gives -1.
    EXPECT_EQ(getKeyIndex(&map, 7), 2);
    EXPECT_EQ(getKeyIndex(&map, 8), -1);
    clearMultimapIntInt(&map);
    EXPECT_EQ(sizeMultimapIntInt(&map), 0);
}

TEST(Multimap, BrokenChainStopsTheRun)
{
    vkrtest::MessageCapture cap;
    MultimapIntInt map;
    initMultimapIntInt(&map);
    insertMultimapIntInt(&map, 4, 1);
    insertMultimapIntInt(&map, 4, 2);
    map.next[map.last[0]] = 0;  // the key's last entry no longer ends its chain
    // The chain is walked on insert, and a chain without a proper end stops the run with status 1.
    EXPECT_EQ(vkrtest::stopStatus([&] { insertMultimapIntInt(&map, 4, 3); }), 1) << "no stop";
    EXPECT_EQ(cap.err(), "in multimapIntInt,\nend of list not properly terminated.\nTerminating program\n");
    // The refused insert adds nothing, so the size stays 2.
    EXPECT_EQ(sizeMultimapIntInt(&map), 2);
    clearMultimapIntInt(&map);
}

}  // namespace
