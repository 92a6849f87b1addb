/*
 * Tests of the end registry: functions and int or double resets are registered on the current
 * system's data store, and VkrCallAtEnd runs them last registered first, passing its status to
 * each function. Each test function appends a tag to the shared g_calls list, so a test checks
 * call order by comparing the whole list. The fixture clears that list before each test and holds
 * a current system for the test's life. The tests also cover an absent registry, a null function,
 * registrations made during a run, an unknown signature, model unload, registration with no
 * system, and the registry's vector growth.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/vkr_registry.h"
#include "tests/runtime/message_capture.h"

using vkrtest::CurrentSystem;
using vkrtest::MessageCapture;

namespace {

// Shared by every test here, so it must be cleared before each one.
std::vector<std::string> g_calls;

// The tag is letter, status and value: status 4 with value 1 appends "A4:1".
void recordA(int status, int arg) { g_calls.push_back("A" + std::to_string(status) + ":" + std::to_string(arg)); }
void recordB(int status, int arg) { g_calls.push_back("B" + std::to_string(status) + ":" + std::to_string(arg)); }
// Reads its pointer as a std::string, so it must be registered with the address of a std::string
// that outlives the call.
void recordPtr(int status, void *p) {
    g_calls.push_back("P" + std::to_string(status) + ":" + *static_cast<std::string *>(p));
}
// Registers another function while the registry runs; the tests expect neither that run nor the
// next to call it.
void registersAnother(int, int) {
    g_calls.push_back("R");
    VkrInstallAtEnd(recordB, 99);
}

// The final 0 argument gives null where no registry is held, as the tests after an unload expect.
EndRegistry *registryOf(VKRSystem *s) {
    return static_cast<EndRegistry *>(VkrGetDataStore(s, VKR_END_REGISTRY_NAME, 0));
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override { g_calls.clear(); }
    CurrentSystem system_;
};

TEST_F(Registry, FunctionsRunLastFirstWithTheStatusAndValuesAreRestored) {
    std::string text = "p";
    int flag = 0;
    double level = 0.0;
    VkrInstallAtEnd(recordA, 1);
    VkrInstallAtEndPtr(recordPtr, &text);
    VkrInstallAtEndEx(system_.get(), recordB, 3);
    // Two resets of one int run last first, so the first registration's value 1 is written last
    // and stays.
    VkrResetIntAtEnd(&flag, 1);
    VkrResetIntAtEnd(&flag, 2);
    VkrResetDblAtEnd(&level, 1.5);
    VkrResetDblAtEnd(&level, 2.5);
    flag = 7;
    level = 7.0;

    // Status 4 reaches every function; recordB, registered last, runs first.
    EXPECT_EQ(VkrCallAtEnd(4), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B4:3", "P4:p", "A4:1"}));
    // Last registered first: the first registration is the one left.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(level, 1.5);

    // Emptied, not freed: a second call does nothing, later runs start afresh.
    g_calls.clear();
    // Set again so the second call can show that no reset runs twice.
    flag = 7;
    VkrCallAtEnd(0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(flag, 7);
    EndRegistry *r = registryOf(system_.get());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->funcs, nullptr);
    EXPECT_EQ(r->ints, nullptr);
    EXPECT_EQ(r->doubles, nullptr);
}

TEST_F(Registry, NoRegistryAndNullFunction) {
    // The system's own records may have registered at creation.
    VkrSignalModelUnload();
    EXPECT_EQ(registryOf(system_.get()), nullptr);
    EXPECT_EQ(VkrCallAtEnd(0), 0);
    EXPECT_EQ(registryOf(system_.get()), nullptr);

    // A null function is not stored, yet the call still makes the registry with an empty function
    // vector.
    EXPECT_EQ(VkrInstallAtEnd(nullptr, 0), 0);
    EndRegistry *r = registryOf(system_.get());
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->funcs, nullptr);
    EXPECT_EQ(VectorOfFuncInfo_size(r->funcs), 0);
}

TEST_F(Registry, RegistrationsMadeWhileRunningAreNotCalled) {
    VkrInstallAtEnd(registersAnother, 0);
    VkrCallAtEnd(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"R"}));
    g_calls.clear();
    VkrCallAtEnd(0);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(Registry, UnknownSignatureIsReportedAndSkipped) {
    MessageCapture capture;
    // Signature 7 is unknown: it is reported when the registry runs and skipped, while recordB
    // still runs.
    VkrInstallAtEndIntOrPtr(system_.get(), 7, reinterpret_cast<VkrAnyFunc>(recordA), 0, nullptr);
    VkrInstallAtEnd(recordB, 2);
    VkrCallAtEnd(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B0:2"}));
    EXPECT_EQ(capture.err(), "Internal error in VkrcallAtEnd, unknown signature, function ignored.");
}

TEST_F(Registry, UnloadFreesTheRegistryAndKeepsTheEntry) {
    SetGlobalSystem(nullptr);
    EXPECT_EQ(VkrSignalModelUnload(), 1);
    SetGlobalSystem(system_.get());
    VkrInstallAtEnd(recordA, 1);
    // With a registry present, unload returns 0, frees the registry and keeps its data-store
    // entry, so the function registered before it never runs.
    EXPECT_EQ(VkrSignalModelUnload(), 0);
    EXPECT_NE(VkrFindDataStore(system_.get(), VKR_END_REGISTRY_NAME, 0), nullptr);
    EXPECT_EQ(registryOf(system_.get()), nullptr);
    VkrCallAtEnd(0);
    EXPECT_TRUE(g_calls.empty());

    VkrInstallAtEnd(recordB, 5);
    VkrCallAtEnd(0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"B0:5"}));
}

TEST(RegistryWithoutSystem, RegistrationsKeepNothingAndTouchNothing) {
    SetGlobalSystem(nullptr);
    g_calls.clear();
    int flag = 7;
    double level = 7.0;
    std::string text = "p";
    const struct {
        const char *name;
        std::function<int()> registers;
    } cases[] = {
        {"int", [&] { return VkrResetIntAtEnd(&flag, 1); }},
        {"double", [&] { return VkrResetDblAtEnd(&level, 1.5); }},
        {"function", [] { return VkrInstallAtEnd(recordA, 1); }},
        {"pointer function", [&] { return VkrInstallAtEndPtr(recordPtr, &text); }},
        {"explicit null system", [] { return VkrInstallAtEndEx(nullptr, recordB, 2); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // With no system, each kind of registration returns 1 and keeps nothing to run.
        EXPECT_EQ(c.registers(), 1);
        EXPECT_EQ(VkrCallAtEnd(0), 0);
    }
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(level, 7.0);

    // A system that comes later starts with nothing registered.
    CurrentSystem later;
    VkrCallAtEnd(0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(flag, 7);
}

TEST(RegistryVector, GrowsAndShrinksByFifty) {
    VectorOfIntInfo *v = VectorOfIntInfo_new();
    int x = 0;
    for (int i = 0; i < 120; ++i) VectorOfIntInfo_push_back(v, &x, i);
    // Capacity grows in steps of fifty: 120 pushes give 150, and popping down to 99 shrinks it to
    // 100.
    EXPECT_EQ(v->capacity, 150);
    EXPECT_EQ(VectorOfIntInfo_at(v, 119).value, 119);
    for (int i = 0; i < 21; ++i) VectorOfIntInfo_pop_last(v);
    EXPECT_EQ(VectorOfIntInfo_size(v), 99);
    EXPECT_EQ(v->capacity, 100);
    EXPECT_EQ(VectorOfIntInfo_at(v, 98).value, 98);
    while (VectorOfIntInfo_size(v) > 0) VectorOfIntInfo_pop_last(v);
    // Popping an empty vector leaves its size at 0.
    VectorOfIntInfo_pop_last(v);
    EXPECT_EQ(VectorOfIntInfo_size(v), 0);
    VectorOfIntInfo_delete(v);
}

}  // namespace
