// Linear-analysis requests: the request file with its faults, the cursor
// over the due times, the removal of old result files, the selection from a
// host, and the helpers both linearisations share.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "la_support.h"
#include "linalg/vkr_linanalysis.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "support_linalg.h"

namespace fs = std::filesystem;
using linalg_test::MatrixPtr;

namespace {

// Three states, four variables.
class Request : public ::testing::Test {
protected:
    vkrtest::MessageCapture capture;
    la_test::LASystem sys{3, 4};
    const vkrtest::TempDir &inDir = sys.in();
    const vkrtest::TempDir &outDir = sys.out();

    void names(const char *extension) { sys.names(extension); }
    void read(const std::string &text, double t0 = 0.0) { sys.request(text, t0); }

    struct Counts {
        int fixed, controls, observers;
    };
    Counts counts()
    {
        Counts c{};
        GetNumbers(&c.fixed, &c.controls, &c.observers, nullptr, nullptr, nullptr, nullptr);
        return c;
    }
};

const char *const kGood = "2\n2.0\n0.5\n1 fixed states\n1\n1\n3\n2\n0 1\n";

TEST_F(Request, GoodFileGivesTheSelectionAndTheRun)
{
    read(kGood);
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(ThereIsLA(), 1);
    Counts c = counts();
    EXPECT_EQ(c.fixed, 1);
    EXPECT_EQ(c.controls, 1);
    EXPECT_EQ(c.observers, 2);
    int n = 0;
    double rtol = 0, atol = 0, range = 0;
    GetNumbers(nullptr, nullptr, nullptr, &n, &rtol, &atol, &range);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rtol, 1e-6);
    EXPECT_EQ(atol, 1e-9);
    EXPECT_EQ(range, 1.0);
    EXPECT_EQ(GetLAState(0), 1);
    EXPECT_EQ(GetLAState(1), 0);
    EXPECT_EQ(GetLAState(2), 1);
    EXPECT_EQ(GetLAControl(0), 3);
    EXPECT_EQ(GetLAObserver(0), 0);
    EXPECT_EQ(GetLAObserver(1), 1);
}

// The request file in every layout of its bytes (line ends, a byte-order
// mark): the same request; a refusal names the same line.
TEST_F(Request, EveryLayoutReadAsWrittenWithLf)
{
    const std::string file = inDir.file("base.la");
    const std::vector<vkrtest::TextLayout> good = vkrtest::textLayouts(kGood),
                                           bad = vkrtest::textLayouts("1\n0.25\n\n1 fixed states\n\n1\n1\n2x\n");
    for (size_t k = 0; k < good.size(); ++k) {
        const vkrtest::TextLayout &l = good[k];
        SCOPED_TRACE(l.name);
        capture.clear();
        read(l.text);
        EXPECT_EQ(capture.err(), "");
        EXPECT_EQ(ThereIsLA(), 1);
        const Counts c = counts();
        EXPECT_EQ(c.fixed + c.controls + c.observers, 4);
        EXPECT_EQ(CheckForLATime(0.6), 0.5);
        EXPECT_EQ(GetLAState(1), 0);
        EXPECT_EQ(GetLAControl(0), 3);
        EXPECT_EQ(GetLAObserver(1), 1);
        capture.clear();
        read(bad[k].text);
        EXPECT_EQ(capture.err(), "\nFile '" + file +
                                     "' holds '2x' at line 8, which is not an integer from -2147483648 to 2147483647.\n");
    }
}

TEST_F(Request, DueTimesAreHandedOutOnceInAscendingOrder)
{
    struct Call {
        double t, due;
    };
    struct Case {
        const char *times;  // the file's time lines
        double start;
        std::vector<Call> calls;
    };
    const double none = 1e30;
    const Case cases[] = {
        {"3\n2.0\n0.5\n1.0\n", 0.0, {{0.4, none}, {0.5, 0.5}, {0.7, none}, {1.2, 1.0}, {3.0, 2.0}, {3.0, none}}},
        // A time before the start is never handed out.
        {"3\n2.0\n0.5\n1.0\n", 0.8, {{0.9, none}, {1.0, 1.0}, {2.0, 2.0}, {2.5, none}}},
        // One step passing two times: one per call.
        {"2\n1.0\n1.5\n", 0.0, {{0.9, none}, {2.0, 1.0}, {2.0, 1.5}, {2.0, none}}},
        // A time at the start is due at once.
        {"1\n0.0\n", 0.0, {{0.0, 0.0}, {0.1, none}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.times);
        read(std::string(c.times) + "0 fixed states\n0\n1\n2\n", c.start);
        ASSERT_EQ(capture.err(), "");
        for (const Call &call : c.calls) {
            EXPECT_EQ(ThereIsLA(), 1);
            EXPECT_EQ(CheckForLATime(call.t), call.due) << call.t;
        }
        EXPECT_EQ(ThereIsLA(), 0);
    }
}

TEST_F(Request, FaultyFilesAreReportedAndClearTheSelection)
{
    const std::string cantRead = "Can't read linear analysis file\n";
    const std::string &fixed = la_test::kBadFixedStates;
    const std::string control = "Error in specification of control variable in linear analysis file\n";
    const std::string observer = "Error in specification of observer variable in linear analysis file\n";
    struct Case {
        const char *text;  // nullptr: no file
        std::string message;
        bool announced;    // the file gave its count of times
    };
    const Case cases[] = {
        {nullptr, cantRead, false},
        {"", cantRead, false},
        {"many\n", cantRead, false},
        {"1\n", cantRead, true},  // one announced time is reported like several
        {"2\n1.0\nsoon\n", cantRead, true},
        {"1\n1.0\n", cantRead, true},
        {"1\n1.0\nfixed states\n", cantRead, true},
        {"1\n1.0\n4 fixed states\n", fixed, true},
        {"1\n1.0\n2 fixed states -1\n", fixed, true},
        {"1\n1.0\n-1 fixed states\n", fixed, true},
        {"1\n1.0\n1 fixed states\n3\n0\n0\n", fixed, true},
        {"1\n1.0\n1 fixed states\n-1\n0\n0\n", fixed, true},
        {"1\n1.0\n2 fixed states\n1 1\n0\n1\n0\n", fixed, true},  // repeated index
        {"1\n1.0\n2 fixed states\n1\n", cantRead, true},
        {"1\n1.0\n0 fixed states\n", cantRead, true},
        {"1\n1.0\n0 fixed states\n1\n", cantRead, true},
        {"1\n1.0\n0 fixed states\n1\n4\n0\n", control, true},
        {"1\n1.0\n0 fixed states\n-1\n0\n", control, true},
        {"1\n1.0\n0 fixed states\n0\n", cantRead, true},
        {"1\n1.0\n0 fixed states\n0\n2\n0 -1\n", observer, true},
        {"1\n1.0\n0 fixed states\n0\n1\n4\n", observer, true},
        {"1\n1.0\n3 fixed states\n0 1 2\n1\n0\n0\n",
         "Arrays A, B, C and D are all null, can't do linear analysis\n\n", true},
    };
    for (int active : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.text ? c.text : "(no file)") + (active ? " active" : ""));
            read(kGood);
            ASSERT_EQ(ThereIsLA(), 1);
            ALA_Setparam(active, 0, 0.5);
            capture.clear();
            fs::remove(inDir.file("base.la"));
            if (c.text) inDir.write("base.la", c.text);
            SetLADetails(GetLAFileName(), 3, 4, 0.0, 1e-6, 1e-9, 1.0);
            std::string expected = c.announced || active ? c.message : "";
            if (active) expected += "Automated linearization has been disabled.\n";
            EXPECT_EQ(capture.err(), expected);
            EXPECT_EQ(ALA_IsActive(), 0);
            EXPECT_EQ(ThereIsLA(), 0);
            Counts n = counts();
            EXPECT_EQ(n.fixed, 0);
            EXPECT_EQ(n.controls, 0);
            EXPECT_EQ(n.observers, 0);
            EXPECT_EQ(CheckForLATime(5.0), 1e30);
        }
    }
}

// A NUL byte would end the text of a line or the number it follows while
// the file goes on: the request is refused, and told even before its count.
// Bytes after what the request takes are not looked at.
TEST_F(Request, NulBytesRefuseTheRequestByTheirLine)
{
    using namespace std::string_literals;
    struct Case {
        std::string text;
        int line;  // 0: read as a whole
    };
    const std::string rest = "0 fixed states\n1\n1\n1\n2\n";
    const Case cases[] = {
        {"1\n0.2\0" "5\n"s + rest, 2},  // would be due at 0.2
        {"1\n0\0.25\n"s + rest, 2},
        {"\0" "1\n0.25\n"s + rest, 1},  // would ask for nothing
        {"\n\n1\n\n0.25\0\n"s + rest, 5},
        {"1\n0.25\n0 fixed\0 states 1\n1\n1\n1\n2\n"s, 3},
        {"1\n0.25\n2 fixed states\n0 2\0\n1\n3\n1\n0\n"s, 4},
        {"1\n0.25\n1 fixed states\n\n-\0" "1\n1\n3\n1\n0\n"s, 5},
        {"1\n0.25\n0 fixed states\n1\n1\n1\n\0" "2\n"s, 7},
        {"1\n0.25\n0 fixed states\n2\n1 3\0\n1\n2\n"s, 5},
        {"1\n0.25\n0 fixed states\n1\n1\n1\n2\n\0"s, 0},
        {"0\n\0"s, 0},
    };
    const std::string file = inDir.file("base.la");
    for (int active : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.text + (active ? " active" : ""));
            read(kGood);
            ALA_Setparam(active, 0, 0.5);
            capture.clear();
            read(c.text);
            if (!c.line) {
                EXPECT_EQ(capture.err(), "");
                continue;
            }
            std::string expected = "\nFile '" + file + "' holds a NUL byte at line " + std::to_string(c.line) + ".\n";
            if (active) expected += "Automated linearization has been disabled.\n";
            EXPECT_EQ(capture.err(), expected);
            EXPECT_EQ(ThereIsLA(), 0);
            Counts n = counts();
            EXPECT_EQ(n.fixed + n.controls + n.observers, 0);
            EXPECT_EQ(CheckForLATime(5.0), 1e30);
        }
    }
}

// A number that begins as one and stops being one, or an integer past the
// int range, would be read as another number: a time of 0O5 as 0, a count
// of 4294967297 as 1, a variable number of 4294967296 as 0. It refuses the
// request by its line, as a NUL byte does.
TEST_F(Request, NumbersThatAreNotWholeRefuseTheRequestByTheirLine)
{
    struct Case {
        std::string text;
        int line;            // 0: read as a whole
        const char *token;   // what stands there
        bool integer;
    };
    const std::string rest = "0 fixed states\n1\n1\n1\n2\n";
    const Case cases[] = {
        {"1\n0O5\n" + rest, 2, "0O5", false},
        {"1\n0.2e-\n" + rest, 2, "0.2e-", false},
        {"1\n0.25x\n" + rest, 2, "0.25x", false},
        {"4294967297\n0.25\n" + rest, 1, "4294967297", true},
        {"1x\n0.25\n" + rest, 1, "1x", true},
        {"1\n0.25\n4294967296 fixed states\n1\n1\n1\n2\n", 3, "4294967296", true},
        {"1\n0.25\n0 fixed states 1O\n1\n1\n1\n2\n", 3, "1O", true},
        {"1\n0.25\n1 fixed states\n\n4294967296\n1\n3\n1\n0\n", 5, "4294967296", true},
        {"1\n0.25\n0 fixed states\n2\n1 4294967299\n1\n2\n", 5, "4294967299", true},
        {"1\n0.25\n0 fixed states\n1\n4294967296\n1\n2\n", 5, "4294967296", true},
        {"1\n0.25\n0 fixed states\n1\n1\n1\n2.0\n", 7, "2.0", true},
        // A time the cursor could never pass would end every analysis of the run.
        {"3\n0.5\nnan\n1.0\n" + rest, 3, "nan", false},
        {"2\n-nan\n1.0\n" + rest, 2, "-nan", false},
        {"2\n0.5\ninf\n" + rest, 3, "inf", false},
        {"1\n1e400\n" + rest, 2, "1e400", false},
        // Text after a number, past a blank, is left: a line may say what its number is.
        {"1 time\n0.25 s\n0 fixed states\n1 control\n1\n1\n2\n", 0, "", false},
    };
    const std::string file = inDir.file("base.la");
    for (int active : {0, 1}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.text + (active ? " active" : ""));
            read(kGood);
            ALA_Setparam(active, 0, 0.5);
            capture.clear();
            read(c.text);
            if (!c.line) {
                EXPECT_EQ(capture.err(), "");
                EXPECT_EQ(ThereIsLA(), 1);
                continue;
            }
            std::string expected = "\nFile '" + file + "' holds '" + c.token + "' at line " + std::to_string(c.line) +
                                   (c.integer ? ", which is not an integer from -2147483648 to 2147483647.\n"
                                              : ", which is not a number.\n");
            if (active) expected += "Automated linearization has been disabled.\n";
            EXPECT_EQ(capture.err(), expected);
            EXPECT_EQ(ThereIsLA(), 0);
            Counts n = counts();
            EXPECT_EQ(n.fixed + n.controls + n.observers, 0);
            EXPECT_EQ(CheckForLATime(5.0), 1e30);
        }
    }
}

// Every form of the table as an analysis time (a real) and as the number
// of controls (an integer): read, refused by its line, or, as text or a
// blank, no request that can be read. Lines are read whole at any length.
TEST_F(Request, EveryFormReadByTheOneRule)
{
    const std::string file = inDir.file("base.la");
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        for (bool integer : {false, true}) {
            SCOPED_TRACE(f.token + (integer ? " as the number of controls" : " as a time"));
            read(kGood);
            capture.clear();
            read(integer ? "1\n0.25\n0 fixed states\n" + f.token + "\n1\n1\n2\n"
                         : "1\n" + f.token + "\n0 fixed states\n1\n1\n1\n2\n");
            const vkrtest::Reads reads = integer ? f.asInt : f.asReal;
            if (reads == vkrtest::Reads::value) {
                EXPECT_EQ(capture.err().find("holds '"), std::string::npos) << capture.err();
                // A time already past is no analysis to come.
                if (!integer && f.real >= 0) {
                    EXPECT_EQ(ThereIsLA(), 1) << capture.err();
                }
                continue;
            }
            EXPECT_EQ(ThereIsLA(), 0);
            if (reads == vkrtest::Reads::text || reads == vkrtest::Reads::blank) {
                EXPECT_EQ(capture.err(), "Can't read linear analysis file\n");
                continue;
            }
            EXPECT_EQ(capture.err(), "\nFile '" + file + "' holds '" + f.shown() + "' at line " + (integer ? "4" : "2") +
                                         f.refusalEnd(integer));
        }
    }
    // A count of 1 written with 255 zeros before it, and a time of 1 with
    // 399 zeros after it: one count and one time past the double range, not
    // pieces of a line read as two numbers.
    read(kGood);
    capture.clear();
    read("1\n0.25\n0 fixed states\n" + std::string(255, '0') + "1\n1\n1\n2\n");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(counts().controls, 1);
    EXPECT_EQ(counts().observers, 1);
    read("1\n1" + std::string(399, '0') + "\n0 fixed states\n1\n1\n1\n2\n");
    EXPECT_EQ(capture.err(), "\nFile '" + file + "' holds '1" + std::string(39, '0') +
                                 "...' at line 2, which is not a number.\n");
}

// The count of algebraic unknowns after the fixed states: at most what the
// model has beyond its states, so none for an explicit model.
TEST(RequestAlgebraic, CountIsBoundByTheModel)
{
    const std::string &fixed = la_test::kBadFixedStates;
    struct Case {
        int unknowns;  // of a model with two states
        const char *line;
        std::string message;
        std::vector<int> marks;  // of an accepted request
    };
    const Case cases[] = {
        {2, "0 fixed states 0", "", {1, 1}},
        {2, "0 fixed states 1", fixed, {}},
        {2, "0 fixed states 100000000", fixed, {}},
        {2, "0 fixed states 2147483647", fixed, {}},
        {4, "1 fixed states 2\n3", "", {1, 1, 1, 0}},
        {4, "0 fixed states 3", fixed, {}},
        {4, "2147483647 fixed states 2147483647", fixed, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.unknowns << " unknowns, " << c.line);
        vkrtest::MessageCapture capture;
        la_test::LASystem sys(2, 3, c.unknowns);
        sys.request(std::string("1\n1.0\n") + c.line + "\n0\n1\n2\n");
        EXPECT_EQ(capture.err(), c.message);
        EXPECT_EQ(ThereIsLA(), c.message.empty() ? 1 : 0);
        for (size_t i = 0; i < c.marks.size(); ++i) EXPECT_EQ(GetLAState(int(i)), c.marks[i]) << i;
        EXPECT_EQ(GetLAState(int(c.marks.size())), 0);
    }
}

TEST_F(Request, OnlyAnEmptyMatrixSetIsRejected)
{
    // No free state, one control and one observer: D alone is still worth it.
    read("1\n1.0\n3 fixed states\n0 1 2\n1\n0\n1\n3\n");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(ThereIsLA(), 1);
}

TEST_F(Request, NoTimesRequestNothingAndKeepTheSelection)
{
    read(kGood);
    ALA_Setparam(1, 0, 0.5);
    read("0\n");
    EXPECT_EQ(capture.err(), "");
    EXPECT_EQ(ThereIsLA(), 0);
    EXPECT_EQ(ALA_IsActive(), 1);
    Counts c = counts();
    EXPECT_EQ(c.fixed, 1);
    EXPECT_EQ(c.controls, 1);
    EXPECT_EQ(GetLAState(1), 0);
    EXPECT_EQ(CheckForLATime(5.0), 1e30);
}

TEST_F(Request, OldResultsGoFromTheOutputFolderOnly)
{
    struct Case {
        const char *extension;
        std::vector<std::string> removed, kept;  // in the output folder
    };
    const Case cases[] = {
        {nullptr, {"base.jac0", "base.jac123"}, {"base.jacobian", "base.jac", "base.jac1.x", "other.jac0"}},
        {"b1", {"base.jac0.b1", "base.jac101.b1"}, {"base.jac0", "base.jac2.b2", "base.jac.b1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension ? c.extension : "no extension");
        names(c.extension);
        for (const auto &f : c.removed) {
            outDir.write(f, "old");
            inDir.write(f, "input");
        }
        for (const auto &f : c.kept) outDir.write(f, "keep");
        read(kGood);
        // They stay until the run writes its first record.
        for (const auto &f : c.removed) EXPECT_TRUE(fs::exists(outDir.file(f))) << f;
        RemoveOldLAResults();
        for (const auto &f : c.removed) {
            EXPECT_FALSE(fs::exists(outDir.file(f))) << f;
            EXPECT_TRUE(fs::exists(inDir.file(f))) << f;
        }
        for (const auto &f : c.kept) EXPECT_TRUE(fs::exists(outDir.file(f))) << f;
    }
}

// Runs starting side by side ask at once whether a run writes the old result
// files: neither takes the other's asking (here the test's shared lock) for
// a run writing them, and the files go.
TEST_F(Request, OldResultsAnotherStartingRunAsksAboutStillGo)
{
    names(nullptr);
    outDir.write("base.jac0", "old");
    const int asking = ::open(outDir.file("base.jac0").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(asking, LOCK_SH | LOCK_NB), 0);
    read(kGood);
    RemoveOldLAResults();
    ::close(asking);
    EXPECT_FALSE(fs::exists(outDir.file("base.jac0")));
    EXPECT_EQ(capture.err(), "");
}

TEST_F(Request, SelectionFromAHost)
{
    const int controlVars[] = {10, 11, 12};
    const int observerVars[] = {20, 21};
    struct Case {
        int n, m, nc, no;
        std::vector<int> controls, observers;
        int result;
    };
    const Case cases[] = {
        {3, 0, 2, 1, {2, 0}, {1}, 0},
        {0, 0, 0, 1, {}, {0}, 0},
        {3, 0, 1, 0, {3}, {}, -1},   // index not below the count
        {3, 0, 1, 0, {-1}, {}, -1},  // a negative index is no table entry either
        {3, 0, 0, 1, {}, {2}, -1},
        {3, 0, 4, 0, {0, 1, 2, 0}, {}, -1},  // more than are selectable
        {0, 0, 0, 0, {}, {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.nc << " " << c.no);
        read(kGood);
        int r = SetLADetailsFromIO(c.n, c.m, 3, 2, c.nc, c.no, c.controls.data(), c.observers.data(),
                                   controlVars, observerVars, 0, 0, 1e-5, 1e-8, 2.0);
        EXPECT_EQ(r, c.result);
        Counts n = counts();
        EXPECT_EQ(n.fixed, 0);
        EXPECT_EQ(n.controls, r == 0 ? c.nc : 0);
        EXPECT_EQ(n.observers, r == 0 ? c.no : 0);
        // The request times are not touched.
        EXPECT_EQ(ThereIsLA(), 1);
        if (r != 0) continue;
        for (int k = 0; k < c.nc; ++k) EXPECT_EQ(GetLAControl(k), controlVars[c.controls[k]]);
        for (int k = 0; k < c.no; ++k) EXPECT_EQ(GetLAObserver(k), observerVars[c.observers[k]]);
        for (int i = 0; i < c.n; ++i) EXPECT_EQ(GetLAState(i), 1);
    }
}

TEST(LinearAnalysisHelpers, AllZerosIsExact)
{
    const double nan = std::nan("");
    EXPECT_EQ(AllZeros(0, nullptr), 1);
    std::vector<double> zeros = {0.0, -0.0, 0.0};
    EXPECT_EQ(AllZeros(3, zeros.data()), 1);
    for (double v : {1e-300, -4.9e-324, nan}) {
        std::vector<double> one = {0.0, v, 0.0};
        EXPECT_EQ(AllZeros(3, one.data()), 0) << v;
    }
}

TEST(LinearAnalysisHelpers, RichardsonRemovesTheEvenPowersOfTheStep)
{
    // Row 0: exact differences; row 1: errors in h^2 and h^4; row 2: zeros;
    // row 3: one level spoilt by round-off, outvoted by the steady ones.
    const double h = 1e-3;
    std::vector<std::vector<double>> sets(5, std::vector<double>(4));
    for (int l = 0; l < 5; ++l) {
        double s = h * std::pow(4.0, l);
        sets[l][0] = 2.5;
        sets[l][1] = -3.0 + 7.0 * s * s + 11.0 * s * s * s * s;
        sets[l][2] = 0.0;
        sets[l][3] = l == 0 ? 1.0 + 1e-7 : 1.0;
    }
    double *levels[5];
    for (int l = 0; l < 5; ++l) levels[l] = sets[l].data();
    double out[4] = {9, 9, 9, 9};
    ImproveAccuracy(levels, 4, 5, 16.0, out);
    EXPECT_EQ(out[0], 2.5);
    EXPECT_NEAR(out[1], -3.0, 1e-12);
    EXPECT_EQ(out[2], 0.0);
    EXPECT_EQ(out[3], 1.0);
}

TEST(LinearAnalysisHelpers, MatricesAndStateValuesAsWritten)
{
    const char *const expected =
        "     1.00000000000000e+00      0.00000000000000e+00     -2.50000000000000e-01\n"
        "     0.00000000000000e+00      3.00000000000000e+10      6.00000000000000e+00\n";
    for (int sparse : {0, 1}) {
        MatrixPtr m(GetSparseMatrixPtr(3, 2, sparse));
        SetMatValue(m, 0, 0, 1.0);
        SetMatValue(m, 0, 2, -0.25);
        SetMatValue(m, 1, 1, 3e10);
        SetMatValue(m, 1, 2, 6.0);
        FILE *f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        WriteMatrix(f, m);
        std::rewind(f);
        char buffer[512] = {};
        size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
        std::fclose(f);
        EXPECT_EQ(std::string(buffer, got), expected) << "sparse " << sparse;
    }
}

TEST_F(Request, FreeStateValuesFollowTheMarks)
{
    read(kGood);  // state 1 fixed
    const double y[] = {1.5, 2.5, -3.5};
    FILE *f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    WriteFreeStateValues(f, 3, 2, y);
    WriteFreeStateValues(f, 3, 0, y);  // no free state: nothing
    std::rewind(f);
    char buffer[256] = {};
    size_t got = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buffer, got),
              "     1.50000000000000e+00\n    -3.50000000000000e+00\n");
}

}  // namespace
