/*
 * Tests the table-header reader and the format, file-name, unit-conversion and token helpers built
 * on it. Read writes the text to h.txt, parses it into a fresh header, copies the fields into a
 * HeaderResult and frees the header; it reads one body line only when the parse succeeded. Most
 * cases call Clear first, so Err() and Out() hold only that case's messages. Table-driven tests
 * check keyword and code mappings, GetTableFormat on written files, fixtures and supplied
 * in-memory tables, CommonFopen's expansion of environment variables and placeholders,
 * ConvertTableColumn, and vkr_get_table_tokens.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/vkr_filenames.h"
#include "tests/tables/tables_support.h"

using tabletest::TablesTest;
using tabletest::texts;

namespace {

// The -9 defaults differ from the -1 the reader uses for an unset value, so a field the reader
// never wrote shows up.
struct HeaderResult {
    int ok = 0;
    int format = -9, rows = -9, columns = -9;
    std::vector<std::string> units, tokens;
    std::string next;  // first line after the header
};

class Header : public TablesTest {
protected:
    // When the file cannot be opened, the EXPECT fails and a default result with ok 0 is returned.
    // Units and tokens are copied into strings before FreeTableHeader, since the header's own
    // arrays go away with it.
    HeaderResult Read(const std::string &content) {
        HeaderResult r;
        std::string path = Write("h.txt", content);
        FILE *f = fopen(path.c_str(), "r");
        EXPECT_NE(f, nullptr);
        if (!f) return r;
        TableHeader *h = NewTableHeader();
        r.ok = ReadTableHeader(f, h);
        r.format = h->format;
        r.rows = h->rows;
        r.columns = h->columns;
        r.units = texts(h->units, h->nunits);
        r.tokens = texts(h->tokens, h->ntokens);
        if (r.ok && ReadTableLine(f, h)) r.next = h->line;
        FreeTableHeader(h);
        fclose(f);
        return r;
    }
};

using S = std::vector<std::string>;

// Units and tokens are listed slot by slot, with "(null)" for a slot that holds no text, so the
// vector length also shows how many slots exist. Among the rows: "rows: 12" is not a count but "4
// rows of data" is, a format word matches by prefix ("1Dfoo" gives 0), and "9D" leaves the format
// at -1 yet still stores the unit.
TEST_F(Header, GrammarOfTheHeaderLines) {
    struct Case {
        const char *content;
        int ok, format, rows, columns;
        S units, tokens;
        const char *message;
    } cases[] = {
        {"# 12 rows\n", 1, -1, 12, -1, {}, {}, ""},
        {"# rows: 12\n", 1, -1, -1, -1, {}, {}, ""},
        {"#  3 columns\n# 4 rows of data\n", 1, -1, 4, 3, {}, {}, ""},
        // A token or unit whose value is "rows" is no count.
        {"# Table format: 1D\n# axis1_token = rows\n# axis1_unit = columns\n", 1, 0, -1, -1,
         {"(null)", "columns"}, {"rows", "(null)"}, ""},
        {"# axis1_unit = m\n# Table format: 1D\n", 0, -1, -1, -1, {}, {},
         "\nTrying to extract unit data with undefined table format.\n"},
        {"# Table format: 1D\n# axis1_unit = m\n# table_unit = bar\n", 1, 0, -1, -1, {"bar", "m"}, {}, ""},
        {"# Table format: 1D\n# axis2_unit = m\n", 0, 0, -1, -1, {"(null)", "(null)"}, {},
         "\nTrying to set axis 2 unit on table having only 1 axes.\n"},
        {"# Table format: 1D\n# axis2_token = y\n", 1, 0, -1, -1, {}, {"(null)", "y"}, ""},
        {"# Table format: 1D\n# axis3_token = z\n", 0, 0, -1, -1, {}, {"(null)", "(null)"},
         "\nTrying to set axis 3 token on table having only 1 axes.\n"},
        {"# axis1_token = x\n", 0, -1, -1, -1, {}, {},
         "\nTrying to extract token data with undefined table format.\n"},
        {"# Table format: XY\n# axis5_unit = bar\n# table_unit = Pa\n# axis2_token = t\n", 1, 9, -1, -1,
         {"(null)", "(null)", "(null)", "(null)", "bar"}, {"(null)", "t"}, ""},
        {"# Table format: 1Dfoo\n", 1, 0, -1, -1, {}, {}, ""},
        {"# Table format: 9D\n# axis1_unit = m\n", 1, -1, -1, -1, {"(null)", "m"}, {}, ""},
        {"## Table format: 1D\n# axis1_unit = m\n", 0, -1, -1, -1, {}, {},
         "\nTrying to extract unit data with undefined table format.\n"},
        {"#Table format:T1D\n", 1, 8, -1, -1, {}, {}, ""},
        {"   # Table format: 2D\n\n# axis2_unit = s\n# axis2_unit = min\n", 1, 1, -1, -1,
         {"(null)", "(null)", "min"}, {}, ""},
        // A tab before the '#' is a blank as a space is.
        {"\t# Table format: 2D\n \t# axis2_unit = s\n\t\t# 3 rows\n", 1, 1, 3, -1, {"(null)", "(null)", "s"}, {}, ""},
        {"# Table format: 2D\n# table_unit=bar\n# axis0_unit = m\n", 1, 1, -1, -1,
         {"(null)", "(null)", "(null)"}, {}, ""},
        {"", 1, -1, -1, -1, {}, {}, ""},
    };
    // Clearing first makes Err() hold only this case's message.
    for (const Case &c : cases) {
        Clear();
        HeaderResult r = Read(c.content);
        EXPECT_EQ(r.ok, c.ok) << c.content;
        EXPECT_EQ(r.format, c.format) << c.content;
        EXPECT_EQ(r.rows, c.rows) << c.content;
        EXPECT_EQ(r.columns, c.columns) << c.content;
        EXPECT_EQ(r.units, c.units) << c.content;
        EXPECT_EQ(r.tokens, c.tokens) << c.content;
        EXPECT_EQ(Err(), c.message) << c.content;
    }
}

TEST_F(Header, BodyStartsAfterTheHeaderBlock) {
    // Blank lines and an indented comment line still belong to the header block; the first line
    // without '#' starts the body, and the later '#' line is never reached here.
    HeaderResult r = Read("\n# Table format: 1D\n\n  # comment\n1 2\n# late comment\n3 4\n");
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.next, "1 2");
}

// A NUL byte in a '#' line refuses the header, the file named by those
// that know its name; in the first body line it is the body's to tell.
TEST_F(Header, NulBytes) {
    using namespace std::string_literals;
    HeaderResult r = Read("# Table format: 1D\n# axis1_unit = m\0m\n1 2\n"s);
    EXPECT_EQ(r.ok, 0);
    EXPECT_EQ(Err(), "");
    r = Read("# Table format: 1D\n\t# axis1_unit = m\0m\n1 2\n"s);
    EXPECT_EQ(r.ok, 0);
    // A NUL in the first body line leaves the header accepted with its format.
    r = Read("# Table format: 1D\n  \0 1 2\n"s);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(r.format, 0);

    Write("f", "# Table format: 2D\n\n# axis1_unit = m\0m\n2 2\n"s);
    EXPECT_EQ(GetTableFormat("f"), -1);
    EXPECT_EQ(Err(), "\nFile 'f' holds a NUL byte at line 3.\n\nCheck header of file 'f'.\n");
    Clear();
    char **tokens = nullptr;
    int count = 7;
    // count starts at 7 to show the failed call leaves something behind; only the null token list
    // is checked.
    EXPECT_EQ(vkr_get_table_tokens("f", &tokens, &count), 0);
    EXPECT_EQ(tokens, nullptr);
    EXPECT_EQ(Err(), "\nFile 'f' holds a NUL byte at line 3.\n\nCheck header of file 'f'.\n");
}

TEST_F(Header, FormatCodesAndKeywords) {
    struct {
        const char *word;
        int code;
    } words[] = {{"1D", 0},   {"8D", 7},  {"T1D", 8},  {"XY", 9},        {"0D", 10},
                 {"T3D", 11}, {"1Dx", 0}, {"9D", -1},  {"MULTILINES", 13}, {"", -1},
                 {"xy", -1}};
    // "1Dx" matches "1D" by prefix, while "9D", the empty word and lower-case "xy" give -1.
    for (auto w : words) EXPECT_EQ(TableFormatFromKeyword(w.word), w.code) << w.word;

    struct {
        int code, dims;
    } dims[] = {{-1, 1}, {0, 1}, {1, 2}, {7, 8}, {8, 2}, {9, 2}, {10, 0}, {11, 3}, {12, 1}, {13, 1}, {99, 1}};
    // Unknown codes (-1, 99) count as one dimension; T1D (8) and XY (9) have two, 0D (10) none and
    // T3D (11) three.
    for (auto d : dims) EXPECT_EQ(TableFormatToDim_(&d.code), d.dims) << d.code;

    struct {
        int n, code;
    } back[] = {{0, -1}, {1, 0}, {3, 2}, {8, 7}, {9, -1}, {-2, -1}};
    // Dimensions 1 to 8 map to codes 0 to 7; anything else gives -1.
    for (auto b : back) EXPECT_EQ(DimToTableFormat_(&b.n), b.code) << b.n;

    char word[16];
    EXPECT_EQ(TableFormatKeyword(word, 13), 1);
    EXPECT_STREQ(word, "MULTILINES");
    // Code 12 has no keyword here, even though GetTableFormat returns 12 for a surface file: the
    // word is set to "unknown" and 0 is returned.
    EXPECT_EQ(TableFormatKeyword(word, 12), 0);
    EXPECT_STREQ(word, "unknown");

    // From the message in the third call, the second argument is the expected code and the third
    // the one found; a found code of -1 passes.
    EXPECT_EQ(CheckTableFormat("f", 0, -1), 1);
    EXPECT_EQ(CheckTableFormat("f", 8, 8), 1);
    EXPECT_EQ(CheckTableFormat("f", 0, 8), 0);
    EXPECT_EQ(Err(), "\nThe file 'f' seems to be a 'T1D' table whereas '1D' is expected.\n");
}

TEST_F(Header, FormatOfFilesAndSuppliedTables) {
    std::string rsmLate;
    for (int i = 0; i < 10; ++i) rsmLate += "line\n";
    rsmLate += "Type of RSM: First Order Response Surface\n";
    struct {
        const char *name, *content;
        int format;
        const char *message;
    } cases[] = {
        {"a.txt", "# Table format: 2D\n2 2\n", 1, ""},
        {"b.txt", "Type of RSM: First Order Response Surface\n", 12, ""},
        {"c.txt", rsmLate.c_str(), -1, ""},
        {"d.txt", "# axis1_unit = m\n", -1, "\nCheck header of file 'd.txt'.\n"},
        {"e.txt", "# Table format: MULTILINES\n", 13, ""},
    };
    for (auto c : cases) {
        Clear();
        Write(c.name, c.content);
        EXPECT_EQ(GetTableFormat(c.name), c.format) << c.name;
        EXPECT_TRUE(Err().find(c.message) != std::string::npos) << c.name << Err();
    }
    for (auto f : {std::pair{"table0d.txt", 10}, {"table1d.txt", 0}, {"table3d.txt", 2},
                   {"tablet1d.txt", 8}, {"tablet3d.txt", 11}, {"tablexy.txt", 9}, {"surface.rsm", 12}})
        EXPECT_EQ(GetTableFormat(tabletest::fixturePath(f.first).c_str()), f.second) << f.first;

    Clear();
    // A file that cannot be opened gives -2, apart from the -1 of an unreadable header.
    EXPECT_EQ(GetTableFormat("absent.txt"), -2);
    EXPECT_EQ(Err(), "\nImpossible to open file 'absent.txt'.\n");

    double v[6] = {1, 2, 3, 4, 5, 6};
    int points[2] = {2, 3}, curve[1] = {2};
    rtablexy_add("xy.mem", 3, 2, v, nullptr);
    rtablend_add("nd.mem", 2, points, v, v, nullptr);
    rtablemd_add("md.mem", 1, curve, v, v, v, nullptr);
    rtable0d_add("plain.txt", 2, v);
    Write("plain.txt", "1\n2\n");
    Clear();
    // Supplied tables report their own format: XY gives 9, the n-dimensional one with two axes 1,
    // the multi-curve one 8.
    EXPECT_EQ(GetTableFormat("xy.mem"), 9);
    EXPECT_EQ(GetTableFormat("nd.mem"), 1);
    EXPECT_EQ(GetTableFormat("md.mem"), 8);
    // A file without format line lets the supplied table decide.
    EXPECT_EQ(GetTableFormat("plain.txt"), 10);
    EXPECT_EQ(Err(), "");
}

TEST_F(Header, FileNamesAreResolved) {
    std::filesystem::create_directories(dir.file("sub"));
    Write("sub/t.txt", "x\n");
    // setenv with overwrite 1 replaces any earlier value, so the expansion sees this folder.
    setenv("VKRTEST_TABLEDIR", dir.file("sub").c_str(), 1);
    unsetenv("VKRTEST_UNSET");
    // A file named like the unexpanded text must not stand in for it.
    std::filesystem::create_directories(dir.file("$VKRTEST_UNSET"));
    // This folder exists under its literal name, so the expected failure shows the unexpanded name
    // is not tried as a plain path.
    Write("$VKRTEST_UNSET/t.txt", "x\n");
    // 513 characters, one over the 512-character limit the message names.
    std::string tooLong(513, 'a');
    struct {
        std::string name;
        bool opens;
        std::string message;
    } cases[] = {
        {"sub/t.txt", true, ""},
        {"sub\\t.txt", true, ""},
        {"$VKRTEST_TABLEDIR/t.txt", true, ""},
        {"%VKRTEST_TABLEDIR%/t.txt", true, ""},
        {"%VKRTEST_TABLEDIR%\\t.txt", true, ""},
        {"$VKRTEST_UNSET/t.txt", false,
         "Cannot interpret path of file $VKRTEST_UNSET/t.txt. VKRTEST_UNSET is not a known environment variable.\n"},
        {"%VKRTEST_TABLEDIR/t.txt", false, "Unable to interpret environment variable.\n"},
        {tooLong, false, "\nFilename '" + tooLong + "' is too long\n(exceeds 512 characters).\n"},
        {"sub/absent.txt", false, ""},
    };
    for (const auto &c : cases) {
        Clear();
        FILE *f = CommonFopen(c.name.c_str(), "r");
        EXPECT_EQ(f != nullptr, c.opens) << c.name;
        if (f) fclose(f);
        EXPECT_EQ(Err(), c.message) << c.name;
    }
    // Removes the variable so it does not reach other tests.
    unsetenv("VKRTEST_TABLEDIR");
}

TEST_F(Header, PlaceholdersAndTheWorkingDirectory) {
    std::filesystem::create_directories(dir.file("run"));
    // Gives the model the prefix run/model_, which the placeholders and the working-directory
    // retry below depend on.
    ConstructFileNames(sys, (dir.path() + "/run/model_").c_str(), nullptr);
    Write("run/model.tab", "x\n");
    Write("run/only.txt", "x\n");
    Write("model.tab", "x\n");
    // 509 characters as written, under the 512 limit, so any failure has to come after expansion.
    std::string longName = "${full_circuit_name}" + std::string(490, 'b');
    struct {
        std::string name;
        bool opens;
    } cases[] = {
        {"${circuit_name}.tab", true},          // model.tab in the current directory
        {"${full_circuit_name}.tab", true},     // run/model.tab
        {"only.txt", true},                     // retried in the working directory
        {"${circuit_name}/../only.txt", false}, // expanded names are not retried
        {longName, false},
    };
    for (const auto &c : cases) {
        FILE *f = CommonFopen(c.name.c_str(), "r");
        EXPECT_EQ(f != nullptr, c.opens) << c.name;
        if (f) fclose(f);
    }
}

// A model whose files lie in the root folder looks there for a relative
// table name, as anywhere else (the table itself under a folder of the
// test's, named from the root).
TEST_F(Header, TheRootFolderIsAWorkingDirectoryToo) {
    Write("only.txt", "x\n");
    ConstructFileNames(sys, "/model_", nullptr);
    // The absolute path without its leading slash names the file relative to the root, so it opens
    // only if the root is searched as the model's folder.
    const std::string fromRoot = std::filesystem::absolute(dir.file("only.txt")).string().substr(1);
    FILE *f = CommonFopen(fromRoot.c_str(), "r");
    EXPECT_NE(f, nullptr) << fromRoot;
    if (f) fclose(f);
}

// ConvertTableColumn returns 1 and prints a message when it converted, 0 with the values untouched
// when the units match, either unit is "null", null or empty, the pair is unknown or n is 0, and
// -1 for a negative size or incompatible domains. With "is_difference", degC to K adds no offset:
// 1 and 2 stay 1 and 2, while without it they become 274.15 and 275.15.
TEST_F(Header, ColumnsConvertToTheWantedUnit) {
    Write("VKR.units", tabletest::fixtureText("VKR.units"));
    struct Case {
        const char *from, *to, *label;
        int n, result;
        std::vector<double> expected;
        const char *out, *err;
    } cases[] = {
        {"bar", "Pa", nullptr, 2, 1, {1e5, 2e5}, "\nConverted values from 'bar' to 'Pa'\n", ""},
        {"bar", "Pa", "axis 2", 2, 1, {1e5, 2e5}, "\nConverted axis 2 values from 'bar' to 'Pa'\n", ""},
        {"degC", "K", "table", 2, 1, {274.15, 275.15}, "\nConverted table values from 'degC' to 'K'\n", ""},
        {"degC", "K is_difference", "table", 2, 1, {1, 2}, "\nConverted table values from 'degC' to 'K'\n", ""},
        {"K", "K is_difference", "table", 2, 0, {1, 2}, "", ""},
        {"bar", "bar", nullptr, 2, 0, {1, 2}, "", ""},
        {"null", "Pa", nullptr, 2, 0, {1, 2}, "", ""},
        {"bar", "null", nullptr, 2, 0, {1, 2}, "", ""},
        {nullptr, "Pa", nullptr, 2, 0, {1, 2}, "", ""},
        {"bar", "", nullptr, 2, 0, {1, 2}, "", ""},
        {"Nm", "J", nullptr, 2, 0, {1, 2}, "", ""},
        {"bar", "Pa", nullptr, 0, 0, {1, 2}, "", ""},
        {"bar", "Pa", nullptr, -1, -1, {1, 2}, "", "\nNegative array size.\n"},
        {"bar", "m", "axis 1", 2, -1, {1, 2}, "",
         "Unit domains 'pressure ' and 'length ' are not compatible.\n"
         "\nUnable to convert axis 1 values from 'bar' to 'm'\n"},
    };
    for (const Case &c : cases) {
        Clear();
        std::vector<double> v = {1, 2};
        // The vector always holds two values, so the cases returning 0 or -1 also check that
        // nothing was written.
        EXPECT_EQ(ConvertTableColumn(c.from, c.to, v.data(), c.n, c.label), c.result) << c.from << c.to;
        for (size_t i = 0; i < v.size(); ++i) EXPECT_NEAR(v[i], c.expected[i], 1e-9) << c.from << c.to;
        EXPECT_EQ(Out(), c.out) << c.from << " " << c.to;
        EXPECT_EQ(Err(), c.err) << c.from << " " << c.to;
    }
}

TEST_F(Header, TokensOfATable) {
    char **tokens = nullptr;
    int count = -1;
    // The 2D fixture's tokens come back as x, y and z.
    EXPECT_EQ(vkr_get_table_tokens(tabletest::fixturePath("table2d.txt").c_str(), &tokens, &count), 1);
    EXPECT_EQ(texts(tokens, count), (S{"x", "y", "z"}));
    FreeStringList(tokens, count);

    // A table without tokens still counts as success, with a null list and count 0.
    EXPECT_EQ(vkr_get_table_tokens(tabletest::fixturePath("table3d.txt").c_str(), &tokens, &count), 1);
    EXPECT_EQ(tokens, nullptr);
    EXPECT_EQ(count, 0);

    Write("bad.txt", "# axis1_token = x\n");
    EXPECT_EQ(vkr_get_table_tokens("bad.txt", &tokens, &count), 0);
    // For a bad header, the reader's message is followed by one naming the file.
    EXPECT_EQ(Err(), "\nTrying to extract token data with undefined table format.\n\nCheck header of file 'bad.txt'.\n");

    Clear();
    EXPECT_EQ(vkr_get_table_tokens("none.txt", &tokens, &count), 0);
    EXPECT_EQ(Err(), "\nImpossible to open file 'none.txt'.\n");

    double v[4] = {1, 2, 3, 4};
    const char *names[] = {"t", "p"};
    rtablexy_add("xy.mem", 2, 2, v, nullptr);
    // Tokens can be attached to a supplied table by its format code (9 for XY), and are then
    // returned as for a file.
    EXPECT_NE(rtable_add_tokens("xy.mem", 9, const_cast<char **>(names), 2), nullptr);
    EXPECT_EQ(vkr_get_table_tokens("xy.mem", &tokens, &count), 1);
    EXPECT_EQ(texts(tokens, count), (S{"t", "p"}));
    FreeStringList(tokens, count);
}

}  // namespace
