/*
 * Checks that the runtime's message functions replace a "name instance number" pair in printed
 * text with its registered alias, and that the plain output functions reach the captured stdout
 * and stderr. Before each test the Messages fixture registers four aliases with blacklistsub_, and
 * it frees them all in TearDown, so every test starts from the same table. The CurrentSystem and
 * MessageCapture members provide a current system and record what is printed. Most cases compare
 * the captured stderr byte for byte. A memory error is checked to stop with status 1.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/vkr_messages.h"
#include "runtime/vkr_registry.h"
#include "runtime/vkr_stop.h"
#include "tests/runtime/message_capture.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;

namespace {

// One table row: a label reported on failure, a call that prints, and the exact stderr text that
// call must leave.
struct AliasCase {
    const char *what;
    std::function<void()> print;
    const char *expected;
};

class Messages : public ::testing::Test {
protected:
    void SetUp() override {
        // blacklistsub_ takes pointers, so each number needs a named local. In each call the first
        // pair is the alias and the second pair is the one it replaces, as the trailing comments
        // read.
        int a2 = 2, b7 = 7, b8 = 8, c9 = 9, p3 = 3, x1 = 1, q1 = 1, q2 = 2;
        blacklistsub_("B", &b7, "A", &a2);      // A 2 -> B 7
        // B 8 differs from B 7, so this alias only joins A's chain once the chain test maps B 7 to
        // B 8.
        blacklistsub_("C", &c9, "B", &b8);      // B 8 -> C 9, chain start below
        blacklistsub_("X", &x1, "PID001", &p3); // PID001 3 -> X 1
        // An alias name holding '%' shows that the substituted name is printed as plain text, not
        // read as a conversion.
        blacklistsub_("B%d", &q2, "Q", &q1);    // a name with a '%'
    }
    // Emptying the table here keeps aliases added inside one test from reaching the next.
    void TearDown() override { FreeAllBL(); }

    CurrentSystem system_;
    MessageCapture capture_;
};

TEST_F(Messages, AliasesRewriteTheNamedInstanceByteExactly) {
    const AliasCase cases[] = {
        {"name and instance from arguments",
         [] { vkrfprintf(stderr, "\nWarning in %s instance %d.\n", "A", 2); },
         "\nWarning in B instance 7.\n"},
        {"instance without alias stays", [] { vkrfprintf(stderr, "\nWarning in %s instance %d.\n", "A", 3); },
         "\nWarning in A instance 3.\n"},
        {"arguments after the instance keep their place",
         [] { vkrfprintf(stderr, "Fault in %s instance %d at t=%g (%s)\n", "A", 2, 1.5, "x"); },
         "Fault in B instance 7 at t=1.5 (x)\n"},
        {"a '%' before the word: not rewritten",
         [] { vkrfprintf(stderr, "%d: error in %s instance %d\n", 5, "A", 2); },
         "5: error in A instance 2\n"},
        {"literal name and literal number",
         [] { vkrfprintf(stderr, "Check PID001 instance 3 now\n"); }, "Check X instance 1 now\n"},
        {"literal name, instance from argument",
         [] { vkrfprintf(stderr, "\nFatal error in PID001 instance %d.\n", 3); },
         "\nFatal error in X instance 1.\n"},
        {"name from argument, literal number",
         [] { vkrfprintf(stderr, "in %s instance 3 (%d)\n", "PID001", 42); }, "in X instance 1 (42)\n"},
        {"an alias name with '%' prints as written",
         [] { vkrfprintf(stderr, "in %s instance %d\n", "Q", 1); }, "in B%d instance 2\n"},
        {"no ' instance ' in the text", [] { vkrfprintf(stderr, "%s %d\n", "A", 2); }, "A 2\n"},
        {"no word before ' instance '", [] { vkrfprintf(stderr, " instance %d\n", 4); }, " instance 4\n"},
        {"word not ending at ' instance ': not rewritten",
         [] { vkrfprintf(stderr, "Error:\n%s instance %d\n", "A", 2); }, "Error:\nA instance 2\n"},
        {"other conversion for the instance: not rewritten",
         [] { vkrfprintf(stderr, "in %s instance %ld\n", "A", 2L); }, "in A instance 2\n"},
        {"through vkrwarning", [] { vkrwarning("\nWarning in %s instance %d.\n", "A", 2); },
         "\nWarning in B instance 7.\n"},
    };
    for (const AliasCase &c : cases) {
        // Clearing the capture before each case makes err() hold only that case's output.
        capture_.clear();
        c.print();
        EXPECT_EQ(capture_.err(), c.expected) << c.what;
    }
}

TEST_F(Messages, ChainResolvesToItsLastAliasAndCyclesEnd) {
    int b7 = 7, b8 = 8, a2 = 2;
    // B 7 -> B 8 makes the chain A 2 -> B 7 -> B 8 -> C 9.
    blacklistsub_("B", &b8, "B", &b7);
    vkrfprintf(stderr, "in %s instance %d\n", "A", 2);
    EXPECT_EQ(capture_.err(), "in C instance 9\n");

    // C 9 -> A 2 closes a cycle; the lookup still ends.
    int c9 = 9;
    blacklistsub_("A", &a2, "C", &c9);
    // Getting a non-null result after the cycle is closed shows that FindBL returns instead of
    // walking the cycle forever.
    EXPECT_NE(FindBL("A", 2), nullptr);
}

TEST_F(Messages, BlacklistKeepsTheFirstAliasOfAPair) {
    int a2 = 2, z5 = 5;
    // A second alias for A 2; the lookup below still gives B 7, the one registered first in SetUp.
    blacklistsub_("Z", &z5, "A", &a2);
    char *name = nullptr;
    int instance = 0;
    // On a match, vkrupdatesubname returns 1 and hands back a name that the caller releases with
    // free.
    ASSERT_EQ(vkrupdatesubname("A", &name, 2, &instance), 1);
    EXPECT_STREQ(name, "B");
    EXPECT_EQ(instance, 7);
    free(name);
    // Instance 99 of A has no alias, so the call returns 0.
    EXPECT_EQ(vkrupdatesubname("A", &name, 99, &instance), 0);
}

TEST_F(Messages, AliasesAreDroppedAtTheEndOfTheRun) {
    // VkrCallAtEnd(0) drops every alias, so the text prints unchanged and FindBL finds nothing.
    VkrCallAtEnd(0);
    vkrfprintf(stderr, "in %s instance %d\n", "A", 2);
    EXPECT_EQ(capture_.err(), "in A instance 2\n");
    EXPECT_EQ(FindBL("A", 2), nullptr);
}

// vkrprintf and vkrmessage write to stdout, while vkrwarning and vkrfprintf(stderr) write to
// stderr. With the hook removed, vkrfprintf returns 0 and nothing is captured.
TEST(MessageOutput, StreamsOfTheShortFormsAndNoHook) {
    MessageCapture capture;
    vkrprintf("p%d", 1);
    vkrmessage("m%d", 2);
    vkrwarning("w%d", 3);
    vkrfprintf(stderr, "e%s", "4");
    EXPECT_EQ(capture.out(), "p1m2");
    EXPECT_EQ(capture.err(), "w3e4");

    vkrInstallFprintf(nullptr);
    EXPECT_EQ(vkrfprintf(stderr, "dropped %d", 5), 0);
    // Reinstalling the capture hook lets later output reach the capture again.
    vkrInstallFprintf(vkrtest::captureHook);
    EXPECT_EQ(capture.err(), "w3e4");
}

TEST(MessageOutput, MemoryErrorStopsWithStatusOne) {
    CurrentSystem system;
    MessageCapture capture;
    // MemoryError does not return. It throws vkr::StopSignal carrying the exit status, which is
    // caught here so the process keeps running.
    try {
        MemoryError("SomeAllocation");
        FAIL() << "MemoryError returned";
    } catch (const vkr::StopSignal &stop) {
        EXPECT_EQ(stop.status, 1);
    }
    EXPECT_EQ(system->exitStatus, 1);
    EXPECT_EQ(capture.err(), "\n\nCould not allocate storage in SomeAllocation\nTerminating program\n");
}

}  // namespace
