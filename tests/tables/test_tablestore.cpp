/*
 * Exercises a name-keyed table store that holds eight kinds of table (0d, nd, md, m3d, xy, 2d, 3d
 * and multi-line text), each under a name and an origin, either supplied or cached. The add
 * functions take caller buffers, and each from_memory call hands back fresh heap arrays that the
 * test frees. Lookups expand ${circuit_name}, keep the two origins apart and report misses with
 * -1. EndRun empties the registries. The file readers fill the cached origin once per name unless
 * SetCache(0) turns caching off.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/vkr_filenames.h"
#include "tests/tables/tables_support.h"

using tabletest::doubles;
using tabletest::ints;
using tabletest::TablesTest;
using tabletest::texts;

namespace {

using V = std::vector<double>;
using S = std::vector<std::string>;

// Fixture over TablesTest, whose Clear, Err, Out, Write and EndRun helpers the tests use to reset
// and inspect captured output and files.
class Store : public TablesTest {
protected:
    // Heap copies, as callers hand them and may free them right after.
    static double *Heap(const V &v) {
        double *p = static_cast<double *>(malloc(sizeof(double) * v.size()));
        memcpy(p, v.data(), sizeof(double) * v.size());
        return p;
    }
};

TEST_F(Store, EveryKindComesBackAsStored) {
    char *units[] = {const_cast<char *>("N"), const_cast<char *>("m"), const_cast<char *>("s"),
                     const_cast<char *>("bar")};
    // One seven-value buffer feeds every add, each taking a prefix; it is freed before any
    // read-back, so the store must not depend on it.
    double *x = Heap({1, 2, 3, 4, 5, 6, 7});
    // points {2,3} makes a 2-dimensional nd table with 2+3=5 axis values and 2*3=6 values, as
    // checked further down.
    int points[2] = {2, 3}, curves[2] = {2, 1}, perPart[1] = {2};
    EXPECT_EQ(rtable0d_add2("t0", 3, x, units, TABLE_SUPPLIED), 1);
    EXPECT_EQ(rtablend_add("tn", 2, points, x, x, units), 1);
    EXPECT_EQ(rtablemd_add("tm", 2, curves, x, x, x, units), 1);
    EXPECT_EQ(rtablem3d_add("t3", 1, 2, curves, perPart, x, x, x, x, units), 1);
    EXPECT_EQ(rtablexy_add("tx", 2, 3, x, units), 1);
    // nx=2 and ny=1: the x axis is {1,2}, the y axis starts at x+2 and so is {3}, and the two
    // values are {1,2}.
    EXPECT_EQ(rtable2d_add("t2", 2, 1, x, x + 2, x), 2);
    // nx=ny=1 and nz=2, so the z axis read from x+2 is {3,4}.
    EXPECT_EQ(rtable3d_add("t3d", 1, 1, 2, x, x + 1, x + 2, x), 3);
    free(x);

    // One header is reused across reads; each read replaces its units, so the count goes 1, 3, 4
    // and then 3.
    TableHeader *h = NewTableHeader();
    int n = 0;
    double *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    EXPECT_EQ(rtable0d_from_memory("t0", &n, &a, h, TABLE_SUPPLIED), 3);
    EXPECT_EQ(doubles(a, n), (V{1, 2, 3}));
    EXPECT_EQ(texts(h->units, h->nunits), (S{"N"}));
    free(a);

    int dims = 0, *p = nullptr;
    // Returns the value count, 2*3=6; units number dims+1=3.
    EXPECT_EQ(rtablend_from_memory("tn", &dims, &p, &a, &b, h, TABLE_SUPPLIED), 6);
    EXPECT_EQ(dims, 2);
    EXPECT_EQ(ints(p, 2), (std::vector<int>{2, 3}));
    EXPECT_EQ(doubles(a, 5), (V{1, 2, 3, 4, 5}));
    EXPECT_EQ(doubles(b, 6), (V{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(texts(h->units, h->nunits), (S{"N", "m", "s"}));
    free(p);
    free(a);
    free(b);

    EXPECT_EQ(rtablemd_from_memory("tm", &p, &a, &b, &c, h, TABLE_SUPPLIED), 2);
    EXPECT_EQ(doubles(a, 3), (V{1, 2, 3}));
    EXPECT_EQ(doubles(b, 2), (V{1, 2}));
    free(p);
    free(a);
    free(b);
    free(c);

    int parts = 0, *k = nullptr;
    EXPECT_EQ(rtablem3d_from_memory("t3", &parts, &p, &k, &a, &b, &c, &d, h, TABLE_SUPPLIED), 2);
    EXPECT_EQ(parts, 1);
    EXPECT_EQ(ints(k, 1), (std::vector<int>{2}));
    EXPECT_EQ(doubles(d, 3), (V{1, 2, 3}));
    EXPECT_EQ(texts(h->units, h->nunits), (S{"N", "m", "s", "bar"}));
    // The m3d read allocates six outputs and every one must be freed.
    for (void *q : {(void *)p, (void *)k, (void *)a, (void *)b, (void *)c, (void *)d}) free(q);

    int rows = 0, cols = 0;
    // rows*cols=6 values; the xy table carries one unit per column.
    EXPECT_EQ(rtablexy_from_memory("tx", &rows, &cols, &a, h, TABLE_SUPPLIED), 6);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(cols, 3);
    EXPECT_EQ(texts(h->units, h->nunits), (S{"N", "m", "s"}));
    free(a);
    // The 2d and 3d readers take no header, so it can go now.
    FreeTableHeader(h);

    int nx, ny, nz;
    EXPECT_EQ(rtable2d_from_memory("t2", &nx, &ny, &a, &b, &c, TABLE_SUPPLIED), 2);
    EXPECT_EQ(doubles(a, nx), (V{1, 2}));
    EXPECT_EQ(doubles(b, ny), (V{3}));
    EXPECT_EQ(doubles(c, 2), (V{1, 2}));
    free(a);
    free(b);
    free(c);
    double *e = nullptr;
    EXPECT_EQ(rtable3d_from_memory("t3d", &nx, &ny, &nz, &a, &b, &c, &e, TABLE_SUPPLIED), 2);
    EXPECT_EQ(doubles(c, nz), (V{3, 4}));
    free(a);
    free(b);
    free(c);
    free(e);

    char *lines[] = {const_cast<char *>("# head"), const_cast<char *>("body")};
    EXPECT_EQ(rtable_multi_line_add("tl", lines, 2), 1);
    // With skip 0 the '#' line is kept among the lines returned.
    int skip = 0;
    char **got = rtableml_from_memory("tl", &n, &skip, TABLE_SUPPLIED);
    EXPECT_EQ(texts(got, n), (S{"# head", "body"}));
    FreeStringList(got, n);
}

TEST_F(Store, LookupsByNameAndOrigin) {
    std::filesystem::create_directories(dir.file("run"));
    // The prefix ending in model_ makes ${circuit_name} expand to "model", as the next lookups
    // show.
    ConstructFileNames(sys, (dir.path() + "/run/model_").c_str(), nullptr);
    double v[4] = {1, 2, 3, 4};

    // Stored under the expanded name, found under either.
    rtable1d_add("${circuit_name}.tab", 2, v, v + 2);
    EXPECT_EQ(rtablend_exist("model.tab", nullptr), 1);
    EXPECT_EQ(rtablend_exist("${circuit_name}.tab", nullptr), 1);
    int n = 0;
    double *x = nullptr, *y = nullptr;
    rtable1d_("${circuit_name}.tab", &n, &x, &y);
    EXPECT_EQ(doubles(y, n), (V{3, 4}));
    free(x);
    free(y);

    // Origins are kept apart; exist asks for supplied tables only.
    rtablexy_add2("both", 2, 1, v, nullptr, TABLE_CACHED);
    EXPECT_EQ(rtablexy_exist("both"), 0);
    rtablexy_add("both", 1, 1, v + 3, nullptr);
    EXPECT_EQ(rtablexy_exist("both"), 1);
    int rows, cols;
    double *a = nullptr;
    // The cached copy answers with its own size, 2*1=2.
    EXPECT_EQ(rtablexy_from_memory("both", &rows, &cols, &a, nullptr, TABLE_CACHED), 2);
    free(a);
    EXPECT_EQ(rtablexy_from_memory("both", &rows, &cols, &a, nullptr, TABLE_SUPPLIED), 1);
    EXPECT_EQ(doubles(a, 1), (V{4}));
    free(a);
    // Names are matched case-sensitively; on a miss rows is set to 0 and the pointer to null.
    EXPECT_EQ(rtablexy_from_memory("Both", &rows, &cols, &a, nullptr, TABLE_SUPPLIED), -1);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(a, nullptr);

    // A second addition of one name and origin is found after the first.
    EXPECT_EQ(rtable0d_add("twice", 1, v), 1);
    // The add result rises to 2 on the second addition of the name.
    EXPECT_EQ(rtable0d_add("twice", 1, v + 1), 2);
    double *first = nullptr;
    EXPECT_EQ(rtable0d_from_memory("twice", &n, &first, nullptr, TABLE_SUPPLIED), 1);
    EXPECT_EQ(doubles(first, n), (V{1}));
    free(first);
    EXPECT_EQ(rtable0d_from_memory("none", &n, &first, nullptr, TABLE_SUPPLIED), -1);
    // Unlike the xy reader, a missed 0d read sets the count to -1.
    EXPECT_EQ(n, -1);

    int points[2] = {2, 1}, *p = nullptr;
    double *axes = nullptr, *values = nullptr;
    rtablend_add("grid", 2, points, v, v, nullptr);
    Clear();
    int d = 3;
    // A nonzero d must equal the stored dimension; 3 against 2 fails with the message below.
    EXPECT_EQ(rtablend_from_memory("grid", &d, &p, &axes, &values, nullptr, TABLE_SUPPLIED), -1);
    EXPECT_EQ(Err(), "Table dimension does not correspond to requested value (3 and 2).\n");
    d = 0;
    // d=0 accepts any dimension and reports the stored one; the result is 2*1=2 values.
    EXPECT_EQ(rtablend_from_memory("grid", &d, &p, &axes, &values, nullptr, TABLE_SUPPLIED), 2);
    EXPECT_EQ(d, 2);
    free(p);
    free(axes);
    free(values);
}

TEST_F(Store, LinesTokensSizesAndTheEndOfTheRun) {
    char *comments[] = {const_cast<char *>("# a"), const_cast<char *>("# b")};
    rtable_multi_line_add("c", comments, 2);
    int n = 5, skip = 1;
    // With skip 1 a table holding only '#' lines yields null and a count of 0, while a missing
    // name below gives -1.
    EXPECT_EQ(rtableml_from_memory("c", &n, &skip, TABLE_SUPPLIED), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(rtableml_from_memory("absent", &n, &skip, TABLE_SUPPLIED), nullptr);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(rtableml_exist("c"), 1);

    double v[2] = {1, 2};
    int one = 2;
    char *tokens[] = {const_cast<char *>("a"), nullptr};
    rtable0d_add("z", 2, v);
    rtablend_add("nd", 1, &one, v, v, nullptr);
    // Only the last call, on "nd" with 0, gets a table back; the other three name/number pairs
    // return null.
    EXPECT_EQ(rtable_add_tokens("z", 10, tokens, 2), nullptr);
    EXPECT_EQ(rtable_add_tokens("c", 13, tokens, 2), nullptr);
    EXPECT_EQ(rtable_add_tokens("nd", 8, tokens, 2), nullptr);
    StoredTable *t = rtable_add_tokens("nd", 0, tokens, 2);
    ASSERT_NE(t, nullptr);
    // A null token is stored as the text "(null)".
    EXPECT_EQ(texts(t->tokens, t->ntokens), (S{"a", "(null)"}));

    Clear();
    int bad[2] = {2, -1};
    EXPECT_EQ(rtable0d_add("neg", -1, v), -1);
    EXPECT_EQ(rtablend_add("neg", 2, bad, v, v, nullptr), -1);
    // 70000*70000 is 4.9e9, beyond the int range, and the sizes are rejected like the negative
    // ones.
    EXPECT_EQ(rtablexy_add("neg", 70000, 70000, v, nullptr), -1);
    EXPECT_EQ(Err(),
              "\nrtable0d_add: the sizes given for table 'neg' are not valid.\n"
              "\nrtablend_add: the sizes given for table 'neg' are not valid.\n"
              "\nrtablexy_add: the sizes given for table 'neg' are not valid.\n");

    // The end of the run empties every registry; the next addition registers
    // the registry's release again.
    EndRun();
    EXPECT_EQ(rtable0d_exist("z"), 0);
    EXPECT_EQ(rtableml_exist("c"), 0);
    // The result starts again at 1, since the name was dropped.
    EXPECT_EQ(rtable0d_add("z", 2, v), 1);
    // A second EndRun also empties the registry refilled after the first.
    EndRun();
    EXPECT_EQ(rtable0d_exist("z"), 0);
}

TEST_F(Store, ReadTablesAreCachedUnderTheNameGiven) {
    std::filesystem::create_directories(dir.file("run"));
    ConstructFileNames(sys, (dir.path() + "/run/model_").c_str(), nullptr);
    Write("model.tab", "1 10\n2 20\n");
    struct {
        const char *name;
    } names[] = {{"model.tab"}, {"${circuit_name}.tab"}};
    for (auto c : names) {
        // Starts each name from an empty cache, so the first read must go to the file.
        EndRun();
        Write("model.tab", "1 10\n2 20\n");
        int n;
        double *x, *y;
        rtable1d_(c.name, &n, &x, &y);
        free(x);
        free(y);
        // Only a read from the file prints the pair count.
        EXPECT_NE(Out().find("Number of x-y pairs"), std::string::npos) << c.name;
        // The file changes: the cached copy still answers, with no count message.
        Write("model.tab", "1 11\n");
        Clear();
        rtable1d_(c.name, &n, &x, &y);
        EXPECT_EQ(doubles(y, n), (V{10, 20})) << c.name;
        EXPECT_EQ(Out(), "") << c.name;
        free(x);
        free(y);
    }
    // With the switch off nothing is kept: every read goes to the file.
    EndRun();
    // Turning the cache off after EndRun means the store starts empty and stays so.
    SetCache(0);
    for (auto c : {std::pair{"1 11\n", 11.0}, {"1 12\n", 12.0}}) {
        Write("model.tab", c.first);
        int n;
        double *x, *y;
        rtable1d_("model.tab", &n, &x, &y);
        EXPECT_EQ(doubles(y, n), (V{c.second}));
        free(x);
        free(y);
    }
    int d = 0, *p = nullptr;
    double *a = nullptr, *b = nullptr;
    // Nothing landed in the cached origin while caching was off.
    EXPECT_EQ(rtablend_from_memory("model.tab", &d, &p, &a, &b, nullptr, TABLE_CACHED), -1);
}

TEST_F(Store, EveryReaderFillsTheCacheOnce) {
    struct {
        const char *fixture;
        const char *out;  // what the first read prints and a second does not
    } cases[] = {
        {"table2d.txt", "Number of points read"},
        {"tablet3d.txt", "Number of points read"},
        {"tablexy.txt", "Read 3 rows"},
        {"lines.txt", ""},
    };
    for (auto c : cases) {
        // Write returns the path of the copy, removed after the first pass below.
        std::string copy = Write(c.fixture, tabletest::fixtureText(c.fixture));
        for (int pass = 0; pass < 2; ++pass) {
            Clear();
            // Every output starts null so the shared free loop also handles readers that leave
            // some unset.
            int a = 0, b = 0, *ip = nullptr, *ip2 = nullptr;
            double *d1 = nullptr, *d2 = nullptr, *d3 = nullptr, *d4 = nullptr;
            std::string name = c.fixture;
            if (name == "table2d.txt") {
                int d = 0;
                EXPECT_EQ(rtablend_(c.fixture, &d, &ip, &d1, &d2, nullptr), 1);
                EXPECT_EQ(d, 2);
            } else if (name == "tablet3d.txt") {
                EXPECT_EQ(rtablem3d_(c.fixture, &a, &ip, &ip2, &d1, &d2, &d3, &d4, nullptr), 3);
            } else if (name == "tablexy.txt") {
                EXPECT_EQ(rtablexy_(c.fixture, &a, &b, &d1, ",", nullptr), 1);
                EXPECT_EQ(b, 3);
            } else {
                int skip = 1;
                char **lines = rtableml_(c.fixture, &a, &skip);
                EXPECT_EQ(texts(lines, a), (S{"first line", "second line", "third line"}));
                FreeStringList(lines, a);
            }
            for (void *q : {(void *)ip, (void *)ip2, (void *)d1, (void *)d2, (void *)d3, (void *)d4}) free(q);
            // Fixtures with an empty message never count as printed.
            bool printed = c.out[0] && Out().find(c.out) != std::string::npos;
            // The message is expected on the first pass only; the second is served from the cache.
            EXPECT_EQ(printed, pass == 0 && c.out[0]) << c.fixture << pass;
            // With the file gone, the second pass can succeed only from the cached table.
            std::filesystem::remove(copy);
        }
    }
    // Tokens of a cached table come from the store.
    char **tokens = nullptr;
    int count = 0;
    // The file was removed in the loop, so these tokens can only come from the cached table.
    EXPECT_EQ(vkr_get_table_tokens("table2d.txt", &tokens, &count), 1);
    EXPECT_EQ(texts(tokens, count), (S{"x", "y", "z"}));
    FreeStringList(tokens, count);
}

}  // namespace
