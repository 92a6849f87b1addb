// Counts in a request file that no file of that size can fill: the reader
// refuses them before it asks for storage. Linked with malloc wrapped (see
// CMakeLists.txt): the calls of malloc in the program's own code, the
// library's included, are seen, and one larger than any small file needs is
// refused. The reader takes the storage of its counts that way. Not seen:
// calloc and realloc, operator new (strings, vectors), and whatever the C
// and C++ runtimes allocate inside themselves.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "la_support.h"
#include "linalg/vkr_linanalysis.h"

namespace {
constexpr size_t kLimit = size_t(1) << 20;
bool gWatching = false;
size_t gLargest = 0;
}  // namespace

extern "C" void *__real_malloc(size_t size);
extern "C" void *__wrap_malloc(size_t size)
{
    if (gWatching) {
        if (size > gLargest) gLargest = size;
        if (size > kLimit) return nullptr;
    }
    return __real_malloc(size);
}

namespace {

TEST(RequestSizes, CountsBeyondTheFileAreRefusedUnallocated)
{
    const std::string cantRead = "Can't read linear analysis file\n";
    const std::string &fixed = la_test::kBadFixedStates;
    const std::string tail = "0 fixed states\n0\n1\n2\n";
    struct Case {
        const char *name;
        std::string text;
        std::string message;  // empty: accepted
    };
    const Case cases[] = {
        {"2^31-1 times", "2147483647\n0.5\n" + tail, cantRead},
        {"10^8 times", "100000000\n0.5\n1.5\n" + tail, cantRead},
        {"10^8 algebraic unknowns", "1\n0.5\n0 fixed states 100000000\n0\n1\n2\n", fixed},
        {"10^8 fixed of 10^8 algebraic", "1\n0.5\n100000000 fixed states 100000000\n0 1\n0\n1\n2\n", fixed},
        {"2^31-1 controls", "1\n0.5\n0 fixed states\n2147483647\n0 1\n1\n2\n", cantRead},
        {"2^31-1 observers", "1\n0.5\n0 fixed states\n0\n2147483647\n2\n", cantRead},
        // A digit and a separator each, the last without: the file holds
        // its three observers exactly.
        {"observers up to the last byte", "1\n0.5\n0 fixed states\n0\n3\n0 1 2", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vkrtest::MessageCapture capture;
        la_test::LASystem sys(3, 4);
        gLargest = 0;
        gWatching = true;
        sys.request(c.text);
        gWatching = false;
        EXPECT_LE(gLargest, kLimit);
        // The accepted request's storage was seen: the watch is not blind.
        if (c.message.empty()) EXPECT_GT(gLargest, 0u);
        EXPECT_EQ(capture.err(), c.message);
        EXPECT_EQ(ThereIsLA(), c.message.empty() ? 1 : 0);
    }
}

}  // namespace
