#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/tables/tables_support.h"

using tabletest::doubles;
using tabletest::fixturePath;
using tabletest::ints;
using tabletest::TablesTest;

namespace {

using V = std::vector<double>;
using I = std::vector<int>;

// What a reader handed back, with the failure contract checked: on failure
// every count is -1 (N-D: result 0) and every array NULL.
struct Table {
    bool ok = false;
    int d = 0;
    I counts;
    V a, b, c, d2;
};

enum Kind { k0D, k1D, kND, kMD, kM3D, kXY };

Table Read(Kind kind, const char *name, const char *const *units = nullptr, int dims = 0,
          const char *separators = ",") {
    Table t;
    switch (kind) {
    case k0D: {
        int n = 7;
        double *v = nullptr;
        rtable0du_(name, &n, &v, units);
        t.ok = n >= 0;
        if (!t.ok) {
            EXPECT_EQ(v, nullptr);
        }
        t.counts = {n};
        t.a = doubles(v, n);
        free(v);
        break;
    }
    case k1D: {
        int n = 7;
        double *x = nullptr, *y = nullptr;
        rtable1du_(name, &n, &x, &y, units);
        t.ok = n >= 0;
        if (!t.ok) {
            EXPECT_TRUE(x == nullptr && y == nullptr);
        }
        t.counts = {n};
        t.a = doubles(x, n);
        t.b = doubles(y, n);
        free(x);
        free(y);
        break;
    }
    case kND: {
        int d = dims, *c = nullptr;
        double *ax = nullptr, *v = nullptr;
        t.ok = rtablend_(name, &d, &c, &ax, &v, units) == 1;
        if (!t.ok) {
            EXPECT_TRUE(c == nullptr && ax == nullptr && v == nullptr);
        }
        if (t.ok) {
            long long sum = 0, product = 1;
            for (int i = 0; i < d; ++i) {
                sum += c[i];
                product *= c[i];
            }
            t.d = d;
            t.counts = ints(c, d);
            t.a = doubles(ax, static_cast<int>(sum));
            t.b = doubles(v, static_cast<int>(product));
        }
        free(c);
        free(ax);
        free(v);
        break;
    }
    case kMD: {
        int *p = nullptr;
        double *x = nullptr, *y = nullptr, *z = nullptr;
        int curves = rtablemd_(name, &p, &x, &y, &z, units);
        t.ok = curves >= 0;
        if (!t.ok) {
            EXPECT_TRUE(p == nullptr && x == nullptr && y == nullptr && z == nullptr);
        }
        int total = 0;
        for (int i = 0; i < curves; ++i) total += p[i];
        t.counts = ints(p, curves);
        t.a = doubles(x, total);
        t.b = doubles(y, curves);
        t.c = doubles(z, total);
        free(p);
        free(x);
        free(y);
        free(z);
        break;
    }
    case kM3D: {
        int parts = -5, *p = nullptr, *k = nullptr;
        double *x = nullptr, *y = nullptr, *w = nullptr, *v = nullptr;
        int curves = rtablem3d_(name, &parts, &p, &k, &x, &y, &w, &v, units);
        t.ok = curves >= 0;
        if (!t.ok) {
            EXPECT_TRUE(p == nullptr && k == nullptr && x == nullptr && v == nullptr);
        }
        int total = 0;
        for (int i = 0; i < curves; ++i) total += p[i];
        t.d = parts;
        t.counts = ints(p, curves);
        for (int i = 0; t.ok && i < parts; ++i) t.counts.push_back(k[i]);
        t.a = doubles(x, total);
        t.b = doubles(y, curves);
        t.c = doubles(w, t.ok ? parts : 0);
        t.d2 = doubles(v, total);
        free(p);
        free(k);
        free(x);
        free(y);
        free(w);
        free(v);
        break;
    }
    case kXY: {
        int rows = 7, cols = 7;
        double *v = nullptr;
        t.ok = rtablexy_(name, &rows, &cols, &v, separators, units) == 1;
        if (!t.ok) {
            EXPECT_TRUE(rows == -1 && cols == -1 && v == nullptr);
        }
        t.counts = {rows, cols};
        t.a = doubles(v, rows * cols);
        free(v);
        break;
    }
    }
    return t;
}

void ExpectNear(const V &got, const V &want, const std::string &what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * (1 + std::fabs(want[i]))) << what << " [" << i << "]";
}

class Readers : public TablesTest {};

// The refusal of a 1-D body whose values do not pair up, in file 'f'.
std::string Odd(int pair) {
    return "\nFile 'f' holds an odd number of values: the x value of pair " + std::to_string(pair) +
           " has no y value.\n";
}

TEST_F(Readers, EveryFormatFromItsFixture) {
    std::string f0 = fixturePath("table0d.txt"), f1 = fixturePath("table1d.txt"),
                f2 = fixturePath("table2d.txt"), f3 = fixturePath("table3d.txt"),
                fm = fixturePath("tablet1d.txt"), f3m = fixturePath("tablet3d.txt"),
                fx = fixturePath("tablexy.txt");

    Table t = Read(k0D, f0.c_str());
    ExpectNear(t.a, {1.5, 2.5, 3.5}, "0D");

    t = Read(k1D, f1.c_str());
    ExpectNear(t.a, {0, 1, 2}, "1D x");
    ExpectNear(t.b, {1, 2, 4}, "1D y");
    EXPECT_EQ(Out(), "\nNumber of x-y pairs read from file " + f1 + " : 3\n\n");

    Clear();
    t = Read(kND, f2.c_str());
    EXPECT_EQ(t.d, 2);
    EXPECT_EQ(t.counts, (I{2, 3}));
    ExpectNear(t.a, {0, 1, 10, 20, 30}, "2D axes");
    ExpectNear(t.b, {1, 2, 3, 4, 5, 6}, "2D values");  // (i, j) at i + 2 j
    EXPECT_EQ(Out(), "\nNumber of points read from file " + f2 + " : 2 x 3\n");

    t = Read(kND, f3.c_str());
    EXPECT_EQ(t.counts, (I{2, 2, 2}));
    ExpectNear(t.b, {1, 2, 3, 4, 5, 6, 7, 8}, "3D values");

    t = Read(kMD, fm.c_str());
    EXPECT_EQ(t.counts, (I{2, 3}));
    ExpectNear(t.a, {0, 1, 0, 1, 2}, "T1D x");
    ExpectNear(t.b, {10, 20}, "T1D y");
    ExpectNear(t.c, {1, 2, 2, 4, 6}, "T1D z");

    Clear();
    t = Read(kM3D, f3m.c_str());
    EXPECT_EQ(t.d, 2);
    EXPECT_EQ(t.counts, (I{2, 2, 3, 2, 1}));  // points per curve, then curves per part
    ExpectNear(t.a, {0, 1, 0, 1, 0, 1, 2}, "T3D x");
    ExpectNear(t.b, {10, 20, 10}, "T3D y");
    ExpectNear(t.c, {100, 200}, "T3D w");
    ExpectNear(t.d2, {1, 2, 3, 4, 5, 6, 7}, "T3D values");
    EXPECT_EQ(Out(), "\nNumber of points read from file " + f3m + " :\n    7 x points\n    3 y points\n    2 z points\n\n");

    Clear();
    t = Read(kXY, fx.c_str());
    EXPECT_EQ(t.counts, (I{3, 3}));
    ExpectNear(t.a, {0, 1, 2, 1, 2, 3, 20, 25, 30}, "XY");
    EXPECT_EQ(Out(), "Read 3 rows and 3 columns from file " + fx + ".\n");
    EXPECT_EQ(Err(), "");
}

// Every fixture in every layout of its bytes (line ends, a byte-order
// mark): the same table, units and tokens, and the same messages, as the
// file written with LF.
TEST_F(Readers, EveryLayoutOfEveryFormat) {
    struct Fixture {
        const char *file;
        Kind kind;
        int dims;
        std::vector<const char *> units;
    } fixtures[] = {
        {"table0d.txt", k0D, 0, {"Pa"}},
        {"table1d.txt", k1D, 0, {"Pa", "m"}},
        {"table2d.txt", kND, 2, {}},
        {"table3d.txt", kND, 3, {}},
        {"tablet1d.txt", kMD, 0, {"kN", "m", "Pa"}},
        {"tablet3d.txt", kM3D, 0, {}},
        {"tablexy.txt", kXY, 0, {"min", "Pa", "K"}},
    };
    Write("VKR.units", tabletest::fixtureText("VKR.units"));
    SetCache(0);
    for (const Fixture &x : fixtures) {
        const char *const *units = x.units.empty() ? nullptr : x.units.data();
        Clear();
        Write("f", tabletest::fixtureText(x.file));
        const Table lf = Read(x.kind, "f", units, x.dims);
        ASSERT_TRUE(lf.ok) << x.file << ": " << Err();
        const std::string out = Out(), err = Err();
        for (const vkrtest::TextLayout &l : vkrtest::textLayouts(tabletest::fixtureText(x.file))) {
            SCOPED_TRACE(std::string(x.file) + " in " + l.name);
            Clear();
            Write("f", l.text);
            const Table t = Read(x.kind, "f", units, x.dims);
            EXPECT_EQ(t.ok, lf.ok);
            EXPECT_EQ(t.counts, lf.counts);
            EXPECT_EQ(t.a, lf.a);
            EXPECT_EQ(t.b, lf.b);
            EXPECT_EQ(t.c, lf.c);
            EXPECT_EQ(t.d2, lf.d2);
            EXPECT_EQ(Out(), out);
            EXPECT_EQ(Err(), err);
            char **tokens = nullptr;
            int count = 0;
            ASSERT_EQ(vkr_get_table_tokens("f", &tokens, &count), 1);
            const std::vector<std::string> got = tabletest::texts(tokens, count);
            FreeStringList(tokens, count);
            ASSERT_EQ(vkr_get_table_tokens(tabletest::fixturePath(x.file).c_str(), &tokens, &count), 1);
            EXPECT_EQ(got, tabletest::texts(tokens, count));
            FreeStringList(tokens, count);
        }
    }
    // A refusal names the line the file's own line ends make.
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts("# Table format: XY\n1 2\n3 4\n5 x6\n")) {
        SCOPED_TRACE(l.name);
        Clear();
        Write("f", l.text);
        EXPECT_FALSE(Read(kXY, "f").ok);
        EXPECT_EQ(Err(), "\nFile 'f' holds 'x6' at row 3, which is not a number.\n");
    }
}

TEST_F(Readers, SecondAndThirdAxesOfTheGridForms) {
    int nx, ny, nz;
    double *x, *y, *z, *v;
    ASSERT_EQ(rtable2d_(fixturePath("table2d.txt").c_str(), &nx, &ny, &x, &y, &v), 1);
    EXPECT_EQ(nx, 2);
    EXPECT_EQ(ny, 3);
    ExpectNear(doubles(x, nx + ny), {0, 1, 10, 20, 30}, "whole axis array");
    ExpectNear(doubles(y, ny), {10, 20, 30}, "second axis");
    free(x);
    free(y);
    free(v);
    ASSERT_EQ(rtable3d_(fixturePath("table3d.txt").c_str(), &nx, &ny, &nz, &x, &y, &z, &v), 1);
    EXPECT_EQ(nz, 2);
    ExpectNear(doubles(z, nz), {0, 1}, "third axis");
    free(x);
    free(y);
    free(z);
    free(v);
    EXPECT_EQ(rtable2d_(fixturePath("table3d.txt").c_str(), &nx, &ny, &x, &y, &v), 0);
    EXPECT_EQ(nx, -1);
    EXPECT_EQ(ny, -1);
    EXPECT_EQ(x, nullptr);
}

TEST_F(Readers, BodyLayouts) {
    SetCache(0);
    // Numbers after the end of a body are not read, and told.
    const auto after = [](int ended, int again) {
        return "\nWarning: file 'f' holds text at line " + std::to_string(ended) +
               ", which ends its table, and numbers again at line " + std::to_string(again) +
               ": they are not read.\n";
    };
    const auto sameLine = [](int ended) {
        return "\nWarning: file 'f' holds text at line " + std::to_string(ended) +
               ", which ends its table, and numbers after it on that line: they are not read.\n";
    };
    struct Case {
        Kind kind;
        int dims;
        const char *content;
        I counts;
        V a, b;
        std::string err = "";
    } cases[] = {
        // Free format: numbers pair up across line ends, however the lines
        // hold them.
        {k1D, 0, "1 2 3 4\n", {2}, {1, 3}, {2, 4}},
        {k1D, 0, "1 2 3 4\n5 6\n", {3}, {1, 3, 5}, {2, 4, 6}},
        {k1D, 0, "1\n2\n3\n4\n", {2}, {1, 3}, {2, 4}},
        {k1D, 0, "1 2 3\n4\n", {2}, {1, 3}, {2, 4}},
        {k1D, 0, "# Table format: 1D\n0\n5 1\n\n6\n", {2}, {0, 1}, {5, 6}},
        // Text where a pair starts ends the data.
        {k1D, 0, "1 2\nend 3\n", {1}, {1}, {2}, sameLine(2)},
        // A '#' line inside the body ends the data.
        {k1D, 0, "# Table format: 1D\n1 2\n# stop\n3 4\n", {1}, {1}, {2}, after(3, 4)},
        {k1D, 0, "# Table format: 1D\n1 2\n#2nd part\n3 4\n", {1}, {1}, {2}, after(3, 4)},
        {k1D, 0, "# 2 columns\n1 2\n", {1}, {1}, {2}},
        // A tab is a blank before a header's '#' and in a line of nothing
        // else, as a space is.
        {k1D, 0, "# Table format: 1D\n\t# Load spring\n \t# rate\n0 0\n1 5\n", {2}, {0, 1}, {0, 5}},
        {k0D, 0, "# Table format: 0D\n1\n\t\n2\n", {2}, {1, 2}, {}},
        {k0D, 0, "# Table format: 0D\n1\n2 x\nabc\n3\n", {2}, {1, 2}, {}, after(4, 5)},
        {k0D, 0, "# Table format: 0D\n", {0}, {}, {}},
        // Any table's first numbers read as 0D.
        {k0D, 0, "# Table format: 1D\n1 2\n3 4\n", {2}, {1, 3}, {}},
        // One axis goes through the 1D reader.
        {kND, 0, "# Table format: 1D\n0 5\n1 6\n", {2}, {0, 1}, {5, 6}},
        {kND, 1, "0 5\n1 6\n", {2}, {0, 1}, {5, 6}},
        {kND, 2, "2 1\n0 1\n7\n8 9\n", {2, 1}, {0, 1, 7}, {8, 9}},
        {kXY, 0, "# Table format: XY\n1\t2\t3\nnot a row\n4, 5 ,6\n", {2, 3}, {1, 4, 2, 5, 3, 6}, {}},
        // Text after the numbers of a row, apart from them, ends the row.
        {kXY, 0, "# Table format: XY\n1 2 x\n4 5 -\n", {2, 2}, {1, 4, 2, 5}, {}},
        {k0D, 0, "# Table format: 0D\n1 5OO\n2\t1e-\n", {2}, {1, 2}, {}},
        {kXY, 0, "# Table format: XY\n", {0, 0}, {}, {}},
        {kMD, 0, "# Table format: T1D\n", {}, {}, {}},
    };
    for (const Case &c : cases) {
        Clear();
        Write("f", c.content);
        Table t = Read(c.kind, "f", nullptr, c.dims);
        EXPECT_TRUE(t.ok) << c.content << Err();
        EXPECT_EQ(t.counts, c.counts) << c.content;
        ExpectNear(t.a, c.a, c.content);
        if (c.kind == k1D || c.kind == kND) ExpectNear(t.b, c.b, c.content);
        EXPECT_EQ(Err(), c.err) << c.content;
    }
}

// A body ends at its first text, and the numbers of a later line are not
// read: every reader whose body ends so tells them, naming the line of the
// text and the first later line that holds numbers (its first word reads
// as one or is refused as one), lines counted by the line ends the file
// itself writes. A '#' line holds none, nor does a footnote that only
// mentions a number. An XY table skips a line of text and reads on; an N-D
// body ends at its count.
TEST_F(Readers, NumbersAfterTheEndOfABodyAreTold) {
    SetCache(0);
    const auto told = [](int ended, int again) {
        return "\nWarning: file 'f' holds text at line " + std::to_string(ended) +
               ", which ends its table, and numbers again at line " + std::to_string(again) +
               ": they are not read.\n";
    };
    const auto sameLine = [](int ended) {
        return "\nWarning: file 'f' holds text at line " + std::to_string(ended) +
               ", which ends its table, and numbers after it on that line: they are not read.\n";
    };
    const std::string spring = "# Table format: 1D\n0 0\n0.01 500\n0.02 1000\n@\n0.03 1800\n0.05 4000\n";
    const auto inSpring = [&](const std::string &line) {
        return std::string(spring).replace(spring.find('@'), 1, line);
    };
    const auto xyRow = [](int line) {
        return "\nWarning: file 'f' holds text at line " + std::to_string(line) +
               ", which ends its row, and numbers after it on that line: they are not read.\n";
    };
    const auto dangling = [](int value) {
        return "\nWarning: file 'f' ends with value " + std::to_string(value) + ", which no count follows: it is not read.\n";
    };
    // The spring's rows with the last one given.
    const auto lastRow = [](const std::string &line) {
        return "# Table format: 1D\n0 0\n0.01 500\n0.02 1000\n0.03 1800\n" + line + "\n";
    };
    struct Case {
        Kind kind;
        std::string content;
        I counts;
        V a;
        std::string err;
    } cases[] = {
        {k1D, inSpring("Zwischenwerte gesch\u00e4tzt"), {3}, {0, 0.01, 0.02}, told(5, 6)},
        {k1D, inSpring("\xB0" "C = Grad Celsius"), {3}, {0, 0.01, 0.02}, told(5, 6)},
        {k1D, inSpring("Werte von 2019"), {3}, {0, 0.01, 0.02}, told(5, 6)},
        {k1D, inSpring("Ende\n\n# 1 2\n\t"), {3}, {0, 0.01, 0.02}, told(5, 9)},
        {k1D, "1 2\n3 4 Messpunkt\n5 Stueck\n", {2}, {1, 3}, told(2, 3)},
        // The first word of the later line is refused as a value.
        {k1D, "1 2\nEnde\n\xE2\x88\x92" "0.06 6000 N\n", {1}, {1}, told(2, 3)},
        {k1D, "1 2\nEnde\n0,06 6000 N\n", {1}, {1}, told(2, 3)},
        {k1D, "1 2\nEnde\n\xC2\xA0 0.06 6000 N\n", {1}, {1}, told(2, 3)},
        {k0D, "# Table format: 0D\n1\nabc\n\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90\n", {1}, {1}, told(3, 4)},
        {kMD, "# Table format: T1D\n10 1\n0 1\nEnde\n20\xC2\xA0" "000 1\n", {1}, {0}, told(4, 5)},
        {k1D, "\xEF\xBB\xBF" "1 2\nx\n3 4\n", {1}, {1}, told(2, 3)},
        // Numbers only after the text on its line, the first row or the last.
        {k1D, "1 2\nend 3\n", {1}, {1}, sameLine(2)},
        {k1D, lastRow("- 0.05 4000"), {4}, {0, 0.01, 0.02, 0.03}, sameLine(6)},
        {k1D, lastRow(". 4000"), {4}, {0, 0.01, 0.02, 0.03}, sameLine(6)},
        {k1D, lastRow("\xE2\x80\xA2 0.05 4000"), {4}, {0, 0.01, 0.02, 0.03}, sameLine(6)},
        {k1D, lastRow("0.05 4000\nStand 2019 # Pr\xC3\xBC" "fstand"), {5}, {0, 0.01, 0.02, 0.03, 0.05}, sameLine(7)},
        {k0D, "# Table format: 0D\n1\nStand 2019\n", {1}, {1}, sameLine(3)},
        {kMD, "# Table format: T1D\n10 1\n0 1\nKurve 2 20 1\n0 5\n", {1}, {0}, sameLine(4)},
        // Nothing after the text reads as numbers.
        {k1D, lastRow("0.05 4000\n\xC2\xB9 Messwerte 2019"), {5}, {0, 0.01, 0.02, 0.03, 0.05}, ""},
        {k1D, lastRow("0.05 4000\nWerte vom 3.5.2019"), {5}, {0, 0.01, 0.02, 0.03, 0.05}, ""},
        {k1D, lastRow("0.05 4000\n# 2019"), {5}, {0, 0.01, 0.02, 0.03, 0.05}, ""},
        {k1D, "1 2\nQuelle: Messung 2019\n# 3 4\n\n", {1}, {1}, ""},
        {k1D, "1 2\nx", {1}, {1}, ""},
        {k0D, "# Table format: 0D\n1\nabc\n\n3\n", {1}, {1}, told(3, 5)},
        {k0D, "# Table format: 0D\n1\nabc\n", {1}, {1}, ""},
        {kMD, "# Table format: T1D\n10 2\n0 1\n1 2\nKurve B\n20 1\n0 5\n", {2}, {0, 1}, told(5, 6)},
        {kMD, "# Table format: T1D\n10 1\n0 1\n20 Punkte\n0 5\n", {1}, {0}, told(4, 5)},
        {kM3D, "# Table format: T3D\n100 1\n10 1\n0 1\nTeil 2\n200 1\n10 1\n0 3\n", {1, 1}, {0}, sameLine(5)},
        {kXY, "# Table format: XY\n1 2\nZwischenwerte\n3 4\n", {2, 2}, {1, 3, 2, 4}, ""},
        // An XY table reads on past a line of text, but the numbers after
        // text on its line are not read: the first such line is told.
        {kXY, "# Table format: XY\n1 2\n\nStand 2019\n3 4\n\xE2\x80\xA2 5 6\n", {2, 2}, {1, 3, 2, 4}, xyRow(4)},
        {kXY, "# Table format: XY\n# Messung\n1 2\n3 4 x 5\n", {2, 2}, {1, 3, 2, 4}, xyRow(4)},
        {kXY, "# Table format: XY\n1 2\n3 4 # 5\n", {2, 2}, {1, 3, 2, 4}, ""},
        // A value that no count follows at the end of a curve family.
        {kMD, "# Table format: T1D\n10 1\n0 1\n2019\n", {1}, {0}, dangling(5)},
        {kMD, "# Table format: T1D\n10 1\n0 1\n\xC2\xA0 2019\n", {1}, {0}, dangling(5)},
        {kM3D, "# Table format: T3D\n100 1\n10 1\n0 1\n200\n", {1, 1}, {0}, dangling(7)},
        {kND, "# Table format: 2D\n2 1\n0 1\n7\n8 9\nEnde\n10 11\n", {2, 1}, {0, 1, 7}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        Clear();
        Write("f", c.content);
        const Table t = Read(c.kind, "f", nullptr, 2);
        EXPECT_TRUE(t.ok) << Err();
        EXPECT_EQ(t.counts, c.counts);
        ExpectNear(t.a, c.a, c.content);
        EXPECT_EQ(Err(), c.err);
    }
    // The lines are those the file's own line ends make.
    for (const vkrtest::TextLayout &l : vkrtest::textLayouts(inSpring("Zwischenwerte\n\n"))) {
        SCOPED_TRACE(l.name);
        Clear();
        Write("f", l.text);
        EXPECT_EQ(Read(k1D, "f").counts, I{3});
        EXPECT_EQ(Err(), told(5, 8));
    }
}

TEST_F(Readers, RefusalsWithTheirMessages) {
    SetCache(0);
    Write("VKR.units", tabletest::fixtureText("VKR.units"));
    const char *timeAxis[] = {"Pa", "s"};
    // Every unit in metres, the N-D axes too.
    const char *kmToM[] = {"m", "m", "m", "m"};
    struct Case {
        Kind kind;
        int dims;
        const char *content;
        std::string message;
        const char *const *units;
    } cases[] = {
        {k1D, 0, "", "\nFile 'f' is empty?\n", nullptr},
        {k1D, 0, "# Table format: T1D\n1 2\n", "\nThe file 'f' seems to be a 'T1D' table whereas '1D' is expected.\n", nullptr},
        {k1D, 0, "# 3 columns\n1 2 3\n", "\nFile 'f' contains more than 2 columns.\n", nullptr},
        {k1D, 0, "# Table format: 1D\n# comment only\n", "\nFile 'f' has no data.\n", nullptr},
        {k1D, 0, "# axis1_unit = m\n1 2\n",
         "\nTrying to extract unit data with undefined table format.\n\nCheck header of file 'f'.\n", nullptr},
        // Breakpoints that are no numbers would pass any order test.
        {k1D, 0, "nan 1\n2 3\n", "\nFile 'f' holds 'nan' at pair 1, which is not a number.\n", nullptr},
        {k1D, 0, "1 2\n1e400 3\n", "\nFile 'f' holds '1e400' at pair 2, which is not a number.\n", nullptr},
        {k1D, 0, "1 nan\n", "\nFile 'f' holds 'nan' at pair 1, which is not a number.\n", nullptr},
        {k1D, 0, "0 1\n1 -inf\n", "\nFile 'f' holds '-inf' at pair 2, which is not a number.\n", nullptr},
        // Finite in the file, infinite in the wanted unit.
        {k1D, 0, "# Table format: 1D\n# axis1_unit = km\n0 1\n1e306 2\n",
         "\nThe axis values of file 'f' must be finite numbers (see item 2).\n", kmToM},
        {k1D, 0, "# Table format: 1D\n# table_unit = km\n0 1e306\n",
         "\nThe table values of file 'f' must be finite numbers (see item 1).\n", kmToM},
        {kND, 2, "# Table format: 2D\n# axis2_unit = km\n1 2\n0 0 1e306\n5 6\n",
         "\nThe axis 2 values of file 'f' must be finite numbers (see item 2).\n", kmToM},
        {kMD, 0, "# Table format: T1D\n# axis1_unit = km\n1 1\n1e306 1\n",
         "\nThe X axis values of file 'f' must be finite numbers (see item 1).\n", kmToM},
        {kM3D, 0, "# Table format: T3D\n# axis3_unit = km\n1e306 1\n1 1\n0 1\n",
         "\nThe Z axis values of file 'f' must be finite numbers (see item 1).\n", kmToM},
        // A value left over when the numbers end.
        {k1D, 0, "1 2 3 4 5\n", Odd(3), nullptr},
        {k1D, 0, "1\n2\n3\n", Odd(2), nullptr},
        {k1D, 0, "1 2\n3 end\n", Odd(2), nullptr},
        {k1D, 0, "1\n# stop\n2\n", Odd(1), nullptr},
        {k1D, 0, "# Table format: 1D\n# axis1_unit = mm\n0 1\n",
         "Unit domains 'length ' and 'time ' are not compatible.\n\nUnable to convert axis values from 'mm' to 's'\n",
         timeAxis},
        {kND, 2, "# Table format: 3D\n1 1 1\n0 0 0 1\n",
         "\nTable dimension does not correspond to input value (3 and 2).\n", nullptr},
        {kND, 0, "2 2\n", "\nUnable to detect the dimension of the table in file 'f'.\n", nullptr},
        {kND, 2, "# Table format: 2D\n2 0\n", "\nThe number of points for axis 2 is negative.\n", nullptr},
        {kND, 2, "# Table format: 2D\n2\n", "\nCannot read file 'f'.\n", nullptr},
        {kND, 2, "# Table format: 2D\n2 2\n0 1 0\n", "\nCannot read x values from file 'f'.\n", nullptr},
        {kND, 2, "# Table format: 2D\n2 2\n0 1 0 1\n1 2 3\n", "\nCannot read u values from file 'f'.\n", nullptr},
        {kND, 2, "# Table format: 2D\n65536 65536\n",
         "The total number of points (more than 2147483647) in 'f' will reach machine limits.\n", nullptr},
        {kND, 3, "# Table format: 3D\n1 1 -1\n", "\nThe number of points for axis 3 is negative.\n", nullptr},
        {kND, 2, "# Table format: 2D\n2 2\n0 nan 0 1\n1 2 3 4\n",
         "\nFile 'f' holds 'nan' at value 4, which is not a number.\n", nullptr},
        // Values that are no numbers, as read or once converted, in every layout.
        {k0D, 0, "# Table format: 0D\n1\nnan\n", "\nFile 'f' holds 'nan' at value 2, which is not a number.\n",
         nullptr},
        {k0D, 0, "# Table format: 0D\n# table_unit = km\n1e306\n",
         "\nThe table values of file 'f' must be finite numbers (see item 1).\n", kmToM},
        {kND, 2, "# Table format: 2D\n2 2\n0 1 0 1\n1 2 inf 4\n",
         "\nFile 'f' holds 'inf' at value 9, which is not a number.\n", nullptr},
        {kND, 3, "# Table format: 3D\n1 1 1\n0 0 0\nnan\n",
         "\nFile 'f' holds 'nan' at value 7, which is not a number.\n", nullptr},
        {kND, 2, "# Table format: 2D\n# table_unit = km\n1 2\n0 0 1\n5 1e306\n",
         "\nThe table values of file 'f' must be finite numbers (see item 2).\n", kmToM},
        {kMD, 0, "# Table format: T1D\n10 2\n0 1\n1 -inf\n",
         "\nFile 'f' holds '-inf' at value 6, which is not a number.\n", nullptr},
        {kMD, 0, "# Table format: T1D\n# table_unit = km\n10 1\n0 1e306\n",
         "\nThe table values of file 'f' must be finite numbers (see item 1).\n", kmToM},
        {kM3D, 0, "# Table format: T3D\n100 1\n10 2\n0 1\n1 nan\n",
         "\nFile 'f' holds 'nan' at value 8, which is not a number.\n", nullptr},
        {kM3D, 0, "# Table format: T3D\n# table_unit = km\n100 1\n10 1\n0 1e306\n",
         "\nThe table values of file 'f' must be finite numbers (see item 1).\n", kmToM},
        {kXY, 0, "# Table format: XY\n1 2\n3 nan\n", "\nFile 'f' holds 'nan' at row 2, which is not a number.\n",
         nullptr},
        {kXY, 0, "# Table format: XY\n# axis2_unit = km\n1 2\n3 1e306\n",
         "\nThe column 2 values of file 'f' must be finite numbers (see item 2).\n", kmToM},
        // Only an N-D keyword declares the N-D layout.
        {kND, 0, "# Table format: T1D\n1 1\n0 1\n",
         "\nThe file 'f' seems to be a 'T1D' table whereas an N-D table is expected.\n", nullptr},
        {kND, 2, "# Table format: XY\n1 1\n0 1 2\n",
         "\nThe file 'f' seems to be a 'XY' table whereas '2D' is expected.\n", nullptr},
        {kND, 0, "# Table format: 0D\n1\n", "\nThe file 'f' seems to be a '0D' table whereas an N-D table is expected.\n",
         nullptr},
        {kMD, 0, "", "\nFile 'f' is empty?\n", nullptr},
        {kMD, 0, "# Table format: T1D\n10 2\n0 1\n1 2\n20 0\n", "\nThe number of points for slice 2 is negative.\n",
         nullptr},
        {kMD, 0, "# Table format: T1D\n10 3\n0 1\n1 2\n", "\nCannot read the 3 points of slice 1 from file 'f'.\n",
         nullptr},
        {kMD, 0, "# Table format: T1D\n1 2147483647\n", "\nCannot read the 2147483647 points of slice 1 from file 'f'.\n",
         nullptr},
        {kMD, 0, "# Table format: T1D\ninf 1\n0 1\n", "\nFile 'f' holds 'inf' at value 1, which is not a number.\n",
         nullptr},
        {kM3D, 0, "# Table format: T3D\n100 0\n", "\nThe number of slices for T1D part 1 is negative.\n", nullptr},
        {kM3D, 0, "# Table format: T3D\n100 1\n10 2\n0 1\n1 2\n200 2\n10 1\n0 1\n20 -1\n",
         "\nThe number of points for slice 3 (slice 2 in T1D part 2) is negative.\n", nullptr},
        {kM3D, 0, "# Table format: T3D\n100 2\n10 1\n0 1\n", "\nCannot read slice 2 of T1D part 1 from file 'f'.\n",
         nullptr},
        {kM3D, 0, "# Table format: T3D\n100 1\n10 2\n0 1\n", "\nCannot read the 2 points of slice 1 from file 'f'.\n",
         nullptr},
        {kM3D, 0, "# Table format: 1D\n", "\nThe file 'f' seems to be a '1D' table whereas 'T3D' is expected.\n", nullptr},
        // Rows of a table have one length.
        {kXY, 0, "# Table format: XY\n1 2 3\n4 5\n", "\nRow 2 of file 'f' has 2 values whereas the rows before it have 3.\n",
         nullptr},
        {kXY, 0, "# Table format: XY\n1\n4 5\n", "\nRow 2 of file 'f' has 2 values whereas the rows before it have 1.\n",
         nullptr},
        {kXY, 0, "# Table format: 1D\n1 2\n", "\nThe file 'f' seems to be a '1D' table whereas 'XY' is expected.\n", nullptr},
    };
    for (const Case &c : cases) {
        Clear();
        Write("f", c.content);
        Table t = Read(c.kind, "f", c.units, c.dims);
        EXPECT_FALSE(t.ok) << c.content;
        EXPECT_EQ(Err(), c.message) << c.content;
    }
    // A NUL byte would end the free-format numbers without a word, or cut
    // the number it follows; the XY and 0D readers read lines, whose rest
    // after a NUL byte would be lost. The numbers of a free-format body are
    // counted from its first, counts included; header lines by their line.
    using namespace std::string_literals;
    const struct {
        Kind kind;
        std::string content;
        const char *message;
    } nuls[] = {
        {k1D, "1 2\n3 4\n\0 5 6\n"s, "\nFile 'f' holds a NUL byte at pair 3.\n"},
        {k1D, "1 2\n3\0 4\n"s, "\nFile 'f' holds a NUL byte at pair 2.\n"},
        {kXY, "# Table format: XY\n1 2\n3 4\n\0 5 6\n"s, "\nFile 'f' holds a NUL byte at row 3.\n"},
        {k0D, "# Table format: 0D\n1\n2\n\0 3\n"s, "\nFile 'f' holds a NUL byte at value 3.\n"},
        // The last table value, 100, would read as 1.
        {kND, "# Table format: 2D\n2 2\n0 1\n0 1\n1 2\n3 1\0"s + "00\n",
         "\nFile 'f' holds a NUL byte at value 10.\n"},
        {kND, "# Table format: 3D\n1 1 2\n0\n0\n0\0 1\n5 6\n"s, "\nFile 'f' holds a NUL byte at value 6.\n"},
        {kND, "# Table format: 4D\n1 \0 1 1 1\n0 0 0 0\n7\n"s, "\nFile 'f' holds a NUL byte at value 2.\n"},
        // The third curve, or the second part, would be lost.
        {kMD, "# Table format: T1D\n1 2\n0 10\n1 11\n2 2\n0 20\n1 21\n\0 3 2\n0 30\n1 31\n"s,
         "\nFile 'f' holds a NUL byte at value 13.\n"},
        {kMD, "# Table format: T1D\n1 2\n0 10\n1\0 11\n"s, "\nFile 'f' holds a NUL byte at value 5.\n"},
        {kM3D, "# Table format: T3D\n100 1\n10 2\n0 1\n1 2\n\0 200 1\n10 2\n0 3\n1 4\n"s,
         "\nFile 'f' holds a NUL byte at value 9.\n"},
        {kM3D, "# Table format: T3D\n100 1\n10\0 2\n0 1\n1 2\n"s, "\nFile 'f' holds a NUL byte at value 3.\n"},
        // Right after the start of a number, which it keeps from being
        // read: the rest of the body would be lost.
        {k1D, "0 0\n0.01 500\n.\0" "2 1000\n0.03 1500\n"s, "\nFile 'f' holds a NUL byte at pair 3.\n"},
        {k1D, "0 0\n0.01 500\n-\0 1000\n0.03 1500\n"s, "\nFile 'f' holds a NUL byte at pair 3.\n"},
        {k1D, "0 0\n0.01 i\0nf\n0.03 1500\n"s, "\nFile 'f' holds a NUL byte at pair 2.\n"},
        {kMD, "# Table format: T1D\n0 1\n1 2\n-\0 3\n0 30\n1 31\n2 32\n"s,
         "\nFile 'f' holds a NUL byte at value 5.\n"},
        {kMD, "# Table format: T1D\n0 1\n1 2\n1 0x\0" "1\n0 30\n"s, "\nFile 'f' holds a NUL byte at value 6.\n"},
        {kM3D, "# Table format: T3D\n100 1\n10 1\n0 1\nna\0n 1\n10 1\n0 3\n"s,
         "\nFile 'f' holds a NUL byte at value 7.\n"},
        {kND, "# Table format: 2D\n2 2\n0 1\n0 1\n1 2\n3 +\0" "4\n"s, "\nFile 'f' holds a NUL byte at value 10.\n"},
        // The unit would be 'b'.
        {kND, "# Table format: 2D\n\n# table_unit = b\0ar\n2 2\n0 1\n0 1\n1 2\n3 4\n"s,
         "\nFile 'f' holds a NUL byte at line 3.\n\nCheck header of file 'f'.\n"},
        {kMD, "# axis1_unit = m\0\n# Table format: T1D\n"s,
         "\nFile 'f' holds a NUL byte at line 1.\n\nCheck header of file 'f'.\n"},
    };
    for (const auto &c : nuls) {
        Clear();
        Write("f", c.content);
        EXPECT_FALSE(Read(c.kind, "f").ok) << c.message;
        EXPECT_EQ(Err(), c.message);
    }
    // A number that begins as one and stops being one, in every layout: it
    // would read as the number it begins with (500 as 5, 1e-4 as 1, 100 as
    // 1) and the body go on or end short without a word. It is refused
    // where it stands, counted as a NUL byte is.
    const std::string nan = ", which is not a number.\n";
    const std::string control = ", which is not a number: it holds a control character (U+0001).\n";
    const struct {
        Kind kind;
        std::string content;
        std::string message;
    } wholes[] = {
        {k1D, "0 0\n0.01 5OO\n0.02 1000\n", "\nFile 'f' holds '5OO' at pair 2" + nan},
        {k1D, "0 0\n0.01 5,00\n0.02 1000\n", "\nFile 'f' holds '5,00' at pair 2" + nan},
        {k1D, "0 0\n0.01 500x\n0.02 1000\n", "\nFile 'f' holds '500x' at pair 2" + nan},
        {k1D, "0 0\n0.01 5;00\n", "\nFile 'f' holds '5;00' at pair 2" + nan},
        {k1D, "0 0\n1e- 4 500\n", "\nFile 'f' holds '1e-' at pair 2" + nan},
        {k1D, "0 0\n0.01 500#\n", "\nFile 'f' holds '500#' at pair 2" + nan},
        {k1D, "0 0\n0.01 1\x01" "5\n", "\nFile 'f' holds '1\\x015' at pair 2" + control},
        {k1D, "0 0\n0x 5\n", "\nFile 'f' holds '0x' at pair 2" + nan},
        // Text with no digit ends the body, unless it spells inf, infinity or nan.
        {k1D, "0 0\n1 infinit\n", Odd(2)},
        {k0D, "# Table format: 0D\n1\n2.5e-\n3\n", "\nFile 'f' holds '2.5e-' at value 2" + nan},
        {k0D, "# Table format: 0D\n1\n1\x01" "5\n", "\nFile 'f' holds '1\\x015' at value 2" + control},
        {kXY, "# Table format: XY\n1 2 3\n4 2e- 6\n", "\nFile 'f' holds '2e-' at row 2" + nan},
        {kXY, "# Table format: XY\n1 2x 3\n4 5 6\n", "\nFile 'f' holds '2x' at row 1" + nan},
        {kXY, "# Table format: XY\n1 0x 3\n", "\nFile 'f' holds '0x' at row 1" + nan},
        {kND, "# Table format: 2D\n2 2\n0 1\n0 1\n1 2\n3 1OO\n", "\nFile 'f' holds '1OO' at value 10" + nan},
        {kND, "# Table format: 2D\n2x 2\n0 1\n0 1\n1 2\n3 4\n",
         "\nFile 'f' holds '2x' at value 1, which is not an integer from -2147483648 to 2147483647.\n"},
        {kMD, "# Table format: T1D\n1 2\n0 10\n1 1.1.\n", "\nFile 'f' holds '1.1.' at value 6" + nan},
        {kM3D, "# Table format: T3D\n100 1\n10 2\n0 1\n1 2e+\n", "\nFile 'f' holds '2e+' at value 8" + nan},
    };
    for (const auto &c : wholes) {
        Clear();
        Write("f", c.content);
        EXPECT_FALSE(Read(c.kind, "f", nullptr, 2).ok) << c.content;
        EXPECT_EQ(Err(), c.message) << c.content;
    }
    for (Kind k : {k0D, k1D, kND, kMD, kM3D, kXY}) {
        Clear();
        EXPECT_FALSE(Read(k, "absent", nullptr, 2).ok) << k;
        EXPECT_EQ(Err(), "\nImpossible to open file 'absent'.\n") << k;
    }
}

// Every form of the table in each body layout, as a value and as a count:
// read, refused where it stands, or, as text, the end of the body with what
// each layout then does.
TEST_F(Readers, EveryFormReadByTheOneRule) {
    SetCache(0);
    const struct {
        Kind kind;
        int dims;
        std::string content;  // @ stands for the token
        bool count;
        std::string place;    // where a refusal names it
        std::string atText;   // what text there gives: a message (a warning: the table is read), or ""
    } layouts[] = {
        {k1D, 0, "0 0\n1 @\n2 2\n", false, "pair 2", Odd(2)},
        {k0D, 0, "# Table format: 0D\n1\n@\n3\n", false, "value 2",
         "\nWarning: file 'f' holds text at line 3, which ends its table, and numbers again at line 4: they are not "
         "read.\n"},
        {kXY, 0, "# Table format: XY\n1 2\n3 @\n", false, "row 2",
         "\nRow 2 of file 'f' has 1 values whereas the rows before it have 2.\n"},
        {kND, 2, "# Table format: 2D\n2 1\n0 1\n7\n8 @\n", false, "value 7", "\nCannot read u values from file 'f'.\n"},
        {kND, 2, "# Table format: 2D\n2 @\n0 1\n7\n8 9\n", true, "value 2", "\nCannot read file 'f'.\n"},
        {kMD, 0, "# Table format: T1D\n10 @\n0 1\n", true, "value 2",
         "\nWarning: file 'f' holds text at line 2, which ends its table, and numbers again at line 3: they are not "
         "read.\n"},
        {kM3D, 0, "# Table format: T3D\n100 1\n10 @\n0 1\n", true, "value 4",
         "\nCannot read slice 1 of T1D part 1 from file 'f'.\n"},
    };
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        for (const auto &l : layouts) {
            std::string content = l.content;
            content.replace(content.find('@'), 1, f.token);
            SCOPED_TRACE(content);
            Clear();
            Write("f", content);
            // The caller's separators end a number in an XY row: ';' here.
            Table t = Read(l.kind, "f", nullptr, l.dims, ";");
            // A count is written as a real of whole value.
            switch (l.count ? f.asWhole : f.asReal) {
            case vkrtest::Reads::value:
                // A count read is judged as a count; a value is stored.
                EXPECT_EQ(Err().find("holds '"), std::string::npos) << Err();
                if (l.kind == k1D) ExpectNear(t.b, {0, f.real, 2}, content);
                if (l.kind == k0D) ExpectNear(t.a, {1, f.real, 3}, content);
                if (l.kind == kXY) ExpectNear(t.a, {1, 3, 2, f.real}, content);
                if (l.kind == kND && !l.count) ExpectNear(t.b, {8, f.real}, content);
                break;
            case vkrtest::Reads::refused:
                EXPECT_FALSE(t.ok);
                EXPECT_EQ(Err(), "\nFile 'f' holds '" + f.shown() + "' at " + l.place + f.refusalEnd(l.count));
                break;
            case vkrtest::Reads::text:
                EXPECT_EQ(t.ok, l.atText.empty() || l.atText.rfind("\nWarning: ", 0) == 0);
                EXPECT_EQ(Err(), l.atText);
                break;
            }
        }
    }
}

// Headings, footnotes and marks after a body, on a line of their own or
// after the last row's numbers, end it as any word does, whatever character
// they begin with: each table reads as its body alone, and where the rest
// of that line is numbers only, they are told. A value written with a
// character that passes for part of a number or a blank is refused where it
// stands, that character named, even where the token alone would be no
// number (a minus sign alone before values); a digit of another script is
// refused whatever follows it. A token of blanks is a blank: the table
// reads as it would without it.
TEST_F(Readers, WordsAfterABodyEndIt) {
    SetCache(0);
    const struct {
        Kind kind;
        int dims;
        std::string body;
        std::string place;  // of the first value of a line added
    } layouts[] = {
        {k1D, 0, "0 0\n1 5\n2 20", "pair 4"},
        {kND, 1, "0 0\n1 5\n2 20", "pair 4"},
        {k0D, 0, "# Table format: 0D\n1\n5\n20", "value 4"},
        {kMD, 0, "# Table format: T1D\n10 2\n0 1\n1 2\n20 2\n0 3\n1 4", "value 13"},
        {kXY, 0, "# Table format: XY\n1 2\n3 4", "row 3"},
    };
    const char *const words[] = {
        "\xC2\xB9 Messwerte 2019",
        "(\xC2\xB9) Werte gerundet",
        "\xC2\xB3 Volumen",
        "\xE2\x82\x82 Index",
        "\xE2\x9C\x94\xEF\xB8\x8F gepr\xC3\xBC" "ft",
        "\xE2\x9A\xA0\xEF\xB8\x8F Achtung",
        "\xE2\x84\xB9\xEF\xB8\x8F Hinweis",
        "\xEF\xBF\xBD" "C Temperatur",              // what a lossy conversion leaves of a degree sign
        "\xEE\x80\x80 Logo",                        // a private-use character
        "\xE3\x85\xA4Hinweis",                      // a Hangul filler
        "\xF3\xA0\x81\x88Hinweis",                  // a tag character
        "\xCD\x8FHinweis",                          // a combining grapheme joiner
        "\xE1\xA0\x8BHinweis",                      // a Mongolian variation selector
        "\xE2\x80\x93 Ende \xE2\x80\x93",
        "m\xC2\xB2",
        "s\xE2\x81\xBB\xC2\xB9",
        "Druck \xC2\xB1 5 %",
        "Kraft \xE2\x86\x92 N",
        "Temperatur (\xC2\xB0" "C) \xE2\x9C\x93",
        "\xC2\xB5m",
        "\xF0\x9F\x98\x80",
        "\xC2\xA0",
        "\xC2\xA0 Hinweis",
        "\xE2\x80\x83\xE2\x80\x8B Ende # 5",
        "\xB9 Messwerte",                           // Windows-1252
        "\x96 Ende \x96",
    };
    const char *const footers[] = {
        "\xC2\xA9\xEF\xB8\x8F 2024",
        "\xC3\x98 12",
        "\xE2\x84\x96 5",
        "Stand 2019",
        "- 0.05 4000",
        ". 4000",
        "\xE2\x80\xA2 0.05 4000",  // a bullet
        // With blanks before it, after a row's values too: told the same.
        "\xC2\xA0 Stand 2019",
        "\xA0 \xE2\x80\x8B\xE3\x80\x80 Ende 0.05 4000",
    };
    const struct {
        std::string line;
        std::string shown;  // the token refused
        std::string holds;
    } values[] = {
        {"\xE2\x81\xB5\xE2\x81\xB0\xE2\x81\xB0", "\\xE2\\x81\\xB5\\xE2\\x81\\xB0\\xE2\\x81\\xB0",
         "a superscript or subscript digit (U+2075)"},
        {"\xC2\xB9 \xC2\xB2", "\\xC2\\xB9", "a superscript or subscript digit (U+00B9)"},
        {"20\xC2\xA0" "000 3", "20\\xC2\\xA0000", "a no-break space (U+00A0)"},
        {"2.0\xE2\x80\x8B 3", "2.0\\xE2\\x80\\x8B", "a zero-width space (U+200B)"},
        {"\xEF\xBB\xBF" "30 40", "\\xEF\\xBB\\xBF30", "a byte-order mark (U+FEFF)"},
        {"\xE2\x88\x92" "inf 1", "\\xE2\\x88\\x92inf", "a minus sign (U+2212)"},
        {"\xEF\xBC\x93\xEF\xBC\x90 1", "\\xEF\\xBC\\x93\\xEF\\xBC\\x90", "a fullwidth digit (U+FF13)"},
        // A sign look-alike alone before values, after blanks or not, and
        // digits of other scripts whatever follows them.
        {"\xE2\x88\x92 30 40", "\\xE2\\x88\\x92", "a minus sign (U+2212)"},
        {"\xE2\x80\x93 30 40 # Mittelwert", "\\xE2\\x80\\x93", "an en dash (U+2013)"},
        {"\x96 30 40", "\\x96", "the byte 0x96 (an en dash in Windows-1252)"},
        {"\xC2\xA0 \xE2\x80\x8B \xE2\x88\x92" "0.06 6000 N", "\\xE2\\x88\\x920.06", "a minus sign (U+2212)"},
        {"\xEF\xBC\x90\xEF\xBC\x8E\xEF\xBC\x90\xEF\xBC\x96 \xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90 "
         "\xEF\xBC\xAE",
         "\\xEF\\xBC\\x90\\xEF\\xBC\\x8E\\xEF\\xBC\\x90\\xEF...", "a fullwidth digit (U+FF10)"},
        {"\xD9\xA0\xD9\xAB\xD9\xA0\xD9\xA6 \xD9\xA5\xD9\xA0\xD9\xA0\xD9\xA0 N", "\\xD9\\xA0\\xD9\\xAB\\xD9\\xA0\\xD9\\xA6",
         "an Arabic-Indic digit (U+0660)"},
        {"\xEF\xBC\x91\xEF\xBC\x8E\xEF\xBC\x95\xEF\xBD\x8D\xEF\xBD\x8D",
         "\\xEF\\xBC\\x91\\xEF\\xBC\\x8E\\xEF\\xBC\\x95\\xEF...", "a fullwidth digit (U+FF11)"},
        {"\xEF\xBC\x95\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\xAE",
         "\\xEF\\xBC\\x95\\xEF\\xBC\\x90\\xEF\\xBC\\x90\\xEF...", "a fullwidth digit (U+FF15)"},
    };
    for (const auto &l : layouts) {
        Clear();
        Write("f", l.body + "\n");
        const Table alone = Read(l.kind, "f", nullptr, l.dims);
        ASSERT_TRUE(alone.ok) << l.body << Err();
        const std::string out = Out();
        for (const char *w : words) {
            for (const std::string &content : {l.body + "\n" + w + "\n", l.body + " " + w + "\n"}) {
                SCOPED_TRACE(content);
                Clear();
                Write("f", content);
                const Table t = Read(l.kind, "f", nullptr, l.dims);
                EXPECT_EQ(Err(), "");
                EXPECT_EQ(Out(), out);
                EXPECT_TRUE(t.ok);
                EXPECT_EQ(t.counts, alone.counts);
                EXPECT_EQ(t.a, alone.a);
                EXPECT_EQ(t.b, alone.b);
                EXPECT_EQ(t.c, alone.c);
            }
        }
        // Numbers after a footer on its line are told, where the body or
        // the row ends at it (a 0D table reads a line's first number only).
        const long lines = static_cast<long>(std::count(l.body.begin(), l.body.end(), '\n')) + 1;
        for (const char *w : footers) {
            for (bool own : {true, false}) {
                const std::string content = l.body + (own ? "\n" : " ") + w + "\n";
                SCOPED_TRACE(content);
                Clear();
                Write("f", content);
                const Table t = Read(l.kind, "f", nullptr, l.dims);
                EXPECT_EQ(Err(), l.kind == k0D && !own ? ""
                                                       : "\nWarning: file 'f' holds text at line " +
                                                             std::to_string(lines + (own ? 1 : 0)) + ", which ends its " +
                                                             (l.kind == kXY ? "row" : "table") +
                                                             ", and numbers after it on that line: they are not read.\n");
                EXPECT_EQ(Out(), out);
                EXPECT_TRUE(t.ok);
                EXPECT_EQ(t.counts, alone.counts);
                EXPECT_EQ(t.a, alone.a);
            }
        }
        // Blanks before, among and after the values of a row added, and as
        // a line of their own, in UTF-8 and in Windows-1252.
        const struct {
            std::string line, without;
        } blanks[] = {
            {"\xC2\xA0 30 40", "30 40"},
            {"\xE2\x80\x8B 30 40 # Mittelwert", "30 40 # Mittelwert"},
            {"\xE3\x80\x80 30 \xE2\x80\x83 40 \xEF\xBB\xBF", "30 40"},
            {"\xC2\xA0\n30 40\n\xE2\xA0\x80", "30 40"},
            {"30 40 \xC2\xAD\xC2\xA0 N", "30 40 N"},
            {"\xA0 30 40", "30 40"},
            {"\xC2\xA0 \xE2\x80\x8B \xE2\x88\x92", "\xE2\x88\x92"},
        };
        for (const auto &b : blanks) {
            SCOPED_TRACE(b.line);
            Clear();
            Write("f", l.body + "\n" + b.without + "\n");
            const Table without = Read(l.kind, "f", nullptr, l.dims);
            const std::string err = Err(), outWithout = Out();
            Clear();
            Write("f", l.body + "\n" + b.line + "\n");
            const Table t = Read(l.kind, "f", nullptr, l.dims);
            EXPECT_EQ(Err(), err);
            EXPECT_EQ(Out(), outWithout);
            EXPECT_EQ(t.ok, without.ok);
            EXPECT_EQ(t.counts, without.counts);
            EXPECT_EQ(t.a, without.a);
            EXPECT_EQ(t.b, without.b);
            EXPECT_EQ(t.c, without.c);
        }
        for (const auto &v : values) {
            const std::string content = l.body + "\n" + v.line + "\n";
            SCOPED_TRACE(content);
            Clear();
            Write("f", content);
            EXPECT_FALSE(Read(l.kind, "f", nullptr, l.dims).ok);
            EXPECT_EQ(Err(), "\nFile 'f' holds '" + v.shown + "' at " + l.place + ", which is not a number: it holds " +
                                 v.holds + ".\n");
        }
    }
}

TEST_F(Readers, ColumnsInTheWantedUnits) {
    Write("VKR.units", tabletest::fixtureText("VKR.units"));
    const char *u0[] = {"Pa"};
    const char *u1[] = {"Pa", "m"};
    const char *umd[] = {"kN", "m", "Pa"};
    const char *uxy[] = {"min", "Pa", "K"};
    const char *u3[] = {"", nullptr, "Pa", "kPa"};
    Table t = Read(k0D, fixturePath("table0d.txt").c_str(), u0);
    ExpectNear(t.a, {1.5e5, 2.5e5, 3.5e5}, "0D");
    EXPECT_EQ(Out(), "\nConverted values from 'bar' to 'Pa'\n");

    Clear();
    std::string f1 = fixturePath("table1d.txt");
    t = Read(k1D, f1.c_str(), u1);
    ExpectNear(t.a, {0, 1e-3, 2e-3}, "1D x");
    ExpectNear(t.b, {1e5, 2e5, 4e5}, "1D y");
    EXPECT_EQ(Out(), "\nNumber of x-y pairs read from file " + f1 +
                         " : 3\n\n\nConverted axis values from 'mm' to 'm'\n\nConverted table values from 'bar' to 'Pa'\n");

    // The cached copy keeps the file's units and converts alike.
    Clear();
    t = Read(k1D, f1.c_str(), u1);
    ExpectNear(t.a, {0, 1e-3, 2e-3}, "1D x again");
    EXPECT_EQ(Out(), "\nConverted axis values from 'mm' to 'm'\n\nConverted table values from 'bar' to 'Pa'\n");

    Clear();
    t = Read(kMD, fixturePath("tablet1d.txt").c_str(), umd);
    ExpectNear(t.a, {0, 1e-3, 0, 1e-3, 2e-3}, "T1D x");
    ExpectNear(t.b, {10e5, 20e5}, "T1D y");
    ExpectNear(t.c, {1e-3, 2e-3, 2e-3, 4e-3, 6e-3}, "T1D z");
    EXPECT_EQ(Out(),
              "\nConverted X axis values from 'mm' to 'm'\n\nConverted Y axis values from 'bar' to 'Pa'\n"
              "\nConverted table values from 'N' to 'kN'\n");

    t = Read(kXY, fixturePath("tablexy.txt").c_str(), uxy);
    ExpectNear(t.a, {0, 1.0 / 60, 2.0 / 60, 1e5, 2e5, 3e5, 293.15, 298.15, 303.15}, "XY");

    // Entries that are NULL or empty leave their array; the N-D reader
    // labels each axis.
    Clear();
    Write("g", "# Table format: 3D\n# axis2_unit = bar\n# axis3_unit = bar\n1 1 1\n0 2 3\n4\n");
    t = Read(kND, "g", u3);
    ExpectNear(t.a, {0, 2e5, 300}, "3D axes");
    EXPECT_EQ(Out(), "\nNumber of points read from file g : 1 x 1 x 1\n"
                     "\nConverted axis 2 values from 'bar' to 'Pa'\n\nConverted axis 3 values from 'bar' to 'kPa'\n");
}

}  // namespace
