// Random mutations of request files: whatever the text, the read ends with
// a selection that holds together or with nothing requested, and the due
// times are finite and handed out once each, in order.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "la_support.h"
#include "linalg/vkr_linanalysis.h"

namespace {

const char *const kPieces[] = {
    "nan", "-nan", "inf", "-inf", "1e400", "-1", "0", "1", "2", "3", "4", "2147483647", "-2147483648",
    "100000000", "0.5", "1e-300", "fixed states", " fixed states ", "\n", "\n\n", " ", "\t", "#", "x",
};

std::string mutate(std::mt19937 &rng, std::string s)
{
    auto pick = [&](size_t n) { return n ? size_t(rng() % n) : 0; };
    for (int k = 0, ops = 1 + int(rng() % 4); k < ops; ++k) {
        size_t at = pick(s.size() + 1);
        switch (rng() % 5) {
        case 0:
            if (!s.empty()) s[pick(s.size())] = "0123456789 \n.-e"[pick(16)];
            break;
        case 1: s.erase(at, pick(8) + 1); break;
        case 2: s.insert(at, kPieces[pick(std::size(kPieces))]); break;
        case 3: s.insert(at, s.substr(pick(s.size() + 1), pick(32) + 1)); break;
        default: s.resize(at); break;
        }
    }
    return s;
}

TEST(RequestFuzz, MutatedRequestsHoldTogetherOrRequestNothing)
{
    const std::string bases[] = {
        "2\n2.0\n0.5\n1 fixed states\n1\n1\n3\n2\n0 1\n",
        "3\n0.1\n0.3\n0.2\n1 fixed states 1\n2\n2\n0 2\n1\n1\n",
        "1\n1.0\n0 fixed states\n0\n1\n2\n",
    };
    // Two states and one algebraic unknown, five variables.
    la_test::LASystem sys(2, 5, 3);
    vkrtest::MessageCapture capture;
    for (const std::string &text : bases) {
        sys.request(text, 0.25);
        ASSERT_EQ(ThereIsLA(), 1) << text << capture.err();
    }
    std::mt19937 rng(20240701u);
    for (int i = 0; i < 500; ++i) {
        const std::string text = mutate(rng, bases[rng() % std::size(bases)]);
        SCOPED_TRACE(text);
        sys.request(text, 0.25);
        if (!ThereIsLA()) continue;
        int fixed = 0, controls = 0, observers = 0;
        GetNumbers(&fixed, &controls, &observers, nullptr, nullptr, nullptr, nullptr);
        // Two states and no algebraic unknown, or one.
        int free = 0;
        for (int s = 0; s < 3; ++s) free += GetLAState(s) == 1;
        EXPECT_TRUE(free + fixed == 2 || free + fixed == 3) << free << " free, " << fixed << " fixed";
        for (int k = 0; k < controls; ++k) EXPECT_LT(unsigned(GetLAControl(k)), 5u) << k;
        for (int k = 0; k < observers; ++k) EXPECT_LT(unsigned(GetLAObserver(k)), 5u) << k;
        // Far on in time, but below the mark of no time due.
        const double later = 1e29;
        double last = 0.25;
        int handed = 0;
        for (double due; (due = CheckForLATime(later)) != 1e30; ++handed) {
            ASSERT_LT(handed, int(text.size())) << "the cursor does not advance";
            EXPECT_TRUE(std::isfinite(due));
            EXPECT_GE(due, last);
            last = due;
        }
    }
}

}  // namespace
