// The library in a host that took a decimal-comma locale: numbers read and
// written as in the C locale, the host's locale left as it was, and a print
// hook of the host's own formatting in the host's locale.
#include <gtest/gtest.h>

#include <locale.h>
#include <stdio.h>

#include <string>

#include "linalg/vkr_linanalysis.h"
#include "linalg/vkr_sparse.h"
#include "runtime/vkr_lines.h"
#include "runtime/vkr_messages.h"
#include "runtime/vkr_options.h"
#include "tables/vkr_tablereaders.h"
#include "tests/runtime/comma_locale.h"
#include "tests/runtime/message_capture.h"
#include "tests/runtime/temp_dir.h"

namespace {

std::string decimalPoint() { return localeconv()->decimal_point; }

// A stream holding text, read from its start.
FILE *holding(const std::string &text)
{
    FILE *f = tmpfile();
    if (f) {
        fputs(text.c_str(), f);
        rewind(f);
    }
    return f;
}

// What a stream received, read back from its start.
std::string written(FILE *f)
{
    std::string text;
    rewind(f);
    for (int c; (c = getc(f)) != EOF;) text += char(c);
    return text;
}

class CommaLocale : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        name = vkrtest::commaLocale(&why);
        if (name.empty()) GTEST_SKIP() << why;
    }
    std::string name;
};

TEST_F(CommaLocale, NumbersAreReadAsInTheCLocale)
{
    vkrtest::CurrentSystem s;
    vkrtest::TempDir dir;
    vkrtest::HostLocale host(name);
    ASSERT_TRUE(host.ok());
    ASSERT_EQ(decimalPoint(), ",");
    {
        FILE *in = holding("0.25 1e-310\n");
        double v = 0;
        vkr::Refusal why;
        ASSERT_TRUE(vkr::readValue(in, &v, &why));
        EXPECT_EQ(v, 0.25);
        ASSERT_TRUE(vkr::readValue(in, &v, &why));
        EXPECT_EQ(v, 1e-310);
        fclose(in);
    }
    {
        // Not 0 and 1, cut at the point, and no 0,5 either.
        FILE *in = holding("0.25\n1.5\n0,5\n");
        double r[2] = {-1, -1};
        EXPECT_EQ(GetAndInterpretValues(in, r, 2, nullptr, 0, nullptr), 1);
        EXPECT_EQ(r[0], 0.25);
        EXPECT_EQ(r[1], 1.5);
        vkrtest::MessageCapture quiet;
        EXPECT_EQ(GetAndInterpretValues(in, r, 1, nullptr, 0, nullptr), 0);
        fclose(in);
    }
    {
        SimOptions o{};
        char message[VKR_SIM_MESSAGE_SIZE] = "";
        const std::string sim = dir.write("m.sim", "0.0 1.0 0.01 0.01 1e-05 0.0001 2 0.1\n0 2 0 1 8 0 0 0 0 0\n");
        ASSERT_EQ(readsimfile(&o, sim.c_str(), message), 1) << message;
        EXPECT_EQ(o.printInterval, 0.01);
        EXPECT_EQ(o.tolerance, 1e-5);
        const std::string comma = dir.write("c.sim", "0,0 1,0 0,01 0,01 1e-05 0,0001 2 0,1\n0 2 0 1 8 0 0 0 0 0\n");
        EXPECT_EQ(readsimfile(&o, comma.c_str(), message), 0);
    }
    {
        vkrtest::MessageCapture quiet;
        const std::string table = dir.write("t.txt", "0 0.5\n1 1.5\n");
        int n = 0;
        double *x = nullptr, *y = nullptr;
        rtable1d_(table.c_str(), &n, &x, &y);
        ASSERT_EQ(n, 2);
        EXPECT_EQ(y[0], 0.5);
        EXPECT_EQ(y[1], 1.5);
        free(x);
        free(y);
    }
    // The host's locale is as it set it.
    EXPECT_EQ(decimalPoint(), ",");
    EXPECT_EQ(std::string(setlocale(LC_NUMERIC, nullptr)), name);
}

TEST_F(CommaLocale, NumbersAreWrittenAsInTheCLocaleAndTheHostsHookFormatsInItsOwn)
{
    vkrtest::HostLocale host(name);
    ASSERT_TRUE(host.ok());
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    // The library's own formatted write: a message, and a linearisation's matrix.
    vkrfprintf(f, "%g %.3f %e\n", 0.5, 1.25, 1e-310);
    SparseMatrix *m = GetSparseMatrixPtr(2, 1, 0);
    ASSERT_NE(m, nullptr);
    SetMatValue(m, 0, 0, 0.5);
    SetMatValue(m, 0, 1, -2.5e-3);
    WriteMatrix(f, m);
    FreeSparseMatrix(m);
    EXPECT_EQ(written(f), "0.5 1.250 1.000000e-310\n"
                          "     5.00000000000000e-01     -2.50000000000000e-03\n");
    fclose(f);
    EXPECT_EQ(decimalPoint(), ",");
    // A hook the host installs formats as the host chooses.
    vkrtest::MessageCapture hook;
    vkrfprintf(stdout, "%g\n", 0.5);
    EXPECT_EQ(hook.out(), "0,5\n");
}

}  // namespace
