/*
 * Tests the text-file readers of the tables library against files written on the fly or taken from
 * fixtures. The readers covered are the line reader, the response-surface reader, the
 * linearisation (".jac") reader, the state-space (".ssp") reader and the expression rewrite of
 * table data. Each case clears the captured output, writes content under a name with Write, calls
 * a reader, and compares the returned data with what the fixture's Out and Err captured.
 * ReadSurface and ReadLinear copy each reader's heap results into vectors and free them, so the
 * tests compare plain values and a refusal can be checked to leave no allocation behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "linalg/vkr_linanalysis.h"
#include "tests/runtime/number_forms.h"
#include "tests/runtime/text_layouts.h"
#include "tests/tables/tables_support.h"

using tabletest::doubles;
using tabletest::fixturePath;
using tabletest::TablesTest;
using tabletest::texts;

namespace {

using V = std::vector<double>;
using S = std::vector<std::string>;

// Adds nothing to TablesTest; Write, Clear, Out, Err, SetCache and dir all come from that fixture.
class TextFiles : public TablesTest {};

// skip set to 1 drops lines whose first non-blank is '#', and blank lines are dropped either way.
// report only governs the message for a file that cannot be opened: the empty-file message appears
// even with report 0. A missing file gives a count of -1.
TEST_F(TextFiles, LinesOfAnyFile) {
    std::string lines = fixturePath("lines.txt");
    struct {
        std::string name;
        int skip, report;
        int count;
        S lines;
        const char *err;
    } cases[] = {
        {lines, 1, 1, 3, {"first line", "second line", "third line"}, ""},
        {lines, 0, 1, 5, {"# a comment", "first line", "second line", "# another comment", "third line"}, ""},
        {"comments", 1, 1, 0, {}, "\nThe file 'comments' is empty.\n"},
        {"comments", 0, 1, 2, {"# one", "# two"}, ""},
        {"blank", 0, 0, 0, {}, "\nThe file 'blank' is empty.\n"},
        {"absent", 0, 0, -1, {}, ""},
        {"absent", 0, 1, -1, {}, "\nImpossible to open file 'absent'.\n"},
        {"supplied", 0, 1, 1, {"from memory"}, ""},
        // Leading tabs are blanks: a comment indented with one is skipped.
        {"tabbed", 1, 1, 1, {"first"}, ""},
        {"tabbed", 0, 1, 2, {"# one", "first"}, ""},
    };
    // The files are written once before the loop, since no case changes them.
    Write("comments", "# one\n\n# two\n");
    Write("blank", "\n   \n");
    Write("tabbed", "\t# one\n \t\n\tfirst\n");
    // const_cast because the registering call takes char ** while the text is a literal.
    char *memory[] = {const_cast<char *>("from memory")};
    // Registers lines under "supplied" without writing any file of that name, so the "supplied"
    // case shows the reader returning these registered lines.
    rtable_multi_line_add("supplied", memory, 1);
    SetCache(0);
    for (const auto &c : cases) {
        Clear();
        // Seeded with 99 so each case proves the reader wrote the count, including -1 for a
        // missing file.
        int count = 99;
        char **got = rtableml_quiet(c.name.c_str(), &count, &c.skip, c.report);
        EXPECT_EQ(count, c.count) << c.name << c.skip;
        EXPECT_EQ(texts(got, count), c.lines) << c.name << c.skip;
        EXPECT_EQ(Err(), c.err) << c.name << c.skip;
        // A negative count (missing file) is freed as zero entries.
        FreeStringList(got, count > 0 ? count : 0);
    }
}

// f = -1 and type = -9 are values no successful read returns here, so a field the reader left
// untouched shows up in a comparison. r is passed in as the caller's response count and comes back
// as the count read.
struct Surface {
    int ok = 0, f = -1, r = 0, type = -9;
    S factors, responses, unusedNames, unusedValues;
    std::vector<std::vector<V>> matrices;
};

// With names false, null is passed for every name output, so the reader is not asked for names,
// and the counts of 0 given to texts and FreeStringList keep the pointers unread.
Surface ReadSurface(const char *name, int callerResponses = 0, bool names = true) {
    Surface s;
    s.r = callerResponses;
    char **fn = nullptr, **rn = nullptr, **un = nullptr, **uv = nullptr;
    double ***m = nullptr;
    s.ok = rsmread_(name, &s.f, &s.r, names ? &fn : nullptr, names ? &rn : nullptr, &m, names ? &un : nullptr,
                    names ? &uv : nullptr, &s.type);
    // A refused file must leave every output pointer null; nothing is copied or freed then.
    if (!s.ok) {
        EXPECT_TRUE(m == nullptr && fn == nullptr && rn == nullptr && un == nullptr) << name;
        return s;
    }
    s.factors = texts(fn, names ? s.f : 0);
    s.responses = texts(rn, names ? s.r : 0);
    // The unused-input lists end with a null entry, and the value list runs in step with the name
    // list.
    for (int i = 0; un && un[i]; ++i) {
        s.unusedNames.push_back(un[i]);
        s.unusedValues.push_back(uv[i]);
    }
    // Types below 3 give a square matrix of f+1 rows and columns: surface.rsm, of type 0 with 2
    // factors, gives 3 by 3. Types from 3 up give one column of C(f+type, f) coefficients.
    int rows = s.type >= 3 ? 0 : s.f + 1, cols = s.type >= 3 ? 1 : s.f + 1;
    if (s.type >= 3) {
        long long c = 1;
        // Multiplying before dividing keeps each step exact, since after step i c equals C(type+i,
        // i). For type 3 and f 1, c = 1*4/1 = 4 rows, the four coefficients of the "p3" case.
        for (int i = 1; i <= s.f; ++i) c = c * (s.type + i) / i;
        rows = static_cast<int>(c);
    }
    // Each response owns one matrix of rows row arrays; rows and then the matrix are freed as they
    // are copied.
    for (int k = 0; k < s.r; ++k) {
        std::vector<V> mat;
        for (int i = 0; i < rows; ++i) {
            mat.push_back(doubles(m[k][i], cols));
            free(m[k][i]);
        }
        free(m[k]);
        s.matrices.push_back(mat);
    }
    free(m);
    FreeStringList(fn, names ? s.f : 0);
    FreeStringList(rn, names ? s.r : 0);
    // One more than the names read, so the null entry ending each list is freed too.
    int nu = static_cast<int>(s.unusedNames.size()) + 1;
    FreeStringList(un, names ? nu : 0);
    FreeStringList(uv, names ? nu : 0);
    return s;
}

// The fixture holds one unused input, two factors, one response and a 3 by 3 matrix. A successful
// read prints a summary line to Out naming the path.
TEST_F(TextFiles, ResponseSurfaceFiles) {
    std::string path = fixturePath("surface.rsm");
    Surface s = ReadSurface(path.c_str());
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.type, 0);
    EXPECT_EQ(s.f, 2);
    EXPECT_EQ(s.r, 1);
    EXPECT_EQ(s.factors, (S{"x1", "x2"}));
    EXPECT_EQ(s.responses, (S{"flow"}));
    EXPECT_EQ(s.unusedNames, (S{"temperature"}));
    EXPECT_EQ(s.unusedValues, (S{"20"}));
    ASSERT_EQ(s.matrices.size(), 1u);
    EXPECT_EQ(s.matrices[0], (std::vector<V>{{1, 0.5, 0.25}, {0, 2, 0}, {0, 0, 3}}));
    EXPECT_EQ(Out(), "\nData read from file '" + path + "' : 2 factor(s) and 1 response(s).\n");

    // A polynomial of order 3 in one factor: four coefficients, ';' optional.
    Write("p3", "Type of RSM: order : 3\n1 factor(s):\nx\n1 response variable(s):\ny\nSTART\n1 ;\n2\n3 ;\n4\n");
    s = ReadSurface("p3");
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.type, 3);
    EXPECT_EQ(s.matrices[0], (std::vector<V>{{1}, {2}, {3}, {4}}));

    // An unused-input list ends early at the factor line, which is read next.
    Write("early", "Type of RSM: Second Order Response Surface\n2 unused input(s):\na = 1\nnot a pair\n"
                   "1 factor(s):\nx\n1 response variable(s):\ny\nSTART\n1; 2;\n3; 4;\n");
    // "Second Order" gives type 2, so with 1 factor the matrix is 2 by 2, and only the pair read
    // before "not a pair" is kept.
    s = ReadSurface("early");
    EXPECT_EQ(s.ok, 1);
    EXPECT_EQ(s.type, 2);
    EXPECT_EQ(s.unusedNames, (S{"a"}));
    EXPECT_EQ(s.matrices[0], (std::vector<V>{{1, 2}, {3, 4}}));

    // Names not asked for are not read as names.
    s = ReadSurface(path.c_str(), 0, false);
    EXPECT_EQ(s.ok, 1);

    // A token of blanks between a count and what it counts is a blank: the
    // file reads as it would without it.
    const std::string fixture = tabletest::fixtureText("surface.rsm");
    const struct {
        std::string line, with;
    } blanks[] = {
        {"2 factor(s):", "2 \xC2\xA0 factor(s):"},
        {"1 response variable(s):", "1 \xE3\x80\x80\xE2\x80\x8B response variable(s):"},
        {"1 unused input(s):", "1\t\xA0 unused input(s):"},
    };
    // Returning every field in one tuple lets a single comparison check the whole read.
    const auto read = [this](const std::string &content) {
        Write("f", content);
        const Surface r = ReadSurface("f");
        return std::make_tuple(r.ok, r.type, r.f, r.r, r.factors, r.responses, r.unusedNames, r.unusedValues,
                               r.matrices);
    };
    Clear();
    // The baseline read of the unchanged fixture, whose Out text every altered file must reproduce
    // exactly.
    const auto without = read(fixture);
    ASSERT_EQ(std::get<0>(without), 1) << Err();
    const std::string out = Out();
    for (const auto &b : blanks) {
        SCOPED_TRACE(b.with);
        std::string content = fixture;
        ASSERT_NE(content.find(b.line), std::string::npos);
        // Only the first occurrence is replaced; the ASSERT_NE above makes sure there is one.
        content.replace(content.find(b.line), b.line.size(), b.with);
        Clear();
        EXPECT_EQ(read(content), without);
        EXPECT_EQ(Err(), "");
        EXPECT_EQ(Out(), out);
    }
}

TEST_F(TextFiles, ResponseSurfaceRefusals) {
    // One factor at first order gives a 2 by 2 matrix, so matrix below holds exactly one full
    // matrix.
    const std::string head = "Type of RSM: First Order Response Surface\n1 factor(s):\nx\n1 response variable(s):\ny\n";
    const std::string matrix = "START\n1 ; 2 ;\n3 ; 4 ;\n";
    struct {
        std::string content;
        int callerResponses;
        const char *message;
    } cases[] = {
        {head + matrix + matrix, 0, "\nResponses undefined or more matrices than responses.\n"},
        {head + "START\n1 ; 2 ;\n", 0, "\nAn error occurs while reading quadratic matrix in 'f'.\n"},
        {head + "START\n1 ; 2 ;\n3 ;\n", 0, "\nBad number format for quadratic matrix.\n"},
        {head + "START\n1 ; 2 ;\n3 ; nan ;\n", 0, "\nFile 'f' holds 'nan' at line 8, which is not a number.\n"},
        {head + "START\n-inf ; 2 ;\n3 ; 4 ;\n", 0, "\nFile 'f' holds '-inf' at line 7, which is not a number.\n"},
        {"Type of RSM: order : 3\n1 factor(s):\nx\n2 response variable(s):\ny\nz\n"
         "START\n1\n2\n3\n4\nSTART\n1\n2\n1e999\n4\n",
         0, "\nFile 'f' holds '1e999' at line 15, which is not a number.\n"},
        {"1 factor(s):\nx\n" + matrix, 1, "\nquadratic_mat_list not initalised.\n"},
        {"1 factor(s):\nx\n" + matrix, 0, "\nResponses undefined or more matrices than responses.\n"},
        {head + "3 foo\n", 0, "\nread_error.\n"},
        {"2 factor(s):\nx\n", 0, "\nError occured while reading factor names.\n"},
        {"1 factor(s):\nx\n2 response variable(s):\ny\n", 0, "\nError occured while reading response names.\n"},
        {"2 unused input(s):\na = 1\n", 0, "\nError occured while reading unused input names.\n"},
        {head + "1 response variable(s):\nz\n", 0, "\nMulti definition of Responses.\n"},
        // A surface needs a matrix for every response.
        {"1 factor(s):\nx\n2 response variable(s):\ny\nz\n" + matrix, 0,
         "\nOnly 1 of the 2 response matrices were found in 'f'.\n"},
        // Every matrix has the shape of the final type and factors.
        {head + matrix + "Type of RSM: order : 3\n", 0, "\nThe matrices of 'f' do not all have the same size.\n"},
        {head, 0, ""},
    };
    // Every case uses the name 'f', so messages that quote the file name match the table.
    for (const auto &c : cases) {
        Clear();
        Write("f", c.content);
        Surface s = ReadSurface("f", c.callerResponses);
        EXPECT_EQ(s.ok, 0) << c.content;
        EXPECT_EQ(Err(), c.message) << c.content;
    }
    Clear();
    // The surface reader's open message ends with a period; the linearisation reader's below does
    // not.
    EXPECT_EQ(ReadSurface("absent").ok, 0);
    EXPECT_EQ(Err(), "\nUnable to open 'absent'.\n");
}

// n, m and p are the counts the reader returns. A is n by n, B n by m, C p by n and D p by m, each
// flattened, and states has n entries. noStates records whether the reader returned no state
// vector at all.
struct Linear {
    int ok = 0, n = -1, m = -1, p = -1;
    V a, b, c, d, states;
    bool noStates = false;
};

Linear ReadLinear(const char *name, bool stateSpace) {
    Linear l;
    double *a, *b, *c, *d, *s;
    // Both readers share one signature, so one call picks the reader by stateSpace.
    l.ok = (stateSpace ? vkrreadssp_ : vkrreadjac_)(name, &l.n, &l.m, &l.p, &a, &b, &c, &d, &s);
    // The sizes come from the returned counts; the refusal cases expect those counts back as 0, so
    // the copies are empty.
    l.a = doubles(a, l.n * l.n);
    l.b = doubles(b, l.n * l.m);
    l.c = doubles(c, l.p * l.n);
    l.d = doubles(d, l.p * l.m);
    l.states = doubles(s, l.n);
    l.noStates = s == nullptr;
    if (!l.ok) {
        EXPECT_TRUE(!a && !b && !c && !d && !s) << name;
    }
    // free of a null pointer does nothing, so the outputs a reader left null are freed the same
    // way.
    for (double *q : {a, b, c, d, s}) free(q);
    return l;
}

TEST_F(TextFiles, LinearisationFiles) {
    Linear l = ReadLinear(fixturePath("model.jac").c_str(), false);
    EXPECT_EQ(l.ok, 1);
    EXPECT_EQ(l.a, (V{1, 2, 3, 4}));
    EXPECT_EQ(l.b, (V{5, 6}));
    EXPECT_EQ(l.c, (V{7, 8}));
    EXPECT_EQ(l.d, (V{9}));
    EXPECT_EQ(l.states, (V{1.5, 2.5}));

    // The first line holds n, m, p and a time. The values that follow are A, B, C and D row by
    // row, then the states.
    struct {
        const char *content;
        int ok, n, m, p;
        V b, c, states;
        const char *err;
    } cases[] = {
        {"2 1 1 0\n1 2\n3 4\n5\n6\n7 8\n9\n1\n2\n3\n", 1, 2, 1, 1, {5, 6}, {7, 8}, {}, ""},
        {"2 1 1 0\n1 2\n3 4\n5\n6\n7 8\n9\n", 1, 2, 1, 1, {5, 6}, {7, 8}, {}, ""},
        {"2 1 1 0\n1 2\n3 4\n5\n6\n7 8\n9\n1\nx\n", 1, 2, 1, 1, {5, 6}, {7, 8}, {}, ""},
        // Tokens of blanks are blanks, after the first line's time too.
        {"2 1 1 0 \xC2\xA0\n1 \xE2\x80\x8B 2\n3 4\n5\n6\n7 8\n9\n", 1, 2, 1, 1, {5, 6}, {7, 8}, {}, ""},
        // Without controls or observers the writer leaves B, C or D out.
        {"2 0 1 0\n1 2\n3 4\n7 8\n1\n2\n", 1, 2, 0, 1, {}, {7, 8}, {1, 2}, ""},
        {"2 1 0 0\n1 2\n3 4\n5\n6\n1\n2\n", 1, 2, 1, 0, {5, 6}, {}, {1, 2}, ""},
        {"1 1 1 0\n1\n2\n3\n4\nIndex of nilpotency is 1\n", 0, 0, 0, 0, {}, {}, {},
         "\nFile 'f' seems to come from a DAE system. This is not authorized.\n"},
        // A short file is an error of the read, not of the run.
        {"2 1 1 0\n1 2 3\n", 0, 0, 0, 0, {}, {}, {}, "Unable to read A matrix.\n"},
        {"2 1 1 0\n1 2\n3 4\n5\n6\n7\n", 0, 0, 0, 0, {}, {}, {}, "Unable to read C matrix.\n"},
        {"0 1 1 0\n", 0, 0, 0, 0, {}, {}, {},
         "\nFile 'f' contains some negative or nul dimensions. This is not authorized.\n"},
        {"1 -1 1 0\n", 0, 0, 0, 0, {}, {}, {},
         "\nFile 'f' contains some negative or nul dimensions. This is not authorized.\n"},
        {"100000 1 1\n", 0, 0, 0, 0, {}, {}, {}, "\nThe dimensions in file 'f' are too large.\n"},
        {"a b c\n", 0, 0, 0, 0, {}, {}, {}, ""},
        {"\n\n", 0, 0, 0, 0, {}, {}, {}, "\nUnable to read 'f'\n"},
    };
    // The refusals expect n, m and p back as 0. "a b c" is refused with no message.
    for (const auto &c : cases) {
        Clear();
        Write("f", c.content);
        Linear r = ReadLinear("f", false);
        EXPECT_EQ(r.ok, c.ok) << c.content;
        EXPECT_EQ(r.n, c.n) << c.content;
        EXPECT_EQ(r.m, c.m) << c.content;
        EXPECT_EQ(r.p, c.p) << c.content;
        EXPECT_EQ(r.b, c.b) << c.content;
        EXPECT_EQ(r.c, c.c) << c.content;
        EXPECT_EQ(r.states, c.states) << c.content;
        EXPECT_EQ(Err(), c.err) << c.content;
    }
    Clear();
    EXPECT_EQ(ReadLinear("absent", false).ok, 0);
    // The open message of this reader has no final period, unlike the surface reader's.
    EXPECT_EQ(Err(), "\nUnable to open 'absent'\n");
}

// The files the linear analysis writes, with and without controls and
// observers, read back as written.
TEST_F(TextFiles, LinearisationFilesAsTheAnalysisWritesThem) {
    // The sizes include zero controls, zero observers, both zero, and more controls and observers
    // than states.
    struct {
        int n, m, p;
    } sizes[] = {{2, 1, 1}, {2, 0, 1}, {2, 1, 0}, {3, 0, 0}, {1, 2, 3}};
    for (auto z : sizes) {
        // Encodes matrix, row and column in one exact binary value: k = 2, r = 1, c = 0 gives
        // 210.125. Every entry therefore differs, and a shifted or transposed read cannot pass.
        auto value = [](int k, int r, int c) { return 100.0 * k + 10.0 * r + c + 0.125; };
        // (columns, rows) of A, B, C and D.
        int shapes[4][2] = {{z.n, z.n}, {z.m, z.n}, {z.n, z.p}, {z.m, z.p}};
        // The file is written under the test directory and then read back by its bare name.
        std::string path = dir.file("lin.jac");
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // The first line holds the three counts and the time 0.5 in the same %25.14e form as the
        // values.
        fprintf(f, "%d %d %d %25.14e\n", z.n, z.m, z.p, 0.5);
        for (int k = 0; k < 4; ++k) {
            // With a zero dimension the matrix pointer may be null; the mat && guard skips filling
            // it, and it is still passed to WriteMatrix and FreeSparseMatrix.
            SparseMatrix *mat = GetSparseMatrixPtr(shapes[k][0], shapes[k][1], 0);
            for (int r = 0; mat && r < shapes[k][1]; ++r)
                for (int c = 0; c < shapes[k][0]; ++c) SetMatValue(mat, r, c, value(k, r, c));
            WriteMatrix(f, mat);
            FreeSparseMatrix(mat);
        }
        for (int i = 0; i < z.n; ++i) fprintf(f, "%25.14e\n", i + 0.5);
        fclose(f);

        Clear();
        Linear l = ReadLinear("lin.jac", false);
        EXPECT_EQ(l.ok, 1) << z.n << z.m << z.p << Err();
        const V *read[4] = {&l.a, &l.b, &l.c, &l.d};
        for (int k = 0; k < 4; ++k) {
            V want;
            // Built row by row, so each matrix must come back flattened by rows.
            for (int r = 0; r < shapes[k][1]; ++r)
                for (int c = 0; c < shapes[k][0]; ++c) want.push_back(value(k, r, c));
            EXPECT_EQ(*read[k], want) << "matrix " << k << " of " << z.n << z.m << z.p;
        }
        V states;
        for (int i = 0; i < z.n; ++i) states.push_back(i + 0.5);
        EXPECT_EQ(l.states, states);
    }
}

// The fixture is a one-state model with one input and one output.
TEST_F(TextFiles, StateSpaceFiles) {
    Linear l = ReadLinear(fixturePath("model.ssp").c_str(), true);
    EXPECT_EQ(l.ok, 1);
    EXPECT_EQ(l.a, (V{-2}));
    EXPECT_EQ(l.b, (V{1}));
    EXPECT_EQ(l.c, (V{3}));
    EXPECT_EQ(l.d, (V{0.5}));
    EXPECT_EQ(l.states, (V{0.25}));

    struct {
        const char *content;
        int ok, n, m, p;
        bool states;
        const char *err;
    } cases[] = {
        // Lines that say what they count are taken by their words.
        {"STATSP\n2 number of states\n1 number of outputs\n1 number of inputs\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
         1, 2, 1, 1, true, ""},
        {"STATSP\n1\n2\n3\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n", 1, 1, 2, 3, true, ""},
        {"STATSP\n1\n1\n1\n1\n2\n3\n4\n", 1, 1, 1, 1, false, ""},
        {"STATSP\n1\n1\n1\n1\n2\n", 0, 0, 0, 0, false, ""},
        {"STATSP\n1\n1\n", 0, 0, 0, 0, false, ""},
        {"TRANSF\n", 0, 0, 0, 0, false, "\nFile 'f' contains a transfer function. State space model required.\n"},
        {"STATSP\n1\n0\n1\n", 0, 0, 0, 0, false, "\nFile 'f' contains some nul dimensions. This is not authorized.\n"},
        {"STATSP\n-1\n1\n1\n", 0, 0, 0, 0, false, "\nFile 'f' contains some nul dimensions. This is not authorized.\n"},
        {"", 0, 0, 0, 0, false, "\nUnable to read 'f'\n"},
    };
    // A header other than "STATSP" and zero or negative counts are refused with messages; an empty
    // file cannot be read.
    for (const auto &c : cases) {
        Clear();
        Write("f", c.content);
        Linear r = ReadLinear("f", true);
        EXPECT_EQ(r.ok, c.ok) << c.content;
        EXPECT_EQ(r.n, c.n) << c.content;
        EXPECT_EQ(r.m, c.m) << c.content;
        EXPECT_EQ(r.p, c.p) << c.content;
        // noStates is set when the reader returned no state vector at all.
        EXPECT_EQ(!r.noStates, c.states) << c.content;
        EXPECT_EQ(Err(), c.err) << c.content;
    }
}

// A NUL byte would cut the line or number it stands in while the file goes
// on: each reader refuses the file, naming the line, or the value counted
// from the first after the dimension line.
TEST_F(TextFiles, NulBytesAreRefused) {
    using namespace std::string_literals;
    // Each case names its reader, since one loop checks all four.
    enum Reader { lines, surface, linearisation, stateSpace };
    const std::string head = "Type of RSM: First Order Response Surface\n1 factor(s):\nx\n1 response variable(s):\ny\n";
    const struct {
        Reader reader;
        std::string content;
        const char *message;
    } cases[] = {
        {lines, "first\n\nsec\0ond\nthird\n"s, "\nFile 'f' holds a NUL byte at line 3.\n"},
        {surface, head + "START\n1 ; 2\0 ;\n3 ; 4 ;\n"s, "\nFile 'f' holds a NUL byte at line 7.\n"},
        {surface, "Type of RSM: First Order Response Surface\n1 factor(s):\n\0x\n"s,
         "\nFile 'f' holds a NUL byte at line 3.\n"},
        // D would read as 9, not 95.
        {linearisation, "2 1 1 0\n1 2\n3 4\n5\n6\n7 8\n9\0"s + "5\n", "\nFile 'f' holds a NUL byte at value 9.\n"},
        {linearisation, "2 1 1 0\n1 2\n3 4\n5\n6\n7 8\n9\n1\n2\0\n"s, "\nFile 'f' holds a NUL byte at value 11.\n"},
        {linearisation, "2 1\0 1 0\n1 2\n"s, "\nFile 'f' holds a NUL byte at line 1.\n"},
        {stateSpace, "STATSP\n1\n1\n1\n1\n2\n3\n4\0"s + "5\n", "\nFile 'f' holds a NUL byte at line 8.\n"},
        {stateSpace, "STATSP\n\n1\n1 \0 number of inputs\n1\n"s, "\nFile 'f' holds a NUL byte at line 4.\n"},
    };
    // SetCache(0) is called before the loop, as in the other loops over files written as 'f'.
    SetCache(0);
    for (const auto &c : cases) {
        Clear();
        Write("f", c.content);
        switch (c.reader) {
        case lines: {
            int count = 99, skip = 0;
            // The reader without the report argument; a refused file must return null with a count
            // of 0.
            char **got = rtableml_("f", &count, &skip);
            EXPECT_EQ(got, nullptr);
            EXPECT_EQ(count, 0);
            FreeStringList(got, count > 0 ? count : 0);
            break;
        }
        case surface: EXPECT_EQ(ReadSurface("f").ok, 0); break;
        case linearisation: EXPECT_EQ(ReadLinear("f", false).ok, 0); break;
        case stateSpace: EXPECT_EQ(ReadLinear("f", true).ok, 0); break;
        }
        EXPECT_EQ(Err(), c.message) << c.content;
    }
}

// A number that begins as one and stops being one, or an integer past the
// int range, would read as another number: an order of 4294967299 as 3, a
// coefficient of 1e-5OO as 1e-5, every matrix of a ".jac" shifted by the
// values on its first line, a state-space value of 0O5 as 0. Each reader
// refuses the file where it stands, as it refuses a NUL byte.
TEST_F(TextFiles, NumbersThatAreNotWholeAreRefused) {
    enum Reader { surface, linearisation, stateSpace };
    const std::string head = "Type of RSM: First Order Response Surface\n1 factor(s):\nx\n1 response variable(s):\ny\n";
    // The bounds quoted are those of a 32-bit int.
    const std::string notInt = ", which is not an integer from -2147483648 to 2147483647.\n";
    const std::string nan = ", which is not a number.\n";
    const struct {
        Reader reader;
        std::string content;
        std::string message;
    } cases[] = {
        {surface, "Type of RSM: order : 4294967299\n1 factor(s):\nx\n", "\nFile 'f' holds '4294967299' at line 1" + notInt},
        {surface, "Type of RSM: order : 2147483648\n", "\nFile 'f' holds '2147483648' at line 1" + notInt},
        {surface, "Type of RSM: order : 3rd\n", "\nFile 'f' holds '3rd' at line 1" + notInt},
        {surface, "Type of RSM: First Order Response Surface\n4294967297 factor(s):\nx\n",
         "\nFile 'f' holds '4294967297' at line 2" + notInt},
        {surface, head + "START\n1 ; 2 ;\n3 ; 1e-5OO ;\n", "\nFile 'f' holds '1e-5OO' at line 8" + nan},
        {surface, head + "START\n1 ; 2e+;\n3 ; 4 ;\n", "\nFile 'f' holds '2e+' at line 7" + nan},
        {linearisation, "2 1 1 0.5 1 2\n3 4\n5\n6\n7 8\n9\n1\n2\n",
         "\nThe first line of file 'f' holds more than its three integers and the time: '2 1 1 0.5 1 2'.\n"},
        {linearisation, "2 1 1 0.5x\n1 2\n3 4\n5\n6\n7 8\n9\n", "\nFile 'f' holds '0.5x' at line 1" + nan},
        {linearisation, "\n2 1 1x 0\n1 2\n3 4\n5\n6\n7 8\n9\n", "\nFile 'f' holds '1x' at line 2" + notInt},
        {linearisation, "4294967298 1 1 0\n1 2\n", "\nFile 'f' holds '4294967298' at line 1" + notInt},
        {linearisation, "2 1 1 0\n1 2\n3 4\n5\n6\n7 8\n9OO\n", "\nFile 'f' holds '9OO' at value 9" + nan},
        {linearisation, "2 1 1 0\n1 2\n3 4\n5\n6\n7 8\n9\n1\n2e-\n", "\nFile 'f' holds '2e-' at value 11" + nan},
        {stateSpace, "STATSP\n1\n1\n1\n-2.0e-\n1\n5\n0\n", "\nFile 'f' holds '-2.0e-' at line 5" + nan},
        {stateSpace, "STATSP\n1\n1\n1\n-2.0\n1\n0O5\n0\n", "\nFile 'f' holds '0O5' at line 7" + nan},
        {stateSpace, "STATSP\n1\n1\n1\n-2.0\n1\n5\n0\n1.5.\n", "\nFile 'f' holds '1.5.' at line 9" + nan},
        {stateSpace, "STATSP\n4294967297 number of states\n1\n1\n", "\nFile 'f' holds '4294967297' at line 2" + notInt},
        // A line of white space where a matrix value must stand: told, not failed without a word.
        {stateSpace, "STATSP\n1\n1\n1\n \t\n1\n5\n0\n", "\nFile 'f' holds '\\x09' at line 5" + nan},
    };
    SetCache(0);
    for (const auto &c : cases) {
        Clear();
        Write("f", c.content);
        switch (c.reader) {
        case surface: EXPECT_EQ(ReadSurface("f").ok, 0); break;
        case linearisation: EXPECT_EQ(ReadLinear("f", false).ok, 0); break;
        case stateSpace: EXPECT_EQ(ReadLinear("f", true).ok, 0); break;
        }
        EXPECT_EQ(Err(), c.message) << c.content;
    }
    // A number apart from the text after it, where the format allows text there, is read.
    Clear();
    // Both counts and values may carry words after them on this format's lines: "-2.0 a" reads as
    // -2.0 and "7 s" as the state 7.
    Write("f", "STATSP\n1 number of states\n1 number of inputs\n1 number of outputs\n-2.0 a\n1 b\n5\n0\n7 s\n");
    Linear l = ReadLinear("f", true);
    EXPECT_EQ(l.ok, 1);
    EXPECT_EQ(l.a, (V{-2.0}));
    EXPECT_EQ(l.states, (V{7}));
    Clear();
    // The last value of a surface row may omit its ';'.
    Write("f", head + "START\n1; 2;\n3 ; 4\n");
    EXPECT_EQ(ReadSurface("f").ok, 1);
}

// Every form of the table in the linearisation, state-space and
// response-surface files, as a value and as a count: read, refused where it
// stands, as text, what each reader then does, or as a blank, what it does
// without the token.
TEST_F(TextFiles, EveryFormReadByTheOneRule) {
    // Each layout puts one token in one place, marked '@'. The reader is run with every form of
    // vkrtest::numberForms, and the outcome is checked by how the form says it reads there.
    enum Reader { surface, linearisation, stateSpace };
    const std::string head = "Type of RSM: First Order Response Surface\n1 factor(s):\nx\n1 response variable(s):\ny\n";
    const std::string notNumber = ", which is not a number.\n";
    const struct {
        Reader reader;
        std::string content;  // @ stands for the token
        bool count;
        std::string place;    // where a refusal names it
        std::string atText;   // what text there tells, the read failing
        char after;           // what follows on its line: 'v' values, 'w' words, else nothing
    } layouts[] = {
        {linearisation, "1 1 1 0.5\n@\n2\n3\n4\n", false, "value 1", "Unable to read A matrix.\n", 0},
        {linearisation, "1 1 1 @\n1\n2\n3\n4\n", false, "line 1",
         "\nThe first line of file 'f' holds more than its three integers and the time: '1 1 1 @'.\n", 0},
        {linearisation, "1 @ 1 0.5\n1\n2\n3\n4\n", true, "line 1", "", 'v'},
        {stateSpace, "STATSP\n1\n1\n1\n@\n1\n5\n0\n", false, "line 5", "\nFile 'f' holds '@' at line 5" + notNumber, 0},
        {stateSpace, "STATSP\n@ number of states\n1\n1\n-2\n1\n5\n0\n", true, "line 2",
         "\nFile 'f' contains some nul dimensions. This is not authorized.\n", 'w'},
        {surface, head + "START\n1 ; @ ;\n3 ; 4 ;\n", false, "line 7", "\nBad number format for quadratic matrix.\n", 0},
        // Between a value and its ';': a blank there leaves the ';' the value's.
        {surface, head + "START\n1 @ ; 2 ;\n3 ; 4 ;\n", false, "line 7", "\nBad number format for quadratic matrix.\n",
         'v'},
        // Without its order the surface is taken as a first-order one, whose rows are longer.
        {surface, "Type of RSM: order : @\n1 factor(s):\nx\n1 response variable(s):\ny\nSTART\n1\n2\n", true,
         "line 1", "\nBad number format for quadratic matrix.\n", 0},
    };
    // SetCache(0) is called before the loops, as in the other tests that rewrite 'f'.
    SetCache(0);
    for (const vkrtest::NumberForm &f : vkrtest::numberForms()) {
        for (const auto &l : layouts) {
            // Replaces the first '@' with the token and reads. It returns ok and the first row of
            // A, or of the first surface matrix, which in these layouts holds the token's value
            // where it is a value.
            const auto read = [&](const std::string &token) {
                std::string content = l.content;
                content.replace(content.find('@'), 1, token);
                Clear();
                Write("f", content);
                std::pair<int, V> got;
                switch (l.reader) {
                case surface: {
                    Surface r = ReadSurface("f");
                    got.first = r.ok;
                    if (r.ok && !r.matrices.empty()) got.second = r.matrices[0][0];
                    break;
                }
                case linearisation:
                case stateSpace: {
                    Linear r = ReadLinear("f", l.reader == stateSpace);
                    got.first = r.ok;
                    got.second = r.a;
                    break;
                }
                }
                return got;
            };
            SCOPED_TRACE(l.content + " with " + f.token);
            // Counts are judged by how the form reads as an integer, and values by how it reads as
            // a real. Then, if values or words follow on the same line, the form's own rule for
            // that position decides.
            const vkrtest::Reads alone = l.count ? f.asInt : f.asReal;
            const vkrtest::Reads reads = l.after == 'v'   ? f.beforeValues(alone)
                                         : l.after == 'w' ? f.beforeWords(alone)
                                                          : alone;
            // A line of nothing but blanks holds a value that is missing
            // where a line holds one value, as a line of a tab does.
            if (reads == vkrtest::Reads::blank && l.reader == stateSpace && !l.count) {
                EXPECT_EQ(read(f.token).first, 0);
                EXPECT_EQ(Err(), "\nFile 'f' holds '" + f.shown() + "' at " + l.place + f.refusalEnd(false));
                continue;
            }
            // A blank token must change nothing: the read and the error text equal those of the
            // file with the token removed.
            if (reads == vkrtest::Reads::blank) {
                const auto without = read("");
                const std::string err = Err();
                EXPECT_EQ(read(f.token), without);
                EXPECT_EQ(Err(), err);
                continue;
            }
            // Bound by value, so got is a copy and a failed read leaves it empty.
            const auto [ok, got] = read(f.token);
            if (reads == vkrtest::Reads::value) {
                EXPECT_EQ(Err().find("holds '"), std::string::npos) << Err();
                // Only layouts where the token is the single value of A can check it alone; the
                // surface layouts put it second in a row that starts with 1.
                if (l.place == "value 1" || (l.reader == stateSpace && !l.count)) {
                    EXPECT_EQ(got, V{f.real});
                }
                if (l.reader == surface && !l.count) {
                    EXPECT_EQ(got, (V{1, f.real}));
                }
            } else if (reads == vkrtest::Reads::refused) {
                EXPECT_EQ(ok, 0);
                EXPECT_EQ(Err(), "\nFile 'f' holds '" + f.shown() + "' at " + l.place + f.refusalEnd(l.count));
            } else {
                // Text where neither a number nor a blank stands falls through to what the
                // layout's reader does with text at that place.
                std::string told = l.atText;
                // Where a value must stand, text is refused as a token that
                // is no number is, quoted as messages show it; the first
                // line of a linearisation file is quoted whole, as written.
                if (told.find("holds '@'") != std::string::npos)
                    told = "\nFile 'f' holds '" + f.shown() + "' at " + l.place + f.refusalEnd(l.count);
                else if (told.find('@') != std::string::npos)
                    told.replace(told.find('@'), 1, f.token);
                EXPECT_EQ(Err(), told);
                EXPECT_EQ(ok, 0);
            }
        }
    }
}

// Every fixture of these readers in every layout of its bytes (line ends,
// a byte-order mark): read as the file written with LF, messages included.
TEST_F(TextFiles, EveryLayoutOfEveryFile) {
    SetCache(0);
    // Reads the fixture as written to fix the expected result and messages. Every layout of its
    // bytes must then give an equal result and identical Out and Err.
    auto same = [&](const std::string &fixture, auto read) {
        Clear();
        Write("f", tabletest::fixtureText(fixture));
        const auto lf = read();
        const std::string out = Out(), err = Err();
        // Each layout is a named rewrite of the fixture's bytes, such as other line ends or a
        // byte-order mark.
        for (const vkrtest::TextLayout &l : vkrtest::textLayouts(tabletest::fixtureText(fixture))) {
            SCOPED_TRACE(fixture + " in " + l.name);
            Clear();
            Write("f", l.text);
            EXPECT_TRUE(read() == lf);
            EXPECT_EQ(Out(), out);
            EXPECT_EQ(Err(), err);
        }
    };
    // With skip 1, lines.txt yields its three non-comment lines.
    same("lines.txt", [] {
        int count = 0, skip = 1;
        char **lines = rtableml_quiet("f", &count, &skip, 1);
        const S got = texts(lines, count);
        FreeStringList(lines, count > 0 ? count : 0);
        EXPECT_EQ(got.size(), 3u);
        return got;
    });
    same("surface.rsm", [] {
        const Surface s = ReadSurface("f");
        EXPECT_EQ(s.ok, 1);
        return std::make_tuple(s.ok, s.type, s.factors, s.responses, s.unusedNames, s.unusedValues, s.matrices);
    });
    for (bool stateSpace : {false, true}) {
        // Both linear readers run through the same lambda, their fixture picked by stateSpace.
        same(stateSpace ? "model.ssp" : "model.jac", [stateSpace] {
            const Linear l = ReadLinear("f", stateSpace);
            EXPECT_EQ(l.ok, 1);
            return std::make_tuple(l.ok, l.n, l.m, l.p, l.a, l.b, l.c, l.d, l.states, l.noStates);
        });
    }
}

TEST_F(TextFiles, TableDataRewrittenThroughExpressions) {
    // Two axes of 2 and 3 points. axes holds both axes back to back (2+3 = 5 values), and values
    // holds 2*3 = 6 entries with the first axis varying fastest.
    const int d = 2, points[2] = {2, 3};
    // x and y name the two axes and z the table value, as the expressions use them.
    char *names[] = {const_cast<char *>("x"), const_cast<char *>("y"), const_cast<char *>("z")};
    struct {
        const char *pre1, *pre2, *post;
        int result;
        V axes, values;
        std::vector<const char *> messages;
    } cases[] = {
        {"2*x", "y/10", "z+x*y", 1, {0, 2, 1, 2, 3}, {1, 2 + 2, 3, 4 + 4, 5, 6 + 6}, {}},
        {nullptr, nullptr, "z", 1, {0, 1, 10, 20, 30}, {1, 2, 3, 4, 5, 6}, {}},
        // An axis whose expression does not parse stays as it is.
        {"x+1", "y+(", "z*2", 1, {1, 2, 10, 20, 30}, {2, 4, 6, 8, 10, 12},
         {"Please check the input data:\n", "The pre-expression is 'y+(' for axis 2.\n",
          "It is associated with variable name 'y'"}},
        {"x+1", nullptr, "z+", 0, {1, 2, 10, 20, 30}, {1, 2, 3, 4, 5, 6}, {"Please check the post-expression string.\n"}},
    };
    for (const auto &c : cases) {
        Clear();
        // Fresh arrays each case, since processdata_ rewrites them in place.
        V axes = {0, 1, 10, 20, 30}, values = {1, 2, 3, 4, 5, 6};
        char *pre[] = {const_cast<char *>(c.pre1), const_cast<char *>(c.pre2)};
        EXPECT_EQ(processdata_(&d, points, axes.data(), values.data(), pre, c.post, names), c.result) << c.post;
        EXPECT_EQ(axes, c.axes) << c.post;
        EXPECT_EQ(values, c.values) << c.post;
        // Messages are checked as substrings, so text around them does not matter.
        for (const char *m : c.messages) EXPECT_NE(Err().find(m), std::string::npos) << m;
    }
}

}  // namespace
